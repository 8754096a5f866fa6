"""The FM radio player's default skin: the window's background (key colour green outside its rounded
edge), the display picture and one four-frame strip per button (idle, hover, pressed, disabled)."""
from skinlib import Canvas, text_width

KEY = (0, 255, 0)
W, H = 320, 200
BW, BH = 26, 18
FACE, EDGE, INK = (60, 70, 90), (20, 24, 30), (230, 235, 240)
FRAMES = [(70, 80, 100), (100, 115, 140), (40, 45, 60), (90, 90, 90)]

# name, label: the buttons the layout names (layout.xml holds their places).
BUTTONS = [(f"n{i}", str(i)) for i in range(10)] + [(f"p{i}", f"P{i}") for i in range(1, 11)] + [
    ("del", "FX"), ("save", "SV"), ("tup", ">>"), ("tdw", "<<"), ("play", "PL"), ("stop", "ST"),
    ("rec", "RC"), ("pause", "PA"), ("open", "OP"), ("set", "SE"), ("vol", "VO"), ("rep", "RP"),
    ("min", "MN"), ("close", "X"), ("vup", "+"), ("vdw", "-")]

OUTPUTS = ["Skins/default/back.bmp", "Skins/default/display.bmp"] + [
    f"Skins/default/{n}.bmp" for n, _ in BUTTONS]


def button(label):
    c = Canvas(BW * 4, BH, KEY)
    for i, col in enumerate(FRAMES):
        c.round_rect(i * BW, 0, BW, BH, 4, EDGE)
        c.round_rect(i * BW + 1, 1, BW - 2, BH - 2, 3, col)
        c.text(i * BW + (BW - text_width(label)) // 2, (BH - 7) // 2, label, INK if i != 3 else (150, 150, 150))
    return c


def draw(out):
    back = Canvas(W, H, KEY)
    back.round_rect(0, 0, W, H, 16, EDGE)
    back.round_rect(2, 2, W - 4, H - 4, 14, FACE)
    back.text(20, 6, "TUNELY FM", INK)
    back.save_bmp(out("Skins/default/back.bmp"))
    disp = Canvas(200, 74, (180, 200, 190))
    disp.rect(0, 0, 200, 74, (120, 140, 130))
    disp.save_bmp(out("Skins/default/display.bmp"))
    for name, label in BUTTONS:
        button(label).save_bmp(out(f"Skins/default/{name}.bmp"))
