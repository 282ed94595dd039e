// The web page in Debian's chromium (DevTools protocol) and firefox-esr (WebDriver BiDi),
// beside the native program. One check per run: node page_test.js NAME. Every wait is
// for the page's own signal (its title, its body's data attributes), and fails as soon
// as the page says something that contradicts it (another state, another exit code, a
// note, an error); the timeouts only bound a page that says nothing at all. The run
// ends itself before CTest's limit for it (INTRO_TEST_LIMIT, in seconds), saying what it
// was waiting for; puppeteer ends its browsers' process groups whenever node ends but
// by SIGKILL.
"use strict";

const assert = require("node:assert/strict");
const { execFileSync, spawn } = require("node:child_process");
const fs = require("node:fs");
const http = require("node:http");
const os = require("node:os");
const path = require("node:path");
const { pathToFileURL } = require("node:url");
const puppeteer = require("puppeteer-core");
const { PNG } = require("pngjs");

const PAGE = pathToFileURL(process.env.INTRO_PAGE).href;
const SOURCE = process.env.INTRO_SOURCE;
const INTRO = process.env.INTRO;
const TIMEOUT = 90000;
const LIMIT = Number(process.env.INTRO_TEST_LIMIT || 300) * 1000;
const started = Date.now();
let waiting = "the browser to start";
// What is left of the run's own limit, for a child process the event loop cannot stop.
const remaining = () => Math.max(1000, LIMIT - (Date.now() - started));
const ANSI_EXAMPLES = "/usr/share/doc/ansilove/examples";
// A start screen of full blocks, yellow on blue, all over the screen: each cell's
// character and attribute.
const FULL_BLOCKS = Array.from({ length: 4000 }, (_, i) => (i % 2 === 0 ? 0xdb : 0x1e));

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "intro-web-test-"));
process.on("exit", () => fs.rmSync(scratch, { recursive: true, force: true }));

// An X server of the run's own, for a browser that draws WebGL only in a window (firefox
// has none headless): its display, once it says which. The server leads a process group
// of its own, ended when node ends, and ends itself when its last client goes.
let xServer = null;
function startXServer() {
  const server = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "3200x2600x24", "-nolisten", "tcp", "-terminate"],
                       { stdio: ["ignore", "ignore", "ignore", "pipe"], detached: true });
  xServer = server;
  process.on("exit", stopXServer);
  waiting = "Xvfb to say its display";
  return new Promise((resolve, reject) => {
    let said = "";
    server.stdio[3].on("data", (data) => {
      said += data;
      if (said.includes("\n")) resolve(":" + said.trim());
    });
    server.on("exit", (code) => reject(new Error(`Xvfb ended (${code}) before it said its display`)));
  });
}

// Ends the X server's group, unless it has ended itself (its last client gone).
function stopXServer() {
  try {
    process.kill(-xServer.pid, "SIGKILL");
  } catch (error) {
    if (error.code !== "ESRCH") throw error;
  }
}

// `display`: the browser in a window on that X server, rather than headless.
async function withBrowser(body, { firefox = false, viewport = { width: 1000, height: 600 }, args = [], display } = {}) {
  const profile = fs.mkdtempSync(path.join(scratch, "profile-"));
  const headless = display === undefined;
  const env = headless ? process.env : { ...process.env, DISPLAY: display };
  const options = firefox
    ? { browser: "firefox", executablePath: process.env.FIREFOX, headless, userDataDir: profile, env }
    : { executablePath: process.env.CHROMIUM, headless: true, userDataDir: profile,
        args: ["--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--hide-scrollbars", "--enable-unsafe-swiftshader", ...args,
               ...(process.getuid() === 0 ? ["--no-sandbox"] : [])] };
  waiting = `${firefox ? "firefox" : "chromium"} to start`;
  const browser = await puppeteer.launch({ ...options, defaultViewport: viewport, timeout: TIMEOUT,
                                           protocolTimeout: TIMEOUT });
  try {
    await body(browser);
  } finally {
    await browser.close();
  }
}

// Opens the page; its `failure` promise rejects at the page's first error, a refused
// policy or a fetch of anything but the page itself (a data: URL is no fetch). The first visit's caption is put
// away with its button, unless `caption`.
async function open(browser, query = "", { url = PAGE, before, caption = false } = {}) {
  const page = await browser.newPage();
  page.setDefaultTimeout(TIMEOUT);
  page.setDefaultNavigationTimeout(TIMEOUT);
  if (before) await before(page);
  page.problems = [];
  page.failure = new Promise((resolve, reject) => {
    const fault = (what) => {
      page.problems.push(what);
      reject(new Error(what));
    };
    page.on("pageerror", (error) => fault("page error: " + error.message));
    page.on("console", (message) => {
      if (message.type() === "error") fault("console error: " + message.text());
    });
    page.on("request", (request) => {
      const u = request.url();
      if (u !== url + query && !u.startsWith("data:")) fault("fetched " + u);
    });
  });
  page.failure.catch(() => {});
  waiting = `the page ${url + query} to load`;
  await page.goto(url + query);
  // (It goes by itself once the show plays, maybe before the click.)
  const captionHidden = () => page.$eval("#caption", (c) => c.hidden);
  if (!caption && !(await captionHidden())) {
    await page.click("#caption-close").catch(async (error) => {
      if (!(await captionHidden())) throw error;
    });
  }
  return page;
}

// Waits until `want(dataset, arg)` holds in the page. Fails at once when the page fails,
// shows a note (unless `note`), ends with another exit code than `exit`, or takes a state
// outside `states`.
async function waitFor(page, want, { exit, note = false, states, arg } = {}) {
  const check = `(() => {
    const data = document.body.dataset, noteText = document.getElementById("note").textContent;
    const expect = ${JSON.stringify({ exit, note, states })};
    if (data.state === "failed") return "the page failed: " + noteText;
    if (!expect.note && noteText !== "") return "the page notes: " + noteText;
    if (expect.exit !== undefined && data.exit !== undefined && data.exit !== expect.exit) return "exit code " + data.exit;
    if (expect.states && data.state && !expect.states.includes(data.state)) return "state " + data.state;
    return (${want.toString()})(data, ${JSON.stringify(arg)}) ? "ok" : false;
  })()`;
  waiting = want.toString();
  const handle = await Promise.race([page.waitForFunction(check, { timeout: TIMEOUT, polling: 50 }), page.failure]);
  const outcome = await handle.jsonValue();
  if (outcome !== "ok") throw new Error(`waiting for ${want.toString()}: ${outcome}`);
}

// Clicks a control of the strip, which hides while the show plays until the mouse moves.
async function press(page, selector) {
  await page.mouse.move(2, 2);
  await page.click(selector);
}

// The screen's box on the page.
const screenBox = (page) => page.$eval("#screen", (s) => {
  const r = s.getBoundingClientRect();
  return { x: r.x, y: r.y, w: r.width, h: r.height };
});

// What the program does with these arguments: its exit code, standard output, standard error.
function intro(...args) {
  try {
    const stdout = execFileSync(INTRO, ["--display", "none", ...args],
                                { stdio: ["ignore", "pipe", "pipe"], timeout: remaining(), killSignal: "SIGKILL" });
    return { code: 0, stdout, stderr: "" };
  } catch (error) {
    return { code: error.status, stdout: error.stdout, stderr: error.stderr.toString() };
  }
}

