// Draws one pedal entry of the state: image layers, knob, switch and LED sprites, and texts,
// placed in percent of the pedal's picture. A pedal without a picture to place them on gets a
// plain enclosure with its controls in a row. Knobs and switches work by pointer, wheel and
// keyboard.
import { h, image, setImage } from './dom.js';

const DEFAULT_ASPECT = 1500 / 1275;
// The proportions of pictures shown already, most recent last: a redrawn pedal takes them at
// once, where waiting for the picture to load again would change the page's height meanwhile.
const knownAspects = new Map();
const KNOWN_ASPECTS_KEPT = 64;
const SWEEP_DEG = 270;
// A continuous knob's wheel notch, and its fine notch with Shift.
const WHEEL_STEP = 0.05;
const WHEEL_FINE_STEP = 0.01;
// Wheels that scroll smoothly send small pixel deltas: they add up to a notch at this size.
const WHEEL_NOTCH_PX = 50;
// How long the label and value stay after a wheel or key turn.
const TURN_SHOW_MS = 1200;
// How much of its box a plain enclosure fills where it stands in for a picture.
const PLAIN_FIT_SHARE = 0.92;

// Calls turn(+1 or -1, event) for each notch the wheel turns over el (up is +1), unless
// skip() says the wheel scrolls the page there.
export function onWheelNotch(el, turn, skip = () => false) {
  let rest = 0;
  el.addEventListener('wheel', (e) => {
    // With Shift some browsers turn the wheel sideways.
    const delta = e.deltaY || e.deltaX;
    if (!delta || skip()) return;
    e.preventDefault();
    let notch = -Math.sign(delta);
    if (e.deltaMode === 0 && Math.abs(delta) < WHEEL_NOTCH_PX) {
      rest += delta;
      if (Math.abs(rest) < WHEEL_NOTCH_PX) return;
      notch = -Math.sign(rest);
    }
    rest = 0;
    turn(notch, e);
  }, { passive: false });
}

export function pedalLayers(pedal) {
  const layers = [];
  if (pedal.backgroundUrl) layers.push({ cls: 'background', url: pedal.backgroundUrl });
  if (pedal.setupMode === 'quick') {
    if (pedal.pedalBaseVisible !== false && pedal.pedalBaseUrl) layers.push({ cls: 'base', url: pedal.pedalBaseUrl });
    if (pedal.pedalColourVisible !== false && pedal.pedalColourUrl)
      layers.push({ cls: 'colour', url: pedal.pedalColourUrl, opacity: pedal.pedalColourOpacity ?? 1 });
    for (const layer of pedal.customLayers || []) if (layer.sourceUrl) layers.push({ cls: 'custom', url: layer.sourceUrl });
    if (pedal.pedalAddonsVisible !== false && pedal.pedalAddonsUrl) layers.push({ cls: 'addons', url: pedal.pedalAddonsUrl });
  }
  return layers;
}

// Positions are percent of the background or enclosure picture; without either the state
// measures them on a 1 x 1 picture, so they cannot be placed.
export function hasPicture(pedal) { return !!(pedal.backgroundUrl || pedal.pedalBaseUrl); }

function clamp01(v) { return Math.min(1, Math.max(0, Number(v) || 0)); }

export function stepsOf(knob) { return knob.isVirtual ? 0 : Math.max(0, knob.stepCount | 0); }

export function snap(knob, value) {
  const steps = stepsOf(knob);
  const v = clamp01(value);
  return steps > 0 ? Math.round(v * steps) / steps : v;
}

function valueText(knob, value) {
  const steps = stepsOf(knob);
  if (knob.isToggle) return value >= 0.5 ? 'On' : 'Off';
  if (steps > 0) return `Position ${Math.round(value * steps) + 1} of ${steps + 1}`;
  return `${Math.round(value * 100)} %`;
}

function knobName(knob) {
  return knob.label || knob.key || (knob.isFileSelector ? 'NAM file' : `Knob ${knob.knobIndex + 1}`);
}

// A control (one with a size) stays whole inside the pedal's box, wherever its file puts it:
// one placed above or beside the picture would cover the page's own controls.
function place(el, x, y, size) {
  if (size === undefined) {
    el.style.setProperty('left', `${x}%`);
    el.style.setProperty('top', `${y}%`);
    return;
  }
  const half = Math.max(0, size) / 2;
  el.style.setProperty('left', `clamp(${half}%, ${x}%, ${100 - half}%)`);
  // Its height is about its width, and the stage's width is 100cqw.
  el.style.setProperty('top', `clamp(${half}cqw, ${y}%, calc(100% - ${half}cqw))`);
  el.style.setProperty('width', `${Math.max(0, size)}%`);
}

