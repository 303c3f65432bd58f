// Without Web Serial, or over plain HTTP, nothing on the form could work:
// the page hides it and says what would (the same page over HTTPS, a browser
// with Web Serial, the maker's native tool).
import { httpsAddress, secure, toolDownload } from "./capability.js";

const $ = (id) => document.getElementById(id);

export function showUnavailable() {
  $("flow").hidden = true;
  $("steps").hidden = true;
  if (!secure) {
    const address = httpsAddress(window.location);
    $("https-link").href = address;
    $("https-link").textContent = address;
    $("insecure").hidden = false;
    return;
  }
  const download = toolDownload(document);
  $("unsupported").hidden = false;
  $("tool-way").hidden = !download;
  $("tool-plain").hidden = Boolean(download);
  if (download) $("tool-link").href = download;
}
