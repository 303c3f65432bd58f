// The page: wires the owner's clicks to the core's questions and runs, and
// moves the guided steps (steps.js) as their answers come. Every fact it
// tells (the package, the amplifier, what the site's list offers it, the
// outcome) is the core's; the page fetches, shows, relays and keeps what the
// owner picked.
//
// What tests and tools can rely on:
//   body data-step      "connect" | "amplifier" | "confirm" | "progress" | "result"
//   body data-state     "ready" (loaded) | "running" | "offer" (the amplifier was found, the
//                       list's answer shown) | "done" | "failed" | "unavailable" (the updater
//                       could not be loaded)
//   body data-status    the run's exit status
//   body data-outcome   the outcome's kind, or "page" for the page's own ("no-port",
//                       "download", "not-kept", "checksum" in data-reason); data-reason its reason
//   body data-package   "checking" | "ok" | "broken" for the chosen file
//   body data-offer     the core's relation of the amplifier to the list, while it is shown
//   body data-catalogue "ok" | "none" | "unreadable" | "offline"
// Elements: #status (the one role=status), #outcome (the result's focusable title),
//   #update #any-port #package #force #verbosity #install #reinstall #reconnect
//   #next-action #second-action (their data-action), #offer-choice-list (radios
//   name="offer-choice", value the file), #advanced #technical #console #log #save-log.
import { FileSource, SerialRelay } from "./relays.js";
import { fetchPackage, loadCatalogue } from "./catalogue_source.js";
import { clear, language, preferredLanguage, setLanguage, show } from "./i18n.js";
import { describeOutcome, describePageProblem, packageProblemKey } from "./outcome.js";
import { ask, callCore, coreLoaded, loadCore } from "./core.js";
import { finePointer, onLinux, secure, serial } from "./capability.js";
import { appendConsole, appendLog, clearTechnical, keepForSaving, wireSaveLog } from "./technical.js";
import { announce, createSteps } from "./steps.js";
import { connectStep, showCatalogueNote } from "./step_connect.js";
import { showUnavailable } from "./unavailable.js";
import { amplifierStep, forgetOffer, renderOffer } from "./step_amplifier.js";
import { confirmStep } from "./step_confirm.js";
import * as progress from "./step_progress.js";
import { resultStep } from "./step_result.js";

// How long the Reconnect button waits for its click when the core names no wait.
const RECONNECT_WAIT_MS = 60000;

const $ = (id) => document.getElementById(id);
const body = document.body.dataset;
const steps = createSteps({ connect: connectStep, amplifier: amplifierStep, confirm: confirmStep, progress: progress.progressStep, result: resultStep });

const state = {
  broken: false, // the core could not be loaded, or aborted
  running: false, // a click started work that has not ended
  chosenFile: null, // the owner's package file
  inspecting: false,
  inspected: null, // the chosen file's facts from the core, once read
  inspection: 0, // the number of the newest inspection; older answers are dropped
  catalogue: { state: "none", text: "" }, // catalogue_source's answer
  listed: false, // the site's list has firmware: Update finds the amplifier first
  filters: [], // the core's filters for the port chooser
  wide: false, // the port was chosen from every port, without filters
  found: null, // the core's survey of the amplifier
  offer: null, // the core's answer for it from the list
  choices: [], // the bootloader list's entries, by radio
  last: null, // the last attempt, for Try again: { kind: "file"|"identify"|"install", entry, force }
  run: null, // { package, target, outcome, reconnect, reconnectSeconds } of the run under way or last
  version: "",
};

// ---------------------------------------------------------------- the core's relays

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
  out: shielded(appendConsole),
  log: shielded(appendLog),
  rows: shielded((done, rows) => progress.rowsWritten(done, rows)),
  event: shielded((event) => coreEvent(typeof event === "string" ? JSON.parse(event) : event)),
};
const relay = serial ? new SerialRelay(serial, askForPortAgain) : null;

// The core's events of a run; the package's and the amplifier's facts come
// inside the event ("package", "target") or as its own fields.
function coreEvent(event) {
  if (!state.run) return;
  if (event.type === "package") {
    state.run.package = event.package || event;
    progress.runPackage(state.run.package);
  } else if (event.type === "target") {
    state.run.target = event.target || event;
  } else if (event.type === "writing") {
    progress.writingStarted();
  } else if (event.type === "outcome") {
    state.run.outcome = event;
  }
}

const verbosity = () => Number($("verbosity").value);

// ---------------------------------------------------------------- what may be clicked

function usable() {
  return Boolean(coreLoaded() && serial && !state.broken);
}

