// Cases of Chromium's own serial backend alone (run.mjs --serial real): what
// only a real browser's port does, on the simulated amplifier shown as a USB
// serial device (real_serial/).
import { expectEqual, expectSameAsNative, expectTrue, forceAdvised, makePackage, runNative, testReal, webRun } from "./harness.mjs";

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

// The device goes away mid-run in either order that Chromium may show it:
// its node hangs up first (the pending read fails at once, "disconnect"
// follows with the remove message), or the remove message comes first
// ("disconnect" while the read still waits) and the node hangs up after. A
// remove message alone leaves an open port working in Chromium.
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
        await devices.hangUp();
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
