#!/usr/bin/env python3
"""Draws and builds the demo's art: the knight's body and helmet (skinned glTF parts with the
animations "idle", "wave" and "walk"), the tower (a rigid glTF model with a stone texture and
its normal map), the parcel (a textured box), the ground (a slab whose top repeats a grass and
earth texture) and the crate's wooden side.

    python3 examples/demo/art/make_art.py

writes into examples/demo/content/ (Prefabs/ and Models/; the crate's texture is a loose image,
Models/crate.png). The output is the same on every run: only the standard library is used,
noise comes from a fixed seed and nothing depends on the time or the machine. Models are glTF
2.0 text files with their buffer and images embedded as data URIs. With `--check` nothing is
written: the script says which files differ from what it would write and exits with 1 if any
does.
"""

import base64
import json
import math
import os
import random
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "art"))
from gltf_art import BufferWriter, png  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DEMO = os.path.dirname(HERE)
CONTENT = os.path.join(DEMO, "content")


# --- PNG ---------------------------------------------------------------------------------------

def image(width, height, fn, channels=3):
    """An image whose pixel (x, y) (y = 0 at the top) is fn(x, y) as 0..1 floats."""
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            px = fn(x, y)
            row += bytes(max(0, min(255, int(round(c * 255)))) for c in px[:channels])
        rows.append(bytes(row))
    return png(width, height, rows, channels)


class Noise:
    """Tileable value noise on a square lattice of `cells` cells, from a fixed seed."""

    def __init__(self, seed, cells):
        rng = random.Random(seed)
        self.cells = cells
        self.grid = [[rng.random() for _ in range(cells)] for _ in range(cells)]

    def at(self, u, v):
        """Noise at (u, v) in 0..1 (wrapping), smoothly interpolated."""
        x, y = u * self.cells, v * self.cells
        x0, y0 = int(math.floor(x)), int(math.floor(y))
        fx, fy = x - x0, y - y0
        fx, fy = fx * fx * (3 - 2 * fx), fy * fy * (3 - 2 * fy)
        g, n = self.grid, self.cells
        a = g[y0 % n][x0 % n] + (g[y0 % n][(x0 + 1) % n] - g[y0 % n][x0 % n]) * fx
        b = g[(y0 + 1) % n][x0 % n] + (g[(y0 + 1) % n][(x0 + 1) % n] - g[(y0 + 1) % n][x0 % n]) * fx
        return a + (b - a) * fy


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def scale(c, s):
    return tuple(x * s for x in c)


def normal_map(size, height_fn, strength):
    """Tangent-space normals (+x along u, +y towards the top of the image) of a height field
    height_fn(x, y) on pixels, wrapping at the edges."""
    heights = [[height_fn(x, y) for x in range(size)] for y in range(size)]

    def fn(x, y):
        dx = heights[y][(x + 1) % size] - heights[y][(x - 1) % size]
        dy = heights[(y - 1) % size][x] - heights[(y + 1) % size][x]  # towards the top
        n = (-dx * strength, -dy * strength, 1.0)
        length = math.sqrt(sum(c * c for c in n))
        return tuple(0.5 + 0.5 * c / length for c in n)
    return fn


# --- textures ----------------------------------------------------------------------------------

CELL = 32  # the knight's atlas: 4 x 4 cells of 32 pixels


