// Web Serial in node for the relay's tests: ports whose streams the test
// drives (bytes in chunks, line errors, loss, stalled or refused writes) and a
// navigator.serial with granted ports and connect and disconnect events. It
// follows the standard API as Chromium implements it: after a line error the
// open port gives a new readable stream, and the bytes that come meanwhile
// wait for it.
import { readFileSync } from "node:fs";
import { ReadableStream, WritableStream } from "node:stream/web";

// The page's relays.js as the browser loads it: an ES module (node would
// take a .js file outside a module package for CommonJS).
export async function loadRelays() {
  const source = readFileSync(new URL("../../web/site/relays.js", import.meta.url));
  return import("data:text/javascript;base64," + source.toString("base64"));
}

export function bytes(text) {
  return new TextEncoder().encode(text);
}

export function text(data) {
  return data === null ? null : new TextDecoder().decode(data);
}

export class ScriptedPort {
  constructor(usbVendorId, usbProductId) {
    this.info = { usbVendorId, usbProductId };
    this.connected = true;
    this.opened = false;
    this.readableStream = null;
    this.writableStream = null;
    this.controller = null;
    this.waiting = []; // bytes that came while no readable stream was there
    this.written = []; // chunks that the port took, as text
    this.writeMode = "take"; // "take", "stall" (never taken) or "refuse"
    this.closeMode = "close"; // "close" or "stall"
  }

  getInfo() {
    return { ...this.info };
  }

  get readable() {
    if (!this.opened) return null;
    if (!this.readableStream) this.newReadable();
    return this.readableStream;
  }

  get writable() {
    if (!this.opened) return null;
    return this.writableStream;
  }

  newReadable() {
    this.readableStream = new ReadableStream({
      start: (controller) => {
        this.controller = controller;
        for (const chunk of this.waiting.splice(0)) controller.enqueue(chunk);
      },
      cancel: () => {
        this.controller = null;
      },
    });
  }

  newWritable() {
    this.writableStream = new WritableStream({
      write: (chunk) => {
        if (this.writeMode === "stall") return new Promise(() => {});
        if (this.writeMode === "refuse") throw new DOMException("The write was refused.", "UnknownError");
        this.written.push(text(chunk));
        return undefined;
      },
    });
  }

  async open() {
    if (this.opened) throw new DOMException("The port is already open.", "InvalidStateError");
    if (!this.connected) throw new DOMException("Failed to open serial port.", "NetworkError");
    this.opened = true;
    this.newReadable();
    this.newWritable();
  }

  async setSignals() {}

  async close() {
    if (this.closeMode === "stall") return new Promise(() => {});
    if ((this.readableStream && this.readableStream.locked) || (this.writableStream && this.writableStream.locked)) {
      throw new TypeError("Cannot cancel a locked stream");
    }
    this.opened = false;
    this.readableStream = null;
    this.writableStream = null;
    return undefined;
  }

  // The device sends these bytes, in one chunk.
  send(data) {
    const chunk = typeof data === "string" ? bytes(data) : data;
    if (this.controller) this.controller.enqueue(chunk);
    else this.waiting.push(chunk);
  }

  // A line error: the stream fails and the next port.readable is a new one.
  lineError(name) {
    this.controller.error(new DOMException(`${name} on the line`, name));
    this.controller = null;
    this.readableStream = null;
  }

  // The device goes away: the stream fails, the port is gone for good.
  lose() {
    this.connected = false;
    if (this.controller) this.controller.error(new DOMException("The device has been lost.", "NetworkError"));
    this.controller = null;
  }
}

// navigator.serial with the ports that the page was granted.
export class ScriptedSerial {
  constructor(ports = []) {
    this.granted = [...ports];
    this.listeners = { connect: [], disconnect: [] };
  }

  addEventListener(type, listener) {
    this.listeners[type].push(listener);
  }

  async getPorts() {
    return this.granted.filter((port) => port.connected);
  }

  // A granted port is plugged in.
  plugIn(port) {
    this.granted.push(port);
    for (const listener of this.listeners.connect) listener({ type: "connect", target: port });
  }

  // A port's device goes away.
  unplug(port) {
    port.lose();
    for (const listener of this.listeners.disconnect) listener({ type: "disconnect", target: port });
  }
}

// Resolves after ms.
export function pause(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}
