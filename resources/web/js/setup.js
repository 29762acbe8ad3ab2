// Quick setup of a new pedal and the editor of an existing one: captures and their mapping,
// tone controls, look, control images, image layers, control and text layout.
import { request, onState, getState } from './bridge.js';
import { h, $, image, showAnswer, errorRegion, whileBusy, announce, focusBack } from './dom.js';
import { toDataUrl, colourLayer, saveThumbnail } from './images.js';
import { renderPedal, hasPicture, plainPicture } from './pedal-view.js';

const TONE_CONTROLS = [['bass', 'Bass'], ['middle', 'Middle'], ['tone', 'Tone'], ['presence', 'Presence'], ['volume', 'Volume'], ['dryWet', 'Dry/Wet']];
// Type, heading, and the word inside a sentence.
const ASSET_TYPES = [['knob', 'Knob', 'knob'], ['toggle', 'Switch', 'switch'], ['led', 'LED', 'LED']];
let form = null;
// { index, id, namFolder, knobCount, pictureUrl, pictureName } while an existing pedal is edited.
let editing = null;
let lastFolder = null;
// What a rename in the editor changed in the values the controls read from capture names.
let captureNote = '';
// Knobs the user placed (by dragging or typing); the others follow the default layout.
let placedKnobs = new WeakSet();
// The preview's colour layer, made from the form's colour or picture on the pedal's shape.
let previewColour = { key: '', url: '' };
// Whether the user changed the Surface, Colour, picture or enclosure since the form opened.
let isLookChanged = false;
// The form drawn last: its messages stay through a redraw, another form's never show.
let shownForm = null;
// A New pedal form begun, kept while another pedal is edited, with its messages.
let newDraft = null;
let draftMessages = null;
// Labels typed in the editor: Save gives them to the pedal's own controls.
let relabelledRows = new WeakSet();
let relabelledTones = new Set();
// The Create or Save under way, which may take long (a large capture folder is copied):
// { button, isAnswered, ended }. Until its answer the form's fields rest (what is typed would be
// lost) and it keeps that busy button through redraws; until it is wholly over (its thumbnail
// saved, the form made anew) an edit or a new form waits instead of taking the form from under
// it. The other screens stay in use.
let submitting = null;
const isAwaitingAnswer = () => !!submitting && !submitting.isAnswered;

function blankForm() {
  return {
    name: '', manufacturer: '', category: 'Other', scanMode: 'sequential', mappingRows: [],
    extraControls: [], extraControlLabels: {}, finish: 'satin', designMode: 'solid', colour: '#B33A3A',
    advancedLayers: { images: [] }, styles: { knob: '', toggle: '', led: '' }, knobs: [], texts: [],
  };
}

function field(id, label, value, onInput, props = {}) {
  const input = h('input', { id, type: 'text', value: value ?? '', autocomplete: 'off', ...props });
  const region = errorRegion(`${id}-error`);
  // What was said of the value typed before is over once it is typed again.
  input.addEventListener('input', () => { onInput(input.value); showAnswer(region, null); });
  return h('div', { class: 'field' }, h('label', { for: id, text: label }), input, region);
}

function choice(id, label, options, value, onChange) {
  const sel = h('select', { id }, options.map(([v, t]) => h('option', { value: v, text: t })));
  sel.value = value;
  sel.addEventListener('change', () => onChange(sel.value));
  return h('div', { class: 'field' }, h('label', { for: id, text: label }), sel);
}

// A percentage as its field shows it: at most the one decimal its step sets.
function shown(value) { return String(Math.round(Number(value) * 10) / 10); }

function num(id, label, value, onInput) {
  const input = h('input', { id, type: 'number', step: '0.1', value: shown(value), 'aria-label': label });
  input.addEventListener('input', () => { onInput(Number(input.value)); redrawPreview(); });
  return input;
}

// An edited pedal keeps its own controls unless they are to be rebuilt from the captures.
function keepsControls() { return !!(editing && !form.remap); }

function controlCount() {
  return keepsControls() ? editing.knobCount : controlList().length;
}

const textOf = (v) => (typeof v === 'string' ? v : '');
const lowerAscii = (v) => textOf(v).replace(/[A-Z]/g, (c) => c.toLowerCase());
const isAllFiles = (key) => lowerAscii(key) === 'all files';

// The values a key finds in the capture names, as the program reads them: the digits after
// it (one "_" or "-" between), or Min or Max.
function valuesOfKey(key) {
  const wanted = lowerAscii(key);
  const values = new Set();
  if (!wanted) return [];
  for (const name of getState()?.quickSetupNamFiles || []) {
    const file = String(name).slice(String(name).lastIndexOf('/') + 1);
    const dot = file.lastIndexOf('.');
    const stem = dot > 0 ? file.slice(0, dot) : file;
    const lower = lowerAscii(stem);
    for (let at = lower.indexOf(wanted); at >= 0; at = lower.indexOf(wanted, at + 1)) {
      if (at > 0 && /[A-Za-z]/.test(stem[at - 1])) continue;
      let p = at + wanted.length;
      if (stem[p] === '_' || stem[p] === '-') p++;
      if (p >= stem.length) continue;
      const digits = /^[0-9]+/.exec(stem.slice(p));
      if (digits) values.add(digits[0]);
      else if (lower.startsWith('min', p)) values.add('Min');
      else if (lower.startsWith('max', p)) values.add('Max');
    }
  }
  return [...values];
}

// A key's values from Min through the numbers to Max: a switch made from it plays the first
// and the last.
function orderedValues(values) {
  const rank = (v) => (lowerAscii(v) === 'min' ? 0 : lowerAscii(v) === 'max' ? 2 : 1);
  const digits = (v) => v.replace(/^0+/, '');
  return [...values].sort((a, b) => rank(a) - rank(b) || digits(a).length - digits(b).length
    || (digits(a) < digits(b) ? -1 : digits(a) > digits(b) ? 1 : a < b ? -1 : a > b ? 1 : 0));
}