function refresh() {
  const fileReady = state.chosenFile && state.inspected && !state.inspecting;
  const listReady = !state.chosenFile && state.listed;
  $("update").disabled = state.running || !usable() || !(fileReady || listReady);
  $("any-port").disabled = $("update").disabled;
  $("package").disabled = state.running || state.broken;
  $("force").disabled = state.running;
  $("verbosity").disabled = state.running;
  const bootloader = state.offer && state.offer.relation === "bootloader";
  $("install").disabled = state.running || !usable() || !entryToInstall() || (bootloader && !$("force").checked);
  for (const id of ["reinstall", "offer-again", "next-action", "second-action"]) $(id).disabled = state.running || (id !== "next-action" && !usable());
  for (const button of $("offer-older-list").querySelectorAll("button")) button.disabled = state.running || !usable();
}

// The primary Install's entry: the core's offer, or the owner's pick from the bootloader list.
function entryToInstall() {
  if (!state.offer) return null;
  if (state.offer.relation !== "bootloader") return state.offer.offer || null;
  const picked = $("offer-choice-list").querySelector("input:checked");
  return picked ? state.choices[Number(picked.id.replace("offer-choice-", ""))] : null;
}

// Force sits beside the bootloader list, where the core says the amplifier
// waits in its bootloader, and under "Advanced and recovery" otherwise.
function placeForce(inPath) {
  (inPath ? $("force-in-path") : $("force-home")).append($("force-field"));
}

// ---------------------------------------------------------------- the package file

function choose(file) {
  if (state.running) return;
  state.chosenFile = file || null;
  state.inspected = null;
  dropOffer();
  $("package-problem").hidden = true;
  clear($("package-info"));
  if (file) body.package = "checking";
  else delete body.package;
  if (["confirm", "amplifier"].includes(steps.current)) steps.go("connect");
  refresh();
  if (file && coreLoaded()) inspect(file);
}

function dropOffer() {
  state.offer = null;
  state.found = null;
  state.choices = [];
  forgetOffer();
  placeForce(false);
}

// Reads the chosen file with the core's package reader, before any port is asked for.
async function inspect(file) {
  const number = ++state.inspection;
  state.inspecting = true;
  show($("package-info"), "packageChecking");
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
    // The confirm step says what the package holds.
    clear($("package-info"));
    if (!state.running) steps.go("confirm", { from: "file", facts: state.inspected });
  } else {
    body.package = "broken";
    clear($("package-info"));
    show($("package-problem-title"), packageProblemKey(result.problem));
    show($("package-problem-next"), "packageBrokenNext");
    $("package-problem-detail").textContent = result.message;
    $("package-problem").hidden = false;
    announce(packageProblemKey(result.problem));
  }
  refresh();
}

// ---------------------------------------------------------------- attempts

// Each click asks for the port before anything else, while the click still
// lets the page open the chooser; then the work goes on without it.
function requestPort(wide) {
  return serial.requestPort(wide ? {} : { filters: state.filters });
}

async function attempt(what) {
  if (state.running || !usable()) return;
  if (what.kind === "identify") state.wide = what.wide === true;
  const request = requestPort(state.wide);
  state.running = true;
  state.last = what;
  refresh();
  let port;
  try {
    port = await request;
  } catch {
    state.running = false;
    refresh();
    pageProblem("no-port");
    return;
  }
  try {
    if (what.kind === "identify") await identify(port);
    else if (what.kind === "install") await install(port, what.entry, what.force);
    else await runUpdate(port, state.chosenFile, what.force, state.inspected);
  } catch (error) {
    aborted(error);
  } finally {
    state.running = false;
    window.removeEventListener("beforeunload", stayOnPage);
    refresh();
  }
}

function stayOnPage(event) {
  event.preventDefault();
  event.returnValue = "";
}

// One run of the tool on the file, as on the command line.
async function runUpdate(port, file, force, facts) {
  if (steps.current !== "progress") {
    clearTechnical();
    steps.go("progress", { facts });
  }
  state.run = { package: null, target: null, outcome: null, reconnect: null, reconnectSeconds: 0 };
  for (const key of ["status", "outcome", "reason"]) delete body[key];
  body.state = "running";
  window.addEventListener("beforeunload", stayOnPage);
  progress.connecting();
  let status;
  try {
    status = await callCore("pg_run", "number", ["string", "number", "number"], [file.name, force ? 1 : 0, verbosity()], () => {
      relay.choose(port);
      fileSource.offer(file);
    });
  } finally {
    $("force").checked = false;
    progress.runEnded(false);
  }
  keepForSaving({ package: state.run.package || facts, target: state.run.target });
  const outcome = state.run.outcome || { kind: status === 0 ? "success" : "fault", reason: "", mayBeInBootloader: false, message: "" };
  progress.runEnded(outcome.kind === "success");
  showOutcome(outcome);
  body.status = String(status);
  body.state = status === 0 ? "done" : "failed";
}

