// Keyboard reach, names, dialogs, contrast, layouts from the smallest to the largest window,
// and an accessibility scan of every screen and dialog.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import * as fixtures from './support/fixtures.mjs';
import { withPage } from './support/page.mjs';
import { SEARCH, DETAILS, NOTICES } from './screens.mjs';
import { readPng } from './support/pixels.mjs';

const SCREENS = ['player', 'library', 'setup', 'tone3000', 'settings'];
const show = (p, screen) => p.click(`#tab-${screen}`);

// Replies that fill every screen: a chosen capture folder, search results, notices.
function fullReplies() {
  const chosen = { ...fixtures.state(), quickSetupNamFolder: '/caps/Fuzz', quickSetupFolderLabel: 'Fuzz',
    quickSetupNamFiles: ['gain_1.nam', 'gain_2.nam'],
    quickSetupMappingRows: [{ key: 'gain', name: 'Gain', count: 2, readOnlyKey: false, controlType: 'knob' }],
    controlAssets: { knob: [{ id: 'k.png', name: 'k', url: fixtures.KNOB }], toggle: [], led: [] } };
  return {
    chooseQuickSetupNamFolder: chosen, searchTone3000: SEARCH, tone3000Details: DETAILS, fetchNotices: NOTICES,
    loginTone3000: { canceled: true }, cancelTone3000Authorization: { __patch: true },
    getPedalSetup: { setup: { name: 'Blue Fuzz', namFolder: '/p/Blue Fuzz/NAM', mappingRows: [] }, namFiles: ['a.nam'] },
  };
}

// Every screen and dialog drawn in turn with its content; visit(name) runs on each.
async function everyView(p, visit) {
  for (const screen of SCREENS) {
    await show(p, screen);
    if (screen === 'setup') {
      await p.click('#choose-nam-folder');
      await p.wait(() => document.querySelector('#nam-file-0'));
    }
    if (screen === 'tone3000') {
      await p.click('#tone-search');
      await p.wait(() => document.querySelectorAll('#tone-results .tone-card').length === 2);
    }
    if (screen === 'settings') {
      await p.click('#fetch-notices');
      await p.wait(() => document.querySelector('#notices .notice.update'));
    }
    await visit(screen);
  }
  await show(p, 'library');
  await p.click('.pedal-card:nth-child(2) button:nth-child(3)');
  await p.wait(() => document.querySelector('#setup-name')?.value === 'Blue Fuzz');
  await visit('editor');
  const dialogs = [
    ['library', '.pedal-card .danger', '#delete-dialog'],
    ['player', '#audio-button', '#audio-dialog'],
    ['tone3000', '#tone-login', '#signin-dialog'],
    ['tone3000', '#tone-results .tone-card button', '#tone-dialog'],
  ];
  for (const [screen, opener, dialog] of dialogs) {
    await show(p, screen);
    await p.click(opener);
    await p.wait((d) => document.querySelector(d).open, dialog);
    if (dialog === '#audio-dialog') await p.wait(() => document.querySelector('#audio-buffer'));
    if (dialog === '#tone-dialog') await p.wait(() => document.querySelector('#tone-dialog-body .file-list button'));
    await visit(dialog.slice(1));
    await p.press('Escape');
    await p.wait((d) => !document.querySelector(d).open, dialog);
  }
}

const luminance = (rgb) => {
  const [r, g, b] = rgb.map((v) => v / 255).map((v) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4));
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
};
const contrast = (a, b) => {
  const [x, y] = [luminance(a), luminance(b)].sort((m, n) => n - m);
  return (x + 0.05) / (y + 0.05);
};