// The controls the program makes of the form, in its order, which the preview, the Layout
// table, Save and the player share: switches first, then the knobs whose key finds captures
// (else one knob over all the files), then the tone controls; five at most.
function controlList() {
  const rows = form.mappingRows.filter((r) => r && typeof r === 'object');
  const list = rows.filter((r) => r.controlType === 'toggle' && (textOf(r.key) || textOf(r.name))).map((row) => ({ kind: 'toggle', row }));
  for (const row of rows) {
    if (row.controlType === 'toggle' || !textOf(row.key)) continue;
    if (isAllFiles(row.key) || valuesOfKey(row.key).length) list.push({ kind: 'mapping', row });
  }
  const files = getState()?.quickSetupNamFiles || [];
  if (!list.some((c) => c.kind === 'mapping') && files.length)
    list.push({ kind: 'mapping', row: { key: 'All files', name: 'Preset', count: files.length } });
  for (const type of form.extraControls) if (typeof type === 'string') list.push({ kind: 'virtual', type });
  return list.slice(0, 5);
}

function toneLabel(type) {
  const label = form.extraControlLabels[type];
  return typeof label === 'string' ? label : (TONE_CONTROLS.find(([t]) => t === type) || [type, 'Volume'])[1];
}

function listedLabel(control) {
  if (!control) return '';
  if (control.kind === 'virtual') return toneLabel(control.type);
  return textOf(control.row.name) || textOf(control.row.key);
}

// The row of the form that describes one of an edited pedal's own controls, if any.
function rowOfOwn(own) {
  const bare = (key) => lowerAscii(key).replace(/[_-]$/, '');
  const rows = form.mappingRows.filter((r) => r && typeof r === 'object');
  if (own.isVirtual) return null;
  if (own.isFileSelector) return rows.find((r) => isAllFiles(r.key)) || null;
  if (own.isToggle && !own.key) return rows.find((r) => r.controlType === 'toggle') || null;
  return rows.find((r) => (r.controlType === 'toggle') === !!own.isToggle && bare(r.key) === bare(own.key)) || null;
}

// A label typed in the editor for one of the pedal's own controls, else ''.
function typedLabel(own) {
  if (own.isVirtual) {
    const type = own.virtualType === 'drywet' ? 'dryWet' : own.virtualType;
    return relabelledTones.has(type) ? textOf(form.extraControlLabels[type]) : '';
  }
  const row = rowOfOwn(own);
  return row && relabelledRows.has(row) ? textOf(row.name) : '';
}

// What each switch row's two positions play, and which captures no position reaches.
function switchNotes() {
  const notes = [];
  for (const row of form.mappingRows) {
    if (!row || row.controlType !== 'toggle' || textOf(row.value0)) continue;
    const key = textOf(row.key);
    const name = textOf(row.name) || key || 'A switch';
    const shownKey = key.replace(/[_-]$/, '');
    const values = valuesOfKey(key);
    if (values.length < 2) {
      notes.push(`${name}: both positions play the same NAM file until its second value is typed.`);
      continue;
    }
    const ordered = orderedValues(values);
    const [off, on] = [ordered[0], ordered[ordered.length - 1]];
    const rest = ordered.slice(1, -1);
    notes.push(`${name}: off plays ${shownKey} ${off}, on plays ${shownKey} ${on}` +
      (rest.length ? `; no position plays the NAM files with ${rest.map((v) => `${shownKey} ${v}`).join(', ')}.` : '.'));
  }
  return notes.join(' ');
}

// After a label or key is typed (outside the Layout table): the table and the preview follow.
function refreshNames() {
  document.getElementById('layout-box')?.replaceWith(layoutSection());
  refreshSwitchNotes();
  redrawPreview();
}

function refreshSwitchNotes() {
  const note = document.getElementById('switch-notes');
  if (!note) return;
  const text = switchNotes();
  note.textContent = text;
  note.hidden = !text;
}

// Where control i of n stands by default on the template's enclosure, which spans about 22 to
// 78 % across and has its footswitch below 72 % down: up to three in a row, else two rows,
// two in a row kept further apart.
function defaultPlace(i, n) {
  const top = n <= 3 ? n : Math.ceil(n / 2);
  const row = i < top ? 0 : 1;
  const inRow = row ? n - top : top;
  const x = 50 + ((row ? i - top : i) - (inRow - 1) / 2) * (inRow <= 2 ? 25 : 15);
  const y = n <= 3 ? 46.2 : row ? 57 : 34;
  return { xPercent: x, yPercent: y, ledXPercent: x, ledYPercent: n <= 3 ? 19.8 : y - 14 };
}

function ensureKnobs() {
  const n = controlCount();
  while (form.knobs.length < n) {
    const i = form.knobs.length;
    form.knobs.push({ sizePercent: 13.6, dawParameter: i + 1, ledSizePercent: 5.3 });
  }
  form.knobs.slice(0, n).forEach((k, i) => { if (!placedKnobs.has(k)) Object.assign(k, defaultPlace(i, n)); });
}

