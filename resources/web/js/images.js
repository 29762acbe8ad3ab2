// Pictures the page makes itself: sprites and colour layers as PNG data URLs, and a pedal's
// thumbnail drawn from its layers, which it stores for the current pedal.
import { request, getState } from './bridge.js';
import { safeImageUrl, showAnswer } from './dom.js';
import { pedalLayers, hasPicture, snap } from './pedal-view.js';

export function loadImage(url) {
  return new Promise((resolve) => {
    const safe = safeImageUrl(url) || (url && !/^[a-z]+:/i.test(url) ? url : '');
    if (!safe) { resolve(null); return; }
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => resolve(null);
    img.src = safe;
  });
}

function canvasOf(w, h) {
  const c = document.createElement('canvas');
  c.width = Math.max(1, Math.round(w));
  c.height = Math.max(1, Math.round(h));
  return c;
}

// Where a picture goes in a w x h box with its proportions kept: all of it inside the box
// ("contain", as the player draws its layers), or the box all covered ("cover").
function fit(img, w, hgt, mode, [x0, y0] = [0, 0]) {
  const scale = (mode === 'cover' ? Math.max : Math.min)(w / img.naturalWidth, hgt / img.naturalHeight);
  const [dw, dh] = [img.naturalWidth * scale, img.naturalHeight * scale];
  return [x0 + (w - dw) / 2, y0 + (hgt - dh) / 2, dw, dh];
}

// The box of a canvas's visible pixels: where the enclosure is on its picture.
function visibleBox(g, w, hgt) {
  const alpha = g.getImageData(0, 0, w, hgt).data;
  let [l, t, r, b] = [w, hgt, -1, -1];
  for (let y = 0; y < hgt; y++)
    for (let x = 0; x < w; x++)
      if (alpha[(y * w + x) * 4 + 3]) { l = Math.min(l, x); r = Math.max(r, x); t = Math.min(t, y); b = Math.max(b, y); }
  return r < 0 ? [0, 0, w, hgt] : [l, t, r - l + 1, b - t + 1];
}

export async function toDataUrl(url) {
  if (!url) return '';
  if (url.startsWith('data:image/png')) return url;
  const img = await loadImage(url);
  if (!img) return '';
  const c = canvasOf(img.naturalWidth, img.naturalHeight);
  c.getContext('2d').drawImage(img, 0, 0);
  return c.toDataURL('image/png');
}

// The colour layer: the enclosure's shape filled with the colour (or the picture, which
// keeps its proportions and covers the enclosure).
export async function colourLayer(enclosureUrl, colour, pictureUrl) {
  const shape = await loadImage(enclosureUrl);
  if (!shape) return '';
  const c = canvasOf(shape.naturalWidth, shape.naturalHeight);
  const g = c.getContext('2d');
  g.drawImage(shape, 0, 0);
  g.globalCompositeOperation = 'source-in';
  const picture = pictureUrl ? await loadImage(pictureUrl) : null;
  if (picture) {
    const [x, y, w, hgt] = visibleBox(g, c.width, c.height);
    g.drawImage(picture, ...fit(picture, w, hgt, 'cover', [x, y]));
  }
  else { g.fillStyle = /^#[0-9a-f]{6}$/i.test(colour) ? colour : '#808080'; g.fillRect(0, 0, c.width, c.height); }
  return c.toDataURL('image/png');
}

// The pedal as the player draws it, at most 600 pixels wide.
export async function pedalThumbnail(pedal) {
  const layers = pedalLayers(pedal);
  const images = await Promise.all(layers.map((l) => loadImage(l.url)));
  const first = images.find(Boolean);
  const scale = first ? Math.min(1, 600 / first.naturalWidth) : 1;
  const w = first ? first.naturalWidth * scale : 600;
  const hgt = first ? first.naturalHeight * scale : 510;
  const c = canvasOf(w, hgt);
  const g = c.getContext('2d');
  layers.forEach((l, i) => {
    if (!images[i]) return;
    g.globalAlpha = l.opacity ?? 1;
    g.drawImage(images[i], ...fit(images[i], c.width, c.height, 'contain'));
  });
  g.globalAlpha = 1;
  for (const knob of pedal.knobs || []) {
    const img = await loadImage(knob.isToggle ? knob.toggleOffUrl : knob.knobUrl || pedal.knobUrl);
    // Inside the box, as the player keeps it.
    const size = (knob.sizePercent / 100) * c.width;
    const inside = (v, length) => Math.min(Math.max(v, size / 2), length - size / 2);
    const x = inside((knob.xPercent / 100) * c.width, c.width);
    const y = inside((knob.yPercent / 100) * c.height, c.height);
    g.save();
    g.translate(x, y);
    if (!knob.isToggle) g.rotate(((-135 + 270 * snap(knob, knob.value)) * Math.PI) / 180);
    if (img) {
      const sw = knob.toggleSprite && knob.isToggle ? img.naturalWidth / 2 : img.naturalWidth;
      const sh = (size * img.naturalHeight) / sw;
      g.drawImage(img, 0, 0, sw, img.naturalHeight, -size / 2, -sh / 2, size, sh);
    } else {
      g.fillStyle = '#2a2d33';
      g.beginPath(); g.arc(0, 0, size / 2, 0, Math.PI * 2); g.fill();
    }
    g.restore();
  }
  for (const t of pedal.texts || []) {
    if (t.visible === false) continue;
    g.font = `${t.bold ? 'bold ' : ''}${t.italic ? 'italic ' : ''}${(t.fontSizePercent / 100) * c.width}px sans-serif`;
    g.fillStyle = /^#[0-9a-f]{6}$/i.test(t.colour) ? t.colour : '#000000';
    g.globalAlpha = t.alpha ?? 1;
    g.textAlign = 'center';
    g.textBaseline = 'middle';
    g.fillText(String(t.text), (t.xPercent / 100) * c.width, (t.yPercent / 100) * c.height);
    g.globalAlpha = 1;
  }
  return c.toDataURL('image/png');
}

// Stores the current pedal's thumbnail as drawn here. A pedal without a picture has nothing
// to draw its controls on: its card draws it plain.
export async function saveThumbnail(region) {
  const state = getState();
  const index = state.currentPedalIndex | 0;
  const pedal = (state.pedals || [])[index];
  if (!pedal || !hasPicture(pedal)) return;
  const dataUrl = await pedalThumbnail(pedal);
  showAnswer(region, await request('savePedalThumbnail', [index, dataUrl], pedal.id !== undefined ? { pedalId: pedal.id } : {}));
}
