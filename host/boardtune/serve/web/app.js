// The page of boardtune serve: the items by group with their values,
// ranges and options in their units (editable with --allow-set), live
// plots of the sensors, the package power against PL1/PL2 and the fans'
// duty, the watchdog and the board's options. Everything comes from the
// server's JSON API; the page polls it at the server's sampling interval.
"use strict";

const token = document.querySelector('meta[name="boardtune-token"]').content;
const state = {
  status: null,
  series: [],      // the history's series, as /api/history describes them
  times: [],       // board time of each sample
  columns: [],     // columns[s][i]: series s at times[i]
  capacity: 3600,
  lastTime: 0,
  plots: [],       // {uplot, figure, indexes}
  rows: new Map(), // item ID -> {value, status, message}
};

const palette = ["#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#17becf", "#8c564b", "#e377c2"];

function element(tag, attributes, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes || {})) {
    if (name === "class") node.className = value;
    else if (name.startsWith("data-")) node.setAttribute(name, value);
    else node[name] = value;
  }
  for (const child of children) node.append(child instanceof Node ? child : String(child));
  return node;
}

async function getJson(path) {
  const response = await fetch(path, { cache: "no-store" });
  if (!response.ok) throw new Error(path + ": HTTP " + response.status);
  return response.json();
}

function showConnection(ok, text) {
  const node = document.getElementById("connection");
  node.textContent = ok ? "" : text;
  node.className = ok ? "" : "lost";
}

// --- plots -------------------------------------------------------------------

// Which history series go into which plot.
function plotGroups() {
  const byKind = (kind) => state.series.map((s, i) => (s.kind === kind ? i : -1)).filter((i) => i >= 0);
  const voltages = byKind("voltage");
  const nominal = (i) => {
    const column = state.columns[i];
    for (let at = column.length - 1; at >= 0; at--) if (column[at] !== null) return column[at];
    return 0;
  };
  return [
    { id: "plot-temperature", indexes: byKind("temperature"), scale: 1 },
    { id: "plot-power", indexes: byKind("power"), scale: 1 },
    { id: "plot-fan", indexes: byKind("fan"), scale: 1 },
    { id: "plot-duty", indexes: byKind("duty"), scale: 1 },
    { id: "plot-rails", indexes: voltages.filter((i) => nominal(i) >= 2500), scale: 0.001 },
    { id: "plot-core", indexes: voltages.filter((i) => nominal(i) < 2500), scale: 0.001 },
  ];
}

function plotData(plot) {
  return [state.times, ...plot.indexes.map((i) => state.columns[i].map((v) => (v === null ? null : v * plot.scale)))];
}

function makePlots() {
  for (const group of plotGroups()) {
    const figure = document.getElementById(group.id);
    const series = [{ label: "board time (s)" }];
    group.indexes.forEach((i, n) => {
      const s = state.series[i];
      const limit = s.key === "pl1" || s.key === "pl2";
      series.push({
        label: s.name,
        stroke: limit ? (s.key === "pl1" ? "#b54708" : "#7a2e0e") : palette[n % palette.length],
        dash: limit ? [6, 4] : undefined,
        width: limit ? 1.5 : 2,
        spanGaps: false,
      });
    });
    const plot = { figure, indexes: group.indexes, scale: group.scale, uplot: null };
    const options = {
      width: Math.max(300, figure.clientWidth - 12),
      height: 200,
      scales: { x: { time: false } },
      axes: [{ label: "board time (s)" }, {}],
      legend: { live: false },
      series,
      hooks: {
        // What the test and a reader see: the samples drawn in the window.
        draw: [(u) => {
          const [first, last] = u.series[0].idxs || [0, -1];
          figure.setAttribute("data-points", String(u.data[0].length ? last - first + 1 : 0));
        }],
      },
    };
    plot.uplot = new uPlot(options, plotData(plot), figure);
    state.plots.push(plot);
  }
  window.addEventListener("resize", () => {
    for (const plot of state.plots) plot.uplot.setSize({ width: Math.max(300, plot.figure.clientWidth - 12), height: 200 });
  });
}

