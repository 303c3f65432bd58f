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

// Releases a stream's reader or writer. Browsers that follow an older
// version of the streams standard refuse while a read is still pending; the
// port's close then fails on its own, bounded.
function releaseLock(holder) {
  try {
    holder.releaseLock();
  } catch {
    // Still locked: see above.
  }
}

function hex4(id) {
  return id.toString(16).toUpperCase().padStart(4, "0");
}

// The errors of a port's line (Web Serial's names): bytes were lost, but the
// port stays open and port.readable gives a new stream for the later bytes.
const LINE_ERRORS = new Set(["BreakError", "FramingError", "ParityError", "BufferOverrunError"]);

// The ports that the user granted, each under a name that stays with the
// device across its restart into the bootloader: the core closes the port,
// waits and opens the same name again, and the browser then shows the
// device as a new port object. Which new port that is, the core decides: the
// relay reports the ports that appeared after the device went away
// (returned), wakes the core when one connects (arrival), asks the page for
// one (pick) and puts the core's choice under the old name (adopt).
export class SerialRelay {
  // serial: navigator.serial. askAgain(waitMs): the page's second click;
  // resolves to the port that the user picks, or null when the user cancels
  // or waitMs runs out.
  constructor(serial, askAgain) {
    this.serial = serial;
    this.askAgain = askAgain;
    this.named = new Map(); // name -> SerialPort
    this.gone = new Set(); // ports whose device was unplugged
    this.open_ = new Map(); // handle -> { port, reader, writer, pending, buffer, ... }
    this.nextHandle = 1;
    this.known = new Set(); // ports there before a named port's device went away
    this.away = false; // a named port's device went away and no port was adopted since
    this.ids = new Map(); // id -> a port reported to the core
    this.idOf = new WeakMap(); // port -> its id
    this.nextId = 1;
    this.arrived = false; // a port connected since the core last looked
    this.wake = new Set(); // resolvers of arrival()
    serial.addEventListener("connect", (event) => this.connected(event.target));
    serial.addEventListener("disconnect", (event) => this.disconnected(event.target));
  }

  connected(port) {
    if (!this.away) this.known.add(port);
    this.arrived = true;
    for (const resolve of this.wake) resolve(true);
    this.wake.clear();
  }

  disconnected(port) {
    this.gone.add(port);
    if ([...this.named.values()].includes(port)) this.away = true;
  }

  // The port that the user chose for this run; the core lists only it.
  choose(port) {
    this.named.clear();
    this.ids.clear();
    this.away = false;
    this.known = new Set([port]);
    // The ports granted now are no candidates for the device's return.
    this.serial.getPorts().then(
      (ports) => ports.forEach((granted) => this.known.add(granted)),
      () => {},
    );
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

  // What the core learns of a port: an id to adopt it by, and its USB ids.
  describe(port) {
    let id = this.idOf.get(port);
    if (id === undefined) {
      id = this.nextId++;
      this.idOf.set(port, id);
    }
    this.ids.set(id, port);
    const info = port.getInfo();
    return { id, usbVendorId: info.usbVendorId, usbProductId: info.usbProductId };
  }

  wentAway(port) {
    return this.gone.has(port) || port.connected === false;
  }

  usable(port) {
    return !this.wentAway(port) && !this.isOpen(port);
  }

  // null while the named port's device is there; once it went away, the
  // ports that appeared since (granted, not open, not gone), described.
  async returned(name) {
    const port = this.named.get(name);
    if (!port || !this.wentAway(port)) return null;
    this.arrived = false;
    const granted = await this.serial.getPorts();
    return granted.filter((other) => !this.known.has(other) && this.usable(other)).map((other) => this.describe(other));
  }

  // true as soon as a port connects (at once when one did since the last
  // returned()), false when none did within waitMs.
  async arrival(waitMs) {
    if (this.arrived) return true;
    let resolve;
    const connected = new Promise((r) => {
      resolve = r;
      this.wake.add(r);
    });
    const timer = later(waitMs);
    const outcome = await Promise.race([connected, timer.promise]);
    timer.cancel();
    this.wake.delete(resolve);
    return outcome === true;
  }

  // The page's second click: the port that the user picked, described, or
  // null when the user cancelled or waitMs ran out.
  async pick(waitMs) {
    if (!this.askAgain) return null;
    const timer = later(waitMs);
    const asked = Promise.resolve()
      .then(() => this.askAgain(waitMs))
      .catch(() => null);
    const port = await Promise.race([asked, timer.promise]);
    timer.cancel();
    return port ? this.describe(port) : null;
  }

  // The named port is, from now on, the port reported under id.
  adopt(name, id) {
    const port = this.ids.get(id);
    if (!this.named.has(name) || !port) throw failure("NotFoundError", `No port ${id} to open as ${name}`);
    this.named.set(name, port);
    // The ports there now were there before any later departure.
    this.away = false;
    for (const seen of this.ids.values()) this.known.add(seen);
  }

  async open(name, options) {
    const port = this.named.get(name);
    if (!port) throw failure("NotFoundError", `No port named ${name}`);
    if (this.wentAway(port)) throw failure("NotFoundError", "The device went away");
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
      pending: false, // a read of the stream is under way
      buffer: new Uint8Array(0), // bytes read and not yet taken
      ended: null, // why the stream gives no more
      waiter: null, // the core's read() waiting for bytes: { handle, max, deadline, resolve, reject }
      timer: null, // the deadline timer (see watchDeadline)
      timerAt: Infinity, // when it fires (performance.now() time)
      timerChained: false, // set from its own callback
      queued: 0, // bytes handed to the stream and not yet taken by the port
      lastWrite: Promise.resolve(), // settles when the port took every byte queued so far
      failed: null, // the failure of a write
    });
    return handle;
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
  // device went away). A line error only replaces the stream. A read that
  // outlives a timeout stays pending, so no byte is lost. Its settling
  // answers the core's waiting read(), if any, at once.
  startRead(entry) {
    if (entry.pending || entry.ended) return;
    entry.pending = true;
    entry.reader.read().then(
      ({ value, done }) => {
        entry.pending = false;
        if (done) entry.ended = failure("NetworkError", "The device has been lost.");
        else entry.buffer = value;
        this.answer(entry);
      },
      (error) => {
        entry.pending = false;
        if (!(LINE_ERRORS.has(error && error.name) && this.newReader(entry))) entry.ended = error;
        this.answer(entry);
      },
    );
  }

