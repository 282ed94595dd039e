// The page around the emulated PC: reads the URL's parameters, puts the pictures the
// host presents on the canvas at the browser's next paint (nearest neighbour to the
// smallest integer multiple that covers the canvas, then smoothly down to it, so the
// plasma's blocks stay sharp), and hands keys, clicks and dropped screen images to the
// host. Its state is in document.body's data attributes: data-state ("running",
// "paused" while hidden, "ended", "shown" for a ?t picture on the canvas), data-exit,
// data-runs, data-shown, data-clock (the virtual time of the latest picture, in ms).
"use strict";

var Page = (function () {
  const canvas = document.getElementById("screen");
  const context = canvas.getContext("2d");
  const source = document.createElement("canvas");  // the VGA's own dots
  const sourceContext = source.getContext("2d");
  const scaled = document.createElement("canvas");  // the integer multiple
  const scaledContext = scaled.getContext("2d");
  const status = document.getElementById("status");
  const note = document.getElementById("note");
  const tracePre = document.getElementById("trace");
  const body = document.body;

  const params = new URLSearchParams(location.search);
  const args = [];
  let mode = "play";
  if (params.has("trace")) {
    mode = "trace";
    args.push("--trace");
    body.classList.add("trace");
  } else if (params.has("t")) {
    const seconds = Number(params.get("t"));
    if (params.get("t") !== "" && Number.isFinite(seconds) && seconds >= 0) {
      mode = "moment";
      args.push("--moment=" + Math.round(seconds * 1e6));
    } else {
      note.textContent = "t=" + params.get("t") + " is not a number of seconds; playing from the start";
    }
  }

  const times = { firstPicture: null, traceMs: null, resumed: null };
  let crc = null;  // the trace's CRC-32 (hash-wasm's), made before the program starts
  let pending = null;  // the latest picture presented and not yet painted
  let image = null;
  let traceLines = [];
  let traceStart = 0;
  let runs = 0, shown = 0;
  let clockMs = 0;
  let ready = false;

  function layout() {
    const width = window.innerWidth, height = window.innerHeight;
    let w = width, h = Math.round(width * 3 / 4);
    if (h > height) {
      h = height;
      w = Math.round(height * 4 / 3);
    }
    canvas.style.width = w + "px";
    canvas.style.height = h + "px";
    canvas.style.left = Math.floor((width - w) / 2) + "px";
    canvas.style.top = Math.floor((height - h) / 2) + "px";
    const ratio = window.devicePixelRatio || 1;
    canvas.width = Math.max(1, Math.round(w * ratio));
    canvas.height = Math.max(1, Math.round(h * ratio));
    paint();
  }

  function paint() {
    if (source.width === 0 || image === null) return;
    const kx = Math.max(1, Math.ceil(canvas.width / source.width));
    const ky = Math.max(1, Math.ceil(canvas.height / source.height));
    if (scaled.width !== source.width * kx || scaled.height !== source.height * ky) {
      scaled.width = source.width * kx;
      scaled.height = source.height * ky;
    }
    scaledContext.imageSmoothingEnabled = false;
    scaledContext.drawImage(source, 0, 0, scaled.width, scaled.height);
    context.imageSmoothingEnabled = true;
    context.imageSmoothingQuality = "high";
    context.drawImage(scaled, 0, 0, canvas.width, canvas.height);
  }

  function frame() {
    if (pending !== null) {
      const { rgba, width, height } = pending;
      pending = null;
      if (image === null || image.width !== width || image.height !== height) {
        source.width = width;
        source.height = height;
        image = sourceContext.createImageData(width, height);
      }
      image.data.set(rgba);
      sourceContext.putImageData(image, 0, 0);
      paint();
      if (times.firstPicture === null) times.firstPicture = performance.now();
      if (mode === "moment") {
        body.dataset.shown = String(++shown);
        body.dataset.state = "shown";
      }
    }
    window.requestAnimationFrame(frame);
  }

  function key(code) {
    if (ready) Module._web_key(code);
  }

  function toggleFullScreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else document.documentElement.requestFullscreen().catch(() => {});
  }

  window.addEventListener("keydown", (event) => {
    if (event.key === "F11") {
      event.preventDefault();
      toggleFullScreen();
    } else if (event.ctrlKey && (event.key === "c" || event.key === "C")) {
      event.preventDefault();
      key(1);
    } else if (event.ctrlKey && (event.code === "Pause" || event.key === "Pause" || event.key === "Cancel")) {
      event.preventDefault();
      key(2);
    } else if (!["Control", "Shift", "Alt", "Meta", "AltGraph", "CapsLock"].includes(event.key)) {
      key(3);
    }
  });
  canvas.addEventListener("click", () => key(3));
  canvas.addEventListener("dblclick", toggleFullScreen);
  document.getElementById("full").addEventListener("click", (event) => {
    event.currentTarget.blur();
    toggleFullScreen();
  });
  window.addEventListener("resize", layout);
  document.addEventListener("fullscreenchange", layout);

  // A dropped 80x25 screen image (the 4000-byte .BIN layout) starts the run again from it.
  function dropScreen(file) {
    if (!file) return;
    if (file.size !== 4000) {
      note.textContent = "'" + file.name + "' is not an 80x25 screen image: it has " + file.size +
                         " bytes, a screen has exactly 4000";
      return;
    }
    file.arrayBuffer().then((buffer) => {
      if (!ready) return;
      note.textContent = "";
      HEAPU8.set(new Uint8Array(buffer), Module._web_screen_buffer());
      Module._web_screen();
    }, () => {
      note.textContent = "cannot read '" + file.name + "'";
    });
  }
  window.addEventListener("dragover", (event) => event.preventDefault());
  window.addEventListener("drop", (event) => {
    event.preventDefault();
    dropScreen(event.dataTransfer.files[0]);
  });

  layout();
  window.requestAnimationFrame(frame);
  canvas.focus();

  return {
    args: args,
    times: times,
    setReady() { ready = true; },
    // A picture that stands from `timeMs` of the virtual clock on.
    present(rgba, width, height, timeMs) {
      pending = { rgba, width, height };
      clockMs = timeMs;
      body.dataset.clock = String(Math.floor(timeMs));
    },
    // The host stops the clock while the page is hidden and goes on from the picture shown.
    paused(on) {
      body.dataset.state = on ? "paused" : "running";
      if (!on) times.resumed = { real: performance.now(), clock: clockMs };
    },
    runStarted() {
      body.dataset.runs = String(++runs);
      body.dataset.state = "running";
      delete body.dataset.exit;
      status.textContent = "";
      traceLines = [];
      traceStart = performance.now();
    },
    runEnded(exitCode) {
      body.dataset.exit = String(exitCode);
      body.dataset.state = "ended";
      status.textContent = "exit code " + exitCode;
    },
    traceLine(prefix, pixels) {
      crc.init();
      crc.update(pixels);
      traceLines.push(prefix + " " + crc.digest("hex") + "\n");
    },
    traceDone() {
      tracePre.textContent = traceLines.join("");
      times.traceMs = performance.now() - traceStart;
      document.title = "trace ready";
    },
    // Holds the program back until the trace's CRC-32 is ready.
    prepare() {
      if (mode !== "trace") return;
      addRunDependency("crc32");
      hashwasm.createCRC32().then((hasher) => {
        crc = hasher;
        removeRunDependency("crc32");
      }, (error) => {
        note.textContent = "cannot make the CRC-32: " + error.message;
      });
    },
  };
})();

var Module = {
  arguments: Page.args,
  preRun: [() => Page.prepare()],
  onRuntimeInitialized: () => Page.setReady(),
  print: (text) => console.log(text),
  printErr: (text) => console.error(text),
};
