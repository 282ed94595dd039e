// The picture through WebGL: the dots' colours from their DAC indices into a texture of
// the dots' own size, then the window's sharp pass (its shader, from web_sharp_shader),
// or with the CRT look the window's CRT pass (web_crt_shader, its figures from web_crt),
// from there to the whole canvas.
function webglRenderer(canvas, bridge) {
  const gl = canvas.getContext("webgl", { alpha: false, antialias: false, depth: false, stencil: false,
                                          premultipliedAlpha: false });
  if (!gl) return null;
  const vertex = "attribute vec2 corner;\nvoid main() { gl_Position = vec4(corner, 0.0, 1.0); }\n";
  const colours = "precision highp float;\nuniform sampler2D indices;\nuniform sampler2D palette;\n" +
    "uniform vec2 per_dot;\nvoid main() {\n  float i = texture2D(indices, gl_FragCoord.xy * per_dot).r;\n" +
    "  gl_FragColor = texture2D(palette, vec2((i * 255.0 + 0.5) / 256.0, 0.5));\n}\n";
  const sharp = "precision highp float;\n" + bridge.sharpShader();
  const crt = "precision highp float;\n" + bridge.crtShader();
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
  const colourProgram = program(colours), sharpProgram = program(sharp), crtProgram = program(crt);
  const where = (p, names) => Object.fromEntries(names.map((n) => [n, gl.getUniformLocation(p, n)]));
  const cu = where(colourProgram, ["indices", "palette", "per_dot"]);
  const su = where(sharpProgram, ["dots", "per_dot", "scale", "per_scale", "step", "top_left"]);
  const tu = where(crtProgram, ["dots", "dots_size", "top_left", "dots_per_px", "down_per_px", "rows_per_line", "beams",
                                "spot", "dim_beam", "triad", "grille", "phosphors"]);
  const indices = texture(gl.NEAREST), palette = texture(gl.NEAREST), dots = texture(gl.LINEAR);
  gl.bindTexture(gl.TEXTURE_2D, palette);
  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 256, 1, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
  const framebuffer = gl.createFramebuffer();
  gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
  gl.enableVertexAttribArray(0);
  gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
  gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
  let size = { w: 0, h: 0 };
  // What the dots texture's filter and each pass's uniforms were last set for: they change
  // only with the look, the canvas's size or the dots' size.
  let filterLook = null;
  const passKey = { sharp: null, crt: null };

  // The dots' colours into the dots' texture; the textures are made anew only for a new size.
  function colour(pixels, colours, width, height) {
    const resized = size.w !== width || size.h !== height;
    gl.activeTexture(gl.TEXTURE0);
    gl.bindTexture(gl.TEXTURE_2D, indices);
    if (resized) gl.texImage2D(gl.TEXTURE_2D, 0, gl.LUMINANCE, width, height, 0, gl.LUMINANCE, gl.UNSIGNED_BYTE, pixels);
    else gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, width, height, gl.LUMINANCE, gl.UNSIGNED_BYTE, pixels);
    gl.activeTexture(gl.TEXTURE1);
    gl.bindTexture(gl.TEXTURE_2D, palette);
    gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, 256, 1, gl.RGBA, gl.UNSIGNED_BYTE, colours);
    gl.activeTexture(gl.TEXTURE2);
    gl.bindTexture(gl.TEXTURE_2D, dots);
    if (resized) {
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, width, height, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
      gl.bindFramebuffer(gl.FRAMEBUFFER, framebuffer);
      gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, dots, 0);
      size = { w: width, h: height };
    }
    gl.bindFramebuffer(gl.FRAMEBUFFER, framebuffer);
    gl.viewport(0, 0, width, height);
    gl.useProgram(colourProgram);
    if (resized) {
      gl.uniform1i(cu.indices, 0);
      gl.uniform1i(cu.palette, 1);
      gl.uniform2f(cu.per_dot, 1 / width, 1 / height);
    }
    gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    gl.bindFramebuffer(gl.FRAMEBUFFER, null);
  }

  return {
    kind: "webgl",
    // The picture's dots and palette, taken straight from the machine's memory.
    picture(v) {
      colour(bridge.indices(v), bridge.palette(v), v.width, v.height);
      this.draw();
    },
    look: "sharp",
    // The window's sharp pass, or its CRT pass, from the dots to the whole canvas.
    draw() {
      if (size.w === 0) return;
      const w = canvas.width, h = canvas.height, look = this.look;
      gl.viewport(0, 0, w, h);
      gl.activeTexture(gl.TEXTURE2);
      if (filterLook !== look) {
        // The sharp pass mixes dots in one linear fetch; the CRT pass takes each dot whole.
        const filter = look === "crt" ? gl.NEAREST : gl.LINEAR;
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, filter);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, filter);
        filterLook = look;
      }
      const key = `${w}x${h} ${size.w}x${size.h}`, fresh = passKey[look] !== key;
      passKey[look] = key;
      if (look === "crt") {
        gl.useProgram(crtProgram);
        if (fresh) {
          const c = bridge.crt(w, h, size.w, size.h), m = c.phosphors;
          gl.uniform1i(tu.dots, 2);
          gl.uniform2f(tu.dots_size, size.w, size.h);
          gl.uniform2f(tu.top_left, 0, h);
          gl.uniform1f(tu.dots_per_px, c.dotsPerPx);
          gl.uniform1f(tu.down_per_px, c.downPerPx);
          gl.uniform1f(tu.rows_per_line, c.rowsPerLine);
          gl.uniform1f(tu.beams, c.beams);
          gl.uniform2f(tu.spot, c.spotX, c.spotY);
          gl.uniform1f(tu.dim_beam, c.dimBeam);
          gl.uniform1f(tu.triad, c.triad);
          gl.uniform1f(tu.grille, c.grille);
          // WebGL takes a matrix column by column.
          gl.uniformMatrix3fv(tu.phosphors, false, [m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]]);
        }
        gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
        return;
      }
      gl.useProgram(sharpProgram);
      if (fresh) {
        const { scaleX, scaleY } = bridge.layout(w, h, size.w, size.h);
        gl.uniform1i(su.dots, 2);
        gl.uniform2f(su.per_dot, 1 / size.w, 1 / size.h);
        gl.uniform2f(su.scale, scaleX, scaleY);
        gl.uniform2f(su.per_scale, 1 / scaleX, 1 / scaleY);
        gl.uniform2f(su.step, size.w * scaleX / w, size.h * scaleY / h);
        gl.uniform2f(su.top_left, 0, h);
      }
      gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    },
    // Both passes once at each of the screen's sizes, waited for: a software GPU compiles
    // its code for a pass at the pass's first draw, which would otherwise hold up the
    // first picture's frame and the first one after the switch to mode 13h.
    warm(sizes) {
      for (const [width, height] of sizes) {
        colour(new Uint8Array(width * height), new Uint8Array(1024), width, height);
        this.draw();
      }
      gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
    },
  };
}
