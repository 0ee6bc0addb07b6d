#!/usr/bin/python3
"""Draws DUVANT's panel artwork: the background and the six control strips.

All geometry is in panel units (one pixel of the 998 x 386 panel at scale 1)
and rendered at twice that resolution. The control positions below must match
the editor's layout, because the background prints every scale where its
control sits. Run by hand; see README.md beside this file.
"""

import argparse
import math
import os
import subprocess
import sys

import cairo
import numpy as np
from PIL import Image

SCALE = 2  # stored pixels per panel unit

# ---------------------------------------------------------------- layout ----
PANEL_W, PANEL_H = 998, 386
ROW_STEP = 172          # lower row of knobs and switches sits this far below the upper
NEEDLE_ROW_STEP = 173   # the lower needle sits one unit further down

KNOB_SIZE = 73
SCREW_SIZE = 42
SWITCH_W, SWITCH_H = 46, 26
NEEDLE_W, NEEDLE_H = 132, 70
NEEDLE_STRIP_PX_W = 265  # one pixel wider than two frames' worth; stays empty
OFF_X, OFF_Y, OFF_W, OFF_H = 733, 29, 158, 271
OVER_X, OVER_Y, OVER_W, OVER_H = 63, 366, 157, 17

KNOB_Y = 67
KNOB_X = {"threshold": 86, "ratio": 209, "attack": 333, "release": 457, "makeup": 581}
SCREW_Y = 145
SCREW_X = {"hpf": 163, "input": 535, "mix": 658}
SIDE_SWITCH = (285, 142)           # Power (upper row), External Sidechain (lower)
CHAR_SWITCH_X = (736, 786, 836)    # VCA, FET, Opto
CHAR_SWITCH_Y = 142
NEEDLE_X, NEEDLE_Y = 744, 56

FRAMES = 101

# Knob sweep, degrees clockwise from straight up: frame 1 .. frame 101.
SWEEP_START = -150.0
SWEEP_END = 150.0

# -------------------------------------------------------------- meter -------
# The needle value is 10^(gainReductionDb / 10); the scale is printed like a
# VU meter, linear in 10^(dB / 20) = sqrt(value), so the needle points at the
# printed mark of the current gain reduction. 0 dB is value 1.0 (frame 101);
# +1..+3 lie beyond it and are only decoration.
METER_LEFT_DEG = -42.0      # -20 dB
METER_RIGHT_DEG = 42.0      # +3 dB
METER_MIN_DB, METER_MAX_DB = -20.0, 3.0
PIVOT_DX, PIVOT_DY = 66.0, 88.0   # needle pivot relative to the needle box (below its bottom)
NEEDLE_LEN = 87.0
SCALE_R_IN, SCALE_R_OUT = 77.0, 84.0
METER_LABEL_R = 94.0
# face window relative to the needle box
FACE_L, FACE_T, FACE_R, FACE_B = -6.0, -23.0, 138.0, 70.0
METER_MARKS = [  # dB, label, major
    (-20, "20", True), (-15, None, False), (-10, "10", True), (-7, "7", True),
    (-5, "5", True), (-4, None, False), (-3, "3", True), (-2, "2", True),
    (-1, "1", True), (-0.5, None, False), (0, "0", True), (1, "1", True),
    (2, "2", True), (3, "3", True),
]


def meter_pos(db):
    """0..1 along the meter arc for a level in dB."""
    lo = 10.0 ** (METER_MIN_DB / 20.0)
    hi = 10.0 ** (METER_MAX_DB / 20.0)
    return (10.0 ** (db / 20.0) - lo) / (hi - lo)


def meter_angle(db):
    return METER_LEFT_DEG + meter_pos(db) * (METER_RIGHT_DEG - METER_LEFT_DEG)


def needle_angle(frame):
    """Angle of needle frame 1..101: the frame shows value (frame - 1) / 100."""
    v = (frame - 1) / 100.0
    amp = max(math.sqrt(v), 10.0 ** (METER_MIN_DB / 20.0))
    return meter_angle(20.0 * math.log10(amp))


# ------------------------------------------------------------ knob scales ---
def linear(lo, hi):
    return lambda v: (v - lo) / (hi - lo)


def power_curve(lo, hi, exponent):
    # inverse of the parameter's shape: plain value -> knob position
    return lambda v: ((v - lo) / (hi - lo)) ** (1.0 / exponent)


# name: (title, unit, value->position, [(value, label or None)])
KNOB_SCALES = {
    "threshold": ("THRESHOLD", "dB", linear(-20, 10),
                  [(v, None if v % 5 else ("%+d" % v if v else "0"))
                   for v in np.arange(-20, 10.01, 2.5)]),
    "ratio": ("RATIO", ":1", power_curve(1, 20, 1.5),
              [(1, "1"), (2, "2"), (3, "3"), (4, "4"), (5, None), (6, "6"), (7, None),
               (8, "8"), (10, "10"), (12, None), (15, "15"), (20, "20")]),
    "attack": ("ATTACK", "ms", power_curve(0.1, 50, 1.5),
               [(0.1, ".1"), (1, "1"), (2, None), (3, None), (5, "5"), (10, "10"),
                (15, None), (20, "20"), (30, "30"), (40, None), (50, "50")]),
    "release": ("RELEASE", "sec", power_curve(0.05, 2, 1.75),
                [(0.05, ".05"), (0.1, ".1"), (0.2, ".2"), (0.3, None), (0.5, ".5"),
                 (0.75, None), (1, "1"), (1.5, "1.5"), (2, "2")]),
    "makeup": ("MAKE-UP", "dB", linear(-15, 15),
               [(v, None if v % 5 else ("%+d" % v if v else "0"))
                for v in np.arange(-15, 15.01, 2.5)]),
    "hpf": ("HPF", "Hz", power_curve(20, 750, 2.0),
            [(20, "20"), (50, None), (100, None), (200, "200"), (300, None),
             (500, None), (750, "750")]),
    "input": ("INPUT", "dB", linear(-15, 15),
              [(-15, "-15"), (-10, None), (-5, None), (0, "0"), (5, None), (10, None),
               (15, "+15")]),
    "mix": ("MIX", "", linear(0, 100),
            [(0, "DRY"), (25, None), (50, None), (75, None), (100, "WET")]),
}

