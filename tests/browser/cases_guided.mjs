// The guided page as an owner meets it: the first screen, what a screen
// reader hears (one status element, no live console or log), the focus after
// a run, honest progress (phases, a per cent from the rows written), one next
// step with Try again after each kind of failure, the bootloader question, a
// browser that cannot work, and every state in pictures (1280×800 and
// 390×844, English and German) with axe-core on each.
import fs from "node:fs";
import path from "node:path";
import {
  DEVICE, bridge, choosePackage, env, expectEqual, expectTrue, fakeLog, fakePortOnly, makePackage, openPage, ready, runEnded, startSim, test, webRun,
} from "./harness.mjs";
import { axe } from "./cases_a11y.mjs";
import { site } from "./site.mjs";

const focused = (page) => page.evaluate(() => document.activeElement && document.activeElement.id);
const requests = async (page) => (await fakeLog(page)).filter((entry) => entry.op === "request");

// What the page said through #status, and the bar's spoken values, from the moment this is called.
async function listen(page) {
  await page.evaluate(() => {
    window.__heard = { status: [], valueText: [], phase: [], focusWhileWriting: [] };
    const status = document.getElementById("status");
    const bar = document.getElementById("progress");
    const phase = document.getElementById("phase");
    new MutationObserver(() => window.__heard.status.push(status.textContent)).observe(status, { childList: true, subtree: true, characterData: true });
    new MutationObserver(() => {
      window.__heard.valueText.push(bar.getAttribute("aria-valuetext"));
      if (bar.value > 0) window.__heard.focusWhileWriting.push(document.activeElement && document.activeElement.id);
    }).observe(bar, { attributes: true, attributeFilter: ["aria-valuetext"] });
    new MutationObserver(() => window.__heard.phase.push(phase.textContent)).observe(phase, { childList: true, subtree: true, characterData: true });
  });
}
const heard = (page) => page.evaluate(() => window.__heard);

test("guided: the first screen, quiet regions, honest progress, the focus on the outcome", async (browser, baseUrl) => {
  const pkg = makePackage("guided.pkg", "Norvik_RX200", 8192, 101);
  let first;
  const web = await webRun(browser, baseUrl, {
    simOptions: ["--product", "Norvik_RX200"],
    label: "guided",
    start: async (page) => {
      first = await page.evaluate(() => ({
        step: document.body.dataset.step,
        forceShown: document.getElementById("force").checkVisibility(),
        detailShown: document.getElementById("verbosity").checkVisibility(),
        live: [...document.querySelectorAll("[role=log], [role=alert], [aria-live]:not([aria-live=off])")].map((e) => e.id),
        statuses: [...document.querySelectorAll("[role=status]")].map((e) => e.id),
        quiet: ["console", "log"].map((id) => `${document.getElementById(id).getAttribute("role")}/${document.getElementById(id).getAttribute("aria-live")}`),
        versionInFooter: !!document.querySelector("footer #version"),
      }));
      await choosePackage(page, pkg);
      await page.waitForFunction(() => document.body.dataset.step === "confirm");
      expectTrue(/Do not unplug or switch off/.test(await page.innerText("#confirm-file")), "the confirm step says not to unplug");
      await listen(page);
      await page.click("#update");
    },
  });
  expectEqual(first.step, "connect", "the first step");
  expectEqual(first.forceShown, false, "Force hidden at first load");
  expectEqual(first.detailShown, false, "Log detail hidden at first load");
  expectEqual(first.live.join(" "), "", "no live region besides the one status element");
  expectEqual(first.statuses.join(" "), "status", "one status element");
  expectEqual(first.quiet.join(" "), "null/off null/off", "console and log: no role, not live");
  expectTrue(first.versionInFooter, "the version in the footer");
  expectEqual(web.status, 0, "status");
  expectEqual(await focused(web.page), "outcome", "the focus on the outcome's title");
  expectEqual(await web.page.textContent("#outcome"), "Firmware 1.4.0 is now on your amplifier.", "the title");
  const facts = await web.page.textContent("#outcome-facts");
  expectTrue(/was 1\.2\.3, now 1\.4\.0/.test(facts), `was and now: ${facts}`);
  expectTrue(!/_/.test(await web.page.innerText("#result")), "no product name with underscores on the page");
  const { status, valueText, phase, focusWhileWriting } = await heard(web.page);
  const percents = valueText.map((words) => /^(\d+) %$/.exec(words)).filter(Boolean).map((m) => Number(m[1]));
  expectTrue(percents.some((p) => p > 0 && p < 100) && percents.includes(100), `per cents spoken by the bar: ${valueText.join(", ")}`);
  expectTrue(phase.some((words) => /^Writing the firmware: \d+ %$/.test(words)), `the writing phase with its per cent: ${phase.join(" | ")}`);
  for (const words of ["Connecting to the amplifier", "Restarting the amplifier into update mode", "Finishing", "Done"]) {
    expectTrue(phase.some((said) => said.startsWith(words)), `the phase "${words}": ${phase.join(" | ")}`);
  }
  expectTrue(focusWhileWriting.length > 0 && focusWhileWriting.every((id) => id === "progress-title"), `the focus on the progress heading while writing: ${focusWhileWriting.join(" ")}`);
  expectTrue(status.length < 12, `a few announcements, not one per row: ${status.join(" | ")}`);
  expectEqual(status[status.length - 1], "Firmware 1.4.0 is now on your amplifier.", "the outcome announced last");
  await web.close();
});