function addHistory(history) {
  if (!state.series.length) {
    state.series = history.series;
    state.columns = history.series.map(() => []);
    state.capacity = history.capacity;
  }
  history.boardTimeSeconds.forEach((time, at) => {
    state.times.push(time);
    history.values.forEach((column, s) => state.columns[s].push(column[at]));
  });
  const extra = state.times.length - state.capacity;
  if (extra > 0) {
    state.times.splice(0, extra);
    state.columns.forEach((column) => column.splice(0, extra));
  }
  if (state.times.length) state.lastTime = state.times[state.times.length - 1];
}

async function loadHistory() {
  for (;;) {
    const history = await getJson("/api/history?since=" + state.lastTime);
    addHistory(history);
    if (!history.more) return history.boardTimeSeconds.length;
  }
}

function redrawPlots() {
  for (const plot of state.plots) plot.uplot.setData(plotData(plot));
}

// --- readings ------------------------------------------------------------------

function unitText(unit) {
  return unit === "C" ? "\u00B0C" : unit || "";
}

function fill(tbody, rows) {
  tbody.replaceChildren(...rows.map((cells) => element("tr", {}, ...cells)));
}

function showSensors(body) {
  document.getElementById("board-time").textContent = "board time " + body.boardTimeSeconds.toFixed(1) + " s";
  fill(document.querySelector("#sensor-table tbody"), body.sensors.map((s) => [
    element("td", {}, s.name),
    element("td", { class: "num" }, s.value === null ? "-" : s.value + " " + unitText(s.unit)),
    element("td", { class: "num" }, s.low + " .. " + s.high + " " + unitText(s.unit)),
    element("td", { class: "state-" + s.status.replace(" ", "-") }, s.status),
  ]));
  fill(document.querySelector("#fan-table tbody"), body.fans.map((f) => [
    element("td", {}, f.name),
    element("td", { class: "num" }, f.rpm === null ? "-" : f.rpm + " rpm"),
    element("td", { class: "num" }, (f.duty * 100).toFixed(1) + " %"),
  ]));
  const p = body.power;
  definitions("power-state", [
    ["package", p.packageWatts === null ? "measuring" : p.packageWatts.toFixed(1) + " W"],
    ["PL1", p.pl1Watts + " W" + (p.pl1Enabled ? "" : " (disabled)")],
    ["PL2", p.pl2Watts + " W" + (p.pl2Enabled ? "" : " (disabled)")],
    ["TDP", p.tdpWatts + " W"],
    ["limits locked", p.limitsLocked ? "yes" : "no"],
  ]);
  showWatchdog(body.watchdog);
}

function definitions(id, pairs) {
  document.getElementById(id).replaceChildren(...pairs.flatMap(([term, value]) => [element("dt", {}, term), element("dd", {}, value)]));
}

function showWatchdog(w) {
  definitions("watchdog-state", [
    ["state", w.running ? "running, " + w.remainingSeconds + " s left" : "stopped"],
    ["on expiry", w.resetsBoard ? "resets the board" : "does not reset the board"],
    ["unit", w.unitSeconds + " s"],
    ["resets so far", String(w.resets) + (w.resetRecorded ? " (one not yet seen by a boot)" : "")],
  ]);
}

function showBoard(board) {
  document.getElementById("board-directory").textContent = "state directory " + board.stateDirectory;
  const options = Object.entries(board.options);
  fill(document.querySelector("#option-table tbody"), options.length
    ? options.map(([key, value]) => [element("td", {}, key), element("td", {}, value)])
    : [[element("td", { class: "muted", colSpan: 2 }, "the default board (board.conf sets nothing)")]]);
  document.getElementById("option-differences").replaceChildren(
    ...board.waitingForPowerCycle.map((line) => element("li", {}, "waits for a power cycle: " + line)));
}

// --- items -----------------------------------------------------------------------

function rangeOf(item) {
  if (item.options) return item.options.filter((o) => o !== null).join(", ");
  return item.rangeText;
}

function editor(item, cells) {
  if (!state.status.allowSet || !item.settable) return element("td", { class: "muted" }, item.settable ? "" : "read-only");
  let control;
  if (item.options) {
    control = element("select", { name: "value" });
    item.options.forEach((name, index) => {
      if (name !== null) control.append(element("option", { value: name, selected: index === item.value }, name));
    });
  } else {
    control = element("input", { name: "value", type: "text", placeholder: item.subValues ? "offset=+10mV" : "value", autocomplete: "off" });
  }
  const form = element("form", { class: "edit" }, control, element("button", { type: "submit" }, "Set"));
  form.addEventListener("submit", (event) => {
    event.preventDefault();
    sendEdit(item.id, control.value, cells);
  });
  return element("td", {}, form);
}

