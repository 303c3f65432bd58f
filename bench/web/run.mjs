// Runs the web benchmark (bench.html) in Debian's Chromium, headless, through
// playwright-core (installed in tests/browser), and checks the page's budget:
// at most 50 µs added per awaited reply against the bare loop, and the whole
// site under 500 KB gzipped.
//   node bench/web/run.mjs --build build-web --bin build/bin [--browser PATH] [--out FILE]
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";
import zlib from "node:zlib";

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, "../../tests/browser/package.json"));
const { chromium } = require("playwright-core");

const args = Object.fromEntries(
  process.argv.slice(2).reduce((pairs, word, i, all) => (word.startsWith("--") ? [...pairs, [word.slice(2), all[i + 1]]] : pairs), []),
);
const build = path.resolve(args.build);
const bin = path.resolve(args.bin);
const ADDED_LIMIT_US = 50;
const SITE_LIMIT_BYTES = 500 * 1024;
const IMAGE_BYTES = 65536;

// The site as a server sends it compressed: every file gzipped on its own.
function siteGzipBytes(site) {
  return fs.readdirSync(site).reduce((sum, name) => sum + zlib.gzipSync(fs.readFileSync(path.join(site, name)), { level: 9 }).length, 0);
}

const benchDir = path.join(build, "bench-web");
const image = Buffer.alloc(IMAGE_BYTES);
for (let i = 0; i < image.length; i++) image[i] = (i * 7919 + (i >> 8)) & 0xff;
fs.writeFileSync(path.join(benchDir, "bench.bin"), image);
const made = spawnSync(path.join(bin, "programmer-sim"), ["make-package", "--out", path.join(benchDir, "bench.pkg"), "--image",
  path.join(benchDir, "bench.bin"), "--product", "Norvik_RX200", "--version", "1.4.0"], { encoding: "utf8" });
if (made.status !== 0) throw new Error(`make-package failed: ${made.stderr}`);

const MIME = { ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm", ".pkg": "application/octet-stream" };
const server = http.createServer((request, response) => {
  const file = path.join(build, decodeURIComponent(new URL(request.url, "http://x").pathname));
  if (!file.startsWith(build + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, { "Content-Type": MIME[path.extname(file)] || "application/octet-stream" });
  fs.createReadStream(file).pipe(response);
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));

const browser = await chromium.launch({
  executablePath: args.browser || "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync"],
});
const page = await browser.newPage();
await page.goto(`http://127.0.0.1:${server.address().port}/bench-web/bench.html`);
await page.waitForFunction(() => window.benchResult !== undefined, null, { timeout: 300000 });
const result = await page.evaluate(() => window.benchResult);
await browser.close();
server.close();

if (result.error) throw new Error(result.error);
const siteBytes = siteGzipBytes(path.join(build, "site"));
const lines = [
  `programming run of a ${IMAGE_BYTES}-byte image: ${result.writes} writes, ${result.replies} awaited replies; exit status ${result.status}`,
  `page (core and relays): ${result.pageMicroseconds.toFixed(1)} µs per awaited reply (median of ${result.runs}: ${result.pageRuns.map((v) => v.toFixed(1)).join(", ")})`,
  `bare JavaScript loop:   ${result.bareMicroseconds.toFixed(1)} µs per awaited reply (median of ${result.runs}: ${result.bareRuns.map((v) => v.toFixed(1)).join(", ")})`,
  `added by the page:      ${result.addedMicroseconds.toFixed(1)} µs per awaited reply (limit ${ADDED_LIMIT_US}); ratio ${(result.pageMicroseconds / result.bareMicroseconds).toFixed(2)}`,
  `site, gzipped file by file: ${(siteBytes / 1024).toFixed(1)} KB (limit ${SITE_LIMIT_BYTES / 1024} KB)`,
];
console.log(lines.join("\n"));
if (args.out) fs.writeFileSync(args.out, lines.join("\n") + "\n");

const problems = [];
if (result.status !== 0 || !result.console.endsWith("SUCCESS!\n")) problems.push(`the run did not succeed: ${JSON.stringify(result.console)}`);
if (!result.finished.every(Boolean)) problems.push("a device was not finished");
if (result.addedMicroseconds > ADDED_LIMIT_US) problems.push(`the page adds ${result.addedMicroseconds.toFixed(1)} µs per reply`);
if (siteBytes > SITE_LIMIT_BYTES) problems.push(`the site is ${siteBytes} bytes gzipped`);
if (problems.length) {
  console.log(`FAILED: ${problems.join("; ")}`);
  process.exit(1);
}
