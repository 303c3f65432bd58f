// The web page in Debian's Chromium (headless, through playwright-core),
// served by nginx with the page's own configuration (packaging/web) on
// http://127.0.0.1, updating the simulated amplifier (programmer-sim serve on
// a pseudo-terminal) through a test-only navigator.serial (fake_serial.js).
// Each case checks the page's text and the simulator's transcript; where the
// native tool can run the same case (programmer-demo on the same simulator
// options and package), the page's console text and the transcript must
// equal the native ones. The cases live in cases_*.mjs.
//
//   node run.mjs --site DIR --bin DIR --out DIR [--browser PATH] [--only NAME]
import { chromium } from "playwright-core";
import fs from "node:fs";
import path from "node:path";
import { cases, env } from "./harness.mjs";
import { freePort, servePage } from "./nginx.mjs";
import { site } from "./site.mjs";

const args = Object.fromEntries(
  process.argv.slice(2).reduce((pairs, word, i, all) => (word.startsWith("--") ? [...pairs, [word.slice(2), all[i + 1]]] : pairs), []),
);
env.site = path.resolve(args.site);
env.bin = path.resolve(args.bin);
env.out = path.resolve(args.out);
const browserPath = args.browser || "/usr/bin/chromium";
fs.mkdirSync(env.out, { recursive: true });

await import("./cases_update.mjs");
await import("./cases_site.mjs");
await import("./cases_catalogue.mjs");
await import("./cases_a11y.mjs");
await import("./cases_guided.mjs");

// nginx serves a copy of the site, which the catalogue and new-version cases
// change; a case may stop and start it (site.restart()).
const lane = Date.now();
site.root = path.join(env.out, "site");
site.port = await freePort();
site.copy();
site.server = await servePage(path.join(env.out, "nginx"), site.root, site.port);
const baseUrl = `http://127.0.0.1:${site.port}/`;
site.baseUrl = baseUrl;

const browser = await chromium.launch({
  executablePath: browserPath,
  headless: true,
  // amp.example: a host name that is not loopback, for the plain-HTTP case.
  args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync", "--host-resolver-rules=MAP amp.example 127.0.0.1"],
});
let failed = 0;
const chosen = cases.filter(({ name }) => !args.only || name.includes(args.only));
for (const { name, body } of chosen) {
  const started = Date.now();
  try {
    await site.ensureServing();
    await body(browser, baseUrl);
    console.log(`PASS  ${name} (${((Date.now() - started) / 1000).toFixed(1)} s)`);
  } catch (error) {
    failed++;
    console.log(`FAIL  ${name} (${((Date.now() - started) / 1000).toFixed(1)} s)\n${error.stack || error}`);
  }
}
await browser.close();
await site.server.stop();
console.log(`browser lane: ${((Date.now() - lane) / 1000).toFixed(1)} s`);
console.log(failed === 0 ? `all ${chosen.length} browser cases passed` : `${failed} of ${chosen.length} browser cases failed`);
process.exit(failed === 0 ? 0 : 1);
