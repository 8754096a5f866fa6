// The tuner diagnostic file, read back by Python as the support tools read it.
#include <gtest/gtest.h>

#include <string>

#include "IChannelProp.h"
#include "ITunerSysManager.h"
#include "TunerCom.h"
#include "TunerFile.h"
#include "kivotest/TestEnv.h"
#include "win/files.h"

namespace {

// Gives the path that the Python reader gets as its argument. The buffer starts zeroed so that it
// holds a terminated string whatever the folder call writes, and the test puts the path in quotes
// because a desktop folder may have spaces in it.
std::string desktopFile() {
    char desktop[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, CSIDL_DESKTOP, nullptr, 0, desktop);
    return std::string(desktop) + "/tuner.txt";
}

// Checks every line ending, the section order, one line per channel of each table with its quoted
// texts, and that the tuner's divider (the first two PLL bytes) grows with the tuned frequency.
constexpr const char* READER = R"PY(
import re, sys
data = open(sys.argv[1], 'rb').read()
assert data.endswith(b'\r\n'), 'last line'
lines = data.split(b'\r\n')[:-1]
assert all(b'\n' not in l and b'\r' not in l for l in lines), 'bare line ends'
text = [l.decode('latin-1') for l in lines]
assert text[0] == '[CountryInfo] ', text[0]
keys = [t.split(' = ')[0] for t in text[1:11]]
assert keys == ['HardwareId', 'RemoteType', 'CountryId', 'TunerManufacture', 'TunerModal', 'AirTunerSystem',
                'CableTunerSystem', 'AirChannelSys', 'CatvChannelSys', 'ScanChType'], keys
assert text[1] == 'HardwareId = 800', text[1]
assert re.match(r'^CountryId = \d+ \(.+\)$', text[3]), text[3]
assert 'Error' not in text[4] and 'Error' not in text[5], 'the tuner module is named'
assert text[10] in ('ScanChType = SCAN_BY_TABLE', 'ScanChType = SCAN_BY_FREQ'), text[10]
line = re.compile(r'^(\d+) = (\d+), (\d+), ([01]), "([^"]*)", "([^"]*)" I2C : 0x([0-9A-F]*)  MK3_IF: 0x([0-9A-F]*)$')
out = []
for title in ('[AIR_INFO]', '[CATV_INFO]'):
    i = text.index(title)
    lo = int(text[i + 1].split(' = ')[1]); hi = int(text[i + 2].split(' = ')[1])
    rows = []
    j = i + 3
    for ch in range(lo, hi):
        m = line.match(text[j]); assert m, text[j]
        assert int(m.group(1)) == ch
        assert text[j + 1] == '', 'empty line after each channel'
        rows.append(m)
        j += 2
    divs = [(int(m.group(3)), int(m.group(7)[0:4], 16) & 0x7FFF) for m in rows if len(m.group(7)) >= 8]
    assert len(divs) == len(rows) and rows, title + ': every channel has tuner bytes'
    divs.sort()
    assert all(a[1] <= b[1] for a, b in zip(divs, divs[1:])), title + ': divider follows the frequency'
    out.append('%s %d %s' % (title, len(rows), ';'.join('%s=%s' % (m.group(1), m.group(3)) for m in rows[:3])))
print('\n'.join(out))
)PY";

// The order matters: hardware is selected, one channel is fine-tuned, the file is written, and
// then the reader runs over the finished file.
TEST(TunerFile, DesktopFileWithEveryChannelAndItsTunerBytes) {
    int hardware = 0, sub = 0;
    tunerCom_getSelectHardwareId(&hardware, &sub);
    // The reader insists on the line "HardwareId = 800", so the file has to be written with this
    // hardware selected.
    ASSERT_TRUE(tunerCom_selectHardware(800, 0));
    IChannelProp* air = tunerCom_getChannelProp(TUNER_SOURCE_AIR);
    ASSERT_NE(air, nullptr);
    // The lowest channel is the one tuned because the reader prints just the first three rows of a
    // table, and the lowest channel is the first row.
    const int ch = air->getMinChannel();
    air->setFreqOffset(ch, 4);
    const int tuned = air->getTunedFreq(ch);
    // If the offset left the frequency as it was, the last check would also pass on a file that
    // carries the untuned frequency.
    ASSERT_NE(tuned, air->getChannelFreq(ch));

    // Written after the offset is set, since the file has to show the tuned frequency.
    MyChTable().writeTunerInfoFile();
    const std::string script = kivo::test::freshDir("tunerfile") + "/read.py";
    kivo::test::writeFile(script, READER);
    std::string out;
    // A failed Python assert ends the script with a non-zero code. Its message goes to the error
    // stream, and 2>&1 brings it into out, so a failure here shows which line of the file was
    // wrong.
    ASSERT_EQ(kivo::test::runCommand("python3 " + script + " '" + desktopFile() + "' 2>&1", &out), 0) << out;
    EXPECT_NE(out.find("[AIR_INFO]"), std::string::npos);
    EXPECT_NE(out.find("[CATV_INFO]"), std::string::npos);
    // The fine-tuned channel's line carries its tuned frequency.
    EXPECT_NE(out.find(std::to_string(ch) + "=" + std::to_string(tuned)), std::string::npos) << out;
}

}  // namespace
