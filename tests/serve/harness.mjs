// What the serve tests share: a `boardtune serve` of their own on a fresh
// board in a folder of the build, requests with any headers (a browser or
// fetch would not send a foreign Host), and another process's
// `boardtune get` on the same board.
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import net from "node:net";
import path from "node:path";

// A tool the tests need: named in the failure when it is missing.
export function required(variable) {
  const value = process.env[variable];
  if (!value) throw new Error(`${variable} is not set: run the serve tests through ctest`);
  return value;
}

export function outputFolder(name) {
  const folder = path.join(required("SERVE_TEST_OUTPUT"), name);
  fs.rmSync(folder, { recursive: true, force: true });
  fs.mkdirSync(folder, { recursive: true });
  return folder;
}

// Starts the server on any free loopback port of a new board in `folder`
// (or on `board`, another server's); resolves once it prints its address
// and token.
export function startServe(folder, { allowSet = false, interval = "0.25", history, listen = "127.0.0.1:0", board } = {}) {
  const boardtune = required("BOARDTUNE");
  const state = board || path.join(folder, "board");
  const args = ["serve", "--listen", listen, "--interval", interval];
  if (history) args.push("--history", history);
  if (allowSet) args.push("--allow-set");
  const child = spawn(boardtune, args, {
    env: { ...process.env, BOARDSIM_STATE: state },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stdout = "", stderr = "";
  child.stdout.on("data", (chunk) => (stdout += chunk));
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal, stdout, stderr })));
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("boardtune serve printed no address in 20 s:\n" + stdout + stderr)), 20000);
    const look = () => {
      const url = /serve: (http:\/\/\S+\/)/.exec(stdout);
      const token = /token ([0-9a-f]{32})/.exec(stdout);
      if (url && token && /a sample every/.test(stdout)) {
        clearTimeout(timer);
        const address = new URL(url[1]);
        resolve({
          url: url[1], host: address.hostname, port: Number(address.port), token: token[1], board: state, child,
          output: () => stdout + stderr,
          stop: async () => {
            if (child.exitCode === null) child.kill("SIGTERM");
            return exited;
          },
        });
      }
    };
    child.stdout.on("data", look);
    exited.then((end) => {
      clearTimeout(timer);
      reject(Object.assign(new Error(`boardtune serve ended (status ${end.code}):\n${end.stdout}${end.stderr}`), end));
    });
  });
}

// Runs `boardtune ARGS` on `board` in a process of its own.
export function boardtune(board, ...args) {
  const run = spawnSync(required("BOARDTUNE"), args, {
    env: { ...process.env, BOARDSIM_STATE: board },
    encoding: "utf8",
    timeout: 60000,
  });
  if (run.error) throw run.error;
  return run;
}

// An item as another process's `boardtune get --json` sees it.
export function getItem(board, item) {
  const run = boardtune(board, "get", item, "--json");
  if (run.status !== 0) throw new Error(`boardtune get ${item}: status ${run.status}\n${run.stdout}${run.stderr}`);
  return JSON.parse(run.stdout);
}

// One HTTP request with exactly these headers (Host included, unless
// given). Resolves to {status, headers, text, json}.
export function request(server, { method = "GET", path: where = "/", headers = {}, body, agent } = {}) {
  return new Promise((resolve, reject) => {
    const all = { Host: `${server.host}:${server.port}`, ...headers };
    if (body !== undefined && !("Content-Length" in all) && !("Transfer-Encoding" in all)) all["Content-Length"] = Buffer.byteLength(body);
    for (const name of Object.keys(all)) if (all[name] === undefined) delete all[name];
    const outgoing = http.request({ host: server.host, port: server.port, method, path: where, headers: all, setHost: false, agent }, (response) => {
      let text = "";
      response.setEncoding("utf8");
      response.on("data", (chunk) => (text += chunk));
      response.on("end", () => {
        let json = null;
        try { json = JSON.parse(text); } catch { /* not JSON */ }
        resolve({ status: response.statusCode, headers: response.headers, text, json });
      });
    });
    outgoing.on("error", reject);
    if (body !== undefined) outgoing.write(body);
    outgoing.end();
  });
}

// A change as the page sends it.
export function change(server, item, value, headers = {}, agent = undefined) {
  return request(server, {
    agent,
    method: "PUT",
    path: "/api/items/" + encodeURIComponent(item),
    headers: { "Content-Type": "application/json", "X-Boardtune-Token": server.token, ...headers },
    body: JSON.stringify({ value }),
  });
}

// A loopback port free now (for a peer that needs a port named up front).
export function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.on("error", reject);
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

export async function waitFor(what, check, timeoutMs = 20000, pauseMs = 200) {
  const until = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      last = await check();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    if (Date.now() > until) throw new Error(`${what}: not within ${timeoutMs} ms (last: ${last})`);
    await new Promise((resolve) => setTimeout(resolve, pauseMs));
  }
}
