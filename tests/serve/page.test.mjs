// boardtune serve's page as a person uses it, in Debian's headless
// Chromium: it loads with the 93 items by group in their units, its plots
// draw points and gain more as samples arrive, a change made on the page
// reaches the board (another process's `boardtune get` reads it), and a
// value out of range is refused with the allowed range shown. The page's
// screenshots are kept in the build (serve-tests/page/page.png, the top of
// the page, and refusal.png).
import assert from "node:assert/strict";
import path from "node:path";
import { after, before, test } from "node:test";

import puppeteer from "puppeteer-core";

import { getItem, outputFolder, required, startServe, waitFor } from "./harness.mjs";

const Item = "0x0302001B";  // DRAM Voltage: 1000..1800 mV step 5 mV, 1200 mV on the default board

let folder, server, browser, page;

before(async () => {
  folder = outputFolder("page");
  server = await startServe(folder, { allowSet: true });
  browser = await puppeteer.launch({
    executablePath: required("CHROMIUM"),
    headless: true,
    // Root in a container has no user namespaces for Chromium's sandbox.
    args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage", "--window-size=1400,1000"],
    defaultViewport: { width: 1400, height: 1000 },
  });
  page = await browser.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push("page error: " + error.message));
  // The refusal the last test asks for is logged by the browser as a failed
  // load; anything else is a fault of the page.
  page.on("console", (message) => {
    if (message.type() === "error" && !/status of 422/.test(message.text())) problems.push("console: " + message.text());
  });
  page.problems = problems;
});

after(async () => {
  if (browser) await browser.close();
  if (server) {
    const end = await server.stop();
    assert.equal(end.code, 0, end.stdout + end.stderr);
  }
});

test("the page loads with the 93 items by group in their units", async () => {
  await page.goto(server.url, { waitUntil: "load" });
  await page.waitForSelector("body[data-ready='1']", { timeout: 10000 });
  const rows = await page.$$eval("tr[data-item-id]", (all) => all.length);
  assert.equal(rows, 93);
  assert.equal(await page.$eval("#item-count", (n) => n.textContent), "93 items");
  const groups = await page.$$eval("details.group summary", (all) => all.map((n) => n.textContent));
  assert.ok(groups.some((g) => g.startsWith("CPU ratios and voltages (0x03")), groups.join("; "));
  assert.ok(groups.length >= 8, groups.join("; "));
  const row = (id) => page.$eval(`tr[data-item-id='${id}']`, (n) => [...n.children].map((c) => c.textContent));
  const dram = await row(Item);
  assert.equal(dram[1], "DRAM Voltage");
  assert.equal(dram[3], "1000..1800 mV step 5 mV");
  assert.equal(dram[4], "1200 mV (index 40)");
  const profile = await row("0x09080000");  // an options item: its options by name
  assert.match(profile[3], /Auto, Manual/);
  const sensors = await page.$$eval("#sensor-table tbody tr", (all) => all.map((n) => n.textContent));
  assert.ok(sensors.some((s) => /^CPU\d+ °C/.test(s)), sensors.join("; "));
  assert.ok(sensors.some((s) => /CPU Fan\d+ rpm/.test(s)), sensors.join("; "));
  assert.match(await page.$eval("#watchdog-state", (n) => n.textContent), /stopped/);
  assert.match(await page.$eval("#power-state", (n) => n.textContent), /PL1\d+ W/);
  assert.deepEqual(page.problems, []);
});

test("the plots draw points and gain more as samples arrive", async () => {
  const points = () => page.$$eval("figure.plot", (all) => all.map((f) => [f.id, Number(f.getAttribute("data-points") || 0)]));
  const first = Object.fromEntries(await points());
  assert.ok(first["plot-temperature"] >= 1, JSON.stringify(first));
  const later = await waitFor("the temperature plot gains points", async () => {
    const now = Object.fromEntries(await points());
    return now["plot-temperature"] >= first["plot-temperature"] + 3 && now;
  });
  for (const id of ["plot-power", "plot-fan", "plot-duty", "plot-rails", "plot-core"]) {
    assert.ok(later[id] > first[id], `${id}: ${first[id]} then ${later[id]}`);
  }
  // Drawn, not only counted: the canvas holds coloured pixels.
  const inked = await page.$eval("#plot-temperature canvas", (canvas) => {
    const pixels = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    let coloured = 0;
    for (let at = 0; at < pixels.length; at += 4) if (pixels[at + 3] > 0 && !(pixels[at] === pixels[at + 1] && pixels[at + 1] === pixels[at + 2])) coloured++;
    return coloured;
  });
  assert.ok(inked > 100, `coloured pixels: ${inked}`);
});

async function setOnPage(id, value) {
  const row = `tr[data-item-id='${id}']`;
  await page.$eval(`${row} input[name='value']`, (input) => (input.value = ""));
  await page.type(`${row} input[name='value']`, value);
  await page.click(`${row} button[type='submit']`);
  await page.waitForFunction((selector) => {
    const message = document.querySelector(selector + " .message");
    return message && /done|refused|failed/.test(message.className);
  }, { timeout: 10000 }, row);
  return page.$eval(`${row} .message`, (n) => ({ text: n.textContent, kind: n.className }));
}

test("a change on the page reaches the board", async () => {
  const message = await setOnPage(Item, "1350mV");
  assert.match(message.kind, /done/, message.text);
  assert.match(message.text, /set DRAM Voltage to 1350 mV/);
  assert.equal(getItem(server.board, Item).text, "1350 mV (index 70)");
  // A poll answered from the sample before the set may still redraw the
  // row once; the next one shows the new value.
  await page.waitForFunction((selector) => document.querySelector(selector)?.textContent === "1350 mV (index 70)",
                             { timeout: 10000 }, `tr[data-item-id='${Item}'] .value`);
});

test("a value out of range is refused and the page shows the range", async () => {
  const message = await setOnPage(Item, "2500mV");
  assert.match(message.kind, /refused/, message.text);
  assert.match(message.text, /1000 mV\.\.1800 mV in steps of 5 mV/);
  assert.equal(getItem(server.board, Item).text, "1350 mV (index 70)");
  await page.screenshot({ path: path.join(folder, "refusal.png") });
  // The view the docs show: the plots, readings and the first items.
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: path.join(folder, "page.png") });
  assert.deepEqual(page.problems, []);
});
