#!/usr/bin/python3
"""Draw the Talmora Loader logo used by the intro.

    python3 tools/make_logo.py assets/logo.png [--preview FILE]

The output is an 8-bit greyscale PNG of the size src/render/logo.h declares
(kLogoWidth x kLogoHeight, the size the show is compiled for; the build's
logo_table refuses another).  Every pixel value is an index
into the intro's palette: 0 is transparent, 1..127 are opaque greys where
index i shows grey level i div 2 (of 63).  The intro squeezes the picture to
roughly 245x59 on screen, so everything here is laid out in *screen* units
(x: 0..W, y: 0..59) and stretched by ROW_SCALE vertically when rasterised.

--preview FILE additionally writes what the logo looks like on screen: squeezed
with nearest-neighbour sampling, scaled up x3, transparent pixels shown in
dark blue.

The output is deterministic: no randomness is used.
"""

import math
import os
import re
import sys

try:
    from PIL import Image, ImageDraw, ImageFont
except ImportError:
    sys.exit("make_logo.py: needs PIL (Debian package python3-pil)")


def logo_size():
    """The logo's width and height, as src/render/logo.h declares them."""
    header = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "render", "logo.h")
    with open(header) as f:
        text = f.read()
    size = [re.search(r"\b%s = (\d+);" % name, text) for name in ("kLogoWidth", "kLogoHeight")]
    if None in size:
        sys.exit("make_logo.py: no kLogoWidth and kLogoHeight in %s" % header)
    return tuple(int(m.group(1)) for m in size)


W, H = logo_size()
SCREEN_W, SCREEN_H = 245, 59
ROW_SCALE = H / SCREEN_H        # source rows per screen row (~2.54)
SS = 8                          # supersampling factor for glyph outlines

# Nimbus Sans Bold Italic, from Debian package fonts-urw-base35.
FONT_TITLE = "/usr/share/fonts/opentype/urw-base35/NimbusSans-BoldItalic.otf"
FONT_SUB = "/usr/share/fonts/opentype/urw-base35/NimbusSans-BoldItalic.otf"

SLANT = 0.21                    # italic slant of the face, dx per screen dy

# Layout, screen units.
TITLE_BOX = (6.0, 1.2, 237.0, 33.0)     # bounding box of "TALMORA" glyphs
BAR_Y0, BAR_Y1 = 31.0, 59.0             # the plate carrying "LOADER"
BAR_X0, BAR_X1 = 50.0, 199.0            # plate edges at its top line
SUB_BOX = (67.0, 39.0, 177.0, 52.0)     # bounding box of "LOADER" glyphs


def load_font(path, size):
    if not os.path.isfile(path):
        sys.exit("make_logo.py: font %s is missing "
                 "(install Debian package fonts-urw-base35)" % path)
    return ImageFont.truetype(path, size)


# ---------------------------------------------------------------- masks

class Mask:
    """Boolean W x H grid."""

    def __init__(self, data=None):
        self.d = data if data is not None else [[False] * W for _ in range(H)]

    def __call__(self, x, y):
        return 0 <= x < W and 0 <= y < H and self.d[y][x]


def mask_from_hires(img):
    """Reduce a supersampled screen-space coverage image to the W x H grid."""
    small = img.resize((W, H), Image.BOX)
    px = small.load()
    return Mask([[px[x, y] >= 128 for x in range(W)] for y in range(H)])


def hires_canvas():
    return Image.new("L", (W * SS, SCREEN_H * SS), 0)


def text_hires(font_path, text, box, tracking=0.0):
    """Render text so its ink fills box (screen units); returns hires image.

    tracking is extra space between letters as a fraction of the font size.
    """
    font = load_font(font_path, 400)
    advances = [font.getlength(ch) for ch in text]
    # Lay the string out on a wide strip, letter by letter, so the spacing
    # is under our control; then stretch the ink to the box.
    strip_w = int(sum(advances) + 400 * tracking * len(text) + 800)
    strip = Image.new("L", (strip_w, 700), 0)
    dr = ImageDraw.Draw(strip)
    x = 200.0
    for ch, adv in zip(text, advances):
        dr.text((x, 100), ch, font=font, fill=255)
        x += adv + 400 * tracking
    bb = strip.getbbox()
    ink = strip.crop(bb)
    x0, y0, x1, y1 = box
    size = (int(round((x1 - x0) * SS)), int(round((y1 - y0) * SS)))
    ink = ink.resize(size, Image.LANCZOS)
    out = hires_canvas()
    out.paste(ink, (int(round(x0 * SS)), int(round(y0 * SS))))
    return out


