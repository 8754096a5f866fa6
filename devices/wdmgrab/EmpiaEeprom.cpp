// The EEPROM image of the USB 28xx boxes: reading, checking and programming it.
#include "EmpiaEeprom.h"

#include <algorithm>
#include <cstring>

#include "I2C_Interface.h"
#include "win/clock.h"
#include "win/msgbox.h"
#include "win/strings.h"

namespace EmpiaEeprom {

namespace {

// Composes, writes, verifies and decodes the 256-byte image. buildImage lays fixed bytes, ids,
// option bytes and two name descriptors into a zeroed array; program passes it to writeImage,
// which judges success by reading everything back through readImage. In the other direction
// parseImage reads the board and decodeImage extracts the ids, names and codes. Tuner ids are
// stored as one-byte codes, with separate tables for each direction because that mapping is not
// one to one.
constexpr uint8_t kFixed16[16] = {0x00, 0x00, 0x06, 0x57, 0x6E, 0x00, 0x00, 0x00,
                                  0x60, 0xF4, 0x00, 0x00, 0x02, 0x02, 0x00, 0x00};
// These fill bytes 50 to 55 and end just before byte 56, which buildImage sets from the TV system.
constexpr uint8_t kFixed50[6] = {0x20, 0x40, 0x20, 0x80, 0x00, 0x20};
constexpr UINT kWriteErrorStyle =
    MB_OKCANCEL | MB_ICONWARNING | MB_SYSTEMMODAL | MB_TOPMOST | MB_SETFOREGROUND;

struct CodePair {
    int tunerId, code;
};
// Tuner ids 2136 and 12363 both map to code 28, so this table cannot simply be searched backwards.
constexpr CodePair kWriteCodes[] = {
    {48, 53},    {49, 54},    {1216, 16},  {1236, 17},  {1246, 18},  {1256, 19},  {2136, 28},  {12560, 21},
    {21160, 22}, {21161, 23}, {21164, 24}, {21166, 30}, {21167, 34}, {12363, 28}, {12365, 32},
};
// Each code appears once here. Code 28 resolves to 12363, so an image built for tuner 2136 decodes
// as 12363.
constexpr CodePair kReadCodes[] = {
    {1216, 16},  {1236, 17},  {1246, 18},  {1256, 19},  {12560, 21}, {21160, 22}, {21161, 23},
    {21164, 24}, {12363, 28}, {21166, 30}, {12365, 32}, {21167, 34}, {48, 53},    {49, 54},
};

// The UTF-16LE text from `at`, at most `bytes` bytes and never past the image, to narrow text.
std::string textAt(const Image& image, int at, int bytes) {
    std::wstring w;
    // The limit is the smallest of the given length, 128 bytes and the end of the image, so a wild
    // length byte cannot lead outside the array.
    const int end = std::min(kSize, at + std::min(bytes, kNameLimit));
    for (int i = at; i + 1 < end; i += 2) {
        const wchar_t c =
            static_cast<wchar_t>(image[static_cast<size_t>(i)] | image[static_cast<size_t>(i) + 1] << 8);
        if (c == 0) break;
        w.push_back(c);
    }
    std::string s = kivo::win::toUtf8(w);
    // Up to 64 characters can grow when converted to UTF-8; the cut at 127 bytes leaves room for a
    // terminator in a 128-byte field.
    if (s.size() > static_cast<size_t>(kNameLimit - 1)) s.resize(kNameLimit - 1);
    return s;
}

}  // namespace

int tunerTypeToCode(int tunerId) {
    for (const CodePair& p : kWriteCodes)
        if (p.tunerId == tunerId) return p.code;
    // No table entry uses code 0, so 0 stands for an unknown tuner in both directions.
    return 0;
}

int codeToTunerType(int code) {
    for (const CodePair& p : kReadCodes)
        if (p.code == code) return p.tunerId;
    return 0;
}

int standardBits(int tvSystem) {
    switch (tvSystem) {
        case 0x4211:
            return 0x10;
        case 0x8211:
            return 0x80;
        case 0x9211:
            return 0x20;
        case 0xC122:
            return 0x01;
        case 0xC522:
            return 0x02;
        case 0xC222:
            return 0x04;
        case 0xA211:
        case 0xC211:
        case 0xC111:
        case 0xC112:
        case 0xC212:
        case 0x4241:
        case 0x9241:
        case 0x8241:
        case 0x1241:
        case 0x2241:
            return 0x00;
        // An unlisted system gets the same bits as 0xC122, not zero.
        default:
            return 0x01;
    }
}

// Text that does not fit is cut to whole characters. The room must be at least 4, because the
// header and the terminator are written even for no characters. Seven characters give 2 * 7 + 4 =
// 18 bytes, and the first byte holds that length.
int putUsbString(const std::string& text, uint8_t* dest, int room) {
    const std::wstring w = kivo::win::toWide(text);
    // The descriptor (two header bytes, the characters, two zero bytes) stays inside its room.
    const int n = std::max(0, std::min(static_cast<int>(w.size()), (room - 4) / 2));
    dest[0] = static_cast<uint8_t>(2 * n + 4);
    dest[1] = 0x03;
    for (int i = 0; i < n; ++i) {
        // Only the low 16 bits are stored, whatever the width of wchar_t.
        const unsigned c = static_cast<unsigned>(w[static_cast<size_t>(i)]) & 0xFFFF;
        dest[2 + 2 * i] = static_cast<uint8_t>(c);
        dest[3 + 2 * i] = static_cast<uint8_t>(c >> 8);
    }
    dest[2 + 2 * n] = 0;
    dest[3 + 2 * n] = 0;
    return 2 * n + 4;
}

Image buildImage(int, int vendorId, int productId, const std::string& manufacturer,
                 const std::string& product, int tunerId, int tvSystem, int mtsChipCode) {
    Image im{};
    im[0] = 0x1A, im[1] = 0xEB, im[2] = 0x67, im[3] = 0x95;
    // This starting value is adjusted by the sound-chip branches and stored in bytes 8 and 9 only
    // after them.
    unsigned config = 0x0018;
    im[11] = 0x03;
    std::memcpy(&im[16], kFixed16, sizeof kFixed16);
    im[32] = 0x16;
    im[34] = 0x01;
    im[35] = 0x02;
    std::memcpy(&im[50], kFixed50, sizeof kFixed50);
    im[57] = 0x01;
    im[4] = static_cast<uint8_t>(vendorId), im[5] = static_cast<uint8_t>(vendorId >> 8);
    im[6] = static_cast<uint8_t>(productId), im[7] = static_cast<uint8_t>(productId >> 8);
    im[39] = static_cast<uint8_t>(mtsChipCode);
    im[40] = 0xB8;
    if (mtsChipCode == 136) {
        im[34] = 0x10, im[35] = 0x10, im[32] |= 0x08;
        // For chip 136, 0x0018 becomes 0x0028; the 182 branch leaves it at 0x0018.
        config = (config & ~0x0010u) | 0x0020u;
    } else if (mtsChipCode == 182) {
        im[34] = 0x01, im[35] = 0x02, im[32] |= 0x08;
        config = (config | 0x0010u) & ~0x0020u;
    } else if (vendorId == 0x0411) {
        im[35] = 0x01;
    }
    im[8] = static_cast<uint8_t>(config), im[9] = static_cast<uint8_t>(config >> 8);
    im[56] = static_cast<uint8_t>(standardBits(tvSystem));
    // Both descriptors share the string area; the product's gets what the manufacturer's leaves.
    const int e = putUsbString(manufacturer, &im[kStringArea], kStringAreaSize - 4);
    const int f = putUsbString(product, &im[static_cast<size_t>(kStringArea + e)], kStringAreaSize - e);
    im[14] = kStringArea, im[15] = static_cast<uint8_t>(e);
    im[12] = static_cast<uint8_t>(kStringArea + e), im[13] = static_cast<uint8_t>(f);
    im[10] = static_cast<uint8_t>(tunerTypeToCode(tunerId));
    // This comes last so that tuners 48 and 49 override whatever the sound-chip or vendor branches
    // put in byte 35.
    if (tunerId == 48 || tunerId == 49) im[35] = 0x01;
    return im;
}

bool readImage(I2C_Interface* bus, uint8_t* buffer, int n) {
    n = std::clamp(n, 0, kSize);
    std::memset(buffer, 0, static_cast<size_t>(n));
    if (!bus) return false;
    bool all = true;
    // Only whole units are read; if n is not a multiple of 4, the remaining bytes stay 0.
    for (int i = 0; i < n / 4; ++i) {
        int v = 0;
        if (!bus->readRegister(kAddress, 24, 4 * i, &v)) {
            all = false;
            continue;
        }
        // The lowest byte of the value comes first in memory: 0x9567EB1A yields 1A EB 67 95, the
        // opening bytes of a built image.
        for (int b = 0; b < 4; ++b)
            buffer[4 * i + b] = static_cast<uint8_t>(static_cast<unsigned>(v) >> (8 * b));
    }
    return all;
}

bool writeImage(I2C_Interface* bus, const uint8_t* image, int n) {
    n = std::clamp(n, 0, kSize);
    if (bus)
        for (int i = 0; i < n / 4; ++i) {
            const uint8_t* u = image + 4 * i;
            const unsigned v = u[0] | u[1] << 8 | u[2] << 16 | static_cast<unsigned>(u[3]) << 24;
            bus->writeRegister(kAddress, 24, 4 * i, static_cast<int>(v));
            // An EEPROM needs time to finish a write before it takes the next one. A full image
            // has 64 units, so the pauses alone add up to at least 640 ms.
            Sleep(10);
        }
    Image back{};
    // The results of the single writes are not collected; this read-back decides. A null bus fails
    // here too and ends in the error box.
    const bool read = readImage(bus, back.data(), n);
    const bool same = read && std::memcmp(back.data(), image, static_cast<size_t>(n)) == 0;
    if (!same) {
        MessageBeep(MB_OK);
        MessageBoxA(nullptr, "Eprom Write Error", "Eprom Write Error", kWriteErrorStyle);
    }
    return same;
}

bool program(I2C_Interface* bus, int chipModel, int vendorId, int productId, const std::string& manufacturer,
             const std::string& product, int tunerId, int tvSystem, int mtsChipCode) {
    const Image im =
        buildImage(chipModel, vendorId, productId, manufacturer, product, tunerId, tvSystem, mtsChipCode);
    return writeImage(bus, im.data(), kSize);
}

Parsed decodeImage(const Image& im) {
    Parsed p;
    p.vendorId = im[4] | im[5] << 8;
    p.productId = im[6] | im[7] << 8;
    p.mtsChipCode = im[39];
    p.firstName = textAt(im, kStringArea + 2, im[kStringArea]);
    // The second name is the descriptor that bytes 12 and 13 describe (the product's).
    const int at = im[12], len = im[13];
    // The length includes the 2-byte header and the 2-byte terminator: 22 leaves 18 bytes, or nine
    // characters. The start is checked because it comes from the board.
    if (at >= 2 && at + 2 < kSize && len > 4) p.secondName = textAt(im, at + 2, len - 4);
    p.tunerId = codeToTunerType(im[10]);
    return p;
}

Parsed parseImage(I2C_Interface* bus) {
    Image im{};
    // Units that could not be read stay 0 and are decoded like that, so a null bus yields zero ids
    // and tuner 0.
    readImage(bus, im.data(), kSize);
    Parsed p = decodeImage(im);
    if (bus && im[40] == 0) {
        bus->writeRegister(kAddress, 0, 40, 0xB8);
        Sleep(10);
    }
    return p;
}

}  // namespace EmpiaEeprom
