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

export function showScreen(id, { focus = true } = {}) {
  for (const s of screens) {
    const section = document.getElementById(`screen-${s.id}`);
    section.hidden = s.id !== id;
    const tab = document.getElementById(`tab-${s.id}`);
    if (s.id === id) tab.setAttribute('aria-current', 'page'); else tab.removeAttribute('aria-current');
  }
  document.body.dataset.screen = id;
  if (focus) document.getElementById(`screen-${id}`).querySelector('h1')?.focus();
}
window.addEventListener('stompforge:show', (e) => showScreen(e.detail));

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
