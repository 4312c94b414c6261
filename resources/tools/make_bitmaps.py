#!/usr/bin/env python3
"""Builds every picture of resources/images/ and the program icon.

Run from anywhere with Debian's python3-pil; the converted pictures also need
famfamfam-flag-png (the flags) and tango-icon-theme (the button pictures).
The output is deterministic, so running it again changes no file.

All bitmaps are 24-bit BMP. Pictures that are not rectangles lie on the
background colour KEY, which is also the colour of their top-left pixel, so
that a picture drawn transparent leaves exactly those pixels out. No other
pixel of such a picture has that colour.
"""

import math
import os
import random
import sys

from PIL import Image, ImageDraw

HERE = os.path.dirname(os.path.abspath(__file__))
IMAGES = os.path.join(HERE, "..", "images")
ICON = os.path.join(HERE, "..", "velmo.png")

KEY = (192, 192, 192)
FLAGS = "/usr/share/flags/countries/16x11"
TANGO = "/usr/share/icons/Tango"

# Flag pictures: file name -> famfamfam flag.
FLAG_SOURCES = {
    "U-Kingdom.bmp": "gb",
    "Spain.bmp": "es",
    "Italy.bmp": "it",
    "Germany.bmp": "de",
    "Portugal.bmp": "pt",
}

# Button and board pictures: file name -> Tango icon (size/context/name).
TANGO_SOURCES = {
    "BOOKS.bmp": "24x24/apps/preferences-desktop-locale",
    "CREATE.bmp": "24x24/apps/preferences-desktop-theme",
    "Classes.bmp": "16x16/mimetypes/package-x-generic",
    "Copy.bmp": "16x16/actions/edit-copy",
    "Dislike.bmp": "16x16/actions/edit-clear",
    "Down.bmp": "22x22/actions/go-down",
    "EXIT.bmp": "16x16/actions/system-log-out",
    "EXPLORER.bmp": "24x24/apps/internet-web-browser",
    "Edit.bmp": "16x16/apps/accessories-text-editor",
    "FWH.bmp": "16x16/places/folder",
    "Function.bmp": "16x16/apps/accessories-calculator",
    "Help.bmp": "16x16/apps/help-browser",
    "IMPORT.bmp": "24x24/status/network-receive",
    "Paint1.bmp": "16x16/categories/applications-graphics",
    "Print.bmp": "24x24/actions/document-print",
    "Private.bmp": "16x16/places/user-home",
    "RESET.bmp": "16x16/actions/view-refresh",
    "SAVE.bmp": "16x16/actions/document-save",
    "Sort.bmp": "16x16/actions/edit-find",
    "Window.bmp": "16x16/apps/preferences-system-windows",
}

SUPER = 8  # drawn pictures are drawn this many times larger, then reduced


def on_key(rgba):
    """Lays an RGBA picture on KEY; its top-left pixel and every fully clear
    pixel get KEY, and no drawn pixel keeps it by chance."""
    rgba = rgba.convert("RGBA")
    out = Image.new("RGB", rgba.size, KEY)
    out.paste(rgba, (0, 0), rgba)
    pixels = out.load()
    alpha = rgba.getchannel("A").load()
    w, h = out.size
    for y in range(h):
        for x in range(w):
            if alpha[x, y] == 0:
                pixels[x, y] = KEY
            elif pixels[x, y] == KEY:
                pixels[x, y] = (KEY[0] + 1, KEY[1], KEY[2])
    pixels[0, 0] = KEY
    return out


def reduce(big, size):
    return big.resize(size, Image.LANCZOS)


def heart(size, fill, outline):
    s = size * SUPER
    img = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)

    def shape(inset, colour):
        r = s * 0.26 - inset
        cy = s * 0.36
        d.ellipse((s * 0.5 - 2 * r - inset * 0.2, cy - r, s * 0.5 - inset * 0.2, cy + r), fill=colour)
        d.ellipse((s * 0.5 + inset * 0.2, cy - r, s * 0.5 + 2 * r + inset * 0.2, cy + r), fill=colour)
        d.polygon(
            [
                (s * 0.5 - 2 * r + s * 0.02, cy + r * 0.35),
                (s * 0.5 + 2 * r - s * 0.02, cy + r * 0.35),
                (s * 0.5, s * 0.92 - inset * 1.4),
            ],
            fill=colour,
        )

    shape(0, outline)
    shape(SUPER * 1.1, fill)
    # A small highlight on the left lobe.
    d.ellipse((s * 0.2, s * 0.22, s * 0.34, s * 0.36), fill=(255, 255, 255, 170))
    return on_key(reduce(img, (size, size)))


def ball(size, light, dark):
    s = size * SUPER
    img = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    margin = SUPER * 1
    d.ellipse((margin, margin, s - margin, s - margin), fill=dark + (255,))
    # Shading: rings from the dark rim towards a lighter upper-left centre.
    steps = 24
    for i in range(steps):
        t = i / steps
        c = tuple(int(dark[k] + (light[k] - dark[k]) * t) for k in range(3))
        inset = margin + SUPER + t * s * 0.32
        shift = t * s * 0.08
        d.ellipse((inset - shift, inset - shift, s - inset - shift, s - inset - shift), fill=c + (255,))
    d.ellipse((s * 0.3, s * 0.22, s * 0.5, s * 0.38), fill=(255, 255, 255, 200))
    return on_key(reduce(img, (size, size)))


