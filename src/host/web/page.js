// The page around the emulated PC (web_host.cpp). It keeps the virtual clock (play,
// pause, speed, seeks), and at every animation frame lets the machine run up to the
// clock's time and draws the picture that stands then: through WebGL, the window's sharp
// pass over the screen's dots, or Canvas2D where WebGL cannot be had. Over the picture
// lie the characters of the text screen as real text. Its state is in document.body's
// data attributes: data-state ("running", "paused", "shown" for a ?t picture, "ended",
// "failed"), data-exit, data-runs, data-shown (pictures drawn), data-clock (the virtual
// time of the picture drawn, in ms), data-frame and data-phase (its show frame and phase).
"use strict";

var Page = (function () {
  const $ = (id) => document.getElementById(id);
  const body = document.body;
  const screen = $("screen"), canvas = $("canvas"), layer = $("text");
  const note = $("note"), statusText = $("status"), live = $("message");
  const timeline = $("timeline"), timeText = $("time"), playButton = $("play");

  const REFRESH_MS = 1000 / 70;
  const PHASES = {
    A: "the blue plasma", B: "the logo zooming in over the plasma", C: "the logo held over the plasma",
    D: "the logo bouncing over the plasma", E: "the logo shrinking away", F: "the plasma alone",
    G: "the plasma alone, to the end of the show",
  };
  const KEYS = [
    "Any key or a click at the end plays again.",
    "Ctrl+C and Ctrl+Break go to the emulated PC.",
    "Space pauses and plays; while paused, the arrow keys step one picture.",
    "F11 or a double-click: full screen.",
    "? shows these keys.",
  ];

  // ---- What the address asks for --------------------------------------------------
  const params = new URLSearchParams(location.search);
  const tracing = params.has("trace");
  const reducedMotion = window.matchMedia("(prefers-reduced-motion: reduce)").matches;
  const problems = [];
  function seconds(name, low, high) {
    if (!params.has(name)) return null;
    const text = params.get(name), value = Number(text);
    if (text !== "" && Number.isFinite(value) && value >= low && value <= high) return value;
    problems.push(`${name}=${text} is not a number from ${low} to ${high}; it is left out`);
    return null;
  }
  const moment = seconds("t", 0, 1e6);
  const speedAsked = seconds("speed", 0.25, 4);
  const startPaused = moment !== null || params.has("paused") || reducedMotion;

  // ---- The virtual clock, in ms --------------------------------------------------------
  const clock = { base: moment !== null ? moment * 1000 : 0, since: performance.now(), speed: speedAsked || 1,
                  running: !startPaused && !tracing };
  const now = () => clock.running ? clock.base + (performance.now() - clock.since) * clock.speed : clock.base;
  function setClock(ms, running = clock.running) {
    clock.base = Math.max(0, ms);
    clock.since = performance.now();
    clock.running = running;
  }

  // When the first picture was drawn; how long the ?trace run and the last seek's run took;
  // the clock as a hidden page was shown again.
  const times = { firstPicture: null, traceMs: null, seekMs: null, resumed: null };
  // The animation frames during the show: how many, how many brought a new picture, the
  // show frames painted, and the first and last frame's time.
  const stats = { frames: 0, newPictures: 0, painted: new Set(), first: null, last: null };
  let resume = null;        // wakes the machine where it waits for a later time
  let ready = false, failed = false;
  let runs = 0, shown = 0;
  let ended = null;         // { exitCode, timeMs } of the run, once it has ended
  let survey = null;        // the run's phases and end, from web_survey
  let shownMoment = moment !== null;  // still on the ?t picture
  let hiddenPause = false, drawnAt = 0;  // the clock's time at the last animation frame
  let view = null, textSerial = -1;
  let renderer = null;

  function fail(message) {
    failed = true;
    note.textContent = message;
    body.dataset.state = "failed";
  }

  // ---- The machine ------------------------------------------------------------------
  // The machine runs on until it waits again (or the page seeks back), and only when the
  // time reaches its next picture.
  function runTo(ms) {
    if (Module._web_seek(ms) && resume !== null) {
      const wakeUp = resume;
      resume = null;
      wakeUp();
    }
  }
  function readView(pointer) {
    const i = pointer >> 2, d = pointer >> 3;
    return {
      changed: HEAP32[i], graphics: HEAP32[i + 1] === 1, width: HEAP32[i + 2], height: HEAP32[i + 3],
      pixels: HEAP32[i + 4], palette: HEAP32[i + 5], frame: HEAP32[i + 6], phase: HEAP32[i + 7],
      textSerial: HEAP32[i + 8], timeMs: HEAPF64[d + 5], nextMs: HEAPF64[d + 6], previousMs: HEAPF64[d + 7],
    };
  }
  function utf16(pointer) {
    const data = HEAP32[pointer >> 2], count = HEAP32[(pointer >> 2) + 1];
    let text = "";
    for (let at = 0; at < count; at += 4096) {
      text += String.fromCharCode.apply(null, HEAPU16.subarray((data >> 1) + at, (data >> 1) + Math.min(count, at + 4096)));
    }
    return text;
  }
  function readSurvey() {
    const pointer = Module._web_survey(), d = pointer >> 3;
    const phases = [];
    for (let k = 0; k < 7; ++k) if (HEAPF64[d + k] >= 0) phases.push({ letter: "ABCDEFG"[k], startMs: HEAPF64[d + k] });
    return { phases, showEndMs: HEAPF64[d + 8], endMs: HEAPF64[d + 9], message: utf16(Module._web_message(1)) };
  }

  // ---- Drawing ----------------------------------------------------------------------
  // The window's rules for a picture of width x height dots in a drawable: the largest
  // 4k x 3k area, centred, and the whole factors by which the dots cover it.
  function layoutOf(drawableWidth, drawableHeight, width = 320, height = 200) {
    const i = Module._web_layout(drawableWidth, drawableHeight, width, height) >> 2;
    return { x: HEAP32[i], y: HEAP32[i + 1], w: HEAP32[i + 2], h: HEAP32[i + 3], sx: HEAP32[i + 4], sy: HEAP32[i + 5] };
  }

  function webglRenderer() {
    const gl = canvas.getContext("webgl", { alpha: false, antialias: false, depth: false, stencil: false,
                                            premultipliedAlpha: false });
    if (!gl) return null;
    const vertex = "attribute vec2 corner;\nvoid main() { gl_Position = vec4(corner, 0.0, 1.0); }\n";
    // The dots' colours from their DAC indices, into a texture of the dots' own size.
    const colours = "precision highp float;\nuniform sampler2D indices;\nuniform sampler2D palette;\n" +
      "uniform vec2 per_dot;\nvoid main() {\n  float i = texture2D(indices, gl_FragCoord.xy * per_dot).r;\n" +
      "  gl_FragColor = texture2D(palette, vec2((i * 255.0 + 0.5) / 256.0, 0.5));\n}\n";
    const sharp = "precision highp float;\n" + UTF8ToString(Module._web_sharp_shader());
    function program(fragment) {
      const p = gl.createProgram();
      for (const [kind, source] of [[gl.VERTEX_SHADER, vertex], [gl.FRAGMENT_SHADER, fragment]]) {
        const s = gl.createShader(kind);
        gl.shaderSource(s, source);
        gl.compileShader(s);
        if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(s));
        gl.attachShader(p, s);
      }
      gl.bindAttribLocation(p, 0, "corner");
      gl.linkProgram(p);
      if (!gl.getProgramParameter(p, gl.LINK_STATUS)) throw new Error(gl.getProgramInfoLog(p));
      return p;
    }
    function texture(filter) {
      const t = gl.createTexture();
      gl.bindTexture(gl.TEXTURE_2D, t);
      for (const [name, value] of [[gl.TEXTURE_MIN_FILTER, filter], [gl.TEXTURE_MAG_FILTER, filter],
                                   [gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE], [gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE]]) {
        gl.texParameteri(gl.TEXTURE_2D, name, value);
      }
      return t;
    }
    const colourProgram = program(colours), sharpProgram = program(sharp);
    const where = (p, names) => Object.fromEntries(names.map((n) => [n, gl.getUniformLocation(p, n)]));
    const cu = where(colourProgram, ["indices", "palette", "per_dot"]);
    const su = where(sharpProgram, ["dots", "per_dot", "scale", "per_scale", "step", "top_left"]);
    const indices = texture(gl.NEAREST), palette = texture(gl.NEAREST), dots = texture(gl.LINEAR);
    const framebuffer = gl.createFramebuffer();
    gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
    gl.enableVertexAttribArray(0);
    gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
    let size = { w: 0, h: 0 };
    return {
      kind: "webgl",
      // The picture's dots and palette, taken straight from the machine's memory.
      picture(v) {
        gl.activeTexture(gl.TEXTURE0);
        gl.bindTexture(gl.TEXTURE_2D, indices);
        gl.texImage2D(gl.TEXTURE_2D, 0, gl.LUMINANCE, v.width, v.height, 0, gl.LUMINANCE, gl.UNSIGNED_BYTE,
                      HEAPU8.subarray(v.pixels, v.pixels + v.width * v.height));
        gl.activeTexture(gl.TEXTURE1);
        gl.bindTexture(gl.TEXTURE_2D, palette);
        gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 256, 1, 0, gl.RGBA, gl.UNSIGNED_BYTE,
                      HEAPU8.subarray(v.palette, v.palette + 1024));
        gl.activeTexture(gl.TEXTURE2);
        gl.bindTexture(gl.TEXTURE_2D, dots);
        if (size.w !== v.width || size.h !== v.height) {
          gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, v.width, v.height, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
          gl.bindFramebuffer(gl.FRAMEBUFFER, framebuffer);
          gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, dots, 0);
          size = { w: v.width, h: v.height };
        }
        gl.bindFramebuffer(gl.FRAMEBUFFER, framebuffer);
        gl.viewport(0, 0, v.width, v.height);
        gl.useProgram(colourProgram);
        gl.uniform1i(cu.indices, 0);
        gl.uniform1i(cu.palette, 1);
        gl.uniform2f(cu.per_dot, 1 / v.width, 1 / v.height);
        gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
        gl.bindFramebuffer(gl.FRAMEBUFFER, null);
        this.draw();
      },
      // The window's sharp pass from the dots to the whole canvas.
      draw() {
        if (size.w === 0) return;
        const w = canvas.width, h = canvas.height;
        const { sx, sy } = layoutOf(w, h, size.w, size.h), scale = { x: sx, y: sy };
        gl.viewport(0, 0, w, h);
        gl.useProgram(sharpProgram);
        gl.uniform1i(su.dots, 2);
        gl.uniform2f(su.per_dot, 1 / size.w, 1 / size.h);
        gl.uniform2f(su.scale, scale.x, scale.y);
        gl.uniform2f(su.per_scale, 1 / scale.x, 1 / scale.y);
        gl.uniform2f(su.step, size.w * scale.x / w, size.h * scale.y / h);
        gl.uniform2f(su.top_left, 0, h);
        gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
      },
    };
  }

  // Where WebGL cannot be had: the dots enlarged by whole factors to cover the canvas,
  // then smoothly down to it.
  function canvasRenderer() {
    const context = canvas.getContext("2d");
    const source = document.createElement("canvas"), scaled = document.createElement("canvas");
    let image = null;
    return {
      kind: "2d",
      picture(v) {
        if (image === null || image.width !== v.width || image.height !== v.height) {
          source.width = v.width;
          source.height = v.height;
          image = source.getContext("2d").createImageData(v.width, v.height);
        }
        const rgba = new Uint32Array(image.data.buffer), colours = HEAPU32.subarray(v.palette >> 2, (v.palette >> 2) + 256);
        const pixels = HEAPU8.subarray(v.pixels, v.pixels + v.width * v.height);
        for (let i = 0; i < pixels.length; ++i) rgba[i] = colours[pixels[i]];
        source.getContext("2d").putImageData(image, 0, 0);
        this.draw();
      },
      draw() {
        if (image === null) return;
        const { sx: kx, sy: ky } = layoutOf(canvas.width, canvas.height, source.width, source.height);
        if (scaled.width !== source.width * kx || scaled.height !== source.height * ky) {
          scaled.width = source.width * kx;
          scaled.height = source.height * ky;
        }
        const s = scaled.getContext("2d");
        s.imageSmoothingEnabled = false;
        s.drawImage(source, 0, 0, scaled.width, scaled.height);
        context.imageSmoothingEnabled = true;
        context.imageSmoothingQuality = "high";
        context.drawImage(scaled, 0, 0, canvas.width, canvas.height);
      },
    };
  }

  function layout() {
    if (!ready) return;
    const ratio = window.devicePixelRatio || 1;
    // Without motion, the still leaves room below it for the message.
    const height = body.classList.contains("still") ? window.innerHeight * 0.6 : window.innerHeight;
    const area = layoutOf(Math.round(window.innerWidth * ratio), Math.round(height * ratio));
    Object.assign(screen.style, { left: area.x / ratio + "px", top: area.y / ratio + "px",
                                  width: area.w / ratio + "px", height: area.h / ratio + "px" });
    canvas.width = area.w;
    canvas.height = area.h;
    // The text's cells: 80 across, 25 down; the font's advance stretched to a cell.
    const cellW = area.w / ratio / 80, cellH = area.h / ratio / 25, size = cellH * 0.82;
    const measure = document.createElement("canvas").getContext("2d");
    measure.font = `${size}px ${getComputedStyle(layer).fontFamily}`;
    const advance = measure.measureText("M".repeat(80)).width / 80;
    Object.assign(layer.style, { fontSize: size + "px", lineHeight: cellH + "px", letterSpacing: cellW - advance + "px" });
    const still = $("still-message");
    still.style.top = (area.y + area.h) / ratio + "px";
    if (renderer) renderer.draw();
  }

  // The text screen's rows, as the screen shows them, each without its trailing blanks.
  function showText() {
    const text = utf16(Module._web_text());
    const rows = [];
    for (let r = 0; r * 80 < text.length; ++r) rows.push(text.slice(r * 80, r * 80 + 80).replace(/[\0 ]+$/, "").replace(/\0/g, " "));
    while (layer.children.length < rows.length) layer.appendChild(document.createElement("div"));
    while (layer.children.length > rows.length) layer.lastChild.remove();
    rows.forEach((row, r) => { if (layer.children[r].textContent !== row) layer.children[r].textContent = row; });
  }

  // What the canvas shows, for a screen reader: in mode 13h the show's phase; in the text
  // mode the characters lie over it.
  function describe(v) {
    const phase = v.graphics ? String.fromCharCode(v.phase) : "";
    const label = v.graphics ? "The emulated PC's screen: " + (PHASES[phase] || "the show starting")
                             : "The emulated PC's text screen, its characters below";
    if (canvas.getAttribute("aria-label") !== label) canvas.setAttribute("aria-label", label);
  }

  function draw(ms) {
    view = readView(Module._web_draw(ms));
    const v = view;
    if (v.changed) {
      renderer.picture(v);
      body.dataset.shown = String(++shown);
      body.dataset.clock = String(Math.floor(v.timeMs));
      body.dataset.frame = String(v.frame);
      if (times.firstPicture === null) times.firstPicture = performance.now();
    }
    if (v.textSerial !== textSerial) {
      textSerial = v.textSerial;
      showText();
    }
    const phase = v.graphics ? String.fromCharCode(v.phase) : "";
    if (body.dataset.phase !== phase) body.dataset.phase = phase;
    describe(v);
  }

  // ---- The run's state and the strip --------------------------------------------------
  function endText(exitCode) {
    if (exitCode === 0) return "ended normally (exit code 0)";
    if (exitCode === 255) return "stopped by Ctrl+C (exit code 255)";
    return `ended with exit code ${exitCode}`;
  }

  function show() {
    const t = now();
    const endMs = survey !== null ? survey.endMs : ended !== null ? ended.timeMs : Infinity;
    const over = ended !== null && t >= ended.timeMs;
    const state = failed ? "failed" : shownMoment ? "shown" : over ? "ended" : clock.running ? "running" : "paused";
    if (body.dataset.state !== state) body.dataset.state = state;
    if (over !== (body.dataset.exit !== undefined)) {
      if (over) {
        body.dataset.exit = String(ended.exitCode);
        statusText.textContent = endText(ended.exitCode) + " \u2014 press a key or click to play again";
        live.textContent = utf16(Module._web_message(0));
      } else {
        delete body.dataset.exit;
        statusText.textContent = "";
      }
      delete statusText.dataset.link;
    }
    // The strip, only while it shows (always when not playing): its changes cost the
    // browser a new layout.
    if (!clock.running || over) body.classList.remove("hide-strip");
    if (body.classList.contains("hide-strip")) return;
    const playing = clock.running && !over, word = playing ? "Pause" : "Play";
    if (playButton.textContent !== word) {
      playButton.textContent = word;
      playButton.setAttribute("aria-label", word);
    }
    $("back").disabled = playing || view === null || view.previousMs < 0;
    $("forward").disabled = playing || over;
    if (Number.isFinite(endMs)) {
      const shownMs = Math.min(t, endMs), seconds = (shownMs / 1000).toFixed(2);
      if (!timelineHeld) timeline.value = String(shownMs);
      if (timeText.textContent !== seconds + " s") {
        timeText.textContent = seconds + " s";
        const phase = body.dataset.phase;
        timeline.setAttribute("aria-valuetext", `${seconds} seconds` + (phase ? `, ${PHASES[phase]}` : ""));
      }
    }
  }

  function markPhases() {
    timeline.max = String(survey.endMs);
    const marks = $("phases");
    marks.textContent = "";
    const spans = [{ letter: "", startMs: 0 }, ...survey.phases, { letter: "", startMs: survey.showEndMs }];
    const colours = { "": "#445", A: "#124", B: "#236", C: "#558", D: "#47a", E: "#236", F: "#124", G: "#013" };
    spans.forEach((s, k) => {
      const endMs = k + 1 < spans.length ? spans[k + 1].startMs : survey.endMs;
      const mark = document.createElement("span");
      mark.style.width = (100 * (endMs - s.startMs)) / survey.endMs + "%";
      mark.style.background = colours[s.letter];
      mark.title = s.letter ? `${s.letter}: ${PHASES[s.letter]}` : k === 0 ? "the DOS prompt fading" : "the closing message";
      marks.appendChild(mark);
    });
  }

  function frame() {
    window.requestAnimationFrame(frame);
    if (!ready || failed) return;
    if (survey === null) {
      survey = readSurvey();
      markPhases();
    }
    const t = now();
    runTo(t);
    draw(t);
    drawnAt = t;
    if (survey.phases.length > 0 && view.graphics && view.timeMs >= survey.phases[0].startMs &&
        view.timeMs < survey.showEndMs) {
      ++stats.frames;
      stats.last = performance.now();
      if (stats.first === null) stats.first = stats.last;
      if (view.changed) {
        ++stats.newPictures;
        stats.painted.add(view.frame);
      }
    }
    show();
  }

  // ---- What the user does -----------------------------------------------------------
  function play(on) {
    if (ended !== null && now() >= ended.timeMs) return replay(false);
    shownMoment = false;
    setClock(now(), on);
    if (!on) {
      // The picture of the moment paused at, at once: a step from here starts from it.
      runTo(now());
      draw(now());
    }
    show();
    wakeStrip();
  }
  function seek(ms) {
    shownMoment = false;
    setClock(ms);
    const start = performance.now();
    runTo(now());
    times.seekMs = performance.now() - start;
    draw(now());
    show();
  }
  function step(forward) {
    if (view === null) return;
    if (forward) seek(view.nextMs >= 0 ? view.nextMs : now() + REFRESH_MS);
    else if (view.previousMs >= 0) seek(view.previousMs);
  }
  // The run again from its start; `running` or paused there.
  function replay(fromPrompt, running = true) {
    if (!ready) return;
    shownMoment = false;
    ended = null;
    stats.frames = stats.newPictures = 0;
    stats.first = stats.last = null;
    stats.painted.clear();
    Module._web_replay(fromPrompt ? 1 : 0);
    if (fromPrompt) survey = null;
    setClock(0, running);
    runTo(0);
    draw(0);
    show();
  }
  const key = (code) => { if (ready) Module._web_key(code); };
  const atEnd = () => ended !== null && now() >= ended.timeMs;

  function toggleFullScreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else document.documentElement.requestFullscreen().catch(() => {});
  }

  // A click on the screen at the end plays again, but only once it is plain that it was
  // not the first click of a double-click (which means full screen only).
  // A press that moved (a drag selecting text) is no click.
  let pendingClick = null, pressedAt = null;
  screen.addEventListener("pointerdown", (event) => { pressedAt = { x: event.clientX, y: event.clientY }; });
  screen.addEventListener("click", (event) => {
    const moved = pressedAt !== null && Math.hypot(event.clientX - pressedAt.x, event.clientY - pressedAt.y) > 4;
    if (moved || event.detail > 1) return;
    if (!atEnd()) return;
    body.dataset.click = "pending";
    pendingClick = setTimeout(() => {
      pendingClick = null;
      delete body.dataset.click;
      if (atEnd()) replay(false);
    }, 400);
  });
  screen.addEventListener("dblclick", () => {
    if (pendingClick !== null) clearTimeout(pendingClick);
    pendingClick = null;
    delete body.dataset.click;
    toggleFullScreen();
  });

  const isControl = (target) => target instanceof Element && target.closest("#strip, #caption, #help") !== null;
  window.addEventListener("keydown", (event) => {
    if (event.key === "F11") {
      event.preventDefault();
      return toggleFullScreen();
    }
    if (event.ctrlKey && (event.key === "c" || event.key === "C")) {
      if (!window.getSelection().isCollapsed) return;  // a copy of the selected text
      event.preventDefault();
      return key(1);
    }
    if (event.ctrlKey && (event.code === "Pause" || event.key === "Pause" || event.key === "Cancel")) {
      event.preventDefault();
      return key(2);
    }
    if (event.key === "?") return toggleHelp();
    if (event.key === "Escape" && !$("help").hidden) return toggleHelp();
    if (isControl(event.target) || event.ctrlKey || event.altKey || event.metaKey) return;
    if (["Control", "Shift", "Alt", "Meta", "AltGraph", "CapsLock", "Tab"].includes(event.key)) return;
    if (atEnd()) {
      event.preventDefault();
      return replay(false);
    }
    if (event.key === " ") {
      event.preventDefault();
      return play(!clock.running);
    }
    if (!clock.running && (event.key === "ArrowLeft" || event.key === "ArrowRight")) {
      event.preventDefault();
      step(event.key === "ArrowRight");
    }
  });

  playButton.addEventListener("click", () => play(!clock.running));
  const rewind = (fromPrompt) => replay(fromPrompt, clock.running || atEnd());
  $("restart").addEventListener("click", () => rewind(false));
  $("prompt").addEventListener("click", () => rewind(true));
  $("back").addEventListener("click", () => step(false));
  $("forward").addEventListener("click", () => step(true));
  $("ctrl-c").addEventListener("click", () => key(1));
  $("ctrl-break").addEventListener("click", () => key(2));
  $("full").addEventListener("click", toggleFullScreen);
  let timelineHeld = false;
  timeline.addEventListener("pointerdown", () => { timelineHeld = true; });
  window.addEventListener("pointerup", () => { timelineHeld = false; });
  timeline.addEventListener("input", () => seek(Number(timeline.value)));
  $("speed").addEventListener("change", (event) => {
    setClock(now());
    clock.speed = Number(event.target.value);
  });
  $("link").addEventListener("click", () => {
    const link = location.href.split(/[?#]/)[0] + "?t=" + (Math.round(now()) / 1000).toFixed(3) +
                 (clock.speed !== 1 ? "&speed=" + clock.speed : "");
    statusText.dataset.kind = "link";
    statusText.dataset.link = link;
    const told = (words) => { statusText.textContent = words + link; };
    if (navigator.clipboard && navigator.clipboard.writeText) {
      navigator.clipboard.writeText(link).then(() => told("link copied: "), () => told("copy this link: "));
    } else {
      told("copy this link: ");
    }
  });

  function toggleHelp() {
    const help = $("help");
    help.hidden = !help.hidden;
    $("keys").setAttribute("aria-expanded", String(!help.hidden));
    if (!help.hidden) $("help-close").focus();
  }
  $("keys").addEventListener("click", toggleHelp);
  $("help-close").addEventListener("click", toggleHelp);
  for (const list of document.querySelectorAll(".keys")) {
    for (const line of KEYS) list.appendChild(document.createElement("li")).textContent = line;
  }
  // The caption on a first visit.
  const seenKey = "intro-caption-seen";
  let seen = false;
  try { seen = localStorage.getItem(seenKey) === "1"; } catch (error) { seen = false; }
  $("caption").hidden = seen || tracing;
  $("caption-close").addEventListener("click", () => {
    $("caption").hidden = true;
    try { localStorage.setItem(seenKey, "1"); } catch (error) { /* a page without storage asks again */ }
    screen.focus();
  });

  // The strip hides while the show plays and comes back on a move or focus.
  let stripTimer = null;
  function wakeStrip() {
    body.classList.remove("hide-strip");
    if (stripTimer !== null) clearTimeout(stripTimer);
    stripTimer = setTimeout(() => {
      if (clock.running && !atEnd() && !$("strip").contains(document.activeElement)) body.classList.add("hide-strip");
    }, 2500);
  }
  for (const type of ["pointermove", "pointerdown", "focusin", "keydown"]) window.addEventListener(type, wakeStrip);

  // A hidden page stops the clock at the moment it showed last (the browser stops its
  // animation frames before it says the page is hidden); shown again, it goes on from there.
  document.addEventListener("visibilitychange", () => {
    if (document.hidden && clock.running) {
      setClock(Math.min(now(), drawnAt), false);
      hiddenPause = true;
      body.dataset.state = "paused";
    } else if (!document.hidden && hiddenPause) {
      hiddenPause = false;
      setClock(now(), true);
      times.resumed = { real: performance.now(), clock: now() };
    }
  });

  // ---- Start screens: the file picker and drops ----------------------------------------
  function loadScreen(file) {
    if (!file || !ready) return;
    const largest = Module._web_largest_screen();
    file.slice(0, largest + 1).arrayBuffer().then((buffer) => {
      const name = new TextEncoder().encode(file.name + "\0"), bytes = new Uint8Array(buffer);
      const at = Module._web_alloc(name.length + bytes.length);
      HEAPU8.set(name, at);
      HEAPU8.set(bytes, at + name.length);
      const refused = Module._web_load_screen(at, at + name.length, bytes.length);
      Module._web_free(at);
      if (refused) {
        note.textContent = UTF8ToString(Module._web_screen_message());
        return;
      }
      note.textContent = UTF8ToString(Module._web_screen_note());
      ended = null;
      survey = null;
      setClock(0);
      runTo(0);
      draw(0);
      show();
    }, (error) => {
      note.textContent = `cannot read '${file.name}': ${error.message}`;
    });
  }
  $("file").addEventListener("change", (event) => {
    loadScreen(event.target.files[0]);
    event.target.value = "";
  });
  let dragDepth = 0;
  window.addEventListener("dragenter", (event) => {
    event.preventDefault();
    if (++dragDepth === 1) body.classList.add("dragging");
  });
  window.addEventListener("dragleave", () => {
    if (--dragDepth <= 0) {
      dragDepth = 0;
      body.classList.remove("dragging");
    }
  });
  window.addEventListener("dragover", (event) => event.preventDefault());
  window.addEventListener("drop", (event) => {
    event.preventDefault();
    dragDepth = 0;
    body.classList.remove("dragging");
    loadScreen(event.dataTransfer.files[0]);
  });

  // ---- Starting --------------------------------------------------------------------
  if (problems.length > 0) note.textContent = problems.join("; ");
  if (tracing) body.classList.add("trace");
  if (speedAsked !== null) $("speed").value = String(speedAsked);
  window.addEventListener("resize", layout);
  document.addEventListener("fullscreenchange", layout);

  const args = tracing ? ["--trace"] : ["--at=" + Math.round(clock.base * 1000)];
  let mainStart = 0;

  // The WebAssembly is compiled from the bytes the page holds, synchronously, so that the
  // first picture is on the canvas before the page has loaded.
  function instantiate(imports, receiveInstance) {
    if (typeof WebAssembly !== "object") {
      fail("This browser has no WebAssembly, which the emulated PC needs.");
      return {};
    }
    try {
      const text = document.getElementById("wasm").textContent.trim();
      const binary = atob(text), bytes = new Uint8Array(binary.length);
      for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
      const instance = new WebAssembly.Instance(new WebAssembly.Module(bytes), imports);
      receiveInstance(instance);
      return instance.exports;
    } catch (error) {
      fail("The browser refused to run the emulated PC's WebAssembly (" + error.message + "). " +
           "A Content-Security-Policy that allows it needs 'wasm-unsafe-eval' in script-src.");
      return {};
    }
  }

  function started() {
    ready = true;
    if (tracing) return;
    layout();
    try {
      renderer = webglRenderer();
    } catch (error) {
      renderer = null;
    }
    body.dataset.renderer = (renderer = renderer || canvasRenderer()).kind;
    if (reducedMotion) {
      // A still of the logo, the message below it, and playing left to the user.
      survey = readSurvey();
      markPhases();
      const hold = survey.phases.find((p) => p.letter === "C"), next = survey.phases.find((p) => p.letter === "D");
      if (hold && next) setClock((hold.startMs + next.startMs) / 2, false);
      shownMoment = false;
      body.classList.add("still");
      const still = $("still-message");
      still.textContent = survey.message;
      still.hidden = false;
      layout();
    }
    runTo(now());
    draw(now());
    show();
    wakeStrip();
    window.requestAnimationFrame(frame);
  }

  return {
    times, stats,
    now,  // the virtual clock's time, in ms
    args,
    instantiate,
    preRun() { mainStart = performance.now(); },
    started,
    fail,
    // The machine waits for a later time; `wakeUp` goes on.
    waiting(wakeUp) { resume = wakeUp; },
    runStarted(seek) {
      if (!seek) body.dataset.runs = String(++runs);
      ended = null;
    },
    runEnded(exitCode, timeMs) {
      ended = { exitCode, timeMs };
      if (tracing) {
        body.dataset.exit = String(exitCode);
        body.dataset.state = "ended";
      }
    },
    traceDone(text) {
      $("trace").textContent = text;
      times.traceMs = performance.now() - mainStart;
      document.title = "trace ready";
    },
    get renderer() { return renderer ? renderer.kind : null; },
    // The picture drawn last as the screen's own dots, 8-bit RGB rows in base64.
    picture() {
      const { width, height, pixels, palette } = view, rgb = new Uint8Array(width * height * 3);
      for (let i = 0; i < width * height; ++i) rgb.set(HEAPU8.subarray(palette + 4 * HEAPU8[pixels + i], palette + 4 * HEAPU8[pixels + i] + 3), 3 * i);
      let text = "";
      for (let at = 0; at < rgb.length; at += 8192) text += String.fromCharCode.apply(null, rgb.subarray(at, at + 8192));
      return { width, height, rgb: btoa(text) };
    },
  };
})();

var Module = {
  arguments: Page.args,
  instantiateWasm: Page.instantiate,
  preRun: [Page.preRun],
  postRun: [Page.started],
  onAbort: (what) => Page.fail("The emulated PC stopped: " + what),
  print: (text) => console.log(text),
  printErr: (text) => console.error(text),
};
