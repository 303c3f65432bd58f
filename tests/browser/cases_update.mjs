// The update itself: the page's run against the simulated amplifier, and
// against the native tool's on the same case where both can run it.
import fs from "node:fs";
import path from "node:path";
import {
  DEVICE, choosePackage, env, expectEqual, expectSameAsNative, expectTrue, fakeLog, forceAdvised, makePackage, openPage, ready,
  runEnded, runNative, shot, test, webRun,
} from "./harness.mjs";

test("whole update equals the native tool", async (browser, baseUrl) => {
  const pkg = makePackage("rx200.pkg", "Norvik_RX200", 8192, 7);
  const simOptions = ["--product", "Norvik_RX200"];
  const [native, web] = await Promise.all([
    runNative(simOptions, pkg, ["-v"], "whole"),
    webRun(browser, baseUrl, { simOptions, packageFile: pkg, verbosity: "1", label: "whole" }),
  ]);
  expectEqual(native.status, 0, "native status");
  expectEqual(web.status, 0, "page status");
  expectSameAsNative(web, native, "whole update");
  expectTrue(web.console.startsWith("Connecting...\n   - Connected to: USB 04D8:ECFF\nProgramming."), "the connected line names the port");
  expectTrue(web.console.endsWith("\nSUCCESS!\n"), "SUCCESS! at the end");
  expectTrue(web.transcript.includes("event finish"), "the simulator finished");
  const progress = await web.page.evaluate(() => [document.getElementById("progress").value, document.getElementById("progress").max]);
  expectEqual(JSON.stringify(progress), JSON.stringify([32, 32]), "progress bar over the 32 rows");
  expectTrue(/level=info msg="Read Mcu Firmware Package"/.test(web.log), "the verbose log lines in the log region");
  expectEqual(web.outside.length, 0, `requests to other origins: ${web.outside.join(", ")}`);
  expectEqual(web.errors.length, 0, `page errors: ${web.errors.join("; ")}`);
  const opens = web.fakeLog.filter((entry) => entry.op === "open");
  expectEqual(JSON.stringify(opens[0].options), JSON.stringify({ baudRate: 115200, dataBits: 8, parity: "none", stopBits: 1, flowControl: "none" }), "line settings");
  expectTrue(await web.page.isEnabled("#update"), "Update enabled again after the run");
  await shot(web.page, "1-success");
  // Save log: the tool's version, the package, and the console and log lines as shown.
  const [download] = await Promise.all([web.page.waitForEvent("download"), web.page.click("#save-log")]);
  const saved = fs.readFileSync(await download.path(), "utf8");
  const version = await web.page.textContent("#version");
  expectEqual(download.suggestedFilename(), `programmer-log-${version}.txt`, "the saved log's name");
  expectTrue(saved.startsWith(`Programmer ${version}\n`), `the version first: ${saved.slice(0, 80)}`);
  expectTrue(/Norvik_RX200.*1\.4\.0/.test(saved.split("\n").slice(0, 4).join("\n")), "the package's product and version");
  expectTrue(saved.includes(web.console) && saved.includes(web.log), "the console and log lines whole");
  await web.close();
});

test("wrong product is refused, and updated with Force", async (browser, baseUrl) => {
  const pkg = makePackage("rx400.pkg", "Norvik_RX400", 4096, 11);
  const simOptions = ["--product", "Norvik_RX200"];
  const [native, web] = await Promise.all([
    runNative(simOptions, pkg, [], "wrong"),
    webRun(browser, baseUrl, { simOptions, packageFile: pkg, label: "wrong" }),
  ]);
  expectSameAsNative(web, native, "wrong product");
  expectEqual(web.status, -1, "refused");
  expectTrue(web.console.includes("FAILED! "), "FAILED! with the reason");
  expectTrue(!web.transcript.includes("W0"), "nothing written");
  expectTrue(!(await forceAdvised(web.page)), "no advice to use Force: the amplifier is not in its bootloader");
  await shot(web.page, "2-wrong-product");
  await web.close();

  const [nativeForced, forced] = await Promise.all([
    runNative(simOptions, pkg, ["-force"], "forced"),
    webRun(browser, baseUrl, { simOptions, packageFile: pkg, force: true, label: "forced" }),
  ]);
  expectEqual(forced.status, 0, "forced status");
  expectSameAsNative(forced, nativeForced, "forced");
  await forced.close();
});