async function sendEdit(id, value, cells) {
  state.edits = (state.edits || 0) + 1;
  cells.message.textContent = "setting...";
  cells.message.className = "message";
  try {
    const response = await fetch("/api/items/" + encodeURIComponent(id), {
      method: "PUT",
      headers: { "Content-Type": "application/json", "X-Boardtune-Token": token },
      body: JSON.stringify({ value }),
    });
    const body = await response.json();
    state.edits += 1;
    if (response.ok) {
      cells.message.textContent = body.message;
      cells.message.className = "message done";
      if (body.item) showValue(body.item, cells);
    } else {
      const allowed = body.allowed && !body.error.includes(body.allowed) ? " (allowed: " + body.allowed + ")" : "";
      cells.message.textContent = body.error + allowed;
      cells.message.className = "message " + (response.status === 422 ? "refused" : "failed");
    }
  } catch (error) {
    cells.message.textContent = "not sent: " + error.message;
    cells.message.className = "message failed";
  }
}

function showValue(item, cells) {
  cells.value.textContent = item.text;
  cells.status.textContent = item.statusText;
}

function showItems(body) {
  const container = document.getElementById("item-groups");
  if (!state.rows.size) {
    const groups = new Map();
    for (const item of body.items) {
      if (!groups.has(item.group.id)) groups.set(item.group.id, { name: item.group.name, items: [] });
      groups.get(item.group.id).items.push(item);
    }
    for (const [id, group] of groups) {
      const tbody = element("tbody");
      for (const item of group.items) {
        const cells = {
          value: element("td", { class: "num value" }),
          status: element("td", { class: "num" }),
          message: element("span", { class: "message" }),
        };
        const row = element("tr", { "data-item-id": item.id },
          element("td", { class: "num" }, item.id),
          element("td", {}, item.name === null ? "(no name)" : item.name),
          element("td", {}, item.kind),
          element("td", {}, rangeOf(item)),
          cells.value, cells.status, editor(item, cells), element("td", {}, cells.message));
        if (item.name !== null) row.setAttribute("data-item-name", item.name);
        tbody.append(row);
        state.rows.set(item.id, cells);
      }
      const table = element("table", {}, element("thead", {}, element("tr", {},
        ...["ID", "Name", "Kind", "Range / options", "Value", "Status", state.status.allowSet ? "Change" : "", ""].map((h) => element("th", {}, h)))), tbody);
      container.append(element("details", { class: "group", open: true, "data-group": id },
        element("summary", {}, group.name + " (" + id + ", " + group.items.length + " items)"), table));
    }
    document.getElementById("item-count").textContent = body.items.length + " items";
  }
  for (const item of body.items) {
    const cells = state.rows.get(item.id);
    if (cells) showValue(item, cells);
  }
}

// --- polling ---------------------------------------------------------------------

async function refresh() {
  try {
    // Items fetched while an edit was on its way may predate it: the next
    // refresh shows them instead of drawing the old value back over the new.
    const edits = state.edits || 0;
    const [items, sensors, board] = await Promise.all([getJson("/api/items"), getJson("/api/sensors"), getJson("/api/board")]);
    await loadHistory();
    if (edits === (state.edits || 0)) showItems(items);
    showSensors(sensors);
    showBoard(board);
    redrawPlots();
    showConnection(true);
  } catch (error) {
    showConnection(false, "server not answering: " + error.message);
  }
}

async function start() {
  state.status = await getJson("/api/status");
  const mode = document.getElementById("mode");
  mode.textContent = state.status.allowSet ? "changes allowed" : "read-only (start with --allow-set to change items)";
  mode.className = state.status.allowSet ? "" : "off";
  const [items, sensors, board] = await Promise.all([getJson("/api/items"), getJson("/api/sensors"), getJson("/api/board")]);
  await loadHistory();
  showItems(items);
  showSensors(sensors);
  showBoard(board);
  makePlots();
  document.body.setAttribute("data-ready", "1");
  window.boardtuneReadyMs = performance.now();
  const period = Math.max(250, state.status.intervalSeconds * 1000);
  const tick = async () => {
    await refresh();
    setTimeout(tick, period);
  };
  setTimeout(tick, period);
}

start().catch((error) => showConnection(false, "cannot start: " + error.message));
