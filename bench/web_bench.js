// The web page's figures: its size, the time from load to the first picture on the
// canvas, and the ?trace run's time beside the native headless run's.
//   node bench/web_bench.js [BUILD_DIR]     (default: build; needs the web target built)
"use strict";

const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { pathToFileURL } = require("node:url");

const build = path.resolve(process.argv[2] || "build");
const pagePath = path.join(build, "web/intro.html");
const puppeteer = require(path.join(build, "web/npm/node_modules/puppeteer-core"));
const RUNS = 5;

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function main() {
  if (!fs.existsSync(pagePath)) throw new Error(`no ${pagePath}: build it with cmake --build ${build} --target web`);
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "intro-web-bench-"));
  const args = ["--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync"];
  if (process.getuid() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium", headless: true,
    userDataDir: path.join(scratch, "profile"), args, defaultViewport: { width: 1024, height: 768 },
  });
  const url = pathToFileURL(pagePath).href;
  const firstPicture = [], afterLoad = [], trace = [], native = [];
  try {
    for (let i = 0; i < RUNS; ++i) {
      const page = await browser.newPage();
      await page.goto(url);
      await page.waitForFunction(() => Page.times.firstPicture !== null, { polling: 10 });
      const t = await page.evaluate(() => ({
        picture: Page.times.firstPicture,
        load: performance.getEntriesByType("navigation")[0].loadEventEnd,
      }));
      firstPicture.push(t.picture);
      afterLoad.push(t.picture - t.load);
      await page.close();

      const tracePage = await browser.newPage();
      await tracePage.goto(url + "?trace");
      await tracePage.waitForFunction(() => document.title === "trace ready", { polling: 10, timeout: 60000 });
      trace.push(await tracePage.evaluate(() => Page.times.traceMs));
      await tracePage.close();

      const file = path.join(scratch, "trace.txt");
      const start = process.hrtime.bigint();
      execFileSync(path.join(build, "intro"), ["--display", "none", "--trace", file], { stdio: "ignore" });
      native.push(Number(process.hrtime.bigint() - start) / 1e6);
    }
  } finally {
    await browser.close();
    fs.rmSync(scratch, { recursive: true, force: true });
  }
  const size = fs.statSync(pagePath).size;
  const ms = (v) => v.toFixed(1) + " ms";
  console.log(`page size                 ${size} bytes (${(size / 1048576).toFixed(3)} MiB; target <= 1 MiB)`);
  console.log(`first picture             ${ms(median(firstPicture))} after navigation start, ` +
              `${ms(median(afterLoad))} after the load event (median of ${RUNS}; target <= 200 ms)`);
  console.log(`?trace run in the page    ${ms(median(trace))} (median of ${RUNS})`);
  console.log(`native --trace run        ${ms(median(native))} (median of ${RUNS}, whole process)`);
  console.log(`WebAssembly / native      ${(median(trace) / median(native)).toFixed(2)}x (target <= 3x)`);
}

main().catch((error) => {
  console.error(`web_bench: ${error.message}`);
  process.exit(1);
});
