// The site's firmware catalogue (firmware/catalogue.json, written by
// programmer-sim catalogue): Update without a chosen file finds the amplifier,
// writing nothing, and offers the catalogue's newest package for it, which one
// click on Install fetches, checks and writes.
import fs from "node:fs";
import path from "node:path";
import {
  DEVICE, env, expectEqual, expectTrue, fakeLog, forceAdvised, makePackage, ready, runEnded, runNative, shot, test, webRun,
} from "./harness.mjs";
import { controlledBySiteWorker, site } from "./site.mjs";

// The packages of the catalogue cases: two versions for the RX200, one for the RX400.
const PACKAGES = [
  { file: "rx200-1.3.0.pkg", product: "Norvik_RX200", version: "1.3.0", seed: 51 },
  { file: "rx200-1.4.0.pkg", product: "Norvik_RX200", version: "1.4.0", seed: 53 },
  { file: "rx400-1.4.0.pkg", product: "Norvik_RX400", version: "1.4.0", seed: 57 },
];

// A fresh site copy whose firmware folder holds the packages and their catalogue.
function catalogueSite() {
  site.copy();
  for (const { file, product, version, seed } of PACKAGES) {
    makePackage(file, product, 4096, seed, { version, dir: site.firmwareDir() });
  }
  return site.writeCatalogue();
}

function firmwareFile(name) {
  return path.join(site.firmwareDir(), name);
}

// The commands that write the amplifier's memory (page clears, word writes,
// protect, finish), in order: what the update wrote, whatever came before.
function writes(transcript) {
  return transcript.split("\n").filter((line) => /^cmd [XWLQ]/.test(line)).join("\n");
}

// Update without a chosen file: the amplifier is identified and the catalogue offered.
async function findAmplifier(page) {
  await page.click("#update");
  await page.waitForFunction(() => ["offer", "failed"].includes(document.body.dataset.state), null, { timeout: 30000 });
}

async function offered(page) {
  return {
    state: await page.evaluate(() => document.body.dataset.state),
    amplifier: await page.textContent("#offer-amplifier"),
    newest: await page.textContent("#offer-newest"),
    install: await page.isVisible("#install"),
  };
}

test("catalogue: the newest package for the amplifier, installed with one click", async (browser, baseUrl) => {
  const catalogue = catalogueSite();
  expectEqual(catalogue.packages.map((entry) => entry.file).join(" "), PACKAGES.map((p) => p.file).join(" "), "the catalogue lists the packages by name");
  const simOptions = ["--product", "Norvik_RX200"];
  // The native tool on the catalogue's 1.4.0 package, beside the page's run.
  const nativeRun = runNative(simOptions, firmwareFile("rx200-1.4.0.pkg"), [], "catalogue-install");
  let offer;
  const web = await webRun(browser, baseUrl, {
    simOptions,
    label: "catalogue-install",
    start: async (page) => {
      expectTrue(await page.isEnabled("#update"), "Update works without a chosen file when the site has a catalogue");
      await findAmplifier(page);
      offer = await offered(page);
      await shot(page, "20-catalogue-offer");
      expectEqual(await page.evaluate(() => document.activeElement.id), "install", "the focus on Install");
      await page.click("#install");
    },
  });
  expectEqual(offer.state, "offer", "the amplifier was found");
  expectTrue(offer.amplifier.includes("Norvik RX200") && offer.amplifier.includes("1.2.3"), `the amplifier, by its display name, and its firmware: ${offer.amplifier}`);
  expectTrue(offer.newest.includes("1.4.0"), `the newest version offered: ${offer.newest}`);
  expectEqual(web.status, 0, `status: ${web.console}`);
  expectTrue(web.console.endsWith("\nSUCCESS!\n"), "SUCCESS! at the end");
  expectTrue((await web.page.textContent("#run-package")).includes("1.4.0"), "the run's package is 1.4.0");
  await shot(web.page, "21-catalogue-installed");
  // Written: exactly what the native tool writes from the catalogue's 1.4.0 package.
  const native = await nativeRun;
  expectTrue(writes(native.transcript).length > 0, "the native run wrote");
  expectEqual(writes(web.transcript), writes(native.transcript), "the memory writes, page against the native tool on rx200-1.4.0.pkg");
  expectEqual(web.fakeLog.filter((entry) => entry.op === "request").length, 2, "one port request for finding, one for installing");
  expectEqual(web.outside.length, 0, `requests to other origins: ${web.outside.join(", ")}`);
  await web.close();
});