// A broken package is read by the core's package reader as soon as it is
// chosen: refused before any port is asked for, with the reader's error, the
// one the native tool fails with on the same file.
test("a broken package", async (browser, baseUrl) => {
  const good = fs.readFileSync(makePackage("whole.pkg", "Norvik_RX200", 4096, 3));
  const broken = [
    ["not-gzip.pkg", Buffer.from("this is not a firmware package\n")],
    ["cut.pkg", good.subarray(0, Math.floor(good.length / 2))],
  ];
  const { context, page } = await openPage(browser, baseUrl, { devices: [DEVICE], pick: DEVICE.id });
  await page.goto(baseUrl);
  await ready(page);
  for (const [name, bytes] of broken) {
    const pkg = path.join(env.out, name);
    fs.writeFileSync(pkg, bytes);
    const native = await runNative(["--product", "Norvik_RX200"], pkg, [], name);
    expectTrue(native.status !== 0, `${name}: the native tool fails`);
    const nativeError = /FAILED! (.+)/.exec(native.console) || /level=fatal msg="([^"]+)"/.exec(native.stderr);
    expectTrue(nativeError, `${name}: the native tool's error: ${JSON.stringify(native.console + native.stderr)}`);
    await choosePackage(page, pkg);
    await page.waitForFunction(() => document.body.dataset.package === "broken");
    expectTrue(await page.isVisible("#package-problem"), `${name}: the page says the file is no usable package`);
    const detail = await page.textContent("#package-problem-detail");
    expectTrue(detail.includes(nativeError[1]), `${name}: the reader's error, as the native tool gives it (${JSON.stringify(nativeError[1])}): ${JSON.stringify(detail)}`);
    expectTrue(await page.isDisabled("#update"), `${name}: Update stays disabled`);
    expectTrue(!(await forceAdvised(page)), `${name}: no advice to use Force`);
    await shot(page, `3-broken-package-${path.basename(name, ".pkg")}`);
  }
  expectEqual((await fakeLog(page)).length, 0, "no port asked for nor opened");
  await context.close();
});

test("a silent device", async (browser, baseUrl) => {
  const pkg = makePackage("silent.pkg", "Norvik_RX200", 4096, 5);
  const simOptions = ["--product", "Norvik_RX200", "--silent"];
  const [native, web] = await Promise.all([
    runNative(simOptions, pkg, [], "silent"),
    webRun(browser, baseUrl, { simOptions, packageFile: pkg, label: "silent" }),
  ]);
  expectEqual(web.status, -1, "status");
  expectSameAsNative(web, native, "silent device");
  expectEqual(web.console, "Connecting...\nFAILED! No targets detected", "no target");
  expectTrue(web.seconds < 15, `ended within the reply bound (${web.seconds} s)`);
  expectTrue(!(await forceAdvised(web.page)), "no advice to use Force: no amplifier answered");
  await shot(web.page, "4-silent-device");
  await web.close();
});

test("an unplug mid-run", async (browser, baseUrl) => {
  const pkg = makePackage("unplug.pkg", "Norvik_RX200", 8192, 9);
  const web = await webRun(browser, baseUrl, {
    simOptions: ["--product", "Norvik_RX200", "--unplug-after", "400"],
    packageFile: pkg,
    label: "unplug",
  });
  expectEqual(web.status, -1, "status");
  expectTrue(/\nFAILED! .+\n$/.test(web.console), `FAILED! with the reason: ${JSON.stringify(web.console)}`);
  expectTrue(!web.console.includes("SUCCESS!"), "never SUCCESS");
  expectTrue(web.seconds < 20, `ended within the tool's bounds (${web.seconds} s)`);
  expectTrue(web.transcript.includes("event unplug"), "the simulator was unplugged");
  expectTrue(await forceAdvised(web.page), "the advice to run again with Force: the amplifier may wait in its bootloader");
  await shot(web.page, "5-unplug");
  await web.close();
});

