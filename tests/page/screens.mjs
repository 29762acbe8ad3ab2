// Library, settings, audio, quick setup, editor and TONE3000: the request each action sends,
// and what shows.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import * as fixtures from './support/fixtures.mjs';
import { withPage } from './support/page.mjs';

const PATCH = { __patch: true };
export const TYPED = 'Grüße ñ 🎸 "q" \\ <b>&amp; ~!@#$%^*()_+{}|:?`-=[];\',./';

function tone(i) {
  return { id: `t${i}`, title: `Tone ${i}`, creator: 'maker', creatorAvatarUrl: fixtures.THUMB,
    imageUrl: 'http://insecure.example/x.png', gear: 'pedal', architecture: 'a2', downloadCount: 7 };
}
export const SEARCH = { tones: [tone(1), tone(2)], page: 1, totalPages: 2, total: 30 };
export const DETAILS = { tone: { ...tone(1), description: 'A tone.' }, architecture: 'a2', modelCount: 2,
  models: [{ id: 'm1', name: 'Low', architecture: 'a2' }, { id: 'm2', name: 'High', architecture: 'a2' }] };
export const NOTICES = { latestVersion: '1.0.7', updateUrl: 'https://example.invalid/dl', releaseNotes: 'Fixes.',
  updateAvailable: true, news: [{ id: 'n1', kicker: 'News', title: 'Hello', body: 'Body', actionLabel: 'Read',
    actionUrl: 'https://example.invalid/n1' }] };

// Each row: an action, the request it must send, and its params (null: not compared).
async function runRows(p, rows) {
  const calls = [];
  for (const [action, name, params] of rows) {
    await p.clearSent();
    await action();
    const call = await p.lastCall(name);
    if (params !== null) assert.deepEqual(call.params, params, name);
    calls.push(call);
  }
  return calls;
}

const show = (p, screen) => p.click(`#tab-${screen}`);
const clickIn = (p, root, text) => p.js(([r, t]) =>
  [...document.querySelectorAll(`${r} button`)].find((x) => x.textContent === t).click(), [root, text]);

