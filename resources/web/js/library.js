// The library: every pedal with its thumbnail, favourite mark and TONE3000 attribution; the
// pedals folder; import; editing and deletion after a confirmation.
import { request, onState, getState, isFavorite } from './bridge.js';
import { h, $, image, showAnswer, errorRegion, whileBusy, openDialog, closeDialog, dialogShell, announce } from './dom.js';
import { hasPicture, plainPicture, renderPedal } from './pedal-view.js';
import { saveThumbnail } from './images.js';

let onlyFavorites = false;

function attribution(t) {
  return h('p', { class: 'attribution' },
    t.creatorAvatarUrl ? image(t.creatorAvatarUrl, { class: 'avatar' }) : null,
    h('span', { text: `TONE3000: ${t.title || ''} by ${t.creator || ''}` }),
    t.license ? h('span', { class: 'license', text: ` (${t.license})` }) : null);
}

// Its thumbnail; without a thumbnail of its own (the program then names its picture) the
// pedal as the player draws it; without a picture its plain enclosure.
function cardPicture(pedal) {
  if (!hasPicture(pedal)) return plainPicture(pedal, 'thumb');
  if (pedal.thumbUrl && pedal.thumbUrl !== pedal.backgroundUrl && pedal.thumbUrl !== pedal.pedalBaseUrl)
    return image(pedal.thumbUrl, { class: 'thumb' });
  const stage = renderPedal(pedal);
  stage.inert = true;
  return h('div', { class: 'thumb drawn' }, stage);
}

function card(pedal, index, state) {
  const region = errorRegion(`library-error-${index}`);
  const favorite = isFavorite(pedal, state);
  const fav = h('button', {
    type: 'button', class: 'icon fav', 'aria-pressed': String(favorite),
    'aria-label': `Favourite ${pedal.name}`, text: favorite ? '★' : '☆',
  });
  fav.addEventListener('click', async () => showAnswer(region, await request('toggleFavorite', [pedal.name])));
  const play = h('button', { type: 'button', text: 'Play', 'aria-label': `Play ${pedal.name}` });
  play.addEventListener('click', async () => {
    const answer = await request('selectPedal', [index]);
    if (!showAnswer(region, answer)) window.dispatchEvent(new CustomEvent('stompforge:show', { detail: 'player' }));
  });
  const edit = h('button', { type: 'button', text: 'Edit', 'aria-label': `Edit ${pedal.name}` });
  edit.addEventListener('click', () => window.dispatchEvent(new CustomEvent('stompforge:edit', { detail: index })));
  const del = h('button', { type: 'button', class: 'danger', text: 'Delete', 'aria-label': `Delete ${pedal.name}` });
  del.addEventListener('click', () => confirmDelete(pedal, index, region, del));
  return h('li', { class: 'pedal-card' + (index === state.currentPedalIndex ? ' active' : ''), tabindex: '-1', 'aria-label': pedal.name,
    'data-pedal': pedal.id ?? pedal.name },
    cardPicture(pedal),
    h('div', { class: 'card-text' },
      h('h2', { text: pedal.name }),
      h('p', { class: 'muted', text: [pedal.manufacturer, pedal.category].filter(Boolean).join(' · ') }),
      pedal.tone3000 ? attribution(pedal.tone3000) : null),
    h('div', { class: 'card-actions' }, fav, play, edit, del),
    region);
}

const cards = () => [...document.querySelectorAll('#pedal-list .pedal-card')];

// The card that took the deleted one's place (or the one before it when it was the last),
// or the list's heading when no card is left.
function focusAfterDelete(position) {
  const left = cards();
  (left[Math.min(position, left.length - 1)] || $('#heading-library')).focus();
}

