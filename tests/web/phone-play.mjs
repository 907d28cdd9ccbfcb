// The browser version played as on a phone: maker-services serves the page and the services on
// one loopback origin, Chromium headless emulates a 390 x 844 touch screen at density 3, and
// touches go where the design area shows (scaled uniformly to fit, centred). From a fresh
// profile: how-to, home, Relax, the tutorial's first puzzle solved by dragging its target out,
// the result; a reload shows puzzle 1 solved; with the server stopped the page starts again
// from the service worker's cache and plays. Prints the load and frame figures it saw.
//
// usage: node phone-play.mjs --web DIR --server BIN --out DIR
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import puppeteer from "puppeteer-core";

const args = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, "")] = process.argv[i + 1];
for (const need of ["web", "server", "out"]) {
  if (!args[need]) {
    console.error(`phone-play: --${need} is required`);
    process.exit(2);
  }
}
const chromium = process.env.CHROMIUM || "/usr/bin/chromium";
fs.mkdirSync(args.out, { recursive: true });
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "slideout-web-test-"));

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
let failed = false;
function fail(message) {
  failed = true;
  throw new Error(message);
}

// The services with the page, on a free loopback port; resolves with the process and port.
function startServer() {
  return new Promise((resolve, reject) => {
    const child = spawn(args.server, ["--web", args.web, "--port", "0", "--data", path.join(scratch, "data")], {
      stdio: ["ignore", "pipe", "inherit"],
    });
    const lines = readline.createInterface({ input: child.stdout });
    lines.once("line", (line) => {
      const m = /^listening on 127\.0\.0\.1:(\d+)/.exec(line);
      if (m) resolve({ child, port: +m[1] });
      else reject(new Error("maker-services did not start: " + line));
    });
    child.once("exit", (code) => reject(new Error("maker-services exited with " + code)));
  });
}

async function screenState(page) {
  return page.evaluate(() => (window.slideoutScreenState ? window.slideoutScreenState() : "null"));
}

async function waitState(page, want, timeoutMs = 30000) {
  const until = Date.now() + timeoutMs;
  let now = "";
  while (Date.now() < until) {
    now = await screenState(page);
    if (now === want) return;
    await sleep(50);
  }
  fail(`the screen state stayed "${now}", not "${want}"`);
}

// A point of the 320 x 480 design area in CSS pixels of the page, as the game fits it into
// the canvas's device pixels.
async function designToPage(page, x, y) {
  return page.evaluate(
    (x, y) => {
      const k = window.devicePixelRatio || 1;
      const w = Math.round(window.innerWidth * k), h = Math.round(window.innerHeight * k);
      const s = Math.min(w / 320, h / 480);
      const fw = Math.min(w, Math.round(320 * s)), fh = Math.min(h, Math.round(480 * s));
      const fx = Math.floor((w - fw) / 2), fy = Math.floor((h - fh) / 2);
      return [(fx + x * s) / k, (fy + y * s) / k];
    },
    x,
    y,
  );
}

async function tap(page, x, y) {
  const [px, py] = await designToPage(page, x, y);
  await page.touchscreen.tap(px, py);
}

// One finger from (x1, y1) to (x2, y2) in design units, in steps.
async function drag(page, x1, y1, x2, y2, steps = 8) {
  const [ax, ay] = await designToPage(page, x1, y1);
  const [bx, by] = await designToPage(page, x2, y2);
  await page.touchscreen.touchStart(ax, ay);
  await sleep(200);
  for (let i = 1; i <= steps; ++i) {
    await page.touchscreen.touchMove(ax + ((bx - ax) * i) / steps, ay + ((by - ay) * i) / steps);
    await sleep(100);
  }
  await page.touchscreen.touchEnd();
}

async function shot(page, name) {
  const file = path.join(args.out, name + ".png");
  await page.screenshot({ path: file });
  return file;
}

