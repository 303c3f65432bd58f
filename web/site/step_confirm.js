// Step 3, confirm: what will be written, about how long it takes, and not
// to unplug; the click on its button (Update for a chosen file, Install for
// the list's firmware) starts the write, with no further click.
import { show } from "./i18n.js";
import { productName } from "./outcome.js";
import { renderOffer } from "./step_amplifier.js";

const $ = (id) => document.getElementById(id);

export const confirmStep = {
  // view: { from: "file", facts } for a chosen file, the package's facts from the core;
  //       { from: "offer", found, offer, entry, keepFocus } for the list's firmware.
  sections: (view) => [view.from === "file" ? "connect" : "offer"],
  enter(view) {
    if (view.from === "file") {
      const params = { product: productName(view.facts.product), version: view.facts.version };
      show($("confirm-file-what"), "confirmWhat", params);
      $("confirm-file").hidden = false;
      return { told: { key: "confirmWhat", params } };
    }
    renderOffer(view.found, view.offer);
    const params = { product: productName(view.entry.product), version: view.entry.version };
    show($("confirm-offer-what"), "confirmWhat", params);
    $("confirm-offer").hidden = false;
    if (view.keepFocus) return { told: { key: "confirmWhat", params } };
    // The offer is what the owner hears first; the focus waits on its button.
    const told = view.offer.relation === "bootloader" ? { key: "confirmWhat", params } : null;
    return { focus: $("install"), told: told || offerTold(view.offer) };
  },
};

function offerTold(offer) {
  const key = offer.relation === "versionUnknown" ? "offerVersionUnknown" : "offerNewer";
  return { key, params: { version: offer.offer.version } };
}
