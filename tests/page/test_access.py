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
