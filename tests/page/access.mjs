// Keyboard reach, names, dialogs, contrast, layouts from the smallest to the largest window,
// and an accessibility scan of every screen and dialog.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import * as fixtures from './support/fixtures.mjs';
import { withPage } from './support/page.mjs';
import { SEARCH, DETAILS, NOTICES } from './screens.mjs';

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

describe('access', () => {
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
