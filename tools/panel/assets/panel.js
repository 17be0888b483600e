// The front panel's page: draws the controller from the server's event stream and sends what
// the user changes as actions. Each part is built again only when its layout changes (another
// module, another channel count); otherwise its values are updated in place, so that a control
// keeps the keyboard focus while the program runs.
"use strict";

const token = new URLSearchParams(location.search).get("token") || "";
const state = {};
const layouts = {};

function withToken(path, parameters = {}) {
  const query = new URLSearchParams({ ...parameters, token });
  return `${path}?${query}`;
}

// Controls, and sets of bits, that show a value the user just set: the stream's events from
// before the action would put the old value back, so each keeps the user's value until an event
// at least as new as the version in the action's answer arrives.
const held = new Map();  // control or bits key -> { version } (Infinity until the answer came)
let eventVersion = 0;

function holding(key) {
  const hold = held.get(key);
  if (hold && eventVersion < hold.version) return true;
  held.delete(key);
  return false;
}

// Sets of bits the user toggles one at a time (a slot's inputs, the DIP switches): while a hold
// is open the bits are those last sent, so that quick clicks before the next event each toggle
// their own bit instead of undoing the one before.
const sentBits = new Map();  // bits key -> the value last sent

function shownBits(key, bits) {
  return holding(key) ? sentBits.get(key) : bits;
}

function toggleBit(key, bits, n, action, argumentsOf) {
  const value = (shownBits(key, bits) ^ (1 << n)) >>> 0;
  sentBits.set(key, value);
  act(action, argumentsOf(value), [key]);
}

// Actions go out one after the other, in the order the user made them: a slider's values sent
// on parallel connections could otherwise arrive in another order, and an older one would win.
let actions = Promise.resolve();

function act(action, argumentsObject, controls = []) {
  const hold = { version: Infinity };
  for (const control of controls) held.set(control, hold);
  actions = actions.then(() => post(action, argumentsObject, hold));
  return actions;
}

async function post(action, argumentsObject, hold) {
  let answer = {};
  try {
    const response = await fetch(withToken(`api/action/${action}`), {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(argumentsObject),
    });
    answer = await response.json().catch(() => ({ error: response.statusText }));
    if (!response.ok) showStatus(`refused: ${answer.error}`);
  } catch (error) {
    showStatus(`not sent: ${error.message}`);
  } finally {
    // A refused or lost action holds nothing: the next event shows the controller as it is.
    hold.version = Number.isFinite(answer.version) ? answer.version : 0;
  }
}

function showStatus(text) {
  document.getElementById("connection").textContent = text;
}

// Builds an element: h("div", {class: "x", onclick: f}, child, "text", ...).
function h(tag, attributes = {}, ...children) {
  const element = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (value === undefined || value === null || value === false) continue;
    if (name.startsWith("on")) element.addEventListener(name.slice(2), value);
    else element.setAttribute(name, value === true ? "" : value);
  }
  for (const child of children.flat(Infinity)) {
    if (child !== null && child !== undefined) {
      element.append(child instanceof Node ? child : document.createTextNode(String(child)));
    }
  }
  return element;
}

function hex(value, digits = 2) {
  return value.toString(16).toUpperCase().padStart(digits, "0");
}

function bit(bits, n) {
  return ((bits >>> n) & 1) === 1;
}

function range(count) {
  return Array.from({ length: count }, (_, i) => i);
}

// A name the server sends ("wrong_ack", "board_watchdog") as words.
function words(name) {
  return name.replaceAll("_", " ");
}

// Sets a control's value unless the user is working in it or has just set it.
function setValue(element, value) {
  if (element && document.activeElement !== element && !holding(element)) element.value = value;
}

function setText(id, text) {
  const element = document.getElementById(id);
  if (element && element.textContent !== String(text)) element.textContent = text;
}

// ---- Channels: LEDs, switches, sliders ------------------------------------------------------

function leds(prefix, label, count) {
  if (count === 0) return null;
  return h("div", { class: "row" }, h("span", { class: "caption" }, "outputs"),
    range(count).map((n) => h("span", {
      class: "led", id: `${prefix}-out${n}`, role: "img", "aria-label": `${label} output ${n} off`,
      title: `output ${n}`,
    })));
}

