// Starts the page: builds the screens, tells the program the page runs and asks for the state.
import { start, onState, getState } from './bridge.js';
import { h, $, announce } from './dom.js';
import { buildPlayer } from './player.js';
import { buildLibrary } from './library.js';
import { buildSetup } from './setup.js';
import { buildTone3000 } from './tone3000.js';
import { buildSettings, applyLook } from './settings.js';
import { buildAudio } from './audio.js';

const screens = [
  { id: 'player', label: 'Player', build: buildPlayer },
  { id: 'library', label: 'Library', build: buildLibrary },
  { id: 'setup', label: 'New pedal', build: buildSetup },
  { id: 'tone3000', label: 'TONE3000', build: buildTone3000 },
  { id: 'settings', label: 'Settings', build: buildSettings },
];

// The tab marked as where the user is. A pedal being edited was opened from the library: the
// "New pedal" tab would say otherwise (and choosing it leaves the edit).
function markTab(id) {
  const current = id === 'setup' && 'editing' in document.body.dataset ? 'library' : id;
  for (const s of screens) {
    const tab = document.getElementById(`tab-${s.id}`);
    if (s.id === current) tab.setAttribute('aria-current', 'page'); else tab.removeAttribute('aria-current');
  }
}

export function showScreen(id, { focus = true } = {}) {
  for (const s of screens) document.getElementById(`screen-${s.id}`).hidden = s.id !== id;
  document.body.dataset.screen = id;
  markTab(id);
  if (focus) document.getElementById(`screen-${id}`).querySelector('h1')?.focus();
}
window.addEventListener('stompforge:show', (e) => showScreen(e.detail));
window.addEventListener('stompforge:editing', () => markTab(document.body.dataset.screen));

function build() {
  const nav = $('#nav');
  const main = $('#main');
  for (const s of screens) {
    nav.append(h('button', { type: 'button', id: `tab-${s.id}`, class: 'tab', text: s.label, onclick: () => showScreen(s.id) }));
    const section = h('section', { id: `screen-${s.id}`, class: 'screen', 'aria-labelledby': `heading-${s.id}`, hidden: true },
      h('h1', { id: `heading-${s.id}`, tabindex: '-1', text: s.label }));
    main.append(section);
    s.build(section);
  }
  buildAudio(nav);
  showScreen('player', { focus: false });
}

let firstDrawn = false;
onState((state, kind, message) => {
  if (kind === 'error') { announce(message); return; }
  if (!state) return;
  applyLook(state);
  if (!firstDrawn && kind === 'state') {
    firstDrawn = true;
    document.body.classList.remove('starting');
    // Marks the first frame with the state in it, for the start-up measurements.
    requestAnimationFrame(() => {
      window.__stompforgeFirstStateDrawn = performance.now();
      document.documentElement.dataset.firstState = 'drawn';
    });
  }
});

build();
start().then(() => { if (!getState()) announce('The program did not send its state.'); });
