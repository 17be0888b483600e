// The front panel in Debian's chromium, driven by playwright-core: `brix sim serve --panel` with
// the panel demo attached, and the test checks both directions, from the program to the page and
// from the page to the program.
import { test, describe, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, mkdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { chromium } from "playwright-core";

const build = process.env.BRIX_PANEL_BUILD;
const screenshot = process.env.BRIX_PANEL_SCREENSHOT;
const waitMs = 10000;

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ["chromium", "chromium-browser"]) {
    const found = spawnSync("sh", ["-c", `command -v ${name}`], { encoding: "utf8" });
    if (found.status === 0) return found.stdout.trim();
  }
  throw new Error("no chromium on PATH (scripts/install-browser-deps.sh installs it)");
}

// A started program whose output lines the test can wait for.
class Program {
  constructor(command, args, env = {}) {
    this.lines = [];
    this.waiters = [];
    this.child = spawn(command, args, { env: { ...process.env, ...env }, stdio: ["ignore", "pipe", "inherit"] });
    this.exited = new Promise((resolve) => this.child.on("exit", resolve));
    createInterface({ input: this.child.stdout }).on("line", (line) => {
      this.lines.push(line);
      this.waiters = this.waiters.filter((waiter) => !waiter(line));
    });
  }

  // The first line, seen or to come, that matches pattern.
  waitForLine(pattern, what = String(pattern)) {
    const seen = this.lines.find((line) => pattern.test(line));
    if (seen) return Promise.resolve(seen);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no line ${what}; saw:\n${this.lines.join("\n")}`)), waitMs);
      this.waiters.push((line) => {
        if (!pattern.test(line)) return false;
        clearTimeout(timer);
        resolve(line);
        return true;
      });
    });
  }

  async stop() {
    if (this.child.exitCode === null) this.child.kill("SIGTERM");
    await this.exited;
  }
}

async function panelUrl(program) {
  const line = await program.waitForLine(/^panel: http:\/\//, "panel: URL");
  return line.slice("panel: ".length);
}

// `brix sim serve --panel` and the demo attached to the served controller.
async function servedRig() {
  const runtime = mkdtempSync(join(tmpdir(), "brix-panel-"));
  const env = { XDG_RUNTIME_DIR: runtime };
  const name = `panel${process.pid}`;
  const server = new Program(join(build, "tools/brix/brix"), ["sim", "serve", "--name", name, "--panel"], env);
  const url = await panelUrl(server);
  const demo = new Program(join(build, "tests/panel/panel_demo"), ["0"], { ...env, BRIX_SIM_ATTACH: name });
  return {
    url,
    program: demo,
    async stop() {
      await demo.stop();
      await server.stop();
      rmSync(runtime, { recursive: true, force: true });
    },
  };
}

// The controller's state as the panel's API answers it.
async function fetchState(url) {
  const stateUrl = new URL(url);
  stateUrl.pathname = "/api/state";
  return (await fetch(stateUrl)).json();
}

async function openPanel(url) {
  const args = ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync"];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  const browser = await chromium.launch({ executablePath: findChromium(), headless: true, args });
  const page = await browser.newPage({ viewport: { width: 1400, height: 1000 } });
  // What went wrong while the page loaded: errors it logged and requests refused.
  const loadErrors = [];
  const onConsole = (message) => message.type() === "error" && loadErrors.push(message.text());
  const onResponse = (response) =>
    response.status() >= 400 && loadErrors.push(`${response.status()} ${new URL(response.url()).pathname}`);
  page.on("console", onConsole);
  page.on("response", onResponse);
  await page.goto(url);
  await page.waitForSelector("#connection:text('live')");
  page.off("console", onConsole);
  page.off("response", onResponse);
  return { browser, page, loadErrors };
}

describe("the panel of brix sim serve with the demo attached", () => {
  let rig;
  let browser;
  let page;
  let loadErrors;

  before(async () => {
    rig = await servedRig();
    await rig.program.waitForLine(/^running$/);
    ({ browser, page, loadErrors } = await openPanel(rig.url));
  });

  test("the page loads with its icon and logs no error", async () => {
    // A browser asks, without the token, for the icon the page names, or else /favicon.ico.
    const iconStatus = await page.evaluate(async () => {
      const link = document.querySelector("link[rel~='icon']");
      return (await fetch(link ? link.href : "/favicon.ico")).status;
    });
    assert.equal(iconStatus, 200);
    assert.deepEqual(loadErrors, []);
  });

  after(async () => {
    await browser?.close();
    await rig?.stop();
  });

  test("an output the program writes lights its LED", async () => {
    // The demo blinks output 0 of slot 0 every 250 ms: the LED goes on and off.
    await page.waitForSelector("#slot0-out0.led.on", { timeout: waitMs });
    await page.waitForSelector("#slot0-out0.led:not(.on)", { timeout: waitMs });
  });

  test("the watchdog section says which clock runs", async () => {
    // A served controller keeps real time unless its description asks for the stepped clock.
    await page.waitForFunction(() => document.getElementById("watchdogs-body").textContent
      .includes("real time (follows the host)"), null, { timeout: waitMs });
  });

  test("clicking an input changes what the program reads", async () => {
    const before = Number((await rig.program.waitForLine(/^inputs slot 0: /)).split(": ")[1]);
    await page.click("#slot0-in0");
    const expected = `0x${((before ^ 1) >>> 0).toString(16).toUpperCase().padStart(2, "0")}`;
    await rig.program.waitForLine(new RegExp(`^inputs slot 0: ${expected}$`));
    // The demo echoes the inputs to slot 1, whose LED shows it.
    await page.waitForSelector(`#slot1-out0.led${before & 1 ? ":not(.on)" : ".on"}`, { timeout: waitMs });
  });

  test("an input is switched from the keyboard too", async () => {
    const state = await page.getAttribute("#slot0-in7", "aria-checked");
    await page.focus("#slot0-in7");
    await page.keyboard.press("Space");
    await page.waitForSelector(`#slot0-in7[aria-checked="${state === "true" ? "false" : "true"}"]`, { timeout: waitMs });
  });

  test("quick clicks on two inputs of a slot both arrive", async () => {
    const before = (await fetchState(rig.url)).slots[0].inputs;
    // Both clicks before any event can show the first.
    await page.evaluate(() => ["slot0-in1", "slot0-in2"].forEach((id) => document.getElementById(id).click()));
    const expected = (before ^ 0b110) >>> 0;
    const deadline = Date.now() + waitMs;
    let inputs = before;
    while (inputs !== expected && Date.now() < deadline) {
      await new Promise((resolve) => setTimeout(resolve, 20));
      inputs = (await fetchState(rig.url)).slots[0].inputs;
    }
    assert.equal(inputs, expected);
    for (const n of [1, 2]) {
      await page.waitForSelector(`#slot0-in${n}[aria-checked="${(expected >> n) & 1 ? "true" : "false"}"]`, { timeout: waitMs });
    }
  });

  test("a slider value reaches the program's analog read", async () => {
    await page.fill("#m8-2-number0", "2.5");
    await page.press("#m8-2-number0", "Enter");
    await rig.program.waitForLine(/^analog COM8\/2 channel 0: 2\.500$/);
    await page.focus("#m8-2-slider0");
    await page.keyboard.press("ArrowRight");
    await rig.program.waitForLine(/^analog COM8\/2 channel 0: 2\.510$/);
    // A quick run of values: the last one is what the controller keeps.
    for (let step = 0; step < 20; step++) await page.keyboard.press("ArrowRight");
    await rig.program.waitForLine(/^analog COM8\/2 channel 0: 2\.710$/);
    const state = await fetchState(rig.url);
    const line = state.lines.find((entry) => entry.com === 8);
    assert.equal(line.modules.find((module) => module.address === 2).analog[0], 2.71);
  });

  test("raising an interrupt on the page runs the program's callback", async () => {
    await page.click("#slot4-irq-raise");
    await rig.program.waitForLine(/^interrupts slot 4: 1$/);
    await page.waitForSelector("#slot4-irq-served:text('1')", { timeout: waitMs });
  });

  test("an EEPROM write by the program shows in the hex view", async () => {
    // The marker written at the start, and the interrupt count written after the interrupt.
    await page.waitForSelector("#mem-64:text('B1')", { timeout: waitMs });
    await page.waitForSelector("#mem-68.changed:text('01')", { timeout: waitMs });
  });

  test("a stream the browser gives up on says to reload, a dropped one that it retries", async () => {
    const cases = [
      { answer: (route) => route.fulfill({ status: 503, contentType: "application/json", body: '{"error":"too many open panels"}' }), shown: /reload the page/ },
      { answer: (route) => route.fulfill({ status: 403, contentType: "application/json", body: '{"error":"token"}' }), shown: /reload the page/ },
      { answer: (route) => route.abort(), shown: /reconnecting/ },
    ];
    for (const { answer, shown } of cases) {
      const other = await browser.newPage();
      try {
        await other.route((url) => url.pathname === "/api/events", answer);
        await other.goto(rig.url);
        await other.waitForFunction((pattern) => new RegExp(pattern).test(document.getElementById("connection").textContent),
          shown.source, { timeout: waitMs });
      } finally {
        await other.close();
      }
    }
  });

  test("the hex view drops a late answer for a page it left, and says when a page is not read", async () => {
    const other = await browser.newPage();
    try {
      await other.goto(rig.url);
      await other.waitForSelector("#connection:text('live')");
      await other.waitForSelector("#memory-table caption:text('EEPROM page 0')", { timeout: waitMs });
      const isPage = (n) => (url) => url.pathname === "/api/memory" && url.searchParams.get("page") === String(n);
      // Page 5's answer, a refusal, comes only after page 0 is shown again.
      let heldRoute;
      const held = new Promise((resolve) => other.route(isPage(5), (route) => { heldRoute = route; resolve(); }));
      await other.fill("#memory-page", "5");
      await other.press("#memory-page", "Enter");
      await held;
      await other.fill("#memory-page", "0");
      await other.press("#memory-page", "Enter");
      await other.waitForSelector("#memory-table caption:text('EEPROM page 0')", { timeout: waitMs });
      const answered = other.waitForEvent("requestfinished", (request) => isPage(5)(new URL(request.url())));
      await heldRoute.fulfill({ status: 404, contentType: "application/json", body: '{"error":"no such memory page"}' });
      await answered;
      await other.evaluate(() => new Promise((resolve) => setTimeout(resolve, 100)));
      assert.equal(await other.textContent("#memory-table caption"), "EEPROM page 0");
      // A page whose request fails says so.
      await other.route(isPage(6), (route) => route.abort());
      await other.fill("#memory-page", "6");
      await other.press("#memory-page", "Enter");
      await other.waitForSelector("#connection:text('EEPROM page 6 not read')", { timeout: waitMs });
    } finally {
      await other.close();
    }
  });

  test("every control has a name", async () => {
    const unnamed = await page.$$eval("button, input, select", (controls) => controls
      .filter((control) => !control.getAttribute("aria-label") && !control.closest("label") &&
        !control.textContent.trim())
      .map((control) => control.outerHTML.slice(0, 80)));
    assert.deepEqual(unnamed, []);
  });

  test("a request without the token is refused", async () => {
    const bare = new URL(rig.url);
    for (const path of ["/", "/api/state", "/api/events"]) {
      const response = await fetch(new URL(path, bare.origin));
      assert.equal(response.status, 403, path);
    }
    const wrong = new URL(rig.url);
    wrong.searchParams.set("token", "0".repeat(32));
    assert.equal((await fetch(wrong)).status, 403);
  });

  if (screenshot) {
    test("saves a screenshot of the page", async () => {
      mkdirSync(dirname(screenshot), { recursive: true });
      await page.screenshot({ path: screenshot, fullPage: true });
    });
  }
});