function updateLeds(prefix, label, count, bits) {
  for (const n of range(count)) {
    const led = document.getElementById(`${prefix}-out${n}`);
    if (!led) continue;
    const on = bit(bits, n);
    led.classList.toggle("on", on);
    led.setAttribute("aria-label", `${label} output ${n} ${on ? "on" : "off"}`);
  }
}

function switches(prefix, label, count, toggle) {
  if (count === 0) return null;
  return h("div", { class: "row" }, h("span", { class: "caption" }, "inputs"),
    range(count).map((n) => h("button", {
      type: "button", class: "switch", role: "switch", id: `${prefix}-in${n}`,
      "aria-checked": "false", "aria-label": `${label} input ${n}`, title: `input ${n}`,
      onclick: () => toggle(n),
    }, n)));
}

function updateSwitches(prefix, count, bits) {
  bits = shownBits(`${prefix}-inputs`, bits);
  for (const n of range(count)) {
    const button = document.getElementById(`${prefix}-in${n}`);
    if (button) button.setAttribute("aria-checked", bit(bits, n) ? "true" : "false");
  }
}

// A choice among names the server sends (state.names); the value sent back is the name.
function nameSelect(id, names, onchange) {
  return h("select", { id, onchange: onchange && ((e) => onchange(e.target.value, [e.target])) },
    names.map((name) => h("option", { value: name }, words(name))));
}

function faultSelect(id, label, names, onchange) {
  return h("label", {}, `${label} `, nameSelect(id, names, onchange));
}

// ---- Modules (SX and remote) --------------------------------------------------------------

function modulePrefix(module) {
  return `m${module.com}-${module.address}`;
}

function moduleLabel(module) {
  return module.com === 0 ? `SX module in slot ${module.address}`
    : `COM${module.com} module ${module.address}`;
}

function analogChannel(module, n) {
  const prefix = modulePrefix(module);
  const label = `${moduleLabel(module)} channel ${n}`;
  // Both controls show the value the user set in either.
  const send = (value) => {
    const controls = [`${prefix}-slider${n}`, `${prefix}-number${n}`].map((id) => document.getElementById(id));
    controls.forEach((control) => { control.value = value; });
    act("module-analog", { com: module.com, address: module.address, channel: n, value: Number(value) }, controls);
  };
  const whenFinite = (e) => { if (Number.isFinite(Number(e.target.value)) && e.target.value !== "") send(e.target.value); };
  const slider = h("input", {
    type: "range", min: "-10", max: "10", step: "0.01", id: `${prefix}-slider${n}`,
    "aria-label": label, oninput: whenFinite,
  });
  const number = h("input", {
    type: "number", min: "-20", max: "20", step: "0.01", id: `${prefix}-number${n}`,
    "aria-label": `${label} value`, onchange: whenFinite,
  });
  return h("div", { class: "channel" }, h("span", { class: "caption" }, `ch ${n}`), slider, number, "V");
}

function moduleBody(module) {
  const prefix = modulePrefix(module);
  const label = moduleLabel(module);
  const parts = [h("p", { class: "meta" },
    `${words(module.kind)} · ${module.baudRate} bit/s${module.checksum ? " · checksums" : ""}`,
    " · commands ", h("span", { class: "value", id: `${prefix}-commands` }))];
  if (module.kind === "digital") {
    parts.push(leds(prefix, label, module.outputCount));
    parts.push(switches(prefix, label, module.inputCount, (n) => {
      toggleBit(`${prefix}-inputs`, currentModule(module.com, module.address).inputs, n, "module-inputs",
        (inputs) => ({ com: module.com, address: module.address, inputs }));
    }));
  } else if (module.kind === "analog_input") {
    parts.push(range(module.inputCount).map((n) => analogChannel(module, n)));
  } else if (module.kind === "analog_output") {
    parts.push(range(module.outputCount).map((n) => h("div", { class: "channel" },
      h("span", { class: "caption" }, `out ${n}`),
      h("span", { class: "value", id: `${prefix}-aout${n}`, role: "status", "aria-label": `${label} output ${n}` }), "V")));
  } else if (module.kind === "counter") {
    parts.push(module.counters.map((_, n) => h("div", { class: "channel" },
      h("span", { class: "caption" }, `counter ${n}`),
      h("span", { class: "value", id: `${prefix}-counter${n}`, "aria-label": `${label} counter ${n}` }))));
  }
  parts.push(h("div", { class: "row" }, faultSelect(`${prefix}-fault`, "Fault", state.names.moduleFaults,
    (fault, controls) => act("module-fault", { com: module.com, address: module.address, fault }, controls))));
  return parts;
}

