#!/usr/bin/env python3
"""Writes the material sampler: a small glTF 2.0 model whose materials use every input the
content build carries (base colour factor and texture, metallic and roughness factors and
texture, normal map, occlusion, emissive factor and texture, the three alpha modes, double
sided), with procedurally drawn PNG textures and tangents.

    python3 examples/art/material_sampler/make_sampler.py

writes material_sampler.glb (images inside the binary chunk) and material_sampler.gltf (the same
model with its buffer and images as data URIs) next to this script. The output is the same on
every run: only the standard library is used and nothing depends on the time or the machine.

The scene: a root "Sampler" node holding "Ball" (a sphere with every texture), "Leaf" (a
double-sided quad cut out by alpha mask) and "Glass" (a blended cube), which holds "Pin" (a small
opaque cube, placed by a matrix) to show a nested transform.
"""

import base64
import json
import math
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from gltf_art import BufferWriter, png  # noqa: E402

SIZE = 64  # texture side in pixels


# --- PNG ---------------------------------------------------------------------------------------

def image(fn, channels):
    """A SIZE x SIZE image whose pixel (x, y) (y = 0 at the top) is fn(u, v) in 0..1 floats."""
    rows = []
    for y in range(SIZE):
        row = bytearray()
        for x in range(SIZE):
            px = fn((x + 0.5) / SIZE, (y + 0.5) / SIZE)
            row += bytes(max(0, min(255, int(round(c * 255)))) for c in px[:channels])
        rows.append(bytes(row))
    return png(SIZE, SIZE, rows, channels)


def checker(u, v):
    return (int(u * 8) + int(v * 8)) % 2


def base_colour(u, v):
    # A warm and a cool checker square, brighter towards the top.
    warm, cool = (0.85, 0.45, 0.2), (0.2, 0.45, 0.8)
    c = warm if checker(u, v) else cool
    shade = 0.6 + 0.4 * (1 - v)
    return tuple(x * shade for x in c) + (1.0,)


def metallic_roughness(u, v):
    # Green: roughness rising from left to right; blue: metal on every other band of rows.
    return (0.0, 0.1 + 0.9 * u, 1.0 if int(v * 4) % 2 == 0 else 0.0)


def height(u, v):
    return 0.5 + 0.5 * math.sin(u * 2 * math.pi * 4) * math.sin(v * 2 * math.pi * 4)


def normal(u, v):
    # Tangent-space normals of the bump field: x along +u, y towards the top of the image.
    e = 1.0 / SIZE
    dx = (height(u + e, v) - height(u - e, v)) / (2 * e)
    dy = -(height(u, v + e) - height(u, v - e)) / (2 * e)
    strength = 0.05
    n = (-dx * strength, -dy * strength, 1.0)
    length = math.sqrt(sum(c * c for c in n))
    return tuple(0.5 + 0.5 * c / length for c in n)


def occlusion(u, v):
    # Dark grooves along the checker's edges.
    fu, fv = (u * 8) % 1, (v * 8) % 1
    edge = min(fu, 1 - fu, fv, 1 - fv)
    ao = min(1.0, 0.35 + edge * 6)
    return (ao, ao, ao)


def emissive(u, v):
    # Two glowing stripes.
    on = 0.45 < v < 0.55 or 0.05 < u < 0.1
    return (1.0, 0.8, 0.3) if on else (0.0, 0.0, 0.0)


def leaf(u, v):
    # A green disc, transparent outside; alpha fades at the rim (cut at 0.5).
    r = math.hypot(u - 0.5, v - 0.5) * 2
    return (0.3, 0.7 + 0.3 * (1 - v), 0.25, max(0.0, min(1.0, (1.0 - r) * 4 + 0.5)))


# --- geometry ----------------------------------------------------------------------------------

