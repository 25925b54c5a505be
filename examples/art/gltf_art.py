"""What the repo's art generators share: PNG bytes of 8-bit rows, and the glTF writer's binary
buffer with its views and index accessors (each generator adds the vertex accessors it needs).
Standard library only, so the art is made anew on any machine with Python 3.
"""

import struct
import zlib


def png(width, height, rows, channels):
    """PNG bytes of 8-bit rows (each a bytes object of width * channels)."""
    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    colour_type = {3: 2, 4: 6}[channels]
    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


class BufferWriter:
    """One glTF buffer: views aligned to 4 bytes, and the accessors that read them."""

    def __init__(self):
        self.blob = bytearray()
        self.views, self.accessors = [], []

    def view(self, data, target=None):
        while len(self.blob) % 4:
            self.blob += b"\x00"
        view = {"buffer": 0, "byteOffset": len(self.blob), "byteLength": len(data)}
        if target:
            view["target"] = target
        self.blob += data
        self.views.append(view)
        return len(self.views) - 1

    def indices(self, idx):
        data = struct.pack("<%dH" % len(idx), *idx)
        self.accessors.append({"bufferView": self.view(data, 34963), "componentType": 5123,
                               "count": len(idx), "type": "SCALAR"})
        return len(self.accessors) - 1