function updateModule(module) {
  const prefix = modulePrefix(module);
  setText(`${prefix}-commands`, module.commands);
  if (module.kind === "digital") {
    updateLeds(prefix, moduleLabel(module), module.outputCount, module.outputs);
    updateSwitches(prefix, module.inputCount, module.inputs);
  } else if (module.kind === "analog_input") {
    module.analog.forEach((value, n) => {
      setValue(document.getElementById(`${prefix}-slider${n}`), value);
      setValue(document.getElementById(`${prefix}-number${n}`), value);
    });
  } else if (module.kind === "analog_output") {
    module.analog.forEach((value, n) => setText(`${prefix}-aout${n}`, value.toFixed(3)));
  } else if (module.kind === "counter") {
    module.counters.forEach((c, n) => setText(`${prefix}-counter${n}`, `${c.value}${c.overflow ? " (overflow)" : ""}`));
  }
  setValue(document.getElementById(`${prefix}-fault`), module.fault);
}

function currentModule(com, address) {
  if (com === 0) return state.slots[address].module;
  return state.lines.find((line) => line.com === com).modules.find((m) => m.address === address);
}

function moduleLayout(module) {
  return [module.com, module.address, module.kind, module.inputCount, module.outputCount,
    (module.counters || []).length].join(",");
}

// ---- Slots ---------------------------------------------------------------------------------

function interruptBlock(slot) {
  const prefix = `slot${slot.slot}-irq`;
  return h("div", { class: "interrupt" },
    h("div", {}, "Interrupt: enabled ", h("span", { class: "value", id: `${prefix}-enabled` }),
      " · pending ", h("span", { class: "value", id: `${prefix}-pending` })),
    h("div", {}, "served ", h("span", { class: "value", id: `${prefix}-served` }),
      " · raised ", h("span", { class: "value", id: `${prefix}-raised` }),
      " · cleared ", h("span", { class: "value", id: `${prefix}-cleared` })),
    h("div", { class: "row" },
      h("label", {}, "Trigger type ", h("select", { id: `${prefix}-type` },
        range(slot.interrupt.enabled.length).map((type) => h("option", { value: type }, type)))),
      h("button", {
        type: "button", id: `${prefix}-raise`, "aria-label": `Raise an interrupt on slot ${slot.slot}`,
        onclick: () => act("interrupt", { slot: slot.slot, type: Number(document.getElementById(`${prefix}-type`).value) }),
      }, "Raise interrupt")));
}

function typesText(flags) {
  const types = range(flags.length).filter((type) => flags[type]);
  return types.length ? `type ${types.join(", ")}` : "none";
}

function slotCard(slot) {
  if (slot.kind === "empty") {
    return h("article", { class: "card empty", id: `slot${slot.slot}` }, h("h3", {}, `Slot ${slot.slot}`), "empty");
  }
  const label = `Slot ${slot.slot}`;
  const prefix = `slot${slot.slot}`;
  const body = [];
  if (slot.kind === "parallel") {
    body.push(h("h3", {}, `${label}: ${slot.model || "unknown module"}`),
      h("p", { class: "meta" }, `parallel-bus module · id 0x${hex(slot.id)} · ${slot.inputCount} in, ${slot.outputCount} out`),
      leds(prefix, label, slot.outputCount),
      switches(prefix, label, slot.inputCount, (n) => {
        toggleBit(`${prefix}-inputs`, state.slots[slot.slot].inputs, n, "slot-inputs", (inputs) => ({ slot: slot.slot, inputs }));
      }));
  } else {
    body.push(h("h3", {}, `${label}: SX module`), moduleBody(slot.module));
  }
  body.push(interruptBlock(slot));
  return h("article", { class: "card", id: prefix, "aria-label": label }, body);
}