test("reconnect: the port is found again among the granted ports", async (browser, baseUrl) => {
  const pkg = makePackage("again.pkg", "Norvik_RX200", 4096, 13);
  const simOptions = ["--product", "Norvik_RX200"];
  const [native, web] = await Promise.all([
    runNative(simOptions, pkg, [], "again"),
    webRun(browser, baseUrl, { simOptions, packageFile: pkg, label: "again", config: { reenumerate: "granted" } }),
  ]);
  expectEqual(web.status, 0, "status");
  expectSameAsNative(web, native, "found again");
  expectTrue(web.fakeLog.some((entry) => entry.op === "reenumerate"), "the device came back as a new port");
  expectEqual(web.fakeLog.filter((entry) => entry.op === "request").length, 1, "one port request: no second click");
  expectTrue(!(await web.page.isVisible("#reconnect")), "no Reconnect button");
  await web.close();
});

test("reconnect: the second click", async (browser, baseUrl) => {
  const pkg = makePackage("click.pkg", "Norvik_RX200", 4096, 17);
  const simOptions = ["--product", "Norvik_RX200"];
  const [native, web] = await Promise.all([
    runNative(simOptions, pkg, [], "click"),
    webRun(browser, baseUrl, {
      simOptions,
      packageFile: pkg,
      label: "click",
      config: { reenumerate: "ungranted" },
      during: async (page) => {
        await page.waitForSelector("#reconnect", { state: "visible", timeout: 30000 });
        expectTrue(await page.isVisible("#reconnect-why"), "the page says why a second click is needed");
        await shot(page, "6-reconnect-button");
        await page.click("#reconnect");
      },
    }),
  ]);
  expectEqual(web.status, 0, "status");
  expectSameAsNative(web, native, "second click");
  const requests = web.fakeLog.filter((entry) => entry.op === "request");
  expectEqual(requests.length, 2, "two port requests");
  expectTrue(requests.every((entry) => entry.activation), "each request on a click");
  expectTrue(!(await web.page.isVisible("#reconnect")), "the Reconnect button gone after the click");
  await web.close();
});

test("reconnect: the chooser is cancelled after the restart", async (browser, baseUrl) => {
  const pkg = makePackage("cancel.pkg", "Norvik_RX200", 4096, 19);
  const web = await webRun(browser, baseUrl, {
    simOptions: ["--product", "Norvik_RX200"],
    packageFile: pkg,
    label: "cancel",
    config: { reenumerate: "ungranted" },
    during: async (page) => {
      await page.waitForSelector("#reconnect", { state: "visible", timeout: 30000 });
      await page.evaluate(() => {
        window.__fakeSerialConfig.pick = null;
      });
      await page.click("#reconnect");
    },
  });
  expectEqual(web.status, -1, "status");
  expectTrue(web.console.endsWith("\nFAILED! Serial port not found\n"), `the native tool's failure: ${JSON.stringify(web.console)}`);
  expectTrue(await forceAdvised(web.page), "the advice to run again with Force");
  expectTrue(web.transcript.includes("event restart"), "the amplifier restarted into its bootloader");
  await shot(web.page, "7-reconnect-cancelled");
  await web.close();
});

