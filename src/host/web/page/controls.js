// What the user does: keys, clicks and taps on the screen, the strip's controls, the
// caption and the keys' help, the link, start screens opened or dropped; and the
// furniture hiding while it is not wanted.
const DOUBLE_CLICK_MS = 500;  // the longest double-click any system makes by default
const IDLE_MS = 3000;         // the furniture hides after this long without a move, tap or focus

function wireControls({ player, clock, bridge, layout, tracing, announce, look }) {
  const body = document.body, screen = $("screen"), side = $("side"), note = $("note"), statusText = $("status");
  const timeline = $("timeline"), help = $("help"), caption = $("caption");
  const touch = window.matchMedia("(pointer: coarse)").matches;
  const key = (name) => { if (player.ready) bridge.key(bridge.keys[name]); };
  const fullScreen = () => {
    if (document.fullscreenElement) document.exitFullscreen();
    else document.documentElement.requestFullscreen().catch(() => {});
  };

  // ---- The furniture hiding ------------------------------------------------------------
  // The strip hides while the show plays; where the furniture lies over the screen, all of
  // it hides, whatever the state. Never while the pointer rests on it or a control of it
  // has the focus; it comes back on a move, a tap, a key or a focus.
  let idleTimer = null, pointer = null;
  const overFurniture = () => pointer !== null && pointer.type !== "touch" &&
    side.contains(document.elementFromPoint(pointer.x, pointer.y));
  function rest() {
    idleTimer = null;
    if (overFurniture() || side.contains(document.activeElement) || !(player.playing() || layout.where === "over")) {
      return wake();
    }
    body.classList.add("idle");
  }
  function wake() {
    if (idleTimer !== null) clearTimeout(idleTimer);
    idleTimer = setTimeout(rest, IDLE_MS);
    if (!body.classList.contains("idle")) return;
    body.classList.remove("idle");
    player.show();
  }
  player.quiet = () => body.classList.contains("idle");
  // A tap on the screen while the furniture is hidden only brings it back.
  let tapWoke = false;
  window.addEventListener("pointerdown", (event) => {
    tapWoke = event.pointerType === "touch" && body.classList.contains("idle");
  }, true);
  for (const type of ["pointermove", "pointerdown"]) {
    window.addEventListener(type, (event) => {
      pointer = { type: event.pointerType, x: event.clientX, y: event.clientY };
      wake();
    });
  }
  document.addEventListener("pointerout", (event) => { if (event.relatedTarget === null) pointer = null; });
  for (const type of ["focusin", "keydown"]) window.addEventListener(type, wake);

  // ---- The screen ----------------------------------------------------------------------
  // A click at the end plays again, once it is plain that it was no click of a
  // double-click (which means full screen only): no other click within the double-click
  // time. A press that moved (a drag selecting text) is no click; nor is a double-click a
  // selection.
  let pendingClick = null, pressedAt = null;
  const cancelClick = () => {
    if (pendingClick !== null) clearTimeout(pendingClick);
    pendingClick = null;
    delete body.dataset.click;
  };
  screen.addEventListener("pointerdown", (event) => { pressedAt = { x: event.clientX, y: event.clientY }; });
  screen.addEventListener("mousedown", (event) => { if (event.detail > 1) event.preventDefault(); });
  screen.addEventListener("click", (event) => {
    const second = pendingClick !== null;
    cancelClick();
    const moved = pressedAt !== null && Math.hypot(event.clientX - pressedAt.x, event.clientY - pressedAt.y) > 4;
    if (second || moved || tapWoke || event.detail !== 1 || !player.atEnd()) return;
    body.dataset.click = "pending";
    pendingClick = setTimeout(() => {
      cancelClick();
      if (player.atEnd()) player.replay(false);
    }, DOUBLE_CLICK_MS);
  });
  screen.addEventListener("dblclick", () => {
    cancelClick();
    window.getSelection().removeAllRanges();
    fullScreen();
  });

  // ---- Keys ----------------------------------------------------------------------------
  // Ctrl+C goes to the PC unless the user has selected text to copy.
  const selected = () => {
    const selection = window.getSelection();
    return !selection.isCollapsed && selection.toString() !== "";
  };
  const isControl = (target) => target instanceof Element && side.contains(target);
  window.addEventListener("keydown", (event) => {
    if (event.key === "F11") {
      event.preventDefault();
      return fullScreen();
    }
    if (event.ctrlKey && (event.key === "c" || event.key === "C")) {
      if (selected()) return;
      event.preventDefault();
      return key("ctrlC");
    }
    if (event.ctrlKey && (event.code === "Pause" || event.key === "Pause" || event.key === "Cancel")) {
      event.preventDefault();
      return key("ctrlBreak");
    }
    if (event.key === "?") return toggleHelp();
    if (event.key === "Escape" && !help.hidden) return toggleHelp();
    if (isControl(event.target) || event.ctrlKey || event.altKey || event.metaKey) return;
    if (["Control", "Shift", "Alt", "Meta", "AltGraph", "CapsLock", "Tab", "Escape"].includes(event.key)) return;
    if (player.atEnd()) {
      event.preventDefault();
      return player.replay(false);
    }
    if (event.key === " ") {
      event.preventDefault();
      return player.play(!clock.running);
    }
    if (!clock.running && (event.key === "ArrowLeft" || event.key === "ArrowRight")) {
      event.preventDefault();
      player.step(event.key === "ArrowRight");
    }
  });

  // ---- The strip -----------------------------------------------------------------------
  const rewind = (fromPrompt) => player.replay(fromPrompt, clock.running || player.atEnd());
  const on = (id, action) => $(id).addEventListener("click", action);
  on("play", () => player.play(!clock.running));
  on("restart", () => rewind(false));
  on("prompt", () => rewind(true));
  on("back", () => player.step(false));
  on("forward", () => player.step(true));
  on("ctrl-c", () => key("ctrlC"));
  on("ctrl-break", () => key("ctrlBreak"));
  on("full", fullScreen);
  // The look: sharp pixels, or the VGA monitor's (body's data-look), which needs WebGL.
  function setLook(name) {
    player.renderer.look = body.dataset.look = name;
    $("look").setAttribute("aria-pressed", String(name === "crt"));
    player.renderer.draw();
  }
  if (player.renderer.kind !== "webgl") {
    const words = "The CRT look needs WebGL, which this browser does not give the page";
    $("look").disabled = true;
    $("look").title = words;
    if (look === "crt") note.textContent += (note.textContent ? "; " : "") + words + ": the sharp pixels are shown.";
    look = "sharp";
  }
  setLook(look);
  on("look", () => setLook(player.renderer.look === "crt" ? "sharp" : "crt"));
  timeline.addEventListener("pointerdown", () => { player.timelineHeld = true; });
  window.addEventListener("pointerup", () => { player.timelineHeld = false; });
  timeline.addEventListener("input", () => player.seek(Number(timeline.value)));
  timeline.addEventListener("change", () => player.tellMoment());
  $("speed").addEventListener("change", (event) => clock.setSpeed(Number(event.target.value)));
  // The link to the picture on the screen: a moment from when it stands, before the next.
  on("link", () => {
    const at = player.view === null ? clock.now() : player.view.timeMs;
    const link = location.href.split(/[?#]/)[0] + "?t=" + (Math.ceil(at) / 1000).toFixed(3) +
                 (clock.speed !== 1 ? "&speed=" + clock.speed : "") +
                 (player.renderer.look === "crt" ? "&look=crt" : "");
    statusText.dataset.kind = "link";
    statusText.dataset.link = link;
    const told = (words) => { statusText.textContent = words + link; };
    if (navigator.clipboard && navigator.clipboard.writeText) {
      navigator.clipboard.writeText(link).then(() => told("link copied: "), () => told("copy this link: "));
    } else {
      told("copy this link: ");
    }
  });

  // ---- The caption and the keys' help ----------------------------------------------------
  const lines = touch ? [
    "A tap shows the controls; at the end, a tap on the screen plays again.",
    "The Ctrl+C and Ctrl+Break buttons go to the emulated PC.",
    "A double tap: full screen.",
    "Open a screen\u2026 starts the run from a screen file of your own.",
  ] : [
    "Ctrl+C and Ctrl+Break go to the emulated PC.",
    "Space pauses and plays; while paused, \u2190 and \u2192 step one picture.",
    "F11 or a double-click: full screen.",
    "At the end, any key or a click plays again.",
    "Open a screen\u2026 or drop a file on the page to start from a screen of your own.",
    "? shows these keys.",
  ];
  for (const list of document.querySelectorAll(".keys")) {
    for (const line of lines) list.appendChild(document.createElement("li")).textContent = line;
  }
  let opener = null;  // what had the focus when the help opened
  function toggleHelp() {
    help.hidden = !help.hidden;
    $("keys").setAttribute("aria-expanded", String(!help.hidden));
    if (!help.hidden) {
      opener = document.activeElement === document.body ? screen : document.activeElement;
      $("help-close").focus();
    } else if (opener !== null) {
      opener.focus();
      opener = null;
    }
  }
  on("keys", toggleHelp);
  on("help-close", toggleHelp);
  // The caption on a first visit, until it is put away (for good) or the show plays.
  const seenKey = "intro-caption-seen";
  let seen = false;
  try { seen = localStorage.getItem(seenKey) === "1"; } catch (error) { seen = false; }
  caption.hidden = seen || tracing;
  const putAway = () => { caption.hidden = true; };
  on("caption-close", () => {
    putAway();
    try { localStorage.setItem(seenKey, "1"); } catch (error) { /* a page without storage asks again */ }
    screen.focus();
  });

  // ---- Start screens: the file picker and drops ----------------------------------------
  function loadScreen(file) {
    if (!file || !player.ready) return;
    file.slice(0, bridge.largestScreen() + 1).arrayBuffer().then((buffer) => {
      const result = bridge.loadScreen(file.name, new Uint8Array(buffer));
      if (result.message !== undefined) {
        note.textContent = result.message;
        return;
      }
      note.textContent = result.note;
      player.replay(true, clock.running, () => {});
    }, (error) => {
      note.textContent = `cannot read ${bridge.quoted(file.name)}: ${error.message}`;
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

  window.addEventListener("resize", () => layout.apply(player.renderer));
  document.addEventListener("fullscreenchange", () => layout.apply(player.renderer));
  return { wake, showPlaying: putAway };
}
