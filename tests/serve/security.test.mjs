// The request checks of boardtune serve as an attacker meets them: each
// refused request leaves the board as it was (another process reads the
// item back), the same request with the right headers changes it, and
// only the built-in files are served.
import assert from "node:assert/strict";
import http from "node:http";
import { after, before, describe, test } from "node:test";

import { change, getItem, outputFolder, request, startServe } from "./harness.mjs";

const Item = "0x0302001B";  // DRAM Voltage, 1200 mV on the default board

describe("with --allow-set", () => {
  let server;
  before(async () => {
    server = await startServe(outputFolder("security"), { allowSet: true });
  });
  after(async () => {
    const end = await server.stop();
    assert.equal(end.code, 0, end.stdout + end.stderr);
  });

  // Each refusal first, each checked against the board; the last row is
  // the request that passes, so the check would see a change.
  const refusals = [
    { what: "a foreign Host (DNS rebinding)", headers: { Host: "attacker.example:9180" }, status: 403, reason: /does not name this server/ },
    { what: "the right name on another port", headers: (s) => ({ Host: `127.0.0.1:${s.port + 1}` }), status: 403, reason: /does not name this server/ },
    { what: "no Host", headers: { Host: undefined }, status: 403, reason: /no Host/ },
    { what: "a missing token", headers: { "X-Boardtune-Token": undefined }, status: 403, reason: /no token/ },
    { what: "a wrong token", headers: { "X-Boardtune-Token": "0".repeat(32) }, status: 403, reason: /wrong token/ },
    { what: "a cross Origin", headers: { Origin: "http://attacker.example" }, status: 403, reason: /own page/ },
    { what: "a form post (no JSON)", headers: { "Content-Type": "text/plain" }, status: 415, reason: /JSON body/ },
  ];
  for (const refusal of refusals) {
    test(`refuses ${refusal.what} and leaves the board unchanged`, async () => {
      const headers = typeof refusal.headers === "function" ? refusal.headers(server) : refusal.headers;
      const answer = await change(server, Item, "1350mV", headers);
      assert.equal(answer.status, refusal.status, answer.text);
      if (refusal.reason) assert.match(answer.json.error, refusal.reason);
      assert.equal(getItem(server.board, Item).text, "1200 mV (index 40)");
    });
  }

  test("a body over the bound, or of unknown size, is refused unread", async () => {
    const large = JSON.stringify({ value: "1350mV", padding: "x".repeat(64 * 1024) });
    const cases = [[{}, large, 413], [{ "Transfer-Encoding": "chunked" }, JSON.stringify({ value: "1350mV" }), 411]];
    for (const [framing, body, status] of cases) {
      const answer = await request(server, {
        method: "PUT", path: `/api/items/${Item}`,
        headers: { "Content-Type": "application/json", "X-Boardtune-Token": server.token, ...framing },
        body,
      });
      assert.equal(answer.status, status, answer.text);
    }
    assert.equal(getItem(server.board, Item).text, "1200 mV (index 40)");
  });

  test("serves only its built-in files", async () => {
    for (const where of ["/../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "/CMakeLists.txt", "/app.js/../x", "/node_modules/uplot/package.json"]) {
      const answer = await request(server, { path: where });
      assert.ok(answer.status === 404 || answer.status === 400, `${where}: ${answer.status} ${answer.text.slice(0, 80)}`);
      assert.doesNotMatch(answer.text, /root:/);
    }
    const page = await request(server, { path: "/" });
    assert.equal(page.status, 200);
    assert.match(page.headers["content-security-policy"], /default-src 'none'/);
    assert.ok(page.text.includes(server.token), "the page carries the token");
    assert.equal((await request(server, { path: "/uPlot.iife.min.js" })).status, 200);
  });

  test("a refused change leaves its connection fit for the next request", async () => {
    const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
    try {
      const refused = await change(server, Item, "1350mV", { "X-Boardtune-Token": "f".repeat(32) }, agent);
      assert.equal(refused.status, 403, refused.text);
      const next = await request(server, { path: "/api/status", agent });
      assert.equal(next.status, 200, next.text);
      assert.equal(next.json.allowSet, true);
    } finally {
      agent.destroy();
    }
  });

  test("the right request changes the board", async () => {
    const answer = await change(server, Item, "1350mV", { Origin: server.url.replace(/\/$/, "") });
    assert.equal(answer.status, 200, answer.text);
    assert.equal(getItem(server.board, Item).text, "1350 mV (index 70)");
  });
});

describe("without --allow-set", () => {
  test("refuses a change with the token, and the board keeps its value", async () => {
    const server = await startServe(outputFolder("security-read-only"));
    try {
      assert.match(server.output(), /changes off/);
      const answer = await change(server, Item, "1350mV");
      assert.equal(answer.status, 403, answer.text);
      assert.match(answer.json.error, /--allow-set/);
      assert.equal(getItem(server.board, Item).text, "1200 mV (index 40)");
      const items = await request(server, { path: "/api/items" });
      assert.equal(items.json.allowSet, false);
    } finally {
      await server.stop();
    }
  });
});

describe("listening", () => {
  test("a port in use is a clear error", async () => {
    const folder = outputFolder("security-port");
    const first = await startServe(folder);
    try {
      await assert.rejects(startServe(folder, { listen: `127.0.0.1:${first.port}` }), (error) => {
        assert.equal(error.code, 2);
        assert.match(error.stderr, /cannot listen on 127\.0\.0\.1:\d+: the port is in use/);
        return true;
      });
    } finally {
      await first.stop();
    }
  });

  test("every address at once is refused (no Host could be checked)", async () => {
    await assert.rejects(startServe(outputFolder("security-wildcard"), { listen: "0.0.0.0:0" }), (error) => {
      assert.equal(error.code, 2);
      assert.match(error.stderr, /every address of the machine/);
      return true;
    });
  });
});
