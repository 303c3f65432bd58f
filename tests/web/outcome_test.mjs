// What the page tells an owner at the end of an attempt (web/site/outcome.js),
// for every outcome the core can send and every failure of the page's own:
// exactly one next step with one button, Force advised exactly where the core
// says the amplifier may wait in its bootloader, "nothing was written" on
// every failure where that is true, and every text it names (and every text
// index.html names) in every language.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";

async function load(file) {
  const source = readFileSync(new URL(`../../web/site/${file}`, import.meta.url));
  return import("data:text/javascript;base64," + source.toString("base64"));
}

const { describeOutcome, describePageProblem, packageProblemKey, productName } = await load("outcome.js");
const { LANGUAGES } = await load("texts.js");

const product = (name, display) => ({ product: { id: 1, name, display, known: true } });
const outcomes = [
  { kind: "success", reason: "", mayBeInBootloader: false, package: { ...product("Norvik_RX200", "Norvik RX200"), version: "1.4.0" },
    target: { ...product("Norvik_RX200", "Norvik RX200"), firmware: "1.2.3" } },
  { kind: "refused", reason: "product", mayBeInBootloader: false, package: product("Norvik_RX400", "Norvik RX400"), target: product("Norvik_RX200", "Norvik RX200") },
  { kind: "refused", reason: "product", mayBeInBootloader: false, package: null, target: null },
  { kind: "refused", reason: "product", mayBeInBootloader: false, package: product("Norvik_RX200", "Norvik RX200"),
    target: { product: { id: 0, name: "Undefined", display: "Undefined", known: false }, firmware: "" } },
  ...["package", "not-an-update", "offline", "no-amplifier", "port-failed", ""].map((reason) => ({
    kind: "refused", reason, mayBeInBootloader: false, message: "why", portError: "Failed to open serial port.", packageProblem: "incomplete",
  })),
  { kind: "refused", reason: "bootloader-mode", mayBeInBootloader: true, message: "System in bootloader mode." },
  { kind: "failed", reason: "", mayBeInBootloader: true, message: "Giving up!" },
  { kind: "lost", reason: "", mayBeInBootloader: true, message: "Verification fail" },
  { kind: "lost", reason: "", mayBeInBootloader: false, message: "The device has been lost." },
  { kind: "failed", reason: "", mayBeInBootloader: false, message: "Serial port not found" },
  { kind: "fault", reason: "", mayBeInBootloader: false, message: "vector" },
];
const contexts = [{}, { linux: true }, { reconnect: "timeout", reconnectSeconds: 60 }, { reconnect: "cancelled" }];
const pageProblems = ["no-port", "download", "not-kept", "checksum"];

// Every text a told outcome names, with its values.
const textsOf = (told) => [told.title, told.facts, told.written, told.next, told.button, told.second, told.detail].filter(Boolean);
const ACTIONS = new Set(["try-again", "retry-force", "choose-file", "start-again", "reload"]);

test("every outcome gets one title, one next step and one button, in every context", () => {
  for (const outcome of outcomes) {
    for (const context of contexts) {
      const told = describeOutcome(outcome, context);
      const what = JSON.stringify({ outcome, context });
      assert.ok(told.title && told.title.key, what);
      assert.ok(told.button && ACTIONS.has(told.button.action), `a button: ${what}`);
      if (told.second) assert.ok(ACTIONS.has(told.second.action), what);
      // The package's own meaning is its one instruction ("download it again").
      if (outcome.reason !== "package") assert.ok(told.next && told.next.key, `one next step: ${what}`);
      assert.equal(told.forceAdvice, outcome.mayBeInBootloader, `Force advised exactly where the core says so: ${what}`);
      assert.equal(told.success, outcome.kind === "success");
    }
  }
});

test("nothing was written is said on every failure where it is true, and never where the amplifier may wait in its bootloader", () => {
  for (const outcome of outcomes.filter((o) => o.kind !== "success" && o.kind !== "fault")) {
    const told = describeOutcome(outcome);
    const expected = outcome.mayBeInBootloader && outcome.kind !== "refused" ? null : "nothingWritten";
    assert.equal(told.written ? told.written.key : null, expected, JSON.stringify(outcome));
  }
  for (const kind of pageProblems) {
    const told = describePageProblem(kind);
    assert.equal(told.written.key, "nothingWritten", kind);
    assert.equal(told.button.key, "tryAgain", kind);
    assert.equal(told.forceAdvice, false, kind);
  }
});

