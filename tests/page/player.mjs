// The player: first state, the request each control sends, patches, readings and errors.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import * as fixtures from './support/fixtures.mjs';
import { withPage } from './support/page.mjs';

const selectedPedal = (p) => p.js(() => document.querySelector('#pedal-select').selectedOptions[0].text);
const knobValue = (p, i) => p.attr(`.knob[data-knob="${i}"]`, 'aria-valuenow');
// Sets a range or select the way its own input does, then lets it report the change.
const change = (p, css, value) => p.js(([c, v]) => {
  const e = document.querySelector(c);
  e.value = v;
  e.dispatchEvent(new Event('input'));
  e.dispatchEvent(new Event('change'));
}, [css, value]);

describe('player', () => {
  it('starts with uiReady then getState and draws the active pedal, muted', () => withPage({}, async (p) => {
    await p.open();
    const sent = await p.sent();
    assert.deepEqual(sent.slice(0, 2).map((c) => c.name), ['uiReady', 'getState']);
    assert.equal('resultId' in sent[0], false);
    for (const c of sent.filter((x) => 'resultId' in x)) assert.ok(c.resultId >= 1 && c.resultId <= 2147483647);
    assert.equal(await selectedPedal(p), 'Amber Drive');
    assert.equal(await p.count('#stage-holder .knob'), 2);
    assert.equal(await p.count('#stage-holder .switch'), 1);
    assert.equal(await p.text('.pedal-text'), 'AMBER DRIVE');
    assert.equal(await p.text('#model-name'), 'gain_5.nam');
    // Output starts muted, and says so prominently.
    assert.equal(await p.attr('#mute', 'aria-pressed'), 'true');
    assert.ok(await p.js(() => document.body.classList.contains('muted')));
    await p.shot('player');
  }));

  it('sends the request of each control', () => withPage({}, async (p) => {
    await p.open();
    // action, request name, expected params
    const rows = [
      [async () => { await p.focus('.knob[data-knob="0"]'); await p.press('ArrowUp'); }, 'setKnobValue', [0, 0, 0.51]],
      [() => p.press('PageUp'), 'setKnobValue', [0, 0, 0.61]],
      [() => p.press('End'), 'setKnobValue', [0, 0, 1]],
      [() => p.press('Home'), 'setKnobValue', [0, 0, 0]],
      [() => p.press('ArrowDown'), 'setKnobValue', [0, 0, 0]],
      // A stepped knob moves one position per arrow.
      [async () => { await p.focus('.knob[data-knob="1"]'); await p.press('ArrowUp'); }, 'setKnobValue', [0, 1, 0.5]],
      [async () => { await p.focus('.switch'); await p.press('Space'); }, 'setKnobValue', [0, 2, 1]],
      [async () => { await p.focus('#pedal-next'); await p.press('Enter'); }, 'selectPedal', [1]],
      [() => change(p, '#pedal-select', '2'), 'selectPedal', [2]],
      [() => change(p, '#input-gain', '6'), 'setInputGainDb', [6]],
      [() => change(p, '#output-gain', '-12.5'), 'setOutputGainDb', [-12.5]],
      [() => change(p, '#model-size', '50'), 'setModelSize', [50]],
      [async () => { await p.focus('#mute'); await p.press('Enter'); }, 'setOutputMuted', [false]],
    ];
    for (const [action, name, params] of rows) {
      await p.clearSent();
      await action();
      const call = await p.lastCall(name);
      assert.ok(call.resultId > 0, name);
      assert.equal(call.params.length, params.length, name);
      params.forEach((want, i) => assert.ok(Math.abs(want - call.params[i]) < 1e-6,
        `${name} ${JSON.stringify(params)}: got ${JSON.stringify(call.params)}`));
    }
    // The answer comes on a timer of the page: the button shows it once that ran.
    await p.wait(() => document.querySelector('#mute').getAttribute('aria-pressed') === 'false');
  }));

  it('sends at most one drag request per frame, without result id, and holds the dragged knob', () => withPage({}, async (p) => {
    await p.open();
    await p.clearSent();
    const box = await p.page.locator('.knob[data-knob="0"]').boundingBox();
    const x = box.x + box.width / 2;
    const y = box.y + box.height / 2;
    await p.js(() => {
      window.__frames = 0;
      const tick = () => { window.__frames++; requestAnimationFrame(tick); };
      requestAnimationFrame(tick);
    });
    await p.page.mouse.move(x, y);
    await p.page.mouse.down();
    for (let i = 1; i <= 20; i++) {
      await p.page.mouse.move(x, y - 3 * i);
      if (i % 5 === 0) await p.page.waitForTimeout(40);
    }
    // Knob values the program pushes meanwhile do not move the held knob.
    await p.push({ __patch: true, hostParameterValues: [0.1, 0.75, 0, 0, 0, 0, 0, 0] });
    assert.equal(await knobValue(p, 0), '80');
    await p.page.mouse.up();
    const calls = (await p.sent()).filter((c) => c.name === 'setKnobValue');
    const frames = await p.js(() => window.__frames);
    const dragging = calls.slice(0, -1);
    const final = calls.at(-1);
    assert.ok(dragging.length > 0);
    assert.ok(dragging.length <= frames + 1, `${dragging.length} requests in ${frames} frames`);
    assert.ok(dragging.every((c) => !('resultId' in c)));
    assert.ok(final.resultId > 0);
    assert.ok(Math.abs(final.params[2] - 0.8) < 1e-6, String(final.params[2]));
    assert.equal(await knobValue(p, 0), '80');
  }));

  it('merges patches by key and replaces with whole states', () => withPage({}, async (p) => {
    await p.open();
    await p.push({ __patch: true, activeNamFileName: 'Loading...', currentPedalIndex: 1 });
    await p.wait(() => document.querySelector('#model-name').classList.contains('loading'));
    assert.equal(await selectedPedal(p), 'Blue Fuzz');
    // A repeated engine patch after the capture loaded.
    for (const name of ['fuzz_1.nam', 'fuzz_2.nam']) {
      await p.push({ __patch: true, currentPedalIndex: 1, activeNamFileName: name, modelSizeAvailable: false,
        modelSizeBreakpoints: [], inputGainDb: 3, outputGainDb: -3, outputMuted: false, modelSize: 1, settingsModelSize: 100 });
    }
    assert.equal(await p.text('#model-name'), 'fuzz_2.nam');
    assert.equal(await p.js(() => document.querySelector('#model-size-row').offsetParent), null);
    assert.equal(await p.text('#input-gain-value'), '3.0 dB');
    // Knob values changed outside the page follow their parameter slot.
    await p.push({ __patch: true, hostParameterValues: [0.9, 0.75, 1, 0, 0, 0, 0, 0] });
    assert.equal(await knobValue(p, 0), '90');
    assert.equal(await p.attr('.switch', 'aria-pressed'), 'true');
    // The pedal list is untouched by the patches; a whole state replaces it.
    assert.equal(await p.count('#pedal-select option'), 3);
    await p.push(fixtures.state(5));
    assert.equal(await p.count('#pedal-select option'), 5);
  }));

  it('ignores answers for unknown or stale ids', () => withPage({}, async (p) => {
    await p.open();
    await p.js(() => {
      window.__StompforgeResolve(0, { __patch: true, activeNamFileName: 'stale.nam' });
      window.__StompforgeResolve(2147483647 + 5, { __patch: true, activeNamFileName: 'stale.nam' });
    });
    assert.equal(await p.text('#model-name'), 'gain_5.nam');
    // A result id is settled once: the second answer under it changes nothing.
    await p.js(() => __fake.hold.add('selectPedal'));
    await p.focus('#pedal-next');
    await p.press('Enter');
    const call = await p.lastCall('selectPedal');
    await p.js((id) => {
      __fake.held = [];
      __fake.answer(id, { __patch: true, activeNamFileName: 'first.nam' });
      __fake.answer(id, { __patch: true, activeNamFileName: 'second.nam' });
    }, call.resultId);
    assert.equal(await p.text('#model-name'), 'first.nam');
  }));

  it('shows levels in dBFS with peak hold, and the CPU', () => withPage({}, async (p) => {
    await p.open();
    await p.js(() => { __StompforgeLevels(500000, 1000000); __StompforgeCpu(125); });
    assert.equal(await p.text('#meter-in .meter-text'), '-6.0 dBFS');
    assert.equal(await p.text('#meter-out .meter-text'), '0.0 dBFS');
    assert.ok(await p.js(() => document.querySelector('#meter-out').classList.contains('clip')));
    assert.equal(await p.text('#cpu'), 'CPU 12.5 %');
    // The peak holds while the signal falls.
    await p.js(() => __StompforgeLevels(10, 10));
    assert.equal(await p.text('#meter-in .meter-text'), '-6.0 dBFS');
    // The framework's own calls are there and do nothing.
    await p.js(() => { for (const n of ['SPVFD', 'SCVFD', 'SCMFD', 'SAMFD', 'SMMFD']) window[n](1, 2, 3); });
  }));

  it('shows each error kind by its control', () => withPage({}, async (p) => {
    await p.open();
    const rows = [
      [{ __patch: true, error: 'The pedal could not be selected.' }, 'The pedal could not be selected.', null],
      [{ error: 'The requested action could not be completed.' }, 'The requested action could not be completed.', null],
      [{ error: 'Please log in.', requiresLogin: true }, 'Please log in.', 'button'],
      [{ error: 'Too many requests.', rateLimited: true, retryAfterSeconds: 3 }, 'Try again in 3 s.', 'countdown'],
      [{ canceled: true }, '', null],
      [{ cancelled: true }, '', null],
    ];
    for (const [reply, shown, extra] of rows) {
      await p.setReply('selectPedal', reply);
      await p.focus('#pedal-next');
      await p.press('Enter');
      if (shown) await p.wait((s) => document.querySelector('#player-error').textContent.includes(s), shown);
      else await p.wait(() => document.querySelector('#player-error').textContent === '');
      if (extra === 'button') assert.equal(await p.count('#player-error button'), 1, JSON.stringify(reply));
      if (extra === 'countdown') {
        await p.wait(() => document.querySelector('#player-error').textContent.includes('Try again in 2 s.'), null, 3000);
      }
    }
  }));

  it('keeps hostile strings as text and shows placeholders for bad image URLs', () => withPage({}, async (p) => {
    const s = fixtures.state();
    const hostile = '<img src=x onerror="window.__pwned=1">&amp;"\'</script>';
    s.pedals[0].name = hostile;
    s.pedals[0].texts[0].text = hostile;
    s.pedals[0].knobUrl = 'javascript:window.__pwned=1';
    s.pedals[0].backgroundUrl = 'stompforge:///missing/background.png?v=1';
    s.activeNamFileName = hostile;
    await p.open(s);
    assert.equal(await p.text('.pedal-text'), hostile);
    assert.equal(await p.text('#model-name'), hostile);
    assert.equal(await selectedPedal(p), hostile);
    assert.equal(await p.js(() => window.__pwned ?? null), null);
    assert.equal(await p.count('img[src^="javascript"], img[src="x"]'), 0);
    await p.wait(() => document.querySelectorAll('#stage-holder img.placeholder').length >= 3);
  }));
});
