// Settings: accent colour, main background, update and news notices, the donation note and
// the maker's pages. Also applies the look (accent, background) to the whole page.
import { request, onState, getState } from './bridge.js';
import { h, $, image, showAnswer, errorRegion, whileBusy, safeImageUrl, announce, focusBack } from './dom.js';

const SWATCHES = ['neutral', '#D94F3D', '#E8A33D', '#4FA85A', '#3D8BD9', '#8E5BD9', '#D95BA8'];
let candidate = null;

// Look requests go out one at a time, each built once the previous one is answered: a
// "setAppearance" carries the accent colour, and one read before an accent change was answered
// would set the old colour back.
let lookAnswered = Promise.resolve();
function lookRequest(name, params) {
  const answer = lookAnswered.then(() => request(name, params()));
  lookAnswered = answer;
  return answer;
}

function luminance(hex) {
  const c = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16) / 255)
    .map((v) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4));
  return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
}
function contrast(a, b) { const [x, y] = [a, b].sort((p, q) => q - p); return (x + 0.05) / (y + 0.05); }

// Text on the accent is black or white, whichever reads better (at least 4.5 : 1 either way).
export function applyLook(state) {
  const accent = /^#[0-9A-F]{6}$/i.test(state.accentColor) ? state.accentColor : '#8FA3B8';
  const l = luminance(accent);
  const root = document.documentElement;
  root.style.setProperty('--accent', accent);
  root.style.setProperty('--on-accent', contrast(l, 0) >= contrast(l, 1) ? '#000000' : '#FFFFFF');
  const url = safeImageUrl(state.mainBackgroundUrl);
  document.body.classList.toggle('has-background', !!url);
  const bg = $('#page-background');
  if (bg) { if (url) bg.src = url; else bg.removeAttribute('src'); bg.hidden = !url; }
}

function noticeItem(item, region) {
  const seen = h('button', { type: 'button', text: 'Mark as read' });
  seen.addEventListener('click', async () => showAnswer(region, await request('markNewsItemSeen', [item.id])));
  const dismiss = h('button', { type: 'button', text: 'Dismiss' });
  dismiss.addEventListener('click', async () => {
    const answer = await request('dismissNewsItem', [item.id]);
    if (showAnswer(region, answer)) return;
    // The keyboard goes on to the next notice (or the one before), not to the page's body.
    const had = li.contains(document.activeElement);
    const near = li.nextElementSibling || li.previousElementSibling;
    li.remove();
    if (had) focusBack(near?.querySelector('button') || $('#fetch-notices'));
  });
  const link = item.actionUrl ? h('button', { type: 'button', class: 'link', text: item.actionLabel || 'Open' }) : null;
  if (link) link.addEventListener('click', async () => showAnswer(region, await request('openNoticeLink', [item.actionUrl])));
  const li = h('li', { class: 'notice' },
    item.kicker ? h('p', { class: 'kicker', text: item.kicker }) : null,
    h('h3', { text: item.title || '' }), h('p', { text: item.body || '' }),
    h('div', { class: 'card-actions' }, link, seen, dismiss));
  return li;
}

function showNotices(payload, region) {
  const out = $('#notices');
  out.replaceChildren();
  if (payload.updateAvailable) {
    const get = h('button', { type: 'button', text: 'Download page' });
    get.addEventListener('click', async () => showAnswer(region, await request('openNoticeLink', [payload.updateUrl])));
    const skip = h('button', { type: 'button', text: 'Skip this version' });
    skip.addEventListener('click', async () => showAnswer(region, await request('skipNoticeVersion', [payload.latestVersion])));
    out.append(h('div', { class: 'notice update' },
      h('h3', { text: `Version ${payload.latestVersion} is available` }),
      h('p', { text: payload.releaseNotes || '' }), h('div', { class: 'card-actions' }, get, skip)));
  } else out.append(h('p', { class: 'muted', text: 'Stompforge is up to date.' }));
  const dismissed = new Set(Array.isArray(getState().dismissedNewsIds) ? getState().dismissedNewsIds : []);
  const news = (payload.news || []).filter((n) => !dismissed.has(n.id));
  if (news.length) out.append(h('ul', { class: 'notice-list' }, news.map((n) => noticeItem(n, region))));
}

function check(label, id, onChange) {
  const input = h('input', { type: 'checkbox', id });
  input.addEventListener('change', () => onChange(input.checked));
  return h('label', { class: 'check', for: id }, input, ` ${label}`);
}

function draw(state) {
  const accent = state.accentColor || 'neutral';
  for (const b of document.querySelectorAll('.swatch')) b.setAttribute('aria-pressed', String(b.dataset.colour.toUpperCase() === accent.toUpperCase()));
  const field = $('#accent-field');
  if (document.activeElement !== field) field.value = accent === 'neutral' ? '' : accent;
  $('#notice-consent').checked = state.noticeConsent === 'granted';
  $('#show-updates').checked = !!state.showUpdateNotices;
  $('#show-news').checked = !!state.showNewsNotices;
  $('#show-donation').checked = !!state.showDonationDisclaimer;
  // A note hidden with the keyboard in it ("Hide this note") hands it on to what follows.
  const note = $('#donation-note');
  const isLeaving = !state.showDonationDisclaimer && !note.hidden && note.contains(document.activeElement);
  note.hidden = !state.showDonationDisclaimer;
  if (isLeaving) focusBack($('#website-page'));
  $('#background-name').textContent = candidate ? candidate.name : state.mainBackgroundName || 'Default Background';
  $('#app-version').textContent = state.appVersion || '';
  const problem = $('#settings-file-problem');
  problem.textContent = state.settingsFileProblem || '';
  problem.hidden = !state.settingsFileProblem;
  // The default background has no picture: an empty placeholder there looked like a checkbox.
  if (!candidate) $('#background-preview').replaceChildren(state.mainBackgroundUrl ? image(state.mainBackgroundUrl, { class: 'preview' }) : '');
}

