// Cases of Chromium's own serial backend alone (run.mjs --serial real): what
// only a real browser's port does, on the simulated amplifier shown as a USB
// serial device (real_serial/).
import {
  DEVICE, expectEqual, expectSameAsNative, expectTrue, forceAdvised, makePackage, openPage, ready, runEnded, runNative, testReal, webRun,
} from "./harness.mjs";

// The amplifier leaves the bus at its restart into the bootloader and comes
// back as a new port: with the same USB serial number, another one or none.
// The grant covers the amplifier's USB ids, so the page finds it again among
// the granted ports each time, without a second click.
testReal("the restart re-enumerates: the same serial number, another one, none", async (browser, baseUrl) => {
  const pkg = makePackage("serials.pkg", "Norvik_RX200", 4096, 53);
  const simOptions = ["--product", "Norvik_RX200"];
  const native = await runNative(simOptions, pkg, [], "serials");
  expectEqual(native.status, 0, "native status");
  for (const serialAfterRestart of ["same", "other", "none"]) {
    const label = `serial-${serialAfterRestart}`;
    const web = await webRun(browser, baseUrl, { simOptions, packageFile: pkg, label, config: { serialAfterRestart } });
    expectEqual(web.status, 0, `${label}: status: ${JSON.stringify(web.console)}`);
    expectSameAsNative(web, native, label);
    const returned = web.fakeLog.filter((entry) => entry.op === "reenumerate");
    expectTrue(returned.length >= 1, `${label}: the device came back as a new port`);
    expectEqual(web.fakeLog.filter((entry) => entry.op === "request").length, 1, `${label}: one port request: no second click`);
    expectTrue(!(await web.page.isVisible("#reconnect")), `${label}: no Reconnect button`);
    await web.close();
  }
});

// The device goes away mid-run in either order that Chromium shows it: its
// node hangs up first (the read fails, "disconnect" follows with the remove
// message), or the remove message comes while the node still answers.
testReal("the device lost mid-run, the hang-up or the remove message first", async (browser, baseUrl) => {
  const pkg = makePackage("lost.pkg", "Norvik_RX200", 8192, 59);
  const rows = [
    { label: "lost-hangup-first", simOptions: ["--product", "Norvik_RX200", "--unplug-after", "400"] },
    {
      label: "lost-remove-first",
      simOptions: ["--product", "Norvik_RX200"],
      during: async (page, devices) => {
        await page.waitForFunction(() => Number(document.getElementById("progress").value) >= 4, null, { timeout: 60000 });
        await devices.removeAmplifier();
      },
    },
  ];
  for (const { label, simOptions, during } of rows) {
    const web = await webRun(browser, baseUrl, { simOptions, packageFile: pkg, label, during });
    expectEqual(web.status, -1, `${label}: status`);
    expectTrue(/\nFAILED! .+\n$/.test(web.console), `${label}: FAILED! with the reason: ${JSON.stringify(web.console)}`);
    expectTrue(web.seconds < 20, `${label}: ended within the tool's bounds (${web.seconds} s)`);
    expectTrue(await forceAdvised(web.page), `${label}: the advice to run again with Force`);
    expectTrue(!web.transcript.includes("event finish"), `${label}: never finished`);
    expectEqual(web.errors.length, 0, `${label}: page errors: ${web.errors.join("; ")}`);
    console.log(`      ${label}: ${web.console.trim().split("\n").pop()}`);
    await web.close();
  }
});

// Another page holds the amplifier's port open: Chromium refuses the open,
// and the page says what may hold it.
testReal("a port that another page holds open", async (browser, baseUrl) => {
  const pkg = makePackage("held-real.pkg", "Norvik_RX200", 4096, 61);
  let holder = null;
  try {
    const web = await webRun(browser, baseUrl, {
      simOptions: ["--product", "Norvik_RX200"],
      packageFile: pkg,
      label: "held-real",
      start: async (page) => {
        holder = await openPage(browser, baseUrl, { devices: [DEVICE], pick: DEVICE.id });
        await holder.page.goto(baseUrl);
        await ready(holder.page);
        await holder.page.evaluate(async () => (await navigator.serial.getPorts())[0].open({ baudRate: 115200 }));
        await page.setInputFiles("#package", pkg);
        await page.waitForFunction(() => document.body.dataset.package === "ok");
        await page.click("#update");
      },
      ended: (page) => runEnded(page, 60000),
    });
    const failed = web.fakeLog.filter((entry) => entry.op === "open-failed");
    expectEqual(failed.length, 1, `one refused open: ${JSON.stringify(web.fakeLog)}`);
    console.log(`      Chromium's refusal: ${failed[0].name}: ${failed[0].message}`);
    expectTrue(web.status !== 0, "not a success");
    expectTrue(!web.transcript.includes("cmd"), "nothing sent");
    const text = await web.page.innerText("main");
    expectTrue(/other program/i.test(text), `help about other programs:\n${text}`);
    expectTrue(!(await forceAdvised(web.page)), "no advice to use Force");
    await web.close();
  } finally {
    if (holder) await holder.context.close();
  }
});
