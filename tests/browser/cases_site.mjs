// The site as served by the page's nginx configuration, and the page's own
// states that do not depend on a run: headers, plain HTTP, offline, a new site
// version, German, accessibility.
import fs from "node:fs";
import path from "node:path";
import {
  DEVICE, choosePackage, env, expectEqual, expectTrue, fail, makePackage, openPage, ready, shot, test, webRun,
} from "./harness.mjs";
import { get } from "./http_get.mjs";
import { serveBehindProxy, serveMakerSite } from "./nginx.mjs";
import { controlledBySiteWorker, site, siteCaches, updateOfSiteWorker } from "./site.mjs";

const SECURITY_HEADERS = {
  "x-content-type-options": "nosniff",
  "referrer-policy": "no-referrer",
  "cross-origin-opener-policy": "same-origin",
  "x-frame-options": "DENY",
  "permissions-policy": "serial=(self)",
};
const NO_CACHE = "no-cache";
const IMMUTABLE = "public, max-age=31536000, immutable";

// A policy as its directives, each with its sorted sources.
function directives(policy) {
  const map = {};
  for (const part of policy.split(";")) {
    const [name, ...sources] = part.trim().split(/\s+/);
    if (name) map[name.toLowerCase()] = sources.sort().join(" ");
  }
  return map;
}

function metaPolicy(html) {
  const match = /<meta\s+http-equiv="Content-Security-Policy"\s+content="([^"]*)"/i.exec(html);
  if (!match) fail("index.html has no Content-Security-Policy meta element");
  return match[1];
}

// The header's policy is the page's meta policy plus frame-ancestors 'none',
// which a meta element cannot carry.
function expectPolicyOfPage(header, html, what) {
  expectTrue(header, `${what}: a Content-Security-Policy header`);
  const fromHeader = directives(header);
  expectEqual(fromHeader["frame-ancestors"], "'none'", `${what}: frame-ancestors in the header`);
  delete fromHeader["frame-ancestors"];
  const text = (map) => Object.keys(map).sort().map((name) => `${name} ${map[name]}`).join("; ");
  expectEqual(text(fromHeader), text(directives(metaPolicy(html))), `${what}: the header's policy against index.html's meta policy`);
}

function expectSecurityHeaders(response, html, what) {
  for (const [name, value] of Object.entries(SECURITY_HEADERS)) expectEqual(response.headers[name], value, `${what}: ${name}`);
  expectPolicyOfPage(response.headers["content-security-policy"], html, what);
}

