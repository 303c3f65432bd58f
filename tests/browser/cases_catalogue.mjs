// The site's firmware catalogue (firmware/catalogue.json, written by
// programmer-sim catalogue): Update without a chosen file finds the amplifier,
// writing nothing, and offers the catalogue's newest package for it, which one
// click on Install fetches, checks and writes.
import fs from "node:fs";
import path from "node:path";
import {
  DEVICE, env, expectEqual, expectTrue, fakeLog, forceAdvised, makePackage, runNative, shot, test, webRun,
} from "./harness.mjs";
import { site } from "./site.mjs";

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