// The offers that end before a run: nothing for the product, or already up
// to date. Nothing is written either way.
test("catalogue: no package for the product, and already up to date", async (browser, baseUrl) => {
  catalogueSite();
  const rows = [
    { label: "catalogue-none", simOptions: ["--product", "Norvik_RX200_TI"], install: false, text: /Norvik RX200 TI/ },
    { label: "catalogue-current", simOptions: ["--product", "Norvik_RX200", "--firmware-id", "01040000"], text: /up to date.*1\.4\.0/ },
  ];
  for (const row of rows) {
    let offer;
    const web = await webRun(browser, baseUrl, {
      simOptions: row.simOptions,
      label: row.label,
      start: async (page) => {
        await findAmplifier(page);
        offer = await offered(page);
        await shot(page, row.label === "catalogue-none" ? "22-catalogue-no-entry" : "23-catalogue-up-to-date");
      },
      ended: async () => {}, // the offer is the end here
    });
    expectEqual(offer.state, "offer", `${row.label}: the amplifier was found`);
    expectTrue(row.text.test(offer.newest), `${row.label}: the offer says so: ${offer.newest}`);
    if (row.install === false) expectTrue(!offer.install, `${row.label}: nothing to install`);
    expectEqual(writes(web.transcript), "", `${row.label}: nothing written`);
    expectTrue(!web.transcript.includes("event restart"), `${row.label}: no restart into the bootloader`);
    await web.close();
  }
});

test("catalogue: a changed package is refused before any write", async (browser, baseUrl) => {
  catalogueSite();
  // One byte of the published package changes after the catalogue was written.
  const file = firmwareFile("rx200-1.4.0.pkg");
  const bytes = fs.readFileSync(file);
  bytes[bytes.length - 9] ^= 0x01;
  fs.writeFileSync(file, bytes);
  const web = await webRun(browser, baseUrl, {
    simOptions: ["--product", "Norvik_RX200"],
    label: "catalogue-changed",
    start: async (page) => {
      await findAmplifier(page);
      await page.click("#install");
    },
  });
  expectEqual(web.state, "failed", "not a success");
  expectTrue(web.outcome.status === undefined, "no run: the core was never asked to write");
  expectEqual(web.outcome.reason, "checksum", "the page says the download is not the published package");
  expectTrue(await web.page.isVisible("#outcome"), "as the result's title");
  expectEqual(writes(web.transcript), "", "nothing written");
  expectTrue(!web.transcript.includes("event restart"), "no restart into the bootloader");
  expectTrue(!(await forceAdvised(web.page)), "no advice to use Force");
  await shot(web.page, "24-catalogue-changed-package");
  await web.close();
});

// In its bootloader the amplifier cannot tell its product: the page lists
// every package, and installs the one picked, with Force.
test("catalogue: the list in bootloader mode", async (browser, baseUrl) => {
  catalogueSite();
  let choices;
  let installBefore;
  const web = await webRun(browser, baseUrl, {
    simOptions: ["--product", "Norvik_RX200", "--start-in-bootloader"],
    label: "catalogue-bootloader",
    start: async (page) => {
      await findAmplifier(page);
      expectTrue(await page.isVisible("#offer-bootloader"), "the page says the amplifier waits in its bootloader");
      choices = await page.$$eval("#offer-choice-list label", (labels) => labels.map((label) => label.textContent));
      await shot(page, "25-catalogue-bootloader-list");
      await page.check("#offer-choice-list input[value='rx200-1.4.0.pkg']");
      installBefore = await page.isEnabled("#install");
      await page.check("#force");
      await page.click("#install");
    },
  });
  expectEqual(choices.length, PACKAGES.length, `every package listed: ${choices.join(" | ")}`);
  for (const { product, version } of PACKAGES) {
    const shown = product.replace(/_/g, " ");
    expectTrue(choices.some((choice) => choice.includes(shown) && choice.includes(version)), `${shown} ${version} among ${choices.join(" | ")}`);
  }
  expectTrue(!installBefore, "Install waits for Force");
  expectEqual(web.status, 0, `status: ${web.console}`);
  expectTrue(web.transcript.includes("event finish"), "the simulator finished");
  await shot(web.page, "26-catalogue-bootloader-installed");
  await web.close();
});

// The catalogue as catalogueSite() wrote it, with entries added by hand (a
// maker's own editing): programmer-sim catalogue would refuse them.
function addEntries(entries) {
  const file = firmwareFile("catalogue.json");
  const catalogue = JSON.parse(fs.readFileSync(file, "utf8"));
  catalogue.packages.push(...entries);
  fs.writeFileSync(file, JSON.stringify(catalogue, null, 2));
}