def sphere(radius=0.5, slices=24, stacks=16):
    pos, nrm, tan, uv, idx = [], [], [], [], []
    for i in range(stacks + 1):
        theta = math.pi * i / stacks  # 0 at the top
        for j in range(slices + 1):
            phi = 2 * math.pi * j / slices
            n = (math.sin(theta) * math.cos(phi), math.cos(theta), -math.sin(theta) * math.sin(phi))
            pos.append(tuple(radius * c for c in n))
            nrm.append(n)
            t = (-math.sin(phi), 0.0, -math.cos(phi))  # d position / d phi: along +u
            # The bitangent points to the top of the image (towards decreasing v).
            up = (-math.cos(theta) * math.cos(phi), math.sin(theta), math.cos(theta) * math.sin(phi))
            cross = (n[1] * t[2] - n[2] * t[1], n[2] * t[0] - n[0] * t[2], n[0] * t[1] - n[1] * t[0])
            w = 1.0 if sum(a * b for a, b in zip(cross, up)) >= 0 else -1.0
            tan.append(t + (w,))
            uv.append((j / slices, i / stacks))
    for i in range(stacks):
        for j in range(slices):
            a = i * (slices + 1) + j
            b = a + slices + 1
            idx += [a, b, a + 1, a + 1, b, b + 1]
    return pos, nrm, tan, uv, idx


def quad(side=1.0):
    h = side / 2
    pos = [(-h, -h, 0), (h, -h, 0), (h, h, 0), (-h, h, 0)]
    nrm = [(0, 0, 1)] * 4
    tan = [(1, 0, 0, 1)] * 4
    uv = [(0, 1), (1, 1), (1, 0), (0, 0)]
    return pos, nrm, tan, uv, [0, 1, 2, 0, 2, 3]


def cube(side=1.0):
    h = side / 2
    pos, nrm, tan, uv, idx = [], [], [], [], []
    faces = [((1, 0, 0), (0, 0, -1)), ((-1, 0, 0), (0, 0, 1)), ((0, 1, 0), (1, 0, 0)),
             ((0, -1, 0), (1, 0, 0)), ((0, 0, 1), (1, 0, 0)), ((0, 0, -1), (-1, 0, 0))]
    for n, t in faces:
        b = (n[1] * t[2] - n[2] * t[1], n[2] * t[0] - n[0] * t[2], n[0] * t[1] - n[1] * t[0])
        base = len(pos)
        for su, sv, u, v in ((-1, -1, 0, 1), (1, -1, 1, 1), (1, 1, 1, 0), (-1, 1, 0, 0)):
            pos.append(tuple(h * (n[k] + su * t[k] + sv * b[k]) for k in range(3)))
            nrm.append(n)
            tan.append(t + (1.0,))
            uv.append((u, v))
        idx += [base, base + 1, base + 2, base, base + 2, base + 3]
    return pos, nrm, tan, uv, idx


# --- glTF --------------------------------------------------------------------------------------

class Writer(BufferWriter):
    def floats(self, rows, kind):
        data = b"".join(struct.pack("<%df" % len(r), *r) for r in rows)
        n = len(rows[0])
        accessor = {"bufferView": self.view(data, 34962), "componentType": 5126,
                    "count": len(rows), "type": kind}
        if kind == "VEC3" and n == 3:
            accessor["min"] = [min(r[k] for r in rows) for k in range(3)]
            accessor["max"] = [max(r[k] for r in rows) for k in range(3)]
        self.accessors.append(accessor)
        return len(self.accessors) - 1

    def mesh(self, name, geometry, material):
        pos, nrm, tan, uv, idx = geometry
        attributes = {"POSITION": self.floats(pos, "VEC3"), "NORMAL": self.floats(nrm, "VEC3"),
                      "TANGENT": self.floats(tan, "VEC4"), "TEXCOORD_0": self.floats(uv, "VEC2")}
        return {"name": name, "primitives": [{"attributes": attributes,
                                              "indices": self.indices(idx),
                                              "material": material}]}


