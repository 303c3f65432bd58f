// Fetches the site's firmware list (firmware/catalogue.json) and its
// packages, and tells where they came from: the server, or the copy kept
// from an earlier visit when there is no network or the server fails. It
// reads no entry: the core (pg_catalogue_offer) decides what the list holds
// and offers, and pg_check_package whether a package is the listed one.
import "./firmware_cache.js";

const store = globalThis.programmerFirmwareCache;
const FOLDER = "firmware/";
const CATALOGUE = `${FOLDER}catalogue.json`;

// Whether the last list came from the kept copy: a package missing then was
// simply never fetched while there was a network.
let usingKeptList = false;

const urlOf = (path) => new URL(path, document.baseURI).href;

// A service worker that controls the page keeps what passes through it.
const controlled = () => Boolean(navigator.serviceWorker && navigator.serviceWorker.controller);

// The server's response, or null when there is no network.
async function get(url) {
  try {
    return await fetch(url, { cache: "no-cache" });
  } catch {
    return null;
  }
}

// {state: "ok"|"none"|"unreadable"|"offline", text, savedAt, httpStatus}:
//   ok          the server's list (the core still judges whether it is one);
//   none        404, the site has no list;
//   unreadable  another 4xx (403 included); also no network and nothing
//               kept, then with offline: true;
//   offline     no network or a 5xx, and the kept copy (savedAt: when kept).
export async function loadCatalogue() {
  const url = urlOf(CATALOGUE);
  const response = await get(url);
  usingKeptList = false;
  if (response && store.savedAt(response)) {
    // The service worker answered with its kept copy.
    usingKeptList = true;
    return { state: "offline", text: await response.text(), savedAt: store.savedAt(response), httpStatus: 0 };
  }
  if (response && response.ok) {
    if (!controlled()) await store.keep(url, response.clone());
    return { state: "ok", text: await response.text(), savedAt: null, httpStatus: response.status };
  }
  if (response && response.status === 404) return { state: "none", text: "", savedAt: null, httpStatus: 404 };
  if (response && response.status < 500) return { state: "unreadable", text: "", savedAt: null, httpStatus: response.status };
  const kept = await store.kept(url);
  const httpStatus = response ? response.status : 0;
  if (kept) {
    usingKeptList = true;
    return { state: "offline", text: await kept.text(), savedAt: store.savedAt(kept), httpStatus };
  }
  return { state: "unreadable", offline: !response, text: "", savedAt: null, httpStatus };
}

// The bytes of a listed package: {ok: true, bytes} (from the server or the
// kept copy), or {ok: false, reason, status}: "offlineNotKept" no network
// and this package was never fetched; "network" the download broke off;
// "http" the server refused it (status).
export async function fetchPackage(entry) {
  const url = urlOf(FOLDER + encodeURIComponent(entry.file));
  const response = await get(url);
  try {
    if (response && response.ok) {
      if (!controlled() && !store.savedAt(response)) await store.keep(url, response.clone());
      return { ok: true, bytes: new Uint8Array(await response.arrayBuffer()) };
    }
    if (response && response.status < 500) return { ok: false, reason: "http", status: response.status };
    const kept = await store.kept(url);
    if (kept) return { ok: true, bytes: new Uint8Array(await kept.arrayBuffer()) };
  } catch {
    return { ok: false, reason: "network", status: 0 };
  }
  if (response) return { ok: false, reason: "http", status: response.status };
  const offline = usingKeptList || navigator.onLine === false;
  return { ok: false, reason: offline ? "offlineNotKept" : "network", status: 0 };
}