function updateSlot(slot) {
  const prefix = `slot${slot.slot}`;
  if (slot.kind === "parallel") {
    updateLeds(prefix, `Slot ${slot.slot}`, slot.outputCount, slot.outputs);
    updateSwitches(prefix, slot.inputCount, slot.inputs);
  } else if (slot.kind === "sx") {
    updateModule(slot.module);
  }
  if (slot.kind === "empty") return;
  const irq = slot.interrupt;
  setText(`${prefix}-irq-enabled`, typesText(irq.enabled) + (irq.unmasked ? "" : " (masked)"));
  setText(`${prefix}-irq-pending`, typesText(irq.pending));
  setText(`${prefix}-irq-served`, irq.delivered);
  setText(`${prefix}-irq-raised`, irq.raised);
  setText(`${prefix}-irq-cleared`, irq.cleared);
}

function slotLayout(slot) {
  return slot.kind === "sx" ? `sx:${moduleLayout(slot.module)}` : `${slot.kind}:${slot.id}`;
}

// ---- Lines ----------------------------------------------------------------------------------

function lineCard(line) {
  const title = line.internal ? `COM${line.com}: internal line of the SX modules` : `COM${line.com}`;
  return h("article", { class: "card", id: `line${line.com}`, "aria-label": title },
    h("h3", {}, title),
    line.modules.map((module) => h("div", { class: "module" },
      h("h3", {}, `Module ${module.address}`), moduleBody(module))),
    h("table", { class: "traffic", "aria-label": `Recent traffic on COM${line.com}` },
      h("thead", {}, h("tr", {}, h("th", {}, "#"), h("th", {}, "command"), h("th", {}, "reply"), h("th", {}, "mark"))),
      h("tbody", { id: `line${line.com}-traffic` })));
}

function trafficMark(exchange) {
  const marks = [];
  if (exchange.commandChecksum) marks.push("command checksum error");
  if (exchange.replyChecksum) marks.push("reply checksum error");
  if (exchange.silence) marks.push("time-out");
  return marks.join(", ");
}

function updateLine(line) {
  line.modules.forEach(updateModule);
  const body = document.getElementById(`line${line.com}-traffic`);
  const rows = line.traffic.slice(-12).reverse().map((exchange) => {
    const mark = trafficMark(exchange);
    return h("tr", { class: mark ? "bad" : null },
      h("td", {}, exchange.sequence), h("td", {}, exchange.command),
      h("td", {}, exchange.reply), h("td", {}, mark));
  });
  body.replaceChildren(...rows);
}

// ---- Watchdogs, identity, faults, trace -------------------------------------------------------

function factsTable(rows) {
  return h("table", { class: "facts" }, rows.map(([name, value]) =>
    h("tr", {}, h("td", {}, name), h("td", { class: "value" }, value))));
}

function renderWatchdogs() {
  const w = state.watchdogs;
  const dog = (d) => `${d.running ? "running" : "stopped"} · time ${d.timeMs} ms · remaining ${d.remainingMs} ms · refreshes ${d.refreshes}`;
  document.getElementById("watchdogs-body").replaceChildren(factsTable([
    ["Board watchdog", dog(w.board)], ["Super I/O watchdog", dog(w.superio)], ["OEM requests", w.oemRequests],
    ["Clock", w.clock === "real time" ? "real time (follows the host)" : "stepped (moves only when advanced)"]]));
}

function renderReboots() {
  const r = state.reboots;
  document.getElementById("reboots-body").replaceChildren(factsTable([
    ["Reboots", r.count], ["Last cause", words(r.lastCause)], ["Last at", `${r.lastTimeMs} ms`]]));
}

