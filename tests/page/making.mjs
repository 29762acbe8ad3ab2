// The pedal-making screens as a guitarist meets them: where answers show, the words used, the
// layout fields, the library's cards, the tabs while editing, and the wheel on the gains.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import * as fixtures from './support/fixtures.mjs';
import { withPage } from './support/page.mjs';
import { readPng } from './support/pixels.mjs';

// The program's own window: 933 x 697 less its menu bar.
const WINDOW = { width: 933, height: 672 };
const show = (p, screen) => p.click(`#tab-${screen}`);
const PLEASE_LOG_IN = { __patch: true, requiresLogin: true, error: 'Please log in to Tone3000 first.' };
const frames = (p) => p.js(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

// Where an element stands against the window and against another element.
function place(p, css, near) {
  return p.js(([c, n]) => {
    const box = document.querySelector(c).getBoundingClientRect();
    const other = n ? document.querySelector(n).getBoundingClientRect() : box;
    // Beside: no more than a margin between them.
    return { inView: box.top >= 0 && box.bottom <= innerHeight, beside: Math.abs(box.top - other.bottom) <= 16 };
  }, [css, near]);
}

function chosenFolder() {
  return { ...fixtures.state(), quickSetupNamFolder: '/caps/Drive', quickSetupFolderLabel: 'Drive',
    quickSetupNamFiles: ['Drive_1_Tone_3.nam', 'Drive_2_Tone_3.nam'],
    quickSetupMappingRows: [{ key: 'Drive_', name: 'Drive', count: 2, readOnlyKey: false, controlType: 'knob' }] };
}

describe('making pedals', () => {
  it('an answer stands beside the button or field it concerns, in view, also when the answer redraws the form', () =>
    withPage(WINDOW, async (p) => {
      const chosen = chosenFolder();
      // The program's failures come as patches, which redraw the form before the answer is read.
      await p.open(undefined, {
        selectQuickSetupTone3000: PLEASE_LOG_IN, chooseQuickSetupNamFolder: chosen,
        renameQuickSetupNamFile: { __patch: true, error: 'A capture with this name already exists.' },
        quickSetupPedal: { __patch: true, error: 'Please enter a pedal name.' },
      });
      await show(p, 'setup');
      await p.click('#choose-nam-folder');
      await p.wait(() => document.querySelector('#nam-file-1'));

      await p.clickText('From TONE3000...');
      await p.wait(() => document.querySelector('#setup-captures-error')?.textContent.startsWith('Please log in to TONE3000 first.'));
      assert.deepEqual(await place(p, '#setup-captures-error', '#setup-body .toolbar:has(#from-tone3000)'), { inView: true, beside: true });
      assert.ok(await p.js(() => !!document.querySelector('#setup-captures-error button.link')), 'offers to sign in');

      await p.click('button[aria-label="Rename Drive_2_Tone_3.nam"]');
      await p.wait(() => document.querySelector('#nam-file-1-error')?.textContent === 'A capture with this name already exists.');
      assert.equal((await place(p, '#nam-file-1-error')).inView, true);

      // The empty name: the message under the Name field, which takes the focus, far up the form.
      await p.click('#setup-submit');
      await p.wait(() => document.querySelector('#setup-name-error')?.textContent === 'Please enter a pedal name.');
      assert.deepEqual(await place(p, '#setup-name-error', '#setup-name'), { inView: true, beside: true });
      assert.equal(await p.js(() => document.activeElement.id), 'setup-name');
      assert.equal(await p.text('#setup-error'), '');
      // A later redraw keeps what was said.
      await p.push({ __patch: true, quickSetupFolderLabel: 'Drive' });
      assert.equal(await p.text('#setup-name-error'), 'Please enter a pedal name.');
      p.expectUnanswered.add('savePedalThumbnail');
    }));

  it('a message of Create pedal and the Name field it concerns stand below the sticky tab bar', () =>
    withPage(WINDOW, async (p) => {
      const refusals = ['Please enter a pedal name.', 'A pedal with this name already exists.',
        'A pedal folder with this name already exists. It holds the pedal "Amber Drive".'];
      await p.open(undefined, { chooseQuickSetupNamFolder: chosenFolder(),
        quickSetupPedal: { __sequence: refusals.map((error) => ({ __patch: true, error })) } });
      await show(p, 'setup');
      await p.click('#choose-nam-folder');
      await p.wait(() => document.querySelector('#nam-file-1'));
      for (const [i, refusal] of refusals.entries()) {
        if (i) await p.clearAndType('#setup-name', 'Amber');
        await p.js(() => window.scrollTo(0, document.documentElement.scrollHeight));
        await p.click('#setup-submit');
        await p.wait((t) => document.querySelector('#setup-name-error')?.textContent === t, refusal);
        const seen = await p.js(() => {
          const bar = document.querySelector('.top').getBoundingClientRect().bottom;
          const name = document.querySelector('#setup-name').getBoundingClientRect();
          const said = document.querySelector('#setup-name-error').getBoundingClientRect();
          return name.top >= bar && said.bottom <= innerHeight;
        });
        assert.equal(seen, true, refusal);
        p.expectUnanswered.add('savePedalThumbnail');
      }
    }));

  it('each form shows its own messages, and a New pedal form begun survives an edit of another pedal', () =>
    withPage(WINDOW, async (p) => {
      const taken = 'A pedal folder with this name already exists. It holds the pedal "Amber Drive".';
      await p.open(undefined, { chooseQuickSetupNamFolder: chosenFolder(),
        quickSetupPedal: { __patch: true, error: taken }, forgetQuickSetupNamFolder: fixtures.state(),
        getPedalSetup: { setup: { name: 'Blue Fuzz', namFolder: '/p/Blue Fuzz/NAM', mappingRows: [] } } });
      await show(p, 'setup');
      await p.click('#choose-nam-folder');
      await p.wait(() => document.querySelector('#nam-file-1'));
      await p.clearAndType('#setup-name', 'Amber');
      await p.clearAndType('#setup-manufacturer', 'Workbench');
      await p.click('#setup-submit');
      await p.wait((t) => document.querySelector('#setup-name-error')?.textContent === t, taken);
      await show(p, 'library');
      await p.click('button[aria-label="Edit Blue Fuzz"]');
      await p.wait(() => document.querySelector('#setup-name')?.value === 'Blue Fuzz');
      assert.equal(await p.text('#setup-name-error'), '');
      await p.clickText('Stop editing');
      await p.wait(() => document.querySelector('#heading-setup').textContent === 'New pedal');
      assert.deepEqual(await p.js(() => ['#setup-name', '#setup-manufacturer'].map((f) => document.querySelector(f).value)),
        ['Amber', 'Workbench']);
      assert.equal(await p.text('#setup-name-error'), taken);
      // The folder the edit let go is asked for again.
      assert.match(await p.text('#capture-note'), /choose them again/);
      p.expectUnanswered.add('savePedalThumbnail');
    }));

  it('the capture folder has one name, and control images are named as their headings', () => withPage({}, async (p) => {
    await p.open(undefined, { chooseQuickSetupNamFolder: chosenFolder() });
    await show(p, 'setup');
    const buttons = () => p.js(() => [...document.querySelectorAll('#setup-body button')].map((b) => b.textContent));
    const before = await buttons();
    assert.ok(before.includes('Choose NAM folder...'));
    assert.ok(['Add knob image...', 'Add switch image...', 'Add LED image...'].every((t) => before.includes(t)), before);
    await p.click('#choose-nam-folder');
    await p.wait(() => document.querySelector('#choose-nam-folder').textContent === 'NAM folder: Drive (change...)');
    assert.ok((await buttons()).every((t) => !/capture folder/i.test(t)));
  }));

  it('layout fields show what they hold with room for the spinner, and the file list leaves room for its scrollbar', () =>
    withPage(WINDOW, async (p) => {
      const s = chosenFolder();
      s.pedals[0].knobs[0] = { ...s.pedals[0].knobs[0], xPercent: 62.5912, yPercent: 30, sizePercent: 100 };
      await p.open(s, { getPedalSetup: { setup: { name: 'Amber Drive', namFolder: '/caps/Drive', mappingRows: [] } } });
      await show(p, 'library');
      await p.click('.pedal-card:nth-child(1) button:nth-child(3)');
      // The new pedal form has layout fields too: these are the edit's once its heading says so.
      await p.wait(() => document.querySelector('#heading-setup').textContent.startsWith('Edit') &&
        document.querySelector('#knob-0-xPercent'));
      assert.deepEqual(await p.js(() => ['x', 'y', 'size'].map((k) => document.querySelector(`#knob-0-${k}Percent`).value)),
        ['62.6', '30', '100']);
      // Each value's text, the spinner (about 16 px in the program's view) and the padding fit.
      const cut = await p.js(() => [...document.querySelectorAll('#setup-body input[type=number]')].filter((input) => {
        const style = getComputedStyle(input);
        const context = document.createElement('canvas').getContext('2d');
        context.font = style.font;
        const room = input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) - 20;
        return context.measureText('100.0').width > room;
      }).map((input) => input.id));
      assert.deepEqual(cut, []);
      const gap = await p.js(() => {
        const list = document.querySelector('.file-list').getBoundingClientRect();
        const rename = document.querySelector('.file-list li button').getBoundingClientRect();
        return list.right - rename.right;
      });
      assert.ok(gap >= 12, `the Rename button ends ${gap} px from the list's edge`);
    }));

  it('a Create that takes long keeps its form busy through redraws, goes out once, and the player answers meanwhile', () =>
    withPage(WINDOW, async (p) => {
      const chosen = chosenFolder();
      const created = { ...chosen, quickSetupNamFolder: '', currentPedalIndex: 1 };
      await p.open(undefined, {
        chooseQuickSetupNamFolder: chosen, quickSetupPedal: created, savePedalThumbnail: { __patch: true },
        forgetQuickSetupNamFolder: fixtures.state(), selectPedal: { __echo: ['currentPedalIndex'] },
      });
      await show(p, 'setup');
      await p.click('#choose-nam-folder');
      await p.wait(() => document.querySelector('#nam-file-1'));
      await p.typeInto('#setup-name', 'Slow Drive');
      await p.js(() => __fake.hold.add('quickSetupPedal'));
      await p.focus('#setup-submit');
      await p.press('Enter');
      await p.lastCall('quickSetupPedal');
      // A state pushed meanwhile redraws the form: it stays busy, its fields at rest.
      await p.push({ __patch: true, cpuLoadPercent: 3 });
      const busy = () => p.js(() => {
        const button = document.querySelector('#setup-submit');
        return [button.disabled, button.getAttribute('aria-busy'), button.textContent,
          document.querySelector('#setup-body .setup-grid').inert];
      });
      assert.deepEqual(await busy(), [true, 'true', 'Creating...', true]);
      await p.shot('quick-setup-creating');
      await p.press('Enter');
      await p.js(() => document.querySelector('#setup-submit').click());
      // The player is in use meanwhile, and a redraw it brings changes nothing of the form.
      await show(p, 'player');
      await p.focus('#pedal-next');
      await p.press('Enter');
      assert.deepEqual((await p.lastCall('selectPedal')).params, [1]);
      await show(p, 'setup');
      assert.deepEqual(await busy(), [true, 'true', 'Creating...', true]);
      assert.equal((await p.sent()).filter((c) => c.name === 'quickSetupPedal').length, 1);

      await p.js(() => __fake.release('quickSetupPedal'));
      await p.lastCall('savePedalThumbnail');
      await p.wait(() => !document.querySelector('#screen-player')?.hidden);
      assert.equal((await p.sent()).filter((c) => c.name === 'quickSetupPedal').length, 1);
      await show(p, 'setup');
      assert.deepEqual(await busy(), [false, null, 'Create pedal', false]);
    }));

  it('a library card keeps its four buttons on one row', async (t) => {
    for (const width of [700, 933, 1280, 1600]) {
      await t.test(`${width} px wide`, () => withPage({ width, height: 900 }, async (p) => {
        await p.open(fixtures.state(5));
        await show(p, 'library');
        const rows = await p.js(() => [...document.querySelectorAll('.pedal-card .card-actions')]
          .map((a) => new Set([...a.querySelectorAll('button')].map((b) => b.offsetTop)).size));
        assert.deepEqual(rows, [1, 1, 1, 1, 1]);
      }));
    }
  });

  it('while a pedal is edited the Library tab is marked, and so it stays when Stop editing goes back there', () =>
    withPage({}, async (p) => {
      await p.open(undefined, {
        getPedalSetup: { setup: { name: 'Blue Fuzz', namFolder: '/p/Blue Fuzz/NAM', mappingRows: [] } },
        forgetQuickSetupNamFolder: fixtures.state(),
      });
      const marked = () => p.js(() => document.querySelector('.tab[aria-current=page]').id);
      await show(p, 'setup');
      assert.equal(await marked(), 'tab-setup');
      await show(p, 'library');
      await p.click('.pedal-card:nth-child(2) button:nth-child(3)');
      await p.wait(() => document.querySelector('#setup-name')?.value === 'Blue Fuzz');
      assert.equal(await marked(), 'tab-library');
      assert.equal(await p.js(() => document.body.dataset.screen), 'setup');
      await p.clickText('Stop editing');
      await p.wait(() => document.querySelector('#heading-setup').textContent === 'New pedal');
      assert.equal(await marked(), 'tab-library');
      assert.equal(await p.js(() => document.body.dataset.screen), 'library');
      await show(p, 'setup');
      assert.equal(await marked(), 'tab-setup');
    }));

  it('the wheel moves a gain slider a step a notch and sends it', () => withPage({}, async (p) => {
    await p.open();
    const box = await p.page.locator('#input-gain').boundingBox();
    await p.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await p.clearSent();
    await p.page.mouse.wheel(0, -100);
    await p.wait(() => document.querySelector('#input-gain').value === '0.5');
    assert.deepEqual((await p.lastCall('setInputGainDb')).params, [0.5]);
    assert.equal(await p.text('#input-gain-value'), '0.5 dB');
    await p.page.mouse.wheel(0, 100);
    await p.page.mouse.wheel(0, 100);
    await p.wait(() => document.querySelector('#input-gain').value === '-0.5');
    assert.equal(await p.js(() => scrollY), 0);
  }));
});