// The canvas's box on the page, and the screenshot's pixels, taken with the furniture
// (the strip, the caption, notes) out of the way, or as the page shows them.
async function canvasPixels(page, { furniture = false } = {}) {
  const overlays = (display) => page.evaluate((display) => {
    for (const id of ["strip", "caption", "note", "help"]) document.getElementById(id).style.display = display;
  }, display);
  if (!furniture) await overlays("none");
  const box = await page.$eval("#canvas", (c) => {
    const r = c.getBoundingClientRect();
    return { x: r.x, y: r.y, w: r.width, h: r.height };
  });
  const png = PNG.sync.read(Buffer.from(await page.screenshot({ type: "png" })));
  if (!furniture) await overlays("");
  return { box, png };
}

function pixel(png, x, y) {
  const i = 4 * (y * png.width + x);
  return [png.data[i], png.data[i + 1], png.data[i + 2]];
}

// Counts the pixels of the canvas's box by kind; also the box's rows that hold grey.
function survey({ box, png }) {
  const counts = { blue: 0, grey: 0, black: 0, other: 0, total: 0 };
  const greyRows = new Set();
  for (let y = Math.ceil(box.y); y < Math.floor(box.y + box.h); ++y) {
    for (let x = Math.ceil(box.x); x < Math.floor(box.x + box.w); ++x) {
      const [r, g, b] = pixel(png, x, y);
      ++counts.total;
      if (r + g + b === 0) ++counts.black;
      else if (b > 0 && r === 0 && g === 0) ++counts.blue;
      else if (r === g && g === b) {
        ++counts.grey;
        greyRows.add(y);
      } else ++counts.other;
    }
  }
  return { counts, greyRows };
}

// The 4:3 canvas fills the 1000x600 viewport's height, the strip's column beside it.
function assertFourByThree(box) {
  assert.deepEqual(box, { x: 0, y: 0, w: 800, h: 600 });
}

// Text rows (of the 25) in which grey dots appear.
function textRows(box, greyRows) {
  const rows = new Set();
  for (const y of greyRows) rows.add(Math.floor(((y - box.y) / box.h) * 25));
  return rows;
}

// ?t=8 is the plasma's blues with the grey logo mid-bounce; ?t=20 the text screen with
// the grey closing message after the prompt.
const MOMENTS = [
  { t: "8", check: ({ counts }) => {
    assert.ok(counts.blue > 0.6 * counts.total, `blue ${counts.blue} of ${counts.total}`);
    assert.ok(counts.grey > 0.02 * counts.total, `grey logo ${counts.grey} of ${counts.total}`);
  } },
  { t: "20", check: ({ counts, greyRows }, box) => {
    assert.equal(counts.blue, 0);
    assert.ok(counts.grey > 0.01 * counts.total, `grey text ${counts.grey} of ${counts.total}`);
    // The prompt with its command on the top row, the 11 message lines below it.
    assert.deepEqual([...textRows(box, greyRows)].sort((a, b) => a - b), [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11]);
  } },
];

// Each the same picture every time, on the canvas before the page has loaded.
async function checkMoments(browser) {
  for (const c of MOMENTS) {
    const shots = [];
    for (let i = 0; i < 2; ++i) {
      const page = await open(browser, "?t=" + c.t);
      await waitFor(page, (d) => d.state === "shown", { states: ["shown"] });
      const { picture, loaded } = await page.evaluate(() => ({
        picture: Page.times.firstPicture, loaded: performance.getEntriesByType("navigation")[0].loadEventStart,
      }));
      assert.ok(picture !== null && picture <= loaded, `first picture at ${picture} ms, the load event at ${loaded} ms`);
      const shot = await canvasPixels(page);
      assertFourByThree(shot.box);
      c.check(survey(shot), shot.box);
      shots.push(shot.png.data);
      await page.close();
    }
    assert.ok(shots[0].equals(shots[1]), `?t=${c.t} differs between two loads`);
  }
}

// The CRT look's model drawn on the CPU (build/crt_picture) for the page's picture, its
// own dots, at width x height: RGB rows.
async function crtModel(page, width, height) {
  const dots = await pagePicture(page);
  const input = Buffer.concat([Buffer.from(`${dots.width} ${dots.height}\n`), dots.data]);
  return execFileSync(process.env.CRT_PICTURE, [String(width), String(height)],
                      { input, maxBuffer: width * height * 3 + 1024, timeout: remaining(), killSignal: "SIGKILL" });
}

// The largest difference of any colour between the canvas's pixels (a screenshot's) and
// RGB rows of its size, and how many colours differ at all.
function compare({ box, png }, rgb) {
  let worst = 0, off = 0;
  for (let y = 0; y < box.h; ++y) {
    for (let x = 0; x < box.w; ++x) {
      const got = pixel(png, box.x + x, box.y + y), at = 3 * (y * box.w + x);
      for (let c = 0; c < 3; ++c) {
        const d = Math.abs(got[c] - rgb[at + c]);
        if (d > worst) worst = d;
        if (d > 0) ++off;
      }
    }
  }
  return { worst, off };
}

// The CRT look's shader against its model on the CPU: within one level of every colour at
// every pixel, for the text screen at the prompt, the plasma alone and the logo bouncing
// over it, at 1280x960 (sharp rows), 1920x1440 (scan lines) and 2880x2160 (scan lines and
// the grille). Then the strip's button turns the look off and on, and the link keeps it.
async function checkCrt(browser) {
  const moments = [["0", ""], ["1", "A"], ["8", "D"]];
  for (const [width, height] of [[1280, 960], [1920, 1440], [2880, 2160]]) {
    for (const [t, phase] of moments) {
      const page = await open(browser, `?t=${t}&look=crt`, { before: (p) => p.setViewport({ width, height }) });
      await waitFor(page, (d) => d.state === "shown" && d.look === "crt", { states: ["shown"] });
      assert.equal(await page.evaluate(() => document.body.dataset.phase), phase, `?t=${t}`);
      assert.equal(await page.evaluate(() => Page.renderer), "webgl");
      const shot = await canvasPixels(page);
      assert.deepEqual(shot.box, { x: 0, y: 0, w: width, h: height });
      const { worst, off } = compare(shot, await crtModel(page, width, height));
      assert.ok(worst <= 1, `${width}x${height} ?t=${t}: ${off} values differ from the model's, by up to ${worst}`);
      await page.close();
    }
  }
  const page = await open(browser, "?t=8&look=crt", { before: (p) => p.setViewport({ width: 1600, height: 1200 }) });
  await waitFor(page, (d) => d.state === "shown" && d.look === "crt", { states: ["shown"] });
  const model = await crtModel(page, 1600, 1200);
  await press(page, "#look");
  await waitFor(page, (d) => d.look === "sharp");
  assert.equal(await page.$eval("#look", (b) => b.getAttribute("aria-pressed")), "false");
  assert.ok(compare(await canvasPixels(page), model).worst > 8, "the sharp picture is not the CRT look's");
  await press(page, "#link");
  await waitFor(page, () => document.getElementById("status").dataset.link !== undefined);
  assert.doesNotMatch(await page.$eval("#status", (s) => s.dataset.link), /look=/);
  await press(page, "#look");
  await waitFor(page, (d) => d.look === "crt");
  assert.ok(compare(await canvasPixels(page), model).worst <= 1, "the look again");
  await press(page, "#link");
  await waitFor(page, () => /look=crt/.test(document.getElementById("status").dataset.link));
  await page.close();
}

