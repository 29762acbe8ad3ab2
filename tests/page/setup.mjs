// Making and editing pedals: what is typed and chosen shows at once, a rename in the editor
// is followed, the default layout keeps to the enclosure, and controls stay inside the
// pedal's box on every screen.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import * as fixtures from './support/fixtures.mjs';
import { withPage } from './support/page.mjs';
import { readPng } from './support/pixels.mjs';

const show = (p, screen) => p.click(`#tab-${screen}`);
const rect = (p, css) => p.js((c) => {
  const r = document.querySelector(c)?.getBoundingClientRect();
  return r && { l: r.left, t: r.top, r: r.right, b: r.bottom, w: r.width, h: r.height };
}, css);
const within = (a, b) => a.l >= b.l - 0.5 && a.r <= b.r + 0.5 && a.t >= b.t - 0.5 && a.b <= b.b + 0.5;
const frames = (p) => p.js(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

// A capture folder chosen with these rows, whose names carry a value of each row's key, as
// the folder the program detected them in.
const chosen = (rows, folder = '/caps') => ({ ...fixtures.state(), quickSetupNamFolder: folder, quickSetupFolderLabel: 'caps',
  quickSetupNamFiles: ['Drive_1_Tone_3.nam', ...rows.some((r) => !/^(Drive|Tone)_$/.test(r.key)) ? [`${rows.map((r) => `${r.key}1`).join('_')}.nam`] : []],
  quickSetupMappingRows: rows });
const row = (key, name, count = 3) => ({ key, name, count, readOnlyKey: false, controlType: 'knob' });

describe('making pedals', () => {
  it('typed layout numbers move the control at once, and neither typing nor a drag scrolls the page', () => withPage({ width: 933, height: 697 }, async (p) => {
    await p.open(undefined, { chooseQuickSetupNamFolder: chosen([row('Drive_', 'Drive')]) });
    await show(p, 'setup');
    await p.click('#choose-nam-folder');
    await p.wait(() => document.querySelector('.preview-box .knob'));
    const centreX = async () => { const k = await rect(p, '.preview-box .knob'); const s = await rect(p, '.preview-box .pedal-stage'); return (k.l + k.w / 2 - s.l) / s.w * 100; };
    await p.focus('#knob-0-xPercent');
    await p.press('Control+a', '3', '3');
    assert.ok(Math.abs(await centreX() - 33) < 1, `across ${await centreX()}`);
    await p.press('Backspace', '0', 'Enter');
    assert.ok(Math.abs(await centreX() - 30) < 1, `across ${await centreX()}`);
    assert.equal(await p.js(() => document.activeElement.id), 'knob-0-xPercent');
    // The keyboard in a layout field far below, the preview in view: a drag moves the control
    // and the page stays where it is.
    await p.js(() => window.scrollTo(0, 0));
    assert.ok((await rect(p, '#knob-0-xPercent')).t > 697, 'the field shows with the preview');
    const knob = await rect(p, '.preview-box .knob');
    await p.page.mouse.move(knob.l + knob.w / 2, knob.t + knob.h / 2);
    await p.page.mouse.down();
    await p.page.mouse.move(knob.l + knob.w / 2 + 40, knob.t + knob.h / 2, { steps: 4 });
    await p.page.mouse.up();
    await p.wait(() => Number(document.querySelector('#knob-0-xPercent').value) > 35);
    await frames(p);
    assert.equal(await p.js(() => window.scrollY), 0);
    assert.equal(await p.js(() => document.activeElement.id), 'knob-0-xPercent');
    await p.shot('setup-layout-typed');
  }));

  it('a redrawn preview has its picture\'s proportions at once, so typing moves nothing on the page', () => withPage({ width: 933, height: 697 }, async (p) => {
    const s = fixtures.state();
    s.pedals[1] = fixtures.pedal(1, 'Tall Fuzz', { backgroundUrl: fixtures.dataUrl(300, 400, [40, 160, 60, 255]) });
    await p.open(s, { getPedalSetup: { setup: {} } });
    await show(p, 'library');
    await p.click('button[aria-label="Edit Tall Fuzz"]');
    // The first drawing has learnt the picture's shape (its load event, which on a busy machine
    // comes some frames after the picture reads as complete).
    await p.wait(() => {
      const stage = document.querySelector('.preview-box .pedal-stage');
      return stage && getComputedStyle(stage).aspectRatio === '300 / 400';
    });
    await frames(p);
    for (const [field, value] of [['#knob-0-xPercent', '40'], ['#setup-colour', '#2050C0']]) {
      // Read before the pictures of the new drawing could load: where they decode late (the
      // program's web view), a stage drawn in another shape meanwhile moved the page.
      const [before, after, isRedrawn] = await p.js(([f, v]) => {
        const stage = () => document.querySelector('.preview-box .pedal-stage');
        const old = stage();
        const shape = getComputedStyle(old).aspectRatio;
        const input = document.querySelector(f);
        input.value = v;
        input.dispatchEvent(new Event('input', { bubbles: true }));
        return [shape, getComputedStyle(stage()).aspectRatio, stage() !== old];
      }, [field, value]);
      assert.deepEqual([before, after, isRedrawn], ['300 / 400', '300 / 400', true], field);
    }
  }));

  it('the default layout keeps every control inside the enclosure, for one to five controls', () => withPage({}, async (p) => {
    const rows = (n) => Array.from({ length: n }, (_, i) => row(`K${i}_`, `K${i}`));
    const replies = { __sequence: [1, 2, 3, 4, 5].map((n) => chosen(rows(n), `/caps-${n}`)) };
    await p.open(undefined, { chooseQuickSetupNamFolder: replies });
    await show(p, 'setup');
    for (const n of [1, 2, 3, 4, 5]) {
      await p.click('#choose-nam-folder');
      await p.wait((k) => document.querySelectorAll('.preview-box .knob').length === k, n);
      await p.wait(() => document.querySelector('.preview-box img.layer.base')?.complete);
      // Each control's four outermost points lie on the enclosure's opaque picture.
      const outside = await p.js(() => {
        const img = document.querySelector('.preview-box img.layer.base');
        const c = document.createElement('canvas');
        c.width = img.naturalWidth; c.height = img.naturalHeight;
        const g = c.getContext('2d');
        g.drawImage(img, 0, 0);
        const s = img.getBoundingClientRect();
        const opaque = (x, y) => g.getImageData(Math.round((x - s.left) / s.width * c.width), Math.round((y - s.top) / s.height * c.height), 1, 1).data[3] > 200;
        return [...document.querySelectorAll('.preview-box .knob')].map((k) => k.getBoundingClientRect())
          .filter((r) => ![[r.left + 1, r.top + r.height / 2], [r.right - 1, r.top + r.height / 2], [r.left + r.width / 2, r.top + 1], [r.left + r.width / 2, r.bottom - 1]]
            .every(([x, y]) => opaque(x, y)))
          .map((r) => [Math.round(r.left), Math.round(r.top)]);
      });
      assert.deepEqual(outside, [], `${n} controls`);
      // Nor on one another.
      const knobs = await p.js(() => [...document.querySelectorAll('.preview-box .knob')].map((k) => { const r = k.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; }));
      for (const [i, a] of knobs.entries())
        for (const b of knobs.slice(i + 1)) assert.ok(a[2] <= b[0] || b[2] <= a[0] || a[3] <= b[1] || b[3] <= a[1], `${n} controls overlap`);
    }
    await p.shot('setup-default-layout-5');
  }));

  it('a chosen picture shows at once, keeping its proportions; the layer note and the fresh form', () => withPage({}, async (p) => {
    const s = fixtures.state();
    await p.open(s, { forgetQuickSetupNamFolder: s, getPedalSetup: { setup: { name: 'Blue Fuzz', mappingRows: [] } } });
    // 600 x 800, a circle of radius 100 in its middle.
    const picture = await p.js(() => {
      const c = document.createElement('canvas');
      c.width = 600; c.height = 800;
      const g = c.getContext('2d');
      g.fillStyle = '#2060c0'; g.fillRect(0, 0, 600, 800);
      g.fillStyle = '#f0c020'; g.beginPath(); g.arc(300, 400, 100, 0, Math.PI * 2); g.fill();
      return c.toDataURL('image/png');
    });
    const withPicture = { ...s, quickSetupPictureDataUrl: picture, quickSetupPictureName: 'portrait.png' };
    await p.setReply('chooseQuickSetupPicture', withPicture);
    await show(p, 'setup');
    assert.ok(await p.js(() => [...document.querySelectorAll('#setup-body button')].find((b) => b.textContent === 'Detect controls again').disabled),
      'detecting needs a folder');
    assert.match(await p.text('#layer-hint'), /covers the whole pedal/);
    await p.clickText('Choose picture...');
    await p.lastCall('chooseQuickSetupPicture');
    await p.wait(() => document.querySelector('#setup-design').value === 'picture');
    // The preview's colour layer shows the circle round.
    const layer = await p.wait(() => {
      const img = document.querySelector('.preview-box img.layer.colour');
      return img?.complete && img.naturalWidth && img.src.startsWith('data:image/png') ? img.src : null;
    }).then((url) => url.jsonValue());
    const drawn = readPng(Buffer.from(layer.slice(layer.indexOf(',') + 1), 'base64'));
    const box = { l: drawn.width, t: drawn.height, r: -1, b: -1 };
    for (let y = 0; y < drawn.height; y++)
      for (let x = 0; x < drawn.width; x++) {
        const [r, g, b] = drawn.pixel(x, y);
        if (r > 200 && g > 150 && b < 100) Object.assign(box, { l: Math.min(box.l, x), r: Math.max(box.r, x), t: Math.min(box.t, y), b: Math.max(box.b, y) });
      }
    Object.assign(box, { w: box.r - box.l + 1, h: box.b - box.t + 1 });
    assert.ok(Math.abs(box.w / box.h - 1) < 0.05, `the circle drawn ${box.w} x ${box.h}`);
    await p.shot('setup-picture-chosen');
    // A picture chosen while editing is gone from the next new pedal.
    await p.setReply('getState', withPicture);
    await show(p, 'library');
    await p.click('.pedal-card:nth-child(2) button:nth-child(3)');
    await p.wait(() => document.querySelector('#setup-name')?.value === 'Blue Fuzz');
    await p.clearSent();
    await p.clickText('Stop editing');
    await p.lastCall('forgetQuickSetupNamFolder');
    await p.wait(() => document.querySelector('#heading-setup').textContent === 'New pedal'
      && !document.querySelector('#setup-body').textContent.includes('portrait.png'));
  }));

  it('a rename in the editor that changes a knob\'s values says so, and Save keeps the knobs', () => withPage({}, async (p) => {
    const s = fixtures.state();
    const rows = [row('Drive_', 'Drive', 3), row('Tone_', 'Tone', 2)];
    const files = ['Drive_10_Tone_3.nam', 'Drive_1_Tone_3.nam', 'Drive_5_Tone_3.nam', 'Drive_1_Tone_7.nam'];
    const editing = { ...s, quickSetupNamFolder: '/p/Blue Fuzz/NAM', quickSetupFolderLabel: 'NAM', quickSetupNamFiles: files, quickSetupMappingRows: rows };
    const renamed = { ...editing, quickSetupNamFiles: ['Drive_10_Tone_3.nam', 'Drive_2_Tone_3.nam', 'Drive_5_Tone_3.nam', 'Drive_1_Tone_7.nam'],
      quickSetupMappingRows: [row('Drive_', 'Drive', 4), row('Tone_', 'Tone', 2)] };
    await p.open(s, { getPedalSetup: { setup: { name: 'Blue Fuzz', namFolder: editing.quickSetupNamFolder, mappingRows: rows } },
      renameQuickSetupNamFile: renamed, updatePedalSetup: renamed, savePedalThumbnail: renamed, forgetQuickSetupNamFolder: s });
    await p.setReply('getState', editing);
    await show(p, 'library');
    await p.click('.pedal-card:nth-child(2) button:nth-child(3)');
    await p.wait(() => document.querySelector('#nam-file-1')?.value === 'Drive_1_Tone_3.nam');
    await p.clearAndType('#nam-file-1', 'Drive_2_Tone_3.nam');
    await p.press('Enter');
    assert.deepEqual((await p.lastCall('renameQuickSetupNamFile')).params, [1, 'Drive_2_Tone_3.nam']);
    await p.wait(() => document.querySelector('#capture-note')?.textContent.includes('Drive now has 4 positions'));
    assert.equal(await p.js(() => document.querySelector('#setup-remap').checked), false);
    await p.shot('editor-capture-renamed');
    await p.click('#setup-submit');
    const req = (await p.lastCall('updatePedalSetup')).params[0];
    assert.equal(req.remapControls, false);
    assert.deepEqual(req.mappingRows.map((r) => r.count), [4, 2]);
    assert.equal(req.visualState.knobs.length, 3);
  }));

  it('after a rename the keyboard follows the renamed file to its row in the sorted list, and the note says what the knobs now play', () => withPage({}, async (p) => {
    const s = fixtures.state();
    const sorted = (names) => [...names].sort();
    const files = sorted(Array.from({ length: 30 }, (_, i) => `Drive_${i + 1}.nam`));
    const editing = { ...s, quickSetupNamFolder: '/p/Blue Fuzz/NAM', quickSetupFolderLabel: 'NAM',
      quickSetupNamFiles: files, quickSetupMappingRows: [row('Drive_', 'Drive', 30)] };
    const now = sorted([...files.filter((f) => f !== 'Drive_10.nam'), 'Drive_99.nam']);
    const renamed = { ...editing, quickSetupNamFiles: now, quickSetupMappingRows: [row('Drive_', 'Drive', 30)] };
    // The pedal's record keeps the key as it was typed, without the separator the detection adds.
    await p.open(s, { getPedalSetup: { setup: { name: 'Blue Fuzz', namFolder: editing.quickSetupNamFolder, mappingRows: [row('drive', 'Drive', 29)] } },
      renameQuickSetupNamFile: renamed });
    await p.setReply('getState', editing);
    await show(p, 'library');
    await p.click('button[aria-label="Edit Blue Fuzz"]');
    const from = files.indexOf('Drive_10.nam');
    const to = now.indexOf('Drive_99.nam');
    await p.wait((i) => document.querySelector(`#nam-file-${i}`)?.value === 'Drive_10.nam', from);
    await p.clearAndType(`#nam-file-${from}`, 'Drive_99.nam');
    await p.press('Enter');
    await p.wait((i) => document.querySelector(`#nam-file-${i}`)?.value === 'Drive_99.nam', to);
    // A later redraw (the program's state after the rename) keeps the row in the list's view.
    await p.push({ __patch: true, activeNamFileName: 'Drive_5.nam' });
    const [focused, inList] = await p.js(() => {
      const list = document.querySelector('.file-list').getBoundingClientRect();
      const row = document.activeElement.getBoundingClientRect();
      return [document.activeElement.id, row.top >= list.top - 1 && row.bottom <= list.bottom + 1];
    });
    assert.deepEqual([focused, inList], [`nam-file-${to}`, true]);
    // What the program gave the knob with the rename is what the note says.
    assert.match(await p.text('#capture-note'), /Drive now has 30 positions\. The knobs play by the new names now\./);
    // A second Enter renames the same capture, not the one now in its old row.
    await p.clearSent();
    await p.press('Enter');
    assert.deepEqual((await p.lastCall('renameQuickSetupNamFile')).params, [to, 'Drive_99.nam']);
  }));

  it('an edited pedal keeps its look: Save sends a colour layer only for a look changed, and the preview shows what goes', () => withPage({}, async (p) => {
    const s = fixtures.state();
    // Made with the form (a colour layer of its own); imported (its background alone); imported
    // and saved once (a setup record, still no colour layer).
    s.pedals[0] = fixtures.pedal(0, 'Amber Drive', { setupMode: 'quick', pedalColourUrl: fixtures.dataUrl(150, 128, [40, 80, 160, 255]) });
    s.pedals[2] = fixtures.pedal(2, 'Cedar Boost', { setupMode: 'quick' });
    await p.open(s, { getPedalSetup: { setup: {} }, updatePedalSetup: s, savePedalThumbnail: { __patch: true } });
    const layers = () => p.js(() => [...document.querySelectorAll('.preview-box img.layer')].map((i) => i.classList[1]));
    const editAndSave = async (name, change) => {
      await show(p, 'library');
      await p.click(`button[aria-label="Edit ${name}"]`);
      await p.wait((n) => document.querySelector('#setup-name')?.value === n, name);
      await change();
      const preview = await layers();
      const ownLook = await p.js(() => {
        const hint = document.querySelector('#own-look-hint');
        return hint && !hint.hidden ? hint.textContent.split(' ')[0] : '';
      });
      await p.clearSent();
      await p.click('#setup-submit');
      const req = (await p.lastCall('updatePedalSetup')).params[0];
      await p.wait(() => document.querySelector('#heading-setup').textContent === 'New pedal');
      return { preview, ownLook, sendsColour: /^data:image\/png;base64,./.test(req.visualState.pedalColourDataUrl ?? ''), name: req.name };
    };
    const colourShown = () => p.wait(() => document.querySelector('.preview-box img.layer.colour')?.src.startsWith('data:image/png'));

    // One the form coloured shows its own colour layer, as the player does, and keeps it; the
    // form's layer is made meanwhile, before the pedals that must not show it are edited.
    const made = await editAndSave('Amber Drive', () =>
      p.wait((own) => document.querySelector('.preview-box img.layer.colour')?.src === own, s.pedals[0].pedalColourUrl));
    assert.deepEqual(made, { preview: ['background', 'colour'], ownLook: '', sendsColour: false, name: 'Amber Drive' });

    for (const name of ['Blue Fuzz', 'Cedar Boost']) {
      const kept = await editAndSave(name, () => p.clearAndType('#setup-name', `${name} II`));
      assert.deepEqual(kept, { preview: ['background'], ownLook: 'This', sendsColour: false, name: `${name} II` }, name);
    }

    const changes = [
      ['Cedar Boost', () => p.clearAndType('#setup-colour', '#2050C0')],
      ['Blue Fuzz', () => p.page.selectOption('#setup-design', 'picture')],
    ];
    for (const [name, change] of changes) {
      const changed = await editAndSave(name, async () => { await change(); await colourShown(); });
      assert.deepEqual(changed, { preview: ['background', 'colour'], ownLook: 'Save', sendsColour: true, name }, name);
    }
  }));

  it('controls placed outside the pedal\'s picture are drawn inside it; a card without a thumbnail of its own draws the pedal', () => withPage({ width: 933, height: 697 }, async (p) => {
    const s = fixtures.state();
    // As an imported config.json with a knob at x 0, y -100 gives it, and without thumb.png.
    s.pedals[0] = fixtures.pedal(0, 'Amber Drive', { thumbUrl: fixtures.BACKGROUND });
    s.pedals[0].knobs[0] = { ...s.pedals[0].knobs[0], xPercent: 0, yPercent: -78, sizePercent: 20 };
    await p.open(s, { importPedalFolder: s, savePedalThumbnail: { __patch: true } });
    await p.wait(() => document.querySelector('#stage-holder img.layer')?.complete);
    const stage = await rect(p, '#stage-holder .pedal-stage');
    for (const css of ['#stage-holder .knob[data-knob="0"]', '#stage-holder .switch', '#stage-holder .led'])
      assert.ok(within(await rect(p, css), stage), css);
    // What lies above the pedal answers the pointer.
    const previous = await rect(p, '#pedal-prev');
    assert.equal(await p.js(([x, y]) => document.elementFromPoint(x, y)?.id, [previous.l + previous.w / 2, previous.t + previous.h / 2]), 'pedal-prev');
    await p.shot('player-control-outside-its-picture');
    await show(p, 'library');
    await p.wait(() => document.querySelector('.pedal-card .thumb.drawn .knob'));
    const card = await rect(p, '.pedal-card .thumb.drawn');
    const drawn = await rect(p, '.pedal-card .thumb.drawn .pedal-stage');
    assert.ok(within(drawn, card) && drawn.w > 0.9 * card.w, JSON.stringify({ card, drawn }));
    assert.ok(within(await rect(p, '.pedal-card .thumb.drawn .knob'), drawn));
    assert.equal(await p.count('.pedal-card img.thumb'), 2);
    await p.shot('library-card-drawn');
    // An imported pedal gets the thumbnail the page draws of it.
    await p.clearSent();
    await p.click('.toolbar button:nth-child(1)');
    const thumb = await p.lastCall('savePedalThumbnail');
    assert.equal(thumb.params[0], 0);
    assert.ok(thumb.params[1].startsWith('data:image/png;base64,'));
  }));
});

describe('the editor shows what is saved and what plays', () => {
  it('a stepped knob stands at the step that plays, and a turn moves it one step', () => withPage({ width: 933, height: 697 }, async (p) => {
    const s = fixtures.state();
    // Two and four positions, both at the value 0.5, which plays the second and the third.
    s.pedals[0].knobs[0] = fixtures.knob(0, 0, 'Tone', 0.5, { stepCount: 1 });
    s.pedals[0].knobs[1] = fixtures.knob(0, 1, 'Drive', 0.5, { stepCount: 3 });
    await p.open(s);
    const drawn = (i) => p.js((k) => {
      const el = document.querySelector(`#stage-holder .knob[data-knob="${k}"]`);
      return [el.style.getPropertyValue('--angle'), el.getAttribute('aria-valuetext')];
    }, i);
    await p.wait(() => document.querySelector('#stage-holder .knob[data-knob="1"]'));
    assert.deepEqual(await drawn(0), ['135deg', 'Position 2 of 2']);
    assert.deepEqual(await drawn(1), ['45deg', 'Position 3 of 4']);
    await p.shot('player-stepped-knobs');
    await p.focus('#stage-holder .knob[data-knob="0"]');
    await p.press('ArrowLeft');
    assert.deepEqual(await drawn(0), ['-135deg', 'Position 1 of 2']);
    await p.focus('#stage-holder .knob[data-knob="1"]');
    await p.press('ArrowDown');
    assert.deepEqual(await drawn(1), ['-45deg', 'Position 2 of 4']);
    await p.press('ArrowUp', 'ArrowUp');
    assert.deepEqual(await drawn(1), ['135deg', 'Position 4 of 4']);
  }));

  it('the New pedal preview draws the switch and LED pictures chosen, and choosing one moves nothing', () => withPage({ width: 933, height: 697 }, async (p) => {
    const s = fixtures.state();
    s.controlAssets = {
      knob: [{ id: 'dial.png', name: 'dial', url: fixtures.KNOB }],
      toggle: [{ id: 'bat.png', name: 'bat', url: fixtures.dataUrl(30, 30, [20, 200, 20, 255]) }],
      led: [{ id: 'lamp.png', name: 'lamp', url: fixtures.dataUrl(30, 30, [20, 20, 200, 255]) }],
    };
    const folder = { ...chosen([{ key: 'Boost', name: 'Boost', count: 2, readOnlyKey: false, controlType: 'toggle', value0: 'Clean' }]), controlAssets: s.controlAssets };
    await p.open(s, { chooseQuickSetupNamFolder: folder });
    await show(p, 'setup');
    await p.click('#choose-nam-folder');
    await p.wait(() => document.querySelector('.preview-box .switch'));
    // Unchosen, the template's pictures, as the pedal made gets them: one frame of each.
    assert.deepEqual(await p.js(() => [document.querySelector('.preview-box .switch img')?.getAttribute('src'),
      document.querySelector('.preview-box .led img')?.getAttribute('src')]), ['template/toggle-1.png', 'template/led-1.png']);
    for (const [type, url] of [['toggle', s.controlAssets.toggle[0].url], ['led', s.controlAssets.led[0].url]]) {
      const button = `#use-${type}-${type === 'toggle' ? 'bat' : 'lamp'}\\.png`;
      await p.page.locator(button).scrollIntoViewIfNeeded();
      const before = await rect(p, button);
      await p.click(button);
      await frames(p);
      const after = await rect(p, button);
      assert.equal(after.t, before.t, `choosing a ${type} picture moves the form`);
      assert.equal(await p.attr(button, 'aria-pressed'), 'true');
      const css = type === 'toggle' ? '.preview-box .switch img' : '.preview-box .led img';
      await p.wait(([c, u]) => document.querySelector(c)?.getAttribute('src') === u, [css, url]);
    }
    // A square picture is one frame: it shows whole.
    assert.equal(await p.js(() => document.querySelector('.preview-box .switch .sprite').classList.contains('strip')), false);
    await p.js(() => document.querySelector('.preview-box').scrollIntoView());
    await p.shot('setup-preview-chosen-switch-and-led');
  }));

  it('a New pedal message goes once the name is typed again; the editor names the kept enclosure', () => withPage({ width: 933, height: 697 }, async (p) => {
    const s = fixtures.state();
    await p.open(s, { quickSetupPedal: { __patch: true, error: 'A pedal with this name already exists.' },
      getPedalSetup: { setup: {}, enclosurePictureDataUrl: fixtures.BACKGROUND, enclosurePictureName: 'pedal-rohling.png' } });
    await show(p, 'setup');
    await p.clearAndType('#setup-name', 'Amber Drive');
    await p.click('#setup-submit');
    await p.wait(() => document.querySelector('#setup-name-error')?.textContent === 'A pedal with this name already exists.');
    await p.typeInto('#setup-name', ' II');
    assert.equal(await p.text('#setup-name-error'), '');
    await show(p, 'library');
    await p.click('button[aria-label="Edit Blue Fuzz"]');
    await p.wait(() => document.querySelector('#heading-setup').textContent === 'Edit Blue Fuzz');
    assert.equal(await p.js(() => document.querySelector('#choose-enclosure').nextElementSibling.textContent), 'pedal-rohling.png');
    p.expectUnanswered.add('savePedalThumbnail');
  }));
});
