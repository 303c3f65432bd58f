// The page: lets the owner pick the package (a file, or the newest one of
// the site's catalogue) and the port, shows what the core reports (the
// package, the amplifier, the outcome) in plain words and relays between the
// core and the browser. Every decision (which port is the amplifier, whether
// the package fits, what went wrong) is the core's.
//
// What tests and tools can rely on:
//   body data-state    "ready" (loaded) | "running" | "offer" (the amplifier was found,
//                      the catalogue's firmware is offered) | "done" | "failed" |
//                      "unavailable" (the updater could not be loaded)
//   body data-status   the run's exit status
//   body data-outcome  the outcome's kind; data-reason its reason
//   body data-package  "checking" | "ok" | "broken" for the chosen file
// Elements: #language #version #intro #insecure #unsupported #module-failed #aborted
//   #package #package-info #package-problem #package-problem-detail #force #force-warning
//   #verbosity #update #any-port #any-port-hint #no-port
//   #offer #offer-amplifier #offer-newest #offer-bootloader #offer-choices
//   #offer-choice-list (radios #offer-choice-0, -1, ... name="offer-choice") #install
//   #outcome-status (role=status) #outcome-alert (role=alert) #outcome #outcome-next
//   #advice #outcome-detail #download-problem #download-problem-title
//   #download-problem-next #download-problem-detail #reconnect-why #reconnect-area
//   #reconnect #reconnect-seconds #run-package #run-target #writing #progress
//   #console (role=log) #log (role=log) #save-log
import { FileSource, SerialRelay } from "./relays.js";
import { clear, preferredLanguage, setLanguage, show, showList, text, language } from "./i18n.js";
import { describeOutcome } from "./outcome.js";

// How long the Reconnect button waits for its click when the core names no wait.
const RECONNECT_WAIT_MS = 60000;
const CATALOGUE_URL = "firmware/catalogue.json";

const $ = (id) => document.getElementById(id);
const ui = Object.fromEntries(
  [
    "language", "version", "intro", "insecure", "unsupported", "module-failed", "aborted",
    "package", "package-info", "package-problem", "package-problem-detail", "force", "verbosity",
    "update", "any-port", "no-port", "offer", "offer-amplifier", "offer-newest", "offer-bootloader",
    "offer-choices", "offer-choice-list", "install", "outcome-status", "outcome-alert", "outcome",
    "outcome-next", "advice", "outcome-detail", "download-problem", "download-problem-title",
    "download-problem-next", "download-problem-detail", "reconnect-why", "reconnect-area",
    "reconnect", "reconnect-seconds", "run-package", "run-target", "writing", "progress",
    "console", "log", "save-log",
  ].map((id) => [id.replace(/-(\w)/g, (_, c) => c.toUpperCase()), $(id)]),
);

const serial = window.isSecureContext && "serial" in navigator ? navigator.serial : null;

const state = {
  module: null, // the loaded core
  broken: false, // the core could not be loaded, or aborted
  running: false, // a click started work that has not ended
  chosenFile: null, // the owner's package file
  inspecting: false,
  inspected: null, // { product, version } of the chosen file, once it was read
  inspection: 0, // the number of the newest inspection; older results are dropped
  catalogue: null, // { text, packages }
  filters: [], // the core's filters for the port chooser
  wide: false, // the port was chosen from every port, without filters
  offer: null, // { bootloader, entry } after the amplifier was identified
  run: null, // { package, target, outcome } of the run under way or last
  saved: null, // the last run's lines, for Save log
  version: "",
};

const body = document.body.dataset;

// ---------------------------------------------------------------- the core

// The core runs one suspending call at a time (Asyncify): each waits for the one before.
let coreQueue = Promise.resolve();
function callCore(name, returns, types, values, before) {
  const call = coreQueue.then(() => {
    if (before) before();
    return state.module.ccall(name, returns, types, values, { async: true });
  });
  coreQueue = call.catch(() => {});
  return call;
}

const verbosity = () => Number(ui.verbosity.value);

// A fault of the page's own display must never stop a run that is writing
// the amplifier's memory: the sink keeps it to itself.
function shielded(show) {
  return (...values) => {
    try {
      show(...values);
    } catch (error) {
      console.error(error);
    }
  };
}

