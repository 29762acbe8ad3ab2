// The standalone program's audio settings: driver, devices, sample rate, buffer size and first
// channels, as the running stream has them. Opened from its button or from the program's menu;
// the dialog keeps its size and place while open, so no control moves under the pointer.
import { request, onState, onReading } from './bridge.js';
import { h, $, showAnswer, errorRegion, openDialog, closeDialog, dialogShell, whileBusy } from './dom.js';

let doc = null;

function select(id, label, options, value) {
  const el = h('select', { id });
  for (const o of options) el.append(h('option', { value: String(o.value), text: o.label }));
  if (options.some((o) => String(o.value) === String(value))) el.value = String(value);
  return h('div', { class: 'field' }, h('label', { for: id, text: label }), el);
}

// The channels from `first` on that a plug-in of `needed` channels takes: "1-2", or "1".
function channelRange(first, needed) {
  const last = first + Math.max(needed, 1) - 1;
  return { value: first, label: last > first ? `${first}-${last}` : String(first) };
}

function channelOptions(device, needed) {
  const count = device ? device.channels : 0;
  const out = [];
  for (let first = 1; first + Math.max(needed, 1) - 1 <= count; first++) out.push(channelRange(first, needed));
  return out;
}

// A device as shown: its label, or the stored name of one that is not listed.
function deviceLabel(list, name) {
  const found = (list || []).find((d) => d.name === name);
  return (found && found.label) || name;
}

// What runs, in one sentence, or why the audio stopped; empty without audio.
function runningText(d) {
  if (!d || !d.available) return '';
  if (d.stopped) return `The audio stopped: ${d.stopped} It starts again by itself when the audio system is back.`;
  if (!d.running) return 'No audio stream is running.';
  const s = d.settings || {};
  // From the input device to the output device, on every audio system that says it.
  const latency = d.latencyMs > 0 ? `, ${d.latencyMs.toFixed(1)} ms round trip` : '';
  return `Running: ${deviceLabel(d.inputDevices, s.inputDevice)} in, ${deviceLabel(d.outputDevices, s.outputDevice)} out, ${s.sampleRate} Hz, ${s.bufferSize} frames per buffer${latency}.`;
}

// Where the devices gave other values than those asked for.
function gaveText(asked, d) {
  const s = (d && d.settings) || {};
  const gave = [];
  if (s.sampleRate !== asked.sampleRate) gave.push(`${s.sampleRate} Hz instead of ${asked.sampleRate} Hz`);
  if (s.bufferSize !== asked.bufferSize) gave.push(`${s.bufferSize} frames instead of ${asked.bufferSize}`);
  return gave.length ? `The devices gave ${gave.join(' and ')}. ` : '';
}

function draw() {
  const body = $('#audio-body');
  body.replaceChildren();
  if (!doc) return;
  if (doc.available === false && !doc.settings) {
    body.append(h('p', { text: 'Audio settings belong to the standalone program; this host manages audio itself.' }));
    return;
  }
  if (doc.driver) body.append(h('p', {}, 'Audio system: ', h('strong', { text: doc.driver })));
  if (doc.note) body.append(h('p', { class: 'note', id: 'audio-note', text: doc.note }));
  if (!doc.available) {
    body.append(h('p', { class: 'note', text: 'Audio is off in this run (started without audio input and output, or for a screenshot). The stored choices are shown; they cannot be changed now.' }));
  }
  const s = doc.settings || {};
  const ins = doc.inputDevices || [];
  const outs = doc.outputDevices || [];
  const devOpts = (list, current) => {
    const opts = list.map((d) => ({ value: d.name, label: d.label || d.name }));
    // Without audio nothing is listed: the stored device is shown as it is stored.
    const missing = doc.available ? `${current} (not present)` : current;
    if (!list.some((d) => d.name === current)) opts.unshift({ value: current ?? '', label: current ? missing : 'Default device' });
    return opts;
  };
  const inDev = ins.find((d) => d.name === s.inputDevice);
  const outDev = outs.find((d) => d.name === s.outputDevice);
  const rates = (inDev && outDev) ? inDev.sampleRates.filter((r) => outDev.sampleRates.includes(r)) : [];
  // A rate the devices gave without listing it runs, so it is shown; a stored one may not, unless
  // there is no audio to list any: then what is stored is shown.
  if ((doc.running || doc.stopped || !doc.available) && s.sampleRate && !rates.includes(s.sampleRate)) rates.unshift(s.sampleRate);
  const inCh = channelOptions(inDev, doc.requiredInputChannels | 0);
  const outCh = channelOptions(outDev, doc.requiredOutputChannels | 0);
  if (!inCh.length) inCh.push(channelRange(s.inputChannel ?? 1, doc.requiredInputChannels | 0));
  if (!outCh.length) outCh.push(channelRange(s.outputChannel ?? 1, doc.requiredOutputChannels | 0));
  body.append(
    select('audio-input', 'Input device', devOpts(ins, s.inputDevice), s.inputDevice),
    select('audio-input-channel', 'Input channel', inCh, s.inputChannel),
    select('audio-output', 'Output device', devOpts(outs, s.outputDevice), s.outputDevice),
    select('audio-output-channel', 'Output channels', outCh, s.outputChannel),
    select('audio-rate', 'Sample rate', rates.map((r) => ({ value: r, label: `${r} Hz` })), s.sampleRate),
    select('audio-buffer', 'Buffer size', (doc.bufferSizes || []).map((b) => ({ value: b, label: `${b} frames` })), s.bufferSize));
  if (doc.driver === 'JACK') body.append(h('p', { class: 'muted hint', id: 'audio-server-note', text: 'The JACK server sets the sample rate and buffer size; they change in its own settings.' }));
  // A list of one is no choice: shown, not offered.
  for (const sel of body.querySelectorAll('select')) sel.disabled = !doc.available || sel.options.length < 2;
  $('#audio-apply').disabled = !doc.available;
  // A different device offers other rates and channels.
  for (const id of ['#audio-input', '#audio-output']) $(id).addEventListener('change', () => {
    doc.settings = { ...doc.settings, inputDevice: $('#audio-input').value, outputDevice: $('#audio-output').value };
    draw();
  });
}