test("guided: Try again after no amplifier answered", async (browser, baseUrl) => {
  const pkg = makePackage("guided-silent.pkg", "Norvik_RX200", 4096, 103);
  // Try again while the silent amplifier is still connected (on the real
  // backend the device goes with the simulator once the run is over).
  let first = null;
  const again = async (page) => {
    await runEnded(page, 120000);
    first = {
      title: await page.textContent("#outcome"),
      focus: await focused(page),
      result: await page.innerText("#result"),
      button: await page.textContent("#next-action"),
      requests: (await requests(page)).length,
    };
    await page.click("#next-action");
    await page.waitForFunction(() => document.body.dataset.step === "progress");
    await runEnded(page, 30000);
  };
  const web = await webRun(browser, baseUrl, { simOptions: ["--product", "Norvik_RX200", "--silent"], packageFile: pkg, label: "guided-silent", ended: again });
  const page = web.page;
  expectEqual(first.title, "No amplifier answered.", "the title");
  expectEqual(first.focus, "outcome", "the focus on the outcome");
  expectTrue(/switch the amplifier off and on/.test(first.result) && /Nothing was written/.test(first.result), `one next step, nothing written: ${first.result}`);
  expectTrue(!/No targets detected/.test(first.result), "the tool's message stays under Details, closed");
  expectEqual(first.button, "Try again", "the button");
  const after = await requests(page);
  expectEqual(after.length, first.requests + 1, "Try again asked for the amplifier again");
  expectTrue(after[after.length - 1].activation, "within the click");
  expectEqual(await page.textContent("#outcome"), "No amplifier answered.", "the same outcome again, with the amplifier still silent");
  await web.close();
});

test("guided: Try again after an unplug", async (browser, baseUrl) => {
  const pkg = makePackage("guided-unplug.pkg", "Norvik_RX200", 8192, 107);
  const web = await webRun(browser, baseUrl, { simOptions: ["--product", "Norvik_RX200", "--unplug-after", "400"], packageFile: pkg, label: "guided-unplug" });
  const page = web.page;
  expectEqual(await page.textContent("#outcome"), "The connection to the amplifier was lost during the update.", "the title");
  const result = await page.innerText("#result");
  expectTrue(/Plug the amplifier in again, switch it on, then click Try again/.test(result), `the one next step: ${result}`);
  expectTrue(!/Keep it connected|Nothing was written/.test(result), `no contradicting advice, and no claim that nothing was written: ${result}`);
  expectTrue(await page.isVisible("#advice"), "it may wait in its bootloader");
  expectEqual(await focused(page), "outcome", "the focus on the outcome");
  await page.click("#next-action");
  // The amplifier is still unplugged: the chooser has nothing to offer.
  await page.waitForFunction(() => document.body.dataset.reason === "no-port");
  expectEqual(await page.textContent("#outcome"), "No amplifier selected.", "a neutral title");
  expectEqual(await page.textContent("#next-action"), "Try again", "and Try again once more");
  expectEqual(await focused(page), "outcome", "the focus on the new outcome");
  await web.close();
});

test("guided: Try again after a cancelled choice", async (browser, baseUrl) => {
  const pkg = makePackage("guided-cancel.pkg", "Norvik_RX200", 4096, 109);
  const web = await webRun(browser, baseUrl, {
    simOptions: ["--product", "Norvik_RX200"],
    label: "guided-cancel",
    config: { pick: null },
    start: async (page) => {
      await choosePackage(page, pkg);
      await page.waitForFunction(() => document.body.dataset.step === "confirm");
      await page.click("#update");
      await page.waitForFunction(() => document.body.dataset.reason === "no-port");
      expectEqual(await focused(page), "outcome", "the focus on the outcome");
      expectEqual(await page.getAttribute("#outcome", "class"), "neutral", "told without alarm");
      await page.evaluate((id) => {
        window.__fakeSerialConfig.pick = id;
      }, DEVICE.id);
      await page.click("#next-action");
    },
  });
  expectEqual(web.status, 0, `Try again ran the update: ${web.console}`);
  expectEqual((await requests(web.page)).length, 2, "two choices asked for");
  expectTrue(web.transcript.includes("event finish"), "the simulator finished");
  await web.close();
});

