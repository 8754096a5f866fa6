"""Drawing helpers shared by the skin modules: an RGB canvas, simple shapes, a 5x7 glyph font,
24-bit BMP output and bitmap-list packing through make-bml."""
import importlib.machinery
import importlib.util
import os
import struct

# Yellow marks transparent pixels in glyph strips; magenta-ish corners mark a shaped window's outside.
TRANSPARENT = (255, 255, 0)


class Canvas:
    def __init__(self, w, h, fill=(0, 0, 0)):
        self.w, self.h = w, h
        self.px = [list(fill) * w for _ in range(h)]

    def get(self, x, y):
        row = self.px[y]
        return tuple(row[3 * x:3 * x + 3])

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][3 * x:3 * x + 3] = c

    def fill_rect(self, x, y, w, h, c):
        x0, y0, x1, y1 = max(0, x), max(0, y), min(self.w, x + w), min(self.h, y + h)
        if x1 <= x0:
            return
        span = list(c) * (x1 - x0)
        for yy in range(y0, y1):
            self.px[yy][3 * x0:3 * x1] = span

    def rect(self, x, y, w, h, c):
        self.fill_rect(x, y, w, 1, c)
        self.fill_rect(x, y + h - 1, w, 1, c)
        self.fill_rect(x, y, 1, h, c)
        self.fill_rect(x + w - 1, y, 1, h, c)

    def vgradient(self, x, y, w, h, top, bottom):
        for i in range(h):
            t = i / max(1, h - 1)
            self.fill_rect(x, y + i, w, 1, tuple(round(a + (b - a) * t) for a, b in zip(top, bottom)))

    def round_rect(self, x, y, w, h, r, c):
        """Filled rectangle with corners of radius r."""
        for yy in range(h):
            dy = max(0, r - yy - 1, yy - (h - r))
            inset = r - int((r * r - dy * dy) ** 0.5) if dy else 0
            self.fill_rect(x + inset, y + yy, w - 2 * inset, 1, c)

    def ellipse(self, x, y, w, h, c):
        cx, cy, rx, ry = x + w / 2, y + h / 2, w / 2, h / 2
        for yy in range(y, y + h):
            for xx in range(x, x + w):
                if ((xx + 0.5 - cx) / rx) ** 2 + ((yy + 0.5 - cy) / ry) ** 2 <= 1:
                    self.set(xx, yy, c)

    def line(self, x0, y0, x1, y1, c):
        n = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(n + 1):
            self.set(round(x0 + (x1 - x0) * i / n), round(y0 + (y1 - y0) * i / n), c)

    def blit(self, src, x, y):
        for yy in range(src.h):
            for xx in range(src.w):
                self.set(x + xx, y + yy, src.get(xx, yy))

    def text(self, x, y, s, c, scale=1):
        """5x7 glyphs, one pixel apart; unknown characters draw as a box."""
        for ch in s.upper():
            rows = FONT.get(ch, FONT["?"])
            for ry, bits in enumerate(rows):
                for rx in range(5):
                    if bits & (0x10 >> rx):
                        self.fill_rect(x + rx * scale, y + ry * scale, scale, scale, c)
            x += 6 * scale

    def save_bmp(self, path):
        """Bottom-up 24-bit BMP, rows padded to four bytes."""
        pad = (4 - (self.w * 3) % 4) % 4
        body = bytearray()
        for y in range(self.h - 1, -1, -1):
            row = self.px[y]
            for x in range(self.w):
                r, g, b = row[3 * x:3 * x + 3]
                body += bytes((b, g, r))
            body += b"\0" * pad
        head = struct.pack("<2sIHHI", b"BM", 54 + len(body), 0, 0, 54)
        info = struct.pack("<IiiHHIIiiII", 40, self.w, self.h, 1, 24, 0, len(body), 2835, 2835, 0, 0)
        tmp = path + ".tmp"
        with open(tmp, "wb") as f:
            f.write(head + info + body)
        os.replace(tmp, path)


def text_width(s, scale=1):
    return max(0, 6 * len(s) - 1) * scale


def strip(frames, w, h, draw_frame, background=TRANSPARENT):
    """A horizontal strip of `frames` glyphs of w x h; draw_frame(canvas, index, x0)."""
    c = Canvas(w * frames, h, background)
    for i in range(frames):
        draw_frame(c, i, i * w)
    return c


def pack_bml(out_path, bmp_paths):
    """Packs BMP files in order into a bitmap list, with the same packer the build uses."""
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    loader = importlib.machinery.SourceFileLoader("make_bml", os.path.join(here, "make-bml"))
    spec = importlib.util.spec_from_loader("make_bml", loader)
    mod = importlib.util.module_from_spec(spec)
    loader.exec_module(mod)
    blob = b"KIVOBML1" + struct.pack("<I", len(bmp_paths))
    for p in bmp_paths:
        data = mod.read_bmp(p)
        blob += struct.pack("<I", len(data)) + data
    tmp = out_path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(blob)
    os.replace(tmp, out_path)


FONT = {
    " ": [0, 0, 0, 0, 0, 0, 0],
    "?": [0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04],
    "0": [0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E], "1": [0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E],
    "2": [0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F], "3": [0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E],
    "4": [0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02], "5": [0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E],
    "6": [0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E], "7": [0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08],
    "8": [0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E], "9": [0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C],
    "A": [0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11], "B": [0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E],
    "C": [0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E], "D": [0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C],
    "E": [0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F], "F": [0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10],
    "G": [0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F], "H": [0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11],
    "I": [0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E], "J": [0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C],
    "K": [0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11], "L": [0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F],
    "M": [0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11], "N": [0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11],
    "O": [0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E], "P": [0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10],
    "Q": [0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D], "R": [0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11],
    "S": [0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E], "T": [0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04],
    "U": [0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E], "V": [0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04],
    "W": [0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A], "X": [0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11],
    "Y": [0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04], "Z": [0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F],
    ".": [0, 0, 0, 0, 0, 0x0C, 0x0C], ":": [0, 0x0C, 0x0C, 0, 0x0C, 0x0C, 0],
    "-": [0, 0, 0, 0x1F, 0, 0, 0], "/": [0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x10],
    "+": [0, 0x04, 0x04, 0x1F, 0x04, 0x04, 0], "<": [0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02],
    ">": [0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08], "|": [0x04] * 7,
}
