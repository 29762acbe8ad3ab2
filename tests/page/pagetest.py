"""The page test fixture: a local server for the page and the stand-in bridge, and Chromium
driven through chromedriver. Options come from the environment that ctest sets."""
import functools
import http.server
import json
import os
import threading
import unittest

import fixtures
from webdriver import Browser

HERE = os.path.dirname(os.path.abspath(__file__))
WEB = os.environ.get('STOMPFORGE_WEB', os.path.join(HERE, '..', '..', 'resources', 'web'))
SHOTS = os.environ.get('STOMPFORGE_PAGE_SHOTS', '')
CHROMIUM = os.environ.get('STOMPFORGE_CHROMIUM', '/usr/bin/chromium')
DRIVER = os.environ.get('STOMPFORGE_CHROMEDRIVER', '/usr/bin/chromedriver')

SENT_NAMES = set()


class PageServer(http.server.ThreadingHTTPServer):
    config = {}


class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        path = self.path.split('?')[0]
        if path == '/__fake/bridge.js':
            with open(os.path.join(HERE, 'fake_bridge.js'), encoding='utf-8') as f:
                body = f.read().replace('/*CONFIG*/null', json.dumps(self.server.config))
            return self.reply(body.encode(), 'text/javascript')
        if path in ('/', '/index.html'):
            with open(os.path.join(WEB, 'index.html'), encoding='utf-8') as f:
                page = f.read()
            # The stand-in comes first, as the program's own script does in the web view.
            page = page.replace('<meta charset="utf-8">',
                                '<meta charset="utf-8">\n<script src="/__fake/bridge.js"></script>', 1)
            return self.reply(page.encode(), 'text/html')
        return super().do_GET()

    def reply(self, body, kind):
        self.send_response(200)
        self.send_header('Content-Type', kind + '; charset=utf-8')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class PageTest(unittest.TestCase):
    browser = None
    server = None

    @classmethod
    def setUpClass(cls):
        handler = functools.partial(Handler, directory=WEB)
        cls.server = PageServer(('127.0.0.1', 0), handler)
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        cls.browser = Browser(CHROMIUM, DRIVER)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.server.shutdown()

    def open_page(self, state=None, **replies):
        s = state if state is not None else fixtures.state()
        self.server.config = {'replies': fixtures.with_replies(s, **replies)}
        b = self.browser
        b.go(f'http://127.0.0.1:{self.server.server_address[1]}/index.html')
        b.wait("return document.documentElement.dataset.firstState === 'drawn'")
        self.expect_unanswered = set()
        return b

    def tearDown(self):
        if not self.browser:
            return
        fake = self.browser.js('return window.__fake ? {names: __fake.names, unanswered: __fake.unanswered, bad: __fake.badMessages} : null')
        if fake:
            SENT_NAMES.update(fake['names'])
            self.assertEqual([], fake['bad'], 'messages not in the framework form')
            left = set(fake['unanswered']) - getattr(self, 'expect_unanswered', set())
            self.assertEqual(set(), left, 'requests without a recorded reply')

    # Helpers the screen tables use.
    def sent(self):
        return self.browser.js('return __fake.sent')

    def clear_sent(self):
        self.browser.js('__fake.sent.length = 0')

    def last_call(self, name, timeout=3.0):
        return self.browser.wait(
            'const c = __fake.sent.filter(c => c.name === arguments[0]); return c.length ? c[c.length - 1] : null',
            name, timeout=timeout)

    def set_reply(self, name, value):
        self.browser.js('__fake.replies[arguments[0]] = arguments[1]', name, value)

    def text(self, css):
        return self.browser.js('const e = document.querySelector(arguments[0]); return e ? e.textContent : null', css)

    def focus(self, css):
        self.browser.js('document.querySelector(arguments[0]).focus()', css)

    def shot(self, name):
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            self.browser.screenshot(os.path.join(SHOTS, name + '.png'))
