// The page test fixture: Debian's Chromium through playwright-core, the page from the local
// server, the stand-in bridge as an init script, and stompforge:// images from fixture folders.
// Options come from the environment that ctest sets.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, axeSource } from './modules.mjs';
import { startServer, fileBelow } from './server.mjs';
import * as fixtures from './fixtures.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const WEB = process.env.STOMPFORGE_WEB || path.join(here, '..', '..', '..', 'resources', 'web');
export const SHOTS = process.env.STOMPFORGE_PAGE_SHOTS || '';
// Chromium's headless shell where Debian's package of it is installed: the same engine as the
// browser, and on two cores the page's tests took 86 s of processor time in it against 199 s.
export const CHROMIUM = process.env.STOMPFORGE_CHROMIUM
  || ['/usr/bin/chromium-headless-shell', '/usr/bin/chromium'].find((p) => existsSync(p));
const BRIDGE = readFileSync(path.join(here, '..', 'fake_bridge.js'), 'utf8');

// Every request name any test saw the page send.
export const SENT_NAMES = new Set();

let shared = null;
export async function setUp() {
  shared ??= (async () => {
    const server = await startServer(WEB);
    const browser = await chromium.launch({
      executablePath: CHROMIUM, headless: true,
      args: ['--disable-gpu', '--no-first-run', '--disable-extensions', '--force-prefers-reduced-motion'],
    });
    return { server, browser };
  })();
  return shared;
}
export async function tearDown() {
  if (!shared) return;
  const { server, browser } = await shared;
  shared = null;
  await browser.close();
  await server.close();
}

// Answers stompforge:// image requests from the folder mapped to the URL's path, as the
// program's scheme handler does from the disk; anything else is not found.
async function serveStompforge(route, roots) {
  const { pathname } = new URL(route.request().url());
  for (const [prefix, folder] of roots) {
    if (!pathname.startsWith(prefix + '/')) continue;
    const found = await fileBelow(folder, pathname.slice(prefix.length));
    if (found) return route.fulfill({ status: 200, contentType: found.type, body: found.body });
  }
  return route.fulfill({ status: 404, body: '' });
}

export class Page {
  // roots: [URL path prefix (percent-encoded, as in the state), folder] for stompforge:// images.
  // clock: the page's timers and time on a clock the test moves (page.clock), running until
  // the test pauses it.
  constructor({ width = 1280, height = 900, roots = [], clock = false } = {}) {
    this.size = { width, height };
    this.roots = roots;
    this.clock = clock;
    this.expectUnanswered = new Set();
  }

  async open(state = fixtures.state(), replies = {}) {
    const { server, browser } = await setUp();
    this.context = await browser.newContext({ viewport: this.size, reducedMotion: 'reduce' });
    if (this.clock) await this.context.clock.install();
    this.page = await this.context.newPage();
    await this.context.route(/^stompforge:/, (route) => serveStompforge(route, this.roots));
    const config = { replies: fixtures.withReplies(state, replies) };
    await this.page.addInitScript({ content: BRIDGE.replace('/*CONFIG*/null', JSON.stringify(config)) });
    await this.page.goto(server.url);
    // A fresh context loads every module again: on two loaded cores that took over 5 s.
    await this.wait(() => document.documentElement.dataset.firstState === 'drawn', undefined, 30000);
    return this;
  }

  // Fails on messages not in the framework's form and on requests with no reply set.
  async finish() {
    if (!this.context) return;
    try {
      const fake = await this.page.evaluate(() => window.__fake
        ? { names: __fake.names, unanswered: __fake.unanswered, bad: __fake.badMessages } : null);
      if (fake) {
        fake.names.forEach((n) => SENT_NAMES.add(n));
        assert.deepEqual(fake.bad, [], 'messages not in the framework form');
        assert.deepEqual(fake.unanswered.filter((n) => !this.expectUnanswered.has(n)), [],
          'requests without a recorded reply');
      }
    } finally {
      await this.context.close();
      this.context = null;
    }
  }

  js(fn, arg) { return this.page.evaluate(fn, arg); }
  // Two cores shared with the other tests run the page several times slower than a quiet
  // machine: a wait that ends within a second on a quiet one once ran past 5 s there.
  wait(fn, arg, timeout = 15000) { return this.page.waitForFunction(fn, arg, { timeout, polling: 20 }); }
  sent() { return this.js(() => __fake.sent); }
  clearSent() { return this.js(() => { __fake.sent.length = 0; }); }
  setReply(name, value) { return this.js(([n, v]) => { __fake.replies[n] = v; }, [name, value]); }
  push(value) { return this.js((v) => __fake.push(v), value); }
  text(css) { return this.js((c) => document.querySelector(c)?.textContent ?? null, css); }
  attr(css, name) { return this.js(([c, n]) => document.querySelector(c)?.getAttribute(n) ?? null, [css, name]); }
  count(css) { return this.js((c) => document.querySelectorAll(c).length, css); }
  focus(css) { return this.page.focus(css); }
  click(css) { return this.page.click(css); }
  clickText(text) {
    return this.js((t) => [...document.querySelectorAll('button')].find((x) => x.textContent === t).click(), text);
  }
  async press(...keys) { for (const k of keys) await this.page.keyboard.press(k); }
  // Types into the field after what it holds, key by key.
  async typeInto(css, text) {
    await this.page.focus(css);
    await this.js((c) => { const e = document.querySelector(c); e.setSelectionRange?.(e.value.length, e.value.length); }, css);
    await this.page.keyboard.type(text);
  }
  async clearAndType(css, text) {
    await this.js((c) => { document.querySelector(c).value = ''; }, css);
    await this.typeInto(css, text);
  }
  // The last request of that name, once it went out.
  async lastCall(name, timeout = 15000) {
    const handle = await this.wait((n) => {
      const c = __fake.sent.filter((x) => x.name === n);
      return c.length ? c[c.length - 1] : null;
    }, name, timeout);
    return handle.jsonValue();
  }
  async shot(name) {
    if (!SHOTS) return;
    mkdirSync(SHOTS, { recursive: true });
    await this.page.screenshot({ path: path.join(SHOTS, `${name}.png`) });
  }
  // The serious and critical findings of an accessibility scan of what shows now.
  async axe() {
    if (!(await this.js(() => !!window.axe))) await this.page.evaluate(axeSource);
    const result = await this.js(() => axe.run(document, { resultTypes: ['violations'] }));
    return result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
  }
}

// A test with its own page, checked and closed after the body, pass or fail.
export async function withPage(options, body) {
  const p = new Page(options);
  let failed = false;
  try {
    await body(p);
  } catch (e) {
    failed = true;
    throw e;
  } finally {
    if (failed) await p.context?.close(); else await p.finish();
  }
}
