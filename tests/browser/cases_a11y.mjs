// axe-core on the page's main states: no serious or critical violation. Its
// script goes in through the test's context, which alone ignores the page's
// Content-Security-Policy for that.
import { createRequire } from "node:module";
import fs from "node:fs";
import path from "node:path";
import {
  DEVICE, bridge, choosePackage, env, expectTrue, makePackage, openPage, ready, runEnded, shot, startSim, test,
} from "./harness.mjs";
import { site } from "./site.mjs";

const axePath = createRequire(import.meta.url).resolve("axe-core/axe.min.js");

async function axe(page, state, found) {
  if (!(await page.evaluate(() => "axe" in window))) await page.addScriptTag({ path: axePath });
  const violations = await page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ["violations"] });
    return result.violations.map(({ id, impact, help, nodes }) => ({ id, impact, help, targets: nodes.map((node) => node.target.join(" ")) }));
  });
  for (const violation of violations) {
    const line = `${state}: ${violation.impact} ${violation.id} (${violation.help}) at ${violation.targets.join(", ")}`;
    if (["serious", "critical"].includes(violation.impact)) found.push(line);
    else console.log(`      axe, not failing: ${line}`);
  }
  await shot(page, `a11y-${state}`);
}

test("accessibility of the main states (axe-core)", async (browser, baseUrl) => {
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
  try {
    await page.goto(baseUrl);
    await ready(page);
    await axe(page, "ready", found);

    await choosePackage(page, broken);
    await page.waitForFunction(() => document.body.dataset.package === "broken");
    await axe(page, "broken-package", found);

    await choosePackage(page, []);
    await page.click("#update");
    await page.waitForFunction(() => document.body.dataset.state === "offer");
    await axe(page, "catalogue-offer", found);

    await choosePackage(page, wrong);
    await page.waitForFunction(() => document.body.dataset.package === "ok");
    await page.click("#update");
    await runEnded(page, 30000);
    await axe(page, "refused", found);

    await choosePackage(page, good);
    await page.waitForFunction(() => document.body.dataset.package === "ok");
    await page.click("#update");
    await page.waitForSelector("#reconnect", { state: "visible", timeout: 30000 });
    await axe(page, "reconnect", found);
    await page.click("#reconnect");
    await runEnded(page, 60000);
    await axe(page, "success", found);

    await page.selectOption("#language", "de");
    await axe(page, "success-german", found);
  } finally {
    unbridge();
    await sim.stop();
    await context.close();
  }
  expectTrue(found.length === 0, `serious or critical violations:\n${found.join("\n")}`);
});
