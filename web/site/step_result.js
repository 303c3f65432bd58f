// Step 5, result: the outcome's title (focused, #outcome), the plain facts
// (was and now after a success), whether anything was written, the one next
// step and the one button that takes it; the tool's own message behind
// "Details".
import { clear, show, showQuoted } from "./i18n.js";

const $ = (id) => document.getElementById(id);

function button(element, choice) {
  element.hidden = !choice;
  if (!choice) return;
  element.dataset.action = choice.action;
  show(element, choice.key);
}

export const resultStep = {
  sections: () => ["result"],
  // view: { told } from outcome.js, { message } the tool's or browser's words where told.detail has none.
  enter({ told }) {
    const title = $("outcome");
    show(title, told.title.key, told.title.params);
    title.className = told.success ? "success" : told.neutral ? "neutral" : "failure";
    const facts = $("outcome-facts");
    if (told.facts) show(facts, told.facts.key, told.facts.params);
    else clear(facts);
    const next = $("outcome-next");
    const lines = [told.written, told.next].filter(Boolean);
    next.replaceChildren(
      ...lines.map(({ key, params }) => {
        const line = document.createElement("span");
        line.className = "line";
        show(line, key, params);
        return line;
      }),
    );
    $("advice").hidden = !told.forceAdvice;
    $("outcome-linux").hidden = !told.linux;
    button($("next-action"), told.button);
    button($("second-action"), told.second);
    const details = $("outcome-details");
    details.hidden = !told.detail;
    details.open = false;
    if (told.detail) showQuoted($("outcome-detail"), told.detail.key, told.detail.message);
    else clear($("outcome-detail"));
    return { focus: title, told: told.title };
  },
};
