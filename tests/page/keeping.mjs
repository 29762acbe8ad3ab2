// Editing keeps what a pedal is, with the program's own bridge behind the page: every kind of
// pedal the program holds is made (or imported) as a guitarist does it, opened with Edit and
// saved unchanged, or with a change that concerns no picture. No file goes, every picture
// stays byte for byte (the thumbnail, which the page draws again, pixel for pixel), and the
// player draws the pedal as before.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { REQUEST_TOOL, withBridgedPage } from './support/bridge.mjs';
import { chooseFolder, waitIdle, writeTree } from './support/editing.mjs';
import { readPng } from './support/pixels.mjs';

const WINDOW = { width: 1280, height: 1024 };
const show = (p, screen) => p.click(`#tab-${screen}`);
const CAPTURE = '{"version":"0.5.0"}';
const PICTURE = /\.(png|jpe?g)$/i;

// Every file below the folder, by relative path; the program's temporaries (dot files) only
// when asked for.
function snapshot(folder, withHidden = false) {
  const files = new Map();
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.name.startsWith('.') && !withHidden) continue;
      if (entry.isDirectory()) walk(full);
      else if (statSync(full).isFile()) files.set(path.relative(folder, full), readFileSync(full));
    }
  };
  walk(folder);
  return files;
}

// Pictures the page draws, as PNG or JPEG bytes: `kind` 'png' or 'jpeg'; a disc on a field, or
// with `shape` an enclosure: a rounded box on transparency.
function drawn(p, { width, height, colour, kind = 'png', shape = false }) {
  return p.js(({ width, height, colour, kind, shape }) => {
    const c = document.createElement('canvas');
    c.width = width; c.height = height;
    const g = c.getContext('2d');
    g.fillStyle = colour;
    if (shape) { g.beginPath(); g.roundRect(width * 0.2, height * 0.1, width * 0.6, height * 0.8, width * 0.05); g.fill(); }
    else {
      g.fillRect(0, 0, width, height);
      g.fillStyle = '#f0c020'; g.beginPath(); g.arc(width / 2, height / 2, Math.min(width, height) / 4, 0, Math.PI * 2); g.fill();
    }
    return c.toDataURL(`image/${kind}`, 0.9);
  }, { width, height, colour, kind, shape }).then((url) => Buffer.from(url.slice(url.indexOf(',') + 1), 'base64'));
}

// How two PNGs differ by more than rounding (but for a few pixels at edges); '' when they do not.
function pixelDifference(a, b) {
  const [x, y] = [readPng(a), readPng(b)];
  if (x.width !== y.width || x.height !== y.height) return `${x.width} x ${x.height} became ${y.width} x ${y.height}`;
  let off = 0;
  for (let j = 0; j < x.height; j++)
    for (let i = 0; i < x.width; i++) {
      const [p, q] = [x.pixel(i, j), y.pixel(i, j)];
      if (p.some((v, k) => Math.abs(v - q[k]) > 24)) off++;
    }
  return off <= x.width * x.height * 0.005 ? '' : `${off} of ${x.width * x.height} pixels differ`;
}

// Until the program's temporary files are gone (its lock file stays): what it writes is in place.
async function settled(folder) {
  for (let i = 0; i < 400; i++) {
    const busy = (f) => path.basename(f).startsWith('.') && path.basename(f) !== '.stompforge-lock';
    if (![...snapshot(folder, true).keys()].some(busy)) return;
    await new Promise((r) => setTimeout(r, 50));
  }
}

async function create(p, name) {
  await p.clearAndType('#setup-name', name);
  await p.click('#setup-submit');
  await p.wait(() => document.body.dataset.screen === 'player', undefined, 30000);
  await waitIdle(p);
}

async function importFolder(p) {
  await show(p, 'library');
  await p.clickText('Import pedal folder...');
  await p.wait(() => document.querySelector('.pedal-card'), undefined, 20000);
  await waitIdle(p);
}

async function clickAndWait(p, text, check, arg) {
  await p.clickText(text);
  await p.wait(check, arg, 20000);
  await waitIdle(p);
}