function showOutcome(outcome) {
  const context = { linux: onLinux(), reconnect: state.run ? state.run.reconnect : null, reconnectSeconds: state.run ? state.run.reconnectSeconds : 0 };
  body.outcome = outcome.kind;
  body.reason = outcome.reason || "";
  steps.go("result", { told: describeOutcome(outcome, context) });
}

// The page's own failures before a run: nothing was written.
function pageProblem(kind, message) {
  const told = describePageProblem(kind);
  if (message) told.detail = { key: "browserMessage", message };
  body.outcome = "page";
  body.reason = kind;
  // No run in this attempt: no log of its own to save.
  $("save-log").hidden = true;
  steps.go("result", { told });
  body.state = "failed";
}

// Finds the amplifier on the port, writing nothing, and shows what the site's list offers it.
async function identify(port) {
  clearTechnical();
  dropOffer();
  for (const key of ["status", "outcome", "reason"]) delete body[key];
  if (steps.current === "result") steps.go("connect");
  body.state = "running";
  announce("identifying");
  show($("catalogue-note"), "identifying");
  $("catalogue-note").hidden = false;
  let found;
  try {
    found = JSON.parse(await callCore("pg_identify", "string", ["number"], [verbosity()], () => relay.choose(port)));
  } finally {
    showCatalogueNote(state.catalogue, state.listed);
  }
  if (!found.found || found.mode === "Offline") {
    const reason = found.found ? "offline" : found.reason;
    state.run = null;
    showOutcome({ kind: "refused", reason, portError: found.portError || "", mayBeInBootloader: false, message: "" });
    body.state = "failed";
    return;
  }
  const firmware = found.firmwareKnown === false ? "" : found.firmware || "";
  const offer = JSON.parse(ask("pg_catalogue_offer", ["string", "string", "number", "string"], [state.catalogue.text, found.mode, found.product ? found.product.id : 0, firmware]));
  state.found = found;
  state.offer = offer;
  placeForce(offer.relation === "bootloader");
  body.state = "offer";
  // The identification has ended: the offer's buttons take clicks, and the focus, now.
  state.running = false;
  refresh();
  if (offer.offer) {
    steps.go("confirm", { from: "offer", found, offer, entry: offer.offer });
  } else {
    steps.go("amplifier", { found, offer });
    state.choices = renderOffer(found, offer);
  }
}

// Fetches the list's package, has the core check it against the list's size
// and SHA-256, and runs the tool on it.
async function install(port, entry, force) {
  clearTechnical();
  const facts = { product: entry.product, version: entry.version };
  steps.go("progress", { facts, downloading: true });
  for (const key of ["status", "outcome", "reason"]) delete body[key];
  body.state = "running";
  const fetched = await fetchPackage(entry);
  if (!fetched.ok) {
    pageProblem(fetched.reason === "offlineNotKept" ? "not-kept" : "download", fetched.status ? `HTTP ${fetched.status}` : "");
    return;
  }
  const file = new File([fetched.bytes], entry.file);
  const check = JSON.parse(
    await callCore("pg_check_package", "string", ["string", "string", "number"], [file.name, entry.sha256, entry.size], () => fileSource.offer(file)),
  );
  if (!check.ok) {
    pageProblem("checksum", check.message);
    return;
  }
  await runUpdate(port, file, force, facts);
}

// After the restart into the bootloader, when the amplifier came back as a
// port that the page may not use yet: a second click chooses it. Resolves to
// the port, or to null when the chooser is cancelled or the wait runs out.
async function askForPortAgain(waitMs) {
  const wait = waitMs > 0 ? waitMs : RECONNECT_WAIT_MS;
  const answer = await progress.askForPortAgain(wait, () => requestPort(state.wide));
  if (!answer.port && state.run) {
    state.run.reconnect = answer.ended;
    state.run.reconnectSeconds = Math.round(wait / 1000);
  }
  return answer.port;
}

// The result's buttons, by the action outcome.js named.
function takeAction(action) {
  const last = state.last || { kind: state.chosenFile ? "file" : "identify" };
  switch (action) {
    case "try-again":
      return attempt({ ...last, force: last.force === true });
    case "retry-force":
      return attempt({ ...last, force: true });
    case "choose-file":
      $("advanced").open = true;
      $("package").click();
      return undefined;
    case "reload":
      return window.location.reload();
    default:
      startAgain();
  }
  return undefined;
}

function startAgain() {
  dropOffer();
  for (const key of ["status", "outcome", "reason"]) delete body[key];
  body.state = "ready";
  if (state.chosenFile && state.inspected) steps.go("confirm", { from: "file", facts: state.inspected });
  else steps.go("connect", { focus: true });
  refresh();
}

// ---------------------------------------------------------------- failures of the page itself

function closePorts() {
  if (!relay) return;
  Promise.all([...relay.open_.keys()].map((handle) => relay.close(handle))).catch(() => {});
}

