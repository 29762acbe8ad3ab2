// The player: first state, the request each control sends, patches, readings and errors.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import * as fixtures from './support/fixtures.mjs';
import { withPage } from './support/page.mjs';
import { meterColour, readPng } from './support/pixels.mjs';

const selectedPedal = (p) => p.js(() => document.querySelector('#pedal-select').selectedOptions[0].text);
const knobValue = (p, i) => p.attr(`.knob[data-knob="${i}"]`, 'aria-valuenow');
const box = (p, css) => p.page.locator(css).boundingBox();
const shown = (p, css) => p.js((c) => !!document.querySelector(c)?.getClientRects().length, css);
// The level as the program sends it: millionths of full scale.
const levelAt = (db) => Math.round(10 ** (db / 20) * 1e6);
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

  it('changes the meters only where a reading changes what they show', () => withPage({}, async (p) => {
    await p.open();
    const changes = await p.js(() => {
      const meters = document.querySelector('.meters');
      const observer = new MutationObserver(() => {});
      observer.observe(meters, { attributes: true, childList: true, characterData: true, subtree: true });
      const counts = [];
      for (const [a, b] of [[500000, 0], [500000, 0], [500000, 0], [250000, 0]]) {
        __StompforgeLevels(a, b);
        counts.push(observer.takeRecords().length);
      }
      observer.disconnect();
      return counts;
    });
    // The first and the last reading draw; the same reading again writes nothing.
    assert.ok(changes[0] > 0);
    assert.deepEqual(changes.slice(1, 3), [0, 0]);
    assert.ok(changes[3] > 0);
  }));

  it('lets go of the peak hold on its own, so the meters fall to silence without more readings', () => withPage({ clock: true }, async (p) => {
    await p.open();
    await p.page.clock.pauseAt(await p.js(() => Date.now()) + 1000);
    const readouts = () => p.js(() => ['#meter-in', '#meter-out'].map((m) => document.querySelector(`${m} .meter-text`).textContent));
    // dBFS sent (null: none, -Infinity: silence), milliseconds that pass, readouts expected.
    const rows = [
      [[-14, 0], 0, ['-14.0 dBFS', '0.0 dBFS']],
      // The program's one silent reading, after which it sends nothing.
      [[-Infinity, -Infinity], 1499, ['-14.0 dBFS', '0.0 dBFS']],
      [null, 1, ['-∞ dBFS', '-∞ dBFS']],
      [[-10, -6], 0, ['-10.0 dBFS', '-6.0 dBFS']],
      [[-20, -Infinity], 1000, ['-10.0 dBFS', '-6.0 dBFS']],
      // A new peak while the older one is held is held for its own full time.
      [[-3, -Infinity], 0, ['-3.0 dBFS', '-6.0 dBFS']],
      [[-Infinity, -Infinity], 500, ['-3.0 dBFS', '-∞ dBFS']],
      [null, 999, ['-3.0 dBFS', '-∞ dBFS']],
      [null, 1, ['-∞ dBFS', '-∞ dBFS']],
    ];
    for (const [[sent, ms, expected], i] of rows.map((r, n) => [r, n])) {
      if (sent) await p.js(([a, b]) => __StompforgeLevels(a, b), sent.map((db) => (db === -Infinity ? 0 : levelAt(db))));
      await p.page.clock.runFor(ms);
      assert.deepEqual(await readouts(), expected, `row ${i}`);
    }
    // Silence shows as such: no peak mark above the floor, an empty bar, no clip warning.
    const drawn = await p.js(() => ['#meter-in', '#meter-out'].map((m) => {
      const el = document.querySelector(m);
      return [el.querySelector('.meter-peak').style.left, el.querySelector('.meter-fill').style.getPropertyValue('--unlit'),
        el.classList.contains('clip'), el.getAttribute('aria-valuetext')];
    }));
    assert.deepEqual(drawn, Array(2).fill(['0%', 'calc(100% - 0%)', false, '-∞ dBFS']));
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
  it('draws a pedal without pictures as a plain enclosure, its controls in a row, labelled and turnable', () => withPage({}, async (p) => {
    const s = fixtures.state();
    s.pedals[0] = fixtures.pictureless(0, 'Amber Drive');
    await p.open(s);
    assert.equal(await p.count('#stage-holder .pedal-stage.plain'), 1);
    const stage = await box(p, '#stage-holder .pedal-stage');
    const viewport = p.page.viewportSize();
    assert.ok(stage.x >= 0 && stage.x + stage.width <= viewport.width, JSON.stringify(stage));
    // Every control inside the enclosure, of a size a hand can turn, and on one row.
    const controls = ['.knob[data-knob="0"]', '.knob[data-knob="1"]', '.switch[data-knob="2"]'];
    const boxes = [];
    for (const css of controls) {
      const b = await box(p, `#stage-holder ${css}`);
      assert.ok(b.x >= stage.x && b.x + b.width <= stage.x + stage.width, `${css} ${JSON.stringify(b)}`);
      assert.ok(b.y >= stage.y && b.y + b.height <= stage.y + stage.height, `${css} ${JSON.stringify(b)}`);
      assert.ok(b.width >= 24 && b.width <= 160, `${css} ${JSON.stringify(b)}`);
      boxes.push(b);
    }
    assert.ok(boxes[0].x < boxes[1].x && boxes[1].x < boxes[2].x);
    const bottoms = await p.js(() => [...document.querySelectorAll('#stage-holder .plain-control')].map((c) => c.getBoundingClientRect().bottom));
    assert.ok(Math.max(...bottoms) - Math.min(...bottoms) < 1, JSON.stringify(bottoms));
    // Each named where it stands, and the pedal's text readable above them.
    assert.deepEqual(await p.js(() => [...document.querySelectorAll('#stage-holder .plain-label')].map((l) => l.textContent)),
      ['Gain', 'Level', 'Boost']);
    assert.equal(await p.text('#stage-holder .plain-text'), 'AMBER DRIVE');
    assert.ok(await p.js(() => parseFloat(getComputedStyle(document.querySelector('#stage-holder .plain-text')).fontSize) < 40));
    assert.ok(await p.js(() => document.querySelector('#stage-holder .plain-control .led')));
    // Tab goes from the pedal choice through the controls in their order; each turns.
    await p.focus('#pedal-next');
    const order = [];
    for (let i = 0; i < 3; i++) {
      await p.press('Tab');
      order.push(await p.js(() => document.activeElement.dataset.knob));
    }
    assert.deepEqual(order, ['0', '1', '2']);
    await p.press('Space');
    assert.deepEqual((await p.lastCall('setKnobValue')).params, [0, 2, 1]);
    await p.focus('.knob[data-knob="1"]');
    await p.press('ArrowUp');
    assert.deepEqual((await p.lastCall('setKnobValue')).params, [0, 1, 0.5]);
    assert.deepEqual(await p.axe(), []);
    await p.shot('player-pedal-without-pictures');
    // A pedal with its picture is drawn on it again.
    await p.push({ __patch: true, currentPedalIndex: 1 });
    assert.equal(await p.count('#stage-holder .pedal-stage.plain'), 0);
    assert.equal(await p.count('#stage-holder img.layer.background'), 1);
  }));

  it('colours the level meters by level, the same at every fill', () => withPage({}, async (p) => {
    await p.open();
    // dBFS sent, then positions along the bar (share of its width) that show the level there.
    const zone = (share) => (share < 0.7 ? 'green' : share < 0.9 ? 'yellow' : 'red');
    for (const db of [-40, -20, -12, -3]) {
      await p.js((v) => __StompforgeLevels(v, 0), levelAt(db));
      // Two frames, so that the screenshot shows the new fill.
      await p.js(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      const bar = await box(p, '#meter-in .meter-bar');
      const shot = readPng(await p.page.locator('#meter-in .meter-bar').screenshot());
      const y = Math.floor(shot.height / 2);
      const inner = shot.width - 2;
      const tip = 1 + Math.round((inner * (db + 60)) / 60);
      // Lit up to just before the tip (the peak mark stands on it), unlit after it.
      for (const x of [3, Math.round(inner * 0.35), Math.round(inner * 0.69), Math.round(inner * 0.8), Math.round(inner * 0.89), Math.round(inner * 0.97), tip - 4]) {
        if (x > tip - 4) continue;
        assert.equal(meterColour(shot.pixel(x, y)), zone((x - 1) / inner), `${db} dBFS at ${x} of ${shot.width} (${bar.width})`);
      }
      if (tip + 4 < shot.width - 1) assert.equal(meterColour(shot.pixel(tip + 4, y)), 'other', `${db} dBFS after the tip`);
      if (db === -40) await p.shot('player-meter-quiet');
    }
  }));

  it('turns knobs by wheel and shows their label and value while hovered, focused or turned', () => withPage({}, async (p) => {
    await p.open();
    const readout = (i) => p.js((n) => {
      const r = document.querySelector(`.knob[data-knob="${n}"] .knob-readout`);
      return r.getClientRects().length ? [r.querySelector('.readout-label').textContent, r.querySelector('.readout-value').textContent] : null;
    }, i);
    assert.equal(await readout(0), null);
    const gain = await box(p, '.knob[data-knob="0"]');
    const level = await box(p, '.knob[data-knob="1"]');
    const over = (b) => p.page.mouse.move(b.x + b.width / 2, b.y + b.height / 2);
    await over(gain);
    assert.deepEqual(await readout(0), ['Gain', '50 %']);
    // Readable above the knob, and not covered by the others.
    const shownBox = await box(p, '.knob[data-knob="0"] .knob-readout');
    assert.ok(shownBox.y + shownBox.height <= gain.y + 1, JSON.stringify([shownBox, gain]));
    assert.ok(await p.js(([x, y]) => {
      const r = document.querySelector('.knob[data-knob="0"] .knob-readout');
      r.style.pointerEvents = 'auto';
      const top = document.elementFromPoint(x, y);
      r.style.pointerEvents = '';
      return r.contains(top);
    }, [shownBox.x + shownBox.width / 2, shownBox.y + shownBox.height / 2]));
    // knob, pixels of wheel (up is negative), Shift, the value sent (null: none sent)
    const rows = [
      [gain, -100, false, 0.55],
      [gain, 100, false, 0.5],
      [gain, -100, true, 0.51],
      [gain, 120, true, 0.5],
      // A smooth wheel's small steps add up to one notch.
      [gain, -20, false, null],
      [gain, -20, false, null],
      [gain, -20, false, 0.55],
      // A stepped knob moves one position per notch, also with Shift.
      [level, -100, false, 0.5],
      [level, -100, true, 0.75],
      [level, 100, false, 0.5],
    ];
    for (const [knob, delta, fine, want] of rows) {
      await over(knob);
      await p.clearSent();
      if (fine) await p.page.keyboard.down('Shift');
      await p.page.mouse.wheel(0, delta);
      if (fine) await p.page.keyboard.up('Shift');
      if (want === null) {
        await p.page.waitForTimeout(100);
        assert.deepEqual((await p.sent()).filter((c) => c.name === 'setKnobValue'), [], `${delta}`);
        continue;
      }
      const call = await p.lastCall('setKnobValue');
      assert.ok(call.resultId > 0);
      assert.ok(Math.abs(call.params[2] - want) < 1e-6, `${delta} ${fine}: ${JSON.stringify(call.params)} for ${want}`);
    }
    // Turned, the knob keeps its readout a moment after the pointer left; the page did not scroll.
    await p.page.mouse.move(2, 2);
    assert.deepEqual(await readout(1), ['Level', 'Position 3 of 5']);
    assert.equal(await p.js(() => window.scrollY), 0);
    await p.wait(() => !document.querySelector('.knob[data-knob="1"] .knob-readout').getClientRects().length);
    // Focus by keyboard shows it too, and follows the keys.
    await p.focus('#pedal-next');
    await p.press('Tab');
    assert.deepEqual(await readout(0), ['Gain', '55 %']);
    await p.press('ArrowUp');
    assert.deepEqual(await readout(0), ['Gain', '56 %']);
    await p.shot('player-knob-readout');
    // Values pushed by the program move it as well.
    await p.push({ __patch: true, hostParameterValues: [0.2, 0.25, 0, 0, 0, 0, 0, 0] });
    assert.deepEqual(await readout(0), ['Gain', '20 %']);
  }));

  it('keeps the previous and next pedal buttons in place whatever the names', async () => {
    for (const [width, height] of [[1280, 900], [933, 672], [420, 700]]) {
      await withPage({ width, height }, async (p) => {
        const s = fixtures.state();
        s.pedals[1].name = `Blue Fuzz ${'with a very long name '.repeat(6)}`;
        await p.open(s);
        const places = async () => [await box(p, '#pedal-prev'), await box(p, '#pedal-next')];
        const first = await places();
        assert.ok(first[1].x + first[1].width <= width, `${width}: ${JSON.stringify(first)}`);
        const names = ['a.nam', 'drive_10_tone_3.nam', `${'very_long_capture_name_'.repeat(12)}.nam`, 'Loading...'];
        for (const [i, name] of names.entries()) {
          await p.push({ __patch: true, currentPedalIndex: i % 3, activeNamFileName: name });
          assert.equal(await p.text('#model-name'), name);
          assert.deepEqual(await places(), first, `${width}: ${name}`);
        }
        // The longest name reads in full, on its own lines inside the page.
        await p.push({ __patch: true, activeNamFileName: names[2] });
        const name = await box(p, '#model-name');
        assert.ok(name.x >= 0 && name.x + name.width <= width && name.y > first[1].y, JSON.stringify(name));
        if (width === 933) await p.shot('player-long-capture-name');
      });
    }
  });

  it('shows why a capture did not load beside its status until the next load', () => withPage({}, async (p) => {
    const s = fixtures.state();
    const reason = 'fuzz_2.nam could not be loaded: not one input and one output channel';
    s.modelLoadError = reason;
    await p.open(s);
    assert.equal(await p.text('#model-name'), 'gain_5.nam');
    assert.equal(await p.text('#model-error'), reason);
    assert.ok(await shown(p, '#model-error'));
    // Beside the status, inside the region that announces it.
    assert.equal(await p.js(() => document.querySelector('#model-error').closest('[role="status"]').id), 'model-status');
    await p.shot('player-load-error');
    // Gone while the next capture loads, back if that one fails too, gone after a load.
    await p.setReply('selectPedal', { __echo: ['currentPedalIndex'], __with: { activeNamFileName: 'Loading...' } });
    await p.focus('#pedal-next');
    await p.press('Enter');
    await p.wait(() => document.querySelector('#model-name').textContent === 'Loading...');
    assert.equal(await shown(p, '#model-error'), false);
    const engine = { __patch: true, currentPedalIndex: 1, activeNamFileName: 'gain_5.nam', modelLoadError: 'x.nam could not be loaded: no model' };
    await p.push(engine);
    assert.equal(await p.text('#model-error'), 'x.nam could not be loaded: no model');
    assert.ok(await shown(p, '#model-error'));
    await p.push({ ...engine, activeNamFileName: 'fuzz_1.nam', modelLoadError: '' });
    assert.equal(await shown(p, '#model-error'), false);
    assert.equal(await p.text('#model-name'), 'fuzz_1.nam');
  }));
});
