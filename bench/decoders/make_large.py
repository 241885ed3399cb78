#!/usr/bin/python3
"""Makes the large-image corpus of the decoder benchmark in the folder given: 8192 x 8192 pictures.

  large-still.png  an RGB picture (gradients and grain, like a large photo or screen shot), Pillow's encoder
  large-anim.gif   a GIF of that screen with 4096 frames: the picture on a 3-3-2 palette, then 128 x 128
                   frames with every disposal and a transparent index on every other one
  large-anim.png   an APNG of the same shape: the picture with an alpha ramp as its first frame (the default
                   image), then 128 x 128 frames with every dispose and both blend operations

The decoders keep at most 1 GiB of whole-canvas frames, so they decode 4 frames of the animations; the rest
makes the files as long as the real thing. Needs Pillow.
"""
import io
import os
import struct
import sys
import zlib

from PIL import Image, ImageChops

SIDE = 8192
FRAMES = 4096
TILE = 128


def picture():
    ramp = Image.linear_gradient("L").resize((SIDE, SIDE), Image.BILINEAR)
    rings = Image.radial_gradient("L").resize((SIDE, SIDE), Image.BILINEAR)
    grain = Image.effect_noise((SIDE, SIDE), 24)
    red = ImageChops.blend(ramp, grain, 0.08)
    blue = ImageChops.blend(ramp.transpose(Image.ROTATE_90), grain, 0.35)
    return red, rings, blue


def tile(k, mode):
    """A small frame: 8 x 8 blocks of colours that change with k."""
    small = Image.effect_noise((TILE // 8, TILE // 8), 60 + k % 40).convert("L")
    if mode == "P":
        return small.resize((TILE, TILE), Image.NEAREST)
    bands = [small.point(lambda v, s=s: (v * (s + 3) + k) & 255) for s in range(3)]
    alpha = Image.new("L", small.size, 128 + 127 * (k % 2))
    return Image.merge("RGBA", bands + [alpha]).resize((TILE, TILE), Image.NEAREST)


def place(k):
    return (k * 977) % (SIDE - TILE), (k * 613) % (SIDE - TILE)


# ---- GIF ----


def gif_parts(data):
    """The header with its global table, and the image blocks (descriptor to the data's end) of a GIF."""
    packed = data[10]
    pos = 13 + (3 * (2 << (packed & 7)) if packed & 0x80 else 0)
    head = data[:pos]
    while data[pos] == 0x21:  # extensions Pillow wrote before the image
        pos += 2
        while data[pos]:
            pos += data[pos] + 1
        pos += 1
    start = pos
    pos += 10
    if data[start + 9] & 0x80:
        pos += 3 * (2 << (data[start + 9] & 7))
    pos += 1  # LZW minimum code size
    while data[pos]:
        pos += data[pos] + 1
    return head, data[start : pos + 1]


def encoded_gif(image):
    out = io.BytesIO()
    image.save(out, "GIF")
    return out.getvalue()


def control(disposal, transparent=None):
    packed = disposal << 2 | (1 if transparent is not None else 0)
    return bytes([0x21, 0xF9, 4, packed]) + struct.pack("<H", 2) + bytes([transparent or 0, 0])


def make_gif(path, red, green, blue):
    palette = []
    for i in range(256):
        palette += [(i >> 5) * 255 // 7, (i >> 2 & 7) * 255 // 7, (i & 3) * 255 // 3]
    # 3-3-2 indexes: red's top 3 bits, green's, blue's top 2.
    index = ImageChops.add(
        ImageChops.add(red.point(lambda v: v & 0xE0), green.point(lambda v: v >> 3 & 0x1C)),
        blue.point(lambda v: v >> 6),
    )
    whole = index.convert("P")
    whole.putpalette(palette)
    head, first = gif_parts(encoded_gif(whole))
    out = bytearray(head)
    out += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    out += control(1) + first
    for k in range(1, FRAMES):
        small = tile(k, "P").convert("P")
        small.putpalette(palette)
        _, block = gif_parts(encoded_gif(small))
        block = bytearray(block)
        block[1:5] = struct.pack("<HH", *place(k))
        out += control(k % 3 + 1, 0 if k % 2 else None) + block
    out += b";"
    with open(path, "wb") as f:
        f.write(out)


# ---- PNG and APNG ----


def png_chunks(data):
    pos = 8
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos : pos + 4])
        yield data[pos + 4 : pos + 8], data[pos + 8 : pos + 8 + length]
        pos += 12 + length


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def encoded_png(image):
    out = io.BytesIO()
    image.save(out, "PNG", compress_level=6)
    return out.getvalue()


def make_apng(path, red, green, blue):
    alpha = Image.radial_gradient("L").resize((SIDE, SIDE), Image.BILINEAR).point(lambda v: 255 - v // 2)
    first = encoded_png(Image.merge("RGBA", (red, green, blue, alpha)))
    sequence = 0

    def frame_control(w, h, x, y, dispose, blend):
        nonlocal sequence
        data = struct.pack(">IIIIIHHBB", sequence, w, h, x, y, 2, 100, dispose, blend)
        sequence += 1
        return chunk(b"fcTL", data)

    out = bytearray(first[:8])
    for kind, data in png_chunks(first):
        if kind == b"IHDR":
            out += chunk(kind, data) + chunk(b"acTL", struct.pack(">II", FRAMES, 0))
            out += frame_control(SIDE, SIDE, 0, 0, 0, 0)
        elif kind == b"IDAT":
            out += chunk(kind, data)
    for k in range(1, FRAMES):
        out += frame_control(TILE, TILE, *place(k), k % 3, k % 2)
        for kind, data in png_chunks(encoded_png(tile(k, "RGBA"))):
            if kind == b"IDAT":
                out += chunk(b"fdAT", struct.pack(">I", sequence) + data)
                sequence += 1
    out += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(out)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    red, green, blue = picture()
    Image.merge("RGB", (red, green, blue)).save(os.path.join(folder, "large-still.png"), compress_level=6)
    make_gif(os.path.join(folder, "large-anim.gif"), red, green, blue)
    make_apng(os.path.join(folder, "large-anim.png"), red, green, blue)


if __name__ == "__main__":
    main()
