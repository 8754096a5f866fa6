"""The schedule editor's skin: the three forms' pictures and their bitmap lists of buttons, format
buttons and check boxes."""
import os

from skinlib import Canvas, pack_bml, strip, text_width

DIR = "Skin/timerbook/"
FORMS = {"ReservDataForm": (435, 437), "ReservationForm": (435, 493), "ReservNextForm": (435, 463)}
LISTS = {
    "ReservDataBmpList": ["NEW", "EDIT", "DELETE", "OK", "CANCEL"],
    "ReservationBmpList": ["NEXT", "CLEAR"],
    "ReservNextBmpList": ["<radio>", "<check>", "PREV", "OK", "CLEAR"],
}
OUTPUTS = [DIR + n + ".bmp" for n in FORMS] + [DIR + n + ".bml" for n in LISTS]

OUTSIDE = (255, 0, 255)
EDGE = (28, 40, 72)
TITLE_TOP, TITLE_BOTTOM = (70, 100, 170), (36, 56, 110)
BODY_TOP, BODY_BOTTOM = (214, 222, 238), (176, 188, 214)
PANEL = (232, 236, 246)


def form_picture(w, h):
    """A rounded panel with a title band; the corners keep the outside colour of pixel (0, 0)."""
    c = Canvas(w, h, OUTSIDE)
    c.round_rect(0, 0, w, h, 12, EDGE)
    body = Canvas(w - 4, h - 4)
    body.vgradient(0, 0, body.w, body.h, BODY_TOP, BODY_BOTTOM)
    body.vgradient(0, 0, body.w, 28, TITLE_TOP, TITLE_BOTTOM)
    # Rounded inner corners: blit row by row where the edge's round rect is filled.
    inner = Canvas(w - 4, h - 4, OUTSIDE)
    inner.round_rect(0, 0, inner.w, inner.h, 10, (0, 0, 0))
    for y in range(inner.h):
        for x in range(inner.w):
            if inner.get(x, y) != OUTSIDE:
                c.set(x + 2, y + 2, body.get(x, y))
    c.fill_rect(14, 40, w - 28, 1, EDGE)
    return c


def button_strip(label):
    """Two glyphs, up and pressed, of a 60 x 24 button."""
    def frame(c, i, x0):
        top, bottom = ((250, 250, 255), (170, 184, 214)) if i == 0 else ((150, 164, 200), (220, 228, 244))
        c.round_rect(x0, 0, 60, 24, 5, EDGE)
        c.vgradient(x0 + 2, 2, 56, 20, top, bottom)
        c.text(x0 + (60 - text_width(label)) // 2 + i, 9 + i, label, EDGE)
    return strip(2, 60, 24, frame)


def mark_strip(kind):
    """Two glyphs of 16 x 16, off and on, of a format button or a check box."""
    def frame(c, i, x0):
        if kind == "<radio>":
            c.ellipse(x0 + 1, 1, 14, 14, EDGE)
            c.ellipse(x0 + 3, 3, 10, 10, PANEL)
            if i:
                c.ellipse(x0 + 5, 5, 6, 6, (200, 40, 40))
        else:
            c.fill_rect(x0 + 1, 1, 14, 14, EDGE)
            c.fill_rect(x0 + 3, 3, 10, 10, PANEL)
            if i:
                c.line(x0 + 4, 8, x0 + 7, 11, (200, 40, 40))
                c.line(x0 + 7, 11, x0 + 12, 4, (200, 40, 40))
    return strip(2, 16, 16, frame)


def draw(out):
    for name, (w, h) in FORMS.items():
        form_picture(w, h).save_bmp(out(DIR + name + ".bmp"))
    for name, labels in LISTS.items():
        paths = []
        for i, label in enumerate(labels):
            picture = mark_strip(label) if label.startswith("<") else button_strip(label)
            path = out(DIR + "parts/" + name + "_%d.bmp" % i)
            picture.save_bmp(path)
            paths.append(path)
        pack_bml(out(DIR + name + ".bml"), paths)
        for p in paths:
            os.remove(p)
    os.rmdir(os.path.dirname(out(DIR + "parts/x")))
