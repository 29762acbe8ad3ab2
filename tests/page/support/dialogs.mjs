// WebKitGTK's rule for a dialog closed by Escape, which Chromium does not follow: the dialog
// keeps the returnValue it had, the last one a button gave it. Installed in a page opened
// with Page or BridgedPage.
export function keepReturnValueOnEscape(p) {
  return p.js(() => {
    document.addEventListener('cancel', (e) => { e.target.__kept = e.target.returnValue; }, true);
    document.addEventListener('close', (e) => {
      const d = e.target;
      if (!('__kept' in d)) return;
      if (!d.returnValue) d.returnValue = d.__kept;
      delete d.__kept;
    }, true);
  });
}
