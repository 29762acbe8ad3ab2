// The keyboard is never lost: a dialog answers only what its own button said, whatever an
// earlier opening said; Tab and Shift+Tab go round from anywhere, the body included; what
// closes or goes leaves the focus on a control (or the screen's heading) that is still there.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import * as fixtures from './support/fixtures.mjs';
import { withPage } from './support/page.mjs';
import { keepReturnValueOnEscape } from './support/dialogs.mjs';

const PATCH = { __patch: true };
const show = (p, screen) => p.click(`#tab-${screen}`);
const focused = (p) => p.js(() => {
  const e = document.activeElement;
  return !e || e === document.body ? 'body' : e.id || e.getAttribute('aria-label') || e.textContent.trim();
});
// Where the focus is once it has had time to reach want: a dialog's close event, which gives
// the focus back, comes a task after the dialog shows closed.
const focusedOnceAt = async (p, want) => {
  await p.wait((w) => {
    const e = document.activeElement;
    return e && e !== document.body && (e.id || e.getAttribute('aria-label') || e.textContent.trim()) === w;
  }, want).catch(() => {});
  return focused(p);
};

const chosen = {
  ...fixtures.state(), quickSetupNamFolder: '/caps/Fuzz', quickSetupFolderLabel: 'Fuzz',
  quickSetupNamFiles: ['gain_1.nam', 'gain_2.nam'],
  quickSetupMappingRows: [{ key: 'gain', name: 'Gain', count: 2, readOnlyKey: false, controlType: 'knob' }],
};

