"""The viewer's default skin: the main window's face and every control's glyph strip packed into
Skin/qvSkin.bml (in the order data/viewer/Skin/qvSkin.yml indexes them), the video window's
background, the launcher's splash and the caption button's fallback logo."""
import os
import tempfile

from skinlib import Canvas, pack_bml, strip, text_width

OUTPUTS = ["Skin/qvSkin.bml", "videoWin.bmp", "logo.bmp", "QvApLogo.bmp"]

# Pixel (0, 0) of the face: every pixel of this colour outside the outline is not part of the window.
OUTSIDE = (255, 0, 255)
FACE_TOP, FACE_BOTTOM = (92, 104, 128), (38, 44, 60)
PANEL = (24, 28, 40)
KEY, KEY_DOWN, KEY_HOVER, KEY_DISABLED = (70, 80, 102), (40, 46, 60), (104, 118, 150), (84, 84, 84)
INK, INK_LIT, INK_DISABLED = (220, 228, 240), (255, 200, 40), (140, 140, 140)
RED, GREEN, BLUE = (230, 40, 40), (40, 210, 80), (60, 140, 250)

FACE_W, FACE_H = 620, 160


def face():
    c = Canvas(FACE_W, FACE_H, OUTSIDE)
    # The title tab above the body, then the body; each row of the two is one run.
    c.round_rect(24, 12, 240, 30, 8, FACE_TOP)
    c.vgradient(6, 32, 608, 124, FACE_TOP, FACE_BOTTOM)
    body = Canvas(608, 124, OUTSIDE)
    body.round_rect(0, 0, 608, 124, 16, (1, 1, 1))
    for y in range(124):
        for x in range(608):
            if body.get(x, y) == OUTSIDE:
                c.set(6 + x, 32 + y, OUTSIDE)
    c.text(36, 18, "KIVO TV", INK)
    # Recesses behind the displays and the key groups.
    for x, y, w, h in [(35, 41, 120, 40), (150, 40, 287, 17), (43, 85, 63, 48), (105, 85, 46, 48),
                       (149, 85, 45, 48), (195, 84, 218, 34), (194, 115, 124, 19), (330, 97, 95, 21),
                       (355, 115, 78, 19), (433, 55, 64, 82), (492, 62, 76, 78), (526, 38, 46, 17)]:
        c.fill_rect(x, y, w, h, PANEL)
    return c


