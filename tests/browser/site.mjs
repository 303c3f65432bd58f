// The copy of the built site that nginx serves: the catalogue cases put
// firmware beside it, the offline case stops the server, the new-version case
// changes the copy.
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { env, sim } from "./harness.mjs";
import { servePage } from "./nginx.mjs";

const sources = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");

export const site = {
  root: "",
  port: 0,
  baseUrl: "",
  server: null,

  // A fresh copy of the built site, with an empty firmware folder.
  copy() {
    fs.rmSync(this.root, { recursive: true, force: true });
    fs.cpSync(env.site, this.root, { recursive: true });
    fs.mkdirSync(path.join(this.root, "firmware"));
  },

  firmwareDir() {
    return path.join(this.root, "firmware");
  },

  // firmware/catalogue.json over the packages now in firmware/.
  writeCatalogue() {
    sim(["catalogue", this.firmwareDir()]);
    return JSON.parse(fs.readFileSync(path.join(this.firmwareDir(), "catalogue.json"), "utf8"));
  },

  // sw.js again over the copy's files, as the build writes it: a changed
  // file gives a new release digest.
  writeServiceWorker() {
    const worker = path.join(this.root, "sw.js");
    const listed = /const SITE_FILES = \[(.*)\];/.exec(fs.readFileSync(worker, "utf8"));
    if (!listed) throw new Error("sw.js names no SITE_FILES");
    const files = JSON.parse(`[${listed[1]}]`).filter((name) => name !== "./");
    const written = spawnSync("cmake", [
      `-DSITE_DIR=${this.root}`, `-DTEMPLATE=${path.join(sources, "web/site/sw.js.in")}`, `-DOUTPUT=${worker}`,
      `-DFILES=${files.join("|")}`, "-P", path.join(sources, "web/service-worker.cmake"),
    ], { encoding: "utf8" });
    if (written.status !== 0) throw new Error(`service-worker.cmake failed: ${written.stderr}`);
  },

  async stop() {
    if (this.server) await this.server.stop();
    this.server = null;
  },

  async ensureServing() {
    if (!this.server) this.server = await servePage(path.join(env.out, "nginx"), this.root, this.port);
  },
};

// A bound on the service worker's own steps that only a real fault reaches.
const WORKER_BOUND_MS = 120000;

// Resolves once the page's service worker is active (the release kept whole)
// and controls the page: by the worker's own events, not by polling.
export async function controlledBySiteWorker(page) {
  await page.evaluate(async (bound) => {
    const within = (promise, what) =>
      Promise.race([promise, new Promise((resolve, reject) => setTimeout(() => reject(new Error(`not within ${bound / 1000} s: ${what}`)), bound))]);
    await within(navigator.serviceWorker.ready, "an active service worker");
    if (navigator.serviceWorker.controller) return;
    await within(new Promise((resolve) => navigator.serviceWorker.addEventListener("controllerchange", resolve, { once: true })), "the service worker controls the page");
  }, WORKER_BOUND_MS);
}

// Asks for the site's service worker again and resolves to the state its
// newest worker ends in: "activated" (the new release kept whole, the old
// one deleted) or "redundant" (its install failed; the old release stays).
export async function updateOfSiteWorker(page) {
  return page.evaluate(async (bound) => {
    const within = (promise, what) =>
      Promise.race([promise, new Promise((resolve, reject) => setTimeout(() => reject(new Error(`not within ${bound / 1000} s: ${what}`)), bound))]);
    const registration = await navigator.serviceWorker.getRegistration();
    await within(registration.update(), "the service worker's update check");
    const worker = registration.installing || registration.waiting || registration.active;
    return within(
      new Promise((resolve) => {
        const settled = () => ["activated", "redundant"].includes(worker.state) && resolve(worker.state);
        worker.addEventListener("statechange", settled);
        settled();
      }),
      "the new service worker's install and activation",
    );
  }, WORKER_BOUND_MS);
}

// The names of the caches that hold a release of the site.
export async function siteCaches(page) {
  return page.evaluate(async () => (await caches.keys()).filter((name) => name.startsWith("programmer-site-")));
}