test("each kind its own instruction: the bootloader question, Try again after a lost link, a wait that ran out or a cancelled choice", () => {
  const bootloader = describeOutcome(outcomes.find((o) => o.reason === "bootloader-mode"));
  assert.equal(bootloader.next.key, "bootloaderQuestion");
  assert.deepEqual([bootloader.button.action, bootloader.second.action], ["retry-force", "try-again"]);
  const lost = outcomes.find((o) => o.kind === "lost" && o.mayBeInBootloader);
  assert.deepEqual([describeOutcome(lost).title.key, describeOutcome(lost).next.key, describeOutcome(lost).button.key], ["lostInBootloader", "lostNext", "tryAgain"]);
  const unfinished = outcomes.find((o) => o.kind === "failed" && o.mayBeInBootloader);
  assert.deepEqual(describeOutcome(unfinished, contexts[2]).title, { key: "reconnectTimedOut", params: { seconds: 60 } });
  assert.equal(describeOutcome(unfinished, contexts[3]).title.key, "reconnectCancelled");
  assert.equal(describeOutcome(outcomes.find((o) => o.reason === "no-amplifier")).next.key, "noAmplifierNext");
  // The Linux access hint only on Linux, and only where a port would not open.
  const portFailed = outcomes.find((o) => o.reason === "port-failed");
  assert.equal(describeOutcome(portFailed, { linux: true }).linux, true);
  assert.equal(describeOutcome(portFailed, {}).linux, false);
  assert.equal(describeOutcome(outcomes.find((o) => o.reason === "no-amplifier"), { linux: true }).linux, false);
  assert.deepEqual(describeOutcome(portFailed).detail, { key: "browserMessage", message: "Failed to open serial port." });
  assert.equal(describePageProblem("no-port").title.key, "noPort");
  assert.deepEqual(pageProblems.map((kind) => describePageProblem(kind).neutral), [true, false, false, false], "only a cancelled choice is told without alarm");
});

test("plain facts: display names, was and now after a success, the package error's meaning", () => {
  const success = describeOutcome(outcomes[0]);
  assert.deepEqual(success.facts, { key: "successWasNow", params: { product: "Norvik RX200", was: "1.2.3", now: "1.4.0" } });
  const wrong = describeOutcome(outcomes[1]);
  assert.deepEqual(wrong.title, { key: "refusedProduct", params: { package: "Norvik RX400", target: "Norvik RX200" } });
  assert.equal(productName({ name: "Norvik_RX200" }), "Norvik_RX200", "the name where the core gives no display form");
  // An amplifier the core could not identify has no name, and is no "other model".
  assert.equal(productName({ id: 0, name: "Undefined", display: "Undefined", known: false }), null);
  const unidentified = describeOutcome(outcomes.find((o) => o.target && o.target.product && o.target.product.known === false));
  assert.deepEqual([unidentified.title.key, unidentified.next.key, unidentified.button.key], ["offerUnidentified", "offerUnidentifiedNext", "tryAgain"]);
  assert.equal(describeOutcome(outcomes.find((o) => o.reason === "package")).title.key, "problemIncomplete");
  for (const [problem, key] of [["damaged", "problemDamaged"], ["not-a-package", "problemNotAPackage"], ["too-large", "problemTooLarge"], ["invalid", "problemInvalid"], [undefined, "problemInvalid"]]) {
    assert.equal(packageProblemKey(problem), key, String(problem));
  }
});

test("every text named exists in every language, with the same placeholders", () => {
  const places = (text) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort().join();
  const keys = new Set(["mayWaitInBootloader", "linuxAccess"]);
  for (const outcome of outcomes) for (const context of contexts) for (const text of textsOf(describeOutcome(outcome, context))) keys.add(text.key);
  for (const kind of pageProblems) for (const text of textsOf(describePageProblem(kind))) keys.add(text.key);
  const html = readFileSync(new URL("../../web/site/index.html", import.meta.url), "utf8");
  for (const [, key] of html.matchAll(/data-t(?:-label)?="(\w+)"/g)) keys.add(key);
  for (const key of keys) {
    for (const [language, table] of Object.entries(LANGUAGES)) {
      assert.equal(typeof table[key], "string", `${language}.${key}`);
      assert.equal(places(table[key]), places(LANGUAGES.en[key]), `${language}.${key}`);
    }
  }
  assert.deepEqual(Object.keys(LANGUAGES.de).sort(), Object.keys(LANGUAGES.en).sort());
});

test("the German texts: Sie form, mended wording, no English words of the page's own", () => {
  const german = Object.values(LANGUAGES.de).join("\n");
  for (const wrong of [/\bdu\b/i, /\bdein/i, /bis das Update abgeschlossen ist/, /Geschriebene Zeilen/, /aus seinem Bootloader geantwortet/, /Besorgen Sie sich/]) {
    assert.ok(!wrong.test(german), String(wrong));
  }
  // Words that only an English text has; the tool's name and "Update" are German too.
  for (const english of [/\bthe\b/, /\byour\b/, /\bclick\b/i, /\bfirmware package\b/i, /Try again/]) {
    assert.ok(!english.test(german), String(english));
  }
  assert.equal(LANGUAGES.de.tryAgain, "Erneut versuchen");
  assert.equal(LANGUAGES.de.writing.includes("solange das Update läuft"), true);
});
