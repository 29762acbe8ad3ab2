// TONE3000: sign-in with a wait that can be cancelled, search and the user's libraries by
// page, a tone's details with its captures, and a download with progress into a quick setup.
import { request, onState, onReading, getState } from './bridge.js';
import { h, $, image, showAnswer, errorRegion, whileBusy, openDialog, closeDialog, dialogShell, announce, serviceName } from './dom.js';

const SOURCES = [['search', 'Search'], ['favorited', 'My favourites'], ['created', 'My tones'], ['downloaded', 'My downloads']];
const SORTS = [['trending', 'Trending'], ['newest', 'Newest'], ['downloads', 'Most downloaded']];
let page = 1;
let totalPages = 1;
let jobId = '';
let jobCounter = 0;

function region() { return $('#tone3000-error'); }
function show() { window.dispatchEvent(new CustomEvent('stompforge:show', { detail: 'tone3000' })); }

async function signIn(name) {
  const dialog = $('#signin-dialog');
  openDialog(dialog, { onClose: (value) => { if (value !== 'done') request('cancelTone3000Authorization'); } });
  const answer = await request(name);
  closeDialog(dialog, 'done');
  if (showAnswer(region(), answer)) return;
  announce(getState().tone3000Status || 'Signed in.');
  if (answer.tone3000SelectedToneId) details(answer.tone3000SelectedToneId);
}

function drawResults(answer) {
  const list = $('#tone-results');
  list.replaceChildren();
  if (!answer || !Array.isArray(answer.tones)) return;
  page = answer.page | 0 || 1;
  totalPages = Math.max(1, answer.totalPages | 0);
  $('#tone-page').textContent = `Page ${page} of ${totalPages} (${answer.total ?? answer.tones.length} tones)`;
  $('#tone-prev').disabled = page <= 1;
  $('#tone-next').disabled = page >= totalPages;
  if (!answer.tones.length) list.append(h('li', { class: 'empty', text: 'No tones found.' }));
  for (const tone of answer.tones) {
    const open = h('button', { type: 'button', text: 'Details', 'aria-label': `Details of ${tone.title}` });
    open.addEventListener('click', () => details(tone.id));
    list.append(h('li', { class: 'tone-card' },
      image(tone.imageUrl, { class: 'cover' }),
      h('h2', { text: tone.title || '' }),
      h('p', { class: 'attribution' }, tone.creatorAvatarUrl ? image(tone.creatorAvatarUrl, { class: 'avatar' }) : null, h('span', { text: tone.creator || '' })),
      h('p', { class: 'muted', text: [tone.gear, tone.architecture, tone.downloadCount !== undefined ? `${tone.downloadCount} downloads` : ''].filter(Boolean).join(' · ') }),
      open));
  }
}

async function load(p) {
  const source = $('#tone-source').value;
  const button = $('#tone-search');
  const answer = await whileBusy(button, 'Loading...', () => (source === 'search'
    ? request('searchTone3000', [$('#tone-query').value, p, $('#tone-sort').value])
    : request('listTone3000', [source, p])));
  if (!showAnswer(region(), answer)) drawResults(answer);
}

async function details(toneId) {
  const dialog = $('#tone-dialog');
  const body = $('#tone-dialog-body');
  body.replaceChildren(h('p', { text: 'Loading...' }));
  openDialog(dialog);
  const answer = await request('tone3000Details', [toneId]);
  body.replaceChildren();
  const r = errorRegion('tone-details-error');
  const tone = answer.tone || {};
  body.append(image(tone.imageUrl, { class: 'cover' }), h('h3', { text: tone.title || '' }),
    h('p', { class: 'attribution' }, h('span', { text: `by ${tone.creator || ''}` }), tone.license ? h('span', { text: ` · ${tone.license}` }) : null),
    h('p', { text: tone.description || '' }), r);
  showAnswer(r, answer);
  const models = Array.isArray(answer.models) ? answer.models : [];
  const all = h('button', { type: 'button', text: `Download all ${models.length} NAM files` });
  all.addEventListener('click', () => download(toneId, tone.architecture || '', '', r));
  if (models.length) body.append(h('div', { class: 'toolbar' }, all), h('ul', { class: 'file-list' }, models.map((m) => h('li', {},
    h('span', { text: m.name || '' }),
    h('button', { type: 'button', text: 'Download', 'aria-label': `Download ${m.name}`, onclick: () => download(toneId, m.architecture || '', m.id, r) })))));
}

async function download(toneId, architecture, modelId, r) {
  jobCounter += 1;
  jobId = `page-${Date.now()}-${jobCounter}`;
  const mine = jobId;
  const box = $('#download-box');
  box.hidden = false;
  $('#download-progress').removeAttribute('value');
  $('#download-text').textContent = 'Starting download...';
  $('#download-cancel').focus();
  const answer = await request('downloadTone3000', [toneId, architecture, modelId, mine]);
  if (mine === jobId) { box.hidden = true; jobId = ''; }
  if (answer.canceled || answer.cancelled) return;
  if (showAnswer(r, answer) || showAnswer(region(), answer)) return;
  if (answer.tone3000Downloaded) {
    closeDialog($('#tone-dialog'));
    announce('NAM files downloaded: set up the new pedal.');
    window.dispatchEvent(new CustomEvent('stompforge:show', { detail: 'setup' }));
  }
}