test("the server's headers, types and caching", async () => {
  // Files of each kind that the configuration tells apart, beside the built ones.
  const extra = {
    "firmware/catalogue.json": '{"packages":[]}\n',
    "firmware/rx200-1.4.0.pkg": "package bytes",
    "probe.0123abcd.js": "// a name with a hash is a name like any other\n",
    "firmware/.catalogue.json.4242.tmp": '{"packages":[]}\n',
    ".git/config": "[core]\n",
    ".well-known/probe.txt": "served\n",
  };
  for (const [name, text] of Object.entries(extra)) {
    fs.mkdirSync(path.dirname(path.join(site.root, name)), { recursive: true });
    fs.writeFileSync(path.join(site.root, name), text);
  }
  const builtNames = fs.readdirSync(site.root);
  const manifest = builtNames.find((name) => name.endsWith(".webmanifest"));
  try {
    const base = site.baseUrl;
    const index = await get(base);
    expectEqual(index.status, 200, "/");
    const html = index.body.toString("utf8");
    const expected = [
      ["", "text/html; charset=utf-8", NO_CACHE],
      ["index.html", "text/html; charset=utf-8", NO_CACHE],
      ["programmer.wasm", "application/wasm", NO_CACHE],
      ["app.js", "text/javascript; charset=utf-8", NO_CACHE],
      ["firmware/catalogue.json", "application/json; charset=utf-8", NO_CACHE],
      ["firmware/rx200-1.4.0.pkg", "application/octet-stream", IMMUTABLE],
      ["probe.0123abcd.js", "text/javascript; charset=utf-8", NO_CACHE],
      [".well-known/probe.txt", "text/plain; charset=utf-8", NO_CACHE],
    ];
    if (builtNames.includes("sw.js")) expected.push(["sw.js", "text/javascript; charset=utf-8", NO_CACHE]);
    if (manifest) expected.push([manifest, "application/manifest+json; charset=utf-8", NO_CACHE]);
    for (const [name, type, cache] of expected) {
      const response = await get(base + name);
      expectEqual(response.status, 200, `/${name}: status`);
      expectEqual(response.headers["content-type"], type, `/${name}: Content-Type`);
      expectEqual(response.headers["cache-control"], cache, `/${name}: Cache-Control`);
      expectEqual(response.headers["strict-transport-security"], undefined, `/${name}: no HSTS over plain HTTP`);
      expectSecurityHeaders(response, html, `/${name}`);
    }
    // A compressed answer varies by Accept-Encoding, for the caches between.
    const gzipped = await get(base + "app.js", { headers: { "Accept-Encoding": "gzip" } });
    expectEqual(gzipped.headers["content-encoding"], "gzip", "app.js: compressed when asked");
    expectEqual(gzipped.headers.vary, "Accept-Encoding", "app.js: Vary");
    // A missing file, and a name that begins with a dot (the catalogue's
    // temporary file while it is written): the headers still, and nothing kept.
    for (const name of ["missing.0123abcd.js", "firmware/rx200-9.9.9.pkg", "firmware/.catalogue.json.4242.tmp", ".git/config"]) {
      const missing = await get(base + name);
      expectEqual(missing.status, 404, `/${name}: status`);
      expectTrue(missing.headers["cache-control"] !== IMMUTABLE, `/${name}: a missing file is not kept`);
      expectSecurityHeaders(missing, html, `/${name}`);
    }
    console.log(`      served: ${expected.length} kinds of file${builtNames.includes("sw.js") ? "" : " (no sw.js in the site yet)"}${manifest ? "" : " (no manifest in the site yet)"}`);

    // The maker's HTTPS site over the same files: HTTP sends to HTTPS, and
    // HTTPS adds HSTS to the same headers.
    const maker = await serveMakerSite(path.join(env.out, "nginx-https"), site.root);
    try {
      const redirect = await get(`http://127.0.0.1:${maker.httpPort}/index.html?x=1`);
      expectEqual(redirect.status, 301, "HTTP: a permanent redirect");
      expectEqual(redirect.headers.location, "https://update.example.com/index.html?x=1", "HTTP: to the same path over HTTPS");
      for (const name of ["", "programmer.wasm", "probe.0123abcd.js"]) {
        const secure = await get(`https://127.0.0.1:${maker.httpsPort}/${name}`, { servername: "update.example.com" });
        expectEqual(secure.status, 200, `HTTPS /${name}: status`);
        expectEqual(secure.headers["strict-transport-security"], "max-age=63072000", `HTTPS /${name}: HSTS`);
        expectSecurityHeaders(secure, html, `HTTPS /${name}`);
      }
    } finally {
      await maker.stop();
    }
    // Behind a proxy that terminates TLS: HSTS where the proxy says the
    // browser used HTTPS, none where it says HTTP.
    const proxied = await serveBehindProxy(path.join(env.out, "nginx-proxy"), site.root);
    try {
      for (const [proto, hsts] of [["https", "max-age=63072000"], ["http", undefined]]) {
        const behind = await get(`http://127.0.0.1:${proxied.port}/`, { headers: { "X-Forwarded-Proto": proto } });
        expectEqual(behind.status, 200, `behind a proxy, ${proto}: status`);
        expectEqual(behind.headers["strict-transport-security"], hsts, `behind a proxy, ${proto}: HSTS`);
        expectSecurityHeaders(behind, html, `behind a proxy, ${proto}`);
      }
    } finally {
      await proxied.stop();
    }
  } finally {
    for (const name of Object.keys(extra)) fs.rmSync(path.join(site.root, name), { force: true });
    for (const folder of [".git", ".well-known"]) fs.rmSync(path.join(site.root, folder), { recursive: true, force: true });
  }
});