def polygon_hires(points):
    out = hires_canvas()
    ImageDraw.Draw(out).polygon([(x * SS, y * SS) for x, y in points], fill=255)
    return out


# ------------------------------------------------------- distance helpers

def inner_depth(mask, limit):
    """Screen-space distance from each set pixel to the nearest clear pixel,
    capped at limit.  Rows count 1/ROW_SCALE of a column."""
    rx = int(math.ceil(limit))
    ry = int(math.ceil(limit * ROW_SCALE))
    offs = []
    for dy in range(-ry, ry + 1):
        for dx in range(-rx, rx + 1):
            d = math.hypot(dx, dy / ROW_SCALE)
            if d <= limit:
                offs.append((d, dx, dy))
    offs.sort()
    out = [[0.0] * W for _ in range(H)]
    for y in range(H):
        for x in range(W):
            if not mask.d[y][x]:
                continue
            best = limit
            for d, dx, dy in offs:
                xx, yy = x + dx, y + dy
                if not (0 <= xx < W and 0 <= yy < H) or not mask.d[yy][xx]:
                    best = d
                    break
            out[y][x] = best
    return out


def dilate(mask, radius, shift=(0.0, 0.0)):
    """Set of pixels within radius (screen units) of mask, mask moved by
    shift (screen units)."""
    sx = int(round(shift[0]))
    sy = int(round(shift[1] * ROW_SCALE))
    rx = int(math.ceil(radius))
    ry = int(math.ceil(radius * ROW_SCALE))
    offs = [(dx, dy) for dy in range(-ry, ry + 1) for dx in range(-rx, rx + 1)
            if math.hypot(dx, dy / ROW_SCALE) <= radius + 1e-9]
    out = Mask()
    for y in range(H):
        for x in range(W):
            if mask.d[y][x]:
                for dx, dy in offs:
                    xx, yy = x + dx + sx, y + dy + sy
                    if 0 <= xx < W and 0 <= yy < H:
                        out.d[yy][xx] = True
    return out


def bevel_light(depth, x, y, width):
    """Lighting of a bevel: positive on edges facing the upper left."""
    def h(xx, yy):
        if 0 <= xx < W and 0 <= yy < H:
            return min(depth[yy][xx], width)
        return 0.0
    gx = (h(x + 1, y) - h(x - 1, y)) / 2.0
    gy = (h(x, y + 1) - h(x, y - 1)) / 2.0 * ROW_SCALE
    # Light comes from the upper left; a surface rising towards the lower
    # right faces it.
    return (gx * 0.55 + gy * 0.83)


# --------------------------------------------------------------- drawing

def clamp_index(v):
    return max(1, min(127, int(round(v))))


def sy_of(y):
    """Screen y of the centre of source row y."""
    return (y + 0.5) / ROW_SCALE


def chrome(t):
    """Chrome ramp over the height of a letter, t = 0 (top) .. 1 (bottom):
    bright sky fading towards a sharp dark horizon, then a rising ground."""
    if t < 0.52:
        return 127 - 60 * (t / 0.52) ** 1.4
    u = (t - 0.52) / 0.48
    return 26 + 84 * u ** 0.8