function captureSection(state) {
  // What these buttons answer shows under them, where the eye is.
  const region = errorRegion('setup-captures-error');
  const chosen = !!state.quickSetupNamFolder;
  const choose = h('button', { type: 'button', id: 'choose-nam-folder',
    text: chosen ? `NAM folder: ${state.quickSetupFolderLabel} (change...)` : 'Choose NAM folder...' });
  choose.addEventListener('click', async () => showAnswer(region, await whileBusy(choose, 'Choosing...', () => request('chooseQuickSetupNamFolder'))));
  const fromTone = h('button', { type: 'button', id: 'from-tone3000', text: 'From TONE3000...' });
  fromTone.addEventListener('click', async () => {
    const answer = await whileBusy(fromTone, 'Opening...', () => request('selectQuickSetupTone3000'));
    if (showAnswer(region, answer)) return;
    if (answer.openTone3000Browser) window.dispatchEvent(new CustomEvent('stompforge:tone3000-results', { detail: answer }));
  });
  const detect = h('button', { type: 'button', id: 'detect-controls', text: 'Detect controls again', disabled: !chosen });
  detect.addEventListener('click', async () => {
    const answer = await request('prepareQuickSetupMapping');
    if (!showAnswer(region, answer)) { form.mappingRows = structuredClone(getState().quickSetupMappingRows || []); draw(); }
  });
  const files = (state.quickSetupNamFiles || []).map((name, i) => {
    const input = h('input', { type: 'text', value: name, 'aria-label': `New name for ${name}`, id: `nam-file-${i}` });
    const rename = h('button', { type: 'button', text: 'Rename', 'aria-label': `Rename ${name}`, id: `nam-file-${i}-rename` });
    const said = errorRegion(`nam-file-${i}-error`);
    rename.addEventListener('click', async () => {
      const before = getState().quickSetupNamFiles || [];
      const wasInput = document.activeElement === input;
      if (showAnswer(said, await request('renameQuickSetupNamFile', [i, input.value]))) return;
      followRenames();
      // The list is sorted again: the keyboard follows the renamed file to its new row.
      const at = (getState().quickSetupNamFiles || []).findIndex((n) => !before.includes(n));
      const next = at >= 0 ? document.getElementById(wasInput ? `nam-file-${at}` : `nam-file-${at}-rename`) : null;
      next?.focus();
      next?.scrollIntoView({ block: 'nearest' });
    });
    input.addEventListener('keydown', (e) => { if (e.key === 'Enter') rename.click(); });
    return h('li', {}, input, rename, said);
  });
  const rows = form.mappingRows.map((row, i) => h('tr', {},
    h('td', {}, h('input', { type: 'text', value: row.name ?? '', 'aria-label': `Control ${i + 1} label`, oninput: (e) => { row.name = e.target.value; relabelledRows.add(row); refreshNames(); } })),
    h('td', {}, h('input', { type: 'text', value: row.key ?? '', readOnly: !!row.readOnlyKey, 'aria-label': `Control ${i + 1} file name key`, oninput: (e) => { row.key = e.target.value; refreshNames(); } })),
    h('td', {}, (() => {
      const sel = h('select', { 'aria-label': `Control ${i + 1} kind` }, h('option', { value: 'knob', text: 'Knob' }), h('option', { value: 'toggle', text: 'Switch' }));
      sel.value = row.controlType === 'toggle' ? 'toggle' : 'knob';
      sel.addEventListener('change', () => { row.controlType = sel.value; draw(); });
      return sel;
    })()),
    h('td', {}, row.controlType === 'toggle'
      ? h('input', { type: 'text', value: row.value0 ?? '', 'aria-label': `Control ${i + 1} second value`, oninput: (e) => { row.value0 = e.target.value; refreshSwitchNotes(); }, 'aria-describedby': 'switch-notes' })
      : h('span', { class: 'muted', text: row.count !== undefined ? `${row.count} positions` : '' })),
    h('td', {}, h('button', { type: 'button', id: `remove-control-${i}`, text: 'Remove', 'aria-label': `Remove control ${i + 1}`, onclick: () => { form.mappingRows.splice(i, 1); draw(); } }))));
  const remap = editing ? h('label', { class: 'check' },
    h('input', { type: 'checkbox', id: 'setup-remap', checked: !!form.remap, onchange: (e) => { form.remap = e.target.checked; form.knobs = []; draw(); } }),
    ' Rebuild the controls from these NAM files and rows') : null;
  return h('fieldset', {}, h('legend', { text: 'NAM folder' }),
    h('div', { class: 'toolbar' }, choose, fromTone, detect), region, remap,
    h('p', { class: 'muted path', text: state.quickSetupNamFolder || 'No folder chosen.' }),
    captureNote ? h('p', { class: 'note', id: 'capture-note', text: captureNote }) : null,
    files.length ? h('ul', { class: 'file-list', 'aria-label': 'NAM files' }, files) : null,
    rows.length ? h('table', {}, h('thead', {}, h('tr', {}, ['Label', 'File name key', 'Kind', 'Values'].map((t) => h('th', { text: t })), h('th', {}, h('span', { class: 'visually-hidden', text: 'Remove' })))), h('tbody', {}, rows)) : null,
    h('p', { class: 'note', id: 'switch-notes', text: switchNotes(), hidden: !switchNotes() }),
    h('fieldset', {}, h('legend', { text: 'Tone controls' }), TONE_CONTROLS.map(([key, label]) => {
      const on = form.extraControls.includes(key);
      const box = h('input', { type: 'checkbox', id: `extra-${key}`, checked: on });
      box.addEventListener('change', () => {
        form.extraControls = box.checked ? [...form.extraControls, key] : form.extraControls.filter((k) => k !== key);
        draw();
      });
      const text = h('input', { type: 'text', value: form.extraControlLabels[key] ?? label, 'aria-label': `${label} label`, hidden: !on });
      text.addEventListener('input', () => { form.extraControlLabels[key] = text.value; relabelledTones.add(key); refreshNames(); });
      return h('div', { class: 'check' }, box, h('label', { for: `extra-${key}`, text: label }), text);
    })));
}

// The form stays as it is, where the pointer is: only the buttons' state and the preview change.
function useAsset(type, url) {
  form.styles[type] = url;
  for (const b of document.querySelectorAll(`#setup-body button.use-${type}`)) b.setAttribute('aria-pressed', String(b.dataset.url === url));
  redrawPreview();
}

