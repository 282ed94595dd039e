// The run as the page shows it: at every animation frame the machine runs up to the
// clock's time and the picture that stands then is drawn; play, pause, steps, seeks and
// replays move the clock. Its state is in document.body's data attributes: data-state
// ("running", "paused", "shown" for a ?t picture, "ended", "failed"), data-exit,
// data-runs, data-shown (pictures drawn), data-clock (the virtual time of the picture
// drawn, in ms), data-frame and data-phase (its show frame and phase), data-end (when the
// run ends, once it has been surveyed).
function makePlayer({ bridge, clock, textLayer, times, stats, announce, onShowPlaying }) {
  const body = document.body, canvas = $("canvas"), note = $("note"), statusText = $("status");
  const timeline = $("timeline"), timeText = $("time"), playButton = $("play");
  const player = {
    renderer: null,
    ready: false, failed: false,
    view: null,         // the picture drawn last
    ended: null,        // { exitCode, timeMs } of the run, once it has ended
    survey: null,       // the run's phases and end, from web_survey
    shownMoment: false, // still on the ?t picture
    timelineHeld: false,
    drawnAt: 0,         // the clock's time at the last animation frame
    quiet: () => false, // whether the strip is hidden (its changes cost the browser a new layout)
  };
  let runs = 0, shown = 0, textSerial = -1, showPlaying = false;

  player.fail = (message) => {
    player.failed = true;
    note.textContent = message;
    body.dataset.state = "failed";
  };

  // What the canvas shows, for a screen reader: in mode 13h the show's phase (`phase`, the
  // picture's data-phase); in the text mode ("") the characters lie over it.
  function describe(phase) {
    const label = phase !== "" ? "The emulated PC's screen: " + (bridge.phaseWords(phase) || "the show starting")
                               : "The emulated PC's text screen, its characters below";
    if (canvas.getAttribute("aria-label") !== label) canvas.setAttribute("aria-label", label);
  }

  player.draw = (ms) => {
    const v = player.view = bridge.draw(ms);
    if (v.changed) {
      player.renderer.picture(v);
      body.dataset.shown = String(++shown);
      body.dataset.clock = String(Math.floor(v.timeMs));
      body.dataset.frame = String(v.frame);
      if (times.firstPicture === null) times.firstPicture = performance.now();
    }
    if (v.textSerial !== textSerial) {
      textSerial = v.textSerial;
      textLayer.show(bridge.text(), bridge.message(false));
    }
    const phase = v.graphics ? String.fromCharCode(v.phase) : "";
    if (body.dataset.phase !== phase) {
      body.dataset.phase = phase;
      describe(phase);
    }
    if (v.graphics && clock.running && !showPlaying) {
      showPlaying = true;
      onShowPlaying();
    }
  };

  const seconds = (ms) => (ms / 1000).toFixed(2);
  const phaseWords = () => bridge.phaseWords(body.dataset.phase || "");
  function endText(exitCode) {
    if (exitCode === 0) return "ended normally (exit code 0)";
    if (exitCode === 255) return "stopped by Ctrl+C (exit code 255)";
    return `ended with exit code ${exitCode}`;
  }
  player.atEnd = () => player.ended !== null && clock.now() >= player.ended.timeMs;
  player.playing = () => clock.running && !player.atEnd();

  // The state, and the strip while it shows.
  player.show = () => {
    const t = clock.now(), survey = player.survey, ended = player.ended;
    const endMs = survey !== null ? survey.endMs : ended !== null ? ended.timeMs : Infinity;
    const over = player.atEnd();
    const state = player.failed ? "failed" : player.shownMoment ? "shown" : over ? "ended" : clock.running ? "running" : "paused";
    if (body.dataset.state !== state) body.dataset.state = state;
    if (over !== (body.dataset.exit !== undefined)) {
      if (over) {
        body.dataset.exit = String(ended.exitCode);
        statusText.textContent = endText(ended.exitCode) + " \u2014 press a key or click to play again";
        announce(bridge.message(false));
      } else {
        delete body.dataset.exit;
        statusText.textContent = "";
      }
      delete statusText.dataset.link;
    }
    if (player.quiet()) return;
    const playing = clock.running && !over, word = playing ? "Pause" : "Play";
    if (playButton.textContent !== word) playButton.textContent = word;
    $("back").disabled = playing || player.view === null || player.view.previousMs < 0;
    $("forward").disabled = playing || over;
    if (Number.isFinite(endMs)) {
      const shownMs = Math.min(t, endMs);
      if (!player.timelineHeld) timeline.value = String(shownMs);
      if (timeText.textContent !== seconds(shownMs) + " s") {
        timeText.textContent = seconds(shownMs) + " s";
        const words = phaseWords();
        timeline.setAttribute("aria-valuetext", `${seconds(shownMs)} seconds` + (words ? `, ${words}` : ""));
      }
    }
  };

  // The timeline's spans: the prompt fading, each phase, the closing message.
  function markPhases() {
    const survey = player.survey;
    timeline.max = body.dataset.end = String(survey.endMs);
    const marks = $("phases");
    marks.textContent = "";
    const spans = [{ letter: "", startMs: 0 }, ...survey.phases, { letter: "", startMs: survey.showEndMs }];
    spans.forEach((s, k) => {
      const endMs = k + 1 < spans.length ? spans[k + 1].startMs : survey.endMs;
      const phase = bridge.phases.find((p) => p.letter === s.letter);
      const mark = document.createElement("span");
      mark.style.width = (100 * (endMs - s.startMs)) / survey.endMs + "%";
      mark.style.background = phase ? phase.colour : "#445";
      mark.title = phase ? `${s.letter}: ${phase.words}` : k === 0 ? "the DOS prompt fading" : "the closing message";
      marks.appendChild(mark);
    });
  }
  player.surveyed = () => {
    if (player.survey === null) {
      player.survey = bridge.survey();
      markPhases();
    }
    return player.survey;
  };

  player.frame = () => {
    const t = clock.now();
    bridge.runTo(t);
    player.draw(t);
    player.drawnAt = t;
    const survey = player.survey, v = player.view;
    if (survey.phases.length > 0 && v.graphics && v.timeMs >= survey.phases[0].startMs && v.timeMs < survey.showEndMs) {
      ++stats.frames;
      stats.last = performance.now();
      if (stats.first === null) stats.first = stats.last;
      if (v.changed) {
        ++stats.newPictures;
        stats.painted.add(v.frame);
      }
    }
    player.show();
  };

  // ---- What the user does -----------------------------------------------------------
  player.play = (on) => {
    if (player.atEnd()) return player.replay(false);
    player.shownMoment = false;
    clock.set(clock.now(), on);
    if (!on) {
      // The picture of the moment paused at, at once: a step from here starts from it.
      bridge.runTo(clock.now());
      player.draw(clock.now());
    }
    player.show();
    announce(on ? "playing" : `paused at ${seconds(clock.now())} s`);
  };
  player.seek = (ms) => {
    player.shownMoment = false;
    clock.set(ms);
    const start = performance.now();
    bridge.runTo(clock.now());
    times.seekMs = performance.now() - start;
    player.draw(clock.now());
    player.show();
  };
  // Says where a seek or a step has landed.
  player.tellMoment = () => {
    const words = phaseWords();
    announce(`${seconds(clock.now())} s` + (words ? `, ${words}` : ""));
  };
  player.step = (forward) => {
    const v = player.view;
    if (v === null) return;
    if (forward) player.seek(v.nextMs >= 0 ? v.nextMs : clock.now() + bridge.refreshMs);
    else if (v.previousMs >= 0) player.seek(v.previousMs);
    player.tellMoment();
  };
  // The run again from its start; `running` or paused there. `machine` starts it (the
  // machine is given another start screen), else the same one again.
  player.replay = (fromPrompt, running = true, machine = () => bridge.replay(fromPrompt)) => {
    if (!player.ready) return;
    player.shownMoment = false;
    player.ended = null;
    stats.frames = stats.newPictures = 0;
    stats.first = stats.last = null;
    stats.painted.clear();
    showPlaying = false;
    machine();
    if (fromPrompt) {
      player.survey = null;
      delete body.dataset.end;
    }
    clock.set(0, running);
    bridge.runTo(0);
    player.draw(0);
    player.show();
  };

  // ---- What the machine says ----------------------------------------------------------
  player.runStarted = (seek) => {
    if (!seek) body.dataset.runs = String(++runs);
    player.ended = null;
  };
  player.runEnded = (exitCode, timeMs) => { player.ended = { exitCode, timeMs }; };
  return player;
}