// The core aborted: its state is gone, so the page closes the ports it
// holds and asks for a reload.
function aborted() {
  if (state.broken) return;
  if (!coreLoaded()) {
    loadFailed();
    return;
  }
  state.broken = true;
  closePorts();
  window.removeEventListener("beforeunload", stayOnPage);
  progress.hideReconnect();
  $("flow").hidden = true;
  $("steps").hidden = true;
  $("aborted").hidden = false;
  $("technical").hidden = false;
  $("flow").after($("technical"));
  body.state = "failed";
  keepForSaving({ package: state.run && state.run.package, target: state.run && state.run.target });
  $("aborted").querySelector("p:last-child").append($("save-log"));
  announce("abortedTitle");
  $("aborted-title").focus();
  refresh();
}

function loadFailed() {
  state.broken = true;
  $("flow").hidden = true;
  $("steps").hidden = true;
  $("module-failed").hidden = false;
  body.state = "unavailable";
  announce("moduleFailedTitle");
  refresh();
}

// ---------------------------------------------------------------- start

// The site's list as catalogue_source fetched it, read by the core: with
// firmware in it, Update finds the amplifier first and the file chooser
// moves under "Advanced and recovery".
function applyCatalogue(loaded) {
  state.catalogue = { ...loaded, text: loaded.text || "", invalidEntries: 0 };
  let catalogueState = loaded.state;
  if (["ok", "offline"].includes(loaded.state)) {
    const read = JSON.parse(ask("pg_catalogue_offer", ["string", "string", "number", "string"], [state.catalogue.text, "", 0, ""]));
    if (!read.ok) catalogueState = "unreadable";
    else {
      state.catalogue.invalidEntries = read.invalidEntries || 0;
      state.listed = (read.groups || []).length > 0;
    }
  }
  state.catalogue.state = catalogueState;
  body.catalogue = catalogueState;
  show($("intro"), state.listed ? "introCatalogue" : "intro");
  if (!state.listed) $("package-home").append($("package-field"));
  showCatalogueNote(state.catalogue, state.listed);
}

function wire() {
  $("language").value = language();
  $("language").addEventListener("change", () => {
    setLanguage($("language").value, true);
    showCatalogueNote(state.catalogue, state.listed);
  });
  $("package").addEventListener("change", () => choose($("package").files[0]));
  $("package-hint").hidden = !finePointer();
  document.addEventListener("dragover", (event) => event.preventDefault());
  document.addEventListener("drop", (event) => {
    event.preventDefault();
    const file = event.dataTransfer && event.dataTransfer.files[0];
    if (!file || state.running || state.broken) return;
    $("package").files = event.dataTransfer.files;
    choose(file);
  });
  $("force").addEventListener("change", refresh);
  $("offer-choice-list").addEventListener("change", () => {
    const entry = entryToInstall();
    if (entry) steps.go("confirm", { from: "offer", found: state.found, offer: state.offer, entry, keepFocus: true });
    refresh();
  });
  $("update").addEventListener("click", () => attempt({ kind: state.chosenFile ? "file" : "identify", wide: false, force: $("force").checked }));
  $("any-port").addEventListener("click", () => attempt({ kind: state.chosenFile ? "file" : "identify", wide: true, force: $("force").checked }));
  $("install").addEventListener("click", () => {
    if (!$("install").disabled) attempt({ kind: "install", entry: entryToInstall(), force: $("force").checked });
  });
  $("reinstall").addEventListener("click", () => attempt({ kind: "install", entry: state.offer.reinstall, force: false }));
  $("offer-older-list").addEventListener("click", (event) => {
    const file = event.target.closest("button")?.dataset.file;
    const entry = file && state.offer.older.find((older) => older.file === file);
    if (entry) attempt({ kind: "install", entry, force: false });
  });
  $("offer-again").addEventListener("click", () => attempt({ kind: "identify", wide: state.wide }));
  for (const id of ["next-action", "second-action"]) $(id).addEventListener("click", () => takeAction($(id).dataset.action));
  for (const reload of document.querySelectorAll("button.reload")) reload.addEventListener("click", () => window.location.reload());
  wireSaveLog(() => state.version);
}

async function start() {
  setLanguage(preferredLanguage(navigator.languages), false);
  wire();
  if (!serial) showUnavailable();
  if ("serviceWorker" in navigator && secure) navigator.serviceWorker.register("sw.js").catch(() => {});
  refresh();
  const catalogue = loadCatalogue();
  try {
    await loadCore({ serialRelay: relay, fileSource, pageSink, onAbort: aborted });
  } catch {
    loadFailed();
    return;
  }
  state.version = ask("pg_version");
  $("version").textContent = state.version;
  state.filters = JSON.parse(ask("pg_port_filters"));
  applyCatalogue(await catalogue);
  body.state = "ready";
  refresh();
  if (state.chosenFile) inspect(state.chosenFile);
}

start();
