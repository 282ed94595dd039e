// Makes the one-file page from its template: the WebAssembly as base64 in a data block,
// the page's script and emscripten's, the program's 32x32 icon as its favicon, and the
// page's own Content-Security-Policy naming the hashes of exactly those scripts and its
// style. The page's script is its PARTs (page/*.js) joined into one closure whose start()
// makes Page; it and emscripten's script have their local names shortened and their
// comments and blanks left out by TERSER (the copy that comes with emscripten, over
// Debian's acorn), and the style its comments and blanks. Every function of the
// WebAssembly the script calls (Module._web_*) must be one that emscripten's script
// exports. No npm package makes the page.
// node make_page.mjs TEMPLATE OUTPUT EMSCRIPTEN_JS WASM ICON_PNG TERSER PART...
import { createHash } from "node:crypto";
import { createRequire } from "node:module";
import { readFileSync, writeFileSync, renameSync, rmSync } from "node:fs";
import { basename } from "node:path";

const [template, output, emscriptenJs, wasm, iconPng, terserPath, ...parts] = process.argv.slice(2);
if (parts.length === 0) {
  console.error("usage: node make_page.mjs TEMPLATE OUTPUT EMSCRIPTEN_JS WASM ICON_PNG TERSER PART...");
  process.exit(2);
}
const fail = (message) => {
  console.error("make_page: " + message);
  process.exit(1);
};
const require = createRequire(import.meta.url);

// The policy the page declares for itself; the tests serve the page with it as a header too.
function policy(scriptHashes, styleHash) {
  return ["default-src 'none'", `script-src ${scriptHashes.map((h) => `'${h}'`).join(" ")} 'wasm-unsafe-eval'`,
          `style-src '${styleHash}'`, "img-src data:", "base-uri 'none'", "form-action 'none'"].join("; ");
}

const sha256 = (text) => "sha256-" + createHash("sha256").update(text, "utf8").digest("base64");
// A script's text ends at the first "</script", whatever JavaScript says.
const scriptText = (text) => "\n" + text.replace(/<\/(script)/gi, "<\\/$1") + "\n";

// The parts in one closure: each declares what it makes, and start() puts them together.
function pageScript() {
  const emscripten = readFileSync(emscriptenJs, "utf8");
  const texts = parts.map((part) => readFileSync(part, "utf8"));
  for (const [k, text] of texts.entries()) {
    for (const [, name] of text.matchAll(/\bModule\._(web_\w+)/g)) {
      if (!emscripten.includes(`Module["_${name}"]`)) fail(`${basename(parts[k])} calls ${name}, which the WebAssembly does not export`);
    }
  }
  return `"use strict";\nvar Page = (function () {\n${texts.join("\n")}\nreturn start();\n})();\nvar Module = Page.module;\n`;
}

// A script with its local names shortened, printed without comments and blanks; the
// globals the two scripts share (Page, Module, HEAP32...) keep their names.
function minified(text, what) {
  const acorn = require("acorn"), terser = require(terserPath);
  let tree;
  try {
    tree = terser.AST_Node.from_mozilla_ast(acorn.parse(text, { ecmaVersion: 2020 }));
  } catch (error) {
    fail(`${what} does not parse: ${error.message}`);
  }
  tree.figure_out_scope();
  tree.compute_char_frequency();
  tree.mangle_names();
  return tree.print_to_string({ beautify: false });
}

const favicon = () => "data:image/png;base64," + readFileSync(iconPng).toString("base64");

let page = readFileSync(template, "utf8");
for (const marker of ["<!-- policy -->", "<!-- icon -->", "<!-- scripts -->"]) {
  if (!page.includes(marker)) fail(`${template} has no '${marker}' line`);
}
// The style without its comments and blanks (none of its strings holds two blanks).
const style = page.match(/<style>([\s\S]*?)<\/style>/)[1].replace(/\/\*[\s\S]*?\*\//g, "").replace(/\s+/g, " ")
  .replace(/ ?([{};,>]) ?/g, "$1").trim();
page = page.replace(/<style>[\s\S]*?<\/style>/, () => `<style>${style}</style>`);
const scripts = [scriptText(minified(pageScript(), "the page's script")),
                 scriptText(minified(readFileSync(emscriptenJs, "utf8"), emscriptenJs))];
const wasmBlock = `<script id="wasm" type="application/octet-stream">\n${readFileSync(wasm).toString("base64")}\n</script>`;
page = page
  .replace("<!-- policy -->", () => `<meta http-equiv="Content-Security-Policy" content="${policy(scripts.map(sha256), sha256(style))}">`)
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
