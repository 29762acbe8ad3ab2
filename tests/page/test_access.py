"""Keyboard reach, dialogs and layouts from the smallest to the largest window."""
from pagetest import PageTest


class AccessTest(PageTest):
    def test_tab_reaches_every_control_of_each_screen(self):
        b = self.open_page()
        for screen in ['player', 'library', 'setup', 'tone3000', 'settings']:
            with self.subTest(screen=screen):
                b.click(f'#tab-{screen}')
                controls = b.js(
                    "return [...document.querySelectorAll('button, select, input, [role=slider]')]"
                    ".filter(e => e.offsetParent !== null && !e.disabled && !e.closest('dialog')).length")
                b.js("document.querySelector('.skip').focus()")
                seen = set()
                for _ in range(controls + 20):
                    b.press('Tab')
                    seen.add(b.js("const e = document.activeElement; return e.id || e.outerHTML.slice(0, 120) + [...e.parentNode.children].indexOf(e)"))
                self.assertGreaterEqual(len(seen), controls)
                unnamed = b.js(
                    "return [...document.querySelectorAll('#screen-' + arguments[0] + ' button, #screen-' + arguments[0] + ' select, #screen-' + arguments[0] + ' input, [role=slider]')]"
                    ".filter(e => e.offsetParent !== null).filter(e => !(e.getAttribute('aria-label') || e.labels?.length || e.textContent.trim()))"
                    ".map(e => e.outerHTML.slice(0, 80))", screen)
                self.assertEqual([], unnamed)

    def test_layouts_fit_from_the_smallest_to_the_largest_window(self):
        b = self.open_page()
        for width, height in [(311, 224), (933, 672), (2799, 2016)]:
            with self.subTest(size=(width, height)):
                b.cmd('POST', '/goog/cdp/execute', {'cmd': 'Emulation.setDeviceMetricsOverride', 'params': {
                    'width': width, 'height': height, 'deviceScaleFactor': 1, 'mobile': False}})
                for screen in ['player', 'library', 'setup', 'tone3000', 'settings']:
                    b.click(f'#tab-{screen}')
                    overflow = b.js("return document.documentElement.scrollWidth - window.innerWidth")
                    self.assertLessEqual(overflow, 0, screen)
                b.click('#tab-player')
                self.shot(f'player-{width}x{height}')
        b.cmd('POST', '/goog/cdp/execute', {'cmd': 'Emulation.clearDeviceMetricsOverride', 'params': {}})

    def test_text_on_every_accent_colour_meets_the_contrast_minimum(self):
        b = self.open_page()
        colours = ['neutral', '#D94F3D', '#E8A33D', '#4FA85A', '#3D8BD9', '#8E5BD9', '#D95BA8',
                   '#000000', '#FFFFFF', '#777777', '#808080', '#FFFF00', '#0000FF', '#00FF00', '#FF0000', '#12AB34']
        for colour in colours:
            with self.subTest(colour=colour):
                b.js("__fake.push({__patch: true, accentColor: arguments[0]})", colour)
                ratio = b.js("""
                    const lum = (c) => { const m = c.match(/\\d+/g).map(Number).slice(0, 3).map(v => v / 255)
                        .map(v => v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
                        return 0.2126 * m[0] + 0.7152 * m[1] + 0.0722 * m[2]; };
                    const s = getComputedStyle(document.querySelector('#mute'));
                    const [a, b] = [lum(s.color), lum(s.backgroundColor)].sort((x, y) => y - x);
                    return (a + 0.05) / (b + 0.05);""")
                self.assertGreaterEqual(ratio, 4.5)

    def test_escape_closes_each_dialog_and_gives_focus_back(self):
        b = self.open_page(tone3000Details={'tone': {'id': 't', 'title': 'T'}, 'models': []}, searchTone3000={
            'tones': [{'id': 't', 'title': 'T', 'creator': 'c'}], 'page': 1, 'totalPages': 1, 'total': 1},
            loginTone3000={'canceled': True}, cancelTone3000Authorization={'__patch': True})
        openers = [
            ('library', '.pedal-card .danger', '#delete-dialog'),
            ('player', '#audio-button', '#audio-dialog'),
            ('tone3000', '#tone-login', '#signin-dialog'),
            ('tone3000', '#tone-results .tone-card button', '#tone-dialog'),
        ]
        for screen, opener, dialog in openers:
            with self.subTest(dialog=dialog):
                b.click(f'#tab-{screen}')
                if dialog == '#tone-dialog':
                    b.click('#tone-search')
                    b.wait("return document.querySelector('#tone-results .tone-card button')")
                b.js("__fake.hold.add('loginTone3000')")
                self.focus(opener)
                b.press('Enter')
                b.wait("return document.querySelector(arguments[0]).open", dialog)
                # Focus stays inside while it is open.
                for _ in range(6):
                    b.press('Tab')
                    self.assertTrue(b.js("return document.querySelector(arguments[0]).contains(document.activeElement)", dialog))
                b.press('Escape')
                b.wait("return !document.querySelector(arguments[0]).open", dialog)
                self.assertTrue(b.js("return document.activeElement === document.querySelector(arguments[0])", opener))
        b.js("__fake.held = []")