// Whether a button with exactly this accessible name is shown.
async function buttonShown(page, name) {
  const buttons = page.getByRole("button", { name, exact: true });
  for (let i = 0; i < (await buttons.count()); i += 1) if (await buttons.nth(i).isVisible()) return true;
  return false;
}

// 1.5.0 installed, the list holds 1.3.0 and 1.4.0: no Install; an older
// version only as a choice that says it is older.
test("catalogue: an amplifier newer than every entry is offered no downgrade", async (browser, baseUrl) => {
  catalogueSite();
  let seen;
  const web = await webRun(browser, baseUrl, {
    simOptions: ["--product", "Norvik_RX200", "--firmware-id", "01050000"],
    label: "catalogue-downgrade",
    start: async (page) => {
      await findAmplifier(page);
      seen = {
        offer: await page.evaluate(() => document.body.dataset.offer),
        step: await page.evaluate(() => document.body.dataset.step),
        install: (await buttonShown(page, "Install 1.4.0")) || (await buttonShown(page, "Install 1.3.0")),
        older: await buttonShown(page, "Install older version 1.4.0"),
        text: await page.innerText("#offer"),
      };
      await shot(page, "27-catalogue-installed-newer");
    },
    ended: async () => {},
  });
  expectEqual(seen.offer, "installedNewer", "the core's relation");
  expectEqual(seen.step, "amplifier", "the amplifier step, no confirm step");
  expectTrue(!seen.install, "no Install of an older version as the main action");
  expectTrue(seen.older, "the older version only as a named secondary choice");
  expectTrue(seen.text.includes("1.5.0"), `the installed version shown: ${seen.text}`);
  expectEqual(writes(web.transcript), "", "nothing written");
  expectTrue(!web.transcript.includes("event restart"), "no restart into the bootloader");
  await web.close();
});

// Product register 0BADF00D: no product the tool knows. An entry that claims
// product 0 is no entry at all; nothing is offered and the file chooser stays.
test("catalogue: an amplifier that was not identified is offered nothing", async (browser, baseUrl) => {
  catalogueSite();
  const rx = JSON.parse(fs.readFileSync(firmwareFile("catalogue.json"), "utf8")).packages[0];
  addEntries([{ ...rx, file: "undefined-1.0.0.pkg", product: { id: 0, name: "Undefined" }, version: "1.0.0" }]);
  fs.copyFileSync(firmwareFile(rx.file), firmwareFile("undefined-1.0.0.pkg"));
  let seen;
  const web = await webRun(browser, baseUrl, {
    simOptions: ["--product", "Norvik_RX200", "--product-register", "0BADF00D"],
    label: "catalogue-unidentified",
    start: async (page) => {
      await findAmplifier(page);
      seen = {
        offer: await page.evaluate(() => document.body.dataset.offer),
        install: await page.isVisible("#install"),
        again: await page.isVisible("#offer-again"),
        text: await page.innerText("#offer"),
        chooser: await page.getByLabel("Firmware package").count(),
      };
      await shot(page, "28-catalogue-unidentified");
    },
    ended: async () => {},
  });
  expectEqual(seen.offer, "unidentified", "the core's relation");
  expectTrue(!seen.install, "nothing to install");
  expectTrue(seen.again, "a way to run the identification again");
  expectTrue(!/Undefined|0\.0\.0|1\.0\.0/.test(seen.text), `no product named Undefined, no version offered: ${seen.text}`);
  expectEqual(seen.chooser, 1, "the file chooser stays available");
  expectEqual(writes(web.transcript), "", "nothing written");
  await web.close();
});

