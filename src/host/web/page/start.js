// The page starting: what the address asks for; the emulated PC started with it; the
// first picture drawn before the page has loaded, at the clock's start (0, the prompt,
// unless ?t asks for another moment); and the clock running from the animation frame
// that paints it. Page is what web_host.cpp's calls and the tests reach.
function start() {
  const body = document.body, note = $("note");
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
  // The look asked for: the sharp pixels unless ?look=crt.
  let look = "sharp";
  if (params.has("look")) {
    if (["sharp", "crt"].includes(params.get("look"))) look = params.get("look");
    else problems.push(`look=${params.get("look")} is neither sharp nor crt; it is left out`);
  }
  const speedAsked = seconds("speed", 0.25, 4);
  const startPaused = moment !== null || params.has("paused") || reducedMotion;

  const clock = makeClock(moment !== null ? moment * 1000 : 0, speedAsked || 1);
  // When the first picture was drawn; how long the ?trace run and the last seek's run took;
  // the clock as a hidden page was shown again.
  const times = { firstPicture: null, traceMs: null, seekMs: null, resumed: null };
  // The animation frames during the show: how many, how many brought a new picture, the
  // show frames painted, and the first and last frame's time.
  const stats = { frames: 0, newPictures: 0, painted: new Set(), first: null, last: null };
  const live = $("message");
  const announce = (words) => { live.textContent = words; };
  let controls = null;
  const bridge = makeBridge((message) => player.fail(message));
  const textLayer = makeTextLayer($("text"), bridge);
  const layout = makeLayout(bridge, textLayer);
  const player = makePlayer({ bridge, clock, textLayer, times, stats, announce,
                              onShowPlaying: () => controls.showPlaying() });
  player.shownMoment = moment !== null;
  let hiddenPause = false, clockStarted = false;

  function frame() {
    window.requestAnimationFrame(frame);
    if (!player.ready || player.failed) return;
    player.surveyed();
    if (!clockStarted) {
      // The frame that paints the first picture: the clock goes from here.
      clockStarted = true;
      clock.set(clock.now(), !startPaused);
    }
    player.frame();
  }

  // A hidden page stops the clock at the moment it showed last (the browser stops its
  // animation frames before it says the page is hidden); shown again, it goes on from there.
  document.addEventListener("visibilitychange", () => {
    if (document.hidden && clock.running) {
      clock.set(Math.min(clock.now(), player.drawnAt), false);
      hiddenPause = true;
      body.dataset.state = "paused";
    } else if (!document.hidden && hiddenPause) {
      hiddenPause = false;
      clock.set(clock.now(), true);
      times.resumed = { real: performance.now(), clock: clock.now() };
    }
  });

  function started() {
    player.ready = true;
    bridge.open();
    if (tracing) return;
    try {
      player.renderer = webglRenderer($("canvas"), bridge);
    } catch (error) {
      player.renderer = null;
    }
    body.dataset.renderer = (player.renderer = player.renderer || canvasRenderer($("canvas"), bridge)).kind;
    controls = wireControls({ player, clock, bridge, layout, tracing, announce, look });
    if (reducedMotion) {
      // A still of the logo, the message below it, and playing left to the user.
      const survey = player.surveyed();
      const hold = survey.phases.find((p) => p.letter === "C"), next = survey.phases.find((p) => p.letter === "D");
      if (hold && next) clock.set((hold.startMs + next.startMs) / 2, false);
      player.shownMoment = false;
      body.classList.add("still");
      const still = $("still-message");
      still.textContent = survey.message;
      still.hidden = false;
    }
    layout.apply(null);
    player.renderer.warm([bridge.textDots, bridge.graphicsDots]);
    bridge.runTo(clock.now());
    player.draw(clock.now());
    player.show();
    controls.wake();
    window.requestAnimationFrame(frame);
  }

  if (problems.length > 0) note.textContent = problems.join("; ");
  if (tracing) body.classList.add("trace");
  if (speedAsked !== null) $("speed").value = String(speedAsked);
  let mainStart = 0;
  return {
    times, stats,
    now: clock.now,  // the virtual clock's time, in ms
    waiting: (wakeUp) => bridge.waiting(wakeUp),
    runStarted: (seek) => player.runStarted(seek),
    runEnded(exitCode, timeMs) {
      player.runEnded(exitCode, timeMs);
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
    get renderer() { return player.renderer ? player.renderer.kind : null; },
    // The picture drawn last as the screen's own dots, 8-bit RGB rows in base64.
    picture() {
      const { width, height } = player.view;
      return { width, height, rgb: btoa(charsOf(bridge.rgb(player.view))) };
    },
    // What emscripten's script is given.
    module: {
      arguments: tracing ? ["--trace"] : ["--at=" + Math.round(clock.now() * 1000)],
      instantiateWasm: (imports, receiveInstance) => bridge.instantiate(imports, receiveInstance),
      preRun: [() => { mainStart = performance.now(); }],
      postRun: [started],
      onAbort: (what) => player.fail("The emulated PC stopped: " + what),
      print: (text) => console.log(text),
      printErr: (text) => console.error(text),
    },
  };
}