def build():
    title = mask_from_hires(text_hires(FONT_TITLE, "TALMORA", TITLE_BOX, 0.02))
    sub = mask_from_hires(text_hires(FONT_SUB, "LOADER", SUB_BOX, 0.18))

    dy_bar = BAR_Y1 - BAR_Y0
    plate_pts = [(BAR_X0, BAR_Y0), (BAR_X1, BAR_Y0),
                 (BAR_X1 - SLANT * dy_bar, BAR_Y1),
                 (BAR_X0 - SLANT * dy_bar, BAR_Y1)]
    plate = mask_from_hires(polygon_hires(plate_pts))

    # Speed lines leaving the plate towards both image edges.
    lines_hi = hires_canvas()
    dr = ImageDraw.Draw(lines_hi)
    streaks = [  # (screen y0, y1, reach on the left, reach on the right)
        (36.0, 38.0, 0.0, W),
        (42.5, 44.5, 8.0, W - 8.0),
        (49.0, 51.0, 16.0, W - 16.0),
    ]
    for y0, y1, left, right in streaks:
        dr.rectangle([left * SS, y0 * SS, right * SS - 1, y1 * SS - 1],
                     fill=255)
    streak = mask_from_hires(lines_hi)

    title_depth = inner_depth(title, 2.0)
    plate_depth = inner_depth(plate, 1.6)
    sub_depth = inner_depth(sub, 1.0)
    title_outline = dilate(title, 1.25)
    title_shadow = dilate(title, 1.25, shift=(2.0, 1.6))
    sub_shadow = dilate(sub, 0.0, shift=(1.0, 0.8))

    ty0, ty1 = TITLE_BOX[1], TITLE_BOX[3]
    sy0, sy1 = SUB_BOX[1], SUB_BOX[3]
    img = [[0] * W for _ in range(H)]
    for y in range(H):
        s = sy_of(y)
        for x in range(W):
            v = 0
            # Speed lines: thin chrome rods, bright on top, dark below.
            if streak.d[y][x]:
                up = streak(x, y - 1)
                dn = streak(x, y + 1)
                if not up:
                    v = 122
                elif not dn:
                    v = 30
                else:
                    v = 86
                # Fade towards the image edges.
                edge = min(x, W - 1 - x) / (W / 2.0)
                v *= 0.55 + 0.45 * min(1.0, edge / 0.35)
            # The plate: dark brushed steel with a lit bevel.
            if plate.d[y][x]:
                t = (s - BAR_Y0) / (BAR_Y1 - BAR_Y0)
                base = 46 - 26 * t
                d = plate_depth[y][x]
                if d < 1.6:
                    base += 80 * bevel_light(plate_depth, x, y, 1.6)
                v = base
                if sub_shadow.d[y][x]:
                    v = 6
                if sub.d[y][x]:
                    t2 = (s - sy0) / (sy1 - sy0)
                    v = 126 - 40 * t2
                    if sub_depth[y][x] < 1.0:
                        v += 45 * bevel_light(sub_depth, x, y, 1.0)
            # The title: drop shadow, dark outline, chrome face.
            if title_shadow.d[y][x] and not title_outline.d[y][x]:
                v = 2 if v == 0 else max(2, v * 0.35)
            if title_outline.d[y][x]:
                v = 8
            if title.d[y][x]:
                t = (s - ty0) / (ty1 - ty0)
                c = chrome(max(0.0, min(1.0, t)))
                d = title_depth[y][x]
                if d < 2.0:
                    c += 55 * bevel_light(title_depth, x, y, 2.0)
                v = c
            img[y][x] = 0 if v == 0 else clamp_index(v)
    return img


def to_image(img):
    out = Image.new("L", (W, H))
    out.putdata([v for row in img for v in row])
    return out


def preview(img, path):
    scale = 3
    out = Image.new("RGB", (SCREEN_W * scale, SCREEN_H * scale))
    px = out.load()
    for sy in range(SCREEN_H):
        y = min(H - 1, sy * H // SCREEN_H)
        for sx in range(SCREEN_W):
            x = min(W - 1, sx * W // SCREEN_W)
            i = img[y][x]
            if i == 0:
                c = (0, 0, 40)
            else:
                g = (i // 2) * 255 // 63
                c = (g, g, g)
            for yy in range(scale):
                for xx in range(scale):
                    px[sx * scale + xx, sy * scale + yy] = c
    out.save(path)


def check(img):
    """Refuse to write a logo the intro cannot use."""
    if max(max(r) for r in img) > 127:
        sys.exit("make_logo.py: pixel value above 127")
    if not all(any(row) for row in img):
        sys.exit("make_logo.py: a row without opaque pixels")
    if not all(any(img[y][x] for y in range(H)) for x in range(W)):
        sys.exit("make_logo.py: a column without opaque pixels")
    frac = sum(row.count(0) for row in img) / float(W * H)
    if not 0.28 <= frac <= 0.40:
        sys.exit("make_logo.py: %.1f%% transparent, want 28..40%%"
                 % (frac * 100))
    return frac


def main(argv):
    args = argv[1:]
    prev = None
    if "--preview" in args:
        i = args.index("--preview")
        if i + 1 >= len(args):
            sys.exit("usage: make_logo.py OUT.png [--preview FILE]")
        prev = args[i + 1]
        del args[i:i + 2]
    if len(args) != 1:
        sys.exit("usage: make_logo.py OUT.png [--preview FILE]")
    img = build()
    if prev:
        preview(img, prev)
    frac = check(img)
    to_image(img).save(args[0])
    print("%s: %dx%d, %.1f%% transparent" % (args[0], W, H, frac * 100))


if __name__ == "__main__":
    main(sys.argv)
