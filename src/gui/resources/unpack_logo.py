#!/usr/bin/env python3
"""Unpacks logo.png (8-bit RGBA, not interlaced) into logo.rgba: 320x64 raw RGBA rows.

The login window shows the raw pixels, so start-up needs no image decoder. Run from this
directory after changing logo.png: python3 unpack_logo.py
"""
import struct
import zlib


def unpack(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and colour == 6 and interlace == 0, "expects 8-bit RGBA, not interlaced"
    raw, bpp, stride = zlib.decompress(idat), 4, width * 4
    out, prev = bytearray(), bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 0xFF
        out += line
        prev = line
    return width, height, bytes(out)


if __name__ == "__main__":
    w, h, pixels = unpack("logo.png")
    assert (w, h) == (320, 64), "the login window expects a 320x64 logo"
    with open("logo.rgba", "wb") as f:
        f.write(pixels)
