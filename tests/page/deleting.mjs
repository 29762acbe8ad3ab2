// Deleting with the program's own bridge behind the page: only the confirmation's Delete
// button removes a pedal's folder. Escape keeps it, whatever an earlier confirmation answered,
// also as WebKitGTK closes a dialog by Escape (keeping the last returnValue).
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { REQUEST_TOOL, withBridgedPage } from './support/bridge.mjs';
import { keepReturnValueOnEscape } from './support/dialogs.mjs';

const show = (p, screen) => p.click(`#tab-${screen}`);

async function askToDelete(p, name) {
  await p.focus(`button[aria-label="Delete ${name}"]`);
  await p.press('Enter');
  await p.wait(() => document.querySelector('#delete-dialog').open);
}

describe('deleting a pedal', { skip: !REQUEST_TOOL && 'no stompforge-request' }, () => {
  for (const rule of ['Chromium\'s', 'WebKitGTK\'s']) {
    it(`Escape after a confirmed delete keeps the next pedal (${rule} Escape)`, () => withBridgedPage({}, async (p) => {
      const names = ['Amber Drive', 'Blue Fuzz', 'Coral Echo'];
      for (const [i, name] of names.entries()) {
        const folder = path.join(p.pedalsFolder, name);
        mkdirSync(folder, { recursive: true });
        writeFileSync(path.join(folder, 'config.json'), JSON.stringify({ id: `pedal-${i}`, name, knobs: [] }));
      }
      await p.open();
      if (rule !== 'Chromium\'s') await keepReturnValueOnEscape(p);
      await show(p, 'library');
      await p.wait(() => document.querySelectorAll('.pedal-card').length === 3, undefined, 20000);

      await askToDelete(p, 'Blue Fuzz');
      await p.click('#delete-dialog button[value=delete]');
      await p.wait(() => document.querySelectorAll('.pedal-card').length === 2, undefined, 20000);
      assert.ok(!existsSync(path.join(p.pedalsFolder, 'Blue Fuzz')), 'Delete removed nothing');

      await askToDelete(p, 'Coral Echo');
      assert.equal(await p.js(() => document.activeElement.textContent), 'Keep');
      await p.press('Escape');
      await p.wait(() => !document.querySelector('#delete-dialog').open);
      // Time for a delete the page would ask for, and for the program to do it.
      await p.js(() => new Promise((r) => setTimeout(r, 1500)));
      assert.ok(existsSync(path.join(p.pedalsFolder, 'Coral Echo')), 'Escape deleted the pedal');
      assert.equal(await p.count('.pedal-card'), 2);
      assert.equal(await p.js(() => document.activeElement.getAttribute('aria-label')), 'Delete Coral Echo');
    }));
  }
});
