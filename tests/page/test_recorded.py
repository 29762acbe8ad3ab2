"""The page answered with the bridge's own recorded replies: the real state document draws,
and the real patches land."""
import json
import os
import unittest

from pagetest import PageTest

REPLIES = os.environ.get('STOMPFORGE_PAGE_REPLIES', '')


@unittest.skipUnless(REPLIES, 'no recorded replies (run through ctest)')
class RecordedRepliesTest(PageTest):
    def test_the_real_state_draws_and_real_answers_apply(self):
        with open(REPLIES, encoding='utf-8') as f:
            replies = json.load(f)
        state = replies.pop('getState')
        b = self.open_page(state, **replies)
        names = b.js("return [...document.querySelectorAll('#pedal-select option')].map(o => o.text)")
        self.assertEqual([p['name'] for p in state['pedals']], names)
        first = state['pedals'][0]
        self.assertEqual(sum(1 for k in first['knobs'] if not k['isToggle']),
                         b.js("return document.querySelectorAll('#stage-holder .knob').length"))
        self.assertEqual(sum(1 for k in first['knobs'] if k['isToggle']),
                         b.js("return document.querySelectorAll('#stage-holder .switch').length"))
        self.assertEqual('AMBER', self.text('.pedal-text'))
        # stompforge: images do not load here: each shows its placeholder.
        b.wait("return document.querySelectorAll('#stage-holder img.placeholder').length > 0")
        self.focus('#mute')
        b.press('Enter')
        b.wait("return document.querySelector('#mute').getAttribute('aria-pressed') === 'false'")
        b.js("const e = document.querySelector('#input-gain'); e.value = '6'; e.dispatchEvent(new Event('change'))")
        b.wait("return document.querySelector('#input-gain-value').textContent === '6.0 dB'")
        self.focus('.knob[data-knob="0"]')
        b.press('ArrowUp')
        sent = self.last_call('setKnobValue')['params']
        self.assertEqual([0, 0], sent[:2])
        knob = first['knobs'][0]
        steps = knob['stepCount']
        want = min(1.0, (round(knob['value'] * steps) + 1) / steps) if steps else min(1.0, knob['value'] + 0.01)
        self.assertAlmostEqual(want, sent[2], places=6)
        self.focus('#pedal-next')
        b.press('Enter')
        b.wait("return document.querySelector('#model-name').textContent === 'Loading...'")
        self.assertEqual('Blue Fuzz', b.js("return document.querySelector('#pedal-select').selectedOptions[0].text"))
        b.click('#tab-library')
        self.assertIn('TONE3000: Blue by maker', self.text('.pedal-card:nth-child(2) .attribution'))
        b.click('.pedal-card .fav')
        b.wait("return document.querySelector('.pedal-card .fav').getAttribute('aria-pressed') === 'true'")
        self.shot('recorded-library')
