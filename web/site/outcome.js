// What the page tells the owner about a run's end, from the core's outcome
// event alone: a short title, the next steps, and whether to advise Force.
// Force is advised only where the core says the amplifier may now wait in its
// bootloader.

const name = (part) => (part && part.product && part.product.name) || null;

function refused(outcome) {
  const nothing = { key: "nothingWritten" };
  const packageName = name(outcome.package);
  const targetName = name(outcome.target);
  switch (outcome.reason) {
    case "product":
      return packageName && targetName
        ? { title: { key: "refusedProduct", params: { package: packageName, target: targetName } },
            next: [nothing, { key: "productNext", params: { target: targetName } }] }
        : { title: { key: "refusedProductPlain" }, next: [nothing, { key: "productNextPlain" }] };
    case "package":
      return { title: { key: "refusedPackage" }, next: [nothing, { key: "packageNext" }] };
    case "not-an-update":
      return { title: { key: "notAnUpdate" }, next: [nothing, { key: "notAnUpdateNext" }] };
    case "bootloader-mode":
      return { title: { key: "bootloaderMode" }, next: [nothing, { key: "bootloaderModeNext" }] };
    case "offline":
      return { title: { key: "offline" }, next: [nothing, { key: "offlineNext" }] };
    case "no-amplifier":
      return {
        title: { key: "noAmplifier" },
        next: [nothing, { key: "cableAndPower" }, { key: "otherPrograms" }, { key: "checkPort" }],
      };
    case "port-failed":
      return {
        title: { key: "portFailed" },
        next: [nothing, { key: "otherPrograms" }, { key: "linuxAccess" }, { key: "portAgain" }],
      };
    default:
      return { title: { key: "refusedOther" }, next: [nothing] };
  }
}

// outcome: the core's event. Returns { success, title, next, forceAdvice, detail }.
export function describeOutcome(outcome) {
  const inBootloader = outcome.mayBeInBootloader === true;
  let told;
  if (outcome.kind === "success") {
    const version = outcome.package && outcome.package.version;
    told = {
      title: version ? { key: "outcomeSuccess", params: { version } } : { key: "outcomeSuccessPlain" },
      next: [{ key: "successNext" }],
    };
  } else if (outcome.kind === "refused") {
    told = refused(outcome);
  } else if (outcome.kind === "failed" || outcome.kind === "lost") {
    const lost = outcome.kind === "lost";
    told = inBootloader
      ? { title: { key: lost ? "lostInBootloader" : "failedInBootloader" }, next: [] }
      : { title: { key: lost ? "lostEarly" : "failedEarly" }, next: [{ key: "reconnectNext" }] };
  } else {
    told = { title: { key: "fault" }, next: [{ key: "faultNext" }] };
  }
  let detail = null;
  if (outcome.reason === "port-failed" && outcome.portError) detail = { key: "portDetail", params: { message: outcome.portError } };
  else if (outcome.message) detail = { key: "outcomeDetail", params: { message: outcome.message } };
  return { success: outcome.kind === "success", ...told, forceAdvice: inBootloader, detail };
}
