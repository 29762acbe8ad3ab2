// Steps of the pedal editor that the bridged tests share.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';

// Writes each file of the map below root, making the folders on its way.
export function writeTree(root, files) {
  for (const [name, body] of Object.entries(files)) {
    mkdirSync(path.dirname(path.join(root, name)), { recursive: true });
    writeFileSync(path.join(root, name), body);
  }
}

// Until the page is no longer busy with a request.
export async function waitIdle(p) {
  await p.wait(() => !document.body.classList.contains('busy') && !document.querySelector('button[aria-busy=true]'), undefined, 20000);
}

// Chooses the NAM folder the test's chooser answers, until its files are listed.
export async function chooseFolder(p) {
  await p.click('#choose-nam-folder');
  await p.wait(() => document.querySelector('#nam-file-0'), undefined, 20000);
}
