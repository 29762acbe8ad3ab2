// The editor saves what it shows, with the program's own bridge behind the page: the controls
// stand in one order in the preview, the Layout table, config.json and the player; each
// setting of the form reaches the control it describes; a switch made from a key with values
// plays two of them; a label typed in the editor reaches the pedal on Save.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { REQUEST_TOOL, withBridgedPage } from './support/bridge.mjs';
import { chooseFolder, waitIdle, writeTree } from './support/editing.mjs';

// The program's own window: 933 x 697 less its menu bar.
const WINDOW = { width: 933, height: 672 };
const show = (p, screen) => p.click(`#tab-${screen}`);
const CAPTURE = '{"version":"0.5.0"}';

function captures() {
  const files = {};
  for (const drive of [1, 5, 10]) for (const tone of [3, 7]) files[`caps/Drive_${drive}_Tone_${tone}.nam`] = CAPTURE;
  return files;
}

async function settled(folder) {
  for (let i = 0; i < 400; i++) {
    const busy = (dir) => readdirSync(dir).some((f) => f.startsWith('.') && f !== '.stompforge-lock');
    if (!busy(folder)) return;
    await new Promise((r) => setTimeout(r, 50));
  }
}

async function submitted(p, heading) {
  await p.click('#setup-submit');
  await p.wait((t) => document.querySelector('#heading-setup').textContent === t && document.body.dataset.screen === 'player', heading, 30000);
  await waitIdle(p);
}

async function openEditor(p, name) {
  await show(p, 'library');
  await p.click(`button[aria-label="Edit ${name}"]`);
  await p.wait((n) => document.querySelector('#heading-setup').textContent === `Edit ${n}` && document.querySelector('#nam-file-0'), name, 20000);
}

// The controls of a drawn pedal from left to right: the switch or the knob's name.
function controlsLeftToRight(p, stage) {
  return p.js((css) => [...document.querySelectorAll(`${css} .knob, ${css} .switch`)]
    .map((el) => [el.getBoundingClientRect().left, el.classList.contains('switch') ? 'switch' : 'knob'])
    .sort((a, b) => a[0] - b[0]).map(([, kind]) => kind), stage);
}

function knobsOf(folder) {
  return JSON.parse(readFileSync(path.join(folder, 'config.json'), 'utf8')).knobs;
}

