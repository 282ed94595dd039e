// Where everything goes. The screen: the largest 4:3 box the viewport holds, in whole
// device pixels (web_layout). The furniture (notes, the caption, the keys, the strip):
// beside the screen in landscape, below it in portrait, where there is room for it
// (body's data-layout "beside" or "below"), and over the screen where there is none
// ("over"), where it hides with the strip (controls.js). Sizes come from the layout
// viewport (the root's client box), never the visual one, which a zoom changes.
const SIDE_WIDTH = { least: 180, most: 420 }, SIDE_HEIGHT = 120;

function makeLayout(bridge, textLayer) {
  const body = document.body, root = document.documentElement;
  const screen = $("screen"), canvas = $("canvas");
  const side = $("side");
  const px = (value) => value + "px";
  return {
    where: "over",
    // Lays the page out again; `renderer` draws the picture again at the new size.
    apply(renderer) {
      const ratio = window.devicePixelRatio || 1, width = root.clientWidth, height = root.clientHeight;
      // Without motion, the still leaves room below it for the furniture and the message.
      const still = body.classList.contains("still");
      const area = bridge.layout(Math.round(width * ratio), Math.round((still ? height * 0.6 : height) * ratio));
      const box = { w: area.width / ratio, h: area.height / ratio };
      const free = { w: width - box.w, h: height - box.h };
      let where = "over";
      if (still) where = "below";
      else if (free.w >= SIDE_WIDTH.least && free.w >= free.h) where = "beside";
      else if (free.h >= SIDE_HEIGHT) where = "below";
      else if (free.w >= SIDE_WIDTH.least) where = "beside";
      this.where = body.dataset.layout = where;
      // The screen and the furniture beside it centred together; the screen on top of
      // what is below it; alone, centred.
      const sideWidth = where === "beside" ? Math.min(free.w, SIDE_WIDTH.most) : 0;
      const left = Math.round(((width - box.w - sideWidth) / 2) * ratio) / ratio;
      const top = where === "below" ? 0 : Math.round(((height - box.h) / 2) * ratio) / ratio;
      Object.assign(screen.style, { left: px(left), top: px(top), width: px(box.w), height: px(box.h) });
      const sideBox = where === "beside" ? { left: left + box.w, top: 0, width: sideWidth, height }
                    : where === "below" ? { left: 0, top: box.h, width, height: still ? null : height - box.h }
                    : { left: null, top: null, width: null, height: null };
      for (const [name, value] of Object.entries(sideBox)) side.style[name] = value === null ? "" : px(value);
      canvas.width = area.width;
      canvas.height = area.height;
      textLayer.fit(box.w, box.h);
      if (renderer) renderer.draw();
    },
  };
}
