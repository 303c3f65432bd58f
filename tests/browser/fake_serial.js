// A test-only navigator.serial, injected before the page's scripts. It follows
// the Web Serial API (requestPort with filters, getPorts, SerialPort with
// open/close/forget/getInfo/setSignals/readable/writable, connect and
// disconnect events whose target is the port) and relays each port's bytes
// to the test harness, which passes them to the simulated amplifier:
//   page -> device   window.__serialToDevice(deviceId, bytes)  (a binding the harness exposes)
//   device -> page   window.__fakeSerial.deliver(deviceId, bytes)
// The harness sets window.__fakeSerialConfig first:
//   devices      [{ id, usbVendorId, usbProductId }]
//   pick         the id of the device that the port chooser picks, or null (cancelled)
//   noWebSerial  true: no navigator.serial at all
//   reenumerate  on the first close of a port after a write: "granted" (the device
//                comes back as a new port object that getPorts() lists), "ungranted"
//                (a new port that only requestPort() can grant), or absent
(() => {
  const config = window.__fakeSerialConfig || { devices: [], pick: null };
  if (config.noWebSerial) {
    // A browser without Web Serial (Firefox, Safari, phones).
    delete Navigator.prototype.serial;
    return;
  }

  const log = []; // what the page did, for the harness: "open", "close", "request", ...
  const listeners = { connect: new Set(), disconnect: new Set() };
  const granted = new Set();
  const devices = new Map(); // id -> { info, port }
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

  class FakeSerialPort {
    constructor(device) {
      this.device = device;
      this.connected = true;
      this.opened = false;
      this.readable = null;
      this.writable = null;
      this.controller = null;
      this.wrote = false;
      this.onconnect = null;
      this.ondisconnect = null;
    }

    getInfo() {
      return { usbVendorId: this.device.info.usbVendorId, usbProductId: this.device.info.usbProductId };
    }

    async open(options) {
      if (!options || !Number.isInteger(options.baudRate) || options.baudRate <= 0) {
        throw new TypeError("Failed to execute 'open' on 'SerialPort': Requested baud rate must be greater than zero.");
      }
      if (this.opened) throw new DOMException("The port is already open.", "InvalidStateError");
      if (!this.connected) throw new DOMException("Failed to open serial port.", "NetworkError");
      this.opened = true;
      log.push({ op: "open", device: this.device.info.id, options: { ...options } });
      const port = this;
      this.readable = new ReadableStream({
        start(controller) {
          port.controller = controller;
        },
        cancel() {
          port.controller = null;
        },
      });
      this.writable = new WritableStream({
        async write(chunk) {
          if (!port.connected) throw lost();
          port.wrote = true;
          // Handed over in order, without waiting for the harness's answer: a
          // real port's write also completes once the bytes are queued.
          window.__serialToDevice(port.device.info.id, Array.from(chunk)).catch(() => {});
        },
      });
    }

    async setSignals(signals) {
      if (!this.opened) throw new DOMException("The port is closed.", "InvalidStateError");
      log.push({ op: "signals", device: this.device.info.id, signals: { ...signals } });
    }

    async close() {
      if (!this.opened) throw new DOMException("The port is already closed.", "InvalidStateError");
      if ((this.readable && this.readable.locked) || (this.writable && this.writable.locked)) {
        throw new TypeError("Failed to execute 'close' on 'SerialPort': Cannot cancel a locked stream");
      }
      this.opened = false;
      this.readable = null;
      this.writable = null;
      this.controller = null;
      log.push({ op: "close", device: this.device.info.id });
      if (config.reenumerate && this.wrote && !reenumerated) {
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

  // The USB device restarts: its port goes, and a new port object comes.
  function reenumerate(device, keepGrant) {
    const old = device.port;
    old.connected = false;
    if (old.controller) old.controller.error(lost());
    granted.delete(old);
    fire("disconnect", old);
    const fresh = new FakeSerialPort(device);
    device.port = fresh;
    if (keepGrant) granted.add(fresh);
    log.push({ op: "reenumerate", device: device.info.id, granted: keepGrant });
    fire("connect", fresh);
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
      if (!device || !device.port.connected || !matches(device.info, filters)) {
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
    device.port = new FakeSerialPort(device);
    devices.set(info.id, device);
  }

  Object.defineProperty(Navigator.prototype, "serial", { get: () => serial, configurable: true });

  window.__fakeSerial = {
    log,
    deliver(id, bytes) {
      const device = devices.get(id);
      if (device && device.port.opened && device.port.controller) device.port.controller.enqueue(new Uint8Array(bytes));
    },
    unplug(id) {
      const device = devices.get(id);
      if (!device) return;
      const port = device.port;
      port.connected = false;
      if (port.controller) port.controller.error(lost());
      log.push({ op: "unplug", device: id });
      fire("disconnect", port);
    },
  };
})();