function drawProgress(p) {
  if (!jobId || p.tone3000DownloadJobId !== jobId) return;
  const bar = $('#download-progress');
  const total = p.tone3000DownloadTotal | 0;
  const done = p.tone3000DownloadCompleted | 0;
  if (total > 0) { bar.max = total; bar.value = done; }
  $('#download-text').textContent = `${done} of ${total} NAM files${p.tone3000DownloadFile ? `: ${p.tone3000DownloadFile}` : ''}`;
}

function drawStatus(state) {
  $('#tone-status').textContent = serviceName(state.tone3000Status || '');
  const connected = !!state.tone3000Connected;
  $('#tone-login').hidden = connected;
  $('#tone-select').hidden = connected;
  $('#tone-disconnect').hidden = !connected;
}

export function buildTone3000(section) {
  const login = h('button', { type: 'button', id: 'tone-login', text: 'Sign in', onclick: () => signIn('loginTone3000') });
  const select = h('button', { type: 'button', id: 'tone-select', text: 'Sign in and pick a tone', onclick: () => signIn('selectTone3000') });
  const disconnect = h('button', { type: 'button', id: 'tone-disconnect', text: 'Sign out', hidden: true });
  disconnect.addEventListener('click', async () => showAnswer(region(), await request('disconnectTone3000')));
  const query = h('input', { id: 'tone-query', type: 'search', autocomplete: 'off' });
  query.addEventListener('keydown', (e) => { if (e.key === 'Enter') load(1); });
  const sourceSel = h('select', { id: 'tone-source' }, SOURCES.map(([v, t]) => h('option', { value: v, text: t })));
  const sortSel = h('select', { id: 'tone-sort' }, SORTS.map(([v, t]) => h('option', { value: v, text: t })));
  sourceSel.addEventListener('change', () => { query.disabled = sortSel.disabled = sourceSel.value !== 'search'; });
  const cancelDownload = h('button', { type: 'button', id: 'download-cancel', text: 'Cancel download' });
  cancelDownload.addEventListener('click', async () => {
    if (!jobId) return;
    const id = jobId;
    jobId = '';
    $('#download-box').hidden = true;
    showAnswer(region(), await request('cancelTone3000Download', [id]));
  });
  const signinDialog = dialogShell('signin-dialog', 'Signing in to TONE3000',
    h('form', { method: 'dialog' }, h('p', { text: 'Finish signing in in the TONE3000 window. This waits until you are done.' }),
      h('div', { class: 'dialog-actions' }, h('button', { value: 'cancel', text: 'Cancel sign-in' }))));
  // The download shows inside the dialog it starts from, which keeps focus while it is open.
  const toneDialog = dialogShell('tone-dialog', 'Tone', h('div', { id: 'tone-dialog-body' }),
    h('div', { id: 'download-box', class: 'note', hidden: true, role: 'group', 'aria-label': 'Download' },
      h('progress', { id: 'download-progress', 'aria-label': 'Download progress' }),
      h('p', { id: 'download-text', 'aria-live': 'polite' }), cancelDownload),
    h('div', { class: 'dialog-actions' }, h('button', { type: 'button', text: 'Close', onclick: () => closeDialog(toneDialog) })));
  section.append(
    h('p', {}, 'Status: ', h('span', { id: 'tone-status', role: 'status' })),
    h('div', { class: 'toolbar' }, login, select, disconnect),
    h('div', { class: 'toolbar', role: 'search' },
      h('label', { for: 'tone-source', text: 'Show' }), sourceSel,
      h('label', { for: 'tone-query', text: 'Search' }), query,
      h('label', { for: 'tone-sort', text: 'Sort' }), sortSel,
      h('button', { type: 'button', id: 'tone-search', text: 'Search', onclick: () => load(1) })),
    errorRegion('tone3000-error'),
    h('ul', { id: 'tone-results', class: 'tone-grid', 'aria-label': 'Tones' }),
    h('div', { class: 'toolbar' },
      h('button', { type: 'button', id: 'tone-prev', text: 'Previous page', disabled: true, onclick: () => load(page - 1) }),
      h('span', { id: 'tone-page' }),
      h('button', { type: 'button', id: 'tone-next', text: 'Next page', disabled: true, onclick: () => load(page + 1) })),
    signinDialog, toneDialog);
  onState((state) => { if (state) drawStatus(state); });
  onReading('progress', drawProgress);
  window.addEventListener('stompforge:signin', () => { show(); signIn('loginTone3000'); });
  window.addEventListener('stompforge:tone3000-results', (e) => { show(); drawResults(e.detail); });
}
