// The page's files over HTTP on 127.0.0.1, as the program's web view reads them from its
// resource folder.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import path from 'node:path';

export const TYPES = {
  '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css',
  '.png': 'image/png', '.jpg': 'image/jpeg', '.jpeg': 'image/jpeg', '.svg': 'image/svg+xml',
  '.gif': 'image/gif', '.webp': 'image/webp', '.json': 'application/json', '.woff2': 'font/woff2',
};

// Reads the file below root that urlPath names, or null for one outside root or missing.
export async function fileBelow(root, urlPath) {
  let relative;
  try { relative = decodeURIComponent(urlPath); } catch { return null; }
  const file = path.resolve(root, '.' + path.posix.normalize('/' + relative));
  if (file !== root && !file.startsWith(root + path.sep)) return null;
  try {
    return { body: await readFile(file), type: TYPES[path.extname(file).toLowerCase()] || 'application/octet-stream' };
  } catch {
    return null;
  }
}

export async function startServer(webFolder) {
  const root = path.resolve(webFolder);
  const server = createServer(async (request, response) => {
    let urlPath = new URL(request.url, 'http://127.0.0.1').pathname;
    if (urlPath === '/') urlPath = '/index.html';
    const found = request.method === 'GET' ? await fileBelow(root, urlPath) : null;
    if (!found) { response.writeHead(404).end(); return; }
    response.writeHead(200, { 'Content-Type': found.type + (found.type.startsWith('text/') ? '; charset=utf-8' : '') });
    response.end(found.body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, url: `http://127.0.0.1:${server.address().port}/index.html`, close: () => new Promise((r) => server.close(r)) };
}