def label(c, x0, w, h, s, ink, scale=1):
    c.text(x0 + (w - text_width(s, scale)) // 2, (h - 7 * scale) // 2, s, ink, scale)


def key_strip(w, h, s, icon=None):
    """Five glyphs: up, pressed, hover, hover pressed (and selected), disabled."""
    looks = [(KEY, INK), (KEY_DOWN, INK), (KEY_HOVER, INK), (KEY_DOWN, INK_LIT), (KEY_DISABLED, INK_DISABLED)]

    def frame(c, i, x0):
        fill, ink = looks[i]
        c.round_rect(x0, 0, w, h, min(3, h // 3), fill)
        if icon:
            icon(c, x0, w, h, ink)
        elif s:
            label(c, x0, w, h, s, ink)

    return strip(5, w, h, frame)


def triangle(right):
    def draw(c, x0, w, h, ink):
        n = h // 2 - 2
        cx = x0 + w // 2
        for i in range(-n, n + 1):
            span = n - abs(i)
            if right:
                c.fill_rect(cx - n // 2, h // 2 + i, span + 1, 1, ink)
            else:
                c.fill_rect(cx + n // 2 - span, h // 2 + i, span + 1, 1, ink)
    return draw


def record_icon(c, x0, w, h, ink):
    c.ellipse(x0 + w // 2 - 4, h // 2 - 4, 9, 9, RED if ink != INK_DISABLED else ink)


def record_play_icon(c, x0, w, h, ink):
    c.ellipse(x0 + 5, h // 2 - 3, 7, 7, RED if ink != INK_DISABLED else ink)
    triangle(True)(c, x0 + 6, w - 6, h, ink)


def pause_icon(c, x0, w, h, ink):
    c.fill_rect(x0 + w // 2 - 4, 4, 3, h - 8, ink)
    c.fill_rect(x0 + w // 2 + 1, 4, 3, h - 8, ink)


def stop_icon(c, x0, w, h, ink):
    c.fill_rect(x0 + w // 2 - 4, h // 2 - 4, 9, 9, ink)


def volume_image():
    """Sixteen glyphs; glyph g lights the g lowest of the fifteen bars."""
    lefts = [0, 0, 0, 1, 2, 3, 4, 6, 8, 10, 13, 16, 20, 26, 33]
    rights = [55, 55, 53, 49, 45, 43, 40, 40, 38, 38, 39, 40, 40, 41, 44]

    def frame(c, g, x0):
        c.fill_rect(x0, 0, 56, 74, PANEL)
        for i in range(15):
            lit = (i + 1) + g >= 16
            c.fill_rect(x0 + lefts[i], 5 * i + 1, max(1, rights[i] - lefts[i]), 3, GREEN if lit else (50, 60, 70))

    return strip(16, 56, 74, frame)


def two_state(w, h, s):
    def frame(c, i, x0):
        c.fill_rect(x0, 0, w, h, PANEL)
        label(c, x0, w, h, s, INK_LIT if i else (90, 96, 110))

    return strip(2, w, h, frame)


def slider_back():
    c = Canvas(275, 9, PANEL)
    c.fill_rect(0, 4, 275, 1, (70, 80, 102))
    return c


def slider_track():
    c = Canvas(275, 9, PANEL)
    for x in range(0, 275, 25):
        c.fill_rect(x, 2, 1, 5, (90, 100, 120))
    return c


def slider_thumb():
    def frame(c, i, x0):
        c.round_rect(x0, 0, 11, 9, 3, [INK, INK_LIT, KEY_DISABLED][i])

    return strip(3, 11, 9, frame)


def mute_image():
    def frame(c, i, x0):
        c.fill_rect(x0, 0, 11, 11, PANEL)
        c.text(x0 + 3, 2, "M", RED if i else (90, 96, 110))

    return strip(2, 11, 11, frame)


def record_status():
    def frame(c, i, x0):
        c.fill_rect(x0, 0, 32, 7, PANEL)
        c.text(x0 + 7, 0, "REC", RED if i else (70, 70, 80))

    return strip(2, 32, 7, frame)


def play_status():
    def frame(c, i, x0):
        c.fill_rect(x0, 0, 44, 12, PANEL)
        label(c, x0, 44, 12, ["STOP", "PLAY", "PAUSE"][i], [INK_DISABLED, GREEN, INK_LIT][i])

    return strip(3, 44, 12, frame)


def caption_logo():
    def frame(c, i, x0):
        c.round_rect(x0, 0, 112, 32, 6, (30, 40, 70) if i != 1 else (60, 60, 60))
        label(c, x0, 112, 32, "KIVO QV", INK if i != 1 else INK_DISABLED, 2)

    return strip(5, 112, 32, frame)


# The skin list in index order.
BITMAPS = [
    face,
    lambda: key_strip(31, 18, "", record_icon),
    slider_back,
    slider_track,
    slider_thumb,
    lambda: key_strip(31, 18, "", record_play_icon),
    lambda: key_strip(31, 18, "", triangle(True)),
    lambda: key_strip(31, 18, "", pause_icon),
    lambda: key_strip(31, 18, "", stop_icon),
    lambda: key_strip(31, 18, "<<"),
    lambda: key_strip(31, 18, ">>"),
    volume_image,
    lambda: key_strip(72, 36, "VOL +"),
    lambda: key_strip(72, 35, "VOL -"),
    lambda: key_strip(11, 11, "-"),
    lambda: key_strip(11, 11, "?"),
    lambda: key_strip(11, 11, "X"),
    mute_image,
    lambda: key_strip(55, 9, "AIR"),
    lambda: key_strip(55, 9, "CATV"),
    lambda: key_strip(55, 9, "AV"),
    lambda: key_strip(55, 9, "S-VIDEO"),
] + [lambda d=d: key_strip(11, 9, str(d)) for d in range(10)] + [
    lambda: key_strip(11, 9, "R"),
    lambda: key_strip(11, 9, "E"),
    lambda: key_strip(17, 13, "T"),
    lambda: key_strip(17, 13, "C"),
    lambda: key_strip(17, 13, "S"),
    lambda: key_strip(17, 13, "V"),
    lambda: key_strip(17, 13, "F"),
    lambda: key_strip(17, 13, "I"),
    lambda: key_strip(17, 13, "<>"),
    lambda: key_strip(37, 13, "CH+"),
    lambda: key_strip(37, 13, "CH-"),
    record_status,
    play_status,
    lambda: two_state(26, 12, "TOP"),
    lambda: two_state(26, 12, "TV"),
    lambda: key_strip(29, 29, "M"),
]


def video_background():
    c = Canvas(320, 240, (16, 20, 32))
    c.text(160 - text_width("NO VIDEO", 3) // 2, 110, "NO VIDEO", (90, 100, 130), 3)
    return c


def splash():
    c = Canvas(472, 333, (16, 24, 48))
    c.vgradient(0, 0, 472, 333, (40, 60, 110), (10, 14, 30))
    c.text(236 - text_width("KIVO TV", 6) // 2, 130, "KIVO TV", INK, 6)
    c.text(236 - text_width("STARTING", 2) // 2, 200, "STARTING", INK_LIT, 2)
    return c


def draw(out):
    with tempfile.TemporaryDirectory() as tmp:
        paths = []
        for i, make in enumerate(BITMAPS):
            path = os.path.join(tmp, f"{i:02d}.bmp")
            make().save_bmp(path)
            paths.append(path)
        pack_bml(out("Skin/qvSkin.bml"), paths)
    video_background().save_bmp(out("videoWin.bmp"))
    splash().save_bmp(out("logo.bmp"))
    caption_logo().save_bmp(out("QvApLogo.bmp"))
