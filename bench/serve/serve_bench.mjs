// Timings of boardtune serve as a whole process: the server's CPU time per
// /metrics scrape and per API read (from /proc, the sampler idle), its
// memory once it holds an hour of history (3600 samples, filled at a short
// interval; history reads then) and how long its page takes, with that hour loaded, to be
// interactive in Debian's headless Chromium. Run through bench/serve/run.sh.
//   node serve_bench.mjs [--requests N] [--skip-page]
import fs from "node:fs";
import { createRequire } from "node:module";
import http from "node:http";
import os from "node:os";
import path from "node:path";

import { outputFolder, required, startServe, waitFor } from "../../tests/serve/harness.mjs";

const args = process.argv.slice(2);
const requests = Number(args[args.indexOf("--requests") + 1]) || 2000;
const skipPage = args.includes("--skip-page");
const ticksPerSecond = 100;  // USER_HZ on Linux

function cpuSeconds(pid) {
  // Fields after the command's closing parenthesis: utime and stime are the
  // 12th and 13th of them.
  const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return (Number(fields[11]) + Number(fields[12])) / ticksPerSecond;
}

function memory(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, "utf8");
  const kib = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, "m").exec(status)[1]);
  return { rssMiB: kib("VmRSS") / 1024, peakMiB: kib("VmHWM") / 1024 };
}

function get(server, where, agent) {
  return new Promise((resolve, reject) => {
    http.get({ host: server.host, port: server.port, path: where, agent }, (response) => {
      let size = 0;
      response.on("data", (chunk) => (size += chunk.length));
      response.on("end", () => (response.statusCode === 200 ? resolve(size) : reject(new Error(`${where}: ${response.statusCode}`))));
    }).on("error", reject);
  });
}

async function perRequest(server, where, count) {
  const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  let bytes = 0;
  for (let at = 0; at < 50; ++at) bytes = await get(server, where, agent);  // warm
  const cpuBefore = cpuSeconds(server.child.pid);
  const started = process.hrtime.bigint();
  for (let at = 0; at < count; ++at) await get(server, where, agent);
  const wallMs = Number(process.hrtime.bigint() - started) / 1e6;
  const cpuMs = (cpuSeconds(server.child.pid) - cpuBefore) * 1000;
  agent.destroy();
  return { where, bytes, cpuMsPerRequest: cpuMs / count, wallMsPerRequest: wallMs / count };
}

const folder = outputFolder("bench");
console.log(`serve bench: ${os.cpus().length} CPUs, ${requests} requests per path`);

// 1. Requests with the sampler idle (one sample an hour), so that the
// process's CPU time is the requests'.
{
  const server = await startServe(folder, { interval: "3600" });
  try {
    console.log("server CPU per request (sequential, keep-alive):");
    for (const where of ["/metrics", "/api/items", "/api/sensors", "/api/items/0x0302001B", "/api/status"]) {
      const r = await perRequest(server, where, requests);
      console.log(`  ${where.padEnd(24)} ${r.cpuMsPerRequest.toFixed(3)} ms CPU  ${r.wallMsPerRequest.toFixed(3)} ms round trip  ${r.bytes} bytes`);
    }
  } finally {
    await server.stop();
  }
}

// 2. An hour of history: 3600 samples, taken at 10 ms of board time apiece.
const server = await startServe(folder, { interval: "0.01", history: "36", board: path.join(folder, "board") });
try {
  const started = Date.now();
  const cpuBefore = cpuSeconds(server.child.pid);
  const status = await waitFor("3600 samples", async () => {
    const body = JSON.parse(await new Promise((resolve, reject) => {
      http.get({ host: server.host, port: server.port, path: "/api/status" }, (response) => {
        let text = "";
        response.on("data", (chunk) => (text += chunk));
        response.on("end", () => resolve(text));
      }).on("error", reject);
    }));
    return body.historySamples >= 3600 && body;
  }, 600000, 500);
  const fillSeconds = (Date.now() - started) / 1000;
  const sampleCpuMs = ((cpuSeconds(server.child.pid) - cpuBefore) * 1000) / status.sequence;
  const held = memory(server.child.pid);
  console.log(`an hour of history (${status.historySamples} samples of ${status.historyCapacity}) in ${fillSeconds.toFixed(1)} s: ` +
              `about ${sampleCpuMs.toFixed(2)} ms CPU per sample`);
  // The sampler goes on at 100 samples a second: its share, measured over
  // a pause, is taken off the requests' CPU time.
  const idleStart = cpuSeconds(server.child.pid);
  await new Promise((resolve) => setTimeout(resolve, 3000));
  const samplerMsPerMs = (cpuSeconds(server.child.pid) - idleStart) * 1000 / 3000;
  const latest = async () => JSON.parse(await new Promise((resolve, reject) => {
    http.get({ host: server.host, port: server.port, path: "/api/status" }, (response) => {
      let text = "";
      response.on("data", (chunk) => (text += chunk));
      response.on("end", () => resolve(text));
    }).on("error", reject);
  })).boardTimeSeconds;
  for (const [what, since, count] of [["the whole hour", null, Math.max(20, Math.floor(requests / 50))],
                                      ["the last second", 1, Math.floor(requests / 4)],
                                      ["/metrics", undefined, requests]]) {
    // A page that polls asks for the samples since its last one.
    const where = since === undefined ? "/metrics" : since === null ? "/api/history?since=0"
                                      : `/api/history?since=${(await latest()) - since}`;
    const r = await perRequest(server, where, count);
    console.log(`  ${what.padEnd(16)} ${Math.max(0, r.cpuMsPerRequest - samplerMsPerMs * r.wallMsPerRequest).toFixed(3)} ms CPU ` +
                `(${r.cpuMsPerRequest.toFixed(3)} with the sampler's share)  ${r.bytes} bytes`);
  }
  console.log(`  memory: ${held.rssMiB.toFixed(1)} MiB resident, ${held.peakMiB.toFixed(1)} MiB at most`);

  // 3. The page with that hour, in headless Chromium.
  if (!skipPage) {
    // The page's driver is installed beside the tests.
    const puppeteer = createRequire(new URL("../../tests/serve/package.json", import.meta.url))("puppeteer-core");
    const browser = await puppeteer.launch({
      executablePath: required("CHROMIUM"), headless: true,
      args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"],
      defaultViewport: { width: 1400, height: 1000 },
    });
    try {
      const times = [];
      for (let run = 0; run < 5; ++run) {
        const page = await browser.newPage();
        await page.goto(server.url, { waitUntil: "domcontentloaded" });
        await page.waitForSelector("body[data-ready='1']", { timeout: 30000 });
        times.push(await page.evaluate(() => window.boardtuneReadyMs));
        await page.close();
      }
      times.sort((a, b) => a - b);
      console.log(`page interactive (navigation to items, readings and plots drawn, an hour of history): ` +
                  `median ${times[2].toFixed(0)} ms, worst ${times[4].toFixed(0)} ms of 5`);
    } finally {
      await browser.close();
    }
  }
} finally {
  await server.stop();
}