function assetSection(state) {
  const region = errorRegion('setup-assets-error');
  const assets = state.controlAssets || {};
  return h('fieldset', {}, h('legend', { text: 'Control images' }), ASSET_TYPES.map(([type, label, word]) => {
    const add = h('button', { type: 'button', id: `add-${type}-image`, text: `Add ${word} image...` });
    add.addEventListener('click', async () => showAnswer(region, await whileBusy(add, 'Choosing...', () => request('chooseControlImage', [type]))));
    const items = (assets[type] || []).map((a) => h('span', { class: 'asset' },
      h('button', { type: 'button', id: `use-${type}-${a.id}`, class: `use-${type}`, 'data-url': a.url, 'aria-pressed': String(form.styles[type] === a.url), 'aria-label': `Use ${a.name} as ${word}`, onclick: () => useAsset(type, a.url) }, image(a.url)),
      h('button', { type: 'button', id: `remove-${type}-${a.id}`, class: 'link', text: 'Remove', 'aria-label': `Remove ${a.name}`, onclick: async () => showAnswer(region, await request('removeControlAsset', [type, a.id])) })));
    return h('div', {}, h('h2', { text: label }), h('div', { class: 'asset-row' }, items, add));
  }), region);
}

const OWN_LOOK = 'This pedal keeps its own picture until you change its surface, colour or a picture here.';
const LOOK_REPLACED = 'Save pedal gives this pedal the look chosen here in place of its own picture.';

function lookSection(state) {
  const region = errorRegion('setup-look-error');
  const picture = h('button', { type: 'button', id: 'choose-picture', text: 'Choose picture...' });
  picture.addEventListener('click', async () => {
    const answer = await whileBusy(picture, 'Choosing...', () => request('chooseQuickSetupPicture'));
    // A picture chosen is a picture wanted: the surface shows it at once.
    if (showAnswer(region, answer) || !getState().quickSetupPictureDataUrl) return;
    form.designMode = 'picture';
    isLookChanged = true;
    draw();
  });
  const enclosure = h('button', { type: 'button', id: 'choose-enclosure', text: 'Choose enclosure image...' });
  enclosure.addEventListener('click', async () => {
    const answer = await whileBusy(enclosure, 'Choosing...', () => request('choosePedalEnclosureImage'));
    if (showAnswer(region, answer) || !getState().enclosurePictureDataUrl) return;
    isLookChanged = true;
    draw();
  });
  const layer = h('button', { type: 'button', id: 'add-layer', text: 'Add image layer...' });
  layer.addEventListener('click', async () => {
    const answer = await whileBusy(layer, 'Choosing...', () => request('chooseControlImage'));
    if (showAnswer(region, answer) || !getState().controlImageDataUrl) return;
    form.advancedLayers.images.push({ id: `layer-${Date.now()}`, imageSource: getState().controlImageDataUrl, sourceUrl: getState().controlImageDataUrl });
    draw();
  });
  return h('fieldset', {}, h('legend', { text: 'Look' }),
    choice('setup-finish', 'Finish', [['satin', 'Satin'], ['gloss', 'Gloss'], ['matte', 'Matte']], form.finish, (v) => { form.finish = v; }),
    choice('setup-design', 'Surface', [['solid', 'Colour'], ['picture', 'Picture']], form.designMode, (v) => { form.designMode = v; noteLookChange(); }),
    field('setup-colour', 'Colour (#RRGGBB)', form.colour, (v) => { form.colour = v; noteLookChange(); }, { maxlength: '7' }),
    h('p', { class: 'muted', id: 'own-look-hint', hidden: paintsColour(), text: OWN_LOOK }),
    h('div', { class: 'toolbar' }, picture, h('span', { class: 'muted', text: state.quickSetupPictureName || editing?.pictureName || '' })),
    h('div', { class: 'toolbar' }, enclosure, h('span', { class: 'muted', text: state.enclosurePictureName || editing?.enclosureName || '' })),
    region,
    h('div', { class: 'asset-row' }, form.advancedLayers.images.map((l, i) => h('span', { class: 'asset' },
      image(l.sourceUrl || l.imageSource, { class: 'layer-thumb', width: '48', height: '48' }),
      h('button', { type: 'button', id: `remove-layer-${i}`, class: 'link', text: 'Remove', 'aria-label': `Remove layer ${i + 1}`, onclick: () => { form.advancedLayers.images.splice(i, 1); draw(); } }))), layer),
    h('p', { class: 'muted', id: 'layer-hint', text: 'An image layer covers the whole pedal: make its image the size of the pedal.' }));
}

