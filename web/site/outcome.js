// What the page tells an owner at the end of an attempt, from the core's
// outcome event alone (and, for the page's own waits, how the wait ended):
// a title, whether anything was written, exactly one next step and the one
// button that takes it. The core's mayBeInBootloader and refusal reason decide;
// this only words them.
//
// The buttons' actions:
//   "try-again"    the same attempt again (the same file or catalogue step, the same Force)
//   "retry-force"  the same file or entry again, with Force
//   "choose-file"  the file chooser
//   "start-again"  back to the first step
//   "reload"       reload the page (the core's state is gone)

// A product as people read it: the core's display form, else its name. A
// product the core did not identify has no name to show.
export const productName = (product) =>
  (product && product.known !== false && (product.display || product.name)) || null;
const nameOf = (part) => (part ? productName(part.product) : null);

const NOTHING = { key: "nothingWritten" };
const TRY_AGAIN = { action: "try-again", key: "tryAgain" };

const PROBLEM_KEYS = {
  incomplete: "problemIncomplete",
  damaged: "problemDamaged",
  "not-a-package": "problemNotAPackage",
  "too-large": "problemTooLarge",
  invalid: "problemInvalid",
};

// The plain meaning of a package reader's error, by the kind the core names.
export function packageProblemKey(problem) {
  return PROBLEM_KEYS[problem] || "problemInvalid";
}

function refused(outcome, context) {
  const packageName = nameOf(outcome.package);
  const targetName = nameOf(outcome.target);
  switch (outcome.reason) {
    case "product":
      // A product the core could not identify is no other model: the owner
      // is told that, with the same next step as on the firmware list.
      if (outcome.target && outcome.target.product && outcome.target.product.known === false) {
        return { title: { key: "offerUnidentified" }, next: { key: "offerUnidentifiedNext" }, button: TRY_AGAIN };
      }
      return packageName && targetName
        ? { title: { key: "refusedProduct", params: { package: packageName, target: targetName } },
            next: { key: "productNext", params: { target: targetName } }, button: { action: "choose-file", key: "chooseFile" } }
        : { title: { key: "refusedProductPlain" }, next: { key: "productNextPlain" }, button: { action: "choose-file", key: "chooseFile" } };
    case "package":
      return { title: { key: packageProblemKey(outcome.packageProblem) }, next: null, button: { action: "choose-file", key: "chooseFile" } };
    case "not-an-update":
      return { title: { key: "notAnUpdate" }, next: { key: "notAnUpdateNext" }, button: { action: "start-again", key: "startAgain" } };
    case "bootloader-mode":
      // One question: only the owner knows whether an update stopped half way.
      return {
        title: { key: "bootloaderMode" },
        next: { key: "bootloaderQuestion" },
        button: { action: "retry-force", key: "retryForce" },
        second: { action: "try-again", key: "update" },
      };
    case "offline":
      return { title: { key: "offline" }, next: { key: "offlineNext" }, button: TRY_AGAIN };
    case "no-amplifier":
      return { title: { key: "noAmplifier" }, next: { key: "noAmplifierNext" }, button: TRY_AGAIN };
    case "port-failed":
      return { title: { key: "portFailed" }, next: { key: "portFailedNext" }, button: TRY_AGAIN, linux: context.linux === true };
    default:
      return { title: { key: "refusedOther" }, next: { key: "refusedOtherNext" }, button: TRY_AGAIN };
  }
}

// After bootloader entry: the page's own wait for the Reconnect click tells
// why no amplifier was found again, when that is how the run ended.
function unfinished(outcome, context) {
  if (outcome.mayBeInBootloader !== true) {
    const lost = outcome.kind === "lost";
    return { title: { key: lost ? "lostEarly" : "failedEarly" }, next: { key: lost ? "lostNext" : "failedEarlyNext" }, button: TRY_AGAIN };
  }
  if (context.reconnect === "timeout") {
    return { title: { key: "reconnectTimedOut", params: { seconds: context.reconnectSeconds } }, next: { key: "reconnectAgainNext" }, button: TRY_AGAIN };
  }
  if (context.reconnect === "cancelled") return { title: { key: "reconnectCancelled" }, next: { key: "reconnectAgainNext" }, button: TRY_AGAIN };
  if (outcome.kind === "lost") return { title: { key: "lostInBootloader" }, next: { key: "lostNext" }, button: TRY_AGAIN };
  return { title: { key: "failedInBootloader" }, next: { key: "failedInBootloaderNext" }, button: TRY_AGAIN };
}

// outcome: the core's event. context: { linux, reconnect: "timeout"|"cancelled"|null, reconnectSeconds }.
// Returns { success, title, facts, written, next, button, second, forceAdvice, linux, detail }.
export function describeOutcome(outcome, context = {}) {
  const inBootloader = outcome.mayBeInBootloader === true;
  let told;
  if (outcome.kind === "success") {
    const version = outcome.package && outcome.package.version;
    const product = nameOf(outcome.target) || nameOf(outcome.package);
    const was = outcome.target && outcome.target.firmware;
    let facts = null;
    if (version && product) facts = was ? { key: "successWasNow", params: { product, was, now: version } } : { key: "successNow", params: { product, now: version } };
    told = {
      title: version ? { key: "outcomeSuccess", params: { version } } : { key: "outcomeSuccessPlain" },
      facts,
      next: { key: "successNext" },
      button: { action: "start-again", key: "updateAnother" },
    };
  } else if (outcome.kind === "refused") {
    told = { ...refused(outcome, context), written: NOTHING };
  } else if (outcome.kind === "failed" || outcome.kind === "lost") {
    told = unfinished(outcome, context);
    if (!inBootloader) told.written = NOTHING;
  } else {
    told = { title: { key: "fault" }, next: { key: "faultNext" }, button: { action: "reload", key: "reloadPage" } };
  }
  let detail = null;
  if (outcome.reason === "port-failed" && outcome.portError) detail = { key: "browserMessage", message: outcome.portError };
  else if (outcome.message) detail = { key: "toolMessage", message: outcome.message };
  return {
    success: outcome.kind === "success",
    facts: null,
    written: null,
    second: null,
    linux: false,
    ...told,
    forceAdvice: inBootloader,
    detail,
  };
}

// A failure of the page's own before any run (no port chosen, the download,
// the catalogue's checksum): nothing was written, and Try again repeats it.
export function describePageProblem(kind) {
  const table = {
    // Cancelling the chooser is no fault: told without alarm.
    "no-port": { title: { key: "noPort" }, next: { key: "noPortNext" }, neutral: true },
    download: { title: { key: "downloadFailed" }, next: { key: "downloadFailedNext" } },
    "not-kept": { title: { key: "downloadNotKept" }, next: { key: "downloadNotKeptNext" } },
    checksum: { title: { key: "checksum" }, next: { key: "checksumNext" } },
  };
  return {
    success: false, neutral: false, facts: null, second: null, linux: false, forceAdvice: false, detail: null,
    ...table[kind], written: NOTHING, button: TRY_AGAIN,
  };
}