function buildIdentity() {
  return [
    factsTable([["Serial number", h("span", { id: "serial-number" })],
      ["Backplane version", h("span", { id: "backplane-version" })]]),
    h("div", { class: "row" }, h("span", { class: "caption" }, "DIP switch"),
      range(8).map((n) => h("button", {
        type: "button", class: "switch", role: "switch", id: `dip${n}`, "aria-checked": "false",
        "aria-label": `DIP switch ${n + 1}`,
        onclick: () => toggleBit("dip", state.identity.dipSwitch, n, "dip-switch", (value) => ({ value })),
      }, n + 1))),
    h("div", { class: "row" }, h("label", {}, "Rotary switch ",
      h("select", { id: "rotary", onchange: (e) => act("rotary-switch", { value: Number(e.target.value) }, [e.target]) },
        range(16).map((n) => h("option", { value: n }, n))))),
    h("div", { class: "row" }, [1, 2].map((battery) => h("label", {},
      h("input", {
        type: "checkbox", id: `battery${battery}`,
        onchange: () => toggleBit("battery", state.identity.batteryPort, battery, "battery", (value) => ({ value })),
      }), ` battery ${battery} weak `))),
  ];
}

function updateIdentity() {
  const identity = state.identity;
  setText("serial-number", identity.serialNumber);
  setText("backplane-version", `1.0.${identity.backplaneVersion}.0`);
  const dip = shownBits("dip", identity.dipSwitch);
  for (const n of range(8)) {
    document.getElementById(`dip${n}`).setAttribute("aria-checked", bit(dip, n) ? "true" : "false");
  }
  setValue(document.getElementById("rotary"), String(identity.rotarySwitch));
  const batteryPort = shownBits("battery", identity.batteryPort);
  for (const battery of [1, 2]) document.getElementById(`battery${battery}`).checked = bit(batteryPort, battery);
}

function buildFaults() {
  return [
    h("div", { class: "row" }, faultSelect("eeprom-fault", "EEPROM", state.names.eepromFaults, (fault, controls) => act("eeprom-fault", { fault }, controls))),
    h("div", { class: "row" },
      faultSelect("serial-fault", "Serial-number chip", state.names.serialNumberFaults),
      h("label", {}, " bad CRC reads ", h("input", { type: "number", id: "serial-bad-crc", class: "short", min: "0", value: "0" })),
      h("button", {
        type: "button", id: "serial-fault-apply",
        onclick: () => act("serial-number-fault", {
          fault: document.getElementById("serial-fault").value,
          badCrcReads: Math.max(0, Number(document.getElementById("serial-bad-crc").value) || 0),
        }),
      }, "Apply")),
  ];
}

function updateFaults() {
  setValue(document.getElementById("eeprom-fault"), state.faults.eeprom);
  setValue(document.getElementById("serial-fault"), state.faults.serialNumber);
}

function renderTrace() {
  const trace = state.trace;
  const body = document.getElementById("trace-body");
  body.replaceChildren(trace.available
    ? h("p", {}, trace.active ? "recording · " : "stopped · ",
      h("a", { href: withToken("api/trace"), download: "trace.vcd", id: "trace-download" }, "Download the waveform trace"))
    : h("p", { class: "meta" }, "No waveform trace is recorded."));
}

// ---- Memory hex view ------------------------------------------------------------------------

const memoryView = { baselines: {}, shownVersions: {} };

function memoryName() {
  return document.getElementById("memory-select").value;
}

function memoryPage() {
  return Math.max(0, Number(document.getElementById("memory-page").value) || 0);
}

