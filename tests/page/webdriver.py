"""A small W3C WebDriver client over chromedriver, with the standard library only."""
import json
import os
import socket
import subprocess
import time
import urllib.error
import urllib.request

KEYS = {
    'Tab': '\ue004', 'Enter': '\ue007', 'Escape': '\ue00c', 'Space': '\ue00d',
    'PageUp': '\ue00e', 'PageDown': '\ue00f', 'End': '\ue010', 'Home': '\ue011',
    'ArrowLeft': '\ue012', 'ArrowUp': '\ue013', 'ArrowRight': '\ue014', 'ArrowDown': '\ue015',
    'Shift': '\ue008',
}
ELEMENT = 'element-6066-11e4-a52e-4f735466cecf'


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


class WebDriverError(Exception):
    pass


class Browser:
    def __init__(self, chromium, driver, width=1280, height=900):
        self.port = free_port()
        self.proc = subprocess.Popen([driver, f'--port={self.port}'],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.base = f'http://127.0.0.1:{self.port}'
        for _ in range(200):
            try:
                self._call('GET', '/status')
                break
            except (urllib.error.URLError, ConnectionError):
                time.sleep(0.05)
        args = ['--headless=new', f'--window-size={width},{height}', '--disable-gpu',
                '--no-first-run', '--disable-extensions', '--force-prefers-reduced-motion']
        if os.geteuid() == 0:
            args.append('--no-sandbox')
        caps = {'capabilities': {'alwaysMatch': {
            'browserName': 'chrome',
            'goog:chromeOptions': {'binary': chromium, 'args': args}}}}
        self.session = self._call('POST', '/session', caps)['sessionId']

    def _call(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={'Content-Type': 'application/json'})
        try:
            with urllib.request.urlopen(req, timeout=60) as reply:
                return json.loads(reply.read() or b'{}').get('value')
        except urllib.error.HTTPError as e:
            raise WebDriverError(e.read().decode(errors='replace')) from None

    def cmd(self, method, path, body=None):
        return self._call(method, f'/session/{self.session}{path}', body)

    def go(self, url):
        self.cmd('POST', '/url', {'url': url})

    def js(self, script, *args):
        return self.cmd('POST', '/execute/sync', {'script': script, 'args': list(args)})

    def find(self, css):
        return self.cmd('POST', '/element', {'using': 'css selector', 'value': css})[ELEMENT]

    def click(self, css):
        self.cmd('POST', f'/element/{self.find(css)}/click', {})

    def type_into(self, css, text):
        self.cmd('POST', f'/element/{self.find(css)}/value', {'text': text})

    def press(self, *keys):
        actions = []
        for k in keys:
            ch = KEYS.get(k, k)
            actions += [{'type': 'keyDown', 'value': ch}, {'type': 'keyUp', 'value': ch}]
        self.cmd('POST', '/actions', {'actions': [{'type': 'key', 'id': 'kb', 'actions': actions}]})
        self.cmd('DELETE', '/actions')

    def resize(self, width, height):
        self.cmd('POST', '/window/rect', {'width': width, 'height': height})

    def screenshot(self, path):
        import base64
        with open(path, 'wb') as f:
            f.write(base64.b64decode(self.cmd('GET', '/screenshot')))

    def wait(self, script, *args, timeout=5.0):
        end = time.time() + timeout
        while True:
            value = self.js(script, *args)
            if value:
                return value
            if time.time() > end:
                raise AssertionError(f'timed out waiting for: {script}')
            time.sleep(0.02)

    def quit(self):
        try:
            self._call('DELETE', f'/session/{self.session}')
        finally:
            self.proc.terminate()
            self.proc.wait(10)
