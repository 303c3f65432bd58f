// The page: shows the tool's console and log lines, lets the user pick the
// package and the port, and relays between the core and the browser. The
// update itself (search, checks, protocol, outcome) is the core's.
import createProgrammer from "./programmer.js";
import { FileSource, SerialRelay } from "./relays.js";

// How long the Reconnect button waits for its click before the core is told
// that the amplifier did not come back.
const RECONNECT_WAIT_MS = 60000;

const $ = (id) => document.getElementById(id);
const ui = {
  version: $("version"),
  unsupported: $("unsupported"),
  packageInput: $("package"),
  force: $("force"),
  verbosity: $("verbosity"),
  update: $("update"),
  reconnect: $("reconnect"),
  reconnectWhy: $("reconnect-why"),
  noPort: $("no-port"),
  progress: $("progress"),
  console: $("console"),
  advice: $("advice"),
  notAPackage: $("not-a-package"),
  log: $("log"),
};

let chosenFile = null;
let running = false;
const serial = "serial" in navigator ? navigator.serial : null;

const fileSource = new FileSource();
const pageSink = {
  out: (text) => {
    ui.console.textContent += text;
  },
  log: (text) => {
    ui.log.textContent += text;
  },
  rows: (done, rows) => {
    ui.progress.max = rows;
    ui.progress.value = done;
  },
};

// The filters of the port chooser, from the core's own USB ids.
let portFilters = [];

// The second click after the restart: resolves to the port the user picks,
// or to null when the chooser is cancelled or the wait runs out.
function askForPortAgain() {
  return new Promise((resolve) => {
    const done = (port) => {
      clearTimeout(timer);
      ui.reconnect.hidden = true;
      ui.reconnectWhy.hidden = true;
      ui.reconnect.onclick = null;
      resolve(port);
    };
    const timer = setTimeout(() => done(null), RECONNECT_WAIT_MS);
    ui.reconnect.onclick = () => {
      serial.requestPort({ filters: portFilters }).then(done, () => done(null));
    };
    ui.reconnect.hidden = false;
    ui.reconnect.disabled = false;
    ui.reconnectWhy.hidden = false;
  });
}

const relay = serial ? new SerialRelay(serial, askForPortAgain) : null;
const core = createProgrammer({ serialRelay: relay, fileSource, pageSink });

function refreshButtons() {
  ui.update.disabled = running || !serial || !chosenFile;
  ui.packageInput.disabled = running;
  ui.force.disabled = running;
  ui.verbosity.disabled = running;
}

function choose(file) {
  if (!file || running) return;
  chosenFile = file;
  refreshButtons();
}

function stayOnPage(event) {
  event.preventDefault();
  event.returnValue = "";
}

async function update() {
  if (running || !chosenFile) return;
  const module = await core;
  ui.noPort.hidden = true;
  let port;
  try {
    port = await serial.requestPort({ filters: portFilters });
  } catch {
    ui.noPort.hidden = false;
    return;
  }
  running = true;
  refreshButtons();
  window.addEventListener("beforeunload", stayOnPage);
  ui.console.textContent = "";
  ui.log.textContent = "";
  ui.advice.hidden = true;
  ui.notAPackage.hidden = true;
  ui.progress.value = 0;
  ui.progress.max = 1;
  document.body.dataset.state = "running";
  let status;
  try {
    relay.choose(port);
    fileSource.offer(chosenFile);
    const force = ui.force.checked ? 1 : 0;
    const verbosity = Number(ui.verbosity.value);
    status = await module.ccall("pg_run", "number", ["string", "number", "number"], [chosenFile.name, force, verbosity], {
      async: true,
    });
  } catch (error) {
    ui.console.textContent += `\nFAILED! ${error && error.message ? error.message : error}\n`;
    status = -1;
  } finally {
    running = false;
    window.removeEventListener("beforeunload", stayOnPage);
    refreshButtons();
  }
  document.body.dataset.state = status === 0 ? "done" : "failed";
  document.body.dataset.status = String(status);
  // The exit statuses as the tool's README gives them: 1 after the fatal
  // line (no gzip file at all), -1 after a failed run.
  if (status === 1) ui.notAPackage.hidden = false;
  if (status === -1 && ui.console.textContent.includes("Programming.")) ui.advice.hidden = false;
}

async function start() {
  if (!serial) ui.unsupported.hidden = false;
  ui.packageInput.addEventListener("change", () => choose(ui.packageInput.files[0]));
  document.addEventListener("dragover", (event) => event.preventDefault());
  document.addEventListener("drop", (event) => {
    event.preventDefault();
    const file = event.dataTransfer && event.dataTransfer.files[0];
    if (!file || running) return;
    ui.packageInput.files = event.dataTransfer.files;
    choose(file);
  });
  ui.update.addEventListener("click", update);
  const module = await core;
  ui.version.textContent = module.UTF8ToString(module._pg_version());
  portFilters = [{ usbVendorId: module._pg_target_vendor_id() }];
  document.body.dataset.state = "ready";
  refreshButtons();
}

start();