describe('the editor saves what it shows', { skip: !REQUEST_TOOL && 'no stompforge-request' }, () => {
  it('one order of controls in preview, Layout table, config.json and player; each setting goes to its control', () => withBridgedPage(WINDOW, async (p) => {
    const work = path.join(p.root, 'work');
    writeTree(work, captures());
    await p.open(['caps', 'dial.png'].map((c) => path.join(work, c)));
    writeTree(work, { 'dial.png': readFileSync(fileURLToPath(new URL('../../resources/web/template/knob-1.png', import.meta.url))) });
    await show(p, 'setup');
    await chooseFolder(p);
    // Drive stays a knob, Tone becomes a switch: the first row is Drive.
    assert.equal(await p.js(() => document.querySelector('input[aria-label="Control 1 file name key"]').value), 'Drive_');
    await p.page.selectOption('select[aria-label="Control 2 kind"]', 'toggle');
    await p.wait(() => document.querySelector('.preview-box .switch'));
    const preview = await controlsLeftToRight(p, '.preview-box');
    assert.deepEqual(preview, ['switch', 'knob'], 'the preview draws the switch first, as the program makes it');
    assert.deepEqual(await p.js(() => [...document.querySelectorAll('#layout-box tbody th')].map((t) => t.textContent)), ['1 Tone', '2 Drive']);
    await p.shot('saving-new-pedal-switch-first');
    await p.clearAndType('#setup-name', 'Order Drive');
    await submitted(p, 'New pedal');
    const folder = path.join(p.pedalsFolder, 'Order Drive');
    await settled(p.pedalsFolder);
    let knobs = knobsOf(folder);
    assert.deepEqual(knobs.map((k) => [k.label, !!k.toggle, k.x]), [['Tone', true, -188], ['Drive', false, 188]]);
    await p.wait(() => document.querySelectorAll('#stage-holder .switch, #stage-holder .knob').length === 2);
    assert.deepEqual(await controlsLeftToRight(p, '#stage-holder'), preview, 'the player draws what the preview drew');

    // Saved unchanged, then with a knob picture chosen: the switch keeps its switch settings
    // alone, the knob its knob settings alone.
    await openEditor(p, 'Order Drive');
    assert.deepEqual(await controlsLeftToRight(p, '.preview-box'), preview);
    await submitted(p, 'New pedal');
    await settled(p.pedalsFolder);
    knobs = knobsOf(folder);
    assert.deepEqual(['led_x', 'led_y', 'led_sz', 'led_img_off'].filter((k) => k in knobs[1]), [], 'no LED on the knob');
    await openEditor(p, 'Order Drive');
    await p.clickText('Add knob image...');
    const use = 'button[aria-label^="Use dial"][aria-label$=" as knob"]';
    await p.wait((css) => document.querySelector(css), use, 20000);
    await p.click(use);
    await submitted(p, 'New pedal');
    await settled(p.pedalsFolder);
    knobs = knobsOf(folder);
    assert.equal(knobs[0].knob_img, undefined, 'no knob picture on the switch');
    assert.equal(knobs[1].knob_img, 'knob.png');
  }));

  it('a switch from a key with two values plays both; the form says what a switch of three leaves out', () => withBridgedPage(WINDOW, async (p) => {
    const work = path.join(p.root, 'work');
    writeTree(work, captures());
    await p.open([path.join(work, 'caps')]);
    await show(p, 'setup');
    await chooseFolder(p);
    await p.page.selectOption('select[aria-label="Control 2 kind"]', 'toggle');
    await p.wait(() => document.querySelector('#switch-notes:not([hidden])'));
    assert.equal(await p.text('#switch-notes'), 'Tone: off plays Tone 3, on plays Tone 7.');
    // Drive as a switch too: its middle value no position plays, and the form says so.
    await p.page.selectOption('select[aria-label="Control 1 kind"]', 'toggle');
    await p.wait(() => document.querySelector('#switch-notes').textContent.includes('Drive'));
    assert.equal(await p.text('#switch-notes'),
      'Drive: off plays Drive 1, on plays Drive 10; no position plays the NAM files with Drive 5. Tone: off plays Tone 3, on plays Tone 7.');
    await p.shot('saving-switch-notes');
    await p.page.selectOption('select[aria-label="Control 1 kind"]', 'knob');
    await p.clearAndType('#setup-name', 'Switch Drive');
    await submitted(p, 'New pedal');
    await settled(p.pedalsFolder);
    const knobs = knobsOf(path.join(p.pedalsFolder, 'Switch Drive'));
    assert.deepEqual(knobs[0].namValues, ['3', '7']);
    // The player shows one frame of the template's switch picture, not both.
    const frame = await p.js(() => {
      const box = document.querySelector('#stage-holder .switch .sprite');
      return box && { strip: box.classList.contains('strip'), ratio: box.getBoundingClientRect().width / box.getBoundingClientRect().height };
    });
    assert.equal(frame?.strip, true, 'the switch picture is cut to one frame');
    assert.ok(frame.ratio < 0.75, `one tall frame, not the square of two (${frame.ratio})`);
  }));

  it('a label changed in the editor reaches the pedal on Save', () => withBridgedPage(WINDOW, async (p) => {
    const work = path.join(p.root, 'work');
    writeTree(work, captures());
    await p.open([path.join(work, 'caps')]);
    await show(p, 'setup');
    await chooseFolder(p);
    await p.click('#extra-volume');
    await p.clearAndType('#setup-name', 'Label Drive');
    await submitted(p, 'New pedal');
    await openEditor(p, 'Label Drive');
    await p.clearAndType('input[aria-label="Control 1 label"]', 'Gain');
    await p.clearAndType('input[aria-label="Volume label"]', 'Level');
    assert.match(await p.text('#layout-box tbody th'), /Gain/);
    await submitted(p, 'New pedal');
    await settled(p.pedalsFolder);
    const knobs = knobsOf(path.join(p.pedalsFolder, 'Label Drive'));
    assert.deepEqual(knobs.map((k) => k.label), ['Gain', 'Tone', 'Level']);
    await p.wait(() => document.querySelector('#stage-holder [aria-label="Gain"]') && document.querySelector('#stage-holder [aria-label="Level"]'));
    // An unchanged Save keeps the labels as they are.
    await openEditor(p, 'Label Drive');
    await submitted(p, 'New pedal');
    await settled(p.pedalsFolder);
    assert.deepEqual(knobsOf(path.join(p.pedalsFolder, 'Label Drive')).map((k) => k.label), ['Gain', 'Tone', 'Level']);
  }));
});
