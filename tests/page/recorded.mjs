// The page answered with the bridge's own recorded replies: the real state document draws with
// its stompforge:// images, and the real patches land.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { describe, it } from 'node:test';
import { withPage } from './support/page.mjs';

const REPLIES = process.env.STOMPFORGE_PAGE_REPLIES || '';
const IMAGES = process.env.STOMPFORGE_PAGE_REPLY_IMAGES || '';

describe('recorded replies', { skip: !REPLIES && 'no recorded replies (run through ctest)' }, () => {
  it('draws the real state and applies the real answers', async () => {
    const replies = JSON.parse(readFileSync(REPLIES, 'utf8'));
    const state = replies.getState;
    delete replies.getState;
    // The state's image URLs are the percent-encoded paths below its pedals folder.
    const prefix = state.pedalsFolder.split('/').map(encodeURIComponent).join('/');
    await withPage({ roots: [[prefix, IMAGES]] }, async (p) => {
      await p.open(state, replies);
      const names = await p.js(() => [...document.querySelectorAll('#pedal-select option')].map((o) => o.text));
      assert.deepEqual(names, state.pedals.map((x) => x.name));
      const first = state.pedals[0];
      assert.equal(await p.count('#stage-holder .knob'), first.knobs.filter((k) => !k.isToggle).length);
      assert.equal(await p.count('#stage-holder .switch'), first.knobs.filter((k) => k.isToggle).length);
      assert.equal(await p.text('.pedal-text'), 'AMBER');
      // The pedal's stompforge: images load from its folder: none shows a placeholder.
      await p.wait(() => {
        const imgs = [...document.querySelectorAll('#stage-holder img')].filter((i) => i.getAttribute('src'));
        return imgs.length >= 3 && imgs.every((i) => i.complete && i.naturalWidth > 0);
      });
      assert.equal(await p.count('#stage-holder img.placeholder[src^="stompforge:"]'), 0);
      assert.equal(await p.js(() => document.querySelector('#stage-holder img[src*="background.png"]').naturalWidth), 1500);
      await p.shot('recorded-player');
      await p.focus('#mute');
      await p.press('Enter');
      await p.wait(() => document.querySelector('#mute').getAttribute('aria-pressed') === 'false');
      await p.js(() => { const e = document.querySelector('#input-gain'); e.value = '6'; e.dispatchEvent(new Event('change')); });
      await p.wait(() => document.querySelector('#input-gain-value').textContent === '6.0 dB');
      await p.focus('.knob[data-knob="0"]');
      await p.press('ArrowUp');
      const sent = (await p.lastCall('setKnobValue')).params;
      assert.deepEqual(sent.slice(0, 2), [0, 0]);
      const knob = first.knobs[0];
      const steps = knob.stepCount;
      const want = steps ? Math.min(1, (Math.round(knob.value * steps) + 1) / steps) : Math.min(1, knob.value + 0.01);
      assert.ok(Math.abs(want - sent[2]) < 1e-6, `${want} ${sent[2]}`);
      await p.focus('#pedal-next');
      await p.press('Enter');
      await p.wait(() => document.querySelector('#model-name').textContent === 'Loading...');
      assert.equal(await p.js(() => document.querySelector('#pedal-select').selectedOptions[0].text), 'Blue Fuzz');
      await p.click('#tab-library');
      assert.ok((await p.text('.pedal-card:nth-child(2) .attribution')).includes('TONE3000: Blue by maker'));
      await p.click('.pedal-card .fav');
      await p.wait(() => document.querySelector('.pedal-card .fav').getAttribute('aria-pressed') === 'true');
      await p.shot('recorded-library');
    });
  });

  it('draws the real entry of a pedal without pictures in a plain enclosure', async () => {
    const replies = JSON.parse(readFileSync(REPLIES, 'utf8'));
    const state = replies.getState;
    delete replies.getState;
    const index = state.pedals.findIndex((x) => x.name === 'Grey Box');
    const grey = state.pedals[index];
    // The bridge measures it on 1 x 1: the knob at x = 300 stands at 30000 %.
    assert.equal(grey.knobs[0].xPercent, 30000);
    state.currentPedalIndex = index;
    await withPage({}, async (p) => {
      await p.open(state, replies);
      assert.equal(await p.count('#stage-holder .pedal-stage.plain'), 1);
      const stage = await p.page.locator('#stage-holder .pedal-stage').boundingBox();
      const inside = await p.js(([x, y, w, hgt]) => [...document.querySelectorAll('#stage-holder .knob, #stage-holder .switch')]
        .map((el) => el.getBoundingClientRect())
        .every((r) => r.width > 20 && r.left >= x && r.right <= x + w && r.top >= y && r.bottom <= y + hgt),
      [stage.x, stage.y, stage.width, stage.height]);
      assert.ok(inside);
      assert.deepEqual(await p.js(() => [...document.querySelectorAll('#stage-holder .plain-label')].map((l) => l.textContent)),
        ['Drive', 'Tone', 'Bright']);
      assert.equal(await p.text('#stage-holder .plain-text'), 'GREY BOX');
      await p.focus('.knob[data-knob="1"]');
      await p.press('ArrowUp');
      const sent = (await p.lastCall('setKnobValue')).params;
      assert.deepEqual(sent.slice(0, 2), [index, 1]);
      await p.shot('recorded-pedal-without-pictures');
    });
  });
});