// Plain HTTP on a host name that is not loopback is no secure context: no
// serial port, and the page says that it needs HTTPS.
test("plain HTTP on a host name: the page asks for HTTPS", async (browser) => {
  const url = `http://amp.example:${site.port}/`;
  const { context, page, errors } = await openPage(browser, url, { devices: [DEVICE], pick: DEVICE.id });
  await page.goto(url);
  await ready(page);
  expectEqual(await page.evaluate(() => window.isSecureContext), false, "not a secure context");
  expectTrue(await page.isVisible("#insecure"), "the page says why");
  const text = await page.innerText("#insecure");
  expectTrue(/HTTPS/.test(text) && /https:\/\//.test(text), `it needs HTTPS: ${text}`);
  expectTrue(!(await page.isVisible("#unsupported")), "not the text for browsers without Web Serial");
  await choosePackage(page, makePackage("insecure.pkg", "Norvik_RX200", 4096, 61));
  expectTrue(await page.isDisabled("#update"), "Update stays disabled");
  // Chromium says so about the opener policy, which needs a secure origin.
  const unexpected = errors.filter((error) => !/Cross-Origin-Opener-Policy header has been ignored/.test(error));
  expectEqual(unexpected.length, 0, `page errors: ${unexpected.join("; ")}`);
  await shot(page, "12-plain-http");
  await context.close();
});

// Waits until the service worker controls the page and has kept the site; its caches' names.
async function keptBySiteWorker(page) {
  await controlledBySiteWorker(page);
  return siteCaches(page);
}

test("offline: the kept page updates the amplifier", async (browser, baseUrl) => {
  const pkg = makePackage("offline.pkg", "Norvik_RX200", 4096, 67);
  const web = await webRun(browser, baseUrl, {
    simOptions: ["--product", "Norvik_RX200"],
    packageFile: pkg,
    label: "offline",
    start: async (page) => {
      await keptBySiteWorker(page);
      await site.stop();
      const gone = await get(baseUrl).then(() => "served", () => "no server");
      expectEqual(gone, "no server", "the server is gone");
      await page.reload();
      await ready(page);
      await choosePackage(page, pkg);
      await page.waitForFunction(() => document.body.dataset.package === "ok");
      await page.click("#update");
    },
  });
  await site.ensureServing();
  expectEqual(web.status, 0, `status: ${web.console}`);
  expectTrue(web.console.endsWith("\nSUCCESS!\n"), "SUCCESS! at the end");
  expectEqual(web.errors.filter((error) => !/Failed to load resource|catalogue/.test(error)).length, 0, `page errors: ${web.errors.join("; ")}`);
  await shot(web.page, "13-offline-success");
  await web.close();
});

// A new release on the server (any changed byte: a new digest in sw.js)
// replaces the kept copy once the page was opened with the server there.
const markerOf = (page) => page.evaluate(() => document.getElementById("marker")?.textContent ?? "no marker");

// With one release kept by the page's service worker, the next release is
// deployed (nextRelease writes it on the server) and checked online, then
// offline (check(online, offline, before)).
async function acrossReleases(browser, baseUrl, nextRelease, check) {
  site.copy();
  const { context, page } = await openPage(browser, baseUrl, { devices: [DEVICE], pick: DEVICE.id });
  try {
    await page.goto(baseUrl);
    await ready(page);
    const before = await keptBySiteWorker(page);
    expectEqual(before.length, 1, `one kept release: ${before}`);
    nextRelease();
    const online = await context.newPage();
    await online.goto(baseUrl);
    await ready(online);
    const opened = async () => {
      await site.stop();
      const offline = await context.newPage();
      await offline.goto(baseUrl);
      await ready(offline);
      return offline;
    };
    await check(online, opened, before);
  } finally {
    await site.ensureServing();
    site.copy();
    await context.close();
  }
}

// A changed page on the server with a marker in it.
function markIndex(marker) {
  const index = path.join(site.root, "index.html");
  fs.writeFileSync(index, fs.readFileSync(index, "utf8").replace('<p id="intro"', `<p id="marker">${marker}</p>\n  <p id="intro"`));
}

test("a new site version replaces the kept copy", async (browser, baseUrl) => {
  const marker = "Release under test";
  // The next release: a changed page, and its service worker written as the build writes it.
  const next = () => {
    markIndex(marker);
    site.writeServiceWorker();
  };
  await acrossReleases(browser, baseUrl, next, async (online, openOffline, before) => {
    expectEqual(await markerOf(online), marker, "the new release, from the server");
    // The worker's own events end the wait: its install and activation.
    expectEqual(await updateOfSiteWorker(online), "activated", "the new release's worker took over");
    const after = await siteCaches(online);
    expectTrue(after.length === 1 && after[0] !== before[0], `the new release's cache replaced the old one: ${after}`);
    // Without the server, the kept copy is the new release.
    const offline = await openOffline();
    expectEqual(await markerOf(offline), marker, "the kept copy is the new release");
    await shot(offline, "14-new-release-offline");
  });
});

// A deploy caught half way: the new sw.js names a texts.js that the server
// does not have yet. The new release fails its install on the file's
// SHA-256, and the kept release stays whole and in use.
test("a release whose file differs from the built one is not taken", async (browser, baseUrl) => {
  const next = () => {
    markIndex("Release caught half way");
    const texts = path.join(site.root, "texts.js");
    const builtTexts = fs.readFileSync(texts);
    fs.writeFileSync(texts, Buffer.concat([builtTexts, Buffer.from("// the next release's texts\n")]));
    site.writeServiceWorker();
    fs.writeFileSync(texts, builtTexts); // not yet deployed
  };
  await acrossReleases(browser, baseUrl, next, async (online, openOffline, before) => {
    expectEqual(await updateOfSiteWorker(online), "redundant", "the new release's install failed");
    expectEqual((await siteCaches(online)).join(" "), before.join(" "), "only the kept release's cache");
    const offline = await openOffline();
    expectEqual(await markerOf(offline), "no marker", "offline, the kept release, whole");
    await shot(offline, "16-half-deployed-release-offline");
  });
});

// The page in German, as the browser's language asks; the tool's console
// lines stay as the tool prints them.
test("the German page", async (browser, baseUrl) => {
  const pkg = makePackage("deutsch.pkg", "Norvik_RX400", 4096, 71);
  const web = await webRun(browser, baseUrl, {
    simOptions: ["--product", "Norvik_RX200"],
    packageFile: pkg,
    label: "german",
    contextOptions: { locale: "de-DE" },
  });
  const page = web.page;
  expectEqual(await page.getAttribute("html", "lang"), "de", "html lang");
  expectEqual(await page.inputValue("#language"), "de", "the language chooser");
  expectEqual(await page.textContent("h1"), "Firmware Ihres Verstärkers aktualisieren", "the heading");
  expectEqual(web.outcome.outcome, "refused", "refused: another product");
  const alert = await page.innerText("#outcome");
  expectTrue(alert.length > 0, "an outcome is shown");
  expectTrue(web.console.startsWith("Connecting...\n"), "the console lines as the tool prints them");
  await shot(page, "15-german-refused");
  // Back to English on the chooser: the same outcome in English.
  await page.selectOption("#language", "en");
  expectEqual(await page.getAttribute("html", "lang"), "en", "html lang after the switch");
  const english = await page.innerText("#outcome");
  expectTrue(english.length > 0 && english !== alert, `the outcome in English after the switch: ${JSON.stringify(alert)} then ${JSON.stringify(english)}`);
  expectEqual(await page.textContent("h1"), "Update your amplifier", "the heading in English");
  await web.close();
});
