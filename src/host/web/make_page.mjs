// Makes the one-file page from its template: the WebAssembly as base64 in a data block,
// the page's script and emscripten's, the program's 32x32 icon as its favicon, and the
// page's own Content-Security-Policy naming the hashes of exactly those scripts and its
// style. The page's script is put in without comments and blanks by MINIFIER
// (emscripten's). Only node's own modules are used: no npm package makes the page.
// node make_page.mjs TEMPLATE OUTPUT PAGE_JS EMSCRIPTEN_JS WASM ICON_PNG MINIFIER
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { readFileSync, writeFileSync, renameSync, rmSync } from "node:fs";

const [template, output, pageJs, emscriptenJs, wasm, iconPng, minifier] = process.argv.slice(2);
if (!minifier) {
  console.error("usage: node make_page.mjs TEMPLATE OUTPUT PAGE_JS EMSCRIPTEN_JS WASM ICON_PNG MINIFIER");
  process.exit(2);
}

// The policy the page declares for itself; the tests serve the page with it as a header too.
function policy(scriptHashes, styleHash) {
  return ["default-src 'none'", `script-src ${scriptHashes.map((h) => `'${h}'`).join(" ")} 'wasm-unsafe-eval'`,
          `style-src '${styleHash}'`, "img-src data:", "base-uri 'none'", "form-action 'none'"].join("; ");
}

const sha256 = (text) => "sha256-" + createHash("sha256").update(text, "utf8").digest("base64");
// A script's text ends at the first "</script", whatever JavaScript says.
const scriptText = (text) => "\n" + text.replace(/<\/(script)/gi, "<\\/$1") + "\n";
const minified = (path) => execFileSync(process.execPath, [minifier, path, "minifyWhitespace"], { encoding: "utf8" });

const favicon = () => "data:image/png;base64," + readFileSync(iconPng).toString("base64");

let page = readFileSync(template, "utf8");
for (const marker of ["<!-- policy -->", "<!-- icon -->", "<!-- scripts -->"]) {
  if (!page.includes(marker)) {
    console.error(`make_page: ${template} has no '${marker}' line`);
    process.exit(1);
  }
}
const style = page.match(/<style>([\s\S]*?)<\/style>/);
const scripts = [scriptText(minified(pageJs)), scriptText(readFileSync(emscriptenJs, "utf8"))];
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
  console.error(`make_page: cannot write '${output}': ${error.message}`);
  process.exit(1);
}
