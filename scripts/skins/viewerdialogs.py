"""The viewer dialogs' pictures: each borderless dialog's background (its outline through the colour
of pixel 0, 0), the shared glyph list Dialogs/dialogGlyphs.bml (box, button, slider track, thumb) and
the about box's board pictures."""
import os
import tempfile

from skinlib import Canvas, pack_bml, strip

OUTSIDE = (255, 0, 255)
TOP, BOTTOM = (70, 82, 110), (28, 32, 46)
TITLE = (40, 48, 70)
INK = (220, 228, 240)
KEY, KEY_DOWN, KEY_DISABLED = (70, 80, 102), (40, 46, 60), (84, 84, 84)
LIME, GREY = (40, 230, 60), (140, 140, 140)

# File, size and title of each dialog's background.
BACKGROUNDS = [
    ("Dialogs/captureSetting.bmp", 353, 388, "CAPTURE"),
    ("Dialogs/recordPath.bmp", 353, 345, "RECORD PATH"),
    ("Dialogs/videoSource.bmp", 300, 230, "SOURCE"),
    ("Dialogs/videoSetting.bmp", 320, 300, "COLOR"),
    ("Dialogs/tunerSetup.bmp", 420, 330, "TUNER"),
]
ABOUT_IDS = [101, 111, 150, 160, 222, 301, 302, 400, 600, 602, 608, 618, 660, 680, 700, 701, 800, 835,
             850, 855, 880, 3001, 6801]

OUTPUTS = ([b[0] for b in BACKGROUNDS] + ["Dialogs/dialogGlyphs.bml", "about.bmp"] +
           [f"Ab{i}.bmp" for i in ABOUT_IDS])


def background(w, h, title):
    c = Canvas(w, h, OUTSIDE)
    c.round_rect(0, 0, w, h, 12, TOP)
    inner = Canvas(w, h, OUTSIDE)
    inner.round_rect(0, 0, w, h, 12, (1, 1, 1))
    c.vgradient(0, 0, w, h, TOP, BOTTOM)
    for y in range(h):
        for x in range(w):
            if inner.get(x, y) == OUTSIDE:
                c.set(x, y, OUTSIDE)
    c.fill_rect(8, 4, w - 16, 24, TITLE)
    c.text(w - 8 - 6 * len(title) * 1, 12, title, GREY)
    return c


def boxes():
    def frame(c, i, x0):
        colour = KEY if i < 2 else KEY_DISABLED
        c.rect(x0 + 2, 3, 13, 13, colour)
        if i % 2 == 1:
            c.fill_rect(x0 + 5, 6, 7, 7, LIME if i < 2 else GREY)
    return strip(4, 18, 18, frame)


def button():
    def frame(c, i, x0):
        c.round_rect(x0, 0, 80, 26, 6, [KEY, KEY_DOWN, KEY_DISABLED][i])
    return strip(3, 80, 26, frame)


def track():
    c = Canvas(200, 20, (255, 255, 0))
    c.fill_rect(0, 8, 200, 4, KEY_DOWN)
    return c


def thumb():
    def frame(c, i, x0):
        c.round_rect(x0 + 1, 1, 10, 18, 3, [INK, LIME][i])
    return strip(2, 12, 20, frame)


def about(title):
    c = Canvas(400, 300, (255, 255, 255))
    c.vgradient(0, 0, 400, 120, TOP, BOTTOM)
    c.text(20, 40, "KIVO", INK, scale=4)
    c.text(20, 150, title, TITLE, scale=2)
    return c


def draw(out):
    for path, w, h, title in BACKGROUNDS:
        background(w, h, title).save_bmp(out(path))
    with tempfile.TemporaryDirectory() as tmp:
        paths = []
        for i, make in enumerate([boxes, button, track, thumb]):
            p = os.path.join(tmp, f"{i}.bmp")
            make().save_bmp(p)
            paths.append(p)
        pack_bml(out("Dialogs/dialogGlyphs.bml"), paths)
    about("TV CAPTURE").save_bmp(out("about.bmp"))
    for i in ABOUT_IDS:
        about(f"MODEL {i}").save_bmp(out(f"Ab{i}.bmp"))