def counter(size):
    s = size * SUPER
    img = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.rounded_rectangle((SUPER, SUPER, s - SUPER, s - SUPER), radius=3 * SUPER, fill=(32, 74, 135, 255))
    d.rounded_rectangle(
        (2 * SUPER, 2 * SUPER, s - 2 * SUPER, s - 2 * SUPER), radius=2 * SUPER, fill=(52, 101, 164, 255)
    )
    white = (255, 255, 255, 255)
    w = int(SUPER * 1.3)
    for f in (0.40, 0.62):  # the two strokes each way of a "#"
        d.line((s * f + SUPER * 0.6, s * 0.24, s * f - SUPER * 0.6, s * 0.76), fill=white, width=w)
        d.line((s * 0.24, s * (f - 0.03), s * 0.76, s * (f - 0.03)), fill=white, width=w)
    return on_key(reduce(img, (size, size)))


def periodic_noise(size, cells, rng):
    """Smooth value noise over a size x size square that wraps at its edges."""
    grid = [[rng.random() for _ in range(cells)] for _ in range(cells)]
    step = size / cells

    def cell(pos):
        """The two grid lines around `pos` (wrapping) and the eased weight."""
        g = pos / step
        first = int(g) % cells
        f = g - int(g)
        return first, (first + 1) % cells, f * f * (3 - 2 * f)

    out = []
    for y in range(size):
        y0, y1, fy = cell(y)
        row = []
        for x in range(size):
            x0, x1, fx = cell(x)
            top = grid[y0][x0] + (grid[y0][x1] - grid[y0][x0]) * fx
            bottom = grid[y1][x0] + (grid[y1][x1] - grid[y1][x0]) * fx
            row.append(top + (bottom - top) * fy)
        out.append(row)
    return out


def marble(size=128):
    """A light marble with soft grey-blue veins that tiles without seams."""
    rng = random.Random(20261221)
    octaves = [(periodic_noise(size, cells, rng), 0.5**i) for i, cells in enumerate((2, 4, 8, 16))]
    clouds = periodic_noise(size, 8, rng)
    img = Image.new("RGB", (size, size))
    px = img.load()
    base = (238, 234, 226)
    shade = (214, 210, 204)
    vein = (120, 128, 142)
    for y in range(size):
        for x in range(size):
            turbulence = sum(n[y][x] * w for n, w in octaves)
            # Whole periods across the square keep the stripes seamless.
            phase = 2 * math.pi * (x + y) / size + 4.0 * turbulence
            v = abs(math.sin(phase)) ** 0.45
            ground = tuple(shade[k] + (base[k] - shade[k]) * clouds[y][x] for k in range(3))
            px[x, y] = tuple(int(vein[k] + (ground[k] - vein[k]) * v) for k in range(3))
    return img


def program_icon(size=64):
    s = size * 4
    img = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    for i in range(s):
        t = i / s
        c = (int(52 + 60 * t), int(101 + 80 * t), int(164 + 60 * t), 255)
        d.line((0, i, s, i), fill=c)
    mask = Image.new("L", (s, s), 0)
    ImageDraw.Draw(mask).rounded_rectangle((4, 4, s - 4, s - 4), radius=s // 6, fill=255)
    img.putalpha(mask)
    d = ImageDraw.Draw(img)
    # A page of code behind a large V.
    d.rounded_rectangle((s * 0.18, s * 0.14, s * 0.82, s * 0.86), radius=s // 20, fill=(255, 255, 255, 235))
    for k, (x0, x1) in enumerate([(0.26, 0.62), (0.32, 0.74), (0.32, 0.58), (0.26, 0.70), (0.32, 0.66)]):
        y = s * (0.24 + k * 0.12)
        d.line((s * x0, y, s * x1, y), fill=(186, 189, 182, 255), width=s // 40)
    d.polygon(
        [(s * 0.24, s * 0.28), (s * 0.40, s * 0.28), (s * 0.50, s * 0.62), (s * 0.60, s * 0.28),
         (s * 0.76, s * 0.28), (s * 0.57, s * 0.80), (s * 0.43, s * 0.80)],
        fill=(204, 0, 0, 255),
    )
    return img.resize((size, size), Image.LANCZOS)


def save_bmp(img, name):
    img.convert("RGB").save(os.path.join(IMAGES, name), "BMP")


def main():
    missing = [p for p in (FLAGS, TANGO) if not os.path.isdir(p)]
    if missing:
        sys.exit("missing " + ", ".join(missing) + ": apt-get install famfamfam-flag-png tango-icon-theme")
    os.makedirs(IMAGES, exist_ok=True)

    for name, code in FLAG_SOURCES.items():
        save_bmp(Image.open(os.path.join(FLAGS, code + ".png")).convert("RGB"), name)
    for name, icon in TANGO_SOURCES.items():
        save_bmp(on_key(Image.open(os.path.join(TANGO, icon + ".png"))), name)

    likes = [((255, 182, 193), (200, 90, 110)), ((250, 120, 140), (180, 50, 70)),
             ((232, 62, 88), (150, 20, 40)), ((196, 16, 44), (110, 0, 20))]
    for k, (fill, outline) in enumerate(likes, start=1):
        save_bmp(heart(12, fill, outline), "Like%d.bmp" % k)
    save_bmp(ball(16, (255, 140, 130), (164, 0, 0)), "Red.bmp")
    save_bmp(ball(16, (170, 240, 120), (40, 110, 10)), "Green.bmp")
    save_bmp(counter(16), "Counter.bmp")
    save_bmp(marble(), "MARBLE.bmp")
    program_icon().save(ICON, "PNG")


if __name__ == "__main__":
    main()