  // After a line error: the next stream of the open port, if it has one.
  newReader(entry) {
    releaseLock(entry.reader);
    try {
      if (!entry.port.readable) return false;
      entry.reader = entry.port.readable.getReader();
      return true;
    } catch {
      return false;
    }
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

  // At least one byte and at most max, or null when nothing came within
  // waitMs. The stream's read answers it (answer()), or the deadline timer.
  read(handle, max, waitMs) {
    let now;
    try {
      now = this.readNow(handle, max);
    } catch (error) {
      return Promise.reject(error);
    }
    if (now) return Promise.resolve(now);
    const entry = this.entry(handle);
    if (entry.waiter) return Promise.reject(failure("InvalidStateError", "A read is already waiting on this port."));
    return new Promise((resolve, reject) => {
      entry.waiter = { handle, max, deadline: performance.now() + waitMs, resolve, reject };
      this.watchDeadline(entry);
    });
  }

  // The waiting read's answer: the bytes read, the stream's end, or, when
  // a read brought nothing (an empty chunk, a line error), the next read
  // goes on until the deadline. timedOut: the deadline came first.
  answer(entry, timedOut = false) {
    const waiter = entry.waiter;
    if (!waiter) return;
    let bytes;
    try {
      bytes = this.readNow(waiter.handle, waiter.max);
    } catch (error) {
      entry.waiter = null;
      waiter.reject(error);
      return;
    }
    if (bytes || timedOut) {
      entry.waiter = null;
      waiter.resolve(bytes);
    }
  }

  // One timer per port bounds the waiting reads: a reply comes long before
  // its deadline, so the timer, once set, usually fires only after many
  // reads and is then set again for the read waiting at that moment. A
  // timer is set anew only when the waiting read's deadline comes earlier,
  // or when the timer was set from its own callback (fromTimer): browsers
  // throttle chains of timers in hidden pages, so the next read replaces it
  // with one of its own.
  watchDeadline(entry, fromTimer = false) {
    const deadline = entry.waiter.deadline;
    if (entry.timer !== null) {
      if (entry.timerAt <= deadline && !(entry.timerChained && !fromTimer)) return;
      clearTimeout(entry.timer);
    }
    entry.timerAt = deadline;
    entry.timerChained = fromTimer;
    entry.timer = setTimeout(() => {
      entry.timer = null;
      entry.timerAt = Infinity;
      const waiter = entry.waiter;
      if (!waiter) return;
      // A timer may fire a little early (its delay is whole milliseconds).
      if (performance.now() >= waiter.deadline) this.answer(entry, true);
      else this.watchDeadline(entry, true);
    }, Math.max(0, deadline - performance.now()));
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

  // Settles true once the port took the bytes, false when the write failed
  // (the failure is kept for the next call).
  queue(entry, bytes) {
    entry.queued += bytes.length;
    const taken = entry.writer.write(bytes).then(
      () => {
        entry.queued -= bytes.length;
        return true;
      },
      (error) => {
        entry.failed = entry.failed || error;
        return false;
      },
    );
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
    const settled = entry.lastWrite.then(() => true);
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
    const written = this.queue(entry, bytes);
    const timer = later(waitMs);
    const outcome = await Promise.race([written, timer.promise]);
    timer.cancel();
    if (outcome === false) throw entry.failed;
    return outcome === true;
  }

  // Every step is bounded: bytes already written are on their way, and a
  // stalled device is not waited for.
  async close(handle) {
    const entry = this.open_.get(handle);
    if (!entry) return;
    this.open_.delete(handle);
    await settlesWithin(entry.reader.cancel(), CLOSE_STEP_MS);
    releaseLock(entry.reader);
    if (!(await settlesWithin(entry.writer.close(), CLOSE_STEP_MS))) {
      await settlesWithin(entry.writer.abort(), CLOSE_STEP_MS);
    }
    releaseLock(entry.writer);
    if (this.wentAway(entry.port)) return;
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