// isStrip: true for two frames side by side (off, on), 'auto' when the picture's proportions
// tell, as the program tells them of a picture it stores: at least 1.4 times as wide as high.
function sprite(url, isStrip, on) {
  const box = h('span', { class: 'sprite' + (isStrip === true ? ' strip' : '') });
  const img = image(url);
  if (isStrip) {
    img.classList.toggle('on', on);
    img.addEventListener('load', () => {
      if (!img.naturalHeight) return;
      const isTwo = isStrip === true || img.naturalWidth * 10 >= img.naturalHeight * 14;
      box.classList.toggle('strip', isTwo);
      if (isTwo) box.style.setProperty('aspect-ratio', `${img.naturalWidth / 2} / ${img.naturalHeight}`);
    });
  }
  box.append(img);
  return box;
}

function drawKnob(el, knob, value) {
  const angle = -SWEEP_DEG / 2 + SWEEP_DEG * value;
  el.style.setProperty('--angle', `${angle}deg`);
  el.setAttribute('aria-valuenow', String(Math.round(value * 100)));
  el.setAttribute('aria-valuetext', valueText(knob, value));
  el.querySelector('.readout-value').textContent = valueText(knob, value);
}

function wheelStep(knob, fine) {
  const steps = stepsOf(knob);
  if (steps > 0) return 1 / steps;
  return fine ? WHEEL_FINE_STEP : WHEEL_STEP;
}

// onChange(knob, value, final): final is false while a pointer drags.
function knobControl(pedal, knob, onChange, onHold) {
  const el = h('div', {
    class: 'knob' + (knob.isFileSelector ? ' file-selector' : ''),
    role: 'slider', tabindex: '0', 'aria-label': knobName(knob),
    'aria-valuemin': '0', 'aria-valuemax': '100', 'data-knob': String(knob.knobIndex),
  });
  const face = knob.knobUrl || pedal.knobUrl;
  const img = face ? image(face, { class: 'knob-face' }) : h('span', { class: 'knob-face drawn' });
  // The label and value show while the knob is hovered, focused or turned; the slider's own
  // name and value text carry them for screen readers.
  el.append(img, h('span', { class: 'knob-readout', 'aria-hidden': 'true' },
    h('span', { class: 'readout-label', text: knobName(knob) }), h('span', { class: 'readout-value' })));
  // A stepped knob stands at the step that plays, which its value may lie between.
  let value = snap(knob, knob.value);
  drawKnob(el, knob, value);
  let turnTimer = 0;
  const turned = () => {
    el.classList.add('turning');
    clearTimeout(turnTimer);
    turnTimer = setTimeout(() => el.classList.remove('turning'), TURN_SHOW_MS);
  };
  const set = (v, final) => {
    const next = snap(knob, v);
    if (next === value && !final) return;
    value = next;
    drawKnob(el, knob, value);
    onChange(knob, value, final);
  };
  el.addEventListener('keydown', (e) => {
    const steps = stepsOf(knob);
    const small = steps > 0 ? 1 / steps : 0.01;
    const big = steps > 0 ? Math.max(small, 0.1) : 0.1;
    const moves = { ArrowUp: small, ArrowRight: small, ArrowDown: -small, ArrowLeft: -small, PageUp: big, PageDown: -big };
    if (e.key in moves) set(value + moves[e.key], true);
    else if (e.key === 'Home') set(0, true);
    else if (e.key === 'End') set(1, true);
    else return;
    e.preventDefault();
    turned();
  });
  // A layout preview's controls are placed, not turned: the wheel scrolls the page there.
  onWheelNotch(el, (notch, e) => {
    turned();
    const next = snap(knob, value + notch * wheelStep(knob, e.shiftKey));
    if (next !== value) set(next, true);
  }, () => el.classList.contains('movable'));
  el.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    el.focus();
    el.setPointerCapture(e.pointerId);
    el.classList.add('turning');
    const startY = e.clientY;
    const startX = e.clientX;
    const startValue = value;
    let raw = value;
    onHold(knob);
    const move = (ev) => {
      const delta = (startY - ev.clientY + ev.clientX - startX) / (ev.shiftKey ? 800 : 200);
      raw = clamp01(startValue + delta);
      set(raw, false);
    };
    const up = () => {
      el.removeEventListener('pointermove', move);
      el.removeEventListener('pointerup', up);
      el.removeEventListener('pointercancel', up);
      onHold(null);
      set(raw, true);
      turned();
    };
    el.addEventListener('pointermove', move);
    el.addEventListener('pointerup', up);
    el.addEventListener('pointercancel', up);
  });
  el.addEventListener('dblclick', () => set(0.5, true));
  // Before the readout shows: below the knob when the pedal has no room for it above.
  const placeReadout = () => {
    const stage = el.closest('.pedal-stage');
    const readout = el.querySelector('.knob-readout');
    if (!stage || !readout) return;
    readout.style.display = 'flex';
    const room = el.getBoundingClientRect().top - stage.getBoundingClientRect().top;
    el.classList.toggle('readout-below', room < readout.offsetHeight + 6);
    readout.style.removeProperty('display');
  };
  for (const kind of ['pointerenter', 'focus', 'pointerdown', 'wheel']) el.addEventListener(kind, placeReadout, { passive: true });
  el._update = (v) => { value = snap(knob, v); drawKnob(el, knob, value); };
  return el;
}

