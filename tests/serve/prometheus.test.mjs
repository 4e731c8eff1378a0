// boardtune serve's /metrics as a scraper takes it: `promtool check metrics`
// accepts it, and Debian's Prometheus, scraping it on loopback, answers a
// sensor's series through its query API.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";

import { freePort, outputFolder, request, required, startServe, waitFor } from "./harness.mjs";

let folder, server, prometheus, prometheusPort, prometheusLog = "";

before(async () => {
  folder = outputFolder("prometheus");
  server = await startServe(folder, { interval: "0.5" });
});

after(async () => {
  if (prometheus && prometheus.exitCode === null) {
    const ended = new Promise((resolve) => prometheus.on("exit", resolve));
    prometheus.kill("SIGTERM");
    await ended;
  }
  if (server) {
    const end = await server.stop();
    assert.equal(end.code, 0, end.stdout + end.stderr);
  }
});

test("promtool check metrics accepts /metrics", async () => {
  // The package power needs two samples to bound an interval.
  const answer = await waitFor("/metrics with the package power", async () => {
    const scrape = await request(server, { path: "/metrics" });
    assert.equal(scrape.status, 200);
    return /^boardtune_package_power_watts /m.test(scrape.text) && scrape;
  });
  assert.match(answer.headers["content-type"], /^text\/plain; version=0\.0\.4/);
  for (const family of ["boardtune_hwmon_temp_celsius", "boardtune_hwmon_fan_rpm", "boardtune_hwmon_in_volts",
                        "boardtune_package_power_watts"]) {
    assert.match(answer.text, new RegExp(`^# HELP ${family} .+\\n# TYPE ${family} gauge$`, "m"), family);
  }
  assert.match(answer.text, /^boardtune_hwmon_temp_celsius\{chip="[^"]+",sensor="temp1",name="CPU"\} \d+/m);
  assert.match(answer.text, /^boardtune_hwmon_in_volts\{[^}]*name="\+12V"\} 1[12](\.\d+)?$/m);  // volts, not mV
  const check = spawnSync(required("PROMTOOL"), ["check", "metrics"], { input: answer.text, encoding: "utf8" });
  if (check.error) throw new Error(`promtool: ${check.error.message} (install prometheus: scripts/setup-debian.sh)`);
  assert.equal(check.status, 0, check.stdout + check.stderr);
});

test("Prometheus scrapes it and answers a sensor series", async () => {
  prometheusPort = await freePort();
  const config = path.join(folder, "prometheus.yml");
  fs.writeFileSync(config, [
    "global:",
    "  scrape_interval: 1s",
    "  scrape_timeout: 1s",
    "scrape_configs:",
    "  - job_name: boardtune",
    "    static_configs:",
    `      - targets: ["127.0.0.1:${server.port}"]`,
    "",
  ].join("\n"));
  prometheus = spawn(required("PROMETHEUS"), [
    `--config.file=${config}`,
    `--storage.tsdb.path=${path.join(folder, "data")}`,
    `--web.listen-address=127.0.0.1:${prometheusPort}`,
  ], { stdio: ["ignore", "pipe", "pipe"] });
  prometheus.on("error", (error) => (prometheusLog += `cannot start prometheus: ${error.message}\n`));
  prometheus.stdout.on("data", (chunk) => (prometheusLog += chunk));
  prometheus.stderr.on("data", (chunk) => (prometheusLog += chunk));
  const query = async (expression) => {
    const response = await fetch(`http://127.0.0.1:${prometheusPort}/api/v1/query?query=${encodeURIComponent(expression)}`);
    const body = await response.json();
    assert.equal(body.status, "success", JSON.stringify(body));
    return body.data.result;
  };
  try {
    const series = await waitFor("Prometheus has the CPU temperature", async () => {
      const result = await query('boardtune_hwmon_temp_celsius{name="CPU"}');
      return result.length > 0 && result;
    }, 45000, 500);
    assert.equal(series.length, 1, JSON.stringify(series));
    assert.equal(series[0].metric.job, "boardtune");
    assert.equal(series[0].metric.sensor, "temp1");
    const celsius = Number(series[0].value[1]);
    assert.ok(celsius > 20 && celsius < 110, `CPU at ${celsius} °C`);
    const up = await query('up{job="boardtune"}');
    assert.equal(up[0].value[1], "1", JSON.stringify(up));
    const fans = await query("boardtune_hwmon_fan_rpm");
    assert.equal(fans.length, 4, JSON.stringify(fans));
  } catch (error) {
    error.message += `\nprometheus said:\n${prometheusLog.slice(-3000)}`;
    throw error;
  }
});
