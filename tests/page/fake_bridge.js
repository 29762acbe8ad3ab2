// Stands in for the program's side of the page protocol: decodes each posted message as the
// framework does and answers requests from the replies the test set. A request nobody set a
// reply for is recorded as unanswered, and the test fails on it.
(function () {
  const config = /*CONFIG*/null;
  const fake = window.__fake = {
    sent: [], names: [], busy: {}, unanswered: [], badMessages: [], replies: config.replies, hold: new Set(), held: [],
  };
  function decode(data) {
    const binary = atob(data);
    const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
    return JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(bytes));
  }
  const clone = (v) => JSON.parse(JSON.stringify(v));
  fake.answer = (id, value) => window.__StompforgeResolve(id, clone(value));
  fake.push = (value) => window.__StompforgeStateChanged(clone(value));
  fake.release = (name) => {
    const keep = [];
    for (const call of fake.held) {
      if (name && call.name !== name) { keep.push(call); continue; }
      respond(call);
    }
    fake.held = keep;
  };
  function respond(call) {
    let reply = fake.replies[call.name];
    if (reply === undefined) { fake.unanswered.push(call.name); return; }
    if (reply && reply.__sequence) reply = reply.__sequence.length > 1 ? reply.__sequence.shift() : reply.__sequence[0];
    if (reply && reply.__echo) {
      const out = { __patch: true };
      reply.__echo.forEach((key, i) => { out[key] = call.params[i]; });
      reply = Object.assign(out, reply.__with || {});
    }
    setTimeout(() => fake.answer(call.resultId, reply), 0);
  }
  window.webkit = { messageHandlers: { callback: { postMessage(m) {
    if (!m || m.msg !== 'SAMFUI') { if (!m || m.msg !== 'SKPFUI') fake.badMessages.push(m); return; }
    let call;
    try { call = decode(m.data); } catch (e) { fake.badMessages.push(m); return; }
    if (m.msgTag !== 1000 || m.ctrlTag !== -1) fake.badMessages.push(m);
    fake.sent.push(call);
    fake.names.push(call.name);
    // Whether the page had drawn its busy state when the request went out.
    fake.busy[call.name] = document.body.classList.contains('busy');
    if (!(call.resultId > 0)) return;
    if (fake.hold.has(call.name)) { fake.held.push(call); return; }
    respond(call);
  } } } };
  window.PluginSendMsg = (m) => window.webkit.messageHandlers.callback.postMessage(m);
})();