function toggleControl(pedal, knob, onChange) {
  const on = clamp01(knob.value) >= 0.5;
  const el = h('button', {
    type: 'button', class: 'switch', 'aria-pressed': String(on), 'aria-label': knobName(knob),
    title: knobName(knob), 'data-knob': String(knob.knobIndex),
  });
  const url = on && !knob.toggleSprite ? knob.toggleOnUrl || knob.toggleOffUrl : knob.toggleOffUrl || knob.toggleOnUrl;
  if (url) el.append(sprite(url, knob.toggleSprite, on));
  else el.append(h('span', { class: 'switch-drawn' }));
  el.addEventListener('click', () => onChange(knob, on ? 0 : 1, true));
  return el;
}

function ledControl(knob) {
  const on = clamp01(knob.value) >= 0.5;
  const url = on && !knob.ledSprite ? knob.ledOnUrl || knob.ledOffUrl : knob.ledOffUrl || knob.ledOnUrl;
  const el = h('span', { class: 'led' + (on ? ' lit' : ''), 'aria-hidden': 'true' });
  if (url) el.append(sprite(url, knob.ledSprite, on));
  return el;
}

function textStyle(el, t) {
  if (t.bold) el.classList.add('bold');
  if (t.italic) el.classList.add('italic');
  if (t.underline) el.classList.add('underline');
  return el;
}

function textLabel(t) {
  const el = h('span', { class: 'pedal-text', text: t.text, 'aria-hidden': 'true' });
  place(el, t.xPercent, t.yPercent);
  el.style.setProperty('font-size', `${Math.max(0, Number(t.fontSizePercent) || 0)}cqw`);
  const hex = /^#[0-9a-f]{6}$/i.test(t.colour) ? t.colour : '#000000';
  const alpha = clamp01(t.alpha ?? 1);
  const [r, g, b] = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
  el.style.setProperty('color', `rgba(${r}, ${g}, ${b}, ${alpha})`);
  if (t.fontName) el.style.setProperty('font-family', `"${String(t.fontName).replace(/["\\]/g, '')}", sans-serif`);
  return textStyle(el, t);
}

// In a layout preview a control follows the pointer; onMove(knobIndex, xPercent, yPercent).
function movable(stage, el, index, size, onMove) {
  el.classList.add('movable');
  el.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    el.setPointerCapture(e.pointerId);
    const move = (ev) => {
      const r = stage.getBoundingClientRect();
      const x = Math.round(Math.min(100, Math.max(0, ((ev.clientX - r.left) / r.width) * 100)) * 10) / 10;
      const y = Math.round(Math.min(100, Math.max(0, ((ev.clientY - r.top) / r.height) * 100)) * 10) / 10;
      place(el, x, y, size);
      onMove(index, x, y, false);
    };
    const up = (ev) => {
      el.removeEventListener('pointermove', move);
      el.removeEventListener('pointerup', up);
      move(ev);
      const r = stage.getBoundingClientRect();
      onMove(index, ((ev.clientX - r.left) / r.width) * 100, ((ev.clientY - r.top) / r.height) * 100, true);
    };
    el.addEventListener('pointermove', move);
    el.addEventListener('pointerup', up);
  }, { capture: true });
}

// The knob or switch of one control, with the LED of a switch that has one (or null).
function controlOf(pedal, knob, onKnob, onHold) {
  if (!knob.isToggle) return { el: knobControl(pedal, knob, onKnob, onHold), led: null };
  const led = knob.ledOffUrl || knob.ledOnUrl ? ledControl(knob) : null;
  return { el: toggleControl(pedal, knob, onKnob), led };
}

