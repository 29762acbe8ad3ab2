"""Chromium: navigation start to the first state drawn, median of 10 loads, for a state of
30 pedals and of 1 pedal (the ratio shows what the pedals cost)."""
import functools
import os
import statistics
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'tests', 'page'))

import fixtures  # noqa: E402
import pagetest  # noqa: E402
from webdriver import Browser  # noqa: E402

LOADS = 10


def median_ms(browser, server, pedals):
    server.config = {'replies': fixtures.with_replies(fixtures.state(pedals))}
    url = f'http://127.0.0.1:{server.server_address[1]}/index.html'
    times = []
    for _ in range(LOADS):
        browser.go(url)
        browser.wait("return document.documentElement.dataset.firstState === 'drawn'", timeout=20)
        times.append(browser.js('return window.__stompforgeFirstStateDrawn'))
    return statistics.median(times)


def main():
    handler = functools.partial(pagetest.Handler, directory=pagetest.WEB)
    server = pagetest.PageServer(('127.0.0.1', 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    browser = Browser(pagetest.CHROMIUM, pagetest.DRIVER)
    try:
        median_ms(browser, server, 1)  # warms the browser's caches
        one = median_ms(browser, server, 1)
        thirty = median_ms(browser, server, 30)
    finally:
        browser.quit()
        server.shutdown()
    print(f'page_first_state_30_pedals_ms {thirty:.1f} (goal at most 1000)')
    print(f'page_first_state_1_pedal_ms   {one:.1f}')
    print(f'thirty_vs_one                 {thirty / one:.2f}')
    return 0 if thirty <= 1000 else 1


if __name__ == '__main__':
    sys.exit(main())