test("guided: the bootloader question with a chosen file, answered with Retry with Force", async (browser, baseUrl) => {
  const pkg = makePackage("guided-boot.pkg", "Norvik_RX200", 4096, 113);
  let question;
  const web = await webRun(browser, baseUrl, {
    simOptions: ["--product", "Norvik_RX200", "--start-in-bootloader"],
    label: "guided-bootloader",
    start: async (page) => {
      await choosePackage(page, pkg);
      await page.waitForFunction(() => document.body.dataset.step === "confirm");
      await page.click("#update");
      await runEnded(page, 30000);
      question = {
        reason: await page.evaluate(() => document.body.dataset.reason),
        text: await page.innerText("#result"),
        buttons: [await page.textContent("#next-action"), await page.textContent("#second-action")],
        force: await page.isVisible("#force"),
      };
      await page.click("#next-action");
      await page.waitForFunction(() => document.body.dataset.step === "progress");
    },
  });
  expectEqual(question.reason, "bootloader-mode", "refused: in its bootloader");
  expectTrue(/Did an earlier update stop half way\?/.test(question.text), `one question: ${question.text}`);
  expectTrue(!/PowerCycle|tick/i.test(question.text), `no second or third instruction: ${question.text}`);
  expectEqual(question.buttons.join(" | "), "Retry with Force | Update", "its two answers");
  expectEqual(question.force, false, "no Force box beside the question: its button is the answer");
  expectEqual(web.status, 0, `the retry with Force: ${web.console}`);
  expectTrue(web.transcript.includes("event finish"), "the simulator finished");
  await web.close();
});

test("guided: a browser that cannot reach the amplifier sees what would work", async (browser, baseUrl) => {
  site.copy();
  const index = path.join(site.root, "index.html");
  fs.writeFileSync(index, fs.readFileSync(index, "utf8").replace('name="programmer-tool-download" content=""', 'name="programmer-tool-download" content="https://maker.example/programmer/"'));
  try {
    const { context, page } = await openPage(browser, baseUrl, { noWebSerial: true });
    await page.goto(baseUrl);
    await ready(page);
    expectTrue(!(await page.isVisible("#flow")) && !(await page.isVisible("#update")), "no form that cannot work");
    expectEqual(await page.getAttribute("#tool-link", "href"), "https://maker.example/programmer/", "the maker's download of the tool");
    await context.close();

    const url = `http://amp.example:${site.port}/`;
    const insecure = await openPage(browser, url, { devices: [DEVICE], pick: DEVICE.id });
    await insecure.page.goto(url);
    await ready(insecure.page);
    expectEqual(await insecure.page.getAttribute("#https-link", "href"), `https://amp.example:${site.port}/`, "the same page over HTTPS");
    expectTrue(!(await insecure.page.isVisible("#flow")), "no form over plain HTTP");
    await insecure.context.close();
  } finally {
    site.copy();
  }
});

// The maker's release notes beside a package: shown before Install as the
// words they are, markup included, never as markup.
test("guided: what's new, from the list's notes, as text", async (browser, baseUrl) => {
  site.copy();
  makePackage("rx200-1.4.0.pkg", "Norvik_RX200", 4096, 151, { dir: site.firmwareDir() });
  const notes = "Quieter start-up.\n<b>Bold?</b> <img src=x onerror=alert(1)>";
  fs.writeFileSync(path.join(site.firmwareDir(), "rx200-1.4.0.pkg.notes.txt"), `${notes}\n`);
  site.writeCatalogue();
  let shown;
  const web = await webRun(browser, baseUrl, {
    simOptions: ["--product", "Norvik_RX200"],
    label: "guided-notes",
    start: async (page) => {
      await page.click("#update");
      await page.waitForFunction(() => document.body.dataset.state === "offer", null, { timeout: 30000 });
      shown = await page.evaluate(() => ({
        visible: document.getElementById("offer-notes").checkVisibility(),
        title: document.getElementById("offer-notes-title").textContent,
        text: document.getElementById("offer-notes-text").textContent,
        elements: document.getElementById("offer-notes-text").children.length,
        step: document.body.dataset.step,
        focus: document.activeElement.id,
      }));
    },
    ended: async () => {},
  });
  try {
    expectTrue(shown.visible, "the notes shown before Install");
    expectEqual(shown.title, "What's new in 1.4.0", "their heading");
    expectEqual(shown.text, notes, "the notes word for word");
    expectEqual(shown.elements, 0, "no markup made of them");
    expectEqual(`${shown.step} ${shown.focus}`, "confirm install", "the confirm step, the focus on Install");
  } finally {
    await web.close();
    site.copy();
  }
});

