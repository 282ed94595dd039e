// The web page's figures, each beside its goal or its native peer measured in the same run:
// - its size, raw and gzipped;
// - the time from the load event to the first picture on the canvas, in chromium and
//   firefox-esr;
// - the animation frames during the show that bring a new picture, and the show frames
//   painted, at CPU throttling 1x, 4x and 6x in chromium (DevTools' throttling) and 1x in
//   firefox-esr (WebDriver BiDi has no throttling); the same with the CRT look
//   (?look=crt) at 1x and 6x in chromium (firefox-esr has no WebGL headless, which the look
//   needs), in a 1024x768 viewport (its sharp rows) and a 1920x1440 one (its scan lines);
// - the unpaced whole show in the page (the machine's run for a seek from the start to the
//   end) and the ?trace run (the page loaded again after a first load not counted), both
//   warm, beside the same runs of the native code in-process (build/web_bench_native,
//   warm too), in pairs taken in turn: the medians of each and of the pairs' ratios.
//   node bench/web_bench.js [BUILD_DIR]     (default: build; needs the web target built)
"use strict";

const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const zlib = require("node:zlib");
const { pathToFileURL } = require("node:url");

const build = path.resolve(process.argv[2] || "build");
const pagePath = path.join(build, "web/intro.html");
const puppeteer = require(path.join(build, "web/npm/node_modules/puppeteer-core"));
const RUNS = 5, SEEKS = 9;
const url = pathToFileURL(pagePath).href;

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}
const ms = (v) => v.toFixed(1) + " ms";

async function launch(firefox, scratch) {
  const userDataDir = fs.mkdtempSync(path.join(scratch, "profile-"));
  if (firefox) {
    return puppeteer.launch({ browser: "firefox", executablePath: process.env.FIREFOX || "/usr/bin/firefox-esr",
                              headless: true, userDataDir, defaultViewport: { width: 1024, height: 768 } });
  }
  const args = ["--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--enable-unsafe-swiftshader"];
  if (process.getuid() === 0) args.push("--no-sandbox");
  return puppeteer.launch({ executablePath: process.env.CHROMIUM || "/usr/bin/chromium", headless: true, userDataDir,
                            args, defaultViewport: { width: 1024, height: 768 } });
}

const waitFor = (page, fn, arg) => page.waitForFunction(fn, { polling: 20, timeout: 120000 }, arg);

// The first picture, after the load event (a negative figure is before it).
async function firstPicture(browser) {
  const after = [];
  for (let i = 0; i < RUNS; ++i) {
    const page = await browser.newPage();
    await page.goto(url);
    await waitFor(page, () => Page.times.firstPicture !== null &&
                              performance.getEntriesByType("navigation")[0].loadEventEnd > 0);
    after.push(await page.evaluate(() => Page.times.firstPicture -
                                          performance.getEntriesByType("navigation")[0].loadEventStart));
    await page.close();
  }
  return median(after);
}

// A real-time play of the show at CPU throttling `rate` (chromium only), with the page's
// query `look` (the CRT look's) in a viewport of `size`.
async function painting(browser, rate, { look = "", size } = {}) {
  const page = await browser.newPage();
  if (size) await page.setViewport(size);
  if (rate !== 1) await (await page.createCDPSession()).send("Emulation.setCPUThrottlingRate", { rate });
  await page.goto(url + look);
  await waitFor(page, () => document.body.dataset.frame === "1127" && document.body.dataset.phase === "");
  const stats = await page.evaluate(() => ({ frames: Page.stats.frames, newPictures: Page.stats.newPictures,
                                             painted: Page.stats.painted.size, seconds: (Page.stats.last - Page.stats.first) / 1000 }));
  await page.close();
  return stats;
}

// The native code's whole show or trace run (`part`), in-process, warm: the ms of one run.
const nativeRun = (part) => Number(execFileSync(path.join(build, "web_bench_native"), [part], { encoding: "utf8" }));

// SEEKS pairs of `pageRun` (async, ms) and the native run's `part` ("show" or "trace"),
// the order turning: the medians and the median of the pairs' ratios.
async function paired(pageRun, part) {
  const pages = [], natives = [], ratios = [];
  for (let i = 0; i < SEEKS; ++i) {
    let page, native;
    if (i % 2 === 0) {
      page = await pageRun();
      native = nativeRun(part);
    } else {
      native = nativeRun(part);
      page = await pageRun();
    }
    pages.push(page);
    natives.push(native);
    ratios.push(page / native);
  }
  return { page: median(pages), native: median(natives), ratio: median(ratios) };
}