const fileSource = new FileSource();
const pageSink = {
  out: shielded((words) => ui.console.append(words)),
  log: shielded((words) => ui.log.append(words)),
  rows: shielded((done, rows) => {
    ui.progress.max = rows;
    ui.progress.value = done;
  }),
  event: shielded((event) => coreEvent(typeof event === "string" ? JSON.parse(event) : event)),
};
const relay = serial ? new SerialRelay(serial, askForPortAgain) : null;

// The core's events of a run; the package's and the amplifier's facts come
// inside the event ("package", "target") or as its own fields.
function coreEvent(event) {
  if (!state.run) return;
  if (event.type === "package") {
    const facts = event.package || event;
    state.run.package = { product: facts.product, version: facts.version };
    show(ui.runPackage, "runPackage", { product: facts.product.name, version: facts.version });
  } else if (event.type === "target") {
    const facts = event.target || event;
    state.run.target = { product: facts.product, firmware: facts.firmware };
    showAmplifier(ui.runTarget, "runTarget", facts);
  } else if (event.type === "writing") {
    ui.writing.hidden = false;
  } else if (event.type === "outcome") {
    state.run.outcome = event;
    ui.writing.hidden = true;
    showOutcome(event);
  }
}

function showAmplifier(element, key, found) {
  if (found.firmware) show(element, key, { product: found.product.name, firmware: found.firmware });
  else show(element, `${key}NoFirmware`, { product: found.product.name });
}

// ---------------------------------------------------------------- what the page shows

function refresh() {
  const usable = Boolean(state.module && serial && !state.broken);
  const fileReady = state.chosenFile && state.inspected && !state.inspecting;
  const catalogueReady = !state.chosenFile && state.catalogue;
  ui.update.disabled = state.running || !usable || !(fileReady || catalogueReady);
  ui.anyPort.disabled = ui.update.disabled;
  ui.package.disabled = state.running || state.broken;
  ui.force.disabled = state.running;
  ui.verbosity.disabled = state.running;
  const offered = offeredEntry();
  ui.install.disabled = state.running || !usable || !offered || (state.offer.bootloader && !ui.force.checked);
}

function hideNotices() {
  for (const notice of [ui.noPort, ui.downloadProblem, ui.outcome, ui.advice]) notice.hidden = true;
  clear(ui.outcomeStatus);
  clear(ui.outcomeAlert);
  delete body.outcome;
  delete body.reason;
}

function showOutcome(outcome) {
  const told = describeOutcome(outcome);
  body.outcome = outcome.kind;
  body.reason = outcome.reason || "";
  show(told.success ? ui.outcomeStatus : ui.outcomeAlert, told.title.key, told.title.params);
  showList(ui.outcomeNext, told.next);
  ui.advice.hidden = !told.forceAdvice;
  if (told.detail) show(ui.outcomeDetail, told.detail.key, told.detail.params);
  else clear(ui.outcomeDetail);
  ui.outcome.hidden = false;
}

// A failure before the run: the download or the catalogue's checksum.
function downloadProblem(title, next, message) {
  clear(ui.outcomeStatus);
  show(ui.downloadProblemTitle, title);
  show(ui.downloadProblemNext, next);
  if (message) show(ui.downloadProblemDetail, "reason", { message });
  else clear(ui.downloadProblemDetail);
  ui.downloadProblem.hidden = false;
  body.state = "failed";
}

function resetRun() {
  hideNotices();
  ui.console.replaceChildren();
  ui.log.replaceChildren();
  ui.progress.value = 0;
  ui.progress.max = 1;
  for (const fact of [ui.runPackage, ui.runTarget]) clear(fact);
  ui.writing.hidden = true;
  delete body.status;
  state.run = { package: null, target: null, outcome: null };
}

// The focus goes back to the first control that still takes it when the one
// that had it was disabled or hidden.
function keepFocus(fallback) {
  const focused = document.activeElement;
  if (!focused || focused === document.body || focused.disabled || focused.closest("[hidden]")) fallback.focus();
}

// ---------------------------------------------------------------- the package file

function choose(file) {
  if (state.running) return;
  state.chosenFile = file || null;
  state.inspected = null;
  state.offer = null;
  ui.offer.hidden = true;
  placeForce(false);
  ui.packageProblem.hidden = true;
  clear(ui.packageInfo);
  if (file) body.package = "checking";
  else delete body.package;
  refresh();
  if (file && state.module) inspect(file);
}