// ?trace gives the native build's trace, byte for byte, and the exit code 0.
async function checkTrace(browser) {
  const page = await open(browser, "?trace");
  await waitFor(page, (d) => d.state === "ended", { exit: "0" });
  assert.equal(await page.title(), "trace ready");
  assert.equal(await page.evaluate(() => document.body.dataset.exit), "0");
  const trace = await page.$eval("#trace", (pre) => pre.textContent);
  const expected = fs.readFileSync(path.join(SOURCE, "tests/data/expected_trace.txt"), "utf8");
  assert.equal(trace.split("\n").length, expected.split("\n").length, "trace line count");
  assert.ok(trace === expected, "the page's trace differs from tests/data/expected_trace.txt");
}

// The program's message as the page shows it: code page 437 (FEh is the small square)
// in lines.
function nativeMessageLines() {
  const { code, stdout } = intro();
  assert.equal(code, 0);
  const lines = stdout.toString("latin1").split("\r\n").filter((line) => line !== "");
  assert.equal(lines.length, 11);
  for (const line of lines) assert.match(line, /^\xFE[\x20-\x7E]*$/, "a message line of other characters than FEh and ASCII");
  return lines.map((line) => line.replace(/\xFE/g, "\u25A0"));
}

async function textLayer(page) {
  return page.$$eval("#text div", (rows) => rows.map((row) => row.textContent));
}

// Keeps, for each animation frame once the page has started, the clock's time as the
// frame begins and the picture the frame leaves drawn (data-clock) and its phase; and the
// picture the first frame paints, with its time and how many pictures came before it.
function recordFrames(page) {
  return page.evaluateOnNewDocument(() => {
    const request = window.requestAnimationFrame.bind(window);
    window.frameMoments = [];
    window.requestAnimationFrame = (callback) => request((time) => {
      const at = window.Page ? window.Page.now() : null;
      if (at !== null && window.firstPainted === undefined) {
        const data = document.body.dataset;
        window.firstPainted = { clock: data.clock, shown: data.shown, picture: window.Page.picture(),
                                rows: [...document.querySelectorAll("#text div")].map((row) => row.textContent) };
      }
      callback(time);
      const data = document.body.dataset;
      if (at !== null) window.frameMoments.push({ at, clock: Number(data.clock), phase: data.phase || "" });
    });
  });
}

// Plays in real time to the end: exit code 0, the end's words, the message on the canvas
// and as the page's text (selectable by the mouse, found by the browser, announced); then
// a key starts it again from the prompt. During the show, each animation frame draws the
// picture of its own moment: the one the show has up at the clock's time then, not an
// earlier one.
async function playToTheEnd(browser, { firefox = false } = {}) {
  const page = await open(browser, "", { before: recordFrames, caption: true });
  const firstVisit = await page.$eval("#caption", (c) => !c.hidden);
  await waitFor(page, (d) => d.state === "ended", { exit: "0", states: ["running", "ended"] });
  // The first picture painted is the prompt as the run starts, at the clock's 0, and the
  // clock has run from there: the prompt's fade is seen from its start.
  const first = await page.evaluate(() => window.firstPainted);
  assert.deepEqual([first.clock, first.shown], ["0", "1"], "the first painted picture's time and number");
  assertSamePicture(pictureOf(first.picture), nativeFirstPicture(null), first.rows,
                    "the first painted picture");
  if (!firefox) {
    // The show draws a picture at every refresh: the one up at a frame's time t came less
    // than a refresh before t (and the clock read as the frame begins is at most t).
    const moments = await page.evaluate(() => window.frameMoments);
    const refresh = 1000 / 70;
    let checked = 0;
    for (const [k, m] of moments.entries()) {
      const inShow = (n) => n >= 0 && n < moments.length && moments[n].phase !== "";
      if (!inShow(k - 1) || !inShow(k) || !inShow(k + 1)) continue;
      assert.ok(m.at - m.clock < refresh + 1, `the animation frame at ${m.at.toFixed(1)} ms drew the picture of ${m.clock} ms`);
      ++checked;
    }
    assert.ok(checked > 100, `${checked} animation frames during the show`);
  }
  // A first visit's caption went by itself as the show played, to come again next time.
  if (firstVisit) {
    assert.deepEqual(await page.evaluate(() => [document.getElementById("caption").hidden, localStorage.length]), [true, 0]);
  }
  const status = await page.$eval("#status", (s) => s.textContent);
  assert.match(status, /ended normally \(exit code 0\)/);
  assert.match(status, /press a key or click to play again/);
  const lines = nativeMessageLines();
  assert.ok(lines.some((line) => line.endsWith(" ")), "no message line ends in a space");
  // The rows as the PC wrote them, a line's trailing space kept.
  const rows = await textLayer(page);
  assert.equal(rows[0], "C:\\>intro");
  assert.deepEqual(rows.slice(1, 12), lines);
  assert.equal(await page.$eval("#message", (m) => m.textContent), lines.join("\n") + "\n");
  if (!firefox) {
    // The browser's find comes to the screen's text first.
    assert.ok(await page.evaluate(() => window.find("Talmora")), "the browser's find does not find Talmora");
    assert.ok(await page.evaluate(() => document.getElementById("text").contains(window.getSelection().anchorNode)),
              "the first place find shows is not the screen's text");
    await page.evaluate(() => window.getSelection().removeAllRanges());
    // A drag over the canvas across row 2 selects that row.
    const row = await page.$eval("#text div:nth-child(3)", (r) => {
      const box = r.getBoundingClientRect();
      return { y: box.y + box.height / 2, left: box.x + 1, right: box.x + r.parentElement.getBoundingClientRect().width - 2 };
    });
    await page.mouse.move(row.left, row.y);
    await page.mouse.down();
    await page.mouse.move(row.right, row.y, { steps: 8 });
    await page.mouse.up();
    assert.equal((await page.evaluate(() => window.getSelection().toString())).trimEnd(), lines[1].trimEnd());
    await page.evaluate(() => window.getSelection().removeAllRanges());
  }
  const shot = await canvasPixels(page);
  assertFourByThree(shot.box);
  const { counts, greyRows } = survey(shot);
  assert.equal(counts.blue, 0);
  assert.ok(textRows(shot.box, greyRows).has(11), "no last message line on row 12");

  await page.keyboard.press(" ");
  await waitFor(page, (d) => d.runs === "2");
  assert.equal(await page.evaluate(() => document.body.dataset.state), "running");
}

