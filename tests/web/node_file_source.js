// The web platform's file source for test programs under node: the real file
// system, with the errors that node reports for it.

// The web platform's SHA-256 is WebCrypto's, on the global object as in a
// browser. node 18 (Debian 12's) keeps it off the global object without a
// flag; node 19 and later put it there.
if (typeof globalThis.crypto === "undefined") globalThis.crypto = require("crypto").webcrypto;
Module["fileSource"] = (function () {
  const fs = require("fs");
  const open = new Map();
  let next = 1;
  function failure(error) {
    const wrapped = new Error(error.message);
    wrapped.name = error.code || "Error";
    return wrapped;
  }
  return {
    open: async function (path) {
      try {
        const fd = fs.openSync(path, "r");
        open.set(next, fd);
        return next++;
      } catch (error) {
        throw failure(error);
      }
    },
    read: async function (handle, size) {
      const buffer = new Uint8Array(size);
      try {
        const got = fs.readSync(open.get(handle), buffer, 0, size, null);
        return buffer.subarray(0, got);
      } catch (error) {
        throw failure(error);
      }
    },
    close: function (handle) {
      if (open.has(handle)) fs.closeSync(open.get(handle));
      open.delete(handle);
    },
  };
})();