test("no port chosen", async (browser, baseUrl) => {
  const pkg = makePackage("none.pkg", "Norvik_RX200", 4096, 23);
  const { context, page } = await openPage(browser, baseUrl, { devices: [DEVICE], pick: null });
  await page.goto(baseUrl);
  await ready(page);
  await choosePackage(page, pkg);
  await page.waitForFunction(() => document.body.dataset.package === "ok");
  await page.click("#update");
  // A cancelled choice is no error of the amplifier: a neutral title, one next step, Try again.
  await page.waitForFunction(() => document.body.dataset.reason === "no-port");
  expectEqual(await page.textContent("#outcome"), "No amplifier selected.", "the title");
  const help = await page.innerText("#result");
  expectTrue(/Nothing was written/.test(help) && /switch it on/.test(help), `nothing written, and the one next step: ${help}`);
  expectTrue(!/udev|dialout|Port\b/.test(help), `no jargon and no system's hint for a cancelled choice: ${help}`);
  expectEqual(await page.textContent("#next-action"), "Try again", "the button");
  expectEqual(await page.textContent("#console"), "", "no run started");
  await shot(page, "8-no-port");
  await context.close();
});

test("a browser without Web Serial", async (browser, baseUrl) => {
  const { context, page } = await openPage(browser, baseUrl, { noWebSerial: true });
  await page.goto(baseUrl);
  await ready(page);
  expectTrue(await page.isVisible("#unsupported"), "the page says so");
  const text = await page.textContent("#unsupported");
  expectTrue(/Chrome/.test(text) && /Edge/.test(text) && /download/.test(text), "names the browsers that work and the tool");
  await choosePackage(page, makePackage("nows.pkg", "Norvik_RX200", 4096, 29));
  expectTrue(await page.isDisabled("#update"), "Update stays disabled");
  const version = await page.textContent("#version");
  expectTrue(/^\d+\.\d+\.\d+/.test(version), `the tool's version is shown: ${version}`);
  await shot(page, "9-no-web-serial");
  await context.close();
});

// Devices beside the amplifier at the reconnect after the restart. A port
// counts as the amplifier's when its vendor id or its product id is the
// amplifier's: with one such new port the core opens it at once; with several
// only the owner can tell, so the page asks for the Reconnect click (where the
// amplifier is picked). Either way no other port is ever opened.
test("reconnect: other devices present are never opened", async (browser, baseUrl) => {
  const rows = [
    {
      label: "others-unrelated",
      asks: false,
      others: [
        { id: "same-vendor-granted", usbVendorId: 0x04d8, usbProductId: 0x000a, granted: true },
        { id: "unrelated-new", usbVendorId: 0x1a86, usbProductId: 0x7523, appears: "reenumerate" },
      ],
    },
    {
      label: "others-alike",
      asks: null, // the core may open the amplifier's port or ask
      others: [
        { id: "same-vendor-new", usbVendorId: 0x04d8, usbProductId: 0x00dd, appears: "reenumerate" },
        { id: "product-id-only", usbVendorId: 0x1a86, usbProductId: 0xecff, appears: "reenumerate" },
      ],
    },
  ];
  const pkg = makePackage("others.pkg", "Norvik_RX200", 4096, 37);
  for (const { label, asks, others } of rows) {
    let asked = false;
    const web = await webRun(browser, baseUrl, {
      simOptions: ["--product", "Norvik_RX200"],
      packageFile: pkg,
      label,
      config: { devices: [DEVICE, ...others], reenumerate: "granted" },
      during: async (page) => {
        const reconnect = page.waitForSelector("#reconnect", { state: "visible", timeout: 60000 }).then(() => "reconnect", () => "none");
        const ended = runEnded(page, 60000).then(() => "ended");
        if ((await Promise.race([reconnect, ended])) === "reconnect") {
          asked = true;
          await page.click("#reconnect");
        }
      },
    });
    const opened = web.fakeLog.filter((entry) => entry.op === "open" || entry.op === "open-failed").map((entry) => entry.device);
    expectEqual(opened.filter((id) => id !== DEVICE.id).join(" "), "", `${label}: ports opened besides the amplifier's`);
    const appeared = others.filter((other) => other.appears).length;
    expectEqual(web.fakeLog.filter((entry) => entry.op === "appear").length, appeared, `${label}: the devices appeared at the reconnect`);
    if (asks !== null) expectEqual(asked, asks, `${label}: the Reconnect click asked for`);
    console.log(`      ${label}: ${asked ? "asked for the Reconnect click" : "opened the amplifier's new port"}`);
    expectEqual(web.status, 0, `${label}: status`);
    expectTrue(web.transcript.includes("event finish"), `${label}: the simulator finished`);
    await web.close();
  }
});