// Reads the chosen file with the core's package reader, before any port is asked for.
async function inspect(file) {
  const number = ++state.inspection;
  state.inspecting = true;
  show(ui.packageInfo, "packageChecking");
  refresh();
  let result;
  try {
    result = JSON.parse(await callCore("pg_inspect_package", "string", ["string"], [file.name], () => fileSource.offer(file)));
  } catch (error) {
    aborted(error);
    return;
  } finally {
    if (number === state.inspection) state.inspecting = false;
  }
  if (number !== state.inspection) return;
  if (result.ok) {
    state.inspected = { product: result.product, version: result.version };
    body.package = "ok";
    show(ui.packageInfo, "packageInfo", { product: result.product.name, version: result.version });
  } else {
    body.package = "broken";
    clear(ui.packageInfo);
    show(ui.packageProblemDetail, "reason", { message: result.message });
    ui.packageProblem.hidden = false;
  }
  refresh();
}

// ---------------------------------------------------------------- clicks

// Each click asks for the port before anything else, while the click still
// lets the page open the chooser; then the work goes on without it.
function portRequest() {
  return serial.requestPort(state.wide ? {} : { filters: state.filters });
}

function onUpdateClick(wide) {
  if (state.running || ui.update.disabled) return;
  const request = serial.requestPort(wide ? {} : { filters: state.filters });
  state.running = true;
  state.wide = wide;
  afterPortRequest(request, (port) => (state.chosenFile ? runChosen(port) : identify(port)));
}

function onInstallClick() {
  if (state.running || ui.install.disabled) return;
  const request = portRequest();
  state.running = true;
  afterPortRequest(request, install);
}

// The work may return the element that takes the focus once it has ended.
async function afterPortRequest(request, work) {
  refresh();
  hideNotices();
  let port;
  try {
    port = await request;
  } catch {
    state.running = false;
    ui.noPort.hidden = false;
    refresh();
    return;
  }
  let next = null;
  try {
    next = await work(port);
  } catch (error) {
    aborted(error);
  } finally {
    state.running = false;
    window.removeEventListener("beforeunload", stayOnPage);
    refresh();
  }
  if (next) next.focus();
  else keepFocus(ui.update);
}

function stayOnPage(event) {
  event.preventDefault();
  event.returnValue = "";
}

// One run of the tool on the file, as on the command line.
async function runUpdate(port, file) {
  resetRun();
  body.state = "running";
  window.addEventListener("beforeunload", stayOnPage);
  const force = ui.force.checked ? 1 : 0;
  let status;
  try {
    status = await callCore("pg_run", "number", ["string", "number", "number"], [file.name, force, verbosity()], () => {
      relay.choose(port);
      fileSource.offer(file);
    });
  } finally {
    ui.force.checked = false;
    ui.writing.hidden = true;
  }
  body.state = status === 0 ? "done" : "failed";
  body.status = String(status);
  state.saved = {
    console: ui.console.textContent,
    log: ui.log.textContent,
    package: state.run.package || state.inspected,
    target: state.run.target,
  };
  ui.saveLog.hidden = false;
}

function runChosen(port) {
  return runUpdate(port, state.chosenFile);
}

// Finds the amplifier on the port, writing nothing, and offers the catalogue's firmware for it.
async function identify(port) {
  resetRun();
  state.offer = null;
  ui.offer.hidden = true;
  placeForce(false);
  body.state = "running";
  show(ui.outcomeStatus, "identifying");
  const found = JSON.parse(
    await callCore("pg_identify", "string", ["number"], [verbosity()], () => relay.choose(port)),
  );
  clear(ui.outcomeStatus);
  if (!found.found || found.mode === "Offline") {
    const reason = found.found ? "offline" : found.reason;
    showOutcome({ kind: "refused", reason, portError: found.portError || "", mayBeInBootloader: false, message: "" });
    body.state = "failed";
    return null;
  }
  if (found.mode === "Bootloader" || !found.product) offerInBootloader();
  else offerNewest(found);
  ui.offer.hidden = false;
  body.state = "offer";
  return ui.offerChoiceList.querySelector("input") || (ui.install.hidden ? ui.package : ui.install);
}

// Force sits beside the offered packages while the owner picks one in the
// bootloader, and in its usual place otherwise.
const forceField = ui.force.closest("p");
const forceHome = document.createComment("the place of Force");
forceField.before(forceHome);
function placeForce(inOffer) {
  if (inOffer) ui.offerChoices.after(forceField);
  else forceHome.after(forceField);
}

