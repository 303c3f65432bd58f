// The web page in Debian's Chromium (headless, through playwright-core),
// served by nginx with the page's own configuration (packaging/web) on
// http://127.0.0.1, updating the simulated amplifier (programmer-sim serve on
// a pseudo-terminal) through a test-only navigator.serial (fake_serial.js).
// Each case checks the page's text and the simulator's transcript; where the
// native tool can run the same case (programmer-demo on the same simulator
// options and package), the page's console text and the transcript must
// equal the native ones. The cases live in cases_*.mjs.
//
// --serial real runs the cases again on Chromium's own Web Serial backend
// (harness.mjs, real_serial/), after the fake port's pass with --serial both:
// the same nginx and the same browser. It needs root in private mount and
// network namespaces (scripts/test-web starts it under unshare).
//
//   node run.mjs --site DIR --bin DIR --out DIR [--browser PATH] [--only NAME]
//                [--repeat N] [--serial fake|real|both]
//
// PG_BROWSER_ARGS adds switches to Chromium's command line, for example
// "--enable-logging=stderr --vmodule=device_event_log_impl=1" (with
// DEBUG=pw:browser) to see each serial device that Chromium adds and removes.
import { chromium } from "playwright-core";
import fs from "node:fs";
import path from "node:path";
import { NotReal, VENDORS, cases, env } from "./harness.mjs";
import { UsbBus, browserEnv } from "./real_serial/usb_bus.mjs";
import { freePort, servePage } from "./nginx.mjs";
import { site } from "./site.mjs";

const args = Object.fromEntries(
  process.argv.slice(2).reduce((pairs, word, i, all) => (word.startsWith("--") ? [...pairs, [word.slice(2), all[i + 1]]] : pairs), []),
);
env.site = path.resolve(args.site);
env.bin = path.resolve(args.bin);
env.out = path.resolve(args.out);
const browserPath = args.browser || "/usr/bin/chromium";
const serial = args.serial || "fake";
if (!["fake", "real", "both"].includes(serial)) throw new Error(`--serial ${serial}: fake, real or both`);
const backends = serial === "both" ? ["fake", "real"] : [serial];
// First, in the namespaces: loopback up (nginx listens on it) and the mounts.
if (backends.includes("real")) env.usb = await UsbBus.start();
fs.mkdirSync(env.out, { recursive: true });

await import("./cases_update.mjs");
await import("./cases_site.mjs");
await import("./cases_catalogue.mjs");
await import("./cases_a11y.mjs");
await import("./cases_guided.mjs");
await import("./cases_real.mjs");

// nginx serves a copy of the site, which the catalogue and new-version cases
// change; a case may stop and start it (site.restart()).
const lane = Date.now();
site.root = path.join(env.out, "site");
site.port = await freePort();
site.copy();
site.server = await servePage(path.join(env.out, "nginx"), site.root, site.port);
const baseUrl = `http://127.0.0.1:${site.port}/`;
site.baseUrl = baseUrl;
if (env.usb) await env.usb.policy(new URL(baseUrl).origin, VENDORS);

const browser = await chromium.launch({
  executablePath: browserPath,
  headless: true,
  env: env.usb ? { ...process.env, ...browserEnv(env.out) } : process.env,
  // amp.example: a host name that is not loopback, for the plain-HTTP case.
  args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync", "--host-resolver-rules=MAP amp.example 127.0.0.1", ...(process.env.PG_BROWSER_ARGS || "").split(" ").filter(Boolean)],
});
let failed = 0;
let ran = 0;
const skipped = [];
// --repeat N runs the chosen cases N times over in the one browser: the way
// to look for a case that fails now and then, or leaves something behind.
const named = cases.filter(({ name }) => !args.only || name.includes(args.only));
const chosen = Array.from({ length: Number(args.repeat || 1) }, () => named).flat();
for (const backend of backends) {
  env.backend = backend;
  const tag = backend === "real" ? "[real serial] " : "";
  const pass = Date.now();
  for (const { name, body, backends: only } of chosen) {
    if (only && !only.includes(backend)) continue;
    const started = Date.now();
    const took = () => `${((Date.now() - started) / 1000).toFixed(1)} s`;
    try {
      await site.ensureServing();
      await body(browser, baseUrl);
      ran++;
      console.log(`PASS  ${tag}${name} (${took()})`);
    } catch (error) {
      if (error instanceof NotReal) {
        skipped.push(`${tag}${name}`);
        console.log(`SKIP  ${tag}${name}: only the fake port can make ${error.message}`);
        continue;
      }
      ran++;
      failed++;
      console.log(`FAIL  ${tag}${name} (${took()})\n${error.stack || error}`);
    }
  }
  console.log(`${backend} serial backend: ${((Date.now() - pass) / 1000).toFixed(1)} s`);
}
await browser.close();
await site.server.stop();
if (env.usb) env.usb.stop();
console.log(`browser lane: ${((Date.now() - lane) / 1000).toFixed(1)} s`);
const skips = skipped.length ? `; ${skipped.length} not real, run on the fake port only` : "";
console.log((failed === 0 ? `all ${ran} browser cases passed` : `${failed} of ${ran} browser cases failed`) + skips);
process.exit(failed === 0 ? 0 : 1);