def build():
    w = Writer()
    pictures = [("BaseColor", image(base_colour, 4)),
                ("MetallicRoughness", image(metallic_roughness, 3)),
                ("Normal", image(normal, 3)),
                ("Occlusion", image(occlusion, 3)),
                ("Emissive", image(emissive, 3)),
                ("Leaf", image(leaf, 4))]
    images = [{"name": name, "mimeType": "image/png", "bufferView": w.view(data)}
              for name, data in pictures]
    textures = [{"sampler": 0, "source": i} for i in range(len(images))]
    materials = [
        {"name": "Ball",
         "pbrMetallicRoughness": {"baseColorFactor": [1.0, 0.95, 0.9, 1.0],
                                  "baseColorTexture": {"index": 0},
                                  "metallicFactor": 0.9, "roughnessFactor": 0.8,
                                  "metallicRoughnessTexture": {"index": 1}},
         "normalTexture": {"index": 2, "scale": 0.75},
         "occlusionTexture": {"index": 3, "strength": 0.6},
         "emissiveTexture": {"index": 4}, "emissiveFactor": [1.0, 0.5, 0.25]},
        {"name": "Leaf",
         "pbrMetallicRoughness": {"baseColorTexture": {"index": 5},
                                  "metallicFactor": 0.0, "roughnessFactor": 0.6},
         "alphaMode": "MASK", "alphaCutoff": 0.4, "doubleSided": True},
        {"name": "Glass",
         "pbrMetallicRoughness": {"baseColorFactor": [0.6, 0.8, 1.0, 0.35],
                                  "metallicFactor": 0.0, "roughnessFactor": 0.1},
         "alphaMode": "BLEND"},
        {"name": "Pin",
         "pbrMetallicRoughness": {"baseColorFactor": [0.9, 0.9, 0.2, 1.0],
                                  "metallicFactor": 1.0, "roughnessFactor": 0.3}},
    ]
    meshes = [w.mesh("Ball", sphere(), 0), w.mesh("Leaf", quad(), 1), w.mesh("Glass", cube(), 2),
              w.mesh("Pin", cube(0.3), 3)]
    s = math.sqrt(0.5)
    nodes = [
        {"name": "Sampler", "children": [1, 2, 3], "translation": [0.0, 1.0, 0.0]},
        {"name": "Ball", "mesh": 0, "translation": [-1.25, 0.0, 0.0]},
        {"name": "Leaf", "mesh": 1, "translation": [0.0, 0.0, 0.25],
         "rotation": [0.0, s * 0.5, 0.0, math.sqrt(1 - 0.125)]},
        {"name": "Glass", "mesh": 2, "children": [4], "translation": [1.25, 0.0, 0.0],
         "rotation": [0.0, 0.0, math.sin(math.pi / 16), math.cos(math.pi / 16)],
         "scale": [0.8, 0.8, 0.8]},
        # A quarter turn about y, lifted above the glass: given as a matrix (column by column).
        {"name": "Pin", "mesh": 3,
         "matrix": [0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0.75, 0, 1]},
    ]
    while len(w.blob) % 4:
        w.blob += b"\x00"
    gltf = {
        "asset": {"version": "2.0", "generator": "make_sampler.py"},
        "scene": 0, "scenes": [{"name": "Sampler", "nodes": [0]}], "nodes": nodes,
        "meshes": meshes, "materials": materials, "textures": textures, "images": images,
        "samplers": [{"magFilter": 9729, "minFilter": 9987, "wrapS": 10497, "wrapT": 10497}],
        "accessors": w.accessors, "bufferViews": w.views,
        "buffers": [{"byteLength": len(w.blob)}],
    }
    return gltf, bytes(w.blob), pictures


def glb(gltf, blob):
    text = json.dumps(gltf, separators=(",", ":")).encode()
    text += b" " * (-len(text) % 4)
    body = (struct.pack("<I4s", len(text), b"JSON") + text +
            struct.pack("<I4s", len(blob), b"BIN\x00") + blob)
    return struct.pack("<4sII", b"glTF", 2, 12 + len(body)) + body


def embedded(gltf, blob, pictures):
    """The same model as text: the buffer and each image as a data URI."""
    g = json.loads(json.dumps(gltf))
    g["buffers"] = [{"byteLength": len(blob), "uri": "data:application/octet-stream;base64," +
                     base64.b64encode(blob).decode()}]
    g["images"] = [{"name": name, "uri": "data:image/png;base64," + base64.b64encode(data).decode()}
                   for name, data in pictures]
    return (json.dumps(g, indent=1) + "\n").encode()


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    gltf, blob, pictures = build()
    with open(os.path.join(here, "material_sampler.glb"), "wb") as f:
        f.write(glb(gltf, blob))
    with open(os.path.join(here, "material_sampler.gltf"), "wb") as f:
        f.write(embedded(gltf, blob, pictures))


if __name__ == "__main__":
    main()
