// The core (programmer.js, the tool's C++ in WebAssembly): loading it, and
// its calls one at a time, since it suspends (Asyncify) while it waits on the
// browser and runs one suspending call at a time.
let module = null;
let queue = Promise.resolve();

export async function loadCore(relays) {
  const { default: createProgrammer } = await import("./programmer.js");
  module = await createProgrammer(relays);
  return module;
}

export const coreLoaded = () => module !== null;

// A question that does not suspend: answered at once.
export function ask(name, types = [], values = []) {
  return module.ccall(name, "string", types, values);
}

// A call that may suspend; before() runs just ahead of it, once the calls
// before it have ended (the relays are set up there for this call).
export function callCore(name, returns, types, values, before) {
  const call = queue.then(() => {
    if (before) before();
    return module.ccall(name, returns, types, values, { async: true });
  });
  queue = call.catch(() => {});
  return call;
}