// Each kind: the files its chooser answers (relative to the work folder), and how it is made.
const KINDS = [
  {
    kind: 'made with a colour', choices: ['caps'], colour: '#2050C0',
    make: async (p) => {
      await show(p, 'setup'); await chooseFolder(p);
      await p.clearAndType('#setup-colour', '#2050C0');
      await create(p, 'Colour Drive');
    },
  },
  {
    kind: 'with a chosen picture', choices: ['caps', 'portrait.png'],
    files: async (p) => ({ 'portrait.png': await drawn(p, { width: 600, height: 800, colour: '#2060c0' }) }),
    make: async (p) => {
      await show(p, 'setup'); await chooseFolder(p);
      await clickAndWait(p, 'Choose picture...', () => document.querySelector('#setup-design').value === 'picture');
      await create(p, 'Picture Drive');
    },
  },
  {
    kind: 'with an enclosure image', choices: ['caps', 'enclosure.png'],
    files: async (p) => ({ 'enclosure.png': await drawn(p, { width: 700, height: 900, colour: '#30a050', shape: true }) }),
    make: async (p) => {
      await show(p, 'setup'); await chooseFolder(p);
      await clickAndWait(p, 'Choose enclosure image...', () => document.querySelector('.preview-box img.layer.base')?.src.startsWith('data:'));
      await create(p, 'Enclosure Drive');
    },
  },
  {
    kind: 'with image layers', choices: ['caps', 'layer-a.png', 'layer-b.png'],
    files: async (p) => ({
      'layer-a.png': await drawn(p, { width: 300, height: 255, colour: '#a02020', shape: true }),
      'layer-b.png': await drawn(p, { width: 300, height: 255, colour: '#2020a0', shape: true }),
    }),
    make: async (p) => {
      await show(p, 'setup'); await chooseFolder(p);
      for (const n of [1, 2]) await clickAndWait(p, 'Add image layer...', (k) => document.querySelectorAll('.layer-thumb').length === k, n);
      await create(p, 'Layered Drive');
    },
  },
  {
    kind: 'with knob, switch and LED images', choices: ['caps', 'knob-face.png', 'switch-face.png', 'led-face.png'],
    files: async (p) => ({
      'knob-face.png': await drawn(p, { width: 64, height: 64, colour: '#202020' }),
      'switch-face.png': await drawn(p, { width: 80, height: 40, colour: '#808080' }),
      'led-face.png': await drawn(p, { width: 40, height: 20, colour: '#ff2020' }),
    }),
    make: async (p) => {
      await show(p, 'setup'); await chooseFolder(p);
      // The detected row becomes a switch between two captures; a tone control keeps a knob.
      await p.page.selectOption('select[aria-label="Control 1 kind"]', 'toggle');
      await p.clearAndType('input[aria-label="Control 1 second value"]', 'Drive_8');
      await p.click('#extra-volume');
      for (const [word, file] of [['knob', 'knob-face'], ['switch', 'switch-face'], ['LED', 'led-face']]) {
        const use = `button[aria-label^="Use ${file}"][aria-label$=" as ${word}"]`;
        await clickAndWait(p, `Add ${word} image...`, (css) => document.querySelector(css), use);
        await p.click(use);
      }
      await create(p, 'Sprite Drive');
    },
  },
  {
    kind: 'imported with its own background and no quicksetup.json', choices: ['Own Fuzz'],
    files: async (p) => ({
      'Own Fuzz/config.json': JSON.stringify({ name: 'Own Fuzz', knobs: [{ label: 'Drive', key: 'Drive', x: 120, y: 200, sz: 90, knob_img: 'dial.png' }], texts: [{ text: 'OWN', x: 150, y: 380, fontSize: 40 }] }),
      'Own Fuzz/background.png': await drawn(p, { width: 400, height: 500, colour: '#804020' }),
      'Own Fuzz/dial.png': await drawn(p, { width: 64, height: 64, colour: '#e0e0e0' }),
      'Own Fuzz/NAM/Drive_2.nam': CAPTURE, 'Own Fuzz/NAM/Drive_5.nam': CAPTURE,
    }),
    make: importFolder,
  },
  {
    kind: 'a website export', choices: ['Third'],
    files: async (p) => ({
      'Third/config.json': JSON.stringify({ id: 'export-version-3', name: 'Third', knobs: [{ label: 'Level', virtual: true, virtualType: 'volume', x: 300, y: 300, sz: 120 }, { label: 'Gain', key: 'Drive', x: 700, y: 300, sz: 120 }], texts: [{ text: 'Maker', x: 500, y: 600, fontSize: 50 }] }),
      'Third/quicksetup.json': JSON.stringify({ source: 'website-demo', websiteExportVersion: 3 }),
      'Third/background.png': await drawn(p, { width: 1000, height: 800, colour: '#404080' }),
      'Third/knob.png': await drawn(p, { width: 64, height: 64, colour: '#f0f0f0' }),
      'Third/NAM/Drive_2.nam': CAPTURE, 'Third/NAM/Drive_8.nam': CAPTURE,
    }),
    make: importFolder,
  },
  {
    kind: 'one whose picture files are JPEG', choices: ['caps', 'photo.jpg', 'case.jpg', 'layer.jpg'],
    files: async (p) => ({
      'photo.jpg': await drawn(p, { width: 600, height: 800, colour: '#c06020', kind: 'jpeg' }),
      'case.jpg': await drawn(p, { width: 700, height: 900, colour: '#606060', kind: 'jpeg' }),
      'layer.jpg': await drawn(p, { width: 300, height: 255, colour: '#20a0a0', kind: 'jpeg' }),
    }),
    make: async (p) => {
      await show(p, 'setup'); await chooseFolder(p);
      await clickAndWait(p, 'Choose picture...', () => document.querySelector('#setup-design').value === 'picture');
      await clickAndWait(p, 'Choose enclosure image...', () => document.querySelector('.preview-box img.layer.base')?.src.startsWith('data:'));
      await clickAndWait(p, 'Add image layer...', () => document.querySelectorAll('.layer-thumb').length === 1);
      await create(p, 'Photo Drive');
    },
  },
];

