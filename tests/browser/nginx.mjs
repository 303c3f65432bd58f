// The page's own nginx configuration (packaging/web), started without root
// on 127.0.0.1 over plain HTTP: a small outer nginx.conf in the output folder
// (pid, temp paths, logs, the listen address and the root) includes the
// shipped programmer-site.conf unchanged, as a maker's server block does.
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
export const packagingDir = path.resolve(here, "../../packaging/web");
export const NGINX = "/usr/sbin/nginx";

export async function freePort() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

// A folder that nginx takes as its prefix, with snippets/ pointing at the
// shipped files so that their include lines resolve as under /etc/nginx.
// A restart in the same folder adds to its logs.
export function nginxFolder(dir) {
  fs.mkdirSync(path.join(dir, "temp"), { recursive: true });
  const snippets = path.join(dir, "snippets");
  fs.rmSync(snippets, { force: true });
  fs.symlinkSync(packagingDir, snippets);
  return dir;
}

// The outer configuration: everything a system nginx.conf gives, in dir.
export function outerConfig(dir, servers) {
  const temp = (name) => `${name}_temp_path ${path.join(dir, "temp", name)};`;
  return `daemon off;
worker_processes 1;
pid ${path.join(dir, "nginx.pid")};
error_log ${path.join(dir, "error.log")} warn;
events { worker_connections 64; }
http {
  access_log ${path.join(dir, "access.log")};
  ${["client_body", "proxy", "fastcgi", "uwsgi", "scgi"].map(temp).join("\n  ")}
${servers}
}
`;
}

async function answers(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, "127.0.0.1");
    socket.on("connect", () => {
      socket.destroy();
      resolve(true);
    });
    socket.on("error", () => resolve(false));
  });
}

// Starts nginx on dir/nginx.conf; resolves once its port takes connections.
export async function startNginx(dir, port) {
  const conf = path.join(dir, "nginx.conf");
  const checked = spawnSync(NGINX, ["-t", "-q", "-p", dir, "-e", path.join(dir, "error.log"), "-c", conf], { encoding: "utf8" });
  if (checked.status !== 0) throw new Error(`nginx refused ${conf}:\n${checked.stderr}`);
  const child = spawn(NGINX, ["-p", dir, "-e", path.join(dir, "error.log"), "-c", conf], { stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const deadline = Date.now() + 10000;
  while (!(await answers(port))) {
    if (child.exitCode !== null) throw new Error(`nginx ended with status ${child.exitCode}: ${stderr}`);
    if (Date.now() > deadline) throw new Error("nginx took no connection within 10 s");
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  return {
    async stop() {
      if (child.exitCode !== null) return;
      const ended = new Promise((resolve) => child.on("exit", resolve));
      child.kill("SIGTERM");
      await ended;
    },
  };
}

// The page's site over plain HTTP on 127.0.0.1:port, root as given.
export async function servePage(dir, root, port) {
  nginxFolder(dir);
  fs.writeFileSync(
    path.join(dir, "nginx.conf"),
    outerConfig(dir, `  server {
    listen 127.0.0.1:${port};
    root ${root};
    include snippets/programmer-site.conf;
  }`),
  );
  return startNginx(dir, port);
}

// The maker's programmer.conf as a maker fills it in, on 127.0.0.1: its two
// listen ports, a throwaway self-signed certificate and the root replace the
// placeholders; everything else is the shipped file.
export async function serveMakerSite(dir, root) {
  nginxFolder(dir);
  const key = path.join(dir, "key.pem");
  const cert = path.join(dir, "cert.pem");
  const made = spawnSync(
    "openssl",
    ["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
     "-subj", "/CN=update.example.com", "-keyout", key, "-out", cert],
    { encoding: "utf8" },
  );
  if (made.status !== 0) throw new Error(`openssl made no certificate: ${made.stderr}`);
  const httpPort = await freePort();
  const httpsPort = await freePort();
  let text = fs.readFileSync(path.join(packagingDir, "programmer.conf"), "utf8");
  const fill = (from, to) => {
    if (!text.includes(from)) throw new Error(`programmer.conf has no "${from}"`);
    text = text.split(from).join(to);
  };
  fill("    listen [::]:80;\n", "");
  fill("    listen [::]:443 ssl http2;\n", "");
  fill("listen 80;", `listen 127.0.0.1:${httpPort};`);
  fill("listen 443 ssl http2;", `listen 127.0.0.1:${httpsPort} ssl http2;`);
  fill("/etc/ssl/certs/update.example.com.fullchain.pem", cert);
  fill("/etc/ssl/private/update.example.com.key", key);
  fill("root /var/www/programmer;", `root ${root};`);
  fs.writeFileSync(path.join(dir, "nginx.conf"), outerConfig(dir, text));
  const server = await startNginx(dir, httpsPort);
  return { httpPort, httpsPort, stop: () => server.stop() };
}

// programmer-behind-proxy.conf as a maker fills it in: plain HTTP on
// 127.0.0.1 for the TLS-terminating proxy in front, the root replaced.
export async function serveBehindProxy(dir, root) {
  nginxFolder(dir);
  const port = await freePort();
  let text = fs.readFileSync(path.join(packagingDir, "programmer-behind-proxy.conf"), "utf8");
  for (const [from, to] of [["listen 127.0.0.1:8080;", `listen 127.0.0.1:${port};`], ["root /var/www/programmer;", `root ${root};`]]) {
    if (!text.includes(from)) throw new Error(`programmer-behind-proxy.conf has no "${from}"`);
    text = text.split(from).join(to);
  }
  fs.writeFileSync(path.join(dir, "nginx.conf"), outerConfig(dir, text));
  const server = await startNginx(dir, port);
  return { port, stop: () => server.stop() };
}
