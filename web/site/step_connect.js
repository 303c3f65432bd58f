// Step 1, connect: the intro, the package field where the site has no
// firmware list, Update and "My amplifier is not listed".
import { clear, language, show } from "./i18n.js";

const $ = (id) => document.getElementById(id);

export const connectStep = {
  sections: () => ["connect"],
  // view.focus: move the focus to the step's heading (after "Start again").
  enter(view) {
    $("confirm-file").hidden = true;
    return { focus: view.focus ? $("connect-title") : null };
  },
};

// The state of the site's firmware list under the intro: offline since when,
// unreadable, or holding entries the core left out.
export function showCatalogueNote(catalogue, listed) {
  const note = $("catalogue-note");
  if (catalogue.state === "offline" && catalogue.savedAt) {
    const date = new Date(catalogue.savedAt).toLocaleDateString(language(), { year: "numeric", month: "long", day: "numeric" });
    show(note, "catalogueOffline", { date });
  } else if (catalogue.state === "unreadable") show(note, "catalogueUnreadable");
  else if (listed && catalogue.invalidEntries > 0) show(note, "catalogueInvalid");
  else clear(note);
  note.hidden = !note.dataset.t;
}
