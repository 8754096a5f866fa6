# Reads a 24-bit BMP and prints the outline rectangles "left top right bottom", one per line: per
# row the first run of pixels unlike pixel (0, 0), runs of one pixel left out, a run reaching the
# right edge ending there.
import struct
import sys

data = open(sys.argv[1], "rb").read()
offset = struct.unpack_from("<I", data, 10)[0]
width, height = struct.unpack_from("<ii", data, 18)
assert struct.unpack_from("<H", data, 28)[0] == 24
rows = abs(height)
stride = (width * 3 + 3) // 4 * 4


def pixel(x, y):
    row = rows - 1 - y if height > 0 else y
    at = offset + row * stride + x * 3
    return data[at:at + 3]


transparent = pixel(0, 0)
for y in range(rows):
    start = next((x for x in range(width) if pixel(x, y) != transparent), None)
    if start is None:
        continue
    end = next((x for x in range(start + 1, width) if pixel(x, y) == transparent), width)
    if end - start > 1:
        print(start, y, end, y + 1)
