// The web page in Debian's chromium, driven through the DevTools protocol. One check per
// run: node page_test.js trace|moments|drop|play. Every wait is for the page's own
// signal (its title, its body's data attributes); the timeouts only bound a broken page.
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { pathToFileURL } = require("node:url");
const puppeteer = require("puppeteer-core");
const { PNG } = require("pngjs");

const PAGE = pathToFileURL(process.env.INTRO_PAGE).href;
const SOURCE = process.env.INTRO_SOURCE;
const WAIT = { timeout: 90000, polling: 50 };

async function withBrowser(body) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "intro-chromium-"));
  const args = ["--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--hide-scrollbars"];
  if (process.getuid() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM, headless: true, userDataDir: profile, args,
    defaultViewport: { width: 1000, height: 600 },
  });
  try {
    await body(browser);
  } finally {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

async function open(browser, query) {
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  // Nothing is fetched but the page itself: its scripts and WebAssembly are inside it.
  page.on("request", (request) => {
    if (request.url() !== PAGE + query && !request.url().startsWith("data:")) errors.push("fetched " + request.url());
  });
  await page.goto(PAGE + query);
  page.errors = errors;
  return page;
}

// The canvas's box on the page, and the screenshot's pixels inside it.
async function canvasPixels(page) {
  const box = await page.$eval("#screen", (c) => {
    const r = c.getBoundingClientRect();
    return { x: r.x, y: r.y, w: r.width, h: r.height };
  });
  const png = PNG.sync.read(Buffer.from(await page.screenshot({ type: "png" })));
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

// The 4:3 canvas fills the 1000x600 viewport's height, centred.
function assertFourByThree(box) {
  assert.deepEqual(box, { x: 100, y: 0, w: 800, h: 600 });
}

// Text rows (of the 25) in which grey dots appear.
function textRows(box, greyRows) {
  const rows = new Set();
  for (const y of greyRows) rows.add(Math.floor(((y - box.y) / box.h) * 25));
  return rows;
}

const checks = {
  // ?trace gives the native build's trace, byte for byte.
  async trace(browser) {
    const page = await open(browser, "?trace");
    await page.waitForFunction(() => document.title === "trace ready", WAIT);
    const trace = await page.$eval("#trace", (pre) => pre.textContent);
    const expected = fs.readFileSync(path.join(SOURCE, "tests/data/expected_trace.txt"), "utf8");
    assert.equal(trace.split("\n").length, expected.split("\n").length, "trace line count");
    assert.ok(trace === expected, "the page's trace differs from tests/data/expected_trace.txt");
    assert.deepEqual(page.errors, []);
  },

  // ?t=8 is the plasma's blues with the grey logo mid-bounce; ?t=20 the text screen with
  // the grey closing message after the prompt; the same picture every time.
  async moments(browser) {
    const cases = [
      { t: "8", check: ({ counts }) => {
        assert.ok(counts.blue > 0.6 * counts.total, `blue ${counts.blue} of ${counts.total}`);
        assert.ok(counts.grey > 0.02 * counts.total, `grey logo ${counts.grey} of ${counts.total}`);
      } },
      { t: "20", check: ({ counts, greyRows }, box) => {
        assert.equal(counts.blue, 0);
        assert.ok(counts.grey > 0.01 * counts.total, `grey text ${counts.grey} of ${counts.total}`);
        // The prompt with its command on the top row, the 11 message lines below it.
        const rows = [...textRows(box, greyRows)].sort((a, b) => a - b);
        assert.deepEqual(rows, [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11]);
      } },
    ];
    for (const c of cases) {
      const shots = [];
      for (let i = 0; i < 2; ++i) {
        const page = await open(browser, "?t=" + c.t);
        await page.waitForFunction(() => document.body.dataset.state === "shown", WAIT);
        const shot = await canvasPixels(page);
        assertFourByThree(shot.box);
        c.check(survey(shot), shot.box);
        shots.push(shot.png.data);
        assert.deepEqual(page.errors, []);
        await page.close();
      }
      assert.ok(shots[0].equals(shots[1]), `?t=${c.t} differs between two loads`);
    }

    // After the message the cursor blinks, 8 refreshes on and 8 off, at column 1 of the
    // row below the message: 8/70 s later only that cell has changed.
    const shot = async (t) => {
      const page = await open(browser, "?t=" + t);
      await page.waitForFunction(() => document.body.dataset.state === "shown", WAIT);
      const result = await canvasPixels(page);
      await page.close();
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
    // The cell, with a dot's smoothed fringe around it.
    const cell = { w: a.box.w / 80, h: a.box.h / 25 };
    const inside = { left: a.box.x - 1, right: a.box.x + cell.w + 1, top: a.box.y + 12 * cell.h - 1,
                     bottom: a.box.y + 13 * cell.h + 1 };
    assert.ok(changed.left >= inside.left && changed.right <= inside.right && changed.top >= inside.top &&
              changed.bottom <= inside.bottom, `changed ${JSON.stringify(changed)}, cursor cell ${JSON.stringify(inside)}`);
  },

  // A dropped 4000-byte screen starts the run again from it; any other file is refused
  // with a message and changes nothing.
  async drop(browser) {
    const page = await open(browser, "?t=0");
    await page.waitForFunction(() => document.body.dataset.shown === "1", WAIT);
    const drop = (bytes, name) => page.evaluate((bytes, name) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(bytes)], name));
      window.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, cancelable: true }));
    }, bytes, name);
    // Full blocks, yellow on blue, all over the screen: the whole canvas turns yellow.
    const screen = [];
    for (let i = 0; i < 2000; ++i) screen.push(0xdb, 0x1e);
    const refused = [{ name: "short.bin", bytes: screen.slice(0, 3999) },
                     { name: "long.bin", bytes: screen.concat([0]) }];
    for (const { name, bytes } of refused) {
      await drop(bytes, name);
      await page.waitForFunction((name) => document.getElementById("note").textContent.includes(name),
                                 WAIT, name);
    }
    assert.equal(await page.evaluate(() => document.body.dataset.runs), "1");
    await drop(screen, "blocks.bin");
    await page.waitForFunction(() => document.body.dataset.shown === "2", WAIT);
    assert.equal(await page.evaluate(() => document.body.dataset.runs), "2");
    const { box, png } = await canvasPixels(page);
    const [r, g, b] = pixel(png, Math.floor(box.x + box.w / 2), Math.floor(box.y + box.h / 2));
    assert.ok(r > 200 && g > 200 && b < 100, `centre ${r},${g},${b} is not yellow`);
    assert.deepEqual(page.errors, []);
  },

  // A page in the background stops the clock; shown again, it goes on from the picture it
  // showed at the pace of real time, without a burst of the frames it missed.
  async hidden(browser) {
    const page = await open(browser, "");
    const clock = () => page.evaluate(() => Number(document.body.dataset.clock));
    await page.waitForFunction(() => Number(document.body.dataset.clock) > 1000, WAIT);
    const other = await open(browser, "?trace");
    await other.bringToFront();
    await page.waitForFunction(() => document.body.dataset.state === "paused", WAIT);
    const stopped = await clock();
    for (let i = 0; i < 2; ++i) {
      await other.waitForFunction(() => document.title === "trace ready", WAIT);
      if (i === 0) await other.reload();
    }
    assert.equal(await clock(), stopped, "the clock went on in the background");
    await page.bringToFront();
    await page.waitForFunction(() => Page.times.resumed !== null &&
                               Number(document.body.dataset.clock) >= Page.times.resumed.clock + 1000, WAIT);
    const { elapsed, advanced, from } = await page.evaluate(() => ({
      elapsed: performance.now() - Page.times.resumed.real,
      advanced: Number(document.body.dataset.clock) - Page.times.resumed.clock,
      from: Page.times.resumed.clock,
    }));
    assert.ok(from >= stopped && from - stopped < 100, `resumed at ${from} ms, stopped at ${stopped} ms`);
    assert.ok(elapsed >= advanced - 5, `${advanced} ms of show in ${elapsed.toFixed(1)} ms after the pause`);
    assert.deepEqual(page.errors, []);
    assert.deepEqual(other.errors, []);
  },

  // Plays in real time to the end: exit code 0 and the message on the canvas; then a key
  // starts it again from the prompt. Meanwhile, in a browser of its own, a second run gets
  // a Ctrl+C early on, which DOS acts on when the message is written: exit code 255.
  async play() {
    const started = Date.now();
    await Promise.all([withBrowser(playToTheEnd), withBrowser(interruptEarly)]);
    console.log(`both runs ended within ${((Date.now() - started) / 1000).toFixed(1)} s`);
  },
};