function offerNewest(found) {
  placeForce(false);
  showAmplifier(ui.offerAmplifier, "offerAmplifier", found);
  ui.offerBootloader.hidden = true;
  ui.offerChoices.hidden = true;
  ui.offerChoiceList.replaceChildren();
  const pick = JSON.parse(
    state.module.ccall("pg_catalogue_pick", "string", ["string", "number", "string"], [state.catalogue.text, found.product.id, found.firmware || ""]),
  );
  state.offer = { bootloader: false, entry: pick.entry };
  if (!pick.entry) {
    show(ui.offerNewest, "offerNone", { product: found.product.name });
    ui.install.hidden = true;
    return;
  }
  show(ui.offerNewest, pick.upToDate ? "offerUpToDate" : "offerNewest", { version: pick.entry.version });
  show(ui.install, "install", { version: pick.entry.version });
  ui.install.hidden = false;
}

// In its bootloader the amplifier cannot tell its product: the owner picks
// the package, and ticks Force.
function offerInBootloader() {
  clear(ui.offerAmplifier);
  clear(ui.offerNewest);
  ui.offerBootloader.hidden = false;
  ui.offerChoices.hidden = false;
  placeForce(true);
  state.offer = { bootloader: true, entry: null };
  ui.offerChoiceList.replaceChildren(
    ...state.catalogue.packages.map((entry, index) => {
      const choice = document.createElement("p");
      const input = document.createElement("input");
      input.type = "radio";
      input.name = "offer-choice";
      input.id = `offer-choice-${index}`;
      input.value = String(index);
      const label = document.createElement("label");
      label.htmlFor = input.id;
      show(label, "offerChoice", { product: entry.product.name, version: entry.version });
      choice.append(input, label);
      return choice;
    }),
  );
  show(ui.install, "installAny");
  ui.install.hidden = false;
}

function offeredEntry() {
  if (!state.offer) return null;
  if (!state.offer.bootloader) return state.offer.entry;
  const picked = ui.offerChoiceList.querySelector("input:checked");
  return picked ? state.catalogue.packages[Number(picked.value)] : null;
}

// Fetches the offered package, checks it against the catalogue's digest and runs the tool on it.
async function install(port) {
  const entry = offeredEntry();
  resetRun();
  body.state = "running";
  show(ui.outcomeStatus, "downloading", { version: entry.version });
  let file;
  try {
    const response = await fetch(`firmware/${encodeURIComponent(entry.file)}`, { cache: "no-cache" });
    if (!response.ok) throw new Error(`${response.status} ${response.statusText}`.trim());
    file = new File([await response.blob()], entry.file);
  } catch (error) {
    downloadProblem("downloadFailedTitle", "downloadFailedNext", error.message);
    return;
  }
  const check = JSON.parse(
    await callCore("pg_check_package", "string", ["string", "string"], [file.name, entry.sha256], () => fileSource.offer(file)),
  );
  if (!check.ok) {
    downloadProblem("checksumTitle", "checksumNext", check.message);
    return;
  }
  clear(ui.outcomeStatus);
  // The offer is of the firmware before this run.
  state.offer = null;
  ui.offer.hidden = true;
  placeForce(false);
  await runUpdate(port, file);
  return null;
}

// After the restart into the bootloader, when the amplifier came back as a
// port that the page may not use yet: a second click chooses it. Resolves to
// the port, or to null when the chooser is cancelled or the wait runs out.
function askForPortAgain(waitMs) {
  const wait = waitMs > 0 ? waitMs : RECONNECT_WAIT_MS;
  const deadline = Date.now() + wait;
  return new Promise((resolve) => {
    const countDown = () =>
      show(ui.reconnectSeconds, "reconnectSeconds", { seconds: Math.max(0, Math.ceil((deadline - Date.now()) / 1000)) });
    const stopWaiting = () => {
      clearTimeout(timer);
      clearInterval(ticker);
    };
    const done = (port) => {
      stopWaiting();
      ui.reconnectArea.hidden = true;
      ui.reconnectWhy.hidden = true;
      ui.reconnect.onclick = null;
      clear(ui.reconnectSeconds);
      resolve(port);
    };
    const timer = setTimeout(() => done(null), wait);
    const ticker = setInterval(countDown, 1000);
    ui.reconnect.onclick = () => {
      const request = portRequest();
      stopWaiting();
      ui.reconnect.disabled = true;
      request.then(done, () => done(null));
    };
    countDown();
    ui.reconnect.disabled = false;
    ui.reconnectWhy.hidden = false;
    ui.reconnectArea.hidden = false;
    ui.reconnect.focus();
  });
}

