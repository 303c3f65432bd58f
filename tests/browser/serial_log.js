// Injected before either serial backend's script (fake_serial.js,
// real_serial/page.js): the record of what the page did with the port,
// "open", "close", "request", ... each with its time in ms since the page's
// start, which the harness reads (fakeLog).
(() => {
  const log = [];
  const push = log.push.bind(log);
  log.push = (entry) => push({ ...entry, ms: Math.round(performance.now()) });
  window.__serialLog = log;
})();
