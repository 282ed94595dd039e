// The characters of the text screen as real text lying over the drawn cells, row by row:
// to select, copy, find and read aloud. A row ends at its last character that is not a
// blank, or at the end of what the PC wrote on it when that was blanks too.
// The cells' count comes from the bridge (textCells), once it is open.
function makeTextLayer(layer, bridge) {
  return {
    // The cells of a screen of width x height CSS pixels: 80 across, 25 down; the font's
    // advance stretched to a cell.
    fit(width, height) {
      const [columns, rows] = bridge.textCells;
      const cellW = width / columns, cellH = height / rows, size = cellH * 0.82;
      const measure = document.createElement("canvas").getContext("2d");
      measure.font = `${size}px ${getComputedStyle(layer).fontFamily}`;
      const advance = measure.measureText("M".repeat(columns)).width / columns;
      Object.assign(layer.style, { fontSize: size + "px", lineHeight: cellH + "px", letterSpacing: cellW - advance + "px" });
    },
    // `text`: the screen's 80 x 25 characters; `message`: what the program wrote to its
    // standard output, its lines ended by LF.
    show(text, message) {
      const [columns] = bridge.textCells, written = new Map();
      for (const line of message.split("\n")) {
        const shown = line.replace(/ +$/, "");
        if (shown !== line && shown !== "" && line.length <= columns) written.set(shown, line.length);
      }
      const rows = [];
      for (let r = 0; r * columns < text.length; ++r) {
        const cells = text.slice(r * columns, (r + 1) * columns).replace(/\0/g, " "), shown = cells.replace(/ +$/, "");
        rows.push(written.has(shown) ? cells.slice(0, written.get(shown)) : shown);
      }
      while (layer.children.length < rows.length) layer.appendChild(document.createElement("div"));
      while (layer.children.length > rows.length) layer.lastChild.remove();
      rows.forEach((row, r) => { if (layer.children[r].textContent !== row) layer.children[r].textContent = row; });
    },
  };
}
