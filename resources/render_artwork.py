#!/usr/bin/python3
"""Renders the committed pictures from their SVG sources.

Run it after changing an SVG and commit the results; the build only uses the
rendered files. Needs python3-gi with GdkPixbuf and its SVG loader (librsvg).
"""
import os

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
APP_ID = "org.example.TarvelinProtokoll"
ICON_SVG = os.path.join(HERE, "icons", "hicolor", "scalable", "apps", APP_ID + ".svg")


def render(svg, size):
    return GdkPixbuf.Pixbuf.new_from_file_at_scale(svg, size[0], size[1], False)


def opaque(pixbuf, background):
    # JPEG has no alpha channel; flatten onto the colour the picture sits on.
    w, h = pixbuf.get_width(), pixbuf.get_height()
    flat = GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, False, 8, w, h)
    flat.fill(background)
    pixbuf.composite(flat, 0, 0, w, h, 0, 0, 1, 1, GdkPixbuf.InterpType.BILINEAR, 255)
    return flat


def main():
    logo = render(os.path.join(HERE, "artwork", "logo.svg"), (306, 322))
    opaque(logo, 0xF0CAA6FF).savev(os.path.join(HERE, "logo.jpg"), "jpeg", ["quality"], ["92"])
    for name in ("web", "ok"):
        render(os.path.join(HERE, "artwork", name + ".svg"), (16, 16)).savev(
            os.path.join(HERE, "pictures", name + "16.png"), "png", [], [])
    for size in (16, 32, 48, 64, 128, 256):
        folder = os.path.join(HERE, "icons", "hicolor", "%dx%d" % (size, size), "apps")
        os.makedirs(folder, exist_ok=True)
        render(ICON_SVG, (size, size)).savev(os.path.join(folder, APP_ID + ".png"), "png", [], [])


if __name__ == "__main__":
    main()
