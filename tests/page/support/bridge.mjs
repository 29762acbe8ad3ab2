// The page in Chromium with the program's own bridge behind it: each message the page posts
// goes as one line to stompforge-request (in a program folder of its own), and every answer
// and push it prints goes back to the page as the program's web view would hand it over.
// stompforge:// pictures are read from the disk below that folder, as the program's scheme
// handler reads them; the page and they share one origin, so that the page may draw them on a
// canvas, as the program's web view lets it.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileBelow } from './server.mjs';
import { Page, WEB, setUp } from './page.mjs';

// The page's origin: the page and the pictures of the disk, all answered here.
const ORIGIN = 'https://stompforge.page';
const DISK = '/__disk';
export const REQUEST_TOOL = process.env.STOMPFORGE_REQUEST || '';

// Decodes the framework's message in the page and hands its request line to Node.
const PAGE_SIDE = `(() => {
  window.webkit = { messageHandlers: { callback: { postMessage(m) {
    if (!m || m.msg !== 'SAMFUI') return;
    const bytes = Uint8Array.from(atob(m.data), (c) => c.charCodeAt(0));
    window.__toBridge(new TextDecoder().decode(bytes));
  } } } };
  window.PluginSendMsg = (m) => window.webkit.messageHandlers.callback.postMessage(m);
})();`;

export class BridgedPage extends Page {
  constructor(options) {
    super(options);
    this.root = mkdtempSync(path.join(tmpdir(), 'stompforge-bridged-'));
  }

  get home() { return path.join(this.root, 'home'); }
  get pedalsFolder() { return path.join(this.home, '.local/share/Stompforge/Pedals'); }

  // choices: the paths the program's choosers answer, in order.
  async open(choices = []) {
    const { browser } = await setUp();
    const home = this.home;
    this.tool = spawn(REQUEST_TOOL, choices.flatMap((c) => ['--choose', c]), {
      env: { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, '.config'), XDG_DATA_HOME: path.join(home, '.local/share'),
        XDG_CACHE_HOME: path.join(home, '.cache') },
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    this.toolEnded = new Promise((resolve) => this.tool.on('close', resolve));
    this.context = await browser.newContext({ viewport: this.size, reducedMotion: 'reduce' });
    this.page = await this.context.newPage();
    const disk = ORIGIN + DISK;
    await this.context.route((url) => url.origin === ORIGIN, async (route) => {
      let file = decodeURIComponent(new URL(route.request().url()).pathname);
      const isDisk = file.startsWith(DISK + '/');
      if (isDisk) file = path.relative(this.root, file.slice(DISK.length));
      const found = await fileBelow(isDisk ? this.root : WEB, file);
      return found ? route.fulfill({ status: 200, contentType: found.type, body: found.body }) : route.fulfill({ status: 404, body: '' });
    });
    await this.page.exposeFunction('__toBridge', (line) => {
      this.tool.stdin.write(line.replaceAll(disk, 'stompforge://').replace(/\n/g, ' ') + '\n');
    });
    createInterface({ input: this.tool.stdout }).on('line', (line) => {
      const out = JSON.parse(line.replaceAll('stompforge://', disk));
      const script = 'resolve' in out ? `window.__StompforgeResolve(${out.resolve}, ${JSON.stringify(out.result)})`
        : 'state' in out ? `window.__StompforgeStateChanged(${JSON.stringify(out.state)})`
          : 'patch' in out ? `window.__StompforgeStateChanged(${JSON.stringify(out.patch)})` : '';
      if (script) this.page.evaluate(script).catch(() => {});
    });
    await this.page.addInitScript({ content: PAGE_SIDE });
    await this.page.goto(`${ORIGIN}/index.html`);
    await this.wait(() => document.documentElement.dataset.firstState === 'drawn', undefined, 30000);
    return this;
  }

  async finish() {
    try {
      await this.context?.close();
      this.tool?.stdin.end();
      await this.toolEnded;
    } finally {
      this.context = null;
      rmSync(this.root, { recursive: true, force: true });
    }
  }
}

// A test with its own bridged page, closed after the body, pass or fail.
export async function withBridgedPage(options, body) {
  const p = new BridgedPage(options);
  try {
    await body(p);
  } finally {
    await p.finish();
  }
}