// The pixels of a rectangle of the design area, as the page shows them.
async function designClip(page, x, y, w, h) {
  const [px, py] = await designToPage(page, x, y);
  const [qx, qy] = await designToPage(page, x + w, y + h);
  return page.screenshot({ clip: { x: px, y: py, width: qx - px, height: qy - py }, encoding: "base64" });
}

// The home screen, with the update dialog the services announce closed (nothing is there
// when none came).
async function atHome(page, shotName) {
  await waitState(page, "home");
  await sleep(1500);
  if (shotName) await shot(page, shotName);
  await tap(page, 282, 106);
  await sleep(400);
}

// From home to the tutorial's first group of puzzles, each list given its time to slide in.
async function toTutorialPuzzles(page) {
  await tap(page, 160, 288);  // Relax
  await waitState(page, "selectEasy");
  await sleep(800);
  await tap(page, 160, 89);  // the tutorial, first in the level list
  await waitState(page, "selectSubdiv");
  await sleep(800);
  await tap(page, 160, 86);  // its first group
  await waitState(page, "selectQ");
  await sleep(800);
}

// Puzzle 1 opened and solved: the target dragged from its cells in row 2 out through the exit.
async function solvePuzzle1(page, recordFrames, shotName) {
  await tap(page, 160, 100);
  await waitState(page, "game");
  await sleep(3500);  // the board refuses presses at first; the guide points at the target
  if (shotName) await shot(page, shotName);
  if (recordFrames) {
    await page.evaluate(() => {
      window.__frameWork = [];
      window.__frames = [];
      let last = 0;
      const step = (t) => {
        if (last) window.__frames.push(t - last);
        last = t;
        if (window.__frames) window.__recording = requestAnimationFrame(step);
      };
      window.__recording = requestAnimationFrame(step);
    });
  }
  await drag(page, 110, 250, 270, 250);
  let frames = { intervals: [], work: [] };
  if (recordFrames) {
    frames = await page.evaluate(() => {
      cancelAnimationFrame(window.__recording);
      const f = { intervals: window.__frames, work: window.__frameWork };
      window.__frames = null;
      window.__frameWork = null;
      return f;
    });
  }
  await waitState(page, "result", 15000);
  return frames;
}

// Waits until the page has drawn its first frame and its screen state is `state`; the two
// times in ms since `start`.
async function timedStart(page, start, state) {
  await page.waitForFunction(() => window.slideoutReady === true, { timeout: 120000, polling: 20 });
  const firstFrame = Date.now() - start;
  await waitState(page, state, 60000);
  return { firstFrame, screen: Date.now() - start };
}

