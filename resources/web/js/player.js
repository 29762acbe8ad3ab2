// The player: the active pedal with its knobs and switches, the pedal choice, the capture's
// status, gains, mute, model size, level meters with peak hold, and the CPU reading.
import { request, notify, onState, onReading, holdKnob, getState, isFavorite, setKnobValue } from './bridge.js';
import { h, $, showAnswer, errorRegion } from './dom.js';
import { renderPedal, onWheelNotch } from './pedal-view.js';

const PEAK_HOLD_MS = 1500;
let dragging = null;
let stageKey = '';
let frameQueued = null;

function activePedal(state) {
  const pedals = state.pedals || [];
  if (!pedals.length) return null;
  const i = Math.min(Math.max(0, state.currentPedalIndex | 0), pedals.length - 1);
  return pedals[i];
}

// While dragging, at most one request per frame and none waits for an answer.
function sendKnob(knob, value, final) {
  setKnobValue(knob, value);
  const params = [knob.slotIndex, knob.knobIndex, value];
  if (final) {
    frameQueued = null;
    request('setKnobValue', params).then((answer) => showAnswer($('#player-error'), answer));
    if (knob.isToggle) drawStage(getState(), true);
    return;
  }
  const wasQueued = frameQueued !== null;
  frameQueued = params;
  if (!wasQueued) requestAnimationFrame(() => {
    if (frameQueued) notify('setKnobValue', frameQueued);
    frameQueued = null;
  });
}

function drawStage(state, force) {
  const holder = $('#stage-holder');
  const pedal = activePedal(state);
  // Knob values move the drawn knobs; anything else (or a switch) draws the pedal anew.
  const key = pedal ? JSON.stringify(pedal, (k, v) => (k === 'value' ? undefined : v)) +
    (pedal.knobs || []).map((k) => (k.isToggle ? (k.value >= 0.5 ? 1 : 0) : '')).join() : 'none';
  if (dragging) return;
  if (!force && key === stageKey) {
    for (const el of holder.querySelectorAll('.knob')) {
      const knob = pedal.knobs[Number(el.dataset.knob)];
      if (knob && el._update) el._update(knob.value);
    }
    return;
  }
  stageKey = key;
  const focused = holder.contains(document.activeElement) ? document.activeElement.dataset.knob : undefined;
  if (!pedal) {
    holder.replaceChildren(h('div', { class: 'empty' },
      h('p', { text: 'No pedals yet.' }),
      h('p', { text: 'Create one from a NAM folder, import a pedal folder, or choose another pedals folder in the library.' })));
    return;
  }
  holder.replaceChildren(renderPedal(pedal, {
    onKnob: sendKnob,
    onHold: (knob) => { dragging = knob; holdKnob(knob); if (!knob) drawStage(getState()); },
  }));
  if (focused !== undefined) holder.querySelector(`[data-knob="${focused}"]`)?.focus();
}

function drawPicker(state) {
  const select = $('#pedal-select');
  const pedals = state.pedals || [];
  const options = pedals.map((p, i) => h('option', { value: String(i), text: `${isFavorite(p, state) ? '★ ' : ''}${p.name}` }));
  select.replaceChildren(...options);
  select.disabled = pedals.length === 0;
  if (pedals.length) select.value = String(Math.min(state.currentPedalIndex | 0, pedals.length - 1));
  $('#pedal-prev').disabled = pedals.length < 2;
  $('#pedal-next').disabled = pedals.length < 2;
}

function selectPedal(index) {
  request('selectPedal', [index]).then((answer) => showAnswer($('#player-error'), answer));
}