def knight_atlas():
    """The knight's body texture, 128 px: one cell per kind of surface (see `KNIGHT_CELLS`)."""
    noise = Noise(11, 16)
    blue, red, gold = (0.16, 0.27, 0.62), (0.68, 0.14, 0.12), (0.93, 0.74, 0.25)
    skin, hair = (0.93, 0.72, 0.56), (0.36, 0.2, 0.09)
    mail, leather, cloth = (0.55, 0.57, 0.6), (0.38, 0.22, 0.1), (0.3, 0.22, 0.16)

    def tabard(u, v, front):
        # Quartered blue and red, a gold border, a gold emblem on the front, a belt near the foot.
        c = blue if (u < 0.5) == (v < 0.45) else red
        if min(u, 1 - u) < 0.07:
            c = gold
        if front:
            d = abs(u - 0.5) + abs(v - 0.38) * 1.2
            if d < 0.17:
                c = gold if d > 0.1 or abs(u - 0.5) < 0.03 else red
        if 0.78 < v < 0.9:
            c = leather
            if front and abs(u - 0.5) < 0.1:
                c = gold if abs(u - 0.5) > 0.04 or abs(v - 0.84) > 0.02 else leather
        return c

    def face(u, v):
        c = skin
        if v < 0.22 or (v < 0.32 and (u < 0.12 or u > 0.88)):
            c = hair
        for ex in (0.32, 0.68):  # eyes with brows
            if abs(u - ex) < 0.07 and abs(v - 0.45) < 0.05:
                c = (1, 1, 1) if abs(u - ex) > 0.03 else (0.1, 0.12, 0.25)
            if abs(u - ex) < 0.09 and abs(v - 0.36) < 0.025:
                c = hair
        if abs(u - 0.5) < 0.04 and 0.48 < v < 0.62:
            c = scale(skin, 0.88)  # nose
        if abs(u - 0.5) < 0.14 and abs(v - 0.74) < 0.025:
            c = (0.62, 0.25, 0.22)  # mouth
        if abs(u - 0.5) < 0.2 and abs(v - 0.77) < 0.02 and abs(u - 0.5) > 0.14:
            c = (0.62, 0.25, 0.22)
        return c

    def head(u, v):
        return hair if v < 0.55 else mix(hair, skin, min(1, (v - 0.55) * 6))

    def sleeve(u, v):
        # Mail rings on the upper arm, a leather glove below.
        if v > 0.78:
            return scale(leather, 0.9 + 0.2 * ((int(v * 40) % 2)))
        ring = 0.85 + 0.15 * math.sin(u * math.pi * 16) * math.sin(v * math.pi * 16)
        return scale(mail, ring)

    def leg(u, v):
        if v > 0.68:  # boots with a turned-down cuff
            return scale(leather, 0.75 if v > 0.74 else 1.05)
        stripe = 0.9 + 0.1 * (int(u * 8) % 2)
        return scale(cloth, stripe)

    cells = {
        (0, 0): lambda u, v: tabard(u, v, True),
        (1, 0): lambda u, v: tabard(u, v, False),
        (2, 0): face,
        (3, 0): head,
        (0, 1): sleeve,
        (1, 1): lambda u, v: scale(leather, 0.8),
        (2, 1): leg,
        (3, 1): lambda u, v: scale(leather, 0.5),
        (0, 2): lambda u, v: skin,
    }

    def fn(x, y):
        cell = cells.get((x // CELL, y // CELL), lambda u, v: (0.5, 0.5, 0.5))
        u, v = (x % CELL + 0.5) / CELL, (y % CELL + 0.5) / CELL
        c = cell(u, v)
        return scale(c, 0.9 + 0.2 * noise.at(x / 128, y / 128))
    return image(128, 128, fn)


KNIGHT_CELLS = {"tabard": (0, 0), "tunic": (1, 0), "face": (2, 0), "head": (3, 0),
                "sleeve": (0, 1), "leather": (1, 1), "leg": (2, 1), "sole": (3, 1),
                "skin": (0, 2)}


def helmet_texture():
    """Steel with a row of rivets round the brim and the dome's seams, 128 px."""
    noise = Noise(23, 8)

    def fn(x, y):
        u, v = (x + 0.5) / 128, (y + 0.5) / 128
        c = scale((0.74, 0.76, 0.8), 0.85 + 0.25 * noise.at(u, v))
        # Seams running up the dome (u around, v from the apex down to the brim).
        if min((u * 4) % 1, 1 - (u * 4) % 1) < 0.03 and v < 0.7:
            c = scale(c, 0.6)
        rivet = math.hypot(((u * 16) % 1) - 0.5, (v - 0.62) * 16)
        if rivet < 0.3:
            c = (0.95, 0.88, 0.6)
        if v > 0.75:  # the brim: darker, hammered
            c = scale(c, 0.7 + 0.1 * noise.at(u * 3, v * 3))
        return c
    return image(128, 128, fn)


def brick_height(x, y, size=128, rows=6, cols=3):
    """Height of a stone wall texture: stones 1, mortar 0, rows offset by half a stone."""
    bh = size / rows
    row = int(y // bh)
    bw = size / cols
    off = (row % 2) * bw / 2
    fx = ((x + off) % bw)
    fy = y % bh
    edge = min(fx, bw - fx, fy, bh - fy)
    return min(1.0, edge / 3.0)


def stone_texture():
    noise = Noise(5, 16)
    fine = Noise(6, 64)

    def fn(x, y):
        h = brick_height(x, y)
        row = int(y // (128 / 6))
        col = int(((x + (row % 2) * 128 / 6) // (128 / 3)))
        tint = 0.82 + 0.3 * ((row * 7 + col * 13) % 5) / 4
        stone = scale((0.62, 0.58, 0.52), tint * (0.8 + 0.35 * noise.at(x / 128, y / 128)))
        stone = scale(stone, 0.9 + 0.2 * fine.at(x / 128, y / 128))
        mortar = (0.36, 0.33, 0.3)
        return mix(mortar, stone, h)
    return image(128, 128, fn)


def stone_normals():
    fine = Noise(6, 64)
    return image(128, 128, normal_map(
        128, lambda x, y: brick_height(x, y) * 2.5 + 0.6 * fine.at(x / 128, y / 128), 0.7))


def roof_texture():
    """Red clay tiles in overlapping rows."""
    noise = Noise(31, 16)

    def fn(x, y):
        u, v = (x + 0.5) / 128, (y + 0.5) / 128
        row = int(v * 8)
        fu = (u * 8 + (row % 2) * 0.5) % 1
        fv = (v * 8) % 1
        shade = 0.6 + 0.4 * fv - 0.25 * (abs(fu - 0.5) > 0.45)
        return scale((0.72, 0.26, 0.16), shade * (0.85 + 0.3 * noise.at(u, v)))
    return image(128, 128, fn)


def wood_texture():
    noise = Noise(41, 8)

    def fn(x, y):
        u, v = (x + 0.5) / 128, (y + 0.5) / 128
        plank = int(u * 4)
        grain = 0.8 + 0.2 * math.sin((v * 30 + noise.at(u * 2, v) * 6 + plank * 3))
        c = scale((0.45, 0.28, 0.13), grain * (0.9 + 0.05 * (plank % 2)))
        if min((u * 4) % 1, 1 - (u * 4) % 1) < 0.04:
            c = scale(c, 0.45)
        if abs(v - 0.25) < 0.03 or abs(v - 0.75) < 0.03:  # iron bands
            c = (0.2, 0.2, 0.22)
        return c
    return image(128, 128, fn)


def crate_texture():
    """A wooden crate's side: a frame of boards round horizontal planks and a diagonal brace."""
    noise = Noise(81, 8)

    def fn(x, y):
        u, v = (x + 0.5) / 128, (y + 0.5) / 128
        plank = int(v * 5)
        grain = 0.82 + 0.18 * math.sin(u * 40 + noise.at(u, v * 0.5) * 8 + plank * 2)
        c = scale((0.62, 0.42, 0.22), grain * (0.92 + 0.08 * (plank % 2)))
        if min((v * 5) % 1, 1 - (v * 5) % 1) < 0.05:
            c = scale(c, 0.5)  # the gaps between planks
        frame = min(u, 1 - u, v, 1 - v) < 0.12
        brace = abs(u - v) < 0.08
        if frame or brace:
            c = scale((0.72, 0.5, 0.27), 0.85 + 0.2 * noise.at(u * 2, v * 2))
            edge = min(u, 1 - u, v, 1 - v)
            if frame and abs(edge - 0.12) < 0.012 or not frame and abs(abs(u - v) - 0.08) < 0.012:
                c = scale(c, 0.45)
        for nx in (0.06, 0.94):  # nails at the corners
            for ny in (0.06, 0.94):
                if math.hypot(u - nx, v - ny) < 0.018:
                    c = (0.3, 0.3, 0.32)
        return c
    return image(128, 128, fn)


def parcel_texture():
    """Cardboard with a band of tape across the middle and a shipping label."""
    noise = Noise(51, 16)

    def fn(x, y):
        u, v = (x + 0.5) / 128, (y + 0.5) / 128
        c = scale((0.72, 0.52, 0.3), 0.85 + 0.25 * noise.at(u, v))
        if min(u, 1 - u, v, 1 - v) < 0.04:
            c = scale(c, 0.7)
        if abs(u - 0.5) < 0.09:
            c = (0.85, 0.75, 0.48)  # tape
        if 0.62 < u < 0.92 and 0.1 < v < 0.32:
            c = (0.96, 0.95, 0.9)  # label with three printed lines
            if 0.66 < u < 0.88 and any(abs(v - l) < 0.012 for l in (0.16, 0.21, 0.26)):
                c = (0.2, 0.2, 0.25)
        if 0.1 < u < 0.3 and 0.7 < v < 0.9:  # a red "fragile" stamp
            if abs(math.hypot(u - 0.2, v - 0.8) - 0.07) < 0.015:
                c = (0.75, 0.12, 0.1)
        return c
    return image(128, 128, fn)


def grass_texture():
    """Grass with patches of bare earth and a few flowers; repeats seamlessly."""
    patches = Noise(61, 4)
    blades = Noise(62, 32)
    fine = Noise(63, 128)
    rng = random.Random(64)
    flowers = [(rng.randrange(128), rng.randrange(128), rng.choice(
        [(0.95, 0.9, 0.4), (0.95, 0.95, 0.95), (0.8, 0.5, 0.85)])) for _ in range(10)]

    def fn(x, y):
        u, v = x / 128, y / 128
        p = patches.at(u, v)
        grass = scale((0.3, 0.72, 0.2), 0.82 + 0.26 * blades.at(u, v) + 0.12 * fine.at(u, v))
        earth = scale((0.45, 0.34, 0.22), 0.85 + 0.3 * fine.at(u, v))
        t = min(1.0, max(0.0, (p - 0.68) * 6))
        c = mix(grass, earth, t * 0.85)
        for fx, fy, colour in flowers:
            if (x - fx) ** 2 + (y - fy) ** 2 <= 1:
                c = colour
        return c
    return image(128, 128, fn)


# --- geometry ----------------------------------------------------------------------------------

def sub(a, b):
    return tuple(x - y for x, y in zip(a, b))


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def unit(a):
    length = math.sqrt(sum(c * c for c in a)) or 1.0
    return tuple(c / length for c in a)


class Geometry:
    """Flat-shaded triangles: positions, normals, tangents, uvs, joints and indices."""

    def __init__(self):
        self.pos, self.nrm, self.tan, self.uv, self.joint, self.idx = [], [], [], [], [], []

    def quad(self, corners, uvs, joint=0):
        """A face from four corners, counter-clockwise seen from outside, with their uvs (v down
        the image). The tangent follows +u."""
        p0, p1, p2, p3 = corners
        n = unit(cross(sub(p1, p0), sub(p3, p0)))
        du1, dv1 = uvs[1][0] - uvs[0][0], uvs[1][1] - uvs[0][1]
        du2, dv2 = uvs[3][0] - uvs[0][0], uvs[3][1] - uvs[0][1]
        e1, e2 = sub(p1, p0), sub(p3, p0)
        det = du1 * dv2 - du2 * dv1 or 1e-9
        t = unit(tuple((e1[k] * dv2 - e2[k] * dv1) / det for k in range(3)))
        b = tuple((e2[k] * du1 - e1[k] * du2) / det for k in range(3))  # along +v (down)
        # The bitangent the renderer builds (n x t, times w) must point up the image, against +v.
        w = -1.0 if sum(x * y for x, y in zip(cross(n, t), b)) > 0 else 1.0
        base = len(self.pos)
        for p, uv in zip(corners, uvs):
            self.pos.append(p)
            self.nrm.append(n)
            self.tan.append(t + (w,))
            self.uv.append(uv)
            self.joint.append(joint)
        self.idx += [base, base + 1, base + 2, base, base + 2, base + 3]

    def tri(self, corners, uvs, joint=0):
        p0, p1, p2 = corners
        n = unit(cross(sub(p1, p0), sub(p2, p0)))
        t = unit(sub(p1, p0))
        base = len(self.pos)
        for p, uv in zip(corners, uvs):
            self.pos.append(p)
            self.nrm.append(n)
            self.tan.append(t + (1.0,))
            self.uv.append(uv)
            self.joint.append(joint)
        self.idx += [base, base + 1, base + 2]


def cell_uv(cell, inset=0.5):
    """The corners (top-left, top-right, bottom-right, bottom-left) of an atlas cell."""
    cx, cy = cell
    u0, v0 = (cx * CELL + inset) / 128, (cy * CELL + inset) / 128
    u1, v1 = ((cx + 1) * CELL - inset) / 128, ((cy + 1) * CELL - inset) / 128
    return (u0, v0), (u1, v0), (u1, v1), (u0, v1)


def prism(g, bottom, height, w0, d0, w1, d1, faces, joint):
    """A box tapering from w0 x d0 at its foot `bottom` to w1 x d1 at its top, `height` above.
    `faces` names the atlas cell of each side: front (+z), back, left, right, top, bottom."""
    x, y, z = bottom
    lo = [(x - w0 / 2, y, z + d0 / 2), (x + w0 / 2, y, z + d0 / 2),
          (x + w0 / 2, y, z - d0 / 2), (x - w0 / 2, y, z - d0 / 2)]
    hi = [(x - w1 / 2, y + height, z + d1 / 2), (x + w1 / 2, y + height, z + d1 / 2),
          (x + w1 / 2, y + height, z - d1 / 2), (x - w1 / 2, y + height, z - d1 / 2)]

    def side(a, b, name):
        tl, tr, br, bl = cell_uv(KNIGHT_CELLS[faces[name]])
        # Corners counter-clockwise from outside: foot a, foot b, top b, top a.
        g.quad([lo[a], lo[b], hi[b], hi[a]], [bl, br, tr, tl], joint)
    side(0, 1, "front")
    side(1, 2, "right")
    side(2, 3, "back")
    side(3, 0, "left")
    tl, tr, br, bl = cell_uv(KNIGHT_CELLS[faces["top"]])
    g.quad([hi[0], hi[1], hi[2], hi[3]], [bl, br, tr, tl], joint)
    tl, tr, br, bl = cell_uv(KNIGHT_CELLS[faces["bottom"]])
    g.quad([lo[3], lo[2], lo[1], lo[0]], [bl, br, tr, tl], joint)


def box(g, lo, hi, uv_per_metre=None, uv_rect=((0, 0), (1, 1)), joint=0):
    """An axis-aligned box from corner lo to corner hi. With `uv_per_metre` each face repeats
    the texture by its size (walls of a building); else every face spans `uv_rect`."""
    x0, y0, z0 = lo
    x1, y1, z1 = hi
    faces = [  # corners counter-clockwise from outside, starting bottom-left
        [(x0, y0, z1), (x1, y0, z1), (x1, y1, z1), (x0, y1, z1)],  # +z
        [(x1, y0, z0), (x0, y0, z0), (x0, y1, z0), (x1, y1, z0)],  # -z
        [(x1, y0, z1), (x1, y0, z0), (x1, y1, z0), (x1, y1, z1)],  # +x
        [(x0, y0, z0), (x0, y0, z1), (x0, y1, z1), (x0, y1, z0)],  # -x
        [(x0, y1, z1), (x1, y1, z1), (x1, y1, z0), (x0, y1, z0)],  # +y
        [(x0, y0, z0), (x1, y0, z0), (x1, y0, z1), (x0, y0, z1)],  # -y
    ]
    for corners in faces:
        if uv_per_metre:
            w = math.dist(corners[0], corners[1]) * uv_per_metre
            h = math.dist(corners[0], corners[3]) * uv_per_metre
            # Anchored to the face's world place so neighbouring faces line up.
            u0 = (corners[0][0] + corners[0][2]) * uv_per_metre
            v0 = -corners[0][1] * uv_per_metre
            uvs = [(u0, v0), (u0 + w, v0), (u0 + w, v0 - h), (u0, v0 - h)]
        else:
            (ua, va), (ub, vb) = uv_rect
            uvs = [(ua, vb), (ub, vb), (ub, va), (ua, va)]
        g.quad(corners, uvs, joint)


def cone(g, base_y, radius, apex_y, sides, joint, v0=0.0, v1=0.75, top_radius=0.0):
    """A cone (or a frustum, with `top_radius`) round the y axis; u runs round, v down."""
    for i in range(sides):
        a0, a1 = 2 * math.pi * i / sides, 2 * math.pi * (i + 1) / sides
        b0 = (radius * math.sin(a0), base_y, radius * math.cos(a0))
        b1 = (radius * math.sin(a1), base_y, radius * math.cos(a1))
        u0, u1 = i / sides, (i + 1) / sides
        if top_radius > 0:
            t0 = (top_radius * math.sin(a0), apex_y, top_radius * math.cos(a0))
            t1 = (top_radius * math.sin(a1), apex_y, top_radius * math.cos(a1))
            g.quad([b0, b1, t1, t0], [(u0, v1), (u1, v1), (u1, v0), (u0, v0)], joint)
        else:
            g.tri([b0, b1, (0, apex_y, 0)], [(u0, v1), (u1, v1), ((u0 + u1) / 2, v0)], joint)


def disc_ring(g, y, r0, r1, thickness, sides, joint, v0=0.78, v1=1.0):
    """A flat ring (the brim of a hat) between radii r0 and r1, `thickness` deep below y."""
    for i in range(sides):
        a0, a1 = 2 * math.pi * i / sides, 2 * math.pi * (i + 1) / sides
        u0, u1 = i / sides, (i + 1) / sides

        def p(r, a, h):
            return (r * math.sin(a), h, r * math.cos(a))
        g.quad([p(r1, a0, y), p(r1, a1, y), p(r0, a1, y), p(r0, a0, y)],
               [(u0, v1), (u1, v1), (u1, v0), (u0, v0)], joint)  # top
        g.quad([p(r0, a0, y - thickness), p(r0, a1, y - thickness), p(r1, a1, y - thickness),
                p(r1, a0, y - thickness)], [(u0, v0), (u1, v0), (u1, v1), (u0, v1)], joint)
        g.quad([p(r1, a0, y - thickness), p(r1, a1, y - thickness), p(r1, a1, y), p(r1, a0, y)],
               [(u0, v1), (u1, v1), (u1, v1 - 0.02), (u0, v1 - 0.02)], joint)  # rim


# --- glTF --------------------------------------------------------------------------------------

class Writer(BufferWriter):
    def floats(self, rows, kind, minmax=False, target=34962):
        rows = [tuple(round(c, 6) for c in r) for r in rows]
        data = b"".join(struct.pack("<%df" % len(r), *r) for r in rows)
        accessor = {"bufferView": self.view(data, target), "componentType": 5126,
                    "count": len(rows), "type": kind}
        if minmax or kind == "VEC3" and target:
            n = len(rows[0])
            accessor["min"] = [min(r[k] for r in rows) for k in range(n)]
            accessor["max"] = [max(r[k] for r in rows) for k in range(n)]
        self.accessors.append(accessor)
        return len(self.accessors) - 1

    def shorts(self, rows, kind, target):
        data = b"".join(struct.pack("<%dH" % len(r), *r) for r in rows)
        self.accessors.append({"bufferView": self.view(data, target), "componentType": 5123,
                               "count": len(rows), "type": kind})
        return len(self.accessors) - 1

    def primitive(self, g, material, skinned=False):
        attributes = {"POSITION": self.floats(g.pos, "VEC3"),
                      "NORMAL": self.floats(g.nrm, "VEC3"),
                      "TANGENT": self.floats(g.tan, "VEC4"),
                      "TEXCOORD_0": self.floats(g.uv, "VEC2")}
        if skinned:
            attributes["JOINTS_0"] = self.shorts([(j, 0, 0, 0) for j in g.joint], "VEC4", 34962)
            attributes["WEIGHTS_0"] = self.floats([(1, 0, 0, 0)] * len(g.joint), "VEC4")
        return {"attributes": attributes, "indices": self.indices(g.idx), "material": material}


def model(w, scene_nodes, nodes, meshes, materials, pictures, extra=None):
    """The glTF text of a model, its buffer and images embedded as data URIs."""
    while len(w.blob) % 4:
        w.blob += b"\x00"
    gltf = {"asset": {"version": "2.0", "generator": "make_art.py"},
            "scene": 0, "scenes": [{"nodes": scene_nodes}], "nodes": nodes, "meshes": meshes}
    if materials:
        gltf["materials"] = materials
    if pictures:
        gltf["textures"] = [{"sampler": 0, "source": i} for i in range(len(pictures))]
        gltf["images"] = [{"name": name, "uri": "data:image/png;base64," +
                           base64.b64encode(data).decode()} for name, data in pictures]
        gltf["samplers"] = [{"magFilter": 9729, "minFilter": 9987, "wrapS": 10497,
                             "wrapT": 10497}]
    gltf.update(extra or {})
    gltf["accessors"] = w.accessors
    gltf["bufferViews"] = w.views
    gltf["buffers"] = [{"byteLength": len(w.blob), "uri": "data:application/octet-stream;base64," +
                        base64.b64encode(bytes(w.blob)).decode()}]
    return (json.dumps(gltf, indent=1) + "\n").encode()


def quat(axis, degrees):
    h = math.radians(degrees) / 2
    s = math.sin(h)
    return (axis[0] * s, axis[1] * s, axis[2] * s, math.cos(h))


def qmul(a, b):
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return (aw * bx + ax * bw + ay * bz - az * by, aw * by - ax * bz + ay * bw + az * bx,
            aw * bz + ax * by - ay * bx + az * bw, aw * bw - ax * bx - ay * by - az * bz)


X, Y, Z = (1, 0, 0), (0, 1, 0), (0, 0, 1)

# The knight's skeleton: name, parent, translation from the parent (metres, glTF frame: the
# figure faces +z, its right hand is at -x). "Head" is not in the body: the helmet brings it.
BONES = [("Bip001", None, (0, 0.9, 0)),     # hips
         ("LegL", "Bip001", (0.11, 0, 0)),
         ("LegR", "Bip001", (-0.11, 0, 0)),
         ("Chest", "Bip001", (0, 0.08, 0)),
         ("Neck", "Chest", (0, 0.56, 0)),
         ("Arm", "Chest", (-0.25, 0.52, 0)),  # the right arm, which waves
         ("ArmL", "Chest", (0.25, 0.52, 0))]
HEAD = ("Head", "Neck", (0, 0.25, 0))


def globals_of(bones):
    out = {}
    for name, parent, t in bones:
        p = out[parent] if parent else (0, 0, 0)
        out[name] = tuple(a + b for a, b in zip(p, t))
    return out


def inverse_binds(names, at):
    rows = []
    for name in names:
        x, y, z = at[name]
        rows.append((1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -x, -y, -z, 1))
    return rows


def animation(w, name, times, tracks, node_index):
    """An animation of linear keys: tracks maps (bone, path) to one value per time."""
    samplers, channels = [], []
    t = w.floats([(x,) for x in times], "SCALAR", minmax=True, target=None)
    for (bone, path), values in tracks.items():
        kind = "VEC4" if path == "rotation" else "VEC3"
        out = w.floats(values, kind, target=None)
        samplers.append({"input": t, "output": out, "interpolation": "LINEAR"})
        channels.append({"sampler": len(samplers) - 1,
                         "target": {"node": node_index[bone], "path": path}})
    return {"name": name, "samplers": samplers, "channels": channels}


def knight():
    at = globals_of(BONES)
    joints = [b[0] for b in BONES]
    j = {name: i for i, name in enumerate(joints)}
    g = Geometry()
    hips = at["Bip001"]
    # Legs from the hips to the ground, tapering to the ankle; boots at the foot.
    for leg in ("LegL", "LegR"):
        x = at[leg][0]
        prism(g, (x, 0.0, 0.0), 0.9, 0.13, 0.15, 0.15, 0.16,
              {"front": "leg", "back": "leg", "left": "leg", "right": "leg", "top": "leg",
               "bottom": "sole"}, j[leg])
        prism(g, (x, 0.0, 0.04), 0.1, 0.15, 0.22, 0.15, 0.2,
              {"front": "sole", "back": "sole", "left": "sole", "right": "sole",
               "top": "sole", "bottom": "sole"}, j[leg])
    # The torso, broad at the shoulders, and a short skirt of the tabard over the hips.
    chest = at["Chest"]
    prism(g, (0, chest[1], 0), 0.6, 0.34, 0.2, 0.46, 0.24,
          {"front": "tabard", "back": "tunic", "left": "tunic", "right": "tunic",
           "top": "sleeve", "bottom": "tunic"}, j["Chest"])
    prism(g, (0, hips[1] - 0.16, 0), 0.24, 0.38, 0.23, 0.34, 0.21,
          {"front": "tunic", "back": "tunic", "left": "tunic", "right": "tunic",
           "top": "tunic", "bottom": "leather"}, j["Bip001"])
    # Head on the neck: a face in front.
    neck = at["Neck"]
    prism(g, (0, neck[1] - 0.02, 0), 0.06, 0.1, 0.1, 0.1, 0.1,
          {k: "skin" for k in ("front", "back", "left", "right", "top", "bottom")}, j["Neck"])
    prism(g, (0, neck[1] + 0.03, 0.01), 0.27, 0.24, 0.25, 0.25, 0.26,
          {"front": "face", "back": "head", "left": "head", "right": "head", "top": "head",
           "bottom": "skin"}, j["Neck"])
    # Arms hanging from the shoulders, a gloved hand at the end.
    for arm in ("Arm", "ArmL"):
        x, y, z = at[arm]
        sx = x + (0.03 if x > 0 else -0.03)
        prism(g, (sx, y - 0.5, 0), 0.56, 0.1, 0.1, 0.13, 0.13,
              {"front": "sleeve", "back": "sleeve", "left": "sleeve", "right": "sleeve",
               "top": "sleeve", "bottom": "leather"}, j[arm])
        prism(g, (sx, y - 0.6, 0.01), 0.11, 0.09, 0.1, 0.11, 0.11,
              {k: "leather" for k in ("front", "back", "left", "right", "top", "bottom")},
              j[arm])
    w = Writer()
    primitive = w.primitive(g, 0, skinned=True)
    ibm = w.floats(inverse_binds(joints, at), "MAT4", target=None)
    nodes = []
    for name, parent, t in BONES:
        nodes.append({"name": name, "translation": list(t)})
    for i, (name, parent, t) in enumerate(BONES):
        if parent:
            nodes[j[parent]].setdefault("children", []).append(i)
    nodes.append({"name": "BodyMesh", "mesh": 0, "skin": 0})
    node_index = {name: i for i, name in enumerate(joints)}
    rest = {name: t for name, _, t in BONES}
    anims = []
    # idle: breathing and a slow sway of the arms and head (2 s).
    times = [0, 0.5, 1.0, 1.5, 2.0]
    s = [0, 1, 0, -1, 0]
    anims.append(animation(w, "idle", times, {
        ("Chest", "rotation"): [quat(X, 2 * k) for k in s],
        ("Neck", "rotation"): [quat(Y, 6 * k) for k in s],
        ("Arm", "rotation"): [quat(Z, -4 - 2 * k) for k in s],
        ("ArmL", "rotation"): [quat(Z, 4 + 2 * k) for k in s],
        ("Bip001", "translation"): [(0, rest["Bip001"][1] - 0.01 * abs(k), 0) for k in s],
    }, node_index))
    # wave: the right arm raised high, swinging from side to side (1 s).
    times = [0, 0.25, 0.5, 0.75, 1.0]
    s = [0, 1, 0, -1, 0]
    anims.append(animation(w, "wave", times, {
        ("Arm", "rotation"): [qmul(quat(Z, -150 + 22 * k), quat(Y, -20)) for k in s],
        ("ArmL", "rotation"): [quat(Z, 5) for k in s],
        ("Neck", "rotation"): [quat(Z, -6 + 3 * k) for k in s],
        ("Chest", "rotation"): [quat(Z, 2 * k) for k in s],
        ("Bip001", "translation"): [rest["Bip001"]] * len(s),
    }, node_index))
    # walk: legs and arms swinging in opposition, the hips bobbing at each step (0.8 s).
    n = 8
    times = [0.8 * i / n for i in range(n + 1)]
    phase = [math.sin(2 * math.pi * i / n) for i in range(n + 1)]
    anims.append(animation(w, "walk", times, {
        ("LegL", "rotation"): [quat(X, 28 * p) for p in phase],
        ("LegR", "rotation"): [quat(X, -28 * p) for p in phase],
        ("Arm", "rotation"): [qmul(quat(X, 24 * p), quat(Z, -5)) for p in phase],
        ("ArmL", "rotation"): [qmul(quat(X, -24 * p), quat(Z, 5)) for p in phase],
        ("Chest", "rotation"): [qmul(quat(Y, 6 * p), quat(X, 4)) for p in phase],
        ("Neck", "rotation"): [quat(Y, -4 * p) for p in phase],
        ("Bip001", "translation"): [(0, rest["Bip001"][1] + 0.035 * abs(p) - 0.02, 0)
                                    for p in phase],
    }, node_index))
    materials = [{"name": "tunic",
                  "pbrMetallicRoughness": {"baseColorTexture": {"index": 0},
                                           "metallicFactor": 0.0, "roughnessFactor": 0.85}}]
    return model(w, [0, len(BONES)], nodes, [{"name": "BodyMesh", "primitives": [primitive]}],
                 materials, [("knight", knight_atlas())],
                 {"skins": [{"joints": list(range(len(joints))), "inverseBindMatrices": ibm,
                             "skeleton": 0}],
                  "animations": anims})


def knight_hat():
    bones = [b for b in BONES if b[0] in ("Bip001", "Chest", "Neck")] + [HEAD]
    at = globals_of(bones)
    hy = at["Head"][1]
    g = Geometry()
    # A kettle helmet: a frustum and a low cone for the dome, a wide brim and a crest, all on
    # the bone Head.
    cone(g, hy - 0.03, 0.155, hy + 0.08, 12, 0, v0=0.35, v1=0.75, top_radius=0.13)
    cone(g, hy + 0.08, 0.13, hy + 0.2, 12, 0, v0=0.0, v1=0.35)
    disc_ring(g, hy - 0.03, 0.15, 0.25, 0.02, 16, 0)
    box(g, (-0.012, hy + 0.1, -0.12), (0.012, hy + 0.25, 0.12), uv_rect=((0.0, 0.6), (0.1, 0.64)))
    w = Writer()
    primitive = w.primitive(g, 0, skinned=True)
    ibm = w.floats(inverse_binds(["Head"], at), "MAT4", target=None)
    nodes = [{"name": name, "translation": list(t)} for name, _, t in bones]
    index = {b[0]: i for i, b in enumerate(bones)}
    for i, (name, parent, t) in enumerate(bones):
        if parent:
            nodes[index[parent]].setdefault("children", []).append(i)
    nodes.append({"name": "HatMesh", "mesh": 0, "skin": 0})
    materials = [{"name": "steel",
                  "pbrMetallicRoughness": {"baseColorTexture": {"index": 0},
                                           "metallicFactor": 0.9, "roughnessFactor": 0.35}}]
    return model(w, [0, len(bones)], nodes, [{"name": "HatMesh", "primitives": [primitive]}],
                 materials, [("helmet", helmet_texture())],
                 {"skins": [{"joints": [index["Head"]], "inverseBindMatrices": ibm}]})


def tower():
    """The tower on the building lot, 0.7 x 1.4 at its foot (x by z) and 1.2 high to the top of
    its merlons, its origin at the middle of its foot. Its door faces +z (the camera)."""
    w_, d_, h_ = 0.7, 1.4, 1.0
    stone, wood, roof = Geometry(), Geometry(), Geometry()
    box(stone, (-w_ / 2, 0, -d_ / 2), (w_ / 2, h_, d_ / 2), uv_per_metre=2)
    # A cornice and merlons along the top edge.
    box(stone, (-w_ / 2 - 0.04, h_, -d_ / 2 - 0.04), (w_ / 2 + 0.04, h_ + 0.06, d_ / 2 + 0.04),
        uv_per_metre=2)
    m = 0.1
    for i in range(4):
        z = -d_ / 2 + 0.05 + i * (d_ - 0.1 - m) / 3
        for x in (-w_ / 2 - 0.04, w_ / 2 + 0.04 - m):
            box(stone, (x, h_ + 0.06, z), (x + m, h_ + 0.2, z + m), uv_per_metre=2)
    for i in range(2):
        x = -w_ / 2 - 0.04 + (0.2 + i * 0.28)
        for z in (-d_ / 2 - 0.04, d_ / 2 + 0.04 - m):
            box(stone, (x, h_ + 0.06, z), (x + m, h_ + 0.2, z + m), uv_per_metre=2)
    # A door on the front and a pointed roof over a turret at the back.
    box(wood, (-0.14, 0, d_ / 2), (0.14, 0.46, d_ / 2 + 0.02))
    box(stone, (-0.16, h_, -d_ / 2 + 0.08), (0.16, h_ + 0.3, -d_ / 2 + 0.4), uv_per_metre=2)
    cone4 = [(-0.2, h_ + 0.3, -d_ / 2 + 0.04), (0.2, h_ + 0.3, -d_ / 2 + 0.04),
             (0.2, h_ + 0.3, -d_ / 2 + 0.44), (-0.2, h_ + 0.3, -d_ / 2 + 0.44)]
    apex = (0, h_ + 0.62, -d_ / 2 + 0.24)
    for a, b in ((3, 2), (2, 1), (1, 0), (0, 3)):
        roof.tri([cone4[a], cone4[b], apex], [(0, 1), (1, 1), (0.5, 0)])
    w = Writer()
    primitives = [w.primitive(stone, 0), w.primitive(wood, 1), w.primitive(roof, 2)]
    materials = [
        {"name": "stone",
         "pbrMetallicRoughness": {"baseColorTexture": {"index": 0}, "metallicFactor": 0.0,
                                  "roughnessFactor": 0.9},
         "normalTexture": {"index": 1, "scale": 1.0}},
        {"name": "wood",
         "pbrMetallicRoughness": {"baseColorTexture": {"index": 2}, "metallicFactor": 0.0,
                                  "roughnessFactor": 0.7}},
        {"name": "tiles",
         "pbrMetallicRoughness": {"baseColorTexture": {"index": 3}, "metallicFactor": 0.0,
                                  "roughnessFactor": 0.6}},
    ]
    nodes = [{"name": "Tower", "children": [1]}, {"name": "Walls", "mesh": 0}]
    return model(w, [0], nodes, [{"name": "Walls", "primitives": primitives}], materials,
                 [("stone", stone_texture()), ("stone_normal", stone_normals()),
                  ("wood", wood_texture()), ("tiles", roof_texture())])


def parcel():
    """A unit box (the parcel, scaled by its object) in cardboard."""
    g = Geometry()
    box(g, (-0.5, -0.5, -0.5), (0.5, 0.5, 0.5))
    w = Writer()
    materials = [{"name": "cardboard",
                  "pbrMetallicRoughness": {"baseColorTexture": {"index": 0},
                                           "metallicFactor": 0.0, "roughnessFactor": 0.9}}]
    return model(w, [0], [{"name": "Parcel", "mesh": 0}],
                 [{"name": "Parcel", "primitives": [w.primitive(g, 0)]}], materials,
                 [("cardboard", parcel_texture())])


GROUND_TILES = 3  # the grass texture repeats this often across the ground


def ground():
    """The ground: a unit box (scaled by its object) whose top repeats its texture
    GROUND_TILES times each way; the other faces show it once."""
    g = Geometry()
    t = GROUND_TILES
    box(g, (-0.5, -0.5, -0.5), (0.5, 0.5, 0.5))
    for i in range(len(g.uv)):
        if g.nrm[i][1] > 0.5:
            u, v = g.uv[i]
            g.uv[i] = (u * t, v * t)
    w = Writer()
    materials = [{"name": "grass",
                  "pbrMetallicRoughness": {"baseColorTexture": {"index": 0},
                                           "metallicFactor": 0.0, "roughnessFactor": 0.95}}]
    return model(w, [0], [{"name": "Ground", "mesh": 0}],
                 [{"name": "Ground", "primitives": [w.primitive(g, 0)]}], materials,
                 [("grass", grass_texture())])


OUTPUTS = {
    "content/Prefabs/Knight.gltf": knight,
    "content/Prefabs/KnightHat.gltf": knight_hat,
    "content/Prefabs/Tower.gltf": tower,
    "content/Models/parcel.gltf": parcel,
    "content/Models/ground.gltf": ground,
    "content/Models/crate.png": crate_texture,
}


def main(argv):
    check = "--check" in argv[1:]
    stale = []
    for path, make in OUTPUTS.items():
        data = make()
        target = os.path.join(DEMO, path)
        if check:
            try:
                with open(target, "rb") as f:
                    same = f.read() == data
            except OSError:
                same = False
            if not same:
                stale.append(path)
            continue
        with open(target, "wb") as f:
            f.write(data)
    for path in stale:
        print(f"make_art.py: {path} differs from what the script writes", file=sys.stderr)
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
