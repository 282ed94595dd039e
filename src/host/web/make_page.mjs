// Makes the one-file page: the template with the scripts inlined in their order (the
// CRC-32 library, the page's script, the emscripten output with the WebAssembly inside
// it), each script element named by its file's name without the extension.
// node make_page.mjs TEMPLATE OUTPUT SCRIPT...
import { readFileSync, writeFileSync, renameSync, rmSync } from "node:fs";
import { basename, extname } from "node:path";

const [template, output, ...scripts] = process.argv.slice(2);
if (!template || !output || scripts.length === 0) {
  console.error("usage: node make_page.mjs TEMPLATE OUTPUT SCRIPT...");
  process.exit(2);
}
const marker = "<!-- scripts -->";
const page = readFileSync(template, "utf8");
if (!page.includes(marker)) {
  console.error(`make_page: ${template} has no '${marker}' line`);
  process.exit(1);
}
// A script's text ends at the first "</script", whatever JavaScript says.
const inline = scripts
  .map((path) => `<script id="${basename(path, extname(path))}">\n` +
                 readFileSync(path, "utf8").replace(/<\/(script)/gi, "<\\/$1") + "\n</script>")
  .join("\n");
const partial = output + ".part";
try {
  writeFileSync(partial, page.replace(marker, () => inline));
  renameSync(partial, output);
} catch (error) {
  rmSync(partial, { force: true });
  console.error(`make_page: cannot write '${output}': ${error.message}`);
  process.exit(1);
}
