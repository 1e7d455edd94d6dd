#!/usr/bin/env python3
"""Draws the picture-button icons and writes the code-arrived beep (stdlib only).

Run from this directory: python3 make_media.py
"""
import math
import struct
import wave
import zlib

SIZE = 48


def png(path, pixels):
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def canvas(colour):
    """A rounded tile in `colour`, transparent outside."""
    px = [[(0, 0, 0, 0)] * SIZE for _ in range(SIZE)]
    r = 9
    for y in range(SIZE):
        for x in range(SIZE):
            cx = min(max(x, r), SIZE - 1 - r)
            cy = min(max(y, r), SIZE - 1 - r)
            if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                px[y][x] = colour + (255,)
    return px


WHITE = (255, 255, 255, 255)


def rect(px, x0, y0, x1, y1):
    for y in range(y0, y1):
        for x in range(x0, x1):
            px[y][x] = WHITE


def ring(px, cx, cy, r0, r1):
    for y in range(SIZE):
        for x in range(SIZE):
            d = math.hypot(x - cx, y - cy)
            if r0 <= d <= r1:
                px[y][x] = WHITE


def line(px, x0, y0, x1, y1, w=2):
    n = int(max(abs(x1 - x0), abs(y1 - y0))) * 2 + 1
    for i in range(n + 1):
        t = i / n
        x, y = x0 + (x1 - x0) * t, y0 + (y1 - y0) * t
        rect(px, int(x - w / 2), int(y - w / 2), int(x + w / 2) + 1, int(y + w / 2) + 1)


def envelope(px):
    rect(px, 10, 14, 38, 16)
    rect(px, 10, 32, 38, 34)
    rect(px, 10, 14, 12, 34)
    rect(px, 36, 14, 38, 34)
    line(px, 11, 15, 24, 25)
    line(px, 37, 15, 24, 25)


def receive(px):
    envelope(px)


def send(px):
    envelope(px)
    line(px, 30, 6, 42, 6)
    line(px, 38, 2, 42, 6)
    line(px, 38, 10, 42, 6)


def lines(px):
    for y in (13, 21, 29, 37):
        rect(px, 10, y, 14, y + 3)
        rect(px, 17, y, 38, y + 3)


def doc(px):
    rect(px, 12, 8, 36, 10)
    rect(px, 12, 38, 36, 40)
    rect(px, 12, 8, 14, 40)
    rect(px, 34, 8, 36, 40)
    for y in (16, 22, 28):
        rect(px, 17, y, 31, y + 2)


def web(px):
    ring(px, 24, 24, 13, 15)
    rect(px, 9, 23, 39, 25)
    rect(px, 23, 9, 25, 39)
    ring(px, 24, 24, 6.5, 8)


def service(px):
    ring(px, 24, 22, 11, 13)
    rect(px, 8, 22, 14, 32)
    rect(px, 34, 22, 40, 32)
    line(px, 37, 32, 28, 39)


def app(px):
    rect(px, 16, 8, 32, 40)
    rect(px, 18, 12, 30, 32)
    rect(px, 22, 35, 26, 37)


ICONS = {
    "receive": ((46, 125, 200), receive),
    "send": ((56, 142, 60), send),
    "list": ((245, 124, 0), lines),
    "doc": ((94, 53, 177), doc),
    "web": ((0, 137, 123), web),
    "service": ((211, 47, 47), service),
    "app": ((33, 33, 33), app),
}


def beep(path, seconds=0.6, rate=22050):
    """Two short sine tones with soft edges, 16-bit stereo PCM."""
    frames = bytearray()
    n = int(seconds * rate)
    for i in range(n):
        t = i / rate
        freq = 880.0 if t < seconds / 2 else 1320.0
        local = t if t < seconds / 2 else t - seconds / 2
        env = min(1.0, local / 0.01, (seconds / 2 - local) / 0.03)
        v = int(12000 * max(env, 0.0) * math.sin(2 * math.pi * freq * t))
        frames += struct.pack("<hh", v, v)
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(frames))


if __name__ == "__main__":
    for name, (colour, draw) in ICONS.items():
        px = canvas(colour)
        draw(px)
        png(f"icons/{name}.png", px)
    beep("sounds/code.wav")
