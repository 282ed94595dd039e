// The virtual clock, in ms: where it stood when last set, how fast it goes, whether it
// runs. It stands still until the page starts it, at the first painted picture.
function makeClock(startMs, speed) {
  const clock = { base: startMs, since: performance.now(), speed, running: false };
  const now = () => clock.running ? clock.base + (performance.now() - clock.since) * clock.speed : clock.base;
  return {
    now,
    get running() { return clock.running; },
    get speed() { return clock.speed; },
    // Goes on from `ms`, running or not.
    set(ms, running = clock.running) {
      clock.base = Math.max(0, ms);
      clock.since = performance.now();
      clock.running = running;
    },
    // Goes on from now at another pace.
    setSpeed(value) {
      this.set(now());
      clock.speed = value;
    },
  };
}