describe('one word for each thing, and the smaller faults', () => {
  // Every text and name the user reads or hears on the page.
  const readable = (p) => p.js(() => [document.body.innerText,
    ...[...document.querySelectorAll('[aria-label]')].map((e) => e.getAttribute('aria-label'))].join('\n'));

  it('the capture folder is the NAM folder wherever the user reads it, and TONE3000 has one spelling', () => withPage({}, async (p) => {
    await p.open(fixtures.state(0), { chooseQuickSetupNamFolder: { ...chosenFolder(), pedals: [] }, selectQuickSetupTone3000: PLEASE_LOG_IN });
    const words = [];
    words.push(await readable(p));
    await show(p, 'setup');
    await p.click('#choose-nam-folder');
    await p.wait(() => document.querySelector('#nam-file-1'));
    await p.clickText('From TONE3000...');
    await p.wait(() => document.querySelector('#setup-captures-error')?.textContent.startsWith('Please log in'));
    words.push(await readable(p));
    for (const screen of ['library', 'tone3000', 'settings']) {
      await show(p, screen);
      words.push(await readable(p));
    }
    const text = words.join('\n');
    assert.deepEqual(text.match(/\bcaptures?\b/gi), null);
    assert.deepEqual(text.match(/Tone3000/g), null);
    assert.match(text, /Please log in to TONE3000 first\./);
    assert.match(text, /Create one from a NAM folder/);
  }));

  it('an image layer\'s thumbnail keeps its picture\'s proportions', () => withPage({}, async (p) => {
    const wide = fixtures.dataUrl(1200, 600, [220, 40, 40, 255]);
    await p.open(undefined, { chooseControlImage: { ...fixtures.state(), controlImageDataUrl: wide } });
    await show(p, 'setup');
    await p.clickText('Add image layer...');
    await p.wait(() => document.querySelector('img.layer-thumb')?.complete);
    const shot = readPng(await p.page.locator('img.layer-thumb').screenshot());
    const red = ([r, g, b]) => r > 180 && g < 90 && b < 90;
    const middle = Math.floor(shot.width / 2);
    // Twice as wide as tall: red across the middle row, not at the top and bottom.
    assert.equal(red(shot.pixel(middle, Math.floor(shot.height / 2))), true);
    assert.equal(red(shot.pixel(middle, 3)), false);
    assert.equal(red(shot.pixel(middle, shot.height - 4)), false);
  }));

  it('the Output gain slider keeps its length whatever its readout says', () => withPage({ width: 933, height: 672 }, async (p) => {
    await p.open();
    const width = () => p.js(() => document.querySelector('#output-gain').getBoundingClientRect().width);
    await p.push({ __patch: true, outputGainDb: 0 });
    const plain = await width();
    for (const db of [-0.5, -12.5, -24, 24]) {
      await p.push({ __patch: true, outputGainDb: db });
      assert.equal(await width(), plain, `${db} dB`);
    }
  }));

  it('a knob near the pedal\'s top shows its readout off the capture name\'s line', () => withPage({ width: 933, height: 672 }, async (p) => {
    const s = fixtures.state();
    s.activeNamFileName = 'Drive_10_Tone_3.nam';
    s.pedals[0].knobs[0] = { ...s.pedals[0].knobs[0], yPercent: 6, sizePercent: 10 };
    await p.open(s);
    await p.wait(() => document.querySelector('#stage-holder img.layer.background')?.complete);
    const knob = await p.page.locator('#stage-holder .knob[data-knob="0"]').boundingBox();
    await p.page.mouse.move(knob.x + knob.width / 2, knob.y + knob.height / 2);
    await p.wait(() => getComputedStyle(document.querySelector('#stage-holder .knob[data-knob="0"] .knob-readout')).display !== 'none');
    const [readout, line] = await p.js(() => [document.querySelector('#stage-holder .knob[data-knob="0"] .knob-readout'), document.querySelector('#model-status')]
      .map((e) => { const r = e.getBoundingClientRect(); return { top: r.top, bottom: r.bottom }; }));
    assert.ok(readout.top >= line.bottom, `readout ${JSON.stringify(readout)}, name line ${JSON.stringify(line)}`);
    await p.shot('knob-readout-near-top');
  }));

  it('another pedal opened in the editor never shows the look of the one before', () => withPage({}, async (p) => {
    const s = fixtures.state();
    s.pedals[0] = fixtures.pedal(0, 'Amber Drive', { setupMode: 'quick', pedalColourUrl: fixtures.dataUrl(150, 128, [200, 140, 40, 255]) });
    s.pedals[1] = fixtures.pedal(1, 'Blue Fuzz', { setupMode: 'quick', pedalColourUrl: fixtures.dataUrl(150, 128, [40, 80, 200, 255]) });
    await p.open(s, { getPedalSetup: { __sequence: [{ setup: { name: 'Amber Drive', colour: '#C88C28' } }, { setup: { name: 'Blue Fuzz', colour: '#2850C8' } }] } });
    await show(p, 'library');
    await p.click('button[aria-label="Edit Amber Drive"]');
    // The colour layer the form made for the first pedal.
    await p.wait(() => document.querySelector('.preview-box img.layer.colour')?.src.startsWith('data:')
      && document.querySelector('.preview-box img.layer.colour').src !== document.querySelector('.pedal-card img')?.src);
    await frames(p);
    const first = await p.js(() => document.querySelector('.preview-box img.layer.colour').src);
    // Every colour layer the preview shows from the moment the second pedal's form is drawn.
    await p.js(() => {
      window.__shown = [];
      new MutationObserver(() => {
        if (!document.querySelector('#heading-setup').textContent.includes('Blue Fuzz')) return;
        const layer = document.querySelector('.preview-box img.layer.colour');
        if (layer) window.__shown.push(layer.src);
      }).observe(document.querySelector('#setup-body'), { childList: true, subtree: true, attributes: true });
    });
    await show(p, 'library');
    await p.click('button[aria-label="Edit Blue Fuzz"]');
    await p.wait(() => document.querySelector('#setup-name')?.value === 'Blue Fuzz' && window.__shown.length > 0);
    await frames(p);
    assert.deepEqual(await p.js((f) => window.__shown.filter((u) => u === f).length, first), 0);
  }));
});