// The pedal as it will look: the chosen or template pictures with the controls, which the
// pointer can move (the fields below do the same by keyboard).
function previewEntry(state) {
  ensureKnobs();
  const base = editing ? structuredClone(state.pedals[editing.index] || {}) : {
    backgroundUrl: 'template/background.png', pedalBaseUrl: 'template/pedal-rohling.png',
    pedalAddonsUrl: 'template/pedal-rohling-addons.png', knobUrl: 'template/knob-1.png', name: form.name,
  };
  // Saved, every pedal has a setup record, and the player draws it from its layers.
  base.setupMode = 'quick';
  if (state.enclosurePictureDataUrl) base.pedalBaseUrl = state.enclosurePictureDataUrl;
  if (form.styles.knob) base.knobUrl = form.styles.knob;
  base.finish = form.finish;
  base.customLayers = form.advancedLayers.images.map((l) => ({ id: l.id, sourceUrl: l.sourceUrl || l.imageSource || '' }));
  const old = base.knobs || [];
  const kept = keepsControls();
  const list = kept ? [] : controlList();
  // A rebuilt pedal's switches show the pictures its switches have; a new one's the template's.
  const ownSwitch = old.find((o) => o.isToggle) || {};
  const switchLook = {
    toggleOffUrl: ownSwitch.toggleOffUrl || 'template/toggle-1.png', toggleOnUrl: ownSwitch.toggleOnUrl || 'template/toggle-1.png',
    toggleSprite: ownSwitch.toggleOffUrl ? !!ownSwitch.toggleSprite : true,
    ledOffUrl: ownSwitch.ledOffUrl || 'template/led-1.png', ledOnUrl: ownSwitch.ledOnUrl || 'template/led-1.png',
    ledSprite: ownSwitch.ledOffUrl ? !!ownSwitch.ledSprite : true,
  };
  base.knobs = form.knobs.slice(0, controlCount()).map((k, i) => {
    // Kept, the pedal's own controls show with their own kind and name.
    const own = kept ? old[i] : undefined;
    const control = list[i];
    const isToggle = own ? !!own.isToggle : control?.kind === 'toggle';
    let steps = {};
    if (own && own.key) {
      // A kept knob that reads its values from capture names has as many positions as they carry.
      const read = form.mappingRows.find((r) => r.key === own.key && r.count > 0);
      if (read) steps = { stepCount: read.count - 1 };
    } else if (control?.kind === 'mapping') {
      const count = isAllFiles(control.row.key) ? (state.quickSetupNamFiles || []).length : valuesOfKey(control.row.key).length;
      steps = { stepCount: Math.max(0, count - 1) };
    } else if (control) steps = { stepCount: 0, isVirtual: control.kind === 'virtual' };
    const look = isToggle && !own ? { ...switchLook } : {};
    // Pictures chosen here, as Save gives them: whether one holds two frames shows once it is loaded.
    if (isToggle && form.styles.toggle) Object.assign(look, { toggleOffUrl: form.styles.toggle, toggleOnUrl: form.styles.toggle, toggleSprite: 'auto' });
    if (isToggle && form.styles.led) Object.assign(look, { ledOffUrl: form.styles.led, ledOnUrl: form.styles.led, ledSprite: 'auto' });
    if (!isToggle && form.styles.knob) look.knobUrl = form.styles.knob;
    return { ...(own || {}), ...k, ...steps, ...look, knobIndex: i, slotIndex: 0, value: own?.value ?? 0.5, isToggle,
      label: (own && (typedLabel(own) || own.label)) || listedLabel(control) || `Control ${i + 1}` };
  });
  base.texts = form.texts;
  // An edited pedal shows its own colour layer, as the player does, until its look is changed.
  if (previewColour.url && isLookMade()) Object.assign(base, { pedalColourUrl: previewColour.url, pedalColourVisible: true, pedalColourOpacity: 1 });
  return base;
}

// A pedal keeps the look it has unless the form changes it: an imported one is its own
// background, which the form's colour on the template's shape would cover. One the form made
// (with a colour layer or an enclosure) is drawn and saved with the form's colour, as is a new one.
function paintsColour() {
  if (!editing || isLookChanged) return true;
  const pedal = getState().pedals[editing.index] || {};
  return !!(pedal.pedalColourUrl || pedal.pedalBaseUrl);
}

// Whether the form makes the pedal's colour layer: a new pedal's, or an edited one's whose look
// was changed. Otherwise the pedal keeps the layer it has, and Save leaves it as it is.
function isLookMade() { return !editing || isLookChanged; }

// The picture the surface shows: one chosen now, else the edited pedal's own.
function surfacePicture(state) {
  if (form.designMode !== 'picture') return '';
  return state.quickSetupPictureDataUrl || editing?.pictureUrl || '';
}

function noteLookChange() {
  isLookChanged = true;
  // Said in place of the first sentence, in the room it took, so that nothing below moves.
  const hint = $('#own-look-hint');
  if (hint && !hint.hidden && hint.textContent !== LOOK_REPLACED) {
    hint.style.minHeight = `${hint.offsetHeight}px`;
    hint.textContent = LOOK_REPLACED;
  }
  refreshPreviewColour();
  // The colour layer may be the one made already, which the preview did not show.
  redrawPreview();
}

function colourShape(state) {
  return state.enclosurePictureDataUrl || (editing && getState().pedals[editing.index]?.pedalBaseUrl) || 'template/pedal-rohling.png';
}

// Makes the colour layer again when what it is made of changed, then redraws the preview alone.
function refreshPreviewColour() {
  const state = getState();
  if (!state || !form) return;
  const shape = colourShape(state);
  const picture = surfacePicture(state);
  const key = JSON.stringify([shape, form.colour, picture]);
  if (key === previewColour.key) return;
  previewColour = { key, url: previewColour.url };
  colourLayer(shape, form.colour, picture).then((url) => {
    if (previewColour.key !== key) return;
    previewColour.url = url;
    redrawPreview();
  });
}

// The preview alone, drawn anew: the fields, and where the keyboard is, stay.
function redrawPreview() {
  document.querySelector('#setup-body .preview-box')?.replaceWith(previewSection(getState()));
}

// After a rename in the editor the rows take the number of values the names now carry, which
// the program gave the pedal's knobs with the rename; the note says so, or which key no name
// carries any more.
function followRenames() {
  if (!editing || form.remap) return;
  const detected = getState().quickSetupMappingRows || [];
  // A key finds its values in any letter case and with or without the separator after it
  // ("Drive" and "Drive_"), as the program reads them.
  const bare = (key) => String(key ?? '').toLowerCase().replace(/[_-]$/, '');
  const changes = [];
  for (const row of form.mappingRows) {
    if (row.controlType === 'toggle' || row.readOnlyKey) continue;
    const now = detected.find((d) => bare(d.key) === bare(row.key));
    const name = row.name || row.key;
    if (!now) changes.push(`no NAM file name carries ${row.key} any more, so ${name} keeps its values`);
    else if (now.count !== row.count) {
      changes.push(`${name} now has ${now.count} positions`);
      row.count = now.count;
    }
  }
  if (changes.length) captureNote = `NAM file names changed: ${changes.join('; ')}. The knobs play by the new names now.`;
  draw();
}

