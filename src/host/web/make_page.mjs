// Makes the one-file page from its template: the WebAssembly as base64 in a data block,
// the page's script and emscripten's, a favicon made from the logo, and the page's own
// Content-Security-Policy naming the hashes of exactly those scripts and its style. The
// page's script is its PARTs (page/*.js) joined into one closure whose start() makes Page,
// minified by terser. Every function of the WebAssembly the script calls (Module._web_*)
// must be one that emscripten's script exports.
// node make_page.mjs TEMPLATE OUTPUT EMSCRIPTEN_JS WASM LOGO_PNG PART...
import { createHash } from "node:crypto";
import { createRequire } from "node:module";
import { readFileSync, writeFileSync, renameSync, rmSync } from "node:fs";
import { basename } from "node:path";

const [template, output, emscriptenJs, wasm, logoPng, ...parts] = process.argv.slice(2);
if (parts.length === 0) {
  console.error("usage: node make_page.mjs TEMPLATE OUTPUT EMSCRIPTEN_JS WASM LOGO_PNG PART...");
  process.exit(2);
}
const fail = (message) => {
  console.error("make_page: " + message);
  process.exit(1);
};
const require = createRequire(import.meta.url);
const { PNG } = require("pngjs");
const { minify } = require("terser");

// The policy the page declares for itself; the tests serve the page with it as a header too.
function policy(scriptHashes, styleHash) {
  return ["default-src 'none'", `script-src ${scriptHashes.map((h) => `'${h}'`).join(" ")} 'wasm-unsafe-eval'`,
          `style-src '${styleHash}'`, "img-src data:", "base-uri 'none'", "form-action 'none'"].join("; ");
}

const sha256 = (text) => "sha256-" + createHash("sha256").update(text, "utf8").digest("base64");
// A script's text ends at the first "</script", whatever JavaScript says.
const scriptText = (text) => "\n" + text.replace(/<\/(script)/gi, "<\\/$1") + "\n";
async function minified(text) {
  try {
    return (await minify(text, { ecma: 2020, compress: true, mangle: true, format: { comments: false } })).code;
  } catch (error) {
    fail(`cannot minify the page's script: ${error.message}` + (error.line ? ` (line ${error.line} of the joined parts)` : ""));
  }
}

// The parts in one closure: each declares what it makes, and start() puts them together.
function pageScript() {
  const emscripten = readFileSync(emscriptenJs, "utf8");
  const texts = parts.map((part) => `// ---- ${basename(part)}\n${readFileSync(part, "utf8")}`);
  for (const [k, text] of texts.entries()) {
    for (const [, name] of text.matchAll(/\bModule\._(web_\w+)/g)) {
      if (!emscripten.includes(`Module["_${name}"]`)) fail(`${parts[k]} calls ${name}, which the WebAssembly does not export`);
    }
  }
  return `"use strict";\nvar Page = (function () {\n${texts.join("\n")}\nreturn start();\n})();\nvar Module = Page.module;\n`;
}

// The logo, grey on the plasma's dark blue, in a 32x32 square.
function favicon() {
  const logo = PNG.sync.read(readFileSync(logoPng));
  const size = 32, icon = new PNG({ width: size, height: size });
  const scale = logo.width / (size - 2), top = Math.floor((size - logo.height / scale) / 2);
  for (let y = 0; y < size; ++y) {
    for (let x = 0; x < size; ++x) {
      // The mean of the logo's pixels under this one; its transparent pixels are the blue.
      let r = 0, g = 0, b = 0, n = 0;
      for (let sy = Math.floor((y - top) * scale); sy < Math.floor((y - top + 1) * scale); ++sy) {
        for (let sx = Math.floor((x - 1) * scale); sx < Math.floor(x * scale); ++sx) {
          ++n;
          const v = sy >= 0 && sy < logo.height && sx >= 0 && sx < logo.width ? logo.data[4 * (sy * logo.width + sx)] : 0;
          if (v === 0) b += 48;
          else { r += v; g += v; b += v; }
        }
      }
      const i = 4 * (y * size + x);
      icon.data.set(n === 0 ? [0, 0, 48, 255] : [r / n, g / n, b / n, 255], i);
    }
  }
  return "data:image/png;base64," + PNG.sync.write(icon).toString("base64");
}

let page = readFileSync(template, "utf8");
for (const marker of ["<!-- policy -->", "<!-- icon -->", "<!-- scripts -->"]) {
  if (!page.includes(marker)) fail(`${template} has no '${marker}' line`);
}
const style = page.match(/<style>([\s\S]*?)<\/style>/);
const scripts = [scriptText(await minified(pageScript())), scriptText(readFileSync(emscriptenJs, "utf8"))];
const wasmBlock = `<script id="wasm" type="application/octet-stream">\n${readFileSync(wasm).toString("base64")}\n</script>`;
page = page
  .replace("<!-- policy -->", () => `<meta http-equiv="Content-Security-Policy" content="${policy(scripts.map(sha256), sha256(style[1]))}">`)
  .replace("<!-- icon -->", () => `<link rel="icon" type="image/png" href="${favicon()}">`)
  .replace("<!-- scripts -->", () => [wasmBlock, ...scripts.map((text) => `<script>${text}</script>`)].join("\n"));

const partial = output + ".part";
try {
  writeFileSync(partial, page);
  renameSync(partial, output);
} catch (error) {
  rmSync(partial, { force: true });
  fail(`cannot write '${output}': ${error.message}`);
}