export function buildSettings(section) {
  const region = errorRegion('settings-error');
  const lookRegion = errorRegion('look-error');
  const noticeRegion = errorRegion('notice-error');
  const setAccent = async (colour) => showAnswer(lookRegion, await lookRequest('setAccentColor', () => [colour]));
  const swatches = SWATCHES.map((c) => h('button', {
    type: 'button', class: 'swatch', 'data-colour': c, 'aria-label': c === 'neutral' ? 'Neutral accent' : `Accent ${c}`,
    style: c === 'neutral' ? {} : { '--swatch': c }, onclick: () => setAccent(c),
  }));
  const field = h('input', { id: 'accent-field', type: 'text', maxlength: '7', placeholder: '#RRGGBB', spellcheck: 'false', autocomplete: 'off' });
  const apply = h('button', { type: 'button', text: 'Use colour' });
  apply.addEventListener('click', () => {
    if (!/^#[0-9a-f]{6}$/i.test(field.value)) {
      showAnswer(lookRegion, { error: 'Enter a colour as # and six hexadecimal digits, such as #3D8BD9.' });
      return;
    }
    setAccent(field.value);
  });
  field.addEventListener('keydown', (e) => { if (e.key === 'Enter') apply.click(); });

  const chooseBg = h('button', { type: 'button', text: 'Choose background...' });
  chooseBg.addEventListener('click', async () => {
    const answer = await whileBusy(chooseBg, 'Choosing...', () => request('chooseMainBackground'));
    if (showAnswer(lookRegion, answer) || !answer.mainBackgroundCandidatePath) return;
    candidate = { path: answer.mainBackgroundCandidatePath, name: answer.mainBackgroundName, url: answer.mainBackgroundUrl };
    $('#background-preview').replaceChildren(image(candidate.url, { class: 'preview' }));
    $('#background-name').textContent = candidate.name;
    $('#save-background').disabled = false;
  });
  const saveBg = h('button', { type: 'button', id: 'save-background', text: 'Save background', disabled: true });
  saveBg.addEventListener('click', async () => {
    if (!candidate) return;
    const { path } = candidate;
    const answer = await lookRequest('setAppearance', () => [getState().accentColor || 'neutral', 'replace', path]);
    if (!showAnswer(lookRegion, answer)) { candidate = null; saveBg.disabled = true; draw(getState()); announce('Background saved.'); }
  });
  const resetBg = h('button', { type: 'button', text: 'Default background' });
  resetBg.addEventListener('click', async () => {
    candidate = null;
    saveBg.disabled = true;
    showAnswer(lookRegion, await lookRequest('setAppearance', () => [getState().accentColor || 'neutral', 'reset']));
  });

  const fetchButton = h('button', { type: 'button', id: 'fetch-notices', text: 'Check for updates and news' });
  fetchButton.addEventListener('click', async () => {
    const answer = await whileBusy(fetchButton, 'Checking...', () => request('fetchNotices'));
    if (!showAnswer(noticeRegion, answer)) showNotices(answer, noticeRegion);
  });
  const startup = (kind) => async (on) => showAnswer(noticeRegion, await request('setStartupNotice', [kind, on]));

  const donate = h('button', { type: 'button', text: 'Donate' });
  donate.addEventListener('click', async () => showAnswer(region, await request('openDonationPage')));
  const hideNote = h('button', { type: 'button', text: 'Hide this note' });
  hideNote.addEventListener('click', async () => showAnswer(region, await request('hideDonationDisclaimer')));
  const website = h('button', { type: 'button', id: 'website-page', text: 'Stompforge website' });
  website.addEventListener('click', async () => showAnswer(region, await request('openWebsitePage')));

  section.append(
    // Why the settings show their defaults, when the settings file could not be taken.
    h('p', { class: 'note', id: 'settings-file-problem', role: 'status', hidden: true }),
    h('h2', { text: 'Look' }),
    h('div', { class: 'swatches', role: 'group', 'aria-label': 'Accent colour' }, swatches),
    h('div', { class: 'field inline' }, h('label', { for: 'accent-field', text: 'Accent colour' }), field, apply),
    h('div', { class: 'background-row' }, h('div', { id: 'background-preview', class: 'background-preview' }),
      h('p', {}, 'Background: ', h('span', { id: 'background-name' })),
      h('div', { class: 'toolbar' }, chooseBg, saveBg, resetBg)),
    lookRegion,
    h('h2', { text: 'Updates and news' }),
    check('Allow checking the maker\'s site for updates and news', 'notice-consent',
      async (on) => showAnswer(noticeRegion, await request('setNoticeConsent', [on]))),
    check('Show update notices', 'show-updates', startup('updates')),
    check('Show news', 'show-news', startup('news')),
    check('Show the donation note', 'show-donation', startup('donation')),
    h('div', { class: 'toolbar' }, fetchButton),
    noticeRegion,
    h('div', { id: 'notices', 'aria-live': 'polite' }),
    h('h2', { text: 'About' }),
    h('div', { id: 'donation-note', class: 'note' },
      h('p', { text: 'Stompforge is free. A donation helps its development.' }),
      h('div', { class: 'toolbar' }, donate, hideNote)),
    h('p', {}, 'Version ', h('span', { id: 'app-version' })),
    h('div', { class: 'toolbar' }, website),
    region);
  onState((state, kind) => { if (state && kind !== 'error') draw(state); });
}
