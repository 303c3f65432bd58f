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

// Bytes handed to a port's stream that the port may not have taken yet,
// before a write waits for it: a system's output queue, in effect.
const WRITE_QUEUE_LIMIT = 65536;

// How long each step of closing a port may take.
const CLOSE_STEP_MS = 1000;

// Whether the promise settles (either way) within ms.
function settlesWithin(promise, ms) {
  const timer = later(ms);
  const settled = promise.then(
    () => true,
    () => true,
  );
  return Promise.race([settled, timer.promise.then(() => false)]).finally(timer.cancel);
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
      pending: null, // the stream's read under way
      buffer: new Uint8Array(0), // bytes read and not yet taken
      ended: null, // why the stream gives no more
      queued: 0, // bytes handed to the stream and not yet taken by the port
      lastWrite: Promise.resolve(), // settles when the port took every byte queued so far
      failed: null, // the failure of a write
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

  // Keeps one read of the stream pending; what it brings lands in the
  // buffer, or ends the port's reading when the stream ends or fails (the
  // device went away). A read that outlives a timeout stays pending, so no
  // byte is lost.
  startRead(entry) {
    if (entry.pending || entry.ended) return;
    entry.pending = entry.reader.read().then(
      ({ value, done }) => {
        entry.pending = null;
        if (done) entry.ended = failure("NetworkError", "The device has been lost.");
        else entry.buffer = value;
      },
      (error) => {
        entry.pending = null;
        entry.ended = error;
      },
    );
  }

  // Bytes already here, at most max, without waiting; null when none are.
  readNow(handle, max) {
    const entry = this.entry(handle);
    if (entry.buffer.length > 0) {
      const bytes = entry.buffer.subarray(0, max);
      entry.buffer = entry.buffer.subarray(bytes.length);
      return bytes;
    }
    if (entry.ended) throw entry.ended;
    this.startRead(entry);
    return null;
  }

  // At least one byte and at most max, or null when nothing came within waitMs.
  async read(handle, max, waitMs) {
    const now = this.readNow(handle, max);
    if (now) return now;
    const entry = this.entry(handle);
    // Bytes that the port already holds arrive within a few microtasks: only
    // a read that has to wait longer sets a timer for its deadline.
    const soon = Promise.resolve().then(() => null).then(() => null).then(() => null);
    await Promise.race([entry.pending, soon]);
    const early = this.readNow(handle, max);
    if (early || !entry.pending) return early;
    const timer = later(waitMs);
    await Promise.race([entry.pending, timer.promise]);
    timer.cancel();
    return this.readNow(handle, max);
  }

  // Hands the bytes to the port's stream, as a system's write hands them to
  // its output queue, and returns at once: true. False when the queue already
  // holds WRITE_QUEUE_LIMIT bytes that the port has not taken; then write()
  // waits. A failure of an earlier write is thrown here.
  writeNow(handle, bytes) {
    const entry = this.entry(handle);
    if (entry.failed) throw entry.failed;
    if (entry.queued + bytes.length > WRITE_QUEUE_LIMIT) return false;
    this.queue(entry, bytes);
    return true;
  }

  queue(entry, bytes) {
    entry.queued += bytes.length;
    const taken = entry.writer.write(bytes).then(
      () => {
        entry.queued -= bytes.length;
      },
      (error) => {
        entry.failed = entry.failed || error;
        throw error;
      },
    );
    taken.catch(() => {}); // a failure is also kept for the next call
    // The stream takes writes in order: the last one settles after the others.
    entry.lastWrite = taken;
    return taken;
  }

  // true once the port took every byte queued so far, false when it did not
  // within waitMs. A queued write that failed is thrown here.
  async drain(handle, waitMs) {
    const entry = this.entry(handle);
    if (entry.failed) throw entry.failed;
    if (entry.queued === 0) return true;
    const timer = later(waitMs);
    const settled = entry.lastWrite.then(
      () => true,
      () => true,
    );
    const outcome = await Promise.race([settled, timer.promise]);
    timer.cancel();
    if (entry.failed) throw entry.failed;
    return outcome === true;
  }

  // true once the port took these bytes and all before them, false when it
  // did not within waitMs.
  async write(handle, bytes, waitMs) {
    const entry = this.entry(handle);
    if (entry.failed) throw entry.failed;
    const written = this.queue(entry, bytes).then(() => true);
    const timer = later(waitMs);
    const outcome = await Promise.race([written, timer.promise]);
    timer.cancel();
    return outcome === true;
  }

  // Every step is bounded: bytes already written are on their way, and a
  // stalled device is not waited for.
  async close(handle) {
    const entry = this.open_.get(handle);
    if (!entry) return;
    this.open_.delete(handle);
    await settlesWithin(entry.reader.cancel(), CLOSE_STEP_MS);
    entry.reader.releaseLock();
    if (!(await settlesWithin(entry.writer.close(), CLOSE_STEP_MS))) {
      await settlesWithin(entry.writer.abort(), CLOSE_STEP_MS);
    }
    entry.writer.releaseLock();
    if (this.gone.has(entry.port)) return;
    const closing = entry.port.close();
    if (!(await settlesWithin(closing, CLOSE_STEP_MS))) throw failure("TimeoutError", "The port did not close within 1 s.");
    await closing;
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
