"""The sound-capture setting program's sound-path pictures: for each board family, the path through
the PC's sound card and the path through the board's own audio device."""
from skinlib import Canvas, text_width

W, H = 481, 181
BACK_TOP, BACK_BOTTOM = (236, 242, 250), (196, 210, 230)
BOX, EDGE, INK, WIRE = (255, 255, 255), (60, 80, 120), (20, 30, 60), (200, 60, 40)

FAMILIES = {
    "Usb": ("USB BOX", "USB AUDIO"),
    "KELxxx": ("TV CARD", "PCI AUDIO"),
    "NV_VGA": ("VGA CARD", "PCI AUDIO"),
}
OWN_SUFFIX = {"Usb": "Usb_UsbSound.bmp", "KELxxx": "KELxxx_PciSound.bmp", "NV_VGA": "NV_VGA_PciSound.bmp"}

OUTPUTS = []
for family in FAMILIES:
    OUTPUTS += [f"Skin/{family}_SoundCard.bmp", f"Skin/{OWN_SUFFIX[family]}"]


def box(c, x, y, w, h, label):
    c.round_rect(x, y, w, h, 6, EDGE)
    c.round_rect(x + 2, y + 2, w - 4, h - 4, 5, BOX)
    c.text(x + (w - text_width(label, 2)) // 2, y + (h - 14) // 2, label, INK, 2)


def arrow(c, x0, x1, y):
    for dy in (-1, 0, 1):
        c.line(x0, y + dy, x1, y + dy, WIRE)
    for i in range(7):
        c.line(x1 - i, y - i, x1 - i, y + i, WIRE)


def picture(board, middle, title):
    c = Canvas(W, H)
    c.vgradient(0, 0, W, H, BACK_TOP, BACK_BOTTOM)
    c.text((W - text_width(title, 2)) // 2, 14, title, INK, 2)
    box(c, 12, 70, 130, 60, board)
    box(c, 176, 70, 130, 60, middle)
    box(c, 340, 70, 128, 60, "PC")
    arrow(c, 142, 175, 100)
    arrow(c, 306, 339, 100)
    return c


def draw(out):
    for family, (board, own) in FAMILIES.items():
        picture(board, "SOUND CARD", "LINE IN OF THE PC").save_bmp(out(f"Skin/{family}_SoundCard.bmp"))
        picture(board, own, "AUDIO OF THE BOARD").save_bmp(out(f"Skin/{OWN_SUFFIX[family]}"))