# ---------------------------------------------------------------- colours ---
PANEL_TOP = (0.205, 0.215, 0.235)
PANEL_BOTTOM = (0.150, 0.157, 0.172)
ROW_FILL = (0.118, 0.124, 0.136)
LEGEND = (0.93, 0.93, 0.92)
NUMBERS = (0.78, 0.79, 0.80)
TICKS = (0.70, 0.71, 0.73)
ACCENT = (1.0, 0.32, 0.12)        # orange-red
FACE_INK = (0.10, 0.09, 0.08)
FACE_RED = (0.78, 0.10, 0.06)

FONT = "Roboto"


# --------------------------------------------------------------- helpers ----
def surface(w_units, h_units, px_w=None, px_h=None):
    s = cairo.ImageSurface(cairo.FORMAT_ARGB32,
                           px_w or int(round(w_units * SCALE)),
                           px_h or int(round(h_units * SCALE)))
    return s


def context(surf):
    ctx = cairo.Context(surf)
    fo = cairo.FontOptions()
    fo.set_antialias(cairo.ANTIALIAS_GRAY)
    fo.set_hint_style(cairo.HINT_STYLE_NONE)
    fo.set_hint_metrics(cairo.HINT_METRICS_OFF)
    ctx.set_font_options(fo)
    ctx.scale(SCALE, SCALE)
    return ctx


