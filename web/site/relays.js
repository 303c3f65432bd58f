// The relays that the core's web platform calls (src/platform/*_web.cpp):
// the serial relay over Web Serial, the file source over the chosen file and
// the page sink. They pass bytes and texts on and make no decision of the
// tool's: which port is the amplifier, what to send and what a reply means
// all stay in the core.

// A DOMException-like failure that the core reads by name and message.
function failure(name, message) {
  const error = new Error(message);
  error.name = name;
  return error;
}

function later(ms) {
  let timer;
  const promise = new Promise((resolve) => {
    timer = setTimeout(() => resolve(null), Math.max(0, ms));
  });
  return { promise, cancel: () => clearTimeout(timer) };
}

function hex4(id) {
  return id.toString(16).toUpperCase().padStart(4, "0");
}

// The ports that the user granted, each under a name that stays with the
// device across its restart into the bootloader: the core closes the port,
// waits and opens the same name again, and the browser then shows the
// device as a new port object.
export class SerialRelay {
  // serial: navigator.serial. askAgain(name): called when a port's device
  // went away and did not come back among the granted ports; resolves to the
  // port that the user picks on a second click, or null.
  constructor(serial, askAgain) {
    this.serial = serial;
    this.askAgain = askAgain;
    this.named = new Map(); // name -> SerialPort
    this.gone = new Set(); // ports whose device was unplugged
    this.open_ = new Map(); // handle -> { port, reader, writer, pending, buffer }
    this.nextHandle = 1;
    serial.addEventListener("disconnect", (event) => this.gone.add(event.target));
  }

  // The port that the user chose for this run; the core lists only it.
  choose(port) {
    this.named.clear();
    const info = port.getInfo();
    const name = info.usbVendorId === undefined ? "Serial port" : `USB ${hex4(info.usbVendorId)}:${hex4(info.usbProductId)}`;
    this.named.set(name, port);
    return name;
  }

  async list() {
    return [...this.named].map(([name, port]) => {
      const info = port.getInfo();
      return { name, usbVendorId: info.usbVendorId, usbProductId: info.usbProductId };
    });
  }

  async open(name, options) {
    let port = this.named.get(name);
    if (!port) throw failure("NotFoundError", `No port named ${name}`);
    if (this.gone.has(port)) {
      port = await this.findAgain(port);
      if (!port) throw failure("NotFoundError", "The device did not come back");
      this.named.set(name, port);
    }
    await port.open(options);
    try {
      await port.setSignals({ dataTerminalReady: true, requestToSend: true });
    } catch {
      // A device without modem lines.
    }
    const handle = this.nextHandle++;
    this.open_.set(handle, {
      port,
      reader: port.readable.getReader(),
      writer: port.writable.getWriter(),
      pending: null,
      buffer: new Uint8Array(0),
    });
    return handle;
  }

  // The device of a port that went away, back under a new port object: one
  // that the browser lists as granted now, or the one the user picks.
  async findAgain(old) {
    const granted = await this.serial.getPorts();
    const back = granted.find((port) => port !== old && !this.gone.has(port) && !this.isOpen(port));
    if (back) return back;
    return this.askAgain ? this.askAgain() : null;
  }

  isOpen(port) {
    for (const entry of this.open_.values()) if (entry.port === port) return true;
    return false;
  }

  entry(handle) {
    const entry = this.open_.get(handle);
    if (!entry) throw failure("InvalidStateError", "The port is closed.");
    return entry;
  }

  // At least one byte and at most max, or null when nothing came within
  // waitMs. The stream's read stays pending across a timeout, so no byte is
  // lost; a stream that ends or fails (the device went away) throws.
  async read(handle, max, waitMs) {
    const entry = this.entry(handle);
    if (entry.buffer.length === 0) {
      if (!entry.pending) {
        entry.pending = entry.reader.read().then(
          (result) => ({ result }),
          (error) => ({ error }),
        );
      }
      const timer = later(waitMs);
      const outcome = await Promise.race([entry.pending, timer.promise]);
      timer.cancel();
      if (outcome === null) return null;
      entry.pending = null;
      if (outcome.error) throw outcome.error;
      if (outcome.result.done) throw failure("NetworkError", "The device has been lost.");
      entry.buffer = outcome.result.value;
    }
    const bytes = entry.buffer.subarray(0, max);
    entry.buffer = entry.buffer.subarray(bytes.length);
    return bytes;
  }

  // true once the port took every byte, false when it took nothing within waitMs.
  async write(handle, bytes, waitMs) {
    const entry = this.entry(handle);
    const timer = later(waitMs);
    const written = entry.writer.write(bytes).then(() => true);
    written.catch(() => {}); // a failure after the timeout has no one to hear it
    const outcome = await Promise.race([written, timer.promise]);
    timer.cancel();
    return outcome === true;
  }

  async close(handle) {
    const entry = this.open_.get(handle);
    if (!entry) return;
    this.open_.delete(handle);
    await entry.reader.cancel().catch(() => {});
    entry.reader.releaseLock();
    // Bytes already written are on their way; a stalled device is not waited for.
    const timer = later(1000);
    const closed = await Promise.race([entry.writer.close().then(() => true, () => true), timer.promise]);
    timer.cancel();
    if (!closed) await entry.writer.abort().catch(() => {});
    entry.writer.releaseLock();
    if (this.gone.has(entry.port)) return;
    await entry.port.close();
  }
}

// The package that the user chose, read piece by piece.
export class FileSource {
  constructor() {
    this.files = new Map(); // name -> File
    this.open_ = new Map(); // handle -> { file, offset }
    this.nextHandle = 1;
  }

  offer(file) {
    this.files.clear();
    this.files.set(file.name, file);
  }

  async open(name) {
    const file = this.files.get(name);
    if (!file) throw failure("NotFoundError", "no such file was chosen");
    const handle = this.nextHandle++;
    this.open_.set(handle, { file, offset: 0 });
    return handle;
  }

  async read(handle, size) {
    const entry = this.open_.get(handle);
    if (!entry) throw failure("InvalidStateError", "file not open");
    const piece = entry.file.slice(entry.offset, entry.offset + size);
    const bytes = new Uint8Array(await piece.arrayBuffer());
    entry.offset += bytes.length;
    return bytes;
  }

  close(handle) {
    this.open_.delete(handle);
  }
}
