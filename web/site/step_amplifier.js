// Step 2, your amplifier: what the core found on the port and what the
// site's firmware list offers it, as the core's catalogue answer relates
// them. In its bootloader the amplifier cannot tell its model: the owner
// picks from the core's groups, the newest of each model first and marked,
// older ones behind "Show older versions", with Force beside the list.
import { clear, show } from "./i18n.js";
import { productName } from "./outcome.js";

const $ = (id) => document.getElementById(id);
let rendered = null;

export function showAmplifier(element, found) {
  const product = productName(found.product);
  if (!product) show(element, "amplifierConnected");
  else if (found.firmware && found.firmwareKnown !== false) show(element, "amplifierFacts", { product, firmware: found.firmware });
  else show(element, "amplifierFactsUnknown", { product });
}

function radio(entry, index, newest) {
  const choice = document.createElement("p");
  choice.className = "choice";
  const input = document.createElement("input");
  input.type = "radio";
  input.name = "offer-choice";
  input.id = `offer-choice-${index}`;
  input.value = entry.file;
  const label = document.createElement("label");
  label.htmlFor = input.id;
  show(label, newest ? "offerChoiceNewest" : "offerChoice", { product: productName(entry.product), version: entry.version });
  choice.append(input, label);
  return choice;
}

// The core's groups: one block per model, its newest entry first; the older
// ones of all models behind one "Show older versions".
function bootloaderList(groups) {
  const list = $("offer-choice-list");
  const entries = [];
  const newest = [];
  const older = [];
  for (const group of groups) {
    group.entries.forEach((entry, i) => {
      const index = entries.push(entry) - 1;
      (i === 0 ? newest : older).push(radio(entry, index, i === 0 && entry.newest !== false));
    });
  }
  list.replaceChildren(...newest);
  if (older.length > 0) {
    const more = document.createElement("details");
    more.id = "older-versions";
    const summary = document.createElement("summary");
    show(summary, "showOlder");
    more.append(summary, ...older);
    list.append(more);
  }
  return entries;
}

function notes(entry) {
  const text = entry && typeof entry.notes === "string" ? entry.notes.trim() : "";
  $("offer-notes").hidden = text === "";
  if (text === "") return;
  show($("offer-notes-title"), "notesTitle", { version: entry.version });
  $("offer-notes-text").textContent = text; // the maker's words, never markup
}

function hideAll() {
  for (const id of ["offer-bootloader", "offer-choices", "offer-notes", "confirm-offer", "install", "reinstall", "offer-again", "offer-older"]) $(id).hidden = true;
  clear($("offer-next"));
}

// Shows the core's answer once per answer: the confirm step shows the same
// answer with what will be written, and must keep the owner's pick and focus.
// Returns the bootloader list's entries by radio (index), or []. The offer's
// words are what #status announces.
export function renderOffer(found, offer) {
  if (rendered && rendered.offer === offer) return rendered.entries;
  hideAll();
  let entries = [];
  let told = { key: "offerBootloaderTitle" };
  const newest = (key, params) => {
    show($("offer-newest"), key, params);
    told = { key, params };
  };
  document.body.dataset.offer = offer.relation;
  if (offer.relation === "bootloader") {
    show($("offer-amplifier"), "amplifierConnected");
    clear($("offer-newest"));
    $("offer-bootloader").hidden = false;
    $("offer-choices").hidden = false;
    entries = bootloaderList(offer.groups || []);
    show($("install"), "installAny");
    $("install").hidden = false;
  } else {
    showAmplifier($("offer-amplifier"), found);
    const product = productName(found.product);
    const entry = offer.offer || offer.reinstall;
    switch (offer.relation) {
      case "newer": newest("offerNewer", { version: offer.offer.version }); break;
      case "versionUnknown": newest("offerVersionUnknown", { version: offer.offer.version }); break;
      case "upToDate": newest("offerUpToDate", { version: offer.reinstall ? offer.reinstall.version : found.firmware }); break;
      case "installedNewer": newest("offerInstalledNewer"); break;
      case "unidentified":
        newest("offerUnidentified");
        show($("offer-next"), "offerUnidentifiedNext");
        $("offer-again").hidden = false;
        break;
      default:
        newest("offerNoEntry", { product: product || "" });
        show($("offer-next"), "offerNoEntryNext");
    }
    notes(entry);
    if (offer.offer) {
      show($("install"), "install", { version: offer.offer.version });
      $("install").hidden = false;
    }
    if (offer.reinstall) {
      show($("reinstall"), "installAgain", { version: offer.reinstall.version });
      $("reinstall").hidden = false;
    }
    const older = offer.older || [];
    $("offer-older").hidden = older.length === 0;
    if (older.length > 0) {
      show($("offer-older-text"), "olderText");
      $("offer-older-list").replaceChildren(
        ...older.map((olderEntry) => {
          const button = document.createElement("button");
          button.type = "button";
          button.className = "secondary";
          button.dataset.file = olderEntry.file;
          show(button, "installOlder", { version: olderEntry.version });
          return button;
        }),
      );
    }
  }
  rendered = { offer, entries, told };
  return entries;
}

export function forgetOffer() {
  rendered = null;
  delete document.body.dataset.offer;
}

export const amplifierStep = {
  sections: () => ["offer"],
  // view: { found, offer } from the core.
  enter(view) {
    renderOffer(view.found, view.offer);
    $("confirm-offer").hidden = true;
    const first = $("offer-choice-list").querySelector("input");
    const focus = first || ($("offer-again").hidden ? $("offer-title") : $("offer-again"));
    return { focus: view.keepFocus ? null : focus, told: rendered.told };
  },
};