function previewSection(state) {
  const entry = previewEntry(state);
  // Without a picture the controls have no place to be put: they stand in a row as in the player.
  if (!hasPicture(entry)) {
    return h('fieldset', { class: 'preview-box' }, h('legend', { text: 'Preview' }), plainPicture(entry));
  }
  const stage = renderPedal(entry, {
    label: 'Preview',
    onMove: (i, x, y, final) => {
      const k = form.knobs[i];
      if (!k) return;
      k.xPercent = Math.round(x * 10) / 10;
      k.yPercent = Math.round(y * 10) / 10;
      placedKnobs.add(k);
      if (!final) return;
      // The fields follow; the page stays where it is, and so does the keyboard.
      for (const key of ['xPercent', 'yPercent']) {
        const input = document.getElementById(`knob-${i}-${key}`);
        if (input) input.value = String(k[key]);
      }
      redrawPreview();
    },
  });
  return h('fieldset', { class: 'preview-box' }, h('legend', { text: 'Preview (drag the controls to place them)' }), stage);
}

function layoutSection() {
  ensureKnobs();
  const names = controlNames();
  const rows = form.knobs.slice(0, controlCount()).map((k, i) => h('tr', {}, h('th', { scope: 'row' }, String(i + 1), h('span', { class: 'muted', text: names[i] ? ` ${names[i]}` : '' })),
    ...['xPercent', 'yPercent', 'sizePercent'].map((key) => h('td', {}, num(`knob-${i}-${key}`, `Control ${i + 1}${names[i] ? ` ${names[i]}` : ''} ${key.replace('Percent', '')} %`, k[key], (v) => { k[key] = v; placedKnobs.add(k); })))));
  // A text's fields wrap onto a second line where the form is narrow.
  const texts = form.texts.map((t, i) => h('li', { class: 'text-row' },
    h('input', { type: 'text', value: t.text, 'aria-label': `Text ${i + 1}`, id: `text-${i}`, class: 'text-words', oninput: (e) => { t.text = e.target.value; redrawPreview(); } }),
    ...['xPercent', 'yPercent', 'fontSizePercent'].map((key) => num(`text-${i}-${key}`, `Text ${i + 1} ${key.replace('Percent', '')} %`, t[key], (v) => { t[key] = v; })),
    h('input', { type: 'text', value: t.colour, maxlength: '7', 'aria-label': `Text ${i + 1} colour`, class: 'text-colour', oninput: (e) => { t.colour = e.target.value; redrawPreview(); } }),
    h('button', { type: 'button', id: `remove-text-${i}`, text: 'Remove', 'aria-label': `Remove text ${i + 1}`, onclick: () => { form.texts.splice(i, 1); draw(); } })));
  const addText = h('button', { type: 'button', id: 'add-text', text: 'Add text' });
  addText.addEventListener('click', () => {
    form.texts.push({ text: '', xPercent: 50, yPercent: 80, fontSizePercent: 4, colour: '#FFFFFF', alpha: 1, bold: true, italic: false, underline: false, visible: true, fontName: '' });
    draw();
    $(`#text-${form.texts.length - 1}`).focus();
  });
  return h('fieldset', { id: 'layout-box' }, h('legend', { text: 'Layout (percent of the picture)' }),
    rows.length ? h('table', {}, h('thead', {}, h('tr', {}, h('th', {}, h('span', { class: 'visually-hidden', text: 'Control' })), ['Across', 'Down', 'Size'].map((t) => h('th', { text: t })))), h('tbody', {}, rows)) : h('p', { class: 'muted', text: 'No controls yet.' }),
    texts.length ? h('ul', { class: 'text-rows' }, texts) : null, addText);
}

// The name of each control in order, as the preview shows it.
function controlNames() {
  if (keepsControls()) return (getState().pedals[editing.index]?.knobs || []).map((own) => typedLabel(own) || own.label || '');
  return controlList().map(listedLabel);
}

async function visualState(state) {
  // Entry i describes control i: the pedal's own, or the one the program makes of the form.
  const own = keepsControls() ? state.pedals[editing.index]?.knobs || [] : null;
  const list = own ? [] : controlList();
  const visual = {
    knobs: form.knobs.slice(0, controlCount()).map((k, i) => {
      const entry = { ...k, isToggle: own ? !!own[i]?.isToggle : list[i]?.kind === 'toggle' };
      const label = own && own[i] ? typedLabel(own[i]) : '';
      if (label) entry.label = label;
      return entry;
    }),
    texts: form.texts,
  };
  for (const [type] of ASSET_TYPES) {
    const url = await toDataUrl(form.styles[type]);
    if (url) visual[`${type}StyleDataUrl`] = url;
  }
  if (state.enclosurePictureDataUrl) visual.enclosureImageDataUrl = state.enclosurePictureDataUrl;
  if (state.quickSetupPictureDataUrl) visual.fillImageDataUrl = state.quickSetupPictureDataUrl;
  // Pictures not sent stay as they are.
  if (!isLookMade()) return visual;
  const colour = await colourLayer(colourShape(state), form.colour, surfacePicture(state));
  if (colour) visual.pedalColourDataUrl = colour;
  return visual;
}

function setupRequest(visual) {
  const layers = { images: form.advancedLayers.images.map(({ sourceUrl, ...rest }) => rest) };
  return {
    name: form.name, manufacturer: form.manufacturer, category: form.category, scanMode: form.scanMode,
    namFolder: getState().quickSetupNamFolder || '', mappingRows: form.mappingRows, extraControls: form.extraControls,
    extraControlLabels: form.extraControlLabels, finish: form.finish, designMode: form.designMode, colour: form.colour,
    advancedLayers: layers, visualState: visual,
  };
}

