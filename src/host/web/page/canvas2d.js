// Where WebGL cannot be had: the dots enlarged by whole factors to cover the canvas, then
// smoothly down to it, through Canvas2D. The CRT look needs WebGL.
function canvasRenderer(canvas, bridge) {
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
      const pixels = bridge.indices(v);
      for (let i = 0; i < pixels.length; ++i) rgba[i] = colours[pixels[i]];
      source.getContext("2d").putImageData(image, 0, 0);
      this.draw();
    },
    draw() {
      if (image === null) return;
      const { scaleX, scaleY } = bridge.layout(canvas.width, canvas.height, source.width, source.height);
      if (scaled.width !== source.width * scaleX || scaled.height !== source.height * scaleY) {
        scaled.width = source.width * scaleX;
        scaled.height = source.height * scaleY;
      }
      const s = scaled.getContext("2d");
      s.imageSmoothingEnabled = false;
      s.drawImage(source, 0, 0, scaled.width, scaled.height);
      context.imageSmoothingEnabled = true;
      context.imageSmoothingQuality = "high";
      context.drawImage(scaled, 0, 0, canvas.width, canvas.height);
    },
    warm() {},
  };
}