// A Ctrl+C early on is acted on when DOS writes the message: exit code 255.
async function interruptEarly(browser, { touch = false } = {}) {
  const page = await open(browser, "", { caption: true });
  await waitFor(page, (d) => d.state === "running");
  const caption = await page.$eval("#caption", (c) => c.textContent);
  if (touch) assert.ok(/tap/.test(caption) && !/F11|Space/.test(caption), `a touch screen's caption: ${caption}`);
  if (touch) {
    await page.tap("#screen");  // the strip comes back on a touch
    assert.ok(await page.$eval("#ctrl-c", (b) => getComputedStyle(b).display !== "none"), "no Ctrl+C button to touch");
    await page.tap("#ctrl-c");
  } else {
    await page.keyboard.down("Control");
    await page.keyboard.press("c");
    await page.keyboard.up("Control");
  }
  await waitFor(page, (d) => d.state === "ended", { exit: "255", states: ["running", "ended"] });
  assert.match(await page.$eval("#status", (s) => s.textContent), /stopped by Ctrl\+C \(exit code 255\)/);
}

// A picture Page.picture() gave, as a PNG-like { width, height, data } of RGB.
function pictureOf({ width, height, rgb }) {
  return { width, height, data: Buffer.from(rgb, "base64") };
}
// The page's dots for the picture drawn last, as pictureOf gives them.
async function pagePicture(page) {
  return pictureOf(await page.evaluate(() => Page.picture()));
}

// The first picture the program shows, from the prompt or from a start screen: the first
// one it records.
function nativeFirstPicture(screenPath) {
  const dir = fs.mkdtempSync(path.join(scratch, "record-"));
  const frames = path.join(dir, "frames");
  const screen = screenPath ? ["--screen", screenPath] : [];
  const { code } = intro(...screen, "--record", frames + "/", "--size", "720x400");
  assert.equal(code, 0, `intro ${screen.join(" ")}`);
  const png = PNG.sync.read(fs.readFileSync(path.join(frames, fs.readdirSync(frames).sort()[0])));
  const rgb = Buffer.alloc(png.width * png.height * 3);
  for (let i = 0; i < png.width * png.height; ++i) png.data.copy(rgb, 3 * i, 4 * i, 4 * i + 3);
  fs.rmSync(dir, { recursive: true, force: true });
  return { width: png.width, height: png.height, data: rgb };
}

// The page's text-mode picture `got` (its text layer's `rows`) is the program's `want`,
// but for the prompt's row, which holds the command typed: the page's `intro ...`, the
// test's own there.
function assertSamePicture(got, want, rows, what) {
  assert.deepEqual([got.width, got.height], [want.width, want.height], what);
  const prompt = rows.findLastIndex((row) => row.startsWith("C:\\>intro"));
  assert.ok(prompt >= 0, `${what}: no prompt`);
  const bytesPerRow = 720 * 3 * 16;
  const outside = (b) => Buffer.concat([b.subarray(0, prompt * bytesPerRow), b.subarray((prompt + 1) * bytesPerRow)]);
  assert.ok(outside(got.data).equals(outside(want.data)), `${what}: the page's picture is not the program's`);
}

// Drops `bytes` as a file named `name` on the page; or, given a `size`, that many spaces.
function drop(page, bytes, name, size) {
  return page.evaluate((bytes, name, size) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([size ? new Uint8Array(size).fill(0x20) : new Uint8Array(bytes)], name));
    window.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, cancelable: true }));
  }, size ? [] : [...bytes], name, size);
}

// A phone upright or on its side.
const phone = (side) => ({ width: side ? 844 : 390, height: side ? 390 : 844, deviceScaleFactor: 3, isMobile: true,
                           hasTouch: true, isLandscape: side });
// Viewports the page is shown in, one after the other, and where its furniture goes then.
const LAYOUTS = [
  { name: "1280x800", viewports: [{ width: 1280, height: 800 }], where: "beside" },
  { name: "a phone upright", viewports: [phone(false)], where: "below" },
  { name: "a phone on its side", viewports: [phone(true)], where: "beside" },
  { name: "a phone turned back", viewports: [phone(false), phone(true), phone(false), phone(true), phone(false)],
    where: "below" },
  { name: "800x600", viewports: [{ width: 800, height: 600 }], where: "over" },  // no room: it hides
];

// The message's rows (those that start with its small square) are uncovered: at each
// cell's middle the screen is the first thing there, and the screenshot shows the rows as
// they are without the furniture.
async function assertMessageUncovered(page, when) {
  const { rows, covered } = await page.evaluate(() => {
    const screen = document.getElementById("screen"), box = screen.getBoundingClientRect();
    const rows = [...document.querySelectorAll("#text div")].flatMap((row, r) => row.textContent.startsWith("\u25A0") ? [r] : []);
    const covered = [];
    for (const r of rows) {
      for (let c = 0; c < 80; ++c) {
        const top = document.elementsFromPoint(box.x + (c + 0.5) * box.width / 80, box.y + (r + 0.5) * box.height / 25)[0];
        if (!screen.contains(top)) covered.push(`row ${r} column ${c} under ${top ? "#" + top.id + " " + top.tagName : "nothing"}`);
      }
    }
    return { rows, covered };
  });
  assert.equal(rows.length, 11, `${when}: the message's rows`);
  assert.deepEqual(covered.slice(0, 3), [], `${when}: ${covered.length} cells covered`);
  const shown = await canvasPixels(page, { furniture: true }), bare = await canvasPixels(page);
  const ratio = shown.png.width / (await page.evaluate(() => window.innerWidth));
  // A row's pixels, the screen's width of them.
  const band = (png, r) => {
    const top = Math.ceil((shown.box.y + r * shown.box.h / 25) * ratio), bottom = Math.floor((shown.box.y + (r + 1) * shown.box.h / 25) * ratio);
    const left = Math.ceil(shown.box.x * ratio), right = Math.floor((shown.box.x + shown.box.w) * ratio);
    const rows = [];
    for (let y = top; y < bottom; ++y) rows.push(png.data.subarray(4 * (y * png.width + left), 4 * (y * png.width + right)));
    return Buffer.concat(rows);
  };
  for (const r of rows) assert.ok(band(shown.png, r).equals(band(bare.png, r)), `${when}: row ${r} looks covered`);
}