// A pedal without a picture: its texts (or its name) above, its controls in a row, each
// named below it.
function plainPedal(stage, pedal, onKnob, onHold) {
  stage.classList.add('plain');
  const texts = (pedal.texts || []).filter((t) => t.visible !== false && String(t.text ?? '').trim());
  stage.append(h('div', { class: 'plain-texts', 'aria-hidden': 'true' },
    texts.length ? texts.map((t) => textStyle(h('span', { class: 'plain-text', text: t.text }), t))
      : h('span', { class: 'plain-text bold', text: pedal.name })));
  const row = h('div', { class: 'plain-controls' });
  for (const knob of pedal.knobs || []) {
    const { el, led } = controlOf(pedal, knob, onKnob, onHold);
    row.append(h('div', { class: 'plain-control' }, led, el,
      h('span', { class: 'plain-label', text: knobName(knob), 'aria-hidden': 'true' })));
  }
  stage.append(row);
  return stage;
}

function stageOf(pedal, label) {
  return h('div', {
    class: `pedal-stage finish-${String(pedal.finish || 'satin').replace(/[^a-z-]/gi, '')}` +
      (pedal.pedalMirrorVisible === false ? '' : ' mirror'),
    role: 'group', 'aria-label': label || pedal.name,
  });
}

// A pedal without a picture where a picture of it goes (a setup preview, a library card): its
// plain enclosure, only to look at, scaled to fit a box of a picture's proportions. cls is
// the box's own class.
export function plainPicture(pedal, cls = '') {
  const stage = plainPedal(stageOf(pedal), pedal, () => {}, () => {});
  stage.inert = true;
  const box = h('div', { class: `plain-fit ${cls}`.trim() }, stage);
  // Scaling leaves the layout alone: the sizes measured stay the unscaled ones.
  const fit = () => {
    const [w, hgt] = [stage.offsetWidth, stage.offsetHeight];
    if (!w || !hgt || !box.clientWidth) return;
    const scale = Math.min(box.clientWidth / w, box.clientHeight / hgt) * PLAIN_FIT_SHARE;
    stage.style.setProperty('--fit', String(scale));
  };
  const watch = new ResizeObserver(() => { if (box.isConnected) fit(); else watch.disconnect(); });
  watch.observe(box);
  watch.observe(stage);
  return box;
}

// Returns the stage element. options: onKnob(knob, value, final), onHold(knob), label, and
// onMove for a layout preview.
export function renderPedal(pedal, { onKnob = () => {}, onHold = () => {}, label, onMove } = {}) {
  const stage = stageOf(pedal, label);
  if (!hasPicture(pedal)) return plainPedal(stage, pedal, onKnob, onHold);
  const layers = pedalLayers(pedal);
  const setAspect = ([w, hgt]) => {
    stage.style.setProperty('aspect-ratio', `${w} / ${hgt}`);
    stage.style.setProperty('--aspect', String(w / hgt));
  };
  const known = layers.length ? knownAspects.get(layers[0].url) : undefined;
  if (known) setAspect(known);
  else stage.style.setProperty('aspect-ratio', String(DEFAULT_ASPECT));
  layers.forEach((layer, i) => {
    const img = image(layer.url, { class: `layer ${layer.cls}` });
    if (layer.opacity !== undefined) img.style.setProperty('opacity', String(clamp01(layer.opacity)));
    if (i === 0) img.addEventListener('load', () => {
      if (!img.naturalWidth || !img.naturalHeight) return;
      const size = [img.naturalWidth, img.naturalHeight];
      knownAspects.delete(layer.url);
      knownAspects.set(layer.url, size);
      if (knownAspects.size > KNOWN_ASPECTS_KEPT) knownAspects.delete(knownAspects.keys().next().value);
      setAspect(size);
    });
    stage.append(img);
  });
  if (layers.length === 0) stage.append(h('span', { class: 'layer empty-pedal' }));
  for (const t of pedal.texts || []) if (t.visible !== false) stage.append(textLabel(t));
  for (const knob of pedal.knobs || []) {
    const { el, led } = controlOf(pedal, knob, onKnob, onHold);
    if (led) {
      place(led, knob.ledXPercent, knob.ledYPercent, knob.ledSizePercent);
      stage.append(led);
    }
    place(el, knob.xPercent, knob.yPercent, knob.sizePercent);
    if (onMove) {
      movable(stage, el, knob.knobIndex, knob.sizePercent, onMove);
      el.tabIndex = -1;
      el.setAttribute('aria-hidden', 'true');
    }
    stage.append(el);
  }
  return stage;
}

export { setImage };