// ---------------------------------------------------------------- failures of the page itself

function closePorts() {
  if (!relay) return;
  const closing = relay.closeAll ? relay.closeAll() : Promise.all([...relay.open_.keys()].map((handle) => relay.close(handle)));
  closing.catch(() => {});
}

// The core aborted: its state is gone, so the page closes the ports it
// holds and asks for a reload.
function aborted() {
  if (state.broken) return;
  if (!state.module) {
    loadFailed();
    return;
  }
  state.broken = true;
  closePorts();
  window.removeEventListener("beforeunload", stayOnPage);
  ui.reconnectArea.hidden = true;
  ui.reconnectWhy.hidden = true;
  ui.writing.hidden = true;
  ui.aborted.hidden = false;
  body.state = "failed";
  state.saved = { console: ui.console.textContent, log: ui.log.textContent, package: state.run && state.run.package, target: state.run && state.run.target };
  ui.saveLog.hidden = false;
  refresh();
}

function loadFailed() {
  state.broken = true;
  ui.moduleFailed.hidden = false;
  body.state = "unavailable";
  refresh();
}

// ---------------------------------------------------------------- Save log

function saveLog() {
  const saved = state.saved;
  const lines = [text("savedVersion", { version: state.version })];
  if (saved.package) lines.push(text("savedPackage", { product: saved.package.product.name, version: saved.package.version }));
  if (saved.target) lines.push(text("savedAmplifier", { product: saved.target.product.name, firmware: saved.target.firmware || "" }));
  lines.push("", `== ${text("savedConsole")} ==`, saved.console, "", `== ${text("savedLog")} ==`, saved.log);
  const url = URL.createObjectURL(new Blob([lines.join("\n")], { type: "text/plain;charset=utf-8" }));
  const link = document.createElement("a");
  link.href = url;
  link.download = `programmer-log-${state.version || "page"}.txt`;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

// ---------------------------------------------------------------- start

async function loadCatalogue() {
  try {
    const response = await fetch(CATALOGUE_URL, { cache: "no-cache" });
    if (!response.ok) return null;
    const words = await response.text();
    const parsed = JSON.parse(words);
    return Array.isArray(parsed.packages) && parsed.packages.length > 0 ? { text: words, packages: parsed.packages } : null;
  } catch {
    return null;
  }
}

function wire() {
  ui.language.value = language();
  ui.language.addEventListener("change", () => setLanguage(ui.language.value, true));
  ui.package.addEventListener("change", () => choose(ui.package.files[0]));
  document.addEventListener("dragover", (event) => event.preventDefault());
  document.addEventListener("drop", (event) => {
    event.preventDefault();
    const file = event.dataTransfer && event.dataTransfer.files[0];
    if (!file || state.running || state.broken) return;
    ui.package.files = event.dataTransfer.files;
    choose(file);
  });
  ui.force.addEventListener("change", refresh);
  ui.offerChoiceList.addEventListener("change", refresh);
  ui.update.addEventListener("click", () => onUpdateClick(false));
  ui.anyPort.addEventListener("click", () => onUpdateClick(true));
  ui.install.addEventListener("click", onInstallClick);
  ui.saveLog.addEventListener("click", saveLog);
}

async function start() {
  setLanguage(preferredLanguage(navigator.languages), false);
  wire();
  if (!window.isSecureContext) ui.insecure.hidden = false;
  else if (!serial) ui.unsupported.hidden = false;
  if ("serviceWorker" in navigator && window.isSecureContext) navigator.serviceWorker.register("sw.js").catch(() => {});
  refresh();
  const catalogue = loadCatalogue();
  try {
    const { default: createProgrammer } = await import("./programmer.js");
    state.module = await createProgrammer({ serialRelay: relay, fileSource, pageSink, onAbort: aborted });
  } catch {
    loadFailed();
    return;
  }
  state.version = state.module.ccall("pg_version", "string", [], []);
  ui.version.textContent = state.version;
  state.filters = JSON.parse(state.module.ccall("pg_port_filters", "string", [], []));
  state.catalogue = await catalogue;
  if (state.catalogue) show(ui.intro, "introCatalogue");
  body.state = "ready";
  refresh();
  if (state.chosenFile) inspect(state.chosenFile);
}

start();