// For each of `layouts`: the page at the end of the run, the furniture where there is room
// for it, no zoom left after turning, a phone's controls at least 44 px square; the
// message uncovered when paused on the end's picture (as a link to it opens), when ended,
// and at the end of a run from a dropped screen.
async function checkLayouts(browser, layouts) {
  for (const { name, viewports, where } of layouts) {
    const page = await open(browser, "?t=999", { before: (p) => p.setViewport(viewports[0]) });
    await waitFor(page, (d) => d.exit === "0", { exit: "0" });
    for (const viewport of viewports) {
      await page.setViewport(viewport);
      await waitFor(page, (d, v) => document.documentElement.clientWidth === v.width && window.innerWidth === v.width &&
                                    window.visualViewport.scale === 1, { arg: viewport });
    }
    const { width, height } = viewports[viewports.length - 1];
    const laidOut = await page.evaluate(() => ({
      where: document.body.dataset.layout, overflow: document.documentElement.scrollWidth - document.documentElement.clientWidth,
      small: [...document.querySelectorAll("#side button, #side select, #side label.file, #side input[type=range]")]
        .filter((e) => e.getClientRects().length > 0).map((e) => [e.id || e.textContent, e.getBoundingClientRect()])
        .filter(([, r]) => r.width < 44 || r.height < 44).map(([id, r]) => `${id} ${r.width}x${r.height}`),
    }));
    assert.equal(laidOut.where, where, `${name}: the furniture's place`);
    assert.equal(laidOut.overflow, 0, `${name}: wider than the viewport`);
    if (viewports[0].hasTouch) assert.deepEqual(laidOut.small, [], `${name}: controls smaller than 44x44`);
    const box = await screenBox(page);
    assert.ok(Math.abs(box.w * 3 - box.h * 4) < 4 && Math.min(width, height * 4 / 3) - box.w < 4,
              `${name}: the screen is ${box.w}x${box.h}`);

    const end = await page.$eval("#timeline", (t) => Number(t.max));
    const seek = (ms) => page.$eval("#timeline", (t, ms) => {
      t.value = String(ms);
      t.dispatchEvent(new Event("input"));
    }, ms);
    // Where the furniture lies over the screen it hides once the pointer has left it.
    const settled = async () => {
      if (where !== "over") return;
      await page.mouse.move(box.x + box.w / 2, box.y + box.h / 3);
      await waitFor(page, () => document.body.classList.contains("idle") &&
                                getComputedStyle(document.getElementById("strip")).visibility === "hidden");
    };
    await settled();
    await assertMessageUncovered(page, `${name}, paused on the end's picture`);
    await seek(end);
    await waitFor(page, (d) => d.state === "ended");
    await settled();
    await assertMessageUncovered(page, `${name}, ended`);
    await drop(page, FULL_BLOCKS, "blocks.bin");
    await waitFor(page, (d) => d.runs === "2" && d.end !== undefined);
    await seek(await page.$eval("#timeline", (t) => Number(t.max)));
    await waitFor(page, (d) => d.state === "ended");
    await settled();
    await assertMessageUncovered(page, `${name}, after a drop`);
    await page.close();
  }
}