// ---------------------------------------------------------------- pictures

const SIZES = [[1280, 800], [390, 844]];

async function pictures(page, state, found) {
  for (const language of ["en", "de"]) {
    await page.selectOption("#language", language);
    await axe(page, `${state}-${language}`, found);
    for (const [width, height] of SIZES) {
      await page.setViewportSize({ width, height });
      await page.screenshot({ path: path.join(env.out, "pictures", `${state}-${language}-${width}.png`), fullPage: true });
    }
  }
  await page.selectOption("#language", "en");
}

test("guided: every state in pictures, English and German, desktop and phone, axe-clean", async (browser, baseUrl) => {
  // Every state on one page, the Reconnect click among them: the fake port's.
  fakePortOnly({ reenumerate: "ungranted" });
  fs.mkdirSync(path.join(env.out, "pictures"), { recursive: true });
  const found = [];
  const good = makePackage("pictures.pkg", "Norvik_RX200", 8192, 127);
  const wrong = makePackage("pictures-wrong.pkg", "Norvik_RX400", 4096, 131);
  const cut = path.join(env.out, "pictures-cut.pkg");
  fs.writeFileSync(cut, fs.readFileSync(good).subarray(0, 300));

  // Without a catalogue: the file path, its outcomes, a run under way.
  site.copy();
  let sim = await startSim(["--product", "Norvik_RX200"], "pictures.web");
  let { context, page } = await openPage(browser, baseUrl, { devices: [DEVICE], pick: DEVICE.id, reenumerate: "ungranted" }, { bypassCSP: true });
  let unbridge = await bridge(page, sim.pty);
  try {
    await page.goto(baseUrl);
    await ready(page);
    await pictures(page, "1-connect", found);
    await choosePackage(page, cut);
    await page.waitForFunction(() => document.body.dataset.package === "broken");
    await pictures(page, "2-broken-file", found);
    await choosePackage(page, wrong);
    await page.waitForFunction(() => document.body.dataset.step === "confirm");
    await page.click("#update");
    await runEnded(page, 30000);
    await pictures(page, "3-refused-product", found);
    await choosePackage(page, good);
    await page.waitForFunction(() => document.body.dataset.step === "confirm");
    await pictures(page, "4-confirm-file", found);
    await page.click("#update");
    await page.waitForSelector("#reconnect", { state: "visible", timeout: 30000 });
    await pictures(page, "5-reconnect", found);
    await page.click("#reconnect");
    await page.waitForFunction(() => document.getElementById("progress").value > 4);
    await pictures(page, "6-progress", found);
    await runEnded(page, 60000);
    await pictures(page, "7-success", found);
    await page.evaluate(() => {
      window.__fakeSerialConfig.pick = null;
    });
    await page.click("#next-action");
    await page.click("#update");
    await page.waitForFunction(() => document.body.dataset.reason === "no-port");
    await pictures(page, "8-no-port", found);
  } finally {
    unbridge();
    await sim.stop();
    await context.close();
  }

  // With a catalogue: the offer, and the bootloader list.
  site.copy();
  makePackage("rx200-1.3.0.pkg", "Norvik_RX200", 4096, 137, { version: "1.3.0", dir: site.firmwareDir() });
  makePackage("rx200-1.4.0.pkg", "Norvik_RX200", 4096, 139, { dir: site.firmwareDir() });
  makePackage("rx400-1.4.0.pkg", "Norvik_RX400", 4096, 149, { dir: site.firmwareDir() });
  site.writeCatalogue();
  for (const [label, options] of [["9-catalogue-offer", []], ["10-bootloader-list", ["--start-in-bootloader"]]]) {
    sim = await startSim(["--product", "Norvik_RX200", ...options], `pictures-${label}.web`);
    ({ context, page } = await openPage(browser, baseUrl, { devices: [DEVICE], pick: DEVICE.id }, { bypassCSP: true }));
    unbridge = await bridge(page, sim.pty);
    try {
      await page.goto(baseUrl);
      await ready(page);
      if (label.startsWith("9")) await pictures(page, "9-connect-catalogue", found);
      await page.click("#update");
      await page.waitForFunction(() => ["offer", "failed"].includes(document.body.dataset.state), null, { timeout: 30000 });
      await pictures(page, label, found);
    } finally {
      unbridge();
      await sim.stop();
      await context.close();
    }
  }

  // A browser without Web Serial.
  ({ context, page } = await openPage(browser, baseUrl, { noWebSerial: true }, { bypassCSP: true }));
  try {
    await page.goto(baseUrl);
    await ready(page);
    await pictures(page, "11-no-web-serial", found);
  } finally {
    await context.close();
    site.copy();
  }
  expectTrue(found.length === 0, `axe-core violations:\n${found.join("\n")}`);
});
