// The page's texts in the owner's language: picks a table of texts.js, fills
// elements from it and fills them again when the language changes. An element
// shows the text under its data-t key, with the values of data-t-params.
import { LANGUAGES } from "./texts.js";

const STORED = "programmer.language";
let current = "en";

// The first of the browser's preferred languages that the page has, or English.
export function preferredLanguage(tags) {
  try {
    const stored = localStorage.getItem(STORED);
    if (stored && stored in LANGUAGES) return stored;
  } catch {
    // Storage may be off; the browser's languages decide.
  }
  for (const tag of tags || []) {
    const base = String(tag).toLowerCase().split("-")[0];
    if (base in LANGUAGES) return base;
  }
  return "en";
}

function template(key) {
  const table = LANGUAGES[current];
  return key in table ? table[key] : LANGUAGES.en[key];
}

function fill(words, params) {
  return words.replace(/\{(\w+)\}/g, (whole, name) => (name in params ? String(params[name]) : whole));
}

// The text as plain words, for a file or a button's label.
export function text(key, params = {}) {
  return fill(template(key).replace(/\*\*|`/g, ""), params);
}

// The text as nodes: **bold** and `code` marked up, values as plain text.
function nodes(key, params) {
  return template(key)
    .split(/(\*\*[^*]+\*\*|`[^`]+`)/)
    .filter((part) => part !== "")
    .map((part) => {
      if (part.startsWith("**")) {
        const strong = document.createElement("strong");
        strong.textContent = fill(part.slice(2, -2), params);
        return strong;
      }
      if (part.startsWith("`")) {
        const code = document.createElement("code");
        code.textContent = fill(part.slice(1, -1), params);
        return code;
      }
      return document.createTextNode(fill(part, params));
    });
}

function render(element) {
  if (element.dataset.tLabel) element.setAttribute("aria-label", text(element.dataset.tLabel));
  if (!element.dataset.t) return;
  const params = element.dataset.tParams ? JSON.parse(element.dataset.tParams) : {};
  element.replaceChildren(...nodes(element.dataset.t, params));
  if (element.dataset.tQuote === undefined) return;
  const quoted = document.createElement("span");
  quoted.lang = "en";
  quoted.textContent = ` ${element.dataset.tQuote}`;
  element.append(quoted);
}

// Shows the text under key in the element, now and after a change of language.
export function show(element, key, params) {
  delete element.dataset.tQuote;
  element.dataset.t = key;
  if (params) element.dataset.tParams = JSON.stringify(params);
  else delete element.dataset.tParams;
  render(element);
}

// The text under key followed by the tool's or the browser's own message,
// which stays in English, marked so for screen readers.
export function showQuoted(element, key, words) {
  show(element, key);
  element.dataset.tQuote = words;
  render(element);
}

// Empties the element and forgets its text.
export function clear(element) {
  delete element.dataset.t;
  delete element.dataset.tQuote;
  delete element.dataset.tParams;
  element.replaceChildren();
}

export function setLanguage(language, remember) {
  current = language in LANGUAGES ? language : "en";
  document.documentElement.lang = current;
  document.title = text("pageTitle");
  for (const element of document.querySelectorAll("[data-t], [data-t-label]")) render(element);
  if (!remember) return;
  try {
    localStorage.setItem(STORED, current);
  } catch {
    // Not kept: the next visit follows the browser's languages.
  }
}

export function language() {
  return current;
}
