// The framework calls these as soon as a page has loaded, before the page's modules run; this
// page drives everything through its requests and ignores them.
for (const name of ['SPVFD', 'SCVFD', 'SCMFD', 'SAMFD', 'SMMFD']) window[name] = function () {};
