// The page's whole update of the largest image (352 rows) on Chromium's own
// Web Serial backend, the simulated amplifier shown as a USB serial device
// (tests/browser/real_serial/), beside, in the same run:
//   - a bare JavaScript loop over the same backend: the page's commands, one
//     write each, awaiting only each reply (read in full, lock-step) and the
//     core's pauses (its 100, 200 and 2000 ms waits), and the port's close,
//     the device's return and its open at the restart;
//   - the native tool against the same simulator.
// Runs of the three are taken in turn; the medians count. The page's time
// runs from the click on Update to the result shown, timed in the page (the
// harness's time, from the package's choice to the result it saw, is printed
// beside it). Needs root in private mount and network namespaces
// (scripts/test-web starts it under unshare, after the browser lane).
//   node bench/web/real_run.mjs --site DIR --bin DIR --out DIR [--runs N] [--browser PATH]
import fs from "node:fs";
import path from "node:path";

import { bareRun, commandLine, harness, IMAGE_BYTES, pageRun, recordScript, simOptions, startBench } from "./real_bench.mjs";

const args = commandLine();
const RUNS = Number(args.runs || 3);
const { browser, baseUrl, pkg, stop } = await startBench(args);
const script = await recordScript(browser, baseUrl, pkg);

const page = [];
const harnessSeen = [];
const bare = [];
const native = [];
for (let run = 0; run < RUNS; run++) {
  const web = await pageRun(browser, baseUrl, pkg, `bench-page-${run}`);
  page.push(web.updateSeconds);
  harnessSeen.push(web.seconds);
  await web.close();
  bare.push(await bareRun(browser, baseUrl, pkg, script, `bench-bare-${run}`));
  const nat = await harness.runNative(simOptions, pkg, [], `bench-native-${run}`);
  if (nat.status !== 0) throw new Error(`native run ${run} failed: ${nat.console}`);
  native.push(nat.seconds);
}
await stop();

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const list = (values) => values.map((v) => v.toFixed(2)).join(", ");
const [p, h, b, n] = [median(page), median(harnessSeen), median(bare), median(native)];
const { writes, replies, pausesMs } = script;
const lines = [
  `whole update of a ${IMAGE_BYTES}-byte image on Chromium's own Web Serial backend: ${writes} writes, ${replies} awaited replies, ${(pausesMs / 1000).toFixed(1)} s of pauses`,
  `page:             ${p.toFixed(2)} s (median of ${RUNS}: ${list(page)}), Update to the result; ${h.toFixed(2)} s (${list(harnessSeen)}) from the package's choice to the result seen by the harness`,
  `bare JS loop:     ${b.toFixed(2)} s (median of ${RUNS}: ${list(bare)})`,
  `native tool:      ${n.toFixed(2)} s (median of ${RUNS}: ${list(native)}), same simulator on a pty`,
  `page / bare loop: ${(p / b).toFixed(3)} (goal 1.05); ${(((p - b) * 1e6) / replies).toFixed(0)} µs added per awaited reply`,
  `page / native:    ${(p / n).toFixed(2)}; bare loop: ${(((b - pausesMs / 1000) * 1e6) / replies).toFixed(0)} µs per awaited reply, pauses left out`,
];
console.log(lines.join("\n"));
fs.writeFileSync(path.join(path.resolve(args.out), "RESULTS.txt"), lines.join("\n") + "\n");