// An answer of the Create or Save button shows beside what it concerns, which takes the focus:
// the name, the NAM folder's buttons, else the button itself.
function submitTarget(answer) {
  const text = typeof answer?.error === 'string' ? answer.error : '';
  if (/\bname\b/i.test(text)) return ['setup-name-error', 'setup-name'];
  if (/\bNAM (folder|files|models)\b/.test(text)) return ['setup-captures-error', 'choose-nam-folder'];
  return ['setup-error', ''];
}

async function submit(button, region) {
  if (submitting) return;
  let end;
  submitting = { button, isAnswered: false, ended: new Promise((resolve) => { end = resolve; }) };
  try {
    await submitAndShow(button, region);
  } finally {
    submitting = null;
    end();
  }
}

async function submitAndShow(button, region) {
  for (const rest of [$('#setup-body .setup-grid'), $('#stop-editing')]) if (rest) rest.inert = true;
  const state = getState();
  let answer;
  try {
    answer = await whileBusy(button, editing ? 'Saving...' : 'Creating...', async () => {
      const req = setupRequest(await visualState(state));
      if (!editing) return request('quickSetupPedal', [req]);
      req.slotIndex = editing.index;
      req.remapControls = !!form.remap;
      return request('updatePedalSetup', [req], editing.id !== undefined ? { pedalId: editing.id } : {});
    });
  } finally {
    submitting.isAnswered = true;
    draw();
  }
  for (const id of ['setup-name-error', 'setup-captures-error']) showAnswer($(`#${id}`), null);
  const [regionId, fieldId] = submitTarget(answer);
  if (showAnswer(document.getElementById(regionId) || region, answer)) {
    if (fieldId) document.getElementById(fieldId)?.focus({ preventScroll: true });
    return;
  }
  announce(editing ? 'Pedal saved.' : 'Pedal created.');
  await saveThumbnail(region);
  await startAfresh();
  window.dispatchEvent(new CustomEvent('stompforge:show', { detail: 'player' }));
}

// Whether a pedal is being edited, for the tabs to say where the user is.
function setEditing(value) {
  editing = value;
  if (editing) document.body.dataset.editing = ''; else delete document.body.dataset.editing;
  window.dispatchEvent(new CustomEvent('stompforge:editing'));
}

const LET_GO = 'The NAM folder and pictures chosen for this pedal were let go while another pedal was edited: choose them again.';

// Messages shown in the form, each with the id of its region.
function shownMessages(holder) {
  return [...holder.querySelectorAll('.error[id]')].filter((r) => r.childNodes.length).map((r) => [r.id, [...r.childNodes]]);
}

// A new pedal (the one begun before an edit, else a blank one): the edit (or the pedal just made) is over, and the capture folder it
// worked on is forgotten here and in the program, whose renames would otherwise still reach it.
// An edit left by its button goes back where it came from: the library, on that pedal's Edit.
async function leaveEdit() {
  const pedal = editing && getState().pedals?.[editing.index];
  const card = pedal && String(pedal.id ?? pedal.name);
  await startAfresh();
  window.dispatchEvent(new CustomEvent('stompforge:show', { detail: 'library' }));
  const cardShown = [...document.querySelectorAll('#pedal-list .pedal-card')].find((c) => c.dataset.pedal === card);
  const edit = cardShown && [...cardShown.querySelectorAll('button')].find((b) => b.getAttribute('aria-label') === `Edit ${pedal.name}`);
  focusBack(edit || $('#heading-library'));
}

async function startAfresh() {
  setEditing(null);
  const draft = newDraft;
  newDraft = null;
  form = draft ? draft.form : blankForm();
  isLookChanged = draft ? draft.isLookChanged : false;
  previewColour = { key: '', url: '' };
  lastFolder = null;
  // What the program let go when the edit opened is chosen again; what was typed is kept.
  captureNote = draft?.hadChoices ? LET_GO : '';
  placedKnobs = draft ? draft.placedKnobs : new WeakSet();
  relabelledRows = new WeakSet();
  relabelledTones = new Set();
  draftMessages = draft ? draft.messages : null;
  // The folder and the pictures chosen belong to the form that is left.
  const s = getState();
  if (s?.quickSetupNamFolder || s?.quickSetupPictureDataUrl || s?.enclosurePictureDataUrl)
    showAnswer($('#setup-error'), await request('forgetQuickSetupNamFolder'));
  draw();
}

// A row removed by its own button leaves the keyboard with the row before it (the row after
// it took its place, when there is one), else with what follows the list.
const AFTER_LIST = { text: 'add-text', layer: 'add-layer', control: 'extra-bass' };
function focusAfterRemove(id) {
  const row = /^remove-(text|layer|control)-(\d+)$/.exec(id);
  const image = /^remove-(knob|toggle|led)-/.exec(id);
  const near = row ? (Number(row[2]) > 0 && document.getElementById(`remove-${row[1]}-${Number(row[2]) - 1}`)) ||
    document.getElementById(AFTER_LIST[row[1]]) : image && document.getElementById(`add-${image[1]}-image`);
  return near || $('#heading-setup');
}

