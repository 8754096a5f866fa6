#!/usr/bin/env python3
"""Reads a USB 28xx box EEPROM image as the bridge does at power-up: the USB identity, the two USB
string descriptors (type 0x03, UTF-16LE) that bytes 12-15 point at, the board bytes, and whether the
fixed configuration bytes are in place. Prints key=value lines."""
import struct
import sys


def descriptor(image, offset, length):
    if offset + 2 > len(image) or length < 2:
        return None
    if image[offset] != length or image[offset + 1] != 0x03:
        return None
    text = image[offset + 2:offset + length]
    return text.decode("utf-16-le").rstrip("\x00")


def main(path):
    image = open(path, "rb").read()
    if len(image) != 256:
        print("error=size %d" % len(image))
        return 1
    vendor, product = struct.unpack_from("<HH", image, 4)
    fixed = (image[0:4] == bytes([0x1A, 0xEB, 0x67, 0x95]) and image[11] == 0x03
             and image[16:32] == bytes([0, 0, 6, 0x57, 0x6E, 0, 0, 0, 0x60, 0xF4, 0, 0, 2, 2, 0, 0])
             and image[50:56] == bytes([0x20, 0x40, 0x20, 0x80, 0x00, 0x20]) and image[57] == 0x01
             and image[40] == 0xB8 and image[14] == 106)
    manufacturer = descriptor(image, image[14], image[15])
    name = descriptor(image, image[12], image[13])
    print("vendor=%d" % vendor)
    print("product=%d" % product)
    print("manufacturer=%s" % ("<bad>" if manufacturer is None else manufacturer))
    print("name=%s" % ("<bad>" if name is None else name))
    print("fixed=%d" % (1 if fixed else 0))
    print("tuner=%d" % image[10])
    print("byte35=%d" % image[35])
    print("mts=%d" % image[39])
    print("standard=%d" % image[56])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
