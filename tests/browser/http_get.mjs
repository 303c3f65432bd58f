// A plain GET over HTTP or HTTPS (any certificate) that gives the status, the
// headers and the body, for the checks of the server's configuration.
import http from "node:http";
import https from "node:https";

// headers: more request headers (Accept-Encoding is identity unless given).
export function get(url, { servername, headers = {} } = {}) {
  const target = new URL(url);
  const client = target.protocol === "https:" ? https : http;
  return new Promise((resolve, reject) => {
    const request = client.get(
      target,
      { rejectUnauthorized: false, servername, headers: { "Accept-Encoding": "identity", ...headers } },
      (response) => {
        const chunks = [];
        response.on("data", (chunk) => chunks.push(chunk));
        response.on("end", () => resolve({ status: response.statusCode, headers: response.headers, body: Buffer.concat(chunks) }));
      },
    );
    request.on("error", reject);
    request.setTimeout(5000, () => request.destroy(new Error(`no answer from ${url} within 5 s`)));
  });
}