// How thick the focus ring is where it crosses the middle of the left, right and bottom edges:
// the longest run of pixels that the focus changed by a contrast of 3:1 or more, read from a
// picture of the control focused and one with the focus taken away. The top edge is left out:
// a knob shows its value above itself while focused.
async function ringWidths(p) {
  const box = await p.js(() => {
    const r = document.activeElement.getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height, vw: innerWidth, vh: innerHeight };
  });
  const margin = 14;
  const x0 = Math.max(0, Math.floor(box.x) - margin);
  const y0 = Math.max(0, Math.floor(box.y) - margin);
  const clip = { x: x0, y: y0, width: Math.min(box.vw, Math.ceil(box.x + box.width) + margin) - x0,
    height: Math.min(box.vh, Math.ceil(box.y + box.height) + margin) - y0 };
  const focused = readPng(await p.page.screenshot({ clip }));
  const control = await p.page.evaluateHandle(() => document.activeElement);
  await control.evaluate((e) => e.blur());
  const plain = readPng(await p.page.screenshot({ clip }));
  // Back, so that Tab goes on from it.
  await control.evaluate((e) => e.focus({ preventScroll: true }));
  const changed = (x, y) => x >= 0 && y >= 0 && x < focused.width && y < focused.height &&
    contrast(focused.pixel(x, y), plain.pixel(x, y)) >= 3;
  const run = (points) => {
    let best = 0;
    let now = 0;
    for (const [x, y] of points) { now = changed(x, y) ? now + 1 : 0; best = Math.max(best, now); }
    return best;
  };
  const [left, top] = [Math.round(box.x) - x0, Math.round(box.y) - y0];
  const [right, bottom] = [left + Math.round(box.width) - 1, top + Math.round(box.height) - 1];
  const [midX, midY] = [Math.round((left + right) / 2), Math.round((top + bottom) / 2)];
  const line = (from, to, at) => Array.from({ length: Math.abs(to - from) + 1 }, (_, i) => at(from + Math.sign(to - from) * i));
  return {
    left: run(line(left + 6, left - margin, (x) => [x, midY])),
    right: run(line(right - 6, right + margin, (x) => [x, midY])),
    bottom: run(line(bottom - 6, bottom + margin, (y) => [midX, y])),
  };
}

