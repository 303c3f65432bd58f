// The serial relay's part in finding the amplifier after its restart: it
// reports the ports that appeared after the chosen port's device went away
// (never those there before, nor gone ones), wakes the core when one connects,
// relays the page's pick, and opens the port that the core adopted.
import assert from "node:assert/strict";
import { test } from "node:test";

import { ScriptedPort, ScriptedSerial, loadRelays, pause } from "./scripted_serial.mjs";

const { SerialRelay } = await loadRelays();

const AMPLIFIER = [0x04d8, 0xecff];
const SAME_VENDOR = [0x04d8, 0x000a];
const STRANGER = [0x1234, 0x5678];

// The amplifier chosen among granted ports: another device of its vendor
// granted before the run, and one of the amplifier's shape that connected
// during the run, before the restart.
async function chosenAmongOthers(askAgain = null) {
  const amplifier = new ScriptedPort(...AMPLIFIER);
  const grantedBefore = new ScriptedPort(...SAME_VENDOR);
  const serial = new ScriptedSerial([amplifier, grantedBefore]);
  const relay = new SerialRelay(serial, askAgain);
  const name = relay.choose(amplifier);
  await pause(0); // the relay takes in the ports granted now
  const connectedBefore = new ScriptedPort(...AMPLIFIER);
  serial.plugIn(connectedBefore);
  return { serial, relay, name, amplifier, grantedBefore, connectedBefore };
}

test("only the ports that appeared after the restart are reported, with their USB ids", async () => {
  const { serial, relay, name, amplifier } = await chosenAmongOthers();
  assert.equal(await relay.returned(name), null, "nothing to report while the device is there");

  serial.unplug(amplifier);
  assert.deepEqual(await relay.returned(name), []);
  const back = new ScriptedPort(...AMPLIFIER);
  const stranger = new ScriptedPort(...STRANGER);
  const goneAgain = new ScriptedPort(...AMPLIFIER);
  serial.plugIn(stranger);
  serial.plugIn(back);
  serial.plugIn(goneAgain);
  serial.unplug(goneAgain);
  const reported = await relay.returned(name);
  assert.deepEqual(
    reported.map(({ usbVendorId, usbProductId }) => [usbVendorId, usbProductId]),
    [STRANGER, AMPLIFIER],
  );
  assert.notEqual(reported[0].id, reported[1].id);

  // The device is not opened until the core adopts a port for it.
  await assert.rejects(relay.open(name, { baudRate: 115200 }), { name: "NotFoundError" });
  relay.adopt(name, reported[1].id);
  await relay.open(name, { baudRate: 115200 });
  assert.equal(back.opened, true);
  assert.equal(stranger.opened, false);
  assert.throws(() => relay.adopt(name, 999), { name: "NotFoundError" });
});

test("after a second restart, the ports there at the first one are no candidates", async () => {
  const { serial, relay, name, amplifier } = await chosenAmongOthers();
  serial.unplug(amplifier);
  const back = new ScriptedPort(...AMPLIFIER);
  const stranger = new ScriptedPort(...AMPLIFIER);
  serial.plugIn(back);
  serial.plugIn(stranger);
  const reported = await relay.returned(name);
  relay.adopt(name, reported[0].id);
  const handle = await relay.open(name, { baudRate: 115200 });
  assert.equal(back.opened, true);
  await relay.close(handle);

  serial.unplug(back);
  assert.deepEqual(await relay.returned(name), []);
  const again = new ScriptedPort(...AMPLIFIER);
  serial.plugIn(again);
  const [only, ...more] = await relay.returned(name);
  assert.deepEqual(more, []);
  relay.adopt(name, only.id);
  await relay.open(name, { baudRate: 115200 });
  assert.equal(again.opened, true);
});

test("arrival wakes at a connect, at once for one since the last look, and keeps to its wait", async () => {
  const { serial, relay, name, amplifier } = await chosenAmongOthers();
  serial.unplug(amplifier);
  await relay.returned(name);

  let started = Date.now();
  assert.equal(await relay.arrival(40), false);
  assert.ok(Date.now() - started < 1000);

  const waiting = relay.arrival(10000);
  await pause(5);
  started = Date.now();
  serial.plugIn(new ScriptedPort(...AMPLIFIER));
  assert.equal(await waiting, true);
  assert.ok(Date.now() - started < 1000, "woken by the connect, not by the wait");

  // A connect between the core's look and its wait is not missed.
  await relay.returned(name);
  serial.plugIn(new ScriptedPort(...STRANGER));
  started = Date.now();
  assert.equal(await relay.arrival(10000), true);
  assert.ok(Date.now() - started < 1000);
});

test("pick relays the page's choice with its USB ids, and is bounded by its wait", async () => {
  const picked = new ScriptedPort(...AMPLIFIER);
  let asked = null;
  const { serial, relay, name, amplifier } = await chosenAmongOthers(async (waitMs) => {
    asked = waitMs;
    return picked;
  });
  serial.unplug(amplifier);
  const reported = await relay.pick(60000);
  assert.equal(asked, 60000);
  assert.deepEqual([reported.usbVendorId, reported.usbProductId], AMPLIFIER);
  relay.adopt(name, reported.id);
  await relay.open(name, { baudRate: 115200 });
  assert.equal(picked.opened, true);

  const cases = [
    ["the user cancels", async () => null],
    ["the page fails", async () => Promise.reject(new Error("no chooser"))],
    ["the page never answers", () => new Promise(() => {})],
    ["no page to ask", null],
  ];
  for (const [what, askAgain] of cases) {
    const relayed = new SerialRelay(new ScriptedSerial(), askAgain);
    const started = Date.now();
    assert.equal(await relayed.pick(50), null, what);
    assert.ok(Date.now() - started < 1000, what);
  }
});
