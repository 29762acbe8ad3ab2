"""The player: first state, the request each control sends, patches, readings and errors."""
import fixtures
from pagetest import PageTest


class PlayerTest(PageTest):
    def test_start_sends_ui_ready_then_get_state_and_draws_the_active_pedal(self):
        b = self.open_page()
        names = [c['name'] for c in self.sent()]
        self.assertEqual(['uiReady', 'getState'], names[:2])
        self.assertNotIn('resultId', self.sent()[0])
        ids = [c['resultId'] for c in self.sent() if 'resultId' in c]
        self.assertTrue(all(1 <= i <= 2147483647 for i in ids))
        self.assertEqual('Amber Drive', b.js("return document.querySelector('#pedal-select').selectedOptions[0].text"))
        self.assertEqual(2, b.js("return document.querySelectorAll('#stage-holder .knob').length"))
        self.assertEqual(1, b.js("return document.querySelectorAll('#stage-holder .switch').length"))
        self.assertEqual('AMBER DRIVE', self.text('.pedal-text'))
        self.assertEqual('gain_5.nam', self.text('#model-name'))
        # Output starts muted, and says so prominently.
        self.assertEqual('true', b.js("return document.querySelector('#mute').getAttribute('aria-pressed')"))
        self.assertTrue(b.js("return document.body.classList.contains('muted')"))
        self.shot('player')

    def test_each_control_sends_its_request(self):
        # action, request name, expected params
        b = self.open_page()
        rows = [
            (lambda: (self.focus('.knob[data-knob="0"]'), b.press('ArrowUp')), 'setKnobValue', [0, 0, 0.51]),
            (lambda: b.press('PageUp'), 'setKnobValue', [0, 0, 0.61]),
            (lambda: b.press('End'), 'setKnobValue', [0, 0, 1]),
            (lambda: b.press('Home'), 'setKnobValue', [0, 0, 0]),
            # A stepped knob moves one position per arrow.
            (lambda: (self.focus('.knob[data-knob="1"]'), b.press('ArrowUp')), 'setKnobValue', [0, 1, 0.5]),
            (lambda: (self.focus('.switch'), b.press('Space')), 'setKnobValue', [0, 2, 1]),
            (lambda: (self.focus('#pedal-next'), b.press('Enter')), 'selectPedal', [1]),
            (lambda: self.focus_change('#pedal-select', '2'), 'selectPedal', [2]),
            (lambda: self.range_change('#input-gain', '6'), 'setInputGainDb', [6]),
            (lambda: self.range_change('#output-gain', '-12.5'), 'setOutputGainDb', [-12.5]),
            (lambda: self.range_change('#model-size', '50'), 'setModelSize', [50]),
            (lambda: (self.focus('#mute'), b.press('Enter')), 'setOutputMuted', [False]),
        ]
        for action, name, params in rows:
            with self.subTest(name=name, params=params):
                self.clear_sent()
                action()
                call = self.last_call(name)
                self.assertGreater(call.get('resultId', 0), 0)
                self.assertEqual(len(params), len(call['params']))
                for want, got in zip(params, call['params']):
                    self.assertAlmostEqual(want, got, places=6)
        self.assertEqual('false', b.js("return document.querySelector('#mute').getAttribute('aria-pressed')"))

    def focus_change(self, css, value):
        self.browser.js("const e = document.querySelector(arguments[0]); e.value = arguments[1];"
                        "e.dispatchEvent(new Event('change'))", css, value)

    def range_change(self, css, value):
        self.browser.js("const e = document.querySelector(arguments[0]); e.value = arguments[1];"
                        "e.dispatchEvent(new Event('input')); e.dispatchEvent(new Event('change'))", css, value)

    def test_a_drag_sends_at_most_one_request_per_frame_without_result_id(self):
        b = self.open_page()
        self.clear_sent()
        b.cmd('POST', '/actions', {'actions': [{'type': 'pointer', 'id': 'mouse', 'parameters': {'pointerType': 'mouse'},
            'actions': [{'type': 'pointerMove', 'origin': {'element-6066-11e4-a52e-4f735466cecf': b.find('.knob[data-knob="0"]')}, 'x': 0, 'y': 0},
                        {'type': 'pointerDown', 'button': 0}]
                       + [{'type': 'pointerMove', 'origin': 'pointer', 'x': 0, 'y': -3} for _ in range(20)]
                       + [{'type': 'pointerUp', 'button': 0}]}]})
        calls = [c for c in self.sent() if c['name'] == 'setKnobValue']
        dragging, final = calls[:-1], calls[-1]
        self.assertTrue(dragging)
        self.assertTrue(all('resultId' not in c for c in dragging))
        self.assertGreater(final['resultId'], 0)
        self.assertAlmostEqual(0.8, final['params'][2], places=6)
        self.assertEqual('80', b.js("return document.querySelector('.knob[data-knob=\"0\"]').getAttribute('aria-valuenow')"))

    def test_patches_merge_by_key_and_whole_states_replace(self):
        b = self.open_page()
        b.js("__fake.push({__patch: true, activeNamFileName: 'Loading...', currentPedalIndex: 1})")
        b.wait("return document.querySelector('#model-name').classList.contains('loading')")
        self.assertEqual('Blue Fuzz', b.js("return document.querySelector('#pedal-select').selectedOptions[0].text"))
        # A repeated engine patch after the capture loaded.
        for name in ['fuzz_1.nam', 'fuzz_2.nam']:
            b.js("__fake.push({__patch: true, currentPedalIndex: 1, activeNamFileName: arguments[0],"
                 " modelSizeAvailable: false, modelSizeBreakpoints: [], inputGainDb: 3, outputGainDb: -3, outputMuted: false,"
                 " modelSize: 1, settingsModelSize: 100})", name)
        self.assertEqual('fuzz_2.nam', self.text('#model-name'))
        self.assertIsNone(b.js("return document.querySelector('#model-size-row').offsetParent"))
        self.assertEqual('3.0 dB', self.text('#input-gain-value'))
        # Knob values changed outside the page follow their parameter slot.
        b.js("__fake.push({__patch: true, hostParameterValues: [0.9, 0.75, 1, 0, 0, 0, 0, 0]})")
        self.assertEqual('90', b.js("return document.querySelector('.knob[data-knob=\"0\"]').getAttribute('aria-valuenow')"))
        self.assertEqual('true', b.js("return document.querySelector('.switch').getAttribute('aria-pressed')"))
        # Pedal list untouched by the patches; a whole state replaces it.
        self.assertEqual(3, b.js("return document.querySelectorAll('#pedal-select option').length"))
        b.js("__fake.push(arguments[0])", fixtures.state(5))
        self.assertEqual(5, b.js("return document.querySelectorAll('#pedal-select option').length"))

    def test_answers_for_unknown_or_stale_ids_are_ignored(self):
        b = self.open_page()
        b.js("window.__StompforgeResolve(0, {__patch: true, activeNamFileName: 'stale.nam'});"
             "window.__StompforgeResolve(2147483647 + 5, {__patch: true, activeNamFileName: 'stale.nam'});")
        self.assertEqual('gain_5.nam', self.text('#model-name'))
        # A result id is settled once: the second answer under it changes nothing.
        b.js("__fake.hold.add('selectPedal')")
        self.focus('#pedal-next')
        b.press('Enter')
        call = self.last_call('selectPedal')
        b.js("__fake.held = []; __fake.answer(arguments[0], {__patch: true, activeNamFileName: 'first.nam'});"
             "__fake.answer(arguments[0], {__patch: true, activeNamFileName: 'second.nam'})", call['resultId'])
        self.assertEqual('first.nam', self.text('#model-name'))

    def test_levels_and_cpu_readings(self):
        b = self.open_page()
        b.js("__StompforgeLevels(500000, 1000000); __StompforgeCpu(125)")
        self.assertEqual('-6.0 dBFS', self.text('#meter-in .meter-text'))
        self.assertEqual('0.0 dBFS', self.text('#meter-out .meter-text'))
        self.assertTrue(b.js("return document.querySelector('#meter-out').classList.contains('clip')"))
        self.assertEqual('CPU 12.5 %', self.text('#cpu'))
        # The peak holds while the signal falls.
        b.js("__StompforgeLevels(10, 10)")
        self.assertEqual('-6.0 dBFS', self.text('#meter-in .meter-text'))
        b.js("for (const n of ['SPVFD', 'SCVFD', 'SCMFD', 'SAMFD', 'SMMFD']) window[n](1, 2, 3)")

    def test_each_error_kind_shows_by_its_control(self):
        b = self.open_page()
        rows = [
            ({'__patch': True, 'error': 'The pedal could not be selected.'}, 'The pedal could not be selected.', None),
            ({'error': 'The requested action could not be completed.'}, 'The requested action could not be completed.', None),
            ({'error': 'Please log in.', 'requiresLogin': True}, 'Please log in.', 'button'),
            ({'error': 'Too many requests.', 'rateLimited': True, 'retryAfterSeconds': 3}, 'Try again in 3 s.', 'countdown'),
            ({'canceled': True}, '', None),
            ({'cancelled': True}, '', None),
        ]
        for reply, shown, extra in rows:
            with self.subTest(reply=reply):
                self.set_reply('selectPedal', reply)
                self.focus('#pedal-next')
                b.press('Enter')
                if shown:
                    b.wait("return document.querySelector('#player-error').textContent.includes(arguments[0])", shown)
                else:
                    b.wait("return document.querySelector('#player-error').textContent === ''")
                if extra == 'button':
                    self.assertEqual(1, b.js("return document.querySelectorAll('#player-error button').length"))
                if extra == 'countdown':
                    b.wait("return document.querySelector('#player-error').textContent.includes('Try again in 2 s.')", timeout=3)

    def test_hostile_strings_stay_text_and_bad_urls_show_placeholders(self):
        s = fixtures.state()
        hostile = '<img src=x onerror="window.__pwned=1">&amp;"\'</script>'
        s['pedals'][0]['name'] = hostile
        s['pedals'][0]['texts'][0]['text'] = hostile
        s['pedals'][0]['knobUrl'] = 'javascript:window.__pwned=1'
        s['pedals'][0]['backgroundUrl'] = 'stompforge:///missing/background.png?v=1'
        s['activeNamFileName'] = hostile
        b = self.open_page(s)
        self.assertEqual(hostile, self.text('.pedal-text'))
        self.assertEqual(hostile, self.text('#model-name'))
        self.assertEqual(hostile, b.js("return document.querySelector('#pedal-select').selectedOptions[0].text"))
        self.assertIsNone(b.js("return window.__pwned || null"))
        self.assertEqual(0, b.js("return document.querySelectorAll('img[src^=\"javascript\"], img[src=\"x\"]').length"))
        b.wait("return document.querySelectorAll('#stage-holder img.placeholder').length >= 3")