const checks = {
  trace: (browser) => checkTrace(browser),

  layout: (browser) => checkLayouts(browser, LAYOUTS),

  // The moments' pictures; after the message the cursor blinks, 8 refreshes on and 8 off,
  // at column 1 of the row below it: 8/70 s later only that cell has changed.
  async moments(browser) {
    await checkMoments(browser);

    const shot = async (t) => {
      const p = await open(browser, "?t=" + t);
      await waitFor(p, (d) => d.state === "shown");
      const result = await canvasPixels(p);
      await p.close();
      return result;
    };
    const [a, b] = [await shot("20"), await shot(String(20 + 8 / 70))];
    const changed = { left: Infinity, right: -Infinity, top: Infinity, bottom: -Infinity };
    for (let y = 0; y < a.png.height; ++y) {
      for (let x = 0; x < a.png.width; ++x) {
        if (pixel(a.png, x, y).join() === pixel(b.png, x, y).join()) continue;
        changed.left = Math.min(changed.left, x);
        changed.right = Math.max(changed.right, x + 1);
        changed.top = Math.min(changed.top, y);
        changed.bottom = Math.max(changed.bottom, y + 1);
      }
    }
    assert.ok(changed.right > changed.left, "the cursor does not blink");
    // The cell, with a dot's blended fringe around it.
    const cell = { w: a.box.w / 80, h: a.box.h / 25 };
    const inside = { left: a.box.x - 1, right: a.box.x + cell.w + 1, top: a.box.y + 12 * cell.h - 1,
                     bottom: a.box.y + 13 * cell.h + 1 };
    assert.ok(changed.left >= inside.left && changed.right <= inside.right && changed.top >= inside.top &&
              changed.bottom <= inside.bottom, `changed ${JSON.stringify(changed)}, cursor cell ${JSON.stringify(inside)}`);
  },

  // A start screen given to the page is judged as --screen judges it, with the program's
  // own messages; what it accepts starts the run again from that screen, whose first
  // picture is the program's.
  async drop(browser) {
    const page = await open(browser, "?t=0");
    await waitFor(page, (d) => d.shown === "1");
    const text = path.join(scratch, "four-thousand.txt");
    fs.writeFileSync(text, Buffer.from(FULL_BLOCKS));
    const refused = [{ name: "short.bin", bytes: FULL_BLOCKS.slice(0, 3999) },
                     { name: "long.bin", bytes: FULL_BLOCKS.concat([0]) },
                     { name: "four-thousand.txt", bytes: FULL_BLOCKS, native: text },
                     { name: "huge.ans", size: 16 * 1024 * 1024 + 1 }];  // one byte over the largest
    const refusal = async (name, bytes, size, message) => {
      await drop(page, bytes, name, size);
      await waitFor(page, (d, m) => {
        if (d.runs !== "1") throw new Error("the page played the file");
        return document.getElementById("note").textContent === m;
      }, { note: true, arg: message });
    };
    for (const { name, bytes, native, size } of refused) {
      const file = native || path.join(scratch, name);
      if (!native) fs.writeFileSync(file, size ? Buffer.alloc(size, 0x20) : Buffer.from(bytes));
      const { code, stderr } = intro("--screen", file);
      assert.notEqual(code, 0, `intro --screen ${name}`);
      const message = stderr.split("\n")[0].replace(new RegExp(`^${path.basename(INTRO)}: `), "").replace(file, name);
      await refusal(name, bytes, size, message);
      // A name that holds a NUL, which no file of the system can, quoted as the program
      // quotes every name.
      if (name === "short.bin") await refusal("nul\0name.bin", bytes, 0, message.replace("'short.bin'", () => "'nul'$'\\000''name.bin'"));
    }
    assert.equal(await page.evaluate(() => document.body.dataset.runs), "1");
    await drop(page, FULL_BLOCKS, "blocks.bin");
    await waitFor(page, (d) => d.shown === "2", { note: true });
    assert.equal(await page.evaluate(() => document.body.dataset.runs), "2");
    const { box, png } = await canvasPixels(page);
    const [r, g, b] = pixel(png, Math.floor(box.x + box.w / 2), Math.floor(box.y + box.h / 2));
    assert.ok(r > 200 && g > 200 && b < 100, `centre ${r},${g},${b} is not yellow`);

    // The five example files, one through the file picker and four dropped: the first
    // picture is the program's.
    const examples = fs.readdirSync(ANSI_EXAMPLES).flatMap((d) => fs.readdirSync(path.join(ANSI_EXAMPLES, d))
      .filter((f) => f.endsWith(".ans")).map((f) => path.join(ANSI_EXAMPLES, d, f))).sort();
    assert.equal(examples.length, 5);
    // The prompt's row holds the command typed: here `intro --screen NAME`, there the
    // test's own; every other dot is the same.
    const samePicture = async (want, what) => {
      const rows = await textLayer(page);
      assertSamePicture(await pagePicture(page), want, rows, what);
      return rows[rows.findLastIndex((row) => row.startsWith("C:\\>intro"))];
    };
    let runs = 2;
    for (const [k, example] of examples.entries()) {
      if (k === 0) await (await page.$("#file")).uploadFile(example);
      else await drop(page, fs.readFileSync(example), path.basename(example));
      await waitFor(page, (d, runs) => d.runs === String(runs), { note: true, arg: ++runs });
      const prompt = await samePicture(nativeFirstPicture(example), path.basename(example));
      assert.equal(prompt, `C:\\>intro --screen ${path.basename(example)}`);
    }
    // Played again (still paused), it starts from that screen; from the prompt on asking.
    await press(page, "#restart");
    await waitFor(page, (d, runs) => d.runs === String(runs), { note: true, arg: ++runs });
    await samePicture(nativeFirstPicture(examples[examples.length - 1]), "played again");
    await press(page, "#prompt");
    await waitFor(page, (d, runs) => d.runs === String(runs), { note: true, arg: ++runs });
    await samePicture(nativeFirstPicture(null), "from the prompt");

    // The drop's highlight, while a file is dragged over the page.
    const dispatch = (type) => page.evaluate((type) => window.dispatchEvent(
      new DragEvent(type, { dataTransfer: new DataTransfer(), cancelable: true })), type);
    const highlighted = () => page.evaluate(() => document.body.classList.contains("dragging"));
    await dispatch("dragenter");
    assert.ok(await highlighted(), "no highlight while dragging");
    await dispatch("dragleave");
    assert.ok(!(await highlighted()), "the highlight stays");
  },

  // A page in the background stops the clock; shown again, it goes on from the picture it
  // showed at the pace of real time, without a burst of the frames it missed.
  async hidden(browser) {
    const page = await open(browser, "");
    const clock = () => page.evaluate(() => Number(document.body.dataset.clock));
    await waitFor(page, (d) => Number(d.clock) > 1000);
    const other = await open(browser, "?trace");
    await other.bringToFront();
    await waitFor(page, (d) => d.state === "paused");
    const stopped = await clock();
    for (let i = 0; i < 2; ++i) {
      await waitFor(other, (d) => d.state === "ended", { exit: "0" });
      if (i === 0) await other.reload();
    }
    assert.equal(await clock(), stopped, "the clock went on in the background");
    await page.bringToFront();
    await waitFor(page, (d) => Page.times.resumed !== null && Number(d.clock) >= Page.times.resumed.clock + 1000);
    const { elapsed, advanced, from } = await page.evaluate(() => ({
      elapsed: performance.now() - Page.times.resumed.real,
      advanced: Number(document.body.dataset.clock) - Page.times.resumed.clock,
      from: Page.times.resumed.clock,
    }));
    assert.ok(from >= stopped && from - stopped < 100, `resumed at ${from} ms, stopped at ${stopped} ms`);
    assert.ok(elapsed >= advanced - 5, `${advanced} ms of show in ${elapsed.toFixed(1)} ms after the pause`);
    assert.deepEqual(page.problems, []);
    assert.deepEqual(other.problems, []);
  },

  // Plays in real time to the end; meanwhile, in browsers of their own, a Ctrl+C from the
  // keyboard and one from the touch screen's button end their runs with 255.
  async play() {
    await Promise.all([
      withBrowser((b) => playToTheEnd(b)),
      withBrowser((b) => interruptEarly(b)),
      withBrowser((b) => interruptEarly(b, { touch: true }),
                  { viewport: { width: 1000, height: 600, hasTouch: true, isMobile: true } }),
    ]);
  },

  // The viewer: the strip's controls, the address's ?speed, ?paused and the link it
  // copies, the end and a double-click, the caption, the keys, the page's names, motion
  // left out on asking, and axe-core's rules.
  async viewer(browser) {
    const axe = fs.readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");
    // Also that each control's accessible name holds its visible words.
    const noViolations = async (page, when) => {
      await page.evaluate(axe);
      const violations = await page.evaluate(async () => (await axe.run(document, {
        rules: { "label-content-name-mismatch": { enabled: true } } })).violations
        .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`));
      assert.deepEqual(violations, [], `axe-core, ${when}`);
    };

    const page = await open(browser, "?paused&speed=2", { caption: true });
    await waitFor(page, (d) => d.state === "paused");
    assert.equal(await page.title(), "Talmora Loader intro");
    const head = await page.evaluate(() => ({
      description: document.querySelector('meta[name="description"]').content,
      ogTitle: document.querySelector('meta[property="og:title"]').content,
      ogDescription: document.querySelector('meta[property="og:description"]').content,
      icon: document.querySelector('link[rel="icon"]').href,
      caption: document.getElementById("caption").hidden ? "" : document.getElementById("caption").textContent,
      speed: document.getElementById("speed").value,
    }));
    assert.match(head.description, /emulated PC/);
    assert.equal(head.ogTitle, "Talmora Loader intro");
    assert.equal(head.ogDescription, head.description);
    assert.match(head.icon, /^data:image\/png;base64,/);
    const icon = PNG.sync.read(Buffer.from(head.icon.split(",")[1], "base64"));
    assert.deepEqual([icon.width, icon.height], [32, 32]);
    assert.match(head.caption, /re-creation of a DOS-era promotional intro/);
    assert.match(head.caption, /Ctrl\+C and Ctrl\+Break go to the emulated PC/);
    assert.match(head.caption, /Open a screen\u2026 or drop a file/);
    assert.equal(head.speed, "2");
    await noViolations(page, "paused at the start");
    await page.click("#caption-close");
    const again = await open(browser, "", { caption: true });
    assert.ok(await again.$eval("#caption", (c) => c.hidden), "the caption comes again after its button");
    await again.close();

    // The time shown is no live region: a screen reader hears what changes the state.
    assert.equal(await page.$eval("#time", (t) => t.closest("[aria-live], [role=status], [role=alert], [role=log], " +
                                                              "[role=timer], [role=marquee], output")), null);
    const heard = () => page.$eval("#message", (m) => m.textContent);

    // Play, pause; the strip's steps go one picture on and back.
    await press(page, "#play");
    await waitFor(page, (d) => d.state === "running" && Number(d.clock) > 3000);
    assert.equal(await heard(), "playing");
    // A change of speed goes on from the moment it is made, at the new pace.
    const changeSpeed = (speed) => page.evaluate((speed) => {
      const select = document.getElementById("speed"), before = Page.now();
      select.value = speed;
      select.dispatchEvent(new Event("change"));
      return { before, after: Page.now(), real: performance.now() };
    }, speed);
    const faster = await changeSpeed("4");
    assert.ok(faster.after - faster.before < 20, `the clock went from ${faster.before} to ${faster.after} ms at 4x`);
    await waitFor(page, (d, from) => Page.now() >= from + 1000, { arg: faster.after });
    const pace = await page.evaluate((c) => (Page.now() - c.after) / (performance.now() - c.real), faster);
    assert.ok(pace > 3.5 && pace <= 4, `the clock went ${pace.toFixed(2)} times as fast as real time at 4x`);
    const slower = await changeSpeed("2");
    assert.ok(slower.after - slower.before < 20, `the clock went from ${slower.before} to ${slower.after} ms at 2x`);
    await press(page, "#play");
    await waitFor(page, (d) => d.state === "paused");
    assert.match(await heard(), /^paused at \d+\.\d\d s$/);
    const at = await page.evaluate(() => ({ clock: document.body.dataset.clock, frame: document.body.dataset.frame }));
    await press(page, "#forward");
    const forward = await page.evaluate(() => ({ clock: document.body.dataset.clock, frame: document.body.dataset.frame }));
    assert.equal(Number(forward.frame), Number(at.frame) + 1, "one picture on is the next frame");
    await press(page, "#back");
    await press(page, "#back");
    const back = await page.evaluate(() => ({ clock: document.body.dataset.clock, frame: document.body.dataset.frame }));
    assert.equal(Number(back.frame), Number(at.frame) - 1, "two pictures back is the frame before");

    // The timeline seeks, there and back, by running the machine to the moment.
    const seek = (ms) => page.$eval("#timeline", (t, ms) => {
      t.value = String(ms);
      t.dispatchEvent(new Event("input"));
      t.dispatchEvent(new Event("change"));
    }, ms);
    await seek(8000);
    await waitFor(page, (d) => d.phase === "D");
    assert.equal(await heard(), "8.00 s, the logo bouncing over the plasma");
    const at8 = await page.evaluate(() => document.body.dataset.frame);
    await seek(2000);
    await seek(8000);
    assert.equal(await page.evaluate(() => document.body.dataset.frame), at8, "a seek back and forth lands elsewhere");
    assert.match(await page.$eval("#canvas", (c) => c.getAttribute("aria-label")), /bouncing/);

    // The link, taken while the show plays, opens the picture that was on the screen.
    await press(page, "#play");
    await page.evaluate(() => document.getElementById("link").addEventListener("click", () => {
      window.linkFrame = document.body.dataset.frame;
    }, { capture: true }));
    await waitFor(page, (d, from) => d.state === "running" && Number(d.frame) > Number(from) + 5, { arg: at8 });
    await press(page, "#link");
    await waitFor(page, () => document.getElementById("status").dataset.link !== undefined);
    const link = await page.$eval("#status", (s) => s.dataset.link), linkFrame = await page.evaluate(() => window.linkFrame);
    assert.match(link, /\?t=\d+\.\d{3}&speed=2$/);
    const copy = await open(browser, link.slice(PAGE.length));
    await waitFor(copy, (d) => d.state === "shown");
    assert.equal(await copy.evaluate(() => document.body.dataset.frame), linkFrame);
    await copy.close();
    await press(page, "#play");
    await waitFor(page, (d) => d.state === "paused");

    // While the show plays, the strip stays as long as the pointer rests on it: after 4 s
    // (8 s of the clock at 2x), Pause is still there to click.
    await seek(2000);
    await press(page, "#play");
    await page.focus("#screen");  // the pointer alone keeps it
    await waitFor(page, (d) => d.state === "running" && Number(d.clock) > 10000);
    assert.ok(!(await page.evaluate(() => document.body.classList.contains("idle"))), "the strip hid under the pointer");
    await page.click("#play");
    await waitFor(page, (d) => d.state === "paused");

    // Focus is visible on the strip.
    await page.focus("#play");
    await page.keyboard.press("Tab");
    const outline = await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle);
    assert.notEqual(outline, "none", "the focused control shows no outline");

    // ? shows the keys, and Escape gives the focus back to where it was: the screen, or
    // the button that opened them.
    const focused = () => page.evaluate(() => document.activeElement.id);
    await page.focus("#screen");
    await page.keyboard.type("?");
    assert.ok(await page.evaluate(() => !document.getElementById("help").hidden), "? does not show the keys");
    await noViolations(page, "with the keys shown");
    await page.keyboard.press("Escape");
    assert.equal(await focused(), "screen");
    await page.focus("#keys");
    await page.keyboard.press("Enter");
    assert.equal(await focused(), "help-close");
    await page.keyboard.press("Escape");
    assert.ok(await page.evaluate(() => document.getElementById("help").hidden), "Escape leaves the keys shown");
    assert.equal(await focused(), "keys");
    await page.close();

    const end = await open(browser, "?t=999");
    await waitFor(end, (d) => d.exit === "0", { exit: "0" });
    assert.match(await end.$eval("#status", (s) => s.textContent), /ended normally \(exit code 0\)/);
    await noViolations(end, "at the end");
    await end.close();

    // A user who asks for less motion gets the logo held still, the message below it,
    // and the play button.
    const still = await open(browser, "", {
      before: (p) => p.emulateMediaFeatures([{ name: "prefers-reduced-motion", value: "reduce" }]),
    });
    await waitFor(still, (d) => d.state === "paused" && d.phase === "C");
    assert.equal(await still.$eval("#play", (b) => b.textContent), "Play");
    const message = await still.$eval("#still-message", (m) => (m.hidden ? "" : m.textContent));
    assert.deepEqual(message.split("\n").filter((l) => l), nativeMessageLines());
    await noViolations(still, "held still");
    await still.close();
  },

  // A double-click means full screen only, and leaves nothing selected that would take
  // the next Ctrl+C for a copy: Ctrl+C still ends the run with 255. At the end, neither a
  // quick double-click nor a slow one (450 ms between its clicks) plays again; a single
  // click does, once no second click has come.
  async input(browser) {
    const middle = async (page) => {
      const box = await screenBox(page);
      return { x: box.x + box.w / 2, y: box.y + box.h / 3 };
    };
    // Two presses of the left button, the second one counted as a double-click's.
    const doubleClick = async (page, gapMs) => {
      const { x, y } = await middle(page);
      await page.mouse.move(x, y);
      await page.mouse.down();
      await page.mouse.up();
      if (gapMs > 0) await new Promise((resolve) => setTimeout(resolve, gapMs));
      await page.mouse.down({ clickCount: 2 });
      await page.mouse.up({ clickCount: 2 });
      await waitFor(page, (d) => document.fullscreenElement !== null && d.click === undefined);
      await page.evaluate(() => document.exitFullscreen());
    };

    const running = await open(browser, "");
    await waitFor(running, (d) => d.state === "running");
    await doubleClick(running, 0);
    await running.keyboard.down("Control");
    await running.keyboard.press("c");
    await running.keyboard.up("Control");
    await waitFor(running, (d) => d.state === "ended", { exit: "255", states: ["running", "ended"] });
    await running.close();

    for (const gapMs of [0, 450]) {
      // The page's own clock between the two clicks: when the machine is too slow to hand
      // them over within the double-click time, the case is tried again.
      for (let attempt = 1; ; ++attempt) {
        const end = await open(browser, "?t=999");
        await waitFor(end, (d) => d.exit === "0", { exit: "0" });
        await end.evaluate(() => {
          window.clicks = [];
          window.addEventListener("click", () => window.clicks.push(performance.now()), { capture: true });
        });
        await doubleClick(end, gapMs);
        const [first, second] = await end.evaluate(() => window.clicks);
        if (second - first >= 490 && attempt < 5) {
          await end.close();
          continue;
        }
        assert.ok(second - first < 490, `the clicks came ${(second - first).toFixed(0)} ms apart, ${attempt} times`);
        assert.equal(await end.evaluate(() => document.body.dataset.runs), "1", `a double-click ${gapMs} ms apart played again`);
        if (gapMs === 0) {
          const { x, y } = await middle(end);
          await end.mouse.click(x, y);
          await waitFor(end, (d) => d.runs === "2");
        }
        await end.close();
        break;
      }
    }
  },

  // The picture on the canvas is the window's: at 640x480 the two passes' picture (each
  // dot repeated by whole factors to cover the area, then taken linearly down to it),
  // at 1600x1200 (5x6, whole) the program's frame itself; where WebGL is missing, the
  // picture Canvas2D makes is the same show.
  async canvas(browser) {
    const page = await open(browser, "?t=8");
    await waitFor(page, (d) => d.state === "shown");
    assert.equal(await page.evaluate(() => Page.renderer), "webgl");
    const frame = Number(await page.evaluate(() => document.body.dataset.frame));
    await page.close();
    const shotPath = path.join(scratch, "frame.png");
    assert.equal(intro("--shot", `${frame}:${shotPath}`).code, 0);
    const dots = PNG.sync.read(fs.readFileSync(shotPath));
    const dot = (x, y) => [0, 1, 2].map((c) => dots.data[4 * (y * 320 + x) + c]);

    for (const size of [{ width: 640, height: 480 }, { width: 1600, height: 1200 }]) {
      const view = await open(browser, "?t=8", { before: (p) => p.setViewport(size) });
      await waitFor(view, (d) => d.state === "shown");
      const { box, png } = await canvasPixels(view);
      assert.deepEqual(box, { x: 0, y: 0, w: size.width, h: size.height });
      const sx = Math.ceil(size.width / 320), sy = Math.ceil(size.height / 200);
      // Along each axis, the two passes' mix for output pixel p: the enlargement's pixels
      // either side of its centre, each the dot it repeats.
      const mix = (p, out, dotsAcross, scale) => {
        const e = (p + 0.5) * (dotsAcross * scale) / out - 0.5;
        const i = Math.max(0, Math.floor(e)), f = e - Math.floor(e);
        const a = Math.min(dotsAcross - 1, Math.floor(i / scale)), b = Math.min(dotsAcross - 1, Math.floor((i + 1) / scale));
        return { a, b, f: e < 0 ? 0 : f };
      };
      let worst = 0, wrong = 0;
      for (let y = 0; y < size.height; ++y) {
        const my = mix(y, size.height, 200, sy);
        for (let x = 0; x < size.width; ++x) {
          const mx = mix(x, size.width, 320, sx);
          const want = [0, 1, 2].map((c) => {
            const top = dot(mx.a, my.a)[c] * (1 - mx.f) + dot(mx.b, my.a)[c] * mx.f;
            const bottom = dot(mx.a, my.b)[c] * (1 - mx.f) + dot(mx.b, my.b)[c] * mx.f;
            return top * (1 - my.f) + bottom * my.f;
          });
          const got = pixel(png, x, y);
          const d = Math.max(...want.map((w, c) => Math.abs(w - got[c])));
          worst = Math.max(worst, d);
          if (d > 1) ++wrong;
        }
      }
      // The GPU's linear weights are 8-bit fractions: a blended pixel may be 1 off.
      assert.equal(wrong, 0, `${size.width}x${size.height}: ${wrong} pixels off the two passes' picture (worst ${worst})`);
      if (sx * 320 === size.width && sy * 200 === size.height) assert.equal(worst, 0, "blurred at whole factors");
      await view.close();
    }
  },

  // Served over http with its own policy as a header too, the page plays; with a policy
  // that refuses WebAssembly, it says so.
  async policy(browser) {
    const html = fs.readFileSync(process.env.INTRO_PAGE, "utf8");
    const declared = html.match(/<meta http-equiv="Content-Security-Policy" content="([^"]*)">/)[1];
    const strict = declared.replace(" 'wasm-unsafe-eval'", "");
    const server = http.createServer((request, response) => {
      const policy = request.url.startsWith("/refused") ? strict : declared;
      response.writeHead(200, { "Content-Type": "text/html; charset=utf-8", "Content-Security-Policy": policy });
      response.end(html);
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    const base = `http://127.0.0.1:${server.address().port}`;
    try {
      const page = await open(browser, "", { url: base + "/intro.html" });
      await waitFor(page, (d) => d.state === "running" && Number(d.shown) > 10);
      await page.close();

      const refused = await browser.newPage();
      refused.setDefaultNavigationTimeout(TIMEOUT);
      await refused.goto(base + "/refused.html");
      await refused.waitForFunction(() => document.body.dataset.state === "failed", { timeout: TIMEOUT });
      assert.match(await refused.$eval("#note", (n) => n.textContent), /refused to run the emulated PC's WebAssembly/);
      await refused.close();
    } finally {
      server.close();
    }

    // Without WebGL, Canvas2D draws the same show.
    await withBrowser(async (plain) => {
      const page = await open(plain, "?t=8");
      await waitFor(page, (d) => d.state === "shown");
      assert.equal(await page.evaluate(() => Page.renderer), "2d");
      const shot = await canvasPixels(page);
      MOMENTS[0].check(survey(shot), shot.box);
      // The CRT look needs WebGL: asked for, it is refused in a note, and its button is off.
      const asked = await open(plain, "?t=8&look=crt");
      await waitFor(asked, (d) => d.state === "shown", { note: true });
      assert.match(await asked.$eval("#note", (n) => n.textContent), /CRT look needs WebGL/);
      assert.equal(await asked.evaluate(() => document.body.dataset.look), "sharp");
      assert.equal(await asked.$eval("#look", (b) => b.disabled), true);
    }, { args: ["--disable-3d-apis"] });
  },

  crt: checkCrt,
  async crt_firefox() {
    await withBrowser(checkCrt, { firefox: true, display: await startXServer() });
    stopXServer();
  },

  // Firefox ESR: the pictures of two moments, the exact trace, and a real-time play; and
  // its own screenshot of a moment (taken at the load event) shows the picture.
  async firefox() {
    await withBrowser(async (browser) => {
      await checkTrace(browser);
      await checkMoments(browser);
      await playToTheEnd(browser, { firefox: true });
      await checkLayouts(browser, LAYOUTS.slice(0, 1));
    }, { firefox: true });
    const profile = fs.mkdtempSync(path.join(scratch, "screenshot-")), shot = path.join(profile, "shot.png");
    waiting = "firefox's own screenshot";
    execFileSync(process.env.FIREFOX, ["--headless", "--no-remote", "--profile", profile, "--window-size=1000,600",
                                       "--screenshot", shot, PAGE + "?t=8"],
                 { stdio: "ignore", timeout: remaining(), killSignal: "SIGKILL" });
    const png = PNG.sync.read(fs.readFileSync(shot));
    // The picture's right half, clear of the caption.
    const { counts } = survey({ png, box: { x: 400, y: 240, w: 320, h: 280 } });
    assert.ok(counts.black < 0.05 * counts.total && counts.blue > 0.5 * counts.total,
              `firefox's screenshot: ${JSON.stringify(counts)}`);
  },
};

const what = process.argv[2];
if (!checks[what]) {
  console.error(`usage: node page_test.js ${Object.keys(checks).join("|")}`);
  process.exit(2);
}
setTimeout(() => {
  console.error(`web ${what}: still waiting for ${waiting} after ${LIMIT / 1000} s`);
  process.exit(1);  // puppeteer ends the browsers on the way out
}, LIMIT).unref();
const run = ["play", "firefox", "crt_firefox"].includes(what) ? checks[what]() : withBrowser(checks[what]);
run.then(() => console.log(`web ${what}: passed`), (error) => {
  console.error(error.stack || String(error));
  process.exit(1);
});