async function playToTheEnd(browser) {
  const page = await open(browser, "");
  await page.waitForFunction(() => document.body.dataset.state === "ended", WAIT);
  assert.equal(await page.evaluate(() => document.body.dataset.exit), "0");
  assert.match(await page.$eval("#status", (s) => s.textContent), /exit code 0/);
  const shot = await canvasPixels(page);
  assertFourByThree(shot.box);
  const { counts, greyRows } = survey(shot);
  assert.equal(counts.blue, 0);
  assert.ok(textRows(shot.box, greyRows).has(11), "no last message line on row 12");

  await page.keyboard.press("Space");
  await page.waitForFunction(() => document.body.dataset.runs === "2", WAIT);
  assert.equal(await page.evaluate(() => document.body.dataset.state), "running");
  assert.deepEqual(page.errors, []);
}

async function interruptEarly(browser) {
  const page = await open(browser, "");
  await page.waitForFunction(() => document.body.dataset.state === "running", WAIT);
  await page.keyboard.down("Control");
  await page.keyboard.press("c");
  await page.keyboard.up("Control");
  await page.waitForFunction(() => document.body.dataset.state === "ended", WAIT);
  assert.equal(await page.evaluate(() => document.body.dataset.exit), "255");
  assert.deepEqual(page.errors, []);
}

const what = process.argv[2];
if (!checks[what]) {
  console.error(`usage: node page_test.js ${Object.keys(checks).join("|")}`);
  process.exit(2);
}
(what === "play" ? checks.play() : withBrowser(checks[what])).then(() => console.log(`web ${what}: passed`), (error) => {
  console.error(error.stack || String(error));
  process.exit(1);
});
