// A test-only navigator.serial, injected before the page's scripts. It follows
// the Web Serial API (requestPort with filters, getPorts, SerialPort with
// open/close/forget/getInfo/setSignals/readable/writable, connect and
// disconnect events whose target is the port, no navigator.serial outside a
// secure context) and relays each port's bytes to the test harness, which
// passes the amplifier's to the simulated amplifier:
//   page -> device   window.__serialToDevice(JSON of [deviceId, bytes])  (a binding the harness adds)
//   device -> page   window.__fakeSerial.deliver(deviceId, bytes)
// The harness sets window.__fakeSerialConfig first:
//   devices      [{ id, usbVendorId, usbProductId, granted, appears }]: granted
//                true: getPorts() lists it from the start; appears "reenumerate":
//                plugged in (and granted) only when the amplifier re-enumerates,
//                just before the amplifier's new port
//   pick         the id of the device that the port chooser picks, or null (cancelled)
//   noWebSerial  true: no navigator.serial at all
//   reenumerate  on the first close of a port after the bootloader request (<WU1,2>),
//                as the amplifier restarts into its bootloader: "granted" (the device
//                comes back as a new port object that getPorts() lists), "ungranted"
//                (a new port that only requestPort() can grant), or absent
//   failOpen     ids of devices whose open() fails as a port held by another program
//   rejectWrite  { pattern, name, message }: a write whose bytes (as Latin-1 text)
//                match the regular expression pattern is refused with that
//                DOMException; its bytes never reach the device
//   lineErrors   [{ afterBytes, name }]: once that many bytes were delivered, the
//                port's readable stream fails with a DOMException of that name (a
//                line error: BreakError, FramingError, ParityError,
//                BufferOverrunError); the port stays open and port.readable
//                gives a new stream, which gets the later bytes
(() => {
  const config = window.__fakeSerialConfig || { devices: [], pick: null };
  if (config.noWebSerial || !window.isSecureContext) {
    // A browser without Web Serial (Firefox, Safari, phones), or a page
    // that is no secure context (plain HTTP on a host other than loopback).
    delete Navigator.prototype.serial;
    return;
  }

  // What the page did, for the harness (serial_log.js).
  const log = window.__serialLog;
  const listeners = { connect: new Set(), disconnect: new Set() };
  const granted = new Set();
  const devices = new Map(); // id -> { info, port }
  const lineErrors = [...(config.lineErrors || [])].sort((a, b) => a.afterBytes - b.afterBytes);
  const lineErrorText = {
    BreakError: "Break received",
    FramingError: "Framing error",
    ParityError: "Parity error",
    BufferOverrunError: "Buffer overrun",
  };
  let delivered = 0;
  let reenumerated = false;

  function lost() {
    return new DOMException("The device has been lost.", "NetworkError");
  }

  function fire(type, port) {
    const event = { type, target: port, currentTarget: serial, bubbles: true };
    const handler = serial["on" + type];
    if (typeof handler === "function") handler.call(serial, event);
    for (const listener of listeners[type]) listener.call(serial, event);
  }

  function latin1(bytes) {
    return String.fromCharCode(...bytes);
  }

  class FakeSerialPort {
    constructor(device) {
      this.device = device;
      this.connected = true;
      this.opened = false;
      this.readableStream = null;
      this.writableStream = null;
      this.controller = null;
      this.pending = []; // bytes that came while no readable stream was there
      this.restartRequested = false;
      this.onconnect = null;
      this.ondisconnect = null;
    }

    getInfo() {
      return { usbVendorId: this.device.info.usbVendorId, usbProductId: this.device.info.usbProductId };
    }

    // As in Chromium: after a line error, or a failed write, the open port
    // gives a new stream.
    get readable() {
      if (!this.opened) return null;
      if (!this.readableStream) this.newReadable();
      return this.readableStream;
    }

    get writable() {
      if (!this.opened) return null;
      if (!this.writableStream) this.newWritable();
      return this.writableStream;
    }

    newReadable() {
      const port = this;
      let own = null;
      this.readableStream = new ReadableStream({
        start(controller) {
          own = controller;
          port.controller = controller;
          for (const chunk of port.pending.splice(0)) controller.enqueue(chunk);
        },
        // Chromium discards what was received and not read.
        cancel() {
          if (port.controller !== own) return;
          port.controller = null;
          port.readableStream = null;
          port.pending = [];
        },
      });
    }

    newWritable() {
      const port = this;
      const stream = new WritableStream({
        async write(chunk) {
          if (!port.connected) throw lost();
          const reject = config.rejectWrite;
          if (reject && new RegExp(reject.pattern).test(latin1(chunk))) {
            log.push({ op: "write-rejected", device: port.device.info.id, text: latin1(chunk) });
            // The stream is errored: the next port.writable is a new one.
            if (port.writableStream === stream) port.writableStream = null;
            throw new DOMException(reject.message, reject.name);
          }
          if (latin1(chunk).includes("<WU1,2>")) port.restartRequested = true;
          // Handed over in order, without waiting for the harness's answer: a
          // real port's write also completes once the bytes are queued.
          if (window.__serialToDevice) window.__serialToDevice(JSON.stringify([port.device.info.id, Array.from(chunk)]));
        },
      });
      this.writableStream = stream;
    }

    // The device's bytes; a line error that is due first fails the stream.
    receive(bytes) {
      if (!this.opened) return;
      delivered += bytes.length;
      while (lineErrors.length > 0 && delivered >= lineErrors[0].afterBytes) {
        const { name } = lineErrors.shift();
        log.push({ op: "line-error", device: this.device.info.id, name, at: delivered });
        if (this.controller) this.controller.error(new DOMException(lineErrorText[name] || name, name));
        this.controller = null;
        this.readableStream = null;
      }
      if (this.controller) this.controller.enqueue(new Uint8Array(bytes));
      else this.pending.push(new Uint8Array(bytes));
    }

    async open(options) {
      if (!options || !Number.isInteger(options.baudRate) || options.baudRate <= 0) {
        throw new TypeError("Failed to execute 'open' on 'SerialPort': Requested baud rate must be greater than zero.");
      }
      // Chromium's own text for it (its exceptions name the failed call).
      if (this.opened) throw new DOMException("Failed to execute 'open' on 'SerialPort': The port is already open.", "InvalidStateError");
      if (!this.connected || (config.failOpen || []).includes(this.device.info.id)) {
        log.push({ op: "open-failed", device: this.device.info.id });
        throw new DOMException("Failed to open serial port.", "NetworkError");
      }
      this.opened = true;
      this.pending = [];
      log.push({ op: "open", device: this.device.info.id, options: { ...options } });
      this.newReadable();
      this.newWritable();
    }

    async setSignals(signals) {
      if (!this.opened) throw new DOMException("The port is closed.", "InvalidStateError");
      log.push({ op: "signals", device: this.device.info.id, signals: { ...signals } });
    }

    async close() {
      if (!this.opened) throw new DOMException("The port is already closed.", "InvalidStateError");
      if ((this.readableStream && this.readableStream.locked) || (this.writableStream && this.writableStream.locked)) {
        throw new TypeError("Failed to execute 'close' on 'SerialPort': Cannot cancel a locked stream");
      }
      this.opened = false;
      this.readableStream = null;
      this.writableStream = null;
      this.controller = null;
      log.push({ op: "close", device: this.device.info.id });
      if (config.reenumerate && this.restartRequested && !reenumerated) {
        reenumerated = true;
        setTimeout(() => reenumerate(this.device, config.reenumerate === "granted"), 100);
      }
    }

    async forget() {
      granted.delete(this);
      log.push({ op: "forget", device: this.device.info.id });
    }

    addEventListener() {}
    removeEventListener() {}
  }

  function plugIn(device, keepGrant) {
    const fresh = new FakeSerialPort(device);
    device.port = fresh;
    if (keepGrant) granted.add(fresh);
    fire("connect", fresh);
  }

  // The USB device restarts: its port goes, and a new port object comes,
  // after the devices that appear at that moment.
  function reenumerate(device, keepGrant) {
    const old = device.port;
    old.connected = false;
    if (old.controller) old.controller.error(lost());
    granted.delete(old);
    fire("disconnect", old);
    for (const other of devices.values()) {
      if (other.info.appears !== "reenumerate") continue;
      log.push({ op: "appear", device: other.info.id });
      plugIn(other, true);
    }
    log.push({ op: "reenumerate", device: device.info.id, granted: keepGrant });
    plugIn(device, keepGrant);
  }

  function matches(info, filters) {
    if (!filters || filters.length === 0) return true;
    return filters.some(
      (f) =>
        (f.usbVendorId === undefined || f.usbVendorId === info.usbVendorId) &&
        (f.usbProductId === undefined || f.usbProductId === info.usbProductId),
    );
  }

  const serial = {
    onconnect: null,
    ondisconnect: null,
    addEventListener(type, listener) {
      if (listeners[type]) listeners[type].add(listener);
    },
    removeEventListener(type, listener) {
      if (listeners[type]) listeners[type].delete(listener);
    },
    async requestPort(options = {}) {
      const filters = options.filters || [];
      for (const f of filters) {
        if (f.usbProductId !== undefined && f.usbVendorId === undefined) {
          throw new TypeError("Failed to execute 'requestPort' on 'Serial': A filter containing a usbProductId must also specify a usbVendorId.");
        }
      }
      log.push({ op: "request", filters, activation: navigator.userActivation.isActive });
      if (!navigator.userActivation.isActive) {
        throw new DOMException("Must be handling a user gesture to show a permission request.", "SecurityError");
      }
      const device = devices.get(config.pick);
      if (!device || !device.port || !device.port.connected || !matches(device.info, filters)) {
        throw new DOMException("No port selected by the user.", "NotFoundError");
      }
      granted.add(device.port);
      return device.port;
    },
    async getPorts() {
      return [...granted].filter((port) => port.connected);
    },
  };

  for (const info of config.devices) {
    const device = { info, port: null };
    devices.set(info.id, device);
    if (info.appears === "reenumerate") continue;
    device.port = new FakeSerialPort(device);
    if (info.granted) granted.add(device.port);
  }

  Object.defineProperty(Navigator.prototype, "serial", { get: () => serial, configurable: true });

  window.__fakeSerial = {
    log,
    deliver(id, bytes) {
      const device = devices.get(id);
      if (device && device.port) device.port.receive(bytes);
    },
    unplug(id) {
      const device = devices.get(id);
      if (!device || !device.port) return;
      const port = device.port;
      port.connected = false;
      if (port.controller) port.controller.error(lost());
      log.push({ op: "unplug", device: id });
      fire("disconnect", port);
    },
  };
})();