function drawEngine(state) {
  const loading = state.activeNamFileName === 'Loading...';
  const model = $('#model-name');
  model.textContent = loading ? 'Loading...' : state.activeNamFileName || '';
  model.classList.toggle('loading', loading);
  // Why the capture chosen last does not play, until the next load answers.
  const failure = $('#model-error');
  failure.textContent = loading ? '' : String(state.modelLoadError || '');
  failure.hidden = !failure.textContent;
  for (const [id, key] of [['input-gain', 'inputGainDb'], ['output-gain', 'outputGainDb']]) {
    const input = $(`#${id}`);
    if (document.activeElement !== input || !input._dragging) input.value = String(state[key] ?? 0);
    $(`#${id}-value`).textContent = `${Number(state[key] ?? 0).toFixed(1)} dB`;
  }
  // Why no sound comes, until the stream runs again.
  const stopped = $('#audio-stopped');
  stopped.textContent = state.audioStopped ? `Audio stopped: ${state.audioStopped}` : '';
  stopped.hidden = !stopped.textContent;
  const muted = !!state.outputMuted;
  const mute = $('#mute');
  mute.setAttribute('aria-pressed', String(muted));
  mute.textContent = muted ? 'Output muted: unmute' : 'Mute output';
  document.body.classList.toggle('muted', muted);
  const size = $('#model-size');
  const sizeRow = $('#model-size-row');
  sizeRow.hidden = !state.modelSizeAvailable;
  if (!size._dragging) size.value = String(Math.round(state.settingsModelSize ?? 100));
  $('#model-size-value').textContent = `${Math.round(state.settingsModelSize ?? 100)} %`;
  const marks = $('#model-size-marks');
  marks.replaceChildren(...(state.modelSizeBreakpoints || []).map((b) =>
    h('option', { value: String(Math.round(Number(b) * 100)) })));
}

// The wheel moves a slider by its step a notch, as it turns the pedal's knobs; the page
// scrolls only where no slider is.
function wheelSteps(input) {
  onWheelNotch(input, (notch) => {
    const before = input.value;
    if (notch > 0) input.stepUp(); else input.stepDown();
    if (input.value === before) return;
    input.dispatchEvent(new Event('input'));
    input.dispatchEvent(new Event('change'));
  });
}

function gainControl(id, label, name) {
  const input = h('input', { id, type: 'range', min: '-24', max: '24', step: '0.5', value: '0' });
  const out = h('output', { id: `${id}-value`, for: id });
  input.addEventListener('input', () => {
    input._dragging = true;
    out.textContent = `${Number(input.value).toFixed(1)} dB`;
    notify(name, [Number(input.value)]);
  });
  input.addEventListener('change', () => {
    input._dragging = false;
    request(name, [Number(input.value)]).then((a) => showAnswer($('#player-error'), a));
  });
  wheelSteps(input);
  return h('div', { class: 'field gain' }, h('label', { for: id, text: label }), input, out);
}

function meter(id, label) {
  return h('div', { class: 'meter', id, role: 'meter', 'aria-label': label, 'aria-valuemin': '-60', 'aria-valuemax': '0', 'aria-valuenow': '-60' },
    h('span', { class: 'meter-name', text: label, 'aria-hidden': 'true' }),
    h('span', { class: 'meter-bar', 'aria-hidden': 'true' }, h('span', { class: 'meter-fill' }), h('span', { class: 'meter-peak' })),
    h('span', { class: 'meter-text', text: '-∞ dBFS', 'aria-hidden': 'true' }));
}

function toDb(linear) { return linear > 0 ? 20 * Math.log10(linear) : -Infinity; }

// The last level and the held peak of each meter, and what it shows (written only when it
// changes: each write makes the page lay out and paint again).
const peaks = {
  'meter-in': { level: 0, db: -Infinity, at: 0, timer: 0, shown: {} },
  'meter-out': { level: 0, db: -Infinity, at: 0, timer: 0, shown: {} },
};

function show(el, peak, key, value, write) {
  if (peak.shown.el === el && peak.shown[key] === value) return;
  if (peak.shown.el !== el) peak.shown = { el };
  peak.shown[key] = value;
  write(value);
}

