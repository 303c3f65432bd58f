// What the page tells an owner at a run's end (web/site/outcome.js), for
// every outcome the core can send: Force is advised exactly where the core
// says the amplifier may wait in its bootloader, a refusal says that nothing
// was written, and every text it names exists in every language.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";

async function load(file) {
  const source = readFileSync(new URL(`../../web/site/${file}`, import.meta.url));
  return import("data:text/javascript;base64," + source.toString("base64"));
}

const { describeOutcome } = await load("outcome.js");
const { LANGUAGES } = await load("texts.js");

const product = (name) => ({ product: { id: 1, name, known: true } });
const outcomes = [
  { kind: "success", reason: "", mayBeInBootloader: false, package: { ...product("Norvik_RX200"), version: "1.4.0" } },
  { kind: "refused", reason: "product", mayBeInBootloader: false, package: product("Norvik_RX400"), target: product("Norvik_RX200") },
  { kind: "refused", reason: "product", mayBeInBootloader: false, package: null, target: null },
  ...["package", "not-an-update", "offline", "no-amplifier", "port-failed", ""].map((reason) => ({
    kind: "refused", reason, mayBeInBootloader: false, message: "why", portError: "Failed to open serial port.",
  })),
  { kind: "refused", reason: "bootloader-mode", mayBeInBootloader: true, message: "System in bootloader mode." },
  { kind: "failed", reason: "", mayBeInBootloader: true, message: "Giving up!" },
  { kind: "lost", reason: "", mayBeInBootloader: true, message: "The device has been lost." },
  { kind: "lost", reason: "", mayBeInBootloader: false, message: "The device has been lost." },
  { kind: "fault", reason: "", mayBeInBootloader: false, message: "vector" },
];

const keysOf = (told) => [told.title, ...told.next, ...(told.detail ? [told.detail] : [])].map((text) => text.key);

test("Force is advised only where the amplifier may wait in its bootloader", () => {
  for (const outcome of outcomes) {
    const told = describeOutcome(outcome);
    assert.equal(told.forceAdvice, outcome.mayBeInBootloader, JSON.stringify(outcome));
    assert.equal(told.success, outcome.kind === "success");
  }
});

test("a refusal says that nothing was written and names both products where known", () => {
  for (const outcome of outcomes.filter((o) => o.kind === "refused")) {
    assert.ok(keysOf(describeOutcome(outcome)).includes("nothingWritten"), JSON.stringify(outcome));
  }
  const wrong = describeOutcome(outcomes[1]);
  assert.deepEqual(wrong.title, { key: "refusedProduct", params: { package: "Norvik_RX400", target: "Norvik_RX200" } });
  const portFailed = describeOutcome(outcomes.find((o) => o.reason === "port-failed"));
  assert.deepEqual(portFailed.detail, { key: "portDetail", params: { message: "Failed to open serial port." } });
});

test("every text named exists in every language, with the same placeholders", () => {
  for (const outcome of outcomes) {
    for (const key of [...keysOf(describeOutcome(outcome)), "forceAdvice"]) {
      for (const [language, table] of Object.entries(LANGUAGES)) {
        assert.equal(typeof table[key], "string", `${language}.${key}`);
        const places = (text) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort().join();
        assert.equal(places(table[key]), places(LANGUAGES.en[key]), `${language}.${key}`);
      }
    }
  }
  assert.deepEqual(Object.keys(LANGUAGES.de).sort(), Object.keys(LANGUAGES.en).sort());
});