describe('screens', () => {
  it('library: favourite, folders, import, delete after a confirmation', () => withPage({}, async (p) => {
    await p.open(undefined, { deletePedal: fixtures.state(2), importPedalFolder: fixtures.state(4), savePedalThumbnail: PATCH });
    await show(p, 'library');
    await p.shot('library');
    const calls = await runRows(p, [
      [() => p.click('.pedal-card .fav'), 'toggleFavorite', ['Amber Drive']],
      [() => p.click('.toolbar button:nth-child(2)'), 'choosePedalsFolder', []],
      [() => p.click('.toolbar button:nth-child(3)'), 'resetPedalsFolder', []],
      [() => p.click('.toolbar button:nth-child(1)'), 'importPedalFolder', []],
      [async () => { await p.click('.pedal-card:nth-child(2) .danger'); await p.shot('library-delete');
        await p.click('#delete-dialog button[value=delete]'); }, 'deletePedal', [1]],
    ]);
    assert.equal(calls.at(-1).pedalId, 'pedal-1');
    await p.wait(() => document.querySelectorAll('.pedal-card').length === 2);
    // The busy state is drawn before a request that blocks the program.
    assert.deepEqual(await p.js(() => ({ importPedalFolder: __fake.busy.importPedalFolder,
      deletePedal: __fake.busy.deletePedal, toggleFavorite: __fake.busy.toggleFavorite })),
    { importPedalFolder: true, deletePedal: true, toggleFavorite: false });
    // Escape keeps the pedal and gives focus back to its delete button.
    await p.clearSent();
    await p.click('.pedal-card .danger');
    assert.ok(await p.js(() => document.querySelector('#delete-dialog').open));
    await p.press('Escape');
    assert.equal(await p.js(() => document.querySelector('#delete-dialog').open), false);
    // The close event gives the focus back, a task after the dialog shows closed.
    await p.wait(() => document.activeElement?.classList.contains('danger')).catch(() => {});
    assert.ok(await p.js(() => document.activeElement.classList.contains('danger')));
    assert.deepEqual((await p.sent()).filter((c) => c.name === 'deletePedal'), []);
  }));

  it('library: after a delete the focus goes to the next card, or to the heading when none is left', async (t) => {
    // Pedals before, the card deleted, the pedals after, and where the focus lands.
    const rows = [
      ['a middle card', 3, 2, 2, '.pedal-card:nth-child(2)'],
      ['the last card', 3, 3, 2, '.pedal-card:nth-child(2)'],
      ['the only card', 1, 1, 0, '#heading-library'],
    ];
    for (const [what, before, nth, after, focused] of rows) {
      await t.test(what, () => withPage({}, async (p) => {
        await p.open(fixtures.state(before), { deletePedal: fixtures.state(after) });
        const thrown = [];
        p.page.on('pageerror', (e) => thrown.push(e.message));
        await show(p, 'library');
        const name = await p.text(`.pedal-card:nth-child(${nth}) h2`);
        await p.focus(`.pedal-card:nth-child(${nth}) .danger`);
        await p.press('Enter');
        await p.wait(() => document.querySelector('#delete-dialog').open);
        await p.click('#delete-dialog button[value=delete]');
        await p.lastCall('deletePedal');
        await p.wait((css) => document.activeElement === document.querySelector(css), focused);
        assert.equal(await p.text('#announcer'), `${name} deleted.`);
        assert.deepEqual(thrown, []);
        // The program's next patch (the loader's) draws the list again: the focus stays.
        await p.push({ __patch: true, activeNamFileName: 'Loading...' });
        assert.ok(await p.js((css) => document.activeElement === document.querySelector(css), focused));
        await p.shot(`library-after-delete-${nth}-of-${before}`);
        // The keyboard goes on from there: the focused card's own buttons come next.
        if (after) {
          await p.press('Tab');
          assert.equal(await p.js(() => document.activeElement.closest('.pedal-card') !== null), true);
        }
      }));
    }
  });

  it('New pedal never shows or renames the captures of a pedal edited before', () => withPage({}, async (p) => {
    const s = fixtures.state();
    // The program's answers as they were before it forgot an edit's folder by itself.
    const editing = { ...s, quickSetupNamFolder: '/home/user/Pedals/Blue Fuzz/NAM', quickSetupFolderLabel: 'NAM',
      quickSetupNamFiles: ['drive_10_tone_3.nam'] };
    await p.open(s, {
      getPedalSetup: { setup: { name: 'Blue Fuzz', namFolder: editing.quickSetupNamFolder, mappingRows: [] } },
      updatePedalSetup: editing, savePedalThumbnail: editing, forgetQuickSetupNamFolder: s,
    });
    const edit = async () => {
      await p.setReply('getState', editing);
      await show(p, 'library');
      await p.click('.pedal-card:nth-child(2) button:nth-child(3)');
      await p.wait(() => document.querySelector('#nam-file-0')?.value === 'drive_10_tone_3.nam'
        && document.querySelector('#heading-setup').textContent === 'Edit Blue Fuzz');
      await p.clearSent();
    };
    const showsNewPedal = () => p.wait(() => document.querySelector('#heading-setup').textContent === 'New pedal'
      && !document.querySelector('#nam-file-0') && document.querySelector('#setup-body .path').textContent === 'No folder chosen.');
    // Ways out of an edit: saving it, Stop editing, and the New pedal tab.
    const leave = [
      async () => { await p.click('#setup-submit'); await p.wait(() => document.body.dataset.screen === 'player'); await show(p, 'setup'); },
      () => p.clickText('Stop editing'),
      () => show(p, 'setup'),
    ];
    for (const way of leave) {
      await edit();
      await way();
      await p.lastCall('forgetQuickSetupNamFolder');
      await showsNewPedal();
      assert.deepEqual((await p.sent()).filter((c) => c.name === 'renameQuickSetupNamFile'), []);
    }
    await p.shot('new-pedal-after-edit');
    // A folder chosen in New pedal stays while other screens are looked at.
    const chosen = { ...s, quickSetupNamFolder: '/caps', quickSetupFolderLabel: 'caps', quickSetupNamFiles: ['a_b.nam'] };
    await p.setReply('chooseQuickSetupNamFolder', chosen);
    await p.click('#choose-nam-folder');
    await p.wait(() => document.querySelector('#nam-file-0')?.value === 'a_b.nam');
    await p.clearSent();
    await show(p, 'player');
    await show(p, 'setup');
    assert.equal(await p.js(() => document.querySelector('#nam-file-0')?.value), 'a_b.nam');
    assert.deepEqual((await p.sent()).map((c) => c.name), []);
  }));

  it('settings: accent, appearance, notices, links', () => withPage({}, async (p) => {
    await p.open(undefined, {
      setNoticeConsent: PATCH, setStartupNotice: PATCH, fetchNotices: NOTICES, markNewsItemSeen: PATCH,
      dismissNewsItem: PATCH, skipNoticeVersion: PATCH, openNoticeLink: PATCH, hideDonationDisclaimer: PATCH,
      openDonationPage: PATCH, openWebsitePage: PATCH, setAppearance: fixtures.state(),
      chooseMainBackground: { __patch: true, mainBackgroundCandidatePath: '/pics/bg.png',
        mainBackgroundUrl: fixtures.THUMB, mainBackgroundName: 'bg.png' },
    });
    await show(p, 'settings');
    await runRows(p, [
      [() => p.click('.swatch[data-colour="#3D8BD9"]'), 'setAccentColor', ['#3D8BD9']],
      [async () => { await p.clearAndType('#accent-field', '#12ab34'); await p.press('Enter'); }, 'setAccentColor', ['#12ab34']],
      [() => p.click('#notice-consent'), 'setNoticeConsent', [true]],
      [() => p.click('#show-updates'), 'setStartupNotice', ['updates', false]],
      [() => p.click('#show-news'), 'setStartupNotice', ['news', false]],
      [() => p.click('#show-donation'), 'setStartupNotice', ['donation', false]],
      [() => p.click('#fetch-notices'), 'fetchNotices', []],
      [() => p.click('#notices .notice.update button'), 'openNoticeLink', ['https://example.invalid/dl']],
      [() => p.click('#notices .notice.update button:nth-child(2)'), 'skipNoticeVersion', ['1.0.7']],
      [() => p.click('.notice-list .notice button:nth-child(2)'), 'markNewsItemSeen', ['n1']],
      [() => p.click('.notice-list .notice button:nth-child(3)'), 'dismissNewsItem', ['n1']],
      [() => p.click('#donation-note button'), 'openDonationPage', []],
      [() => p.click('#donation-note button:nth-child(2)'), 'hideDonationDisclaimer', []],
      [() => clickIn(p, '#screen-settings', 'Stompforge website'), 'openWebsitePage', []],
      [() => clickIn(p, '#screen-settings', 'Choose background...'), 'chooseMainBackground', []],
      [() => p.click('#save-background'), 'setAppearance', ['#12ab34', 'replace', '/pics/bg.png']],
      [() => clickIn(p, '#screen-settings', 'Default background'), 'setAppearance', ['neutral', 'reset']],
    ]);
    await p.shot('settings');
    // A busy button gives the keyboard focus back once its work is done.
    await p.focus('#fetch-notices');
    await p.press('Enter');
    await p.wait(() => document.activeElement?.id === 'fetch-notices' && !document.activeElement.disabled);
    // A colour that is no colour stays in the field with its message.
    await p.clearAndType('#accent-field', 'red');
    await p.press('Enter');
    await p.wait(() => document.querySelector('#look-error').textContent.includes('six hexadecimal'));
    assert.equal(await p.js(() => document.querySelector('#accent-field').value), 'red');
  }));

  it('settings that could not be read say why above the controls', () => withPage({}, async (p) => {
    const problem = 'settings.json is larger than 8 MiB, so it was not read: the settings show their defaults, and the next change keeps the file aside as settings.json.unreadable-1 (or the next free number) before writing a new one.';
    await p.open({ ...fixtures.state(), settingsFileProblem: problem });
    await show(p, 'settings');
    await p.wait(() => !document.querySelector('#settings-file-problem').hidden);
    assert.equal(await p.js(() => document.querySelector('#settings-file-problem').textContent), problem);
    await p.shot('settings-file-problem');
  }));

  it('a settings write that fails says its cause beside its control, and the control shows what is stored', () => withPage({}, async (p) => {
    const cause = 'settings.json could not be written (No space left on device).';
    const failed = (sentence) => ({ __patch: true, error: `${sentence}: ${cause}` });
    const inNotices = (css) => async () => {
      await p.click('#fetch-notices');
      await p.wait(() => document.querySelector('.notice-list'));
      await p.click(css);
    };
    // Screen, the control, how it is used, the request, its answer and the region that shows it.
    const rows = [
      ['settings', '.swatch[data-colour="#4FA85A"]', null, 'setAccentColor', 'The accent color could not be saved', '#look-error'],
      ['settings', '#accent-field', async () => { await p.clearAndType('#accent-field', '#123456'); await p.press('Enter'); },
        'setAccentColor', 'The accent color could not be saved', '#look-error'],
      ['settings', '#screen-settings .background-row .toolbar button:nth-child(3)', null, 'setAppearance',
        'The appearance settings could not be saved', '#look-error'],
      ['settings', '#notice-consent', null, 'setNoticeConsent', 'The update preference could not be saved', '#notice-error'],
      ['settings', '#show-news', null, 'setStartupNotice', 'The preference could not be saved', '#notice-error'],
      ['settings', '#notices .notice.update button:nth-child(2)', inNotices('#notices .notice.update button:nth-child(2)'), 'skipNoticeVersion',
        'The update preference could not be saved', '#notice-error'],
      ['settings', '.notice-list .notice button:nth-child(3)', inNotices('.notice-list .notice button:nth-child(3)'), 'dismissNewsItem', 'The notice could not be remembered', '#notice-error'],
      ['settings', '#donation-note button:nth-child(2)', null, 'hideDonationDisclaimer',
        'The donation-note preference could not be saved', '#settings-error'],
      ['library', '#screen-library .toolbar button:nth-child(2)', null, 'choosePedalsFolder', 'The Pedals folder could not be saved', '#library-error'],
      ['library', '#screen-library .toolbar button:nth-child(3)', null, 'resetPedalsFolder', 'The Pedals folder could not be saved', '#library-error'],
      ['library', '.pedal-card .fav', null, 'toggleFavorite', 'The favourites could not be saved', '#library-error-0'],
      ['player', '#model-size', async () => { await p.focus('#model-size'); await p.press('ArrowLeft'); },
        'setModelSize', 'The model size could not be saved', '#model-size-error'],
    ];
    await p.open(undefined, { fetchNotices: NOTICES,
      ...Object.fromEntries(rows.map(([, , , name, sentence]) => [name, failed(sentence)])) });
    for (const [screen, control, use, name, sentence, region] of rows) {
      await show(p, screen);
      await p.clearSent();
      await (use ? use() : p.click(control));
      await p.lastCall(name);
      await p.wait(([r, t]) => document.querySelector(r)?.textContent === t, [region, `${sentence}: ${cause}`]);
      // In the control's own part of the screen (no heading between them, a few lines away), whole
      // and in view.
      const place = await p.js(([c, r]) => {
        const [control, shown] = [c, r].map((s) => document.querySelector(s));
        const [first, last] = control.compareDocumentPosition(shown) & Node.DOCUMENT_POSITION_FOLLOWING ? [control, shown] : [shown, control];
        const between = [...document.querySelectorAll('h1, h2')].filter((h) => h.offsetParent
          && first.compareDocumentPosition(h) & Node.DOCUMENT_POSITION_FOLLOWING && h.compareDocumentPosition(last) & Node.DOCUMENT_POSITION_FOLLOWING);
        const box = shown.getBoundingClientRect();
        return { headings: between.map((h) => h.textContent), fits: shown.scrollWidth <= shown.clientWidth + 1,
          inView: box.height > 0 && box.left >= 0 && box.right <= innerWidth && box.top >= 0 && box.bottom <= innerHeight,
          gap: Math.round(Math.max(0, box.top - control.getBoundingClientRect().bottom, control.getBoundingClientRect().top - box.bottom)) };
      }, [control, region]);
      assert.deepEqual({ ...place, gap: place.gap <= 240 }, { headings: [], fits: true, inView: true, gap: true },
        `${name}: ${JSON.stringify(place)}`);
      await p.shot(`failed-${name}`);
    }
    // Nothing was stored: the controls show the stored settings again.
    await show(p, 'settings');
    assert.deepEqual(await p.js(() => ['#notice-consent', '#show-news'].map((c) => document.querySelector(c).checked)), [false, true]);
    assert.equal(await p.js(() => document.querySelector('.swatch[aria-pressed="true"]').dataset.colour), 'neutral');
  }));

  it('audio settings: settings that could not be saved say why in the dialog, above its buttons', () => withPage({}, async (p) => {
    const error = 'The audio settings could not be saved: settings.ini could not be written (No space left on device). '
      + 'The previous settings were restored.';
    await p.open(undefined, { setStandaloneAudioSettings: { __patch: true, error } });
    await p.js(() => window.__StompforgeOpenAudioSettings());
    await p.wait(() => document.querySelector('#audio-buffer'));
    await p.page.selectOption('#audio-buffer', '128');
    await p.click('#audio-apply');
    await p.wait((t) => document.querySelector('#audio-error').textContent === t, error);
    // The settings in force are shown again, and the message sits inside the dialog beside Apply.
    assert.equal(await p.js(() => document.querySelector('#audio-buffer').value), '256');
    const place = await p.js(() => {
      const [d, e, a] = ['#audio-dialog', '#audio-error', '#audio-apply'].map((s) => document.querySelector(s).getBoundingClientRect());
      return { inside: e.left >= d.left && e.right <= d.right && e.bottom <= d.bottom, above: e.bottom <= a.top && a.top - e.bottom < 40 };
    });
    assert.deepEqual(place, { inside: true, above: true });
    await p.shot('audio-not-saved');
  }));

  it('settings: a look request goes out once the one before is answered, with its accent', () => withPage({}, async (p) => {
    await p.open(undefined, { setAppearance: PATCH });
    await show(p, 'settings');
    await p.js(() => __fake.hold.add('setAccentColor'));
    await p.click('.swatch[data-colour="#D94F3D"]');
    await p.lastCall('setAccentColor');
    await clickIn(p, '#screen-settings', 'Default background');
    // A few frames for a request that should not go out.
    await p.js(() => new Promise((done) => { let n = 5; const tick = () => (--n ? requestAnimationFrame(tick) : done()); requestAnimationFrame(tick); }));
    assert.deepEqual((await p.sent()).map((c) => c.name).filter((n) => n === 'setAppearance'), []);
    await p.js(() => { __fake.hold.delete('setAccentColor'); __fake.release('setAccentColor'); });
    assert.deepEqual((await p.lastCall('setAppearance')).params, ['#D94F3D', 'reset']);
  }));

  it('audio settings: apply, its error, and no audio system explained', () => withPage({}, async (p) => {
    await p.open(undefined, { setStandaloneAudioSettings: { __patch: true, error: 'The selected buffer size is not supported.' } });
    await p.js(() => window.__StompforgeOpenAudioSettings());
    await p.wait(() => document.querySelector('#audio-buffer'));
    await p.shot('audio');
    await p.page.selectOption('#audio-buffer', '128');
    await p.click('#audio-apply');
    const call = await p.lastCall('setStandaloneAudioSettings');
    assert.deepEqual(call.params[0], { inputDevice: 'Card In', outputDevice: 'Card Out', sampleRate: 48000,
      bufferSize: 128, inputChannel: 1, outputChannel: 1 });
    await p.wait(() => document.querySelector('#audio-error').textContent.includes('buffer size'));
    await p.press('Escape');
    assert.equal(await p.js(() => document.querySelector('#audio-dialog').open), false);
    // Without a working audio system the panel says why.
    await p.setReply('getStandaloneAudioSettings', { ...fixtures.AUDIO, available: false, inputDevices: [], outputDevices: [] });
    await p.click('#audio-button');
    await p.wait(() => document.querySelector('#audio-body .note'));
    assert.ok(await p.js(() => document.querySelector('#audio-apply').disabled));
    // What "settings.ini" stores, as it is stored: no device is listed to check it against.
    const shown = (id) => p.js((sel) => document.querySelector(sel).selectedOptions[0]?.textContent ?? '', id);
    assert.deepEqual([await shown('#audio-output'), await shown('#audio-output-channel'), await shown('#audio-rate')],
      ['Card Out', '1-2', '48000 Hz']);
    await p.wait(() => document.activeElement === document.querySelector('#audio-close'));
    await p.shot('audio-unavailable');
  }));

  it('audio settings: what runs, what the devices gave, and a dialog that stays put', () => withPage({}, async (p) => {
    const long = { ...fixtures.AUDIO, inputDevices: [...fixtures.AUDIO.inputDevices, { name: 'Mic', channels: 1, sampleRates: [48000] }],
      settings: { ...fixtures.AUDIO.settings, inputDevice: 'USB Audio Interface With A Rather Long Name' } };
    const gave = { ...fixtures.AUDIO, bufferSizes: [32, 64, 96, 128, 144, 192, 256], settings: { ...fixtures.AUDIO.settings, bufferSize: 144 } };
    await p.open(undefined, { getStandaloneAudioSettings: long, setStandaloneAudioSettings: gave });
    await p.js(() => window.__StompforgeOpenAudioSettings());
    await p.wait(() => document.querySelector('#audio-buffer'));
    assert.equal(await p.text('#audio-status'), 'Running: USB Audio Interface With A Rather Long Name in, Card Out out, 48000 Hz, 256 frames per buffer.');
    // Another device changes the lists' widths; the controls stay under the pointer.
    const boxes = () => p.js(() => ['#audio-dialog', '#audio-output', '#audio-apply'].map((c) => {
      const r = document.querySelector(c).getBoundingClientRect();
      return [c, Math.round(r.x), Math.round(r.y), Math.round(r.width), Math.round(r.height)];
    }));
    const before = await boxes();
    await p.page.selectOption('#audio-input', 'Card In');
    await p.wait(() => ![...document.querySelectorAll('#audio-input option')].some((o) => o.textContent.includes('not present')));
    assert.deepEqual(await boxes(), before);
    await p.page.selectOption('#audio-buffer', '128');
    await p.click('#audio-apply');
    await p.wait(() => document.querySelector('#audio-status').textContent.startsWith('Applied.'));
    assert.equal(await p.text('#audio-status'),
      'Applied. The devices gave 144 frames instead of 128. Running: Card In in, Card Out out, 48000 Hz, 144 frames per buffer.');
    assert.equal(await p.js(() => document.querySelector('#audio-buffer').value), '144');
    // Success is not told in the error colour.
    const colours = await p.js(() => [document.querySelector('#audio-status'), document.querySelector('#audio-error')]
      .map((e) => getComputedStyle(e).color));
    assert.notEqual(colours[0], colours[1]);
    assert.equal(await p.text('#audio-error'), '');
    await p.shot('audio-applied');
    await p.press('Escape');

    // On JACK the server's rate and period are shown, not offered, and Apply asks for them.
    const jack = { ...fixtures.AUDIO, driver: 'JACK', bufferSizes: [256],
      inputDevices: [{ name: 'system', channels: 2, sampleRates: [48000] }],
      outputDevices: [{ name: 'system', channels: 2, sampleRates: [48000] }],
      settings: { ...fixtures.AUDIO.settings, inputDevice: 'system', outputDevice: 'system' } };
    await p.setReply('getStandaloneAudioSettings', jack);
    await p.setReply('setStandaloneAudioSettings', jack);
    await p.click('#audio-button');
    await p.wait(() => document.querySelector('#audio-server-note'));
    assert.deepEqual(await p.js(() => ['#audio-rate', '#audio-buffer'].map((c) => {
      const e = document.querySelector(c);
      return [e.disabled, [...e.options].map((o) => o.textContent)];
    })), [[true, ['48000 Hz']], [true, ['256 frames']]]);
    await p.shot('audio-jack');
    // The Apply before sent its own request: only this one's is read.
    await p.clearSent();
    await p.click('#audio-apply');
    const call = await p.lastCall('setStandaloneAudioSettings');
    assert.equal(call.params[0].sampleRate, 48000);
    assert.equal(call.params[0].bufferSize, 256);
  }));

  it('audio settings: a stopped stream is said in the player and the dialog, and an error keeps the buttons in place', () => withPage({}, async (p) => {
    const why = 'The JACK server closed the stream.';
    const away = { ...fixtures.AUDIO, driver: 'JACK', bufferSizes: [256], running: false, stopped: why,
      inputDevices: [{ name: 'system', channels: 2, sampleRates: [48000] }],
      outputDevices: [{ name: 'system', channels: 2, sampleRates: [48000] }],
      settings: { ...fixtures.AUDIO.settings, inputDevice: 'system', outputDevice: 'system' } };
    await p.open(fixtures.state(), { getStandaloneAudioSettings: away,
      setStandaloneAudioSettings: { __patch: true, error: 'The audio system does not answer. The audio starts again by itself when it is back.' } });
    // The player's line comes without moving a control.
    const controls = () => p.js(() => ['#mute', '#input-gain', '#meter-out', '#cpu'].map((c) => {
      const r = document.querySelector(c).getBoundingClientRect();
      return [c, Math.round(r.x), Math.round(r.y)];
    }));
    const playing = await controls();
    await p.js((text) => window.__StompforgeStateChanged({ __patch: true, audioStopped: text }), why);
    await p.wait(() => !document.querySelector('#audio-stopped').hidden);
    assert.equal(await p.text('#audio-stopped'), `Audio stopped: ${why}`);
    assert.deepEqual(await controls(), playing);
    await p.js(() => window.__StompforgeOpenAudioSettings());
    await p.wait(() => document.querySelector('#audio-buffer'));
    assert.equal(await p.text('#audio-status'), `The audio stopped: ${why} It starts again by itself when the audio system is back.`);
    // The devices it ran on, as they were: not "not present", both channels, the rate.
    assert.deepEqual(await p.js(() => ['#audio-input', '#audio-output-channel', '#audio-rate'].map((c) =>
      [...document.querySelector(c).options].map((o) => o.textContent))), [['system'], ['1-2'], ['48000 Hz']]);
    const boxes = () => p.js(() => ['#audio-dialog', '#audio-apply', '#audio-close'].map((c) => {
      const r = document.querySelector(c).getBoundingClientRect();
      return [c, Math.round(r.x), Math.round(r.y), Math.round(r.width), Math.round(r.height)];
    }));
    const before = await boxes();
    await p.click('#audio-apply');
    await p.wait(() => document.querySelector('#audio-error').textContent.includes('does not answer'));
    assert.deepEqual(await boxes(), before);
    await p.shot('audio-stopped');
    // The stream runs again: the player's line goes and the open dialog says what runs.
    await p.setReply('getStandaloneAudioSettings', { ...away, running: true, stopped: '' });
    await p.js(() => window.__StompforgeStateChanged({ __patch: true, audioStopped: '' }));
    await p.wait(() => document.querySelector('#audio-status').textContent.startsWith('Running:'));
    assert.equal(await p.js(() => document.querySelector('#audio-stopped').hidden), true);
    assert.deepEqual((await boxes()).slice(1), before.slice(1));
  }));

  it('audio settings: the open dialog shows the period the server changed the stream to, once', () => withPage({}, async (p) => {
    const jack = { ...fixtures.AUDIO, driver: 'JACK', bufferSizes: [256],
      inputDevices: [{ name: 'system', channels: 2, sampleRates: [48000] }],
      outputDevices: [{ name: 'system', channels: 2, sampleRates: [48000] }],
      settings: { ...fixtures.AUDIO.settings, inputDevice: 'system', outputDevice: 'system' } };
    await p.open(fixtures.state(), { getStandaloneAudioSettings: jack });
    await p.js(() => window.__StompforgeOpenAudioSettings());
    await p.wait(() => document.querySelector('#audio-status').textContent.includes('256 frames per buffer'));
    // The keyboard on the input channel, the one choice a server of two inputs leaves.
    await p.focus('#audio-input-channel');
    await p.setReply('getStandaloneAudioSettings', { ...jack, bufferSizes: [128], settings: { ...jack.settings, bufferSize: 128 } });
    await p.clearSent();
    await p.js(() => window.__StompforgeStateChanged({ __patch: true, audioPeriod: 128 }));
    await p.wait(() => document.querySelector('#audio-status').textContent.includes('128 frames per buffer'));
    assert.deepEqual(await p.js(() => [...document.querySelector('#audio-buffer').options].map((o) => o.textContent)), ['128 frames']);
    assert.equal(await p.js(() => document.activeElement.id), 'audio-input-channel');
    await p.shot('audio-period-changed');
    // Other news leaves the dialog alone, and so does the same period told again.
    await p.js(() => window.__StompforgeStateChanged({ __patch: true, currentPedalIndex: 0 }));
    await p.js(() => window.__StompforgeStateChanged({ __patch: true, audioPeriod: 128 }));
    await p.js(() => new Promise((done) => setTimeout(done, 200)));
    assert.equal((await p.sent()).filter((c) => c.name === 'getStandaloneAudioSettings').length, 1);
  }));

  it('audio settings: devices of one name told apart, the round trip the server reports, and what is missing', () => withPage({}, async (p) => {
    const amps = { ...fixtures.AUDIO, driver: 'PulseAudio', latencyMs: 7.5,
      outputDevices: [{ name: 'amp_out', label: 'AmpOut', channels: 2, sampleRates: [48000] },
        { name: 'amp_out2', label: 'AmpOut (2)', channels: 2, sampleRates: [48000] }],
      settings: { ...fixtures.AUDIO.settings, outputDevice: 'amp_out2' } };
    await p.open(undefined, { getStandaloneAudioSettings: amps, setStandaloneAudioSettings: amps });
    await p.js(() => window.__StompforgeOpenAudioSettings());
    await p.wait(() => document.querySelector('#audio-buffer'));
    assert.deepEqual(await p.js(() => [...document.querySelectorAll('#audio-output option')].map((o) => [o.value, o.textContent])),
      [['amp_out', 'AmpOut'], ['amp_out2', 'AmpOut (2)']]);
    assert.equal(await p.text('#audio-status'), 'Running: Card In in, AmpOut (2) out, 48000 Hz, 256 frames per buffer, 7.5 ms round trip.');
    await p.page.selectOption('#audio-output', 'amp_out');
    await p.click('#audio-apply');
    assert.equal((await p.lastCall('setStandaloneAudioSettings')).params[0].outputDevice, 'amp_out');
    await p.press('Escape');

    const none = 'No audio device was found on ALSA. The PulseAudio server unix:/run/gone/native does not answer, so ALSA was tried instead.';
    await p.setReply('getStandaloneAudioSettings', { ...fixtures.AUDIO, running: false, note: none, inputDevices: [], outputDevices: [] });
    await p.click('#audio-button');
    await p.wait(() => document.querySelector('#audio-note'));
    assert.equal(await p.text('#audio-note'), none);
    await p.shot('audio-no-device');
  }));

  it('quick setup and the editor', () => withPage({}, async (p) => {
    const s = fixtures.state();
    const chosen = { ...s, quickSetupNamFolder: '/caps/Fuzz', quickSetupFolderLabel: 'Fuzz',
      quickSetupNamFiles: ['gain_1.nam', 'gain_2.nam'],
      quickSetupMappingRows: [{ key: 'gain', name: 'Gain', count: 2, readOnlyKey: false, controlType: 'knob' }],
      controlAssets: { knob: [{ id: 'k.png', name: 'k', url: fixtures.KNOB }], toggle: [], led: [] },
      quickSetupPictureDataUrl: fixtures.THUMB, quickSetupPictureName: 'p.png',
      enclosurePictureDataUrl: fixtures.BACKGROUND, enclosurePictureName: 'e.png' };
    const created = { ...chosen, currentPedalIndex: 1 };
    await p.open(s, {
      chooseQuickSetupNamFolder: chosen, prepareQuickSetupMapping: chosen, renameQuickSetupNamFile: chosen,
      chooseQuickSetupPicture: chosen, choosePedalEnclosureImage: chosen,
      chooseControlImage: { ...chosen, controlImageDataUrl: fixtures.LED }, removeControlAsset: chosen,
      quickSetupPedal: created, savePedalThumbnail: created,
      selectQuickSetupTone3000: { ...SEARCH, openTone3000Browser: true },
      getPedalSetup: { setup: { name: 'Blue Fuzz', namFolder: '/p/Blue Fuzz/NAM', mappingRows: [] }, namFiles: ['a.nam'] },
      updatePedalSetup: created, forgetQuickSetupNamFolder: s,
    });
    await show(p, 'setup');
    await runRows(p, [
      [() => p.click('#choose-nam-folder'), 'chooseQuickSetupNamFolder', []],
      [() => clickIn(p, '#setup-body', 'Detect controls again'), 'prepareQuickSetupMapping', []],
      [async () => { await p.clearAndType('#nam-file-0', 'Clean*Tone'); await p.press('Enter'); },
        'renameQuickSetupNamFile', [0, 'Clean*Tone']],
      [() => p.clickText('Choose picture...'), 'chooseQuickSetupPicture', []],
      [() => p.clickText('Choose enclosure image...'), 'choosePedalEnclosureImage', []],
      [() => p.clickText('Add knob image...'), 'chooseControlImage', ['knob']],
      [() => p.clickText('Add image layer...'), 'chooseControlImage', []],
      [() => p.click('button[aria-label="Remove k"]'), 'removeControlAsset', ['knob', 'k.png']],
    ]);
    await p.click('button[aria-label="Use k as knob"]');
    await p.click('#extra-bass');
    await p.typeInto('#setup-name', TYPED);
    await p.typeInto('#setup-manufacturer', 'ASCII ~!@#');
    await p.shot('quick-setup');
    await p.clearSent();
    await p.click('#setup-submit');
    const req = (await p.lastCall('quickSetupPedal')).params[0];
    assert.equal(req.name, TYPED);
    assert.equal(req.manufacturer, 'ASCII ~!@#');
    assert.equal(req.namFolder, '/caps/Fuzz');
    assert.deepEqual(req.extraControls, ['bass']);
    assert.equal(req.mappingRows[0].key, 'gain');
    const visual = req.visualState;
    assert.ok(visual.knobStyleDataUrl.startsWith('data:image/png;base64,'));
    assert.equal(visual.fillImageDataUrl, fixtures.THUMB);
    assert.equal(visual.knobs.length, 2);
    assert.equal(req.advancedLayers.images.length, 1);
    const thumb = await p.lastCall('savePedalThumbnail');
    assert.equal(thumb.params[0], 1);
    assert.ok(thumb.params[1].startsWith('data:image/png;base64,iVBORw0KGgo'));
    assert.equal(thumb.pedalId, 'pedal-1');
    // The editor opens a pedal's setup and saves it under its index and id.
    await show(p, 'library');
    await p.clearSent();
    await p.click('.pedal-card:nth-child(2) button:nth-child(3)');
    let call = await p.lastCall('getPedalSetup');
    assert.deepEqual(call.params, [1]);
    assert.equal(call.pedalId, 'pedal-1');
    await p.wait(() => document.querySelector('#setup-name')?.value === 'Blue Fuzz');
    await p.shot('editor');
    await p.click('#setup-submit');
    call = await p.lastCall('updatePedalSetup');
    assert.equal(call.params[0].slotIndex, 1);
    assert.equal(call.pedalId, 'pedal-1');
    assert.equal(call.params[0].visualState.texts.length, 1);
    // Without a rebuild the pedal's own three controls move; with one, the rows decide.
    assert.equal(call.params[0].visualState.knobs.length, 3);
    assert.equal(call.params[0].remapControls, false);
    // The emptied name comes back only once the editor has drawn the new answer, so the click
    // on the rebuild box cannot land on the form it replaces.
    await p.js(() => { const n = document.querySelector('#setup-name'); n.value = ''; n.dispatchEvent(new Event('input')); });
    await show(p, 'library');
    await p.clearSent();
    await p.click('.pedal-card:nth-child(2) button:nth-child(3)');
    await p.lastCall('getPedalSetup');
    await p.wait(() => document.querySelector('#setup-name')?.value === 'Blue Fuzz' && document.querySelector('#setup-remap'));
    await p.click('#setup-remap');
    await p.click('#setup-submit');
    call = await p.lastCall('updatePedalSetup');
    assert.equal(call.params[0].remapControls, true);
    assert.deepEqual(await p.js(() => [__fake.busy.quickSetupPedal, __fake.busy.updatePedalSetup]), [true, true]);
    // A quick setup from TONE3000 opens the catalogue with the results.
    await show(p, 'setup');
    await p.clickText('From TONE3000...');
    await p.lastCall('selectQuickSetupTone3000');
    await p.wait(() => document.querySelectorAll('#tone-results .tone-card').length === 2);
  }));

  it('typed printable ASCII and UTF-8 arrive exact from each text input', async (t) => {
    const ascii = Array.from({ length: 95 }, (_, i) => String.fromCharCode(32 + i)).join('');
    for (const [label, typed] of [['printable ASCII', ascii], ['UTF-8', TYPED]]) {
      await t.test(label, () => withPage({}, async (p) => {
        const s = fixtures.state();
        const chosen = { ...s, quickSetupNamFolder: '/caps', quickSetupFolderLabel: 'caps', quickSetupNamFiles: ['a.nam'],
          quickSetupMappingRows: [{ key: 'k', name: 'n', count: 2, readOnlyKey: false, controlType: 'toggle', value0: 'v' }] };
        await p.open(s, { chooseQuickSetupNamFolder: chosen, renameQuickSetupNamFile: chosen, quickSetupPedal: chosen,
          savePedalThumbnail: PATCH, forgetQuickSetupNamFolder: s });
        await show(p, 'setup');
        await p.click('#choose-nam-folder');
        await p.lastCall('chooseQuickSetupNamFolder');
        await p.wait(() => document.querySelector('#nam-file-0'));
        await p.click('#extra-volume');
        await p.clickText('Add text');
        const fields = [
          ['#setup-name', (r) => r.name],
          ['#setup-manufacturer', (r) => r.manufacturer],
          ['#setup-category', (r) => r.category],
          ['input[aria-label="Control 1 label"]', (r) => r.mappingRows[0].name],
          ['input[aria-label="Control 1 file name key"]', (r) => r.mappingRows[0].key],
          ['input[aria-label="Control 1 second value"]', (r) => r.mappingRows[0].value0],
          ['input[aria-label="Volume label"]', (r) => r.extraControlLabels.volume],
          ['#text-0', (r) => r.visualState.texts[0].text],
        ];
        for (const [css] of fields) await p.clearAndType(css, typed);
        await p.clearAndType('#nam-file-0', typed);
        await p.press('Enter');
        assert.deepEqual((await p.lastCall('renameQuickSetupNamFile')).params, [0, typed]);
        await p.click('#setup-submit');
        const req = (await p.lastCall('quickSetupPedal')).params[0];
        for (const [css, read] of fields) assert.equal(read(req), typed, css);
      }));
    }
  });

  it('the preview shows the colour typed for the pedal', () => withPage({}, async (p) => {
    await p.open();
    await show(p, 'setup');
    // The centre pixel of the preview's colour layer, once it shows the colour wanted.
    const centre = (hex) => p.wait(async (want) => {
      const img = document.querySelector('.preview-box img.layer.colour');
      if (!img || !img.complete || !img.naturalWidth) return false;
      const c = document.createElement('canvas');
      c.width = img.naturalWidth; c.height = img.naturalHeight;
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0);
      const [r, gr, b] = g.getImageData(c.width >> 1, c.height >> 1, 1, 1).data;
      return '#' + [r, gr, b].map((v) => v.toString(16).padStart(2, '0')).join('').toUpperCase() === want;
    }, hex);
    await centre('#B33A3A');
    await p.clearAndType('#setup-colour', '#20C040');
    await centre('#20C040');
    assert.equal(await p.js(() => document.activeElement.id), 'setup-colour');
  }));

  it('a pedal without pictures shows as its plain enclosure on its library card and in the editor, every control inside', () => withPage({}, async (p) => {
    const s = fixtures.state();
    s.pedals[1] = fixtures.pictureless(1, 'Blue Fuzz');
    await p.open(s, { getPedalSetup: { setup: { name: 'Blue Fuzz', namFolder: '/p/Blue Fuzz/NAM', mappingRows: [] }, namFiles: [] } });
    // Where the pedal's picture goes (root), the enclosure drawn there, its box and its controls.
    const drawn = (root) => p.js((r) => {
      const rect = (e) => { const b = e.getBoundingClientRect(); return { l: b.left, t: b.top, r: b.right, b: b.bottom }; };
      const stage = document.querySelector(`${r} .pedal-stage`);
      return stage && { stage: rect(stage), box: rect(stage.parentElement),
        controls: [...stage.querySelectorAll('.knob, .switch')].map(rect),
        labels: [...stage.querySelectorAll('.plain-label')].map((l) => l.textContent) };
    }, root);
    const within = (a, b) => a.l >= b.l - 0.5 && a.r <= b.r + 0.5 && a.t >= b.t - 0.5 && a.b <= b.b + 0.5;
    const check = async (root, what) => {
      // The enclosure is scaled to its box once the box is laid out: a frame or more after it shows.
      await p.wait((r) => {
        const stage = document.querySelector(`${r} .pedal-stage`);
        if (!stage) return false;
        const [a, b] = [stage.getBoundingClientRect(), stage.parentElement.getBoundingClientRect()];
        return a.left >= b.left - 0.5 && a.right <= b.right + 0.5 && a.top >= b.top - 0.5 && a.bottom <= b.bottom + 0.5;
      }, root).catch(() => {});
      const d = await drawn(root);
      assert.ok(d, `${what}: no enclosure drawn`);
      assert.equal(d.controls.length, 3, what);
      for (const c of d.controls) {
        assert.ok(within(c, d.stage), `${what}: control ${JSON.stringify(c)} outside ${JSON.stringify(d.stage)}`);
        assert.ok(c.r - c.l >= 8, `${what}: control ${JSON.stringify(c)}`);
      }
      // Scaled to its box: inside it, and filling it across or down.
      assert.ok(within(d.stage, d.box), `${what}: ${JSON.stringify(d)}`);
      const fill = Math.max((d.stage.r - d.stage.l) / (d.box.r - d.box.l), (d.stage.b - d.stage.t) / (d.box.b - d.box.t));
      assert.ok(fill > 0.8, `${what}: fills ${fill}`);
      assert.deepEqual(d.labels, ['Gain', 'Level', 'Boost'], what);
    };
    await show(p, 'library');
    await check('.pedal-card:nth-child(2)', 'library card');
    // The cards with pictures keep their thumbnails.
    assert.deepEqual(await p.js(() => [...document.querySelectorAll('.pedal-card')].map((c) => c.querySelector('img.thumb')?.src ?? 'plain')),
      [fixtures.THUMB, 'plain', fixtures.THUMB]);
    assert.deepEqual(await p.axe(), []);
    await p.shot('library-pedal-without-pictures');
    // A narrower window makes the card smaller: the enclosure follows it.
    await p.page.setViewportSize({ width: 600, height: 900 });
    await p.wait(() => document.querySelector('.pedal-card:nth-child(2)').getBoundingClientRect().width < 500);
    await p.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    await check('.pedal-card:nth-child(2)', 'narrower library card');
    await p.page.setViewportSize({ width: 1280, height: 900 });
    await p.click('.pedal-card:nth-child(2) button:nth-child(3)');
    await p.wait(() => document.querySelector('#setup-name')?.value === 'Blue Fuzz');
    await p.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    await check('.preview-box', 'setup preview');
    assert.equal(await p.count('.preview-box .switch'), 1);
    await p.shot('editor-pedal-without-pictures');
    // Saved, it gets no thumbnail: one drawn from it would show none of its controls.
    await p.setReply('updatePedalSetup', { ...s, currentPedalIndex: 1 });
    await p.clearSent();
    await p.click('#setup-submit');
    await p.lastCall('updatePedalSetup');
    await p.wait(() => document.body.dataset.screen === 'player');
    assert.deepEqual((await p.sent()).filter((c) => c.name === 'savePedalThumbnail'), []);
  }));

  it('dragging a control in the preview places it', () => withPage({}, async (p) => {
    const chosen = { ...fixtures.state(), quickSetupNamFolder: '/caps', quickSetupFolderLabel: 'caps',
      quickSetupNamFiles: ['k1.nam', 'k2.nam'], quickSetupMappingRows: [{ key: 'k', name: 'Gain', count: 2, readOnlyKey: false, controlType: 'knob' }] };
    await p.open(undefined, { chooseQuickSetupNamFolder: chosen, quickSetupPedal: { error: 'Please enter a pedal name.' } });
    await show(p, 'setup');
    await p.click('#choose-nam-folder');
    await p.wait(() => document.querySelector('.preview-box .knob'));
    const knob = await p.page.locator('.preview-box .knob').boundingBox();
    const stage = await p.page.locator('.preview-box .pedal-stage').boundingBox();
    const x = knob.x + knob.width / 2;
    const y = knob.y + knob.height / 2;
    await p.page.mouse.move(x, y);
    await p.page.mouse.down();
    await p.page.mouse.move(x + Math.round(stage.width * 0.3), y + Math.round(stage.height * 0.2), { steps: 6 });
    await p.page.mouse.up();
    // From the middle, where a lone control stands, to 80 % across.
    await p.wait(() => Math.abs(Number(document.querySelector('#knob-0-xPercent').value) - 80) < 2);
    assert.ok(Math.abs(Number(await p.js(() => document.querySelector('#knob-0-yPercent').value)) - 66.2) < 2);
    await p.click('#setup-submit');
    const knobs = (await p.lastCall('quickSetupPedal')).params[0].visualState.knobs;
    assert.ok(Math.abs(knobs[0].xPercent - 80) < 2);
    await p.wait(() => document.querySelector('#setup-name-error').textContent === 'Please enter a pedal name.');
    p.expectUnanswered.add('savePedalThumbnail');
  }));

  it('TONE3000: sign-in, search, pages, libraries, details, download progress', () => withPage({}, async (p) => {
    const downloaded = { ...fixtures.state(), quickSetupNamFolder: '/tmp/dl/1', tone3000Downloaded: true };
    await p.open(undefined, {
      loginTone3000: { ...fixtures.state(), tone3000Status: 'Logged in', tone3000Connected: true },
      selectTone3000: { tone3000SelectedToneId: 't1' },
      disconnectTone3000: { ...PATCH, tone3000Connected: false, tone3000Status: 'Not logged in' },
      cancelTone3000Authorization: { ...PATCH, tone3000AuthorizationCanceled: true },
      searchTone3000: SEARCH, listTone3000: { ...SEARCH, library: 'favorited' }, tone3000Details: DETAILS,
      downloadTone3000: downloaded, cancelTone3000Download: { ...PATCH, canceled: true },
    });
    await show(p, 'tone3000');
    // The sign-in wait can be cancelled; the answer still settles the request.
    await p.js(() => __fake.hold.add('loginTone3000'));
    await p.click('#tone-login');
    assert.ok(await p.js(() => document.querySelector('#signin-dialog').open));
    await p.shot('tone3000-signin');
    await p.press('Escape');
    await p.lastCall('cancelTone3000Authorization');
    await p.js(() => { __fake.hold.delete('loginTone3000'); __fake.release('loginTone3000'); });
    await p.wait(() => document.querySelector('#tone-status').textContent === 'Logged in');
    await runRows(p, [
      [() => p.click('#tone-disconnect'), 'disconnectTone3000', []],
      [() => p.click('#tone-select'), 'selectTone3000', []],
    ]);
    await p.wait(() => document.querySelector('#tone-dialog').open);
    await p.lastCall('tone3000Details');
    // The page gives focus back to the opener in the dialog's close event, a task of its own:
    // typing before it ran lost the first characters to the opener on a loaded machine.
    await p.js(() => new Promise((closed) => {
      const dialog = document.querySelector('#tone-dialog');
      dialog.addEventListener('close', () => closed(), { once: true });
      dialog.close();
    }));
    await p.typeInto('#tone-query', TYPED);
    await p.page.selectOption('#tone-sort', 'newest');
    await p.focus('#tone-query');
    await p.press('Enter');
    assert.deepEqual((await p.lastCall('searchTone3000')).params, [TYPED, 1, 'newest']);
    await p.wait(() => document.querySelectorAll('#tone-results .tone-card').length === 2);
    await p.shot('tone3000');
    // An image URL outside the allowed schemes shows the placeholder.
    assert.equal(await p.count('#tone-results img[src^="http:"]'), 0);
    await p.clearSent();
    await p.click('#tone-next');
    assert.deepEqual((await p.lastCall('searchTone3000')).params, [TYPED, 2, 'newest']);
    await p.page.selectOption('#tone-source', 'favorited');
    await p.click('#tone-search');
    assert.deepEqual((await p.lastCall('listTone3000')).params, ['favorited', 1]);
    await p.wait(() => document.querySelectorAll('#tone-results .tone-card button').length === 2);
    await p.clearSent();
    await p.click('#tone-results .tone-card button');
    assert.deepEqual((await p.lastCall('tone3000Details')).params, ['t1']);
    await p.wait(() => document.querySelectorAll('#tone-dialog-body .file-list button').length === 2);
    await p.shot('tone3000-details');
    // A download shows its progress, can be cancelled, and a finished one leads to quick setup.
    await p.js(() => __fake.hold.add('downloadTone3000'));
    await p.click('#tone-dialog-body .file-list button');
    const call = await p.lastCall('downloadTone3000');
    const job = call.params[3];
    assert.deepEqual(call.params.slice(0, 3), ['t1', 'a2', 'm1']);
    const progress = { __patch: true, tone3000DownloadJobId: job, tone3000DownloadInProgress: true,
      tone3000DownloadCompleted: 3, tone3000DownloadTotal: 5, tone3000DownloadLoaded: 2, tone3000DownloadFile: 'low.nam' };
    await p.push(progress);
    assert.equal(await p.text('#download-text'), '3 of 5 NAM files: low.nam');
    await p.push({ ...progress, tone3000DownloadJobId: 'other', tone3000DownloadCompleted: 1 });
    assert.equal(await p.text('#download-text'), '3 of 5 NAM files: low.nam');
    await p.push({ ...progress, tone3000DownloadCompleted: 5, tone3000DownloadInProgress: false });
    assert.equal(await p.text('#download-text'), '5 of 5 NAM files: low.nam');
    await p.shot('tone3000-download');
    await p.click('#download-cancel');
    assert.deepEqual((await p.lastCall('cancelTone3000Download')).params, [job]);
    await p.js(() => { __fake.held = []; __fake.hold.delete('downloadTone3000'); });
    await p.click('#tone-dialog-body .file-list button:not([disabled])');
    await p.wait(() => document.body.dataset.screen === 'setup');
  }));
});
