// Injected before the page's scripts in the real-serial lane. navigator.serial
// stays Chromium's own; only requestPort is replaced, since its chooser never
// answers in a headless browser: it picks among the granted ports (the policy
// grants them) the one that the harness names, following the filters and
// needing user activation as the chooser does. Every port call is recorded
// for the harness, as the fake port records them (window.__serialLog).
// window.__fakeSerialConfig as for fake_serial.js: devices (ids and USB ids),
// pick (may change while the page runs), noWebSerial; traceWrites true adds
// every write and read of the port's streams to the record (the web
// benchmark's script; it costs time).
(() => {
  const config = window.__fakeSerialConfig || { devices: [], pick: null };
  if (config.noWebSerial) {
    delete Navigator.prototype.serial;
    return;
  }
  const log = window.__serialLog; // serial_log.js
  if (!("serial" in navigator)) return; // no secure context: Chromium offers none

  const devices = config.devices || [];
  const sameIds = (info, device) => info.usbVendorId === device.usbVendorId && info.usbProductId === device.usbProductId;
  const idOf = (port) => (devices.find((device) => sameIds(port.getInfo(), device)) || { id: "unknown" }).id;

  const port = SerialPort.prototype;
  const record = (method, op, details = () => ({})) => {
    const original = port[method];
    port[method] = async function (...args) {
      try {
        const result = await original.apply(this, args);
        log.push({ op, device: idOf(this), ...details(...args) });
        return result;
      } catch (error) {
        log.push({ op: `${op}-failed`, device: idOf(this), name: error.name, message: error.message });
        throw error;
      }
    };
  };
  record("open", "open", (options) => ({ options: { ...options } }));
  record("close", "close");
  record("forget", "forget");
  record("setSignals", "signals", (signals) => ({ signals: { ...signals } }));

  if (config.traceWrites) {
    const write = WritableStreamDefaultWriter.prototype.write;
    WritableStreamDefaultWriter.prototype.write = function (chunk) {
      const text = String.fromCharCode(...chunk);
      log.push({ op: "write", text });
      return write.call(this, chunk).then(
        (v) => (log.push({ op: "written", text }), v),
        (e) => (log.push({ op: "write-failed", text, name: e.name }), Promise.reject(e)),
      );
    };
    const read = ReadableStreamDefaultReader.prototype.read;
    ReadableStreamDefaultReader.prototype.read = function () {
      return read.call(this).then(
        (v) => (log.push({ op: "read", text: v.value ? String.fromCharCode(...v.value) : null, done: v.done }), v),
        (e) => (log.push({ op: "read-failed", name: e.name, message: e.message }), Promise.reject(e)),
      );
    };
  }

  function matches(info, filters) {
    return (
      filters.length === 0 ||
      filters.some(
        (f) =>
          (f.usbVendorId === undefined || f.usbVendorId === info.usbVendorId) &&
          (f.usbProductId === undefined || f.usbProductId === info.usbProductId),
      )
    );
  }

  const serial = navigator.serial;
  serial.requestPort = async function (options = {}) {
    const filters = options.filters || [];
    for (const f of filters) {
      if (f.usbProductId !== undefined && f.usbVendorId === undefined) {
        throw new TypeError("Failed to execute 'requestPort' on 'Serial': A filter containing a usbProductId must also specify a usbVendorId.");
      }
    }
    const activation = navigator.userActivation.isActive;
    log.push({ op: "request", filters, activation });
    if (!activation) throw new DOMException("Failed to execute 'requestPort' on 'Serial': Must be handling a user gesture to show a permission request.", "SecurityError");
    const wanted = devices.find((device) => device.id === (window.__fakeSerialConfig || {}).pick);
    const granted = await serial.getPorts();
    const chosen = wanted && granted.find((port) => sameIds(port.getInfo(), wanted) && matches(port.getInfo(), filters));
    if (!chosen) throw new DOMException("No port selected by the user.", "NotFoundError");
    return chosen;
  };
})();
