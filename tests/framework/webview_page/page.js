// Tells the test the page, its script and its styles arrived.
window.addEventListener('load', function() {
  PluginSendMsg({
    msg: 'hello',
    text: 'Gr\u00fc\u00dfe \u2013 \u00f1 \ud83c\udfb8 "quoted" \\ back',
    background: getComputedStyle(document.body).backgroundColor,
    heading: document.querySelector('h1').textContent,
    viewportMetas: document.querySelectorAll('meta[name=viewport]').length
  });
});