function percentile(values, p) {
  if (!values.length) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

let server = null;
let browser = null;
const figures = [];
try {
  server = await startServer();
  const url = `http://127.0.0.1:${server.port}/`;
  browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    userDataDir: path.join(scratch, "profile"),
    args: [
      ...(process.getuid && process.getuid() === 0 ? ["--no-sandbox"] : []),
      "--enable-unsafe-swiftshader",
      "--use-angle=swiftshader",
      "--ignore-gpu-blocklist",
      "--autoplay-policy=no-user-gesture-required",
    ],
  });
  const page = await browser.newPage();
  await page.emulate({
    viewport: { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true },
    userAgent:
      "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0 Mobile Safari/537.36",
  });
  // The work of each animation frame the game runs (its main loop rides on them), timed while
  // window.__frameWork is an array.
  await page.evaluateOnNewDocument(() => {
    const request = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (callback) =>
      request((t) => {
        const start = performance.now();
        try {
          callback(t);
        } finally {
          if (window.__frameWork) window.__frameWork.push(performance.now() - start);
        }
      });
  });
  page.on("pageerror", (e) => console.log("page error: " + e.message));
  page.on("console", (m) => {
    if (m.type() === "error" || m.type() === "warn") console.log("page " + m.type() + ": " + m.text());
  });

  // What the first load moves over the network, as compressed bytes on the wire.
  const cdp = await page.createCDPSession();
  await cdp.send("Network.enable");
  let bytes = 0, requests = 0;
  cdp.on("Network.loadingFinished", (e) => {
    bytes += e.encodedDataLength;
    ++requests;
    if (process.env.WEB_TEST_VERBOSE) console.log("loaded " + e.requestId + " " + e.encodedDataLength);
  });
  if (process.env.WEB_TEST_VERBOSE)
    cdp.on("Network.responseReceived", (e) => console.log(`response ${e.requestId} ${e.response.url} ${e.response.status}`));
  // The service worker's install fetches the same files at once; without the page's cache the
  // page's own requests all reach the network, so they count what a first visit moves.
  await cdp.send("Network.setCacheDisabled", { cacheDisabled: true });

  let start = Date.now();
  await page.goto(url, { waitUntil: "load", timeout: 120000 });
  const first = await timedStart(page, start, "how_to");
  await sleep(500);
  figures.push(`first load: ${(bytes / 1e6).toFixed(2)} MB transferred (compressed) in ${requests} requests`);
  await cdp.send("Network.setCacheDisabled", { cacheDisabled: false });
  figures.push(`first load: first frame ${first.firstFrame} ms, how-to ${first.screen} ms after navigation`);
  await shot(page, "web-01-howto");

  await tap(page, 160, 448);  // play
  await atHome(page, "web-02-home");

  await toTutorialPuzzles(page);
  const unsolved = await designClip(page, 10, 75, 300, 50);
  await shot(page, "web-03-puzzles");
  await cdp.send("Emulation.setCPUThrottlingRate", { rate: 4 });
  const frames = await solvePuzzle1(page, true, "web-04-puzzle1");
  await cdp.send("Emulation.setCPUThrottlingRate", { rate: 1 });
  const ms = (values, p) => percentile(values, p).toFixed(1);
  figures.push(
    `drag at 4x CPU throttling: frame interval p50 ${ms(frames.intervals, 50)} ms, p95 ${ms(frames.intervals, 95)} ms; ` +
      `frame work p50 ${ms(frames.work, 50)} ms, p95 ${ms(frames.work, 95)} ms over ${frames.intervals.length} frames`,
  );
  await sleep(1000);
  await shot(page, "web-05-result");
  await sleep(1500);  // the stores reach IndexedDB

  // A reload, slowed four times: the home screen straight away, and puzzle 1 marked solved.
  await page.emulateCPUThrottling(4);
  start = Date.now();
  await page.reload({ waitUntil: "load", timeout: 120000 });
  const again = await timedStart(page, start, "home");
  await page.emulateCPUThrottling(null);
  figures.push(`reload at 4x CPU throttling: first frame ${again.firstFrame} ms, home ${again.screen} ms`);
  await atHome(page);
  await toTutorialPuzzles(page);
  const solved = await designClip(page, 10, 75, 300, 50);
  await shot(page, "web-06-puzzle1-solved");
  if (solved === unsolved) fail("puzzle 1's entry looks as it did before it was solved");

  // The server gone: the page and game come from the service worker's cache and still play.
  server.child.kill("SIGTERM");
  await new Promise((done) => server.child.once("exit", done));
  server = null;
  await page.reload({ waitUntil: "load", timeout: 60000 });
  await timedStart(page, Date.now(), "home");
  await atHome(page, "web-07-offline-home");
  await toTutorialPuzzles(page);
  await solvePuzzle1(page, false);
  await sleep(1000);
  await shot(page, "web-08-offline-result");
  console.log("web test: played on a phone-sized page, online and offline; screenshots in " + args.out);
} catch (e) {
  console.error("web test failed: " + e.message);
  failed = true;
  if (browser) {
    const pages = await browser.pages().catch(() => []);
    if (pages.length) await shot(pages[pages.length - 1], "web-failed").catch(() => {});
  }
} finally {
  for (const f of figures) console.log("web: " + f);
  if (browser) await browser.close().catch(() => {});
  if (server) server.child.kill("SIGKILL");
  fs.rmSync(scratch, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