// The page's unpaced whole show: the machine's run for a seek from the start to the end,
// warm (after a seek not counted).
async function seeks(browser) {
  const page = await browser.newPage();
  await page.goto(url + "?paused");
  await waitFor(page, () => Number(document.getElementById("timeline").max) > 1);
  const seek = () => page.evaluate(() => {
    const timeline = document.getElementById("timeline");
    for (const value of ["0", timeline.max]) {
      timeline.value = value;
      timeline.dispatchEvent(new Event("input"));
    }
    return Page.times.seekMs;
  });
  await seek();
  const figures = await paired(seek, "show");
  await page.close();
  return figures;
}

// The ?trace run, the page loaded again after a first load not counted.
async function traceRun(browser) {
  const load = async () => {
    const page = await browser.newPage();
    await page.goto(url + "?trace");
    await waitFor(page, () => document.title === "trace ready");
    const ms = await page.evaluate(() => Page.times.traceMs);
    await page.close();
    return ms;
  };
  await load();
  return paired(load, "trace");
}

async function main() {
  if (!fs.existsSync(pagePath)) throw new Error(`no ${pagePath}: build it with cmake --build ${build} --target web`);
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "intro-web-bench-"));
  const figures = {};
  try {
    for (const firefox of [false, true]) {
      const name = firefox ? "firefox-esr" : "chromium";
      const browser = await launch(firefox, scratch);
      try {
        figures[name] = { first: await firstPicture(browser), seek: await seeks(browser), trace: await traceRun(browser),
                          painting: [] };
        for (const rate of firefox ? [1] : [1, 4, 6]) figures[name].painting.push({ rate, ...(await painting(browser, rate)) });
        for (const size of firefox ? [] : [{ width: 1024, height: 768 }, { width: 1920, height: 1440 }]) {
          for (const rate of [1, 6]) {
            figures[name].painting.push({ rate, size, ...(await painting(browser, rate, { look: "?look=crt", size })) });
          }
        }
      } finally {
        await browser.close();
      }
    }
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true });
  }
  const raw = fs.statSync(pagePath).size, gzipped = zlib.gzipSync(fs.readFileSync(pagePath), { level: 9 }).length;
  console.log(`page size             ${raw} bytes, ${(raw / 1024).toFixed(1)} KiB (${(raw / 262144).toFixed(2)}x the goal of 256 KiB)`);
  console.log(`page size, gzipped    ${gzipped} bytes, ${(gzipped / 1024).toFixed(1)} KiB (${(gzipped / 131072).toFixed(2)}x the goal of 128 KiB)`);
  for (const [name, f] of Object.entries(figures)) {
    const first = f.first <= 0 ? `${ms(-f.first)} before the load event` : `${ms(f.first)} after the load event`;
    console.log(`${name}:`);
    console.log(`  first picture       ${first} (median of ${RUNS}; goal: at most 100 ms after it)`);
    for (const p of f.painting) {
      const what = p.size ? `CRT ${p.size.width}x${p.size.height}, CPU ${p.rate}x` : `CPU ${p.rate}x            `;
      console.log(`  ${what} ${(100 * p.newPictures / p.frames).toFixed(1)} % of ${p.frames} animation frames ` +
                  `in the show brought a new picture (goal at 6x: 90 %); ${p.painted} of the 1127 show frames painted; ` +
                  `${(p.frames / p.seconds).toFixed(1)} animation frames a second`);
    }
    console.log(`  whole show, unpaced ${ms(f.seek.page)} beside native in-process ${ms(f.seek.native)}: ` +
                `${f.seek.ratio.toFixed(2)}x (goal: at most 2x; warm, medians of ${SEEKS} pairs)`);
    console.log(`  ?trace run          ${ms(f.trace.page)} beside native in-process ${ms(f.trace.native)}: ` +
                `${f.trace.ratio.toFixed(2)}x (warm, medians of ${SEEKS} pairs)`);
  }
}

main().catch((error) => {
  console.error(`web_bench: ${error.message}`);
  process.exit(1);
});