// Changes that concern no picture, made in the open editor.
const CHANGES = {
  unchanged: null,
  'a capture rename': async (p) => {
    const from = await p.js(() => document.querySelector('#nam-file-0').value);
    const to = from.replace('_2', '_3');
    await p.clearAndType('#nam-file-0', to);
    await p.press('Enter');
    await p.wait((t) => [...document.querySelectorAll('.file-list input')].some((i) => i.value === t), to, 20000);
    return [`NAM/${from}`];
  },
  'a manufacturer typed': async (p) => {
    await p.clearAndType('#setup-manufacturer', 'Other Works');
    return [];
  },
};

// The player's pedal as drawn, once its pictures loaded.
async function playerDrawing(p) {
  await show(p, 'player');
  await p.wait(() => [...document.querySelectorAll('#stage-holder img')].every((i) => i.complete && i.naturalWidth), undefined, 20000);
  await p.js(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  return p.page.locator('#stage-holder .pedal-stage').screenshot();
}

async function editAndSave(p, name, change, playerLayers) {
  await show(p, 'library');
  await p.click(`button[aria-label="Edit ${name}"]`);
  await p.wait((n) => document.querySelector('#heading-setup').textContent === `Edit ${n}` && document.querySelector('#nam-file-0'), name, 20000);
  // The editor's preview is the player's drawing: the same pictures in the same order.
  const isPreviewSame = await p.wait((player) => JSON.stringify([...document.querySelectorAll('.preview-box img.layer')].map((i) => [i.classList[1], i.src])) === player,
    JSON.stringify(playerLayers), 10000).then(() => true, () => false);
  // The form shows the look the pedal has.
  const colour = await p.js(() => document.querySelector('#setup-colour').value);
  const removed = change ? await change(p) : [];
  await p.click('#setup-submit');
  await p.wait(() => document.querySelector('#heading-setup').textContent === 'New pedal', undefined, 30000);
  await waitIdle(p);
  return { removed, isPreviewSame, colour };
}

describe('editing keeps what a pedal is', { skip: !REQUEST_TOOL && 'no stompforge-request' }, () => {
  for (const [changeName, change] of Object.entries(CHANGES)) {
    for (const { kind, choices, files, make, colour } of KINDS) {
      it(`${kind}, saved ${changeName === 'unchanged' ? 'unchanged' : `with ${changeName}`}`, () => withBridgedPage(WINDOW, async (p) => {
        const work = path.join(p.root, 'work');
        writeTree(work, { 'caps/Drive_2.nam': CAPTURE, 'caps/Drive_5.nam': CAPTURE, 'caps/Drive_8.nam': CAPTURE });
        await p.open(choices.map((c) => path.join(work, c)));
        if (files) writeTree(work, await files(p));
        await make(p);
        await show(p, 'library');
        const name = await p.js(() => document.querySelector('button[aria-label^="Edit "]').getAttribute('aria-label').slice(5));
        await settled(p.pedalsFolder);
        const before = snapshot(p.pedalsFolder);
        const drawingBefore = await playerDrawing(p);
        const playerLayers = await p.js(() => [...document.querySelectorAll('#stage-holder img.layer')].map((i) => [i.classList[1], i.src]));
        const opened = await editAndSave(p, name, change, playerLayers);
        const { removed, isPreviewSame } = opened;
        await settled(p.pedalsFolder);
        const after = snapshot(p.pedalsFolder);

        // Everything found wrong, so that one run tells it all.
        const faults = isPreviewSame ? [] : ['the editor\'s preview is not the player\'s drawing'];
        if (colour && opened.colour !== colour) faults.push(`the form's colour is ${opened.colour}`);
        for (const [file, bytes] of before) {
          if (!after.has(file)) {
            if (!removed.some((r) => file.endsWith(r))) faults.push(`${file} removed`);
          } else if (file.endsWith('thumb.png')) {
            const difference = pixelDifference(bytes, after.get(file));
            if (difference) faults.push(`${file}: ${difference}`);
          } else if (PICTURE.test(file) && !bytes.equals(after.get(file))) faults.push(`${file} rewritten`);
        }
        const drawing = pixelDifference(drawingBefore, await playerDrawing(p));
        if (drawing) faults.push(`the player's drawing: ${drawing}`);
        assert.deepEqual(faults, [], kind);
      }));
    }
  }

  it('a new image layer never takes a kept layer\'s file; a layer removed takes its file along', () => withBridgedPage(WINDOW, async (p) => {
    const work = path.join(p.root, 'work');
    writeTree(work, { 'caps/Drive_2.nam': CAPTURE, 'caps/Drive_5.nam': CAPTURE });
    await p.open(['caps', 'a.png', 'b.png', 'c.jpg'].map((c) => path.join(work, c)));
    writeTree(work, {
      'a.png': await drawn(p, { width: 300, height: 255, colour: '#a02020', shape: true }),
      'b.png': await drawn(p, { width: 300, height: 255, colour: '#20a020', shape: true }),
      'c.jpg': await drawn(p, { width: 300, height: 255, colour: '#2020a0', kind: 'jpeg' }),
    });
    await show(p, 'setup');
    await chooseFolder(p);
    for (const n of [1, 2]) await clickAndWait(p, 'Add image layer...', (k) => document.querySelectorAll('.layer-thumb').length === k, n);
    await create(p, 'Layers');
    const folder = path.join(p.pedalsFolder, 'Layers');
    const record = () => JSON.parse(readFileSync(path.join(folder, 'quicksetup.json'), 'utf8')).advancedLayers.images.map((l) => l.imageFile);
    assert.deepEqual(record(), ['advanced-layer-0.png', 'advanced-layer-1.png']);
    const second = readFileSync(path.join(folder, 'advanced-layer-1.png'));

    await show(p, 'library');
    await p.click('button[aria-label="Edit Layers"]');
    await p.wait(() => document.querySelectorAll('.layer-thumb').length === 2, undefined, 20000);
    await p.click('button[aria-label="Remove layer 1"]');
    await clickAndWait(p, 'Add image layer...', () => document.querySelectorAll('.layer-thumb').length === 2);
    await p.click('#setup-submit');
    await p.wait(() => document.querySelector('#heading-setup').textContent === 'New pedal', undefined, 30000);
    await waitIdle(p);

    const files = record();
    assert.equal(files[0], 'advanced-layer-1.png');
    assert.match(files[1], /^advanced-layer-\d+\.jpg$/);
    assert.ok(readFileSync(path.join(folder, 'advanced-layer-1.png')).equals(second), 'the kept layer\'s picture');
    assert.ok(readFileSync(path.join(folder, files[1])).equals(readFileSync(path.join(work, 'c.jpg'))), 'the new layer stored as chosen');
    assert.deepEqual(readdirSync(folder).filter((f) => f.startsWith('advanced-layer-')).sort(), [...files].sort());
    // The player draws both layers.
    await show(p, 'player');
    await p.wait(() => document.querySelectorAll('#stage-holder img.layer.custom').length === 2);
  }));
});
