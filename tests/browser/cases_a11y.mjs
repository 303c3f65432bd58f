// axe-core on the page's states: no violation of any impact. Its script goes
// in through the test's context, which alone ignores the page's
// Content-Security-Policy for that (open the page with { bypassCSP: true }).
import { createRequire } from "node:module";
import fs from "node:fs";
import path from "node:path";
import {
  DEVICE, bridge, choosePackage, env, expectTrue, fakePortOnly, makePackage, openPage, ready, runEnded, shot, startSim, test,
} from "./harness.mjs";
import { site } from "./site.mjs";

const axePath = createRequire(import.meta.url).resolve("axe-core/axe.min.js");

// Every violation of the page as it stands, one line each, into found.
export async function axe(page, state, found) {
  if (!(await page.evaluate(() => "axe" in window))) await page.addScriptTag({ path: axePath });
  const violations = await page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ["violations"] });
    return result.violations.map(({ id, impact, help, nodes }) => ({ id, impact, help, targets: nodes.map((node) => node.target.join(" ")) }));
  });
  for (const violation of violations) found.push(`${state}: ${violation.impact} ${violation.id} (${violation.help}) at ${violation.targets.join(", ")}`);
}

test("accessibility of the main states (axe-core)", async (browser, baseUrl) => {
  // Every state on one page, the Reconnect click among them: the fake port's.
  fakePortOnly({ reenumerate: "ungranted" });
  site.copy();
  makePackage("rx200-1.4.0.pkg", "Norvik_RX200", 4096, 73, { dir: site.firmwareDir() });
  site.writeCatalogue();
  const found = [];
  const good = makePackage("a11y.pkg", "Norvik_RX200", 4096, 79);
  const wrong = makePackage("a11y-wrong.pkg", "Norvik_RX400", 4096, 83);
  const broken = path.join(env.out, "a11y-broken.pkg");
  fs.writeFileSync(broken, "no package\n");

  const sim = await startSim(["--product", "Norvik_RX200"], "a11y.web");
  const { context, page } = await openPage(browser, baseUrl, { devices: [DEVICE], pick: DEVICE.id, reenumerate: "ungranted" }, { bypassCSP: true });
  const unbridge = await bridge(page, sim.pty);
  const check = async (state) => {
    await axe(page, state, found);
    await shot(page, `a11y-${state}`);
  };
  try {
    await page.goto(baseUrl);
    await ready(page);
    await check("ready");
    await page.click("#advanced > summary");
    await page.click("#technical > summary");
    await check("ready-open");

    await choosePackage(page, broken);
    await page.waitForFunction(() => document.body.dataset.package === "broken");
    await check("broken-package");

    await choosePackage(page, []);
    await page.click("#update");
    await page.waitForFunction(() => document.body.dataset.state === "offer");
    await check("catalogue-offer");

    await choosePackage(page, wrong);
    await page.waitForFunction(() => document.body.dataset.step === "confirm");
    await check("confirm-file");
    await page.click("#update");
    await runEnded(page, 30000);
    await page.click("#outcome-details > summary");
    await check("refused");

    await choosePackage(page, good);
    await page.waitForFunction(() => document.body.dataset.step === "confirm");
    await page.click("#update");
    await page.waitForSelector("#reconnect", { state: "visible", timeout: 30000 });
    await check("reconnect");
    await page.click("#reconnect");
    await runEnded(page, 60000);
    await check("success");

    await page.selectOption("#language", "de");
    await check("success-german");
  } finally {
    unbridge();
    await sim.stop();
    await context.close();
  }
  expectTrue(found.length === 0, `violations:\n${found.join("\n")}`);
});
