// The page's side of page_boundary.h: the WebAssembly compiled from the page's own bytes,
// the machine woken where it waits, and the structs it leaves in its memory read by
// readers made from web_boundary()'s description of them, beside the key codes, the
// display's refresh, the screens' sizes and the show's phases it gives. Being the first
// of the page's parts, it also holds the helpers every part uses.

// The page's element of an id.
const $ = (id) => document.getElementById(id);
// The text of a typed array's code units, taken a chunk at a time (a call's arguments are few).
function charsOf(units) {
  let text = "";
  for (let at = 0; at < units.length; at += 8192) text += String.fromCharCode.apply(null, units.subarray(at, at + 8192));
  return text;
}

function makeBridge(fail) {
  let boundary = null;  // web_boundary(), once the runtime is up
  let resume = null;    // wakes the machine where it waits for a later time
  const camel = (name) => name.replace(/_(.)/g, (_, c) => c.toUpperCase());
  // A reader of a struct at a pointer: its fields by their names in camel case. Each field's
  // name and place are worked out once; the heap's view is taken at each read, since the
  // memory growing replaces it.
  function reader(fields) {
    const places = fields.map(([name, type, offset, count]) =>
      [camel(name), type === "d", offset / (type === "d" ? 8 : 4), count]);
    return (pointer) => {
      const out = {};
      for (const [name, isDouble, index, count] of places) {
        const heap = isDouble ? HEAPF64 : HEAP32, at = pointer / heap.BYTES_PER_ELEMENT + index;
        out[name] = count === 1 ? heap[at] : Array.from(heap.subarray(at, at + count));
      }
      return out;
    };
  }
  let read = null;
  function utf16(pointer) {
    const { data, count } = read.Utf16(pointer);
    return charsOf(HEAPU16.subarray(data >> 1, (data >> 1) + count));
  }
  // `bytes` after `name` in the machine's memory, for `call(nameAt, nameLength, bytesAt, length)`.
  function withBytes(name, bytes, call) {
    const encoded = new TextEncoder().encode(name), at = Module._web_alloc(encoded.length + bytes.length + 1);
    HEAPU8.set(encoded, at);
    HEAPU8.set(bytes, at + encoded.length);
    try {
      return call(at, encoded.length, at + encoded.length, bytes.length);
    } finally {
      Module._web_free(at);
    }
  }

  return {
    // The WebAssembly is compiled from the bytes the page holds, synchronously, so that the
    // first picture is on the canvas before the page has loaded.
    instantiate(imports, receiveInstance) {
      if (typeof WebAssembly !== "object") {
        fail("This browser has no WebAssembly, which the emulated PC needs.");
        return {};
      }
      try {
        const binary = atob($("wasm").textContent.trim()), bytes = new Uint8Array(binary.length);
        for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
        const instance = new WebAssembly.Instance(new WebAssembly.Module(bytes), imports);
        receiveInstance(instance);
        return instance.exports;
      } catch (error) {
        fail("The browser refused to run the emulated PC's WebAssembly (" + error.message + "). " +
             "A Content-Security-Policy that allows it needs 'wasm-unsafe-eval' in script-src.");
        return {};
      }
    },
    open() {
      boundary = JSON.parse(UTF8ToString(Module._web_boundary()));
      read = Object.fromEntries(Object.entries(boundary.structs).map(([name, fields]) => [name, reader(fields)]));
      this.refreshMs = 1000 / boundary.refreshHz;
      // [width, height]: the text mode's dots, mode 13h's, and the text mode's cells.
      this.textDots = boundary.textDots;
      this.graphicsDots = boundary.graphicsDots;
      this.textCells = boundary.textCells;
      this.keys = boundary.keys;
      this.phases = boundary.phases.map(([letter, words, colour]) => ({ letter, words, colour }));
    },
    phaseWords(letter) {
      const phase = this.phases.find((p) => p.letter === letter);
      return phase ? phase.words : "";
    },
    // The machine waits for a later time; `wakeUp` goes on.
    waiting(wakeUp) { resume = wakeUp; },
    // The machine runs on until it waits again (or the page seeks back), and only when the
    // time reaches its next picture.
    runTo(ms) {
      if (Module._web_seek(ms) && resume !== null) {
        const wakeUp = resume;
        resume = null;
        wakeUp();
      }
    },
    draw: (ms) => read.View(Module._web_draw(ms)),
    text: () => utf16(Module._web_text()),
    message: (surveyed) => utf16(Module._web_message(surveyed ? 1 : 0)),
    survey() {
      const s = read.Survey(Module._web_survey());
      const phases = this.phases.map((p, k) => ({ letter: p.letter, startMs: s.phaseMs[k] })).filter((p) => p.startMs >= 0);
      return { phases, showEndMs: s.showEndMs, endMs: s.endMs, message: this.message(true) };
    },
    // The window's rules for a picture of width x height dots (mode 13h's unless given) in a
    // drawable: the largest 4k x 3k area, centred, and the whole factors by which the dots
    // cover it.
    layout: (drawableWidth, drawableHeight, width = boundary.graphicsDots[0], height = boundary.graphicsDots[1]) =>
      read.Layout(Module._web_layout(drawableWidth, drawableHeight, width, height)),
    replay: (fromPrompt) => Module._web_replay(fromPrompt ? 1 : 0),
    key: (code) => Module._web_key(code),
    largestScreen: () => Module._web_largest_screen(),
    sharpShader: () => UTF8ToString(Module._web_sharp_shader()),
    crtShader: () => UTF8ToString(Module._web_crt_shader()),
    // The CRT look's figures for a picture of width x height dots on a drawable.
    crt: (drawableWidth, drawableHeight, width, height) =>
      read.Crt(Module._web_crt(drawableWidth, drawableHeight, width, height)),
    // A start screen judged as --screen judges it: { message } when refused, { note } when not.
    loadScreen(name, bytes) {
      const refused = withBytes(name, bytes, (nameAt, nameLength, at, length) =>
        Module._web_load_screen(nameAt, nameLength, at, length));
      return refused ? { message: UTF8ToString(Module._web_screen_message()) }
                     : { note: UTF8ToString(Module._web_screen_note()) };
    },
    // A name as the program's own messages show it.
    quoted: (name) => withBytes(name, new Uint8Array(0), (at, length) => UTF8ToString(Module._web_quoted(at, length))),
    // The picture of a view as RGB: its dots' DAC indices through its palette.
    rgb(view) {
      const { width, height, pixels, palette } = view, rgb = new Uint8Array(width * height * 3);
      for (let i = 0; i < width * height; ++i) {
        const colour = palette + 4 * HEAPU8[pixels + i];
        rgb.set(HEAPU8.subarray(colour, colour + 3), 3 * i);
      }
      return rgb;
    },
    indices: (view) => HEAPU8.subarray(view.pixels, view.pixels + view.width * view.height),
    palette: (view) => HEAPU8.subarray(view.palette, view.palette + 1024),
  };
}