// The finish command (Q, its 8-character guard, #) is the run's last write:
// refused by the port, the run fails and never says SUCCESS.
test("a refused write of the finish command", async (browser, baseUrl) => {
  const pkg = makePackage("finish.pkg", "Norvik_RX200", 4096, 41);
  const web = await webRun(browser, baseUrl, {
    simOptions: ["--product", "Norvik_RX200"],
    packageFile: pkg,
    label: "finish",
    config: { rejectWrite: { pattern: "Q[^#]{8}#", name: "UnknownError", message: "An unknown system error has occurred." } },
  });
  const rejected = web.fakeLog.filter((entry) => entry.op === "write-rejected");
  expectEqual(rejected.length, 1, "one write refused");
  expectTrue(/^Q[^#]{8}#$/.test(rejected[0].text), `the refused write was the finish command alone: ${JSON.stringify(rejected[0].text)}`);
  expectTrue(!web.transcript.includes("event finish"), "the simulator never got the finish command");
  expectTrue(web.status !== 0, `a failed run (status ${web.status})`);
  expectTrue(!web.console.includes("SUCCESS!"), `never SUCCESS: ${JSON.stringify(web.console)}`);
  expectTrue(/\nFAILED! .+/.test(web.console), `FAILED! with the reason: ${JSON.stringify(web.console)}`);
  expectTrue(await forceAdvised(web.page), "the advice to run again with Force: the amplifier waits in its bootloader");
  await shot(web.page, "10-finish-refused");
  await web.close();
});

// Line errors (a break, a framing, a parity error, a buffer overrun) fail the
// port's readable stream while the port stays open: the run reads on from the
// new stream, and equals a native run without them.
test("line errors mid-run", async (browser, baseUrl) => {
  const pkg = makePackage("line.pkg", "Norvik_RX200", 4096, 43);
  const simOptions = ["--product", "Norvik_RX200"];
  const lineErrors = [
    { afterBytes: 40, name: "BreakError" },
    { afterBytes: 300, name: "FramingError" },
    { afterBytes: 900, name: "ParityError" },
    { afterBytes: 1500, name: "BufferOverrunError" },
  ];
  const [native, web] = await Promise.all([
    runNative(simOptions, pkg, [], "line"),
    webRun(browser, baseUrl, { simOptions, packageFile: pkg, label: "line", config: { lineErrors } }),
  ]);
  const seen = web.fakeLog.filter((entry) => entry.op === "line-error").map((entry) => entry.name);
  expectEqual(seen.join(" "), lineErrors.map((error) => error.name).join(" "), "every line error happened");
  expectEqual(web.status, 0, `status: ${JSON.stringify(web.console)}`);
  expectSameAsNative(web, native, "line errors");
  await web.close();
});

// The chosen port cannot be opened (another program holds it, or no access).
test("a port that fails to open", async (browser, baseUrl) => {
  const pkg = makePackage("held.pkg", "Norvik_RX200", 4096, 47);
  const web = await webRun(browser, baseUrl, {
    simOptions: ["--product", "Norvik_RX200"],
    packageFile: pkg,
    label: "held",
    config: { failOpen: [DEVICE.id] },
  });
  expectTrue(web.fakeLog.some((entry) => entry.op === "open-failed"), "the page tried to open the port");
  expectTrue(web.status !== 0, "not a success");
  expectEqual(web.transcript.includes("W0"), false, "nothing written");
  const text = await web.page.innerText("main");
  expectTrue(/other program/i.test(text) && /dialout/.test(text) && /udev/.test(text), `help about other programs, dialout and the udev rule:\n${text}`);
  expectTrue(!(await forceAdvised(web.page)), "no advice to use Force");
  await shot(web.page, "11-port-failed");
  await web.close();
});
