// The page's one state machine: the guided steps in order, which step may
// follow which, and what moving to a step does everywhere at once (the
// sections shown, body data-step, the step list, the announcement in
// #status, the focus). What a step shows and where its focus goes is the
// step's own module (step_*.js).
import { show, text } from "./i18n.js";

export const ORDER = ["connect", "amplifier", "confirm", "progress", "result"];
const NAME_KEYS = { connect: "stepConnect", amplifier: "stepAmplifier", confirm: "stepConfirm", progress: "stepProgress", result: "stepResult" };
const SECTIONS = ["connect", "offer", "progress-step", "result"];

// A run, once started, only ends in its result.
const MOVES = {
  connect: ["connect", "amplifier", "confirm", "progress", "result"],
  amplifier: ["connect", "amplifier", "confirm", "progress", "result"],
  confirm: ["connect", "amplifier", "confirm", "progress", "result"],
  progress: ["result"],
  result: ["connect", "confirm", "progress", "result"],
};

const status = document.getElementById("status");

// Tells a screen reader, through the page's one status element.
export function announce(key, params) {
  show(status, key, params);
}

export function createSteps(modules) {
  let current = "connect";
  // The steps this attempt went through: only those are marked done.
  const visited = new Set(["connect"]);
  return {
    get current() {
      return current;
    },
    // view: what the step shows; returns nothing. A move that the table does
    // not allow is a fault of the page.
    go(name, view = {}) {
      if (!MOVES[current].includes(name)) throw new Error(`the page cannot go from ${current} to ${name}`);
      if (name === "connect") visited.clear();
      visited.add(name);
      current = name;
      const step = modules[name];
      const shown = new Set(step.sections(view));
      for (const id of SECTIONS) document.getElementById(id).hidden = !shown.has(id);
      document.body.dataset.step = name;
      const at = ORDER.indexOf(name);
      for (const item of document.querySelectorAll("#steps li")) {
        const index = ORDER.indexOf(item.dataset.stepName);
        if (index === at) item.setAttribute("aria-current", "step");
        else item.removeAttribute("aria-current");
        item.classList.toggle("done", index < at && visited.has(item.dataset.stepName));
      }
      const { focus = null, told = null } = step.enter(view) || {};
      if (told) announce(told.key, told.params);
      else announce("stepAnnounce", { number: at + 1, name: text(NAME_KEYS[name]) });
      if (focus) focus.focus();
    },
  };
}