function draw() {
  const state = getState();
  const holder = $('#setup-body');
  if (!state || !holder) return;
  const focusedId = document.activeElement && holder.contains(document.activeElement) ? document.activeElement.id : '';
  if (state.quickSetupNamFolder !== lastFolder) {
    lastFolder = state.quickSetupNamFolder;
    if (lastFolder && captureNote === LET_GO) captureNote = '';
    if (!editing || !form.mappingRows.length || editing.namFolder !== lastFolder) form.mappingRows = structuredClone(state.quickSetupMappingRows || []);
    // Captures from another folder replace the pedal's own only with its controls rebuilt.
    if (editing && editing.namFolder !== lastFolder && !form.remap) { form.remap = true; form.knobs = []; }
  }
  // Messages shown stay through the redraw, each in its region drawn anew; a form drawn in
  // place of another shows its own.
  const isSameForm = shownForm === form;
  const messages = isSameForm ? shownMessages(holder) : draftMessages || [];
  // The capture list stays scrolled where it was, as the page does.
  const listScroll = isSameForm ? holder.querySelector('.file-list')?.scrollTop ?? 0 : 0;
  shownForm = form;
  draftMessages = null;
  const region = errorRegion('setup-error');
  let submitButton = isAwaitingAnswer() ? submitting.button : null;
  if (!submitButton) {
    submitButton = h('button', { type: 'button', id: 'setup-submit', class: 'primary', text: editing ? 'Save pedal' : 'Create pedal' });
    submitButton.addEventListener('click', () => submit(submitButton, region));
  }
  const cancel = editing ? h('button', { type: 'button', id: 'stop-editing', text: 'Stop editing', onclick: leaveEdit, inert: isAwaitingAnswer() }) : null;
  $('#heading-setup').textContent = editing ? `Edit ${form.name}` : 'New pedal';
  holder.replaceChildren(h('div', { class: 'setup-grid', inert: isAwaitingAnswer() },
    h('div', {}, h('fieldset', {}, h('legend', { text: 'Pedal' }),
      field('setup-name', 'Name', form.name, (v) => { form.name = v; }),
      field('setup-manufacturer', 'Manufacturer', form.manufacturer, (v) => { form.manufacturer = v; }),
      field('setup-category', 'Category', form.category, (v) => { form.category = v; }),
      choice('setup-scan', 'NAM file order', [['sequential', 'Sequential'], ['clock', 'Clock']], form.scanMode, (v) => { form.scanMode = v; })),
    captureSection(state)),
    h('div', {}, previewSection(state), lookSection(state), assetSection(state), layoutSection())),
    h('div', { class: 'toolbar' }, submitButton, cancel), region);
  for (const [id, nodes] of messages) document.getElementById(id)?.append(...nodes);
  const list = holder.querySelector('.file-list');
  if (list) list.scrollTop = listScroll;
  // A redraw never scrolls the page to the field it gives the keyboard back to.
  if (focusedId) (document.getElementById(focusedId) || focusAfterRemove(focusedId))?.focus({ preventScroll: true });
  refreshPreviewColour();
}

async function edit(index) {
  if (submitting) await submitting.ended;
  const before = getState();
  const pedal = before.pedals[index];
  if (!pedal) return;
  const answer = await request('getPedalSetup', [index], pedal.id !== undefined ? { pedalId: pedal.id } : {});
  window.dispatchEvent(new CustomEvent('stompforge:show', { detail: 'setup' }));
  if (showAnswer($('#setup-error'), answer)) return;
  // A New pedal form begun is kept for when the edit is over.
  if (!editing && $('#setup-body')) {
    newDraft = { form, placedKnobs, isLookChanged, messages: shownMessages($('#setup-body')),
      hadChoices: !!(before.quickSetupNamFolder || before.quickSetupPictureDataUrl || before.enclosurePictureDataUrl) };
  }
  // The program now works on this pedal's captures, but its answer carries no state: without
  // a fresh one the form would list the captures chosen before, and a rename would reach
  // another file than the one shown.
  await request('getState');
  const setup = answer.setup || {};
  form = { ...blankForm(), ...structuredClone(setup) };
  form.name = setup.name ?? pedal.name;
  form.manufacturer = setup.manufacturer ?? pedal.manufacturer;
  form.category = setup.category ?? pedal.category;
  form.mappingRows = Array.isArray(setup.mappingRows) ? setup.mappingRows : [];
  form.extraControls = Array.isArray(setup.extraControls) ? setup.extraControls : [];
  form.extraControlLabels = setup.extraControlLabels && typeof setup.extraControlLabels === 'object' ? setup.extraControlLabels : {};
  form.advancedLayers = { images: Array.isArray(setup.advancedLayers?.images) ? setup.advancedLayers.images : [] };
  form.styles = { knob: '', toggle: '', led: '' };
  form.knobs = pedal.knobs.map((k) => ({ xPercent: k.xPercent, yPercent: k.yPercent, sizePercent: k.sizePercent, dawParameter: k.dawParameter, ledXPercent: k.ledXPercent, ledYPercent: k.ledYPercent, ledSizePercent: k.ledSizePercent }));
  placedKnobs = new WeakSet(form.knobs);
  // The colour layer made for the pedal shown before is not this one's.
  previewColour = { key: '', url: '' };
  captureNote = '';
  relabelledRows = new WeakSet();
  relabelledTones = new Set();
  form.texts = pedal.texts.map((t) => ({ ...t }));
  isLookChanged = false;
  setEditing({ index, id: pedal.id, namFolder: setup.namFolder || '', knobCount: pedal.knobs.length,
    pictureUrl: answer.pictureDataUrl || '', pictureName: answer.pictureName || '', enclosureName: answer.enclosurePictureName || '' });
  form.remap = false;
  lastFolder = getState().quickSetupNamFolder;
  draw();
}

export function buildSetup(section) {
  form = blankForm();
  section.append(h('div', { id: 'setup-body' }));
  // The New pedal tab always opens a new pedal: an edit still open is left.
  $('#tab-setup')?.addEventListener('click', async () => {
    if (submitting) await submitting.ended;
    if (editing) startAfresh();
  });
  onState((state, kind) => { if (state && kind !== 'quiet' && kind !== 'error') draw(); });
  window.addEventListener('stompforge:edit', (e) => edit(e.detail));
}