def pixels(surf):
    surf.flush()
    h, stride = surf.get_height(), surf.get_stride()
    return np.ndarray((h, stride // 4, 4), np.uint8, surf.get_data())


def blur(surf, sigma_units):
    """Gaussian-like blur (three box passes) of a premultiplied surface, in place."""
    a = pixels(surf)
    f = a.astype(np.float32)
    r = max(1, int(round(sigma_units * SCALE * 0.9)))
    for axis in (0, 1):
        for _ in range(3):
            pad = [(0, 0)] * 3
            pad[axis] = (r, r)
            p = np.pad(f, pad, mode="constant")
            c = np.cumsum(p, axis=axis, dtype=np.float64)
            c = np.insert(c, 0, 0, axis=axis)
            n = f.shape[axis]
            hi = np.take(c, np.arange(2 * r + 1, 2 * r + 1 + n), axis=axis)
            lo = np.take(c, np.arange(0, n), axis=axis)
            f = ((hi - lo) / (2 * r + 1)).astype(np.float32)
    a[...] = np.clip(f + 0.5, 0, 255).astype(np.uint8)
    surf.mark_dirty()


def conic_disc(size, c, r, shade):
    """A disc whose brightness follows shade(angle) per pixel: brushed metal lit from above."""
    surf = surface(size, size)
    n = surf.get_width()
    yy, xx = np.mgrid[0:n, 0:n].astype(np.float64)
    x = (xx + 0.5) / SCALE - c
    y = (yy + 0.5) / SCALE - c
    theta = np.arctan2(x, -y)          # 0 straight up, clockwise
    dist = np.hypot(x, y)
    cover = np.clip((r - dist) * SCALE + 0.5, 0.0, 1.0)
    v = shade(theta)
    a = pixels(surf)
    for ch, tint in ((2, 1.0), (1, 1.015), (0, 1.05)):   # BGRA in memory
        a[:n, :n, ch] = np.clip(v * tint * cover * 255 + 0.5, 0, 255).astype(np.uint8)
    a[:n, :n, 3] = np.clip(cover * 255 + 0.5, 0, 255).astype(np.uint8)
    surf.mark_dirty()
    return surf


def paint_at(ctx, surf, x_units=0.0, y_units=0.0):
    ctx.save()
    ctx.identity_matrix()
    ctx.set_source_surface(surf, x_units * SCALE, y_units * SCALE)
    ctx.paint()
    ctx.restore()


def rotary_frames(strip, static, size):
    """Yields (frame, context clipped to that frame, pointer angle) for a rotary strip, each
    frame started with the static part painted."""
    for f in range(1, FRAMES + 1):
        ctx = context(strip)
        ctx.translate(0, (f - 1) * size)
        ctx.rectangle(0, 0, size, size)
        ctx.clip()
        paint_at(ctx, static, 0, (f - 1) * size)
        yield f, ctx, knob_angle((f - 1) / (FRAMES - 1))


def font(ctx, size, weight="regular"):
    w = cairo.FONT_WEIGHT_BOLD if weight == "bold" else cairo.FONT_WEIGHT_NORMAL
    family = "Roboto Medium" if weight == "medium" else FONT
    ctx.select_font_face(family, cairo.FONT_SLANT_NORMAL, w)
    ctx.set_font_size(size)


def text_width(ctx, s, tracking=0.0):
    if not s:
        return 0.0
    return sum(ctx.text_extents(ch).x_advance for ch in s) + tracking * (len(s) - 1)


def text(ctx, s, x, y, align="center", tracking=0.0, valign="middle"):
    """Draws s with its box aligned at x; y is the middle of the capitals (or baseline)."""
    w = text_width(ctx, s, tracking)
    if align == "center":
        x -= w / 2
    elif align == "right":
        x -= w
    if valign == "middle":
        cap = ctx.text_extents("H").height
        y += cap / 2
    for ch in s:
        ctx.move_to(x, y)
        ctx.show_text(ch)
        x += ctx.text_extents(ch).x_advance + tracking
    ctx.new_path()


def rounded_rect(ctx, x, y, w, h, r):
    ctx.new_sub_path()
    ctx.arc(x + w - r, y + r, r, -math.pi / 2, 0)
    ctx.arc(x + w - r, y + h - r, r, 0, math.pi / 2)
    ctx.arc(x + r, y + h - r, r, math.pi / 2, math.pi)
    ctx.arc(x + r, y + r, r, math.pi, 1.5 * math.pi)
    ctx.close_path()


def polar(cx, cy, r, deg):
    a = math.radians(deg)
    return cx + r * math.sin(a), cy - r * math.cos(a)


def knob_angle(pos):
    return SWEEP_START + pos * (SWEEP_END - SWEEP_START)


def rgb(ctx, c, a=1.0):
    ctx.set_source_rgba(c[0], c[1], c[2], a)


def mix(c1, c2, t):
    return tuple(a + (b - a) * t for a, b in zip(c1, c2))


# ---------------------------------------------------------- background ------
def row_boxes():
    # (x, y, w, h) of the two framed rows
    return [(34, 16, 930, 175), (34, 193, 930, 171)]


PANEL_SCREWS = [(17, 52), (17, 330), (981, 52), (981, 330)]


def draw_panel(ctx):
    g = cairo.LinearGradient(0, 0, 0, PANEL_H)
    g.add_color_stop_rgb(0, *PANEL_TOP)
    g.add_color_stop_rgb(1, *PANEL_BOTTOM)
    ctx.set_source(g)
    ctx.paint()


def brushed_texture(surf):
    """Fine horizontal grain over the whole background."""
    a = pixels(surf)
    h, w = surf.get_height(), surf.get_width()
    rng = np.random.default_rng(9)
    n = rng.normal(0.0, 1.0, (h, w + 64)).astype(np.float32)
    k = 48
    c = np.cumsum(n, axis=1)
    streak = (c[:, k:k + w] - c[:, :w]) / math.sqrt(k)
    streak += rng.normal(0.0, 0.6, (h, 1)).astype(np.float32)
    delta = streak * 2.2
    for ch in range(3):
        v = a[:h, :w, ch].astype(np.float32) + delta
        a[:h, :w, ch] = np.clip(v, 0, 255).astype(np.uint8)
    surf.mark_dirty()


def draw_panel_screw(ctx, x, y):
    # rack-style screw: countersunk head with a cross slot
    ctx.arc(x, y + 0.8, 6.4, 0, 2 * math.pi)
    ctx.set_source_rgba(0, 0, 0, 0.5)
    ctx.fill()
    g = cairo.LinearGradient(0, y - 6, 0, y + 6)
    g.add_color_stop_rgb(0, 0.62, 0.63, 0.65)
    g.add_color_stop_rgb(1, 0.30, 0.31, 0.33)
    ctx.arc(x, y, 6.0, 0, 2 * math.pi)
    ctx.set_source(g)
    ctx.fill()
    ctx.set_line_cap(cairo.LINE_CAP_BUTT)
    ctx.set_line_width(1.5)
    for a in (20, 110):
        x1, y1 = polar(x, y, 4.2, a)
        x2, y2 = polar(x, y, 4.2, a + 180)
        ctx.move_to(x1, y1)
        ctx.line_to(x2, y2)
    ctx.set_source_rgb(0.12, 0.12, 0.13)
    ctx.stroke()


def draw_row_frame(ctx, x, y, w, h):
    # recessed plate: dark fill, shadow on the upper edge, light on the lower
    rounded_rect(ctx, x, y, w, h, 7)
    rgb(ctx, ROW_FILL, 0.55)
    ctx.fill()
    rounded_rect(ctx, x + 0.5, y + 0.5, w - 1, h - 1, 6.5)
    g = cairo.LinearGradient(0, y, 0, y + h)
    g.add_color_stop_rgba(0, 0, 0, 0, 0.65)
    g.add_color_stop_rgba(0.5, 0, 0, 0, 0.35)
    g.add_color_stop_rgba(1, 1, 1, 1, 0.10)
    ctx.set_source(g)
    ctx.set_line_width(1.0)
    ctx.stroke()
    rounded_rect(ctx, x - 0.5, y - 0.5, w + 1, h + 1, 7.5)
    g = cairo.LinearGradient(0, y, 0, y + h)
    g.add_color_stop_rgba(0, 1, 1, 1, 0.0)
    g.add_color_stop_rgba(1, 1, 1, 1, 0.12)
    ctx.set_source(g)
    ctx.set_line_width(1.0)
    ctx.stroke()


def draw_knob_scale(ctx, name, cx, cy, r_in, r_major, r_minor, r_label, size, small=False):
    title, unit, pos_of, marks = KNOB_SCALES[name]
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    # faint arc joining the ticks
    ctx.new_path()
    ctx.arc(cx, cy, r_in, math.radians(SWEEP_START - 90), math.radians(SWEEP_END - 90))
    ctx.set_line_width(0.6)
    rgb(ctx, TICKS, 0.45)
    ctx.stroke()
    for value, label in marks:
        pos = pos_of(float(value))
        a = knob_angle(pos)
        major = label is not None
        r2 = r_major if major else r_minor
        x1, y1 = polar(cx, cy, r_in, a)
        x2, y2 = polar(cx, cy, r2, a)
        ctx.move_to(x1, y1)
        ctx.line_to(x2, y2)
        ctx.set_line_width(1.3 if major else 0.8)
        rgb(ctx, TICKS if not major else NUMBERS)
        ctx.stroke()
        if not major:
            continue
        font(ctx, size)
        rgb(ctx, NUMBERS)
        label = label.replace("-", "\u2212")
        if small and pos in (0.0, 1.0):
            # small knobs: end labels beside the end ticks, clear of the row's lower edge
            x2, y2 = polar(cx, cy, r_major, a)
            if pos == 0.0:
                text(ctx, label, x2 - 2.5, y2 - 1.5, align="right")
            else:
                text(ctx, label, x2 + 2.5, y2 - 1.5, align="left")
        else:
            lx, ly = polar(cx, cy, r_label, a)
            text(ctx, label, lx, ly)
    if small:
        # title beside the knob, unit under it
        tx = cx + r_label - 2
        font(ctx, 8.5, "medium")
        rgb(ctx, LEGEND)
        text(ctx, title, tx, cy - 3, align="left", tracking=0.9)
        if unit:
            font(ctx, 7.0)
            rgb(ctx, NUMBERS, 0.85)
            text(ctx, unit, tx, cy + 7, align="left")
    else:
        font(ctx, 9.5, "medium")
        rgb(ctx, LEGEND)
        text(ctx, title, cx, cy - 65, tracking=1.1)
        if unit:
            font(ctx, 7.5)
            rgb(ctx, NUMBERS, 0.85)
            text(ctx, unit, cx, cy + 43)


def draw_switch_socket(ctx, x, y):
    rounded_rect(ctx, x - 1, y - 1, SWITCH_W + 2, SWITCH_H + 2, 5)
    rgb(ctx, (0, 0, 0), 0.45)
    ctx.fill()
    rounded_rect(ctx, x + 0.5, y + 0.5, SWITCH_W - 1, SWITCH_H - 1, 4)
    rgb(ctx, (0.04, 0.04, 0.05))
    ctx.fill()


def face_rect(row):
    nx, ny = NEEDLE_X, NEEDLE_Y + row * NEEDLE_ROW_STEP
    return nx + FACE_L, ny + FACE_T, FACE_R - FACE_L, FACE_B - FACE_T


def draw_meter_face(ctx, row, lit):
    """The meter window's content; identical geometry lit (background) and unlit (overlay)."""
    fx, fy, fw, fh = face_rect(row)
    px, py = NEEDLE_X + PIVOT_DX, NEEDLE_Y + row * NEEDLE_ROW_STEP + PIVOT_DY
    ctx.save()
    rounded_rect(ctx, fx, fy, fw, fh, 3)
    ctx.clip()
    if lit:
        g = cairo.RadialGradient(px, fy + fh * 0.55, 4, px, fy + fh * 0.55, fw * 0.62)
        g.add_color_stop_rgb(0, 1.00, 0.95, 0.78)
        g.add_color_stop_rgb(0.55, 0.98, 0.86, 0.58)
        g.add_color_stop_rgb(1, 0.86, 0.64, 0.32)
        ink, red = FACE_INK, FACE_RED
    else:
        g = cairo.RadialGradient(px, fy + fh * 0.55, 4, px, fy + fh * 0.55, fw * 0.62)
        g.add_color_stop_rgb(0, 0.37, 0.34, 0.29)
        g.add_color_stop_rgb(1, 0.23, 0.21, 0.18)
        ink, red = mix(FACE_INK, (0.37, 0.34, 0.29), 0.25), (0.34, 0.12, 0.09)
    ctx.set_source(g)
    ctx.paint()

    # red zone above 0
    a0, a1 = meter_angle(0), meter_angle(METER_MAX_DB)
    ctx.set_line_cap(cairo.LINE_CAP_BUTT)
    ctx.arc(px, py, SCALE_R_OUT + 1.6, math.radians(a0 - 90), math.radians(a1 - 90))
    ctx.set_line_width(3.2)
    rgb(ctx, red)
    ctx.stroke()
    # scale line
    ctx.arc(px, py, SCALE_R_OUT, math.radians(METER_LEFT_DEG - 90), math.radians(METER_RIGHT_DEG - 90))
    ctx.set_line_width(0.9)
    rgb(ctx, ink)
    ctx.stroke()
    for db, label, major in METER_MARKS:
        a = meter_angle(db)
        r_in = SCALE_R_IN if major else SCALE_R_OUT - 3.5
        x1, y1 = polar(px, py, r_in, a)
        x2, y2 = polar(px, py, SCALE_R_OUT + (3.2 if db > 0 else 0), a)
        ctx.move_to(x1, y1)
        ctx.line_to(x2, y2)
        ctx.set_line_width(1.2 if major else 0.8)
        rgb(ctx, red if db > 0 else ink)
        ctx.stroke()
        if label:
            font(ctx, 8.5, "medium")
            rgb(ctx, red if db > 0 else ink)
            lx, ly = polar(px, py, METER_LABEL_R, a)
            text(ctx, label, lx, ly)
    font(ctx, 11, "medium")
    rgb(ctx, ink)
    lx, ly = polar(px, py, SCALE_R_IN - 6, METER_LEFT_DEG + 2)
    text(ctx, "\u2212", lx, ly)
    rgb(ctx, red)
    lx, ly = polar(px, py, SCALE_R_IN - 6, METER_RIGHT_DEG - 2)
    text(ctx, "+", lx, ly)

    font(ctx, 7.0, "medium")
    rgb(ctx, ink, 0.9)
    text(ctx, "GAIN REDUCTION", px, py - 41, tracking=0.9)
    font(ctx, 9.5, "medium")
    text(ctx, "dB", px, py - 52)

    # glass: soft vignette and a top reflection
    g = cairo.LinearGradient(0, fy, 0, fy + fh)
    g.add_color_stop_rgba(0, 0, 0, 0, 0.28)
    g.add_color_stop_rgba(0.18, 0, 0, 0, 0.0)
    g.add_color_stop_rgba(0.85, 0, 0, 0, 0.0)
    g.add_color_stop_rgba(1, 0, 0, 0, 0.30)
    ctx.set_source(g)
    ctx.paint()
    ctx.restore()


def draw_meter_bezel(ctx, row):
    fx, fy, fw, fh = face_rect(row)
    rounded_rect(ctx, fx - 4, fy - 4, fw + 8, fh + 7, 6)
    g = cairo.LinearGradient(0, fy - 4, 0, fy + fh + 3)
    g.add_color_stop_rgb(0, 0.05, 0.05, 0.06)
    g.add_color_stop_rgb(1, 0.13, 0.135, 0.15)
    ctx.set_source(g)
    ctx.fill()
    rounded_rect(ctx, fx - 4.5, fy - 4.5, fw + 9, fh + 8, 6.5)
    rgb(ctx, (1, 1, 1), 0.10)
    ctx.set_line_width(1)
    ctx.stroke()


def draw_background(with_caption=True, base=None):
    surf = surface(PANEL_W, PANEL_H)
    ctx = context(surf)
    if base is not None:
        paint_at(ctx, base)
        if with_caption:
            draw_over_caption(ctx, lit=False)
        return surf
    draw_panel(ctx)
    brushed_texture(surf)
    ctx = context(surf)

    for (x, y, w, h) in row_boxes():
        draw_row_frame(ctx, x, y, w, h)
    for (x, y) in PANEL_SCREWS:
        draw_panel_screw(ctx, x, y)

    for row in (0, 1):
        dy = row * ROW_STEP
        for name, kx in KNOB_X.items():
            cx, cy = kx + KNOB_SIZE / 2, KNOB_Y + dy + KNOB_SIZE / 2
            draw_knob_scale(ctx, name, cx, cy, 38.5, 44.0, 42.0, 52.0, 9.0)
        for name, sx in SCREW_X.items():
            cx, cy = sx + SCREW_SIZE / 2, SCREW_Y + dy + SCREW_SIZE / 2
            draw_knob_scale(ctx, name, cx, cy, 21.0, 25.0, 23.5, 30.5, 8.0, small=True)
        # Power / External Sidechain
        sx, sy = SIDE_SWITCH[0], SIDE_SWITCH[1] + dy
        draw_switch_socket(ctx, sx, sy)
        font(ctx, 8.5, "medium")
        rgb(ctx, LEGEND)
        text(ctx, "POWER" if row == 0 else "EXT", sx + SWITCH_W / 2, sy + SWITCH_H + 7.5,
             tracking=1.0)
        if row == 1:
            font(ctx, 7.0)
            rgb(ctx, NUMBERS)
            text(ctx, "SIDECHAIN", sx + SWITCH_W / 2, sy + SWITCH_H + 17, tracking=0.7)
        # meter and character switches
        draw_meter_bezel(ctx, row)
        draw_meter_face(ctx, row, lit=True)
        for label, x in zip(("VCA", "FET", "OPTO"), CHAR_SWITCH_X):
            y = CHAR_SWITCH_Y + dy
            draw_switch_socket(ctx, x, y)
            font(ctx, 8.0, "medium")
            rgb(ctx, LEGEND)
            text(ctx, label, x + SWITCH_W / 2, y - 6.5, tracking=0.9)
        y = CHAR_SWITCH_Y + dy + SWITCH_H + 9
        x0, x1 = CHAR_SWITCH_X[0] + 2, CHAR_SWITCH_X[-1] + SWITCH_W - 2
        caption = "INTERNAL" if row == 0 else "INTERNAL / EXTERNAL"
        font(ctx, 7.5, "medium")
        w = text_width(ctx, caption, 1.0)
        rgb(ctx, NUMBERS)
        ctx.set_line_width(0.7)
        mid = (x0 + x1) / 2
        for a, b in ((x0, mid - w / 2 - 5), (mid + w / 2 + 5, x1)):
            ctx.move_to(a, y)
            ctx.line_to(b, y)
        ctx.move_to(x0, y - 3)
        ctx.line_to(x0, y)
        ctx.move_to(x1, y - 3)
        ctx.line_to(x1, y)
        ctx.stroke()
        text(ctx, caption, mid, y, tracking=1.0)

        # row badge in the right margin
        bx = (OFF_X + OFF_W + row_boxes()[0][0] + row_boxes()[0][2]) / 2
        by = KNOB_Y + dy + KNOB_SIZE / 2
        font(ctx, 15, "bold")
        rgb(ctx, ACCENT)
        text(ctx, "INT" if row == 0 else "INT/EXT", bx, by - 6, tracking=0.5)
        font(ctx, 7.0, "medium")
        rgb(ctx, NUMBERS)
        text(ctx, "UNIT 1" if row == 0 else "UNIT 2", bx, by + 10, tracking=1.2)

    # product caption, bottom right
    font(ctx, 14, "bold")
    rgb(ctx, LEGEND)
    name_right = 962
    text(ctx, "DUVANT", name_right, OVER_Y + OVER_H / 2, align="right", tracking=2.5)
    w = text_width(ctx, "DUVANT", 2.5)
    font(ctx, 8.0, "medium")
    rgb(ctx, NUMBERS)
    text(ctx, "DUAL-UNIT CHARACTER COMPRESSOR", name_right - w - 12, OVER_Y + OVER_H / 2,
         align="right", tracking=1.2)

    surf.flush()
    return surf


# ------------------------------------------------------------- caption -------
def draw_over_caption(ctx, lit):
    """The Oversampling caption, in panel coordinates."""
    cy = OVER_Y + OVER_H / 2
    lx = OVER_X + 7
    if lit:
        g = cairo.RadialGradient(lx, cy, 0, lx, cy, 6.5)
        g.add_color_stop_rgba(0, *ACCENT, 0.55)
        g.add_color_stop_rgba(1, *ACCENT, 0.0)
        ctx.set_source(g)
        ctx.arc(lx, cy, 6.5, 0, 2 * math.pi)
        ctx.fill()
        ctx.arc(lx, cy, 3.0, 0, 2 * math.pi)
        rgb(ctx, mix(ACCENT, (1, 1, 1), 0.25))
        ctx.fill()
    else:
        ctx.arc(lx, cy, 3.0, 0, 2 * math.pi)
        rgb(ctx, (0.05, 0.05, 0.06))
        ctx.fill_preserve()
        rgb(ctx, (1, 1, 1), 0.85)
        ctx.set_line_width(0.9)
        ctx.stroke()
    font(ctx, 9.5, "medium")
    rgb(ctx, ACCENT if lit else (1, 1, 1))
    text(ctx, "OVERSAMPLING", OVER_X + 16, cy, align="left", tracking=1.3)


def make_over(bg_base):
    frame_px_h = OVER_H * SCALE
    surf = surface(OVER_W, OVER_H * 2)
    for i, lit in enumerate((False, True)):
        ctx = context(surf)
        ctx.rectangle(0, i * OVER_H, OVER_W, OVER_H)
        ctx.clip()
        # the panel underneath, so the lit caption hides the white one exactly
        ctx.save()
        ctx.identity_matrix()
        ctx.set_source_surface(bg_base, -OVER_X * SCALE, i * frame_px_h - OVER_Y * SCALE)
        ctx.paint()
        ctx.restore()
        ctx.translate(-OVER_X, i * OVER_H - OVER_Y)
        draw_over_caption(ctx, lit)
    return surf


# ---------------------------------------------------------------- knobs ------
def make_knob():
    size, c = KNOB_SIZE, KNOB_SIZE / 2
    r_skirt, r_body, r_cap = 31.5, 25.0, 21.0

    shadow = surface(size, size)
    ctx = context(shadow)
    ctx.arc(c + 0.6, c + 2.2, r_skirt, 0, 2 * math.pi)
    ctx.set_source_rgba(0, 0, 0, 0.75)
    ctx.fill()
    blur(shadow, 2.0)

    static = surface(size, size)
    ctx = context(static)
    paint_at(ctx, shadow)
    # skirt
    g = cairo.LinearGradient(0, c - r_skirt, 0, c + r_skirt)
    g.add_color_stop_rgb(0, 0.22, 0.23, 0.25)
    g.add_color_stop_rgb(1, 0.07, 0.07, 0.08)
    ctx.arc(c, c, r_skirt, 0, 2 * math.pi)
    ctx.set_source(g)
    ctx.fill()
    ctx.arc(c, c, r_skirt - 0.5, 0, 2 * math.pi)
    g = cairo.LinearGradient(0, c - r_skirt, 0, c + r_skirt)
    g.add_color_stop_rgba(0, 1, 1, 1, 0.28)
    g.add_color_stop_rgba(0.5, 1, 1, 1, 0.04)
    g.add_color_stop_rgba(1, 1, 1, 1, 0.10)
    ctx.set_source(g)
    ctx.set_line_width(1.0)
    ctx.stroke()
    # body shadow on the skirt
    ctx.arc(c, c + 1.2, r_body + 0.8, 0, 2 * math.pi)
    ctx.set_source_rgba(0, 0, 0, 0.55)
    ctx.fill()

    cap = surface(size, size)
    ctx = context(cap)
    # cap with a fixed conical sheen (light from above)
    paint_at(ctx, conic_disc(size, c, r_cap,
                             lambda t: 0.20 + 0.07 * np.cos(2 * t) + 0.05 * np.cos(t)))
    g = cairo.RadialGradient(c, c - 6, 2, c, c, r_cap)
    g.add_color_stop_rgba(0, 1, 1, 1, 0.06)
    g.add_color_stop_rgba(1, 0, 0, 0, 0.25)
    ctx.arc(c, c, r_cap, 0, 2 * math.pi)
    ctx.set_source(g)
    ctx.fill()
    ctx.arc(c, c, r_cap - 0.4, 0, 2 * math.pi)
    g = cairo.LinearGradient(0, c - r_cap, 0, c + r_cap)
    g.add_color_stop_rgba(0, 1, 1, 1, 0.35)
    g.add_color_stop_rgba(1, 0, 0, 0, 0.5)
    ctx.set_source(g)
    ctx.set_line_width(0.8)
    ctx.stroke()

    strip = surface(size, size * FRAMES)
    for f, ctx, a in rotary_frames(strip, static, size):
        # knurled body: ridges turn with the knob, light stays put
        ridges = 36
        for k in range(ridges):
            ang = a + 360.0 * k / ridges
            rad = math.radians(ang - 90)
            light = 0.5 + 0.5 * math.cos(math.radians(ang))
            ctx.move_to(c, c)
            ctx.arc(c, c, r_body, rad - math.radians(3.2), rad + math.radians(3.2))
            ctx.close_path()
            v = 0.13 + 0.11 * light
            ctx.set_source_rgb(v, v, v * 1.05)
            ctx.fill()
            ctx.move_to(c, c)
            ctx.arc(c, c, r_body - 0.2, rad + math.radians(3.2), rad + math.radians(10 - 3.2))
            ctx.close_path()
            v = 0.08 + 0.06 * light
            ctx.set_source_rgb(v, v, v * 1.05)
            ctx.fill()
        # pointer on the skirt
        ctx.set_line_cap(cairo.LINE_CAP_ROUND)
        x1, y1 = polar(c, c, r_body + 1.8, a)
        x2, y2 = polar(c, c, r_skirt - 1.6, a)
        ctx.move_to(x1, y1)
        ctx.line_to(x2, y2)
        ctx.set_line_width(2.2)
        ctx.set_source_rgb(0.97, 0.97, 0.95)
        ctx.stroke()
        paint_at(ctx, cap, 0, (f - 1) * size)
        # pointer line on the cap
        x1, y1 = polar(c, c, 7.0, a)
        x2, y2 = polar(c, c, r_cap - 2.2, a)
        ctx.move_to(x1, y1)
        ctx.line_to(x2, y2)
        ctx.set_line_width(2.0)
        ctx.set_source_rgb(0.97, 0.97, 0.95)
        ctx.stroke()
    return strip


def make_screw():
    size, c = SCREW_SIZE, SCREW_SIZE / 2
    r_ring, r_insert = 17.0, 11.5

    static = surface(size, size)
    ctx = context(static)
    sh = surface(size, size)
    sctx = context(sh)
    sctx.arc(c + 0.4, c + 1.6, r_ring, 0, 2 * math.pi)
    sctx.set_source_rgba(0, 0, 0, 0.75)
    sctx.fill()
    blur(sh, 1.4)
    paint_at(ctx, sh)
    g = cairo.LinearGradient(0, c - r_ring, 0, c + r_ring)
    g.add_color_stop_rgb(0, 0.24, 0.25, 0.27)
    g.add_color_stop_rgb(1, 0.07, 0.07, 0.08)
    ctx.arc(c, c, r_ring, 0, 2 * math.pi)
    ctx.set_source(g)
    ctx.fill()
    ctx.arc(c, c, r_ring - 0.45, 0, 2 * math.pi)
    g = cairo.LinearGradient(0, c - r_ring, 0, c + r_ring)
    g.add_color_stop_rgba(0, 1, 1, 1, 0.30)
    g.add_color_stop_rgba(1, 1, 1, 1, 0.06)
    ctx.set_source(g)
    ctx.set_line_width(0.9)
    ctx.stroke()
    # brushed metal insert
    paint_at(ctx, conic_disc(size, c, r_insert,
                             lambda t: 0.62 + 0.16 * np.cos(2 * t) + 0.08 * np.cos(t)))
    ctx.arc(c, c, r_insert, 0, 2 * math.pi)
    g = cairo.LinearGradient(0, c - r_insert, 0, c + r_insert)
    g.add_color_stop_rgba(0, 0, 0, 0, 0.55)
    g.add_color_stop_rgba(1, 1, 1, 1, 0.35)
    ctx.set_source(g)
    ctx.set_line_width(0.9)
    ctx.stroke()

    strip = surface(size, size * FRAMES)
    for f, ctx, a in rotary_frames(strip, static, size):
        # the slot across the insert, with its lit lower edge
        ctx.save()
        ctx.translate(c, c)
        ctx.rotate(math.radians(a))
        ctx.rectangle(-1.5, -r_insert + 0.6, 3.0, 2 * r_insert - 1.2)
        ctx.set_source_rgb(0.10, 0.10, 0.11)
        ctx.fill()
        ctx.restore()
        # pointer on the ring
        ctx.set_line_cap(cairo.LINE_CAP_ROUND)
        x1, y1 = polar(c, c, r_insert + 1.6, a)
        x2, y2 = polar(c, c, r_ring - 1.3, a)
        ctx.move_to(x1, y1)
        ctx.line_to(x2, y2)
        ctx.set_line_width(2.0)
        ctx.set_source_rgb(0.97, 0.97, 0.95)
        ctx.stroke()
    return strip


# -------------------------------------------------------------- switch -------
def make_switch():
    w, h = SWITCH_W, SWITCH_H
    strip = surface(w, h * 2)
    for i, lit in enumerate((False, True)):
        ctx = context(strip)
        ctx.translate(0, i * h)
        ctx.rectangle(0, 0, w, h)
        ctx.clip()
        # bezel
        rounded_rect(ctx, 0.5, 0.5, w - 1, h - 1, 4)
        g = cairo.LinearGradient(0, 0, 0, h)
        g.add_color_stop_rgb(0, 0.03, 0.03, 0.035)
        g.add_color_stop_rgb(1, 0.10, 0.10, 0.11)
        ctx.set_source(g)
        ctx.fill()
        bx, by, bw, bh = 3.5, 3.5, w - 7, h - 7
        if lit:
            glow = surface(w, h)
            gctx = context(glow)
            rounded_rect(gctx, bx, by, bw, bh, 3)
            gctx.set_source_rgba(1.0, 0.45, 0.10, 0.9)
            gctx.fill()
            blur(glow, 1.6)
            paint_at(ctx, glow, 0, i * h)
            g = cairo.RadialGradient(w / 2, h / 2, 1, w / 2, h / 2, bw * 0.55)
            g.add_color_stop_rgb(0, 1.00, 0.93, 0.70)
            g.add_color_stop_rgb(0.45, 1.00, 0.70, 0.28)
            g.add_color_stop_rgb(1, 0.95, 0.38, 0.08)
        else:
            g = cairo.LinearGradient(0, by, 0, by + bh)
            g.add_color_stop_rgb(0, 0.26, 0.20, 0.16)
            g.add_color_stop_rgb(1, 0.14, 0.11, 0.09)
        rounded_rect(ctx, bx, by, bw, bh, 3)
        ctx.set_source(g)
        ctx.fill()
        if not lit:
            # dormant filament line
            ctx.set_line_cap(cairo.LINE_CAP_ROUND)
            ctx.move_to(bx + 8, h / 2)
            ctx.line_to(bx + bw - 8, h / 2)
            ctx.set_line_width(1.2)
            ctx.set_source_rgba(0.45, 0.30, 0.18, 0.6)
            ctx.stroke()
        # lens reflection
        rounded_rect(ctx, bx + 1.2, by + 1.0, bw - 2.4, bh * 0.42, 2.2)
        g = cairo.LinearGradient(0, by, 0, by + bh * 0.45)
        g.add_color_stop_rgba(0, 1, 1, 1, 0.30 if lit else 0.16)
        g.add_color_stop_rgba(1, 1, 1, 1, 0.0)
        ctx.set_source(g)
        ctx.fill()
        rounded_rect(ctx, bx, by, bw, bh, 3)
        ctx.set_source_rgba(0, 0, 0, 0.6)
        ctx.set_line_width(0.8)
        ctx.stroke()
    return strip


# -------------------------------------------------------------- needle -------
def make_needle():
    strip = surface(0, 0, NEEDLE_STRIP_PX_W, NEEDLE_H * SCALE * FRAMES)
    for f in range(1, FRAMES + 1):
        a = needle_angle(f)
        frame = surface(0, 0, NEEDLE_STRIP_PX_W, NEEDLE_H * SCALE)
        # shadow cast on the face
        sh = surface(0, 0, NEEDLE_STRIP_PX_W, NEEDLE_H * SCALE)
        sctx = context(sh)
        draw_needle_shape(sctx, a, 1.4, 2.2, (0, 0, 0, 0.35))
        blur(sh, 0.9)
        ctx = context(frame)
        paint_at(ctx, sh)
        draw_needle_shape(ctx, a, 0, 0, (0.06, 0.05, 0.05, 1.0))
        ctx = context(strip)
        ctx.identity_matrix()
        ctx.set_source_surface(frame, 0, (f - 1) * NEEDLE_H * SCALE)
        ctx.rectangle(0, (f - 1) * NEEDLE_H * SCALE, NEEDLE_STRIP_PX_W, NEEDLE_H * SCALE)
        ctx.fill()
    return strip


def draw_needle_shape(ctx, angle, dx, dy, colour):
    ctx.save()
    ctx.translate(PIVOT_DX + dx, PIVOT_DY + dy)
    ctx.rotate(math.radians(angle))
    ctx.move_to(-1.0, 0)
    ctx.line_to(-0.45, -NEEDLE_LEN + 0.5)
    ctx.line_to(0, -NEEDLE_LEN)
    ctx.line_to(0.45, -NEEDLE_LEN + 0.5)
    ctx.line_to(1.0, 0)
    ctx.close_path()
    ctx.set_source_rgba(*colour)
    ctx.fill()
    ctx.restore()


# ----------------------------------------------------------------- off -------
def make_off():
    strip = surface(OFF_W, OFF_H * 2)
    ctx = context(strip)
    ctx.translate(-OFF_X, -OFF_Y)
    for row in (0, 1):
        draw_meter_face(ctx, row, lit=False)
    return strip  # frame 2 stays transparent


# ---------------------------------------------------------------- main -------
EXPECTED = {
    "BG@2X.png": (1996, 772),
    "KNOB@2X.png": (146, 14746),
    "SCREW@2X.png": (84, 8484),
    "SWITCH@2X.png": (92, 104),
    "NEEDLE@2X.png": (265, 14140),
    "OFF@2X.png": (316, 1084),
    "OVER@2X.png": (314, 68),
}


def write_rgba_png(surf, path):
    """Always RGBA (cairo would drop the alpha channel of an opaque image)."""
    a = pixels(surf)[:, :surf.get_width()].astype(np.float32)
    alpha = a[..., 3:4]
    rgb_ = np.where(alpha > 0, a[..., :3] * 255.0 / np.maximum(alpha, 1.0), 0.0)
    out = np.empty(a.shape, np.uint8)
    out[..., 0:3] = np.clip(rgb_[..., ::-1] + 0.5, 0, 255).astype(np.uint8)  # BGR -> RGB
    out[..., 3] = a[..., 3].astype(np.uint8)
    Image.fromarray(out, "RGBA").save(path, optimize=True)


def check_font():
    try:
        path = subprocess.run(["fc-match", "-f", "%{file}", FONT], capture_output=True,
                              text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        path = ""
    if not path.endswith("Roboto-Regular.ttf"):
        sys.exit("Roboto is not installed (fc-match gave %r); install fonts-roboto" % path)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--out", default=os.path.join(here, "..", "..", "resources"))
    args = ap.parse_args()
    check_font()
    os.makedirs(args.out, exist_ok=True)

    base = draw_background(with_caption=False)
    images = {
        "BG@2X.png": draw_background(with_caption=True, base=base),
        "KNOB@2X.png": make_knob(),
        "SCREW@2X.png": make_screw(),
        "SWITCH@2X.png": make_switch(),
        "NEEDLE@2X.png": make_needle(),
        "OFF@2X.png": make_off(),
        "OVER@2X.png": make_over(base),
    }
    for name, surf in images.items():
        size = (surf.get_width(), surf.get_height())
        if size != EXPECTED[name]:
            sys.exit("%s: %dx%d, expected %dx%d" % ((name,) + size + EXPECTED[name]))
        write_rgba_png(surf, os.path.join(args.out, name))
        print("%-14s %4d x %5d" % ((name,) + size))


if __name__ == "__main__":
    main()
