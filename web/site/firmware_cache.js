// The firmware that the page fetched (the site's list and its packages), kept
// for use without a network. One cache, written by the service worker
// (sw.js, through importScripts) for the pages it controls and by the page
// itself (catalogue_source.js, through import) while no worker controls it
// yet, as on the first visit. A kept copy carries the moment it was kept, so
// that the page can tell its date. A classic script that sets one global, so
// that both can load it.
(() => {
  const CACHE = "programmer-firmware";
  const SAVED_AT = "X-Programmer-Saved-At";

  // The cache's key for a URL: without its query and fragment.
  const keyOf = (url) => String(url).split(/[?#]/)[0];

  // Keeps a copy of a response that arrived (pass a clone). Resolves to
  // whether it was kept and never rejects: a full storage must not turn a
  // good download into a failure.
  async function keep(url, response) {
    try {
      const body = await response.arrayBuffer();
      const headers = new Headers(response.headers);
      headers.set(SAVED_AT, new Date().toISOString());
      const cache = await caches.open(CACHE);
      await cache.put(keyOf(url), new Response(body, { status: response.status, statusText: response.statusText, headers }));
      return true;
    } catch {
      return false;
    }
  }

  // The kept copy for the URL, or null.
  async function kept(url) {
    try {
      const cache = await caches.open(CACHE);
      return (await cache.match(keyOf(url))) || null;
    } catch {
      return null;
    }
  }

  // When a response is a kept copy: the moment it was kept (ISO text), else null.
  const savedAt = (response) => response.headers.get(SAVED_AT);

  globalThis.programmerFirmwareCache = Object.freeze({ CACHE, keyOf, keep, kept, savedAt });
})();
