// The page's side of the program's protocol: requests with result ids, the answers, the
// state document with its patches, and the readings the program pushes.

const MAX_ID = 2147483647;
const pending = new Map();
const stateListeners = new Set();
const readingListeners = { cpu: new Set(), levels: new Set(), progress: new Set(), openAudio: new Set() };
// A random start: an answer meant for the page before a reload finds no waiting request here.
let nextId = 1 + Math.floor(Math.random() * (MAX_ID - 1));
let state = null;
let heldKnob = null;

export function getState() { return state; }

// The favourites list is what a "toggleFavorite" answer patches; the entries' own flag only
// comes with whole states.
export function isFavorite(pedal, s = state) {
  return Array.isArray(s && s.favorites) ? s.favorites.includes(pedal.name) : !!pedal.isFavorite;
}

export function onState(fn) { stateListeners.add(fn); return () => stateListeners.delete(fn); }
export function onReading(kind, fn) { readingListeners[kind].add(fn); }

function takeId() {
  const id = nextId;
  nextId = nextId >= MAX_ID ? 1 : nextId + 1;
  return id;
}

function utf8Base64(text) {
  const bytes = new TextEncoder().encode(text);
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000)
    binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

function post(call) {
  const data = utf8Base64(JSON.stringify(call));
  window.PluginSendMsg({ msg: 'SAMFUI', msgTag: 1000, ctrlTag: -1, data });
}

// Sends a request and settles with its one answer. extra holds top-level members such as
// "pedalId".
export function request(name, params = [], extra = {}) {
  const resultId = takeId();
  return new Promise((resolve) => {
    pending.set(resultId, resolve);
    post({ ...extra, name, resultId, params });
  });
}

// A request whose answer nobody waits for: the program pushes its patch, if any.
export function notify(name, params = []) { post({ name, params }); }

function isObject(v) { return v !== null && typeof v === 'object' && !Array.isArray(v); }

const LOCAL_KEYS = new Set(['__patch', '__render', 'error', 'hostParameterValues']);

function notifyState(kind) { for (const fn of stateListeners) fn(state, kind); }

// Whole states replace, patches merge by top-level key. Returns whether the value was state.
function applyStateValue(value) {
  if (!isObject(value)) return false;
  if (value.__patch === true) {
    if (!state) state = {};
    for (const [key, v] of Object.entries(value)) if (!LOCAL_KEYS.has(key)) state[key] = v;
    if (Array.isArray(value.hostParameterValues)) applyHostValues(value.hostParameterValues);
    const progress = 'tone3000DownloadCompleted' in value || 'tone3000DownloadInProgress' in value;
    if (progress) for (const fn of readingListeners.progress) fn(value);
    notifyState(value.__render === false ? 'quiet' : 'patch');
    return true;
  }
  if (Array.isArray(value.pedals)) {
    state = {};
    for (const [key, v] of Object.entries(value)) if (!LOCAL_KEYS.has(key)) state[key] = v;
    notifyState('state');
    return true;
  }
  return false;
}

// Knob values changed outside the page: each pedal's knob follows its parameter slot.
function applyHostValues(values) {
  if (!state || !Array.isArray(state.pedals)) return;
  for (const pedal of state.pedals)
    for (const knob of pedal.knobs || []) {
      const v = values[(knob.dawParameter | 0) - 1];
      if (typeof v === 'number' && knob !== heldKnob) knob.value = v;
    }
}

// The program keeps one value per parameter slot: every pedal's knob on the slot is drawn at it.
export function setKnobValue(knob, value) {
  knob.value = value;
  for (const pedal of (state && state.pedals) || [])
    for (const other of pedal.knobs || []) if (other.dawParameter === knob.dawParameter) other.value = value;
}

// The knob being dragged keeps its own value until it is let go.
export function holdKnob(knob) { heldKnob = knob; }

window.__StompforgeResolve = (id, value) => {
  const resolve = pending.get(id);
  if (!resolve) return;
  pending.delete(id);
  applyStateValue(value);
  resolve(value);
};

window.__StompforgeStateChanged = (value) => {
  if (!applyStateValue(value) && isObject(value) && typeof value.error === 'string')
    for (const fn of stateListeners) fn(state, 'error', value.error);
};

window.__StompforgeCpu = (tenths) => { for (const fn of readingListeners.cpu) fn(tenths / 10); };
window.__StompforgeLevels = (inMillionths, outMillionths) => {
  for (const fn of readingListeners.levels) fn(inMillionths / 1e6, outMillionths / 1e6);
};
window.__StompforgeOpenAudioSettings = () => { for (const fn of readingListeners.openAudio) fn(); };

export function start() {
  notify('uiReady');
  return request('getState');
}