async function load() {
  const answer = await request('getStandaloneAudioSettings');
  if (showAnswer($('#audio-error'), answer)) return;
  // Drawn anew while in use (the stream stopped, or the server changed its period): the keyboard
  // stays on the same choice, or on Close when that choice is no longer offered.
  const focused = document.activeElement?.closest('#audio-body') ? document.activeElement.id : '';
  doc = answer;
  draw();
  if (focused) (document.querySelector(`#audio-body #${focused}:enabled`) || $('#audio-close')).focus();
  $('#audio-status').textContent = runningText(doc);
}

export async function openAudio() {
  const dialog = $('#audio-dialog');
  doc = null;
  draw();
  $('#audio-status').textContent = '';
  openDialog(dialog, { onClose: () => dialog.style.removeProperty('margin') });
  await load();
  // Centred once, then held where it is: a list that grows or shrinks must not move it.
  if (dialog.open) dialog.style.margin = `${dialog.getBoundingClientRect().top}px auto auto`;
  // Without audio every choice is disabled, and focus left on one would fall out of the dialog.
  $('#audio-body select:enabled, #audio-close')?.focus();
}

export function buildAudio(nav) {
  const button = h('button', { type: 'button', id: 'audio-button', class: 'tab', text: 'Audio', hidden: true, onclick: openAudio });
  const apply = h('button', { type: 'button', id: 'audio-apply', text: 'Apply' });
  apply.addEventListener('click', async () => {
    const num = (id) => Number($(id).value);
    const settings = {
      inputDevice: $('#audio-input').value, outputDevice: $('#audio-output').value,
      sampleRate: num('#audio-rate'), bufferSize: num('#audio-buffer'),
      inputChannel: num('#audio-input-channel'), outputChannel: num('#audio-output-channel'),
    };
    const answer = await whileBusy(apply, 'Applying...', () => request('setStandaloneAudioSettings', [settings]));
    if (showAnswer($('#audio-error'), answer)) {
      // The previous settings came back, or nothing runs: the dialog shows which.
      const now = await request('getStandaloneAudioSettings');
      if (now && now.settings) { doc = now; draw(); $('#audio-status').textContent = runningText(doc); }
      return;
    }
    if (answer && answer.settings) { doc = answer; draw(); }
    $('#audio-status').textContent = doc.running ? `Applied. ${gaveText(settings, doc)}${runningText(doc)}` : runningText(doc);
  });
  const dialog = dialogShell('audio-dialog', 'Audio settings',
    h('div', { id: 'audio-body' }), h('p', { id: 'audio-status', class: 'status', role: 'status', 'aria-live': 'polite' }),
    errorRegion('audio-error'),
    h('div', { class: 'dialog-actions' }, apply,
      h('button', { type: 'button', id: 'audio-close', text: 'Close', onclick: () => closeDialog(dialog) })));
  nav.append(button);
  document.body.append(dialog);
  // The last period the audio system changed the stream to, as told: only a new one is news.
  let toldPeriod;
  onState((state) => {
    if (!state) return;
    button.hidden = !state.standaloneAudioAvailable;
    const newPeriod = 'audioPeriod' in state && state.audioPeriod !== toldPeriod;
    if (newPeriod) toldPeriod = state.audioPeriod;
    if (!dialog.open || !doc || !doc.available) return;
    // The stream stopped or runs again, or plays on at the server's new period, while the dialog
    // is open: it shows what plays.
    if ((newPeriod && state.audioPeriod !== doc.settings?.bufferSize) ||
        ('audioStopped' in state && (state.audioStopped || '') !== (doc.stopped || ''))) load();
  });
  onReading('openAudio', () => { if (!dialog.open) openAudio(); });
}
