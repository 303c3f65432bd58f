// The serial relay's reading and writing over scripted Web Serial ports:
// every byte arrives once and in order whatever the chunks, deadlines and
// line errors; writes are queued and drained; closing is bounded.
import assert from "node:assert/strict";
import { test } from "node:test";

import { ScriptedPort, ScriptedSerial, bytes, loadRelays, pause, text } from "./scripted_serial.mjs";

const { SerialRelay } = await loadRelays();

async function openPort(port = new ScriptedPort(0x04d8, 0xecff)) {
  const relay = new SerialRelay(new ScriptedSerial([port]), null);
  const name = relay.choose(port);
  const handle = await relay.open(name, { baudRate: 115200 });
  return { relay, port, handle };
}

// Everything the relay hands over within waitMs per read, as text.
async function readAll(relay, handle, max, waitMs) {
  let got = "";
  for (;;) {
    const piece = await relay.read(handle, max, waitMs);
    if (piece === null) return got;
    assert.ok(piece.length >= 1 && piece.length <= max, `a read gave ${piece.length} bytes for at most ${max}`);
    got += text(piece);
  }
}

test("a reply split across chunks and small reads arrives whole and in order", async () => {
  const { relay, port, handle } = await openPort();
  port.send("<!");
  port.send("0");
  port.send("2>ABCDEFG");
  assert.equal(await readAll(relay, handle, 3, 50), "<!02>ABCDEFG");
});

test("a read left pending past its deadline loses no byte: the next read gets it", async () => {
  const { relay, port, handle } = await openPort();
  const started = Date.now();
  assert.equal(await relay.read(handle, 16, 30), null);
  assert.ok(Date.now() - started < 1000, "the read kept to its deadline");
  port.send("late");
  port.send("r");
  await pause(0);
  assert.equal(await readAll(relay, handle, 16, 50), "later");
});

// One timer per port bounds the waits: it must follow each read's own
// deadline, neither ending a read at an earlier read's time nor holding it
// to a later one. The upper bounds only catch a wait that took another
// read's time (5 s here), not a slow machine: they stay under it.
test("each read keeps its own deadline, whatever the reads before it waited", async () => {
  const { relay, port, handle } = await openPort();
  const elapsed = async (read) => {
    const started = performance.now();
    assert.equal(await read, null);
    return Math.round(performance.now() - started);
  };
  // Answered at once: its 5 s must not hold the next, short read.
  const long = relay.read(handle, 16, 5000);
  port.send("A");
  assert.equal(text(await long), "A");
  let took = await elapsed(relay.read(handle, 16, 40));
  assert.ok(took >= 39 && took < 4500, `a 40 ms read after a 5 s one took ${took} ms`);
  // Answered at once: its 100 ms must not end the next, longer read early.
  const short = relay.read(handle, 16, 100);
  port.send("B");
  assert.equal(text(await short), "B");
  took = await elapsed(relay.read(handle, 16, 300));
  assert.ok(took >= 299 && took < 4500, `a 300 ms read after a 100 ms one took ${took} ms`);
  // Bytes late in a long wait arrive; with nothing there, no wait is no wait.
  const waiting = relay.read(handle, 16, 5000);
  await pause(100);
  port.send("late");
  assert.equal(text(await waiting), "late");
  took = await elapsed(relay.read(handle, 16, 0));
  assert.ok(took < 4500, `a read without a wait took ${took} ms`);
});

test("a line error replaces the stream: the bytes after it still arrive", async () => {
  for (const name of ["BreakError", "FramingError", "ParityError", "BufferOverrunError"]) {
    const { relay, port, handle } = await openPort();
    port.send("AB");
    assert.equal(text(await relay.read(handle, 16, 50)), "AB");
    const waiting = relay.read(handle, 16, 2000);
    await pause(5);
    port.lineError(name);
    port.send("CD");
    // The read under way when the line failed goes on with the new stream.
    assert.equal(text(await waiting), "CD", name);
    port.send("EF");
    assert.equal(text(await relay.read(handle, 16, 50)), "EF", name);
  }
});

test("a loss ends the port: the pending read fails at once with the browser's error", async () => {
  const serial = new ScriptedSerial();
  const port = new ScriptedPort(0x04d8, 0xecff);
  serial.granted.push(port);
  const relay = new SerialRelay(serial, null);
  const handle = await relay.open(relay.choose(port), { baudRate: 115200 });
  const waiting = relay.read(handle, 16, 10000);
  await pause(5);
  const started = Date.now();
  serial.unplug(port);
  await assert.rejects(waiting, { name: "NetworkError" });
  assert.ok(Date.now() - started < 1000);
  assert.throws(() => relay.readNow(handle, 16), { name: "NetworkError" });
});

test("a line error with no stream to follow ends the port", async () => {
  const { relay, port, handle } = await openPort();
  const waiting = relay.read(handle, 16, 10000);
  await pause(5);
  port.opened = false; // port.readable is null from now on
  port.controller.error(new DOMException("Framing error", "FramingError"));
  await assert.rejects(waiting, { name: "FramingError" });
});

test("drain: true once the port took every queued write, false while it stalls", async () => {
  const { relay, port, handle } = await openPort();
  assert.equal(relay.writeNow(handle, bytes("#")), true);
  assert.equal(relay.writeNow(handle, bytes("RPR")), true);
  assert.equal(await relay.drain(handle, 1000), true);
  assert.deepEqual(port.written, ["#", "RPR"]);

  port.writeMode = "stall";
  assert.equal(relay.writeNow(handle, bytes("stuck")), true);
  const started = Date.now();
  assert.equal(await relay.drain(handle, 50), false);
  assert.ok(Date.now() - started < 1000, "drain kept to its wait");
});

test("a refused write that writeNow already queued is thrown by drain and every later call", async () => {
  const { relay, port, handle } = await openPort();
  assert.equal(relay.writeNow(handle, bytes("ok")), true);
  port.writeMode = "refuse";
  assert.equal(relay.writeNow(handle, bytes("last")), true);
  await assert.rejects(relay.drain(handle, 1000), { name: "UnknownError", message: "The write was refused." });
  assert.throws(() => relay.writeNow(handle, bytes("more")), { name: "UnknownError" });
  await assert.rejects(relay.write(handle, bytes("more"), 100), { name: "UnknownError" });
});

test("closing is bounded when the writer and the port stall", async () => {
  const { relay, port, handle } = await openPort();
  port.writeMode = "stall";
  port.closeMode = "stall";
  assert.equal(relay.writeNow(handle, bytes("stuck")), true);
  const started = Date.now();
  await assert.rejects(relay.close(handle), { name: "TimeoutError" });
  const took = Date.now() - started;
  // Three steps of at most 1 s: the writer's close, its abort, the port's close.
  assert.ok(took < 4500, `closing took ${took} ms`);
  assert.throws(() => relay.readNow(handle, 16), { name: "InvalidStateError" });
  await relay.close(handle); // a second close does nothing
});

test("closing a port whose writes went through releases it for the next open", async () => {
  const { relay, port, handle } = await openPort();
  relay.writeNow(handle, bytes("#"));
  await relay.close(handle);
  assert.equal(port.opened, false);
  const again = await relay.open(relay.choose(port), { baudRate: 115200 });
  assert.notEqual(again, handle);
});
