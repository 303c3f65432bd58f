// The "Technical details": the tool's console lines and log lines exactly as
// it prints them, in regions that are not live (a screen reader is told the
// step and the outcome by #status, not every progress dot), and Save log.
import { text } from "./i18n.js";

const consoleText = document.getElementById("console");
const logText = document.getElementById("log");
const saveButton = document.getElementById("save-log");
let saved = null;

export const appendConsole = (words) => consoleText.append(words);
export const appendLog = (words) => logText.append(words);

export function clearTechnical() {
  consoleText.replaceChildren();
  logText.replaceChildren();
}

// Keeps what a run printed, with its package and amplifier, for Save log.
export function keepForSaving(facts) {
  saved = { console: consoleText.textContent, log: logText.textContent, ...facts };
  saveButton.hidden = false;
}

function saveLog(version) {
  const lines = [text("savedVersion", { version })];
  if (saved.package) lines.push(text("savedPackage", { product: saved.package.product.name, version: saved.package.version }));
  if (saved.target) lines.push(text("savedAmplifier", { product: saved.target.product.name, firmware: saved.target.firmware || "" }));
  lines.push("", `== ${text("savedConsole")} ==`, saved.console, "", `== ${text("savedLog")} ==`, saved.log);
  const url = URL.createObjectURL(new Blob([lines.join("\n")], { type: "text/plain;charset=utf-8" }));
  const link = document.createElement("a");
  link.href = url;
  link.download = `programmer-log-${version || "page"}.txt`;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

export function wireSaveLog(version) {
  saveButton.addEventListener("click", () => saveLog(version()));
}