describe('the keyboard is never lost', () => {
  // Each dialog whose answer is read: how it is confirmed, each way out tried after that, and
  // what the page sends only when it was confirmed (or only when it was not).
  const DIALOGS = [
    {
      dialog: '#delete-dialog', screen: 'library', opener: 'button[aria-label="Delete Blue Fuzz"]',
      confirm: (p) => p.click('#delete-dialog button[value=delete]'), confirmed: 'deletePedal',
      outs: [['Escape', (p) => p.press('Escape')], ['Keep', (p) => p.click('#delete-dialog button[value=cancel]')]],
    },
    {
      dialog: '#signin-dialog', screen: 'tone3000', opener: '#tone-login',
      // The program's answer to the sign-in closes it as done.
      confirm: async (p) => {
        await p.js(() => { __fake.hold.delete('loginTone3000'); __fake.release('loginTone3000'); __fake.hold.add('loginTone3000'); });
      },
      notConfirmed: 'cancelTone3000Authorization',
      outs: [['Escape', (p) => p.press('Escape')], ['Cancel sign-in', (p) => p.click('#signin-dialog button[value=cancel]')]],
    },
  ];
  for (const { dialog, screen, opener, confirm, confirmed, notConfirmed, outs } of DIALOGS) {
    for (const [way, out] of outs) {
      it(`${dialog}: ${way} after a confirming close answers no, under WebKitGTK's rule`, () => withPage({}, async (p) => {
        await p.open(undefined, { loginTone3000: PATCH, cancelTone3000Authorization: PATCH });
        await keepReturnValueOnEscape(p);
        await p.js(() => __fake.hold.add('loginTone3000'));
        const opened = async () => {
          await show(p, screen);
          await p.focus(opener);
          await p.press('Enter');
          await p.wait((d) => document.querySelector(d).open, dialog);
        };
        await opened();
        await p.clearSent();
        await confirm(p);
        await p.wait((d) => !document.querySelector(d).open, dialog);
        // The answer goes out from the close event, a task after the dialog shows closed.
        if (confirmed) await p.lastCall(confirmed);
        await p.wait(() => !document.body.classList.contains('busy'));
        await p.js(() => new Promise((r) => setTimeout(r, 300)));
        const first = (await p.sent()).map((c) => c.name);
        if (notConfirmed) assert.ok(!first.includes(notConfirmed), `the confirming close sent ${first}`);

        await opened();
        await p.clearSent();
        await out(p);
        await p.wait((d) => !document.querySelector(d).open, dialog);
        // The close event answers, then gives the focus back; then time for a request it sent.
        if (notConfirmed) await p.lastCall(notConfirmed);
        await p.wait(() => document.activeElement && document.activeElement !== document.body).catch(() => {});
        await p.js(() => new Promise((r) => setTimeout(r, 300)));
        const names = (await p.sent()).map((c) => c.name);
        if (confirmed) assert.ok(!names.includes(confirmed), `${way} sent ${names}`);
        if (notConfirmed) assert.ok(names.includes(notConfirmed), `${way} sent ${names}`);
        assert.notEqual(await focused(p), 'body', `${way} left the focus nowhere`);
        await p.js(() => { __fake.held = []; });
      }));
    }
  }

  it('a dialog opened with nothing focused gives the focus to the screen\'s heading', () => withPage({}, async (p) => {
    await p.open();
    for (const close of [(q) => q.press('Escape'), (q) => q.click('#audio-close')]) {
      await p.js(() => document.activeElement?.blur());
      assert.equal(await focused(p), 'body');
      // As the program's menu opens it.
      await p.js(() => window.__StompforgeOpenAudioSettings());
      await p.wait(() => document.querySelector('#audio-dialog').open && document.querySelector('#audio-buffer'));
      await close(p);
      await p.wait(() => !document.querySelector('#audio-dialog').open);
      assert.equal(await focusedOnceAt(p, 'heading-player'), 'heading-player');
      await p.press('Tab');
      assert.notEqual(await focused(p), 'body');
    }
  }));

  it('Tab and Shift+Tab go round from the body, wherever the browser would go on from', () => withPage({}, async (p) => {
    await p.open();
    for (const screen of ['player', 'library', 'settings']) {
      await show(p, screen);
      const [first, last] = await p.js(() => {
        const items = [...document.querySelectorAll('button, [href], input, select, textarea, [tabindex]')]
          .filter((e) => !e.disabled && e.tabIndex >= 0 && e.getClientRects().length && !e.closest('dialog'));
        items.forEach((e, i) => { e.dataset.order = String(i); });
        return [items[0].dataset.order, items[items.length - 1].dataset.order];
      });
      // The browser would go on from the last control, past the page's end.
      await p.focus(`[data-order="${last}"]`);
      await p.js(() => document.activeElement.blur());
      await p.press('Tab');
      assert.equal(await p.js(() => document.activeElement.dataset.order), first, `${screen}: Tab from the body`);
      await p.focus(`[data-order="${first}"]`);
      await p.js(() => document.activeElement.blur());
      await p.press('Shift+Tab');
      assert.equal(await p.js(() => document.activeElement.dataset.order), last, `${screen}: Shift+Tab from the body`);
    }
    // A click on no control: Tab goes on from there.
    await p.click('.brand');
    await p.press('Tab');
    assert.equal(await focused(p), 'tab-player');
  }));

  it('Tab goes on from the card that took a deleted pedal\'s place, past the knobs its picture draws', () => withPage({}, async (p) => {
    const plain = { ...fixtures.state(0), pedals: ['Amber Drive', 'Blue Fuzz', 'Coral Echo'].map((n, i) => fixtures.pictureless(i, n)) };
    await p.open(plain, { deletePedal: { ...plain, pedals: [plain.pedals[0], plain.pedals[2]] } });
    await show(p, 'library');
    assert.ok(await p.count('.pedal-card [inert] [tabindex="0"]') > 0, 'the cards draw no knobs');
    await p.focus('button[aria-label="Delete Blue Fuzz"]');
    await p.press('Enter');
    await p.wait(() => document.querySelector('#delete-dialog').open);
    await p.click('#delete-dialog button[value=delete]');
    await p.wait(() => document.activeElement?.getAttribute('aria-label') === 'Coral Echo');
    await p.press('Tab');
    assert.equal(await focused(p), 'Favourite Coral Echo');
    await p.press('Shift+Tab');
    assert.equal(await focused(p), 'Delete Amber Drive');
  }));

  it('a row removed, a note hidden and an edit left leave the focus on the control nearest', () => withPage({}, async (p) => {
    await p.open(undefined, {
      chooseQuickSetupNamFolder: chosen, chooseControlImage: { __patch: true, controlImageDataUrl: fixtures.KNOB },
      hideDonationDisclaimer: { __patch: true, showDonationDisclaimer: false },
      getPedalSetup: { setup: { name: 'Blue Fuzz', namFolder: '/p/Blue Fuzz/NAM', mappingRows: [] }, namFiles: ['a.nam'] },
      forgetQuickSetupNamFolder: { ...chosen, quickSetupNamFolder: '', quickSetupNamFiles: [], quickSetupMappingRows: [] },
    });
    await show(p, 'setup');
    await p.click('#choose-nam-folder');
    await p.wait(() => document.querySelector('#remove-control-0'));
    for (let n = 1; n <= 2; n++) {
      await p.click('#add-text');
      await p.click('#add-layer');
      await p.wait((k) => document.querySelectorAll('.layer-thumb').length === k, n);
    }
    const removals = [
      ['remove-text-1', 'remove-text-0'], ['remove-text-0', 'add-text'],
      ['remove-layer-1', 'remove-layer-0'], ['remove-layer-0', 'add-layer'],
      ['remove-control-0', 'extra-bass'],
    ];
    for (const [remove, next] of removals) {
      await p.focus(`#${remove}`);
      await p.press('Enter');
      assert.equal(await focusedOnceAt(p, next), next, `after ${remove}`);
    }

    await show(p, 'settings');
    await p.focus('#donation-note button:nth-child(2)');
    await p.press('Enter');
    await p.wait(() => document.querySelector('#donation-note').hidden);
    assert.equal(await focusedOnceAt(p, 'website-page'), 'website-page');

    // Stop editing goes back to the card's Edit, where the edit began.
    await show(p, 'library');
    await p.focus('button[aria-label="Edit Blue Fuzz"]');
    await p.press('Enter');
    await p.wait(() => document.querySelector('#setup-name')?.value === 'Blue Fuzz');
    await p.focus('#stop-editing');
    await p.press('Enter');
    await p.wait(() => document.body.dataset.screen === 'library' && !document.querySelector('#stop-editing'));
    assert.equal(await focusedOnceAt(p, 'Edit Blue Fuzz'), 'Edit Blue Fuzz');
    assert.equal(await p.attr('#tab-library', 'aria-current'), 'page');
  }));
});
