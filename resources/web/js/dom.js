// Small DOM helpers: elements from data (text stays text), safe image URLs, error regions,
// modal dialogs that keep and give back focus, and a busy state drawn before blocking work.

export function h(tag, props = {}, ...children) {
  const el = document.createElement(tag);
  for (const [key, value] of Object.entries(props)) {
    if (value === undefined || value === null || value === false) continue;
    if (key === 'class') el.className = value;
    else if (key === 'text') el.textContent = value;
    else if (key.startsWith('on')) el.addEventListener(key.slice(2), value);
    else if (key === 'style') for (const [p, v] of Object.entries(value)) el.style.setProperty(p, v);
    else if (key in el && typeof value !== 'string') el[key] = value;
    else el.setAttribute(key, value === true ? '' : String(value));
  }
  for (const child of children.flat()) {
    if (child === null || child === undefined || child === false) continue;
    el.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return el;
}

export function $(selector, root = document) { return root.querySelector(selector); }

const IMAGE_SCHEMES = ['stompforge:', 'data:image/', 'blob:', 'https:'];

// Only the allowed schemes become image sources; anything else shows the placeholder.
export function safeImageUrl(url) {
  if (typeof url !== 'string' || url === '') return '';
  const lower = url.trim().toLowerCase();
  if (IMAGE_SCHEMES.some((s) => lower.startsWith(s))) return url;
  // The page's own files, by a path without a scheme (such as "template/knob-1.png").
  return /^[a-z0-9_-][a-z0-9_./-]*$/i.test(url) && !url.includes('..') ? url : '';
}

export function setImage(img, url) {
  const safe = safeImageUrl(url);
  img.classList.toggle('placeholder', !safe);
  img.onerror = () => { img.removeAttribute('src'); img.classList.add('placeholder'); };
  if (safe) { if (img.getAttribute('src') !== safe) img.src = safe; } else img.removeAttribute('src');
  return img;
}

export function image(url, props = {}) { return setImage(h('img', { alt: '', draggable: 'false', ...props }), url); }

// The TONE3000 screen listens for this and starts the sign-in.
function signInAnywhere() { window.dispatchEvent(new CustomEvent('stompforge:signin')); }

// An error region beside a control: shows the program's sentence, offers sign-in when asked,
// counts down a rate limit. Returns true when the answer was a failure.
export function showAnswer(region, answer, { onSignIn = signInAnywhere } = {}) {
  // The screen may have been drawn anew while the request was out: its region of that id now.
  if (region && !region.isConnected && region.id) region = document.getElementById(region.id) || region;
  if (!region) return answer && (answer.error || answer.canceled || answer.cancelled);
  clearInterval(region._timer);
  region.replaceChildren();
  if (!answer || typeof answer !== 'object') return false;
  if (answer.canceled || answer.cancelled) return true;
  if (typeof answer.error !== 'string') return false;
  region.append(h('span', { text: serviceName(answer.error) }));
  if (answer.requiresLogin && onSignIn)
    region.append(' ', h('button', { type: 'button', class: 'link', text: 'Sign in to TONE3000', onclick: onSignIn }));
  if (answer.rateLimited) {
    let left = Math.max(0, Math.ceil(Number(answer.retryAfterSeconds) || 0));
    const counter = h('span', { class: 'countdown' });
    const tick = () => {
      counter.textContent = left > 0 ? ` Try again in ${left} s.` : ' You can try again now.';
      if (left-- <= 0) clearInterval(region._timer);
    };
    tick();
    region._timer = setInterval(tick, 1000);
    region.append(counter);
  }
  // Shown where the eye is: a message below the window's edge looks like no answer at all.
  region.scrollIntoView?.({ block: 'nearest' });
  belowTopBar(region.closest('.field') || region);
  return true;
}

// The page scrolls until `el` (a message with the field it concerns) stands below the sticky
// tab bar, which would hide what lies under it; a dialog's content never lies under the bar.
function belowTopBar(el) {
  const bar = document.querySelector('.top');
  if (!bar || el.closest('dialog')) return;
  const box = el.getBoundingClientRect();
  const top = bar.getBoundingClientRect().bottom + 8;
  if (box.top < top) window.scrollBy(0, box.top - top);
}

// The program's sentences spell the web service as its files and logs do; the page, as the
// service spells itself.
export function serviceName(text) { return String(text).replace(/\bTone3000\b/g, 'TONE3000'); }

export function errorRegion(id) {
  return h('p', { class: 'error', id, role: 'status', 'aria-live': 'polite' });
}

// Two frames: the busy state is on screen before a request that holds the program.
export function painted() {
  return new Promise((resolve) => {
    const done = () => { clearTimeout(timer); resolve(); };
    const timer = setTimeout(done, 100);
    requestAnimationFrame(() => requestAnimationFrame(done));
  });
}

export async function whileBusy(control, label, work) {
  const old = control.textContent;
  // Disabling the control drops the keyboard focus to the page body; it comes back after.
  const hadFocus = document.activeElement === control;
  control.disabled = true;
  control.setAttribute('aria-busy', 'true');
  control.textContent = label;
  document.body.classList.add('busy');
  await painted();
  try { return await work(); } finally {
    control.disabled = false;
    control.removeAttribute('aria-busy');
    control.textContent = old;
    document.body.classList.remove('busy');
    if (hadFocus && (!document.activeElement || document.activeElement === document.body)) {
      // A control drawn anew in the meantime is found again by its id, when it has one.
      const again = control.isConnected ? control : control.id ? document.getElementById(control.id) : null;
      again?.focus();
    }
  }
}

// Where the keyboard goes when what had it is gone (or was never anything but the page):
// the shown screen's heading, never the page's body, from which a key may leave the page.
export function focusHome() {
  (document.querySelector('.screen:not([hidden]) h1') || document.querySelector('.tab'))?.focus();
}

// Gives the focus back to el when it is still there to take it, else to the screen's heading.
export function focusBack(el) {
  if (el && el !== document.body && el.isConnected && !el.disabled && el.getClientRects().length &&
      !el.closest('[inert], dialog:not([open])') && typeof el.focus === 'function') el.focus();
  else focusHome();
}

// Modal dialogs: focus stays inside while open, Escape closes, focus returns to the opener.
// A close answers what this opening's own buttons said (a form button's value, or
// closeDialog's): Escape, the window's close and any other way out answer ''. WebKitGTK keeps
// the last returnValue through an Escape, so an answer read from it could be an earlier
// opening's "delete".
export function openDialog(dialog, { onClose } = {}) {
  const opener = document.activeElement;
  dialog._onClose = onClose;
  dialog._answer = '';
  dialog.returnValue = '';
  dialog.addEventListener('close', () => {
    const fn = dialog._onClose;
    const answer = dialog._answer;
    dialog._onClose = null;
    dialog._answer = '';
    dialog.returnValue = '';
    if (fn) fn(answer);
    focusBack(opener);
  }, { once: true });
  if (!dialog.open) dialog.showModal();
  const first = dialog.querySelector('[autofocus], input, select, textarea, button');
  if (first) first.focus();
}

export function closeDialog(dialog, value = '') {
  if (!dialog.open) return;
  dialog._answer = value;
  dialog.close(value);
}

const FOCUSABLE = 'button, [href], input, select, textarea, [tabindex]:not([tabindex="-1"])';

export function dialogShell(id, title, ...body) {
  const heading = h('h2', { id: `${id}-title`, text: title });
  const dialog = h('dialog', { id, 'aria-labelledby': `${id}-title` }, heading, ...body);
  // The button that submitted the dialog's form is its answer (the form closes it next).
  dialog.addEventListener('submit', (e) => { dialog._answer = e.submitter?.value || ''; });
  return dialog;
}

// What Tab reaches inside root, in order: shown, enabled, not taken out of the order, not in
// an inert part (such as the knobs of a library card's picture).
function tabbable(root) {
  return [...root.querySelectorAll(FOCUSABLE)].filter((el) => !el.disabled && el.tabIndex >= 0 &&
    el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden' && !el.closest('[inert]'));
}

// Where a click on no control left the keyboard: Tab goes on from there, as a browser does.
let pointed = null;
document.addEventListener('pointerdown', (e) => { pointed = e.target instanceof Element ? e.target : null; }, true);
document.addEventListener('focusin', () => { pointed = null; });

// Tab and Shift+Tab go round inside the page, or the open dialog: past the last control comes
// the first, never the window's edge, where the keyboard would be lost. From a place that is
// no control (the body, a heading, a card) the page picks the next control itself, from that
// place or the last click: WebKit may go on from a control that is gone or hidden, or from
// the window's edge. WebKitGTK names Shift+Tab "Unidentified": the key by its code too.
function goRound(e) {
  if ((e.key !== 'Tab' && e.keyCode !== 9) || e.defaultPrevented || e.ctrlKey || e.altKey || e.metaKey) return;
  const scope = document.querySelector('dialog[open]') || document.body;
  const items = tabbable(scope);
  if (!items.length) return;
  const [first, last] = [items[0], items[items.length - 1]];
  const active = document.activeElement;
  const at = items.indexOf(active);
  let next = null;
  if (at >= 0) {
    if (e.shiftKey && at === 0) next = last;
    else if (!e.shiftKey && at === items.length - 1) next = first;
  } else {
    const isIn = (el) => el && el !== document.body && el !== scope && el.isConnected && scope.contains(el);
    const from = isIn(active) ? active : isIn(pointed) ? pointed : null;
    const isAfter = (el) => from.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_FOLLOWING;
    if (!from) next = e.shiftKey ? last : first;
    else if (e.shiftKey) next = [...items].reverse().find((el) => !isAfter(el) && !from.contains(el)) || last;
    else next = items.find(isAfter) || first;
  }
  if (!next) return;
  e.preventDefault();
  next.focus();
}
document.addEventListener('keydown', goRound);

// What takes the focus shows whole below the sticky top bar, which would cover it when the
// page scrolls up to it, with room for its ring at the window's bottom edge too.
const RING_ROOM = 12;
function keepBelowTopBar(e) {
  const el = e.target;
  const bar = document.querySelector('.top');
  if (!(el instanceof Element) || !bar || bar.contains(el)) return;
  if (el.closest('dialog')) {
    el.scrollIntoView({ block: 'nearest' });
    return;
  }
  const clear = () => {
    const below = bar.getBoundingClientRect().bottom + 8;
    const box = el.getBoundingClientRect();
    if (box.top < below) window.scrollBy(0, box.top - below);
    else if (box.bottom + RING_ROOM > innerHeight) window.scrollBy(0, Math.min(box.bottom + RING_ROOM - innerHeight, box.top - below));
  };
  clear();
  requestAnimationFrame(clear);
}
document.addEventListener('focusin', keepBelowTopBar);

let announcer = null;
export function announce(text) {
  if (!announcer) announcer = $('#announcer');
  if (announcer) { announcer.textContent = ''; announcer.textContent = serviceName(text); }
}