function drawMeter(id, linear) {
  const el = document.getElementById(id);
  if (!el) return;
  const db = toDb(linear);
  const now = performance.now();
  const peak = peaks[id];
  peak.level = linear;
  if (db >= peak.db || now - peak.at >= PEAK_HOLD_MS) { peak.db = db; peak.at = now; }
  // The program sends one silent reading and then nothing: the hold ends on its own time.
  if (peak.db > db && !peak.timer) {
    peak.timer = setTimeout(() => { peak.timer = 0; drawMeter(id, peak.level); }, Math.ceil(peak.at + PEAK_HOLD_MS - now));
  }
  const pos = (v) => `${Math.min(100, Math.max(0, ((Math.max(v, -60) + 60) / 60) * 100))}%`;
  // The fill uncovers the bar's colours up to the level, so each level keeps its colour.
  show(el, peak, 'fill', `calc(100% - ${pos(db)})`, (v) => el.querySelector('.meter-fill').style.setProperty('--unlit', v));
  show(el, peak, 'peak', pos(peak.db), (v) => el.querySelector('.meter-peak').style.setProperty('left', v));
  const text = Number.isFinite(peak.db) ? `${peak.db.toFixed(1)} dBFS` : '-∞ dBFS';
  show(el, peak, 'text', text, (v) => {
    el.querySelector('.meter-text').textContent = v;
    el.setAttribute('aria-valuetext', v);
  });
  show(el, peak, 'clip', peak.db >= 0, (v) => el.classList.toggle('clip', v));
  show(el, peak, 'now', String(Number.isFinite(db) ? Math.max(-60, Math.round(db)) : -60), (v) => el.setAttribute('aria-valuenow', v));
}

export function buildPlayer(section) {
  const size = h('input', { id: 'model-size', type: 'range', min: '0', max: '100', step: '1', list: 'model-size-marks', 'aria-describedby': 'model-size-help' });
  size.addEventListener('input', () => { size._dragging = true; $('#model-size-value').textContent = `${size.value} %`; });
  size.addEventListener('change', () => {
    size._dragging = false;
    request('setModelSize', [Number(size.value)]).then((a) => showAnswer($('#model-size-error'), a));
  });
  const mute = h('button', { id: 'mute', type: 'button', class: 'mute', 'aria-pressed': 'true', text: 'Output muted: unmute' });
  mute.addEventListener('click', () => {
    const muted = mute.getAttribute('aria-pressed') === 'true';
    request('setOutputMuted', [!muted]).then((a) => showAnswer($('#player-error'), a));
  });
  const select = h('select', { id: 'pedal-select', 'aria-label': 'Pedal' });
  select.addEventListener('change', () => selectPedal(Number(select.value)));
  const step = (d) => () => {
    const n = (getState().pedals || []).length;
    if (n) selectPedal((((getState().currentPedalIndex | 0) + d) % n + n) % n);
  };
  section.append(
    h('div', { class: 'player-top' },
      h('button', { id: 'pedal-prev', type: 'button', class: 'icon', 'aria-label': 'Previous pedal', text: '‹', onclick: step(-1) }),
      select,
      h('button', { id: 'pedal-next', type: 'button', class: 'icon', 'aria-label': 'Next pedal', text: '›', onclick: step(1) })),
    // On a line of its own, so that no capture name moves the buttons above.
    h('p', { id: 'model-status', class: 'model-status', role: 'status', 'aria-live': 'polite' },
      h('span', { id: 'model-name', class: 'model-name' }),
      h('span', { id: 'model-error', class: 'model-error', hidden: true })),
    h('div', { id: 'stage-holder', class: 'stage-holder' }),
    errorRegion('player-error'),
    h('div', { class: 'player-controls' },
      mute,
      gainControl('input-gain', 'Input gain', 'setInputGainDb'),
      gainControl('output-gain', 'Output gain', 'setOutputGainDb'),
      h('div', { class: 'field', id: 'model-size-row', hidden: true },
        h('label', { for: 'model-size', text: 'Model size' }), size,
        h('output', { id: 'model-size-value', for: 'model-size' }),
        h('datalist', { id: 'model-size-marks' }),
        errorRegion('model-size-error'),
        h('p', { id: 'model-size-help', class: 'muted hint', text: 'A smaller size runs a slimmer network: less processor load, '
          + 'a sound a little further from the full network. Keep 100 % unless the CPU reading is high or the sound drops out.' })),
      h('div', { class: 'meters' }, meter('meter-in', 'Input'), meter('meter-out', 'Output'),
        h('span', { id: 'cpu', class: 'cpu', text: 'CPU 0.0 %' }),
        h('span', { id: 'audio-stopped', class: 'audio-stopped', role: 'status', hidden: true }))));

  onState((state, kind) => {
    if (!state || kind === 'error') return;
    drawPicker(state);
    drawEngine(state);
    drawStage(state, false);
  });
  onReading('levels', (a, b) => { drawMeter('meter-in', a); drawMeter('meter-out', b); });
  onReading('cpu', (percent) => { $('#cpu').textContent = `CPU ${percent.toFixed(1)} %`; });
}
