// The page's core against an in-page device that answers at once (the
// simulated amplifier as a module of its own), beside a bare JavaScript loop
// that makes the same writes and reads on the same kind of device, in one
// run. The time per awaited reply leaves out the core's fixed pauses: gaps
// of more than 50 ms between two writes, which no exchange comes near.
import createProgrammer from "../site/programmer.js";
import { FileSource, SerialRelay } from "../site/relays.js";
import createDevice from "./device.js";

const PAUSE_MS = 50;
const RUNS = 5;

function median(figures) {
  const sorted = [...figures].sort((a, b) => a.microseconds - b.microseconds);
  return sorted[Math.floor(sorted.length / 2)];
}

// A port in Web Serial's shape over a fresh device; it records every write,
// its time and how many reply bytes the device gave for it.
class DevicePort {
  constructor(device, product) {
    this.device = device;
    if (!device.ccall("device_start", "number", ["string"], [product])) throw new Error(`unknown product ${product}`);
    this.writes = [];
    this.readable = null;
    this.writable = null;
  }

  getInfo() {
    return { usbVendorId: 0x04d8, usbProductId: 0xecff };
  }

  async open() {
    const port = this;
    this.readable = new ReadableStream({
      start(controller) {
        port.controller = controller;
      },
    });
    this.writable = new WritableStream({
      write(chunk) {
        port.feed(chunk);
      },
    });
  }

  async setSignals() {}

  async close() {
    this.readable = null;
    this.writable = null;
  }

  feed(chunk) {
    const d = this.device;
    const at = d._malloc(chunk.length + 4);
    d.HEAPU8.set(chunk, at);
    const sizeAt = at + chunk.length + ((4 - (chunk.length % 4)) % 4);
    const replyAt = d._device_feed(at, chunk.length, sizeAt);
    const size = d.HEAP32[sizeAt >> 2];
    const reply = d.HEAPU8.slice(replyAt, replyAt + size);
    d._free(at);
    this.writes.push({ time: performance.now(), chunk: chunk.slice(), reply: size });
    if (size > 0) this.controller.enqueue(reply);
  }
}

// The time per awaited reply, in microseconds, from a port's record.
function perReply(writes) {
  let busy = 0;
  for (let i = 1; i < writes.length; i++) {
    const gap = writes[i].time - writes[i - 1].time;
    if (gap <= PAUSE_MS) busy += gap;
  }
  const replies = writes.filter((w) => w.reply > 0).length;
  return { replies, writes: writes.length, microseconds: (busy * 1000) / replies };
}

async function runCore(packageBytes, product) {
  const device = await createDevice();
  const port = new DevicePort(device, product);
  const serial = { addEventListener() {}, getPorts: async () => [] };
  const relay = new SerialRelay(serial, null);
  const files = new FileSource();
  let console = "";
  const core = await createProgrammer({
    serialRelay: relay,
    fileSource: files,
    pageSink: { out: (text) => (console += text), log: () => {}, rows: () => {}, event: () => {} },
  });
  relay.choose(port);
  files.offer(new File([packageBytes], "bench.pkg"));
  const status = await core.ccall("pg_run", "number", ["string", "number", "number"], ["bench.pkg", 0, 0], { async: true });
  return { status, console, finished: device._device_finished() === 1, port };
}

// The same writes on a fresh device, each awaited reply read in full.
async function runBare(writes, product) {
  const device = await createDevice();
  const port = new DevicePort(device, product);
  await port.open();
  const reader = port.readable.getReader();
  const writer = port.writable.getWriter();
  for (const { chunk, reply } of writes) {
    await writer.write(chunk);
    let got = 0;
    while (got < reply) got += (await reader.read()).value.length;
  }
  return { finished: device._device_finished() === 1, port };
}

async function main() {
  const product = new URLSearchParams(location.search).get("product") || "Norvik_RX200";
  const packageBytes = new Uint8Array(await (await fetch("bench.pkg")).arrayBuffer());
  // Runs of the two, taken in turn so that the machine's state weighs on
  // both alike; the medians count.
  const pages = [];
  const loops = [];
  let core;
  let bare;
  for (let run = 0; run < RUNS; run++) {
    core = await runCore(packageBytes, product);
    bare = await runBare(core.port.writes, product);
    pages.push(perReply(core.port.writes));
    loops.push(perReply(bare.port.writes));
  }
  const page = median(pages);
  const loop = median(loops);
  window.benchResult = {
    runs: RUNS,
    pageRuns: pages.map((p) => p.microseconds),
    bareRuns: loops.map((l) => l.microseconds),
    status: core.status,
    console: core.console,
    finished: [core.finished, bare.finished],
    replies: page.replies,
    writes: page.writes,
    pageMicroseconds: page.microseconds,
    bareMicroseconds: loop.microseconds,
    addedMicroseconds: page.microseconds - loop.microseconds,
  };
  document.getElementById("result").textContent = JSON.stringify(window.benchResult, null, 2);
}

main().catch((error) => {
  window.benchResult = { error: String(error && error.stack ? error.stack : error) };
});