// Entries without a product, without a SHA-256 and of product 0 among good
// ones: the bootloader list shows only the good ones, the page says that the
// list holds entries it cannot use, and the rescue goes through.
test("catalogue: malformed entries in bootloader mode, the rescue still succeeds", async (browser, baseUrl) => {
  catalogueSite();
  const good = JSON.parse(fs.readFileSync(firmwareFile("catalogue.json"), "utf8")).packages;
  const { product, ...noProduct } = good[1];
  const { sha256, ...noDigest } = good[1];
  addEntries([
    { ...noProduct, file: "no-product.pkg", version: "9.0.0" },
    { ...noDigest, file: "no-digest.pkg", version: "9.1.0" },
    { ...good[1], file: "v-style.pkg", version: "v9.2" },
    { ...good[1], file: "product-0.pkg", product: { id: 0, name: "Undefined" }, version: "9.3.0" },
  ]);
  let choices;
  let note;
  const web = await webRun(browser, baseUrl, {
    simOptions: ["--product", "Norvik_RX200", "--start-in-bootloader"],
    label: "catalogue-malformed-bootloader",
    start: async (page) => {
      note = await page.innerText("#catalogue-note");
      await findAmplifier(page);
      expectEqual(await page.evaluate(() => document.body.dataset.offer), "bootloader", "the core's relation");
      choices = await page.$$eval("#offer-choice-list label", (labels) => labels.map((label) => label.textContent));
      await shot(page, "29-catalogue-malformed-bootloader");
      await page.check("#offer-choice-list input[value='rx200-1.4.0.pkg']");
      if (!(await page.isVisible("#force"))) await page.click("#advanced > summary");
      await page.check("#force");
      await page.click("#install");
    },
  });
  expectTrue(/cannot use/.test(note), `the page says the list holds entries it cannot use: ${note}`);
  expectEqual(choices.length, PACKAGES.length, `only the good entries listed: ${choices.join(" | ")}`);
  expectTrue(!choices.some((choice) => /9\.[0-3]|Undefined/.test(choice)), `no malformed entry: ${choices.join(" | ")}`);
  expectEqual(web.status, 0, `status: ${web.console}`);
  expectTrue(web.console.endsWith("\nSUCCESS!\n"), "SUCCESS! at the end");
  await web.close();
});

// The Chromium storage of the origin set to a few bytes once the page and
// its service worker kept the site: storing the package fails, the download
// that arrived is used all the same.
test("catalogue: a full browser storage does not fail a good download", async (browser, baseUrl) => {
  catalogueSite();
  let kept;
  const web = await webRun(browser, baseUrl, {
    simOptions: ["--product", "Norvik_RX200"],
    label: "catalogue-storage-full",
    start: async (page) => {
      await controlledBySiteWorker(page);
      const cdp = await page.context().newCDPSession(page);
      await cdp.send("Storage.overrideQuotaForOrigin", { origin: new URL(baseUrl).origin, quotaSize: 1 });
      await findAmplifier(page);
      await page.click("#install");
      await runEnded(page, 120000);
      kept = await page.evaluate(async () => Boolean(await caches.match(new URL("firmware/rx200-1.4.0.pkg", document.baseURI).href)));
    },
  });
  expectEqual(web.status, 0, `status: ${web.console}`);
  expectTrue(web.console.endsWith("\nSUCCESS!\n"), "SUCCESS! at the end");
  expectTrue(!kept, "the package could not be kept (the storage is full)");
  await web.close();
});

// After one visit with the network, the list and what was fetched work
// without it: the page says that it uses the list saved on that day. A
// package never fetched is said to be missing offline.
test("catalogue: offline after one visit, with and without an update", async (browser, baseUrl) => {
  for (const row of [{ label: "catalogue-offline-updated", update: true }, { label: "catalogue-offline-fresh", update: false }]) {
    catalogueSite();
    let offline;
    const web = await webRun(browser, baseUrl, {
      simOptions: ["--product", "Norvik_RX200"],
      label: row.label,
      start: async (page) => {
        // The visit lasts until the service worker has kept the site.
        await controlledBySiteWorker(page);
        expectEqual(await page.evaluate(() => document.body.dataset.catalogue), "ok", `${row.label}: the list, online`);
        if (row.update) {
          await findAmplifier(page);
          await page.click("#install");
          await runEnded(page, 120000);
          expectEqual(await page.evaluate(() => document.body.dataset.state), "done", `${row.label}: the online update`);
        }
        await site.stop();
        await page.reload();
        await ready(page);
        offline = {
          catalogue: await page.evaluate(() => document.body.dataset.catalogue),
          note: await page.innerText("#catalogue-note"),
        };
        await findAmplifier(page);
        await page.click(await page.isVisible("#install") ? "#install" : "#reinstall");
      },
    }).finally(() => site.ensureServing());
    expectEqual(offline.catalogue, "offline", `${row.label}: the kept list`);
    const today = new Date().toLocaleDateString("en", { year: "numeric", month: "long", day: "numeric" });
    expectTrue(offline.note.includes("offline") && offline.note.includes(today), `${row.label}: the list saved today: ${offline.note}`);
    if (row.update) {
      expectEqual(web.status, 0, `${row.label}: status: ${web.console}`);
      expectTrue(web.console.endsWith("\nSUCCESS!\n"), `${row.label}: SUCCESS! from the kept package`);
    } else {
      expectEqual(web.outcome.reason, "not-kept", `${row.label}: the package was never fetched`);
      expectEqual(writes(web.transcript), "", `${row.label}: nothing written`);
    }
    await shot(web.page, row.update ? "30-catalogue-offline-updated" : "31-catalogue-offline-not-kept");
    await web.close();
  }
});
