// What this browser can do for the page, tested by capability rather than by
// browser names: a secure context, Web Serial, a fine pointer for the drop
// hint, and the system for the Linux-only access hint.

export const secure = window.isSecureContext;
export const serial = secure && "serial" in navigator ? navigator.serial : null;

// The same page over HTTPS, from this page's own address.
export function httpsAddress(location) {
  const url = new URL(location.href);
  url.protocol = "https:";
  if (url.port === "80") url.port = "";
  return url.href;
}

// The maker's download page of the native tool, from the page's
// programmer-tool-download meta element; only an https:// address counts.
export function toolDownload(documentElement) {
  const meta = documentElement.querySelector('meta[name="programmer-tool-download"]');
  const address = meta ? meta.content.trim() : "";
  try {
    return new URL(address).protocol === "https:" ? address : null;
  } catch {
    return null;
  }
}

// Dropping a file needs a mouse or a pen.
export const finePointer = () => window.matchMedia("(pointer: fine)").matches;

// The system the browser runs on, for the Linux access hint.
export function onLinux() {
  const platform = (navigator.userAgentData && navigator.userAgentData.platform) || navigator.platform || "";
  return /linux/i.test(platform) && !/android/i.test(platform);
}
