// Step 4, progress: the phase (connecting, restarting into update mode,
// writing NN %, finishing), the bar over the rows the core reports written,
// the warning not to unplug, and the Reconnect click where the browser needs
// one. The focus stays on the step's heading.
import { clear, show, text } from "./i18n.js";
import { announce } from "./steps.js";
import { productName } from "./outcome.js";

const $ = (id) => document.getElementById(id);
const bar = $("progress");
let phaseKey = "";
// The per cent and the rows last drawn: the bar and its words change only
// with them, since every change costs a frame (style, layout, paint,
// compositing) in the middle of the exchanges with the amplifier.
let shownPercent = -1;
let shownRows = -1;

function phase(key, params) {
  show($("phase"), key, params);
  if (key !== phaseKey) announce(key, params);
  phaseKey = key;
}

export const progressStep = {
  sections: () => ["progress-step"],
  // view: { facts } the package's facts where known, { downloading: true } while the list's firmware is fetched.
  enter(view) {
    bar.max = 1;
    bar.value = 0;
    shownPercent = -1;
    shownRows = -1;
    bar.setAttribute("aria-valuetext", text("percent", { percent: 0 }));
    $("writing").hidden = true;
    phaseKey = "";
    if (view.facts) show($("run-package"), "runPackage", { product: productName(view.facts.product), version: view.facts.version });
    else clear($("run-package"));
    show($("phase"), view.downloading ? "phaseDownloading" : "phaseConnecting");
    phaseKey = $("phase").dataset.t;
    return { focus: $("progress-title") };
  },
};

export function connecting() {
  phase("phaseConnecting");
}

// The package as the run read it.
export function runPackage(facts) {
  show($("run-package"), "runPackage", { product: productName(facts.product), version: facts.version });
}

// Bootloader entry went ahead: the amplifier restarts into update mode.
export function writingStarted() {
  $("writing").hidden = false;
  phase("phaseRestarting");
}

// The core's rows written of all; the percentage and the bar's spoken value follow them.
export function rowsWritten(done, rows) {
  const percent = rows > 0 ? Math.floor((done * 100) / rows) : 0;
  if (percent === shownPercent && rows === shownRows && done < rows) return;
  shownPercent = percent;
  shownRows = rows;
  bar.max = Math.max(rows, 1);
  bar.value = done;
  bar.setAttribute("aria-valuetext", text("percent", { percent }));
  if (rows > 0 && done >= rows) phase("phaseFinishing");
  else if (done > 0) phase("phaseWriting", { percent }); // announced once, as writing begins
}

export function runEnded(success) {
  $("writing").hidden = true;
  if (success) show($("phase"), "phaseDone");
}

// After the restart, when the amplifier came back as a device the page may
// not use yet: the Reconnect click chooses it. Resolves to { port } or to
// { port: null, ended: "cancelled"|"timeout" }. request() asks the browser
// for the port within the click.
export function askForPortAgain(waitMs, request) {
  const deadline = Date.now() + waitMs;
  const area = $("reconnect-area");
  const why = $("reconnect-why");
  const button = $("reconnect");
  const seconds = $("reconnect-seconds");
  return new Promise((resolve) => {
    const countDown = () => show(seconds, "reconnectSeconds", { seconds: Math.max(0, Math.ceil((deadline - Date.now()) / 1000)) });
    const stopWaiting = () => {
      clearTimeout(timer);
      clearInterval(ticker);
    };
    const done = (answer) => {
      stopWaiting();
      area.hidden = true;
      why.hidden = true;
      button.onclick = null;
      clear(seconds);
      $("progress-title").focus();
      resolve(answer);
    };
    const timer = setTimeout(() => done({ port: null, ended: "timeout" }), waitMs);
    const ticker = setInterval(countDown, 1000);
    button.onclick = () => {
      const asked = request();
      stopWaiting();
      button.disabled = true;
      asked.then((port) => done({ port }), () => done({ port: null, ended: "cancelled" }));
    };
    countDown();
    button.disabled = false;
    why.hidden = false;
    area.hidden = false;
    announce("reconnect");
    button.focus();
  });
}

export function hideReconnect() {
  $("reconnect-area").hidden = true;
  $("reconnect-why").hidden = true;
}
