// The page in windows of several sizes: the player fills the window with the pedal as large as
// it fits, the controls beside or below it; text fields show every character of a capture name;
// the model size says what it does.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import * as fixtures from './support/fixtures.mjs';
import { withPage } from './support/page.mjs';

const box = (p, css) => p.js((c) => {
  const r = document.querySelector(c).getBoundingClientRect();
  return { x: r.x, y: r.y, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
}, css);

describe('layout', () => {
  it('the player fills the window: the pedal as large as fits, the controls beside or below', async (t) => {
    // Window, and whether the controls stand beside the pedal.
    // Window, whether the controls stand beside the pedal, and the pedal picture's width and
    // height when not the fixture's landscape one.
    const rows = [[933, 672, true], [1280, 1024, true], [1900, 1000, true], [1000, 600, true], [2799, 2016, true], [700, 900, false],
      [933, 672, true, [300, 400]], [1280, 1024, true, [300, 400]], [700, 900, false, [300, 400]]];
    for (const [width, height, beside, picture] of rows) {
      await t.test(`${width} x ${height}${picture ? `, a ${picture.join(' x ')} pedal` : ''}`, () => withPage({ width, height }, async (p) => {
        const s = fixtures.state();
        if (picture) s.pedals[0].backgroundUrl = fixtures.dataUrl(...picture, [40, 160, 60, 255]);
        await p.open(s);
        await p.wait(() => document.querySelector('#stage-holder .pedal-stage img.layer.background')?.complete);
        await p.wait(() => document.querySelector('#stage-holder .pedal-stage')?.getBoundingClientRect().height > 100);
        const stage = await box(p, '#stage-holder .pedal-stage');
        if (picture) assert.ok(Math.abs(stage.width / stage.height - picture[0] / picture[1]) < 0.01, JSON.stringify(stage));
        const controls = await box(p, '.player-controls');
        const page = await p.js(() => [document.documentElement.scrollWidth, document.documentElement.scrollHeight]);
        assert.ok(page[0] <= width, `scrolls sideways: ${page}`);
        if (beside) {
          // Everything in view, the pedal as large as fits: the height below the player's header
          // rows, or the width of its column.
          assert.ok(page[1] <= height, `scrolls: ${page}`);
          assert.ok(controls.x >= stage.right, JSON.stringify({ stage, controls }));
          const fillsHeight = stage.height >= height - stage.y - 48;
          const fillsWidth = stage.right >= controls.x - 48;
          assert.ok(fillsHeight || fillsWidth, JSON.stringify({ stage, controls }));
        } else {
          assert.ok(controls.y >= stage.bottom, JSON.stringify({ stage, controls }));
          // As wide as the window, unless a pedal taller than wide would then not be seen whole.
          assert.ok(stage.width >= 0.95 * width || (picture && stage.bottom <= height), JSON.stringify(stage));
        }
        await p.shot(`layout-player-${width}x${height}${picture ? '-portrait' : ''}`);
      }));
    }
  });

  it('a text field shows the underscores of a capture name', () => withPage({}, async (p) => {
    await p.open();
    await p.click('#tab-setup');
    // The field's pixels with underscores differ from those with spaces in their place.
    const field = async (text) => {
      await p.js((t) => { const e = document.querySelector('#setup-name'); e.value = t; e.blur(); }, text);
      return p.page.locator('#setup-name').screenshot();
    };
    const underscores = await field('drive_10_tone_3.nam');
    const spaces = await field('drive 10 tone 3.nam');
    assert.notDeepEqual(underscores, spaces);
  }));

  it('the model size says what a smaller size does', () => withPage({}, async (p) => {
    await p.open();
    const help = await p.js(() => {
      const id = document.querySelector('#model-size').getAttribute('aria-describedby');
      const e = document.getElementById(id);
      return { text: e.textContent, shown: e.checkVisibility() };
    });
    assert.ok(help.shown);
    assert.match(help.text, /processor load/);
    assert.match(help.text, /sound/);
  }));
});