describe('access', () => {
  it('every control shows its focus as a ring of 2 px at 3:1, unlike the chosen mark, on every screen and dialog', () =>
    withPage({ width: 933, height: 672 }, async (p) => {
      await p.open(undefined, fullReplies());
      await p.js(() => __fake.hold.add('loginTone3000'));
      const faint = [];
      let checked = 0;
      await everyView(p, async (view) => {
        const inDialog = view !== 'editor' && !SCREENS.includes(view);
        const scope = inDialog ? `#${view}` : 'body';
        const count = await p.js((s) => [...document.querySelector(s).querySelectorAll('button, [href], input, select, textarea, [tabindex]')]
          .filter((e) => !e.disabled && e.tabIndex >= 0 && e.getClientRects().length && !e.closest(s === 'body' ? 'dialog' : 'x-none')).length, scope);
        if (!inDialog) await p.focus(view === 'editor' ? '#heading-setup' : `#heading-${view}`);
        for (let i = 0; i < count; i++) {
          await p.press('Tab');
          const name = await p.js(() => {
            const e = document.activeElement;
            return e.id || e.getAttribute('aria-label') || e.textContent.trim().slice(0, 30) || e.outerHTML.slice(0, 60);
          });
          const widths = await ringWidths(p);
          checked++;
          if (Math.min(widths.left, widths.right, widths.bottom) < 2) faint.push(`${view} ${name}: ${JSON.stringify(widths)}`);
        }
      });
      await p.js(() => { __fake.held = []; });
      assert.ok(checked > 100, `only ${checked} controls`);
      assert.deepEqual(faint, []);
      // The chosen swatch is marked inside its box; the focus rings it outside.
      await show(p, 'settings');
      const chosen = await p.js(() => {
        const s = getComputedStyle(document.querySelector('.swatch[aria-pressed="true"]'));
        return [s.outlineStyle, s.boxShadow.includes('inset')];
      });
      assert.deepEqual(chosen, ['none', true]);
    }));

  it('Tab and Shift+Tab go round inside the page on every screen', () => withPage({ width: 933, height: 672 }, async (p) => {
    await p.open(undefined, fullReplies());
    for (const screen of SCREENS) {
      await show(p, screen);
      const [first, last] = await p.js(() => {
        for (const e of document.querySelectorAll('[data-order]')) delete e.dataset.order;
        const items = [...document.querySelectorAll('button, [href], input, select, textarea, [tabindex]')]
          .filter((e) => !e.disabled && e.tabIndex >= 0 && e.getClientRects().length && !e.closest('dialog'));
        items.forEach((e, i) => { e.dataset.order = String(i); });
        return [items[0].dataset.order, items[items.length - 1].dataset.order];
      });
      await p.focus(`[data-order="${last}"]`);
      await p.press('Tab');
      assert.equal(await p.js(() => document.activeElement.dataset.order), first, `${screen}: Tab past the last`);
      await p.press('Shift+Tab');
      assert.equal(await p.js(() => document.activeElement.dataset.order), last, `${screen}: Shift+Tab before the first`);
    }
  }));

  it('a focused field shows below the top bar, and the focus comes back after Stop editing and a chooser', () =>
    withPage({ width: 933, height: 672 }, async (p) => {
      await p.open(undefined, fullReplies());
      const belowBar = (css) => p.js((c) => document.querySelector(c).getBoundingClientRect().top >=
        document.querySelector('.top').getBoundingClientRect().bottom, css);
      await show(p, 'setup');
      await p.click('#choose-nam-folder');
      await p.wait(() => document.querySelector('#nam-file-0'));
      await p.focus('#setup-category');
      await p.js(() => window.scrollTo(0, document.body.scrollHeight));
      await p.press('Shift+Tab');
      assert.equal(await p.js(() => document.activeElement.id), 'setup-manufacturer');
      assert.ok(await belowBar('#setup-manufacturer'), 'Shift+Tab left the field under the bar');
      await p.press('Shift+Tab');
      assert.ok(await belowBar('#setup-name'), 'Shift+Tab left the name under the bar');
      // A chooser answered while the form was drawn anew gives the focus back to its button.
      await p.js(() => __fake.hold.add('chooseQuickSetupPicture'));
      await p.focus('#choose-picture');
      await p.press('Enter');
      await p.wait(() => __fake.held.some((c) => c.name === 'chooseQuickSetupPicture'));
      await p.push({ __patch: true, quickSetupPictureName: '' });
      await p.setReply('chooseQuickSetupPicture', { canceled: true });
      await p.js(() => { __fake.hold.delete('chooseQuickSetupPicture'); __fake.release('chooseQuickSetupPicture'); });
      await p.wait(() => document.activeElement?.id === 'choose-picture');
      // Stop editing goes back to the library, on the Edit the edit began from, in view.
      await show(p, 'library');
      await p.click('.pedal-card:nth-child(2) button:nth-child(3)');
      await p.wait(() => document.querySelector('#setup-name')?.value === 'Blue Fuzz');
      await p.js(() => window.scrollTo(0, document.body.scrollHeight));
      await p.focus('#stop-editing');
      await p.press('Enter');
      await p.wait(() => document.activeElement?.getAttribute('aria-label') === 'Edit Blue Fuzz' && !document.querySelector('#stop-editing'));
      assert.ok(await belowBar('button[aria-label="Edit Blue Fuzz"]'), 'the Edit button is under the bar');
    }));

  it('a text added to the layout keeps the form within the window', () => withPage({ width: 933, height: 672 }, async (p) => {
    await p.open(undefined, fullReplies());
    await show(p, 'setup');
    await p.click('#add-text');
    await p.wait(() => document.querySelector('#text-0'));
    const overflow = await p.js(() => document.documentElement.scrollWidth - window.innerWidth);
    assert.ok(overflow <= 0, `the page is ${overflow}px wider than the window`);
    const submit = await p.js(() => { const r = document.querySelector('#setup-submit').getBoundingClientRect(); return r.right + 8 <= innerWidth; });
    assert.ok(submit, 'Create pedal ends less than its ring from the edge');
  }));

  it('Tab reaches every control of each screen, and every control has a name', () => withPage({}, async (p) => {
    await p.open();
    for (const screen of SCREENS) {
      await show(p, screen);
      const controls = await p.js(() => [...document.querySelectorAll('button, select, input, [role=slider]')]
        .filter((e) => e.offsetParent !== null && !e.disabled && !e.closest('dialog')).length);
      await p.focus('.skip');
      const seen = new Set();
      for (let i = 0; i < controls + 20; i++) {
        await p.press('Tab');
        seen.add(await p.js(() => {
          const e = document.activeElement;
          return e.id || e.outerHTML.slice(0, 120) + [...e.parentNode.children].indexOf(e);
        }));
      }
      assert.ok(seen.size >= controls, `${screen}: Tab reached ${seen.size} of ${controls}`);
      const unnamed = await p.js((s) => [...document.querySelectorAll(
        `#screen-${s} button, #screen-${s} select, #screen-${s} input, [role=slider]`)]
        .filter((e) => e.offsetParent !== null)
        .filter((e) => !(e.getAttribute('aria-label') || e.labels?.length || e.textContent.trim()))
        .map((e) => e.outerHTML.slice(0, 80)), screen);
      assert.deepEqual(unnamed, [], screen);
    }
  }));

  it('layouts fit from the smallest to the largest window', () => withPage({}, async (p) => {
    await p.open();
    for (const [width, height] of [[311, 224], [933, 672], [2799, 2016]]) {
      await p.page.setViewportSize({ width, height });
      for (const screen of SCREENS) {
        await show(p, screen);
        const overflow = await p.js(() => document.documentElement.scrollWidth - window.innerWidth);
        assert.ok(overflow <= 0, `${screen} at ${width}x${height} overflows by ${overflow}px`);
      }
      await show(p, 'player');
      await p.shot(`player-${width}x${height}`);
    }
  }));

  it('text on every accent colour meets the contrast minimum', () => withPage({}, async (p) => {
    await p.open();
    const colours = ['neutral', '#D94F3D', '#E8A33D', '#4FA85A', '#3D8BD9', '#8E5BD9', '#D95BA8',
      '#000000', '#FFFFFF', '#777777', '#808080', '#FFFF00', '#0000FF', '#00FF00', '#FF0000', '#12AB34'];
    for (const colour of colours) {
      await p.push({ __patch: true, accentColor: colour });
      const ratio = await p.js(() => {
        const lum = (c) => {
          const m = c.match(/\d+/g).map(Number).slice(0, 3).map((v) => v / 255)
            .map((v) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4));
          return 0.2126 * m[0] + 0.7152 * m[1] + 0.0722 * m[2];
        };
        const s = getComputedStyle(document.querySelector('#mute'));
        const [a, b] = [lum(s.color), lum(s.backgroundColor)].sort((x, y) => y - x);
        return (a + 0.05) / (b + 0.05);
      });
      assert.ok(ratio >= 4.5, `${colour}: ${ratio.toFixed(2)}`);
    }
  }));

  it('Escape closes each dialog, which held the focus, and gives the focus back', () => withPage({}, async (p) => {
    await p.open(undefined, fullReplies());
    const openers = [
      ['library', '.pedal-card .danger', '#delete-dialog'],
      ['player', '#audio-button', '#audio-dialog'],
      ['tone3000', '#tone-login', '#signin-dialog'],
      ['tone3000', '#tone-results .tone-card button', '#tone-dialog'],
    ];
    await p.js(() => __fake.hold.add('loginTone3000'));
    for (const [screen, opener, dialog] of openers) {
      await show(p, screen);
      if (dialog === '#tone-dialog') {
        await p.click('#tone-search');
        await p.wait(() => document.querySelector('#tone-results .tone-card button'));
      }
      await p.focus(opener);
      await p.press('Enter');
      await p.wait((d) => document.querySelector(d).open, dialog);
      // Focus stays inside while it is open.
      for (let i = 0; i < 6; i++) {
        await p.press('Tab');
        assert.ok(await p.js((d) => document.querySelector(d).contains(document.activeElement), dialog), dialog);
      }
      await p.press('Escape');
      await p.wait((d) => !document.querySelector(d).open, dialog);
      // The close event that gives the focus back comes a task after the dialog shows closed.
      await p.wait((o) => document.activeElement === document.querySelector(o), opener).catch(() => {});
      assert.ok(await p.js((o) => document.activeElement === document.querySelector(o), opener), dialog);
    }
    await p.js(() => { __fake.held = []; });
  }));

  for (const [width, height] of [[1280, 900], [311, 224]]) {
    it(`an accessibility scan finds nothing serious or critical at ${width}x${height}`, () =>
      withPage({ width, height }, async (p) => {
        await p.open(undefined, fullReplies());
        await p.js(() => __fake.hold.add('loginTone3000'));
        const found = [];
        await everyView(p, async (view) => {
          for (const problem of await p.axe()) found.push(`${view}: ${problem}`);
          if (width !== 1280) await p.shot(`${view}-${width}x${height}`);
        });
        await p.js(() => { __fake.held = []; });
        assert.deepEqual(found, []);
      }));
  }
});