function confirmDelete(pedal, index, region, opener) {
  const dialog = $('#delete-dialog');
  $('#delete-name').textContent = pedal.name;
  openDialog(dialog, {
    onClose: async (value) => {
      if (value !== 'delete') return;
      const position = cards().indexOf(opener.closest('.pedal-card'));
      const answer = await whileBusy(opener, 'Deleting...', () =>
        request('deletePedal', [index], pedal.id !== undefined ? { pedalId: pedal.id } : {}));
      if (showAnswer(region, answer) || showAnswer($('#library-error'), answer)) return;
      announce(`${pedal.name} deleted.`);
      focusAfterDelete(Math.max(0, position));
    },
  });
}

// Where the keyboard is in the list: the pedal's card and the control in it, if any.
function focusInList(list) {
  const active = document.activeElement;
  const at = list.contains(active) ? active.closest('.pedal-card') : null;
  return at && { pedal: at.dataset.pedal, control: active === at ? '' : active.getAttribute('aria-label') };
}

function draw(state) {
  const list = $('#pedal-list');
  const pedals = state.pedals || [];
  const items = pedals.map((p, i) => [p, i]).filter(([p]) => !onlyFavorites || isFavorite(p, state));
  // The list is drawn anew on every state: the keyboard stays on the same pedal's card or button.
  const kept = focusInList(list);
  list.replaceChildren(...items.map(([p, i]) => card(p, i, state)));
  const again = kept && cards().find((c) => c.dataset.pedal === kept.pedal);
  if (again) (kept.control && [...again.querySelectorAll('button')].find((b) => b.getAttribute('aria-label') === kept.control) || again).focus();
  $('#library-count').textContent = `${pedals.length} of 30 pedals`;
  $('#pedals-folder').textContent = state.pedalsFolder || '';
  if (!items.length) list.append(h('li', { class: 'empty', text: onlyFavorites ? 'No favourites yet.' : 'No pedals in this folder.' }));
}

export function buildLibrary(section) {
  const region = errorRegion('library-error');
  const choose = h('button', { type: 'button', text: 'Choose pedals folder...' });
  choose.addEventListener('click', async () => showAnswer(region, await whileBusy(choose, 'Choosing...', () => request('choosePedalsFolder'))));
  const reset = h('button', { type: 'button', text: 'Use default folder' });
  reset.addEventListener('click', async () => showAnswer(region, await request('resetPedalsFolder')));
  const importButton = h('button', { type: 'button', text: 'Import pedal folder...' });
  // Busy until the card's thumbnail is stored too: the import is over when the disk holds it.
  importButton.addEventListener('click', () => whileBusy(importButton, 'Importing...', async () => {
    if (showAnswer(region, await request('importPedalFolder'))) return;
    announce('Pedal imported.');
    // The program's stand-in thumbnail is a bare picture: the card shows the pedal as it plays.
    await saveThumbnail(region);
  }));
  const favs = h('input', { type: 'checkbox', id: 'only-favorites' });
  favs.addEventListener('change', () => { onlyFavorites = favs.checked; draw(getState()); });
  const dialog = dialogShell('delete-dialog', 'Delete pedal',
    h('form', { method: 'dialog' },
      h('p', {}, 'Delete ', h('strong', { id: 'delete-name' }), ' and its folder with all its NAM files? This cannot be undone.'),
      h('div', { class: 'dialog-actions' },
        h('button', { value: 'cancel', text: 'Keep', autofocus: true }),
        h('button', { value: 'delete', class: 'danger', text: 'Delete' }))));
  section.append(
    h('div', { class: 'toolbar' }, importButton, choose, reset,
      h('label', { class: 'check' }, favs, ' Favourites only')),
    h('p', { class: 'muted' }, h('span', { id: 'library-count' }), ' in ', h('span', { id: 'pedals-folder', class: 'path' })),
    region,
    h('ul', { id: 'pedal-list', class: 'pedal-list' }),
    dialog);
  onState((state, kind) => { if (state && kind !== 'quiet' && kind !== 'error') draw(state); });
}

export { closeDialog };