// Shows the page the view names, once its contents arrive; an answer for a page the user has
// left by then is dropped, so that a late one never covers a newer page.
async function showMemoryPage() {
  const memory = memoryName();
  const page = memoryPage();
  const stillShown = () => memory === memoryName() && page === memoryPage();
  let content;
  try {
    const response = await fetch(withToken("api/memory", { memory, page }));
    content = response.ok ? await response.json() : null;
  } catch (error) {
    if (stillShown()) showStatus(`${memory.toUpperCase()} page ${page} not read: ${error.message}`);
    return;
  }
  if (!stillShown()) return;
  const table = document.getElementById("memory-table");
  if (content === null) {
    table.replaceChildren(h("caption", {}, `${memory.toUpperCase()} has no page ${page}`));
    return;
  }
  document.getElementById("memory-page").max = content.pageCount - 1;
  setText("memory-page-count", `of ${content.pageCount}`);
  const key = `${memory}:${page}`;
  const baseline = memoryView.baselines[key] || (memoryView.baselines[key] = content.bytes);
  const rows = range(content.bytes.length / 16).map((row) => h("tr", {},
    h("th", { scope: "row" }, hex(content.address + row * 16, 5)),
    range(16).map((column) => {
      const offset = row * 16 + column;
      const value = content.bytes[offset];
      return h("td", {
        id: `mem-${offset}`, class: value !== baseline[offset] ? "changed" : null,
        "data-address": content.address + offset,
      }, hex(value));
    })));
  table.replaceChildren(h("caption", { class: "meta" }, `${memory.toUpperCase()} page ${page}`),
    h("tbody", {}, rows));
}

function setUpMemoryView() {
  const page = document.getElementById("memory-page");
  document.getElementById("memory-select").addEventListener("change", () => { page.value = 0; showMemoryPage(); });
  page.addEventListener("change", showMemoryPage);
  document.getElementById("memory-previous").addEventListener("click", () => { page.value = Math.max(0, memoryPage() - 1); showMemoryPage(); });
  document.getElementById("memory-next").addEventListener("click", () => { page.value = memoryPage() + 1; showMemoryPage(); });
  document.getElementById("memory-mark").addEventListener("click", () => { memoryView.baselines = {}; showMemoryPage(); });
}

// ---- Sections -------------------------------------------------------------------------------

// Rebuilds a part when its layout changed, then updates its values.
function renderPart(name, layout, build, update) {
  if (layouts[name] !== layout) {
    layouts[name] = layout;
    build();
  }
  update();
}

const sections = {
  controller() {
    setText("controller-name", state.controller.name ? `“${state.controller.name}”` : "(in-process)");
    setText("slot-count", `· ${state.controller.slotCount} slots`);
  },
  slots() {
    renderPart("slots", state.slots.map(slotLayout).join("|"),
      () => document.getElementById("slots-body").replaceChildren(...state.slots.map(slotCard)),
      () => state.slots.forEach(updateSlot));
  },
  lines() {
    const layout = state.lines.map((line) => `${line.com}:${line.modules.map(moduleLayout).join(";")}`).join("|");
    renderPart("lines", layout,
      () => document.getElementById("lines-body").replaceChildren(...state.lines.map(lineCard)),
      () => state.lines.forEach(updateLine));
  },
  watchdogs: renderWatchdogs,
  reboots: renderReboots,
  identity() {
    renderPart("identity", "identity",
      () => document.getElementById("identity-body").replaceChildren(...buildIdentity()), updateIdentity);
  },
  faults() {
    renderPart("faults", "faults",
      () => document.getElementById("faults-body").replaceChildren(...buildFaults()), updateFaults);
  },
  memory() {
    const name = memoryName();
    const shown = state.memory[name];
    if (shown && shown.version !== memoryView.shownVersions[name]) {
      memoryView.shownVersions[name] = shown.version;
      showMemoryPage();
    }
  },
  trace: renderTrace,
};

function apply(changed) {
  Object.assign(state, changed);
  for (const name of Object.keys(changed)) {
    if (sections[name]) sections[name]();
  }
}

function connect() {
  const events = new EventSource(withToken("api/events"));
  const take = (e) => {
    eventVersion = Number(e.lastEventId);
    apply(JSON.parse(e.data));
  };
  events.addEventListener("state", (e) => {
    showStatus("live");
    take(e);
  });
  events.addEventListener("update", take);
  // The browser retries a dropped stream, but gives up for good on a refusal: a panel with too
  // many pages open, or one that restarted with a new token.
  events.addEventListener("error", () => showStatus(events.readyState === EventSource.CLOSED
    ? "disconnected (too many open panels, or the panel restarted): reload the page"
    : "disconnected: reconnecting…"));
}

setUpMemoryView();
connect();
