// What the reservation tests share: a virtual local clock, records built in one line, and Python as the
// reader of lines.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "ReservationTools.h"
#include "gui/sysutils.h"
#include "kivotest/TestEnv.h"
#include "win/clock.h"
#include "win/osinfo.h"

namespace kivo::test {

// Local date-times as the scheduler writes them.
inline double localDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                            int ms = 0) {
    return kivo::vcl::EncodeDate(year, month, day) + kivo::vcl::EncodeTime(hour, minute, second, ms);
}

inline constexpr double kMinute = 1.0 / 1440.0;
inline constexpr double kSecondOfDay = 1.0 / 86400.0;

// The local clock stands still at a date-time the test sets (the zone is UTC unless a test sets TZ).
class ReservationClockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        kivo::win::testing::installVirtualClock();
    }
    void TearDown() override { kivo::win::testing::removeVirtualClock(); }

    // `local` is a local date-time; `utcOffsetHours` the zone's offset at that moment.
    static void setLocalNow(double local, double utcOffsetHours = 0) {
        const double unixDays = local - 25569.0 - utcOffsetHours / 24.0;
        kivo::win::testing::setVirtualWallMicros(static_cast<int64_t>(std::llround(unixDays * 86400e6)));
    }
};

// A record with the fields that the timing rules read.
inline ReservationUiItem makeReservation(int id, int recordMode, double start, double stop, int enabled = 1) {
    ReservationUiItem item;
    item.id = id;
    item.recordMode = recordMode;
    item.startTime = start;
    item.stopTime = stop;
    item.enabled = enabled;
    return item;
}

// Runs a Python script, given as its text, with the arguments; its standard output.
inline std::string runPython(const std::string& script, const std::vector<std::string>& args = {}) {
    const std::string path = freshDir("python") + "/script.py";
    writeFile(path, script);
    std::string command = "python3 '" + path + "'";
    for (const std::string& a : args) command += " '" + a + "'";
    std::string out;
    EXPECT_EQ(runCommand(command, &out), 0) << script;
    return out;
}

// The quoted fields of each line of a file as Python's re.findall pairs them, one field per output line,
// records separated by a line holding only "--". Bytes pass as latin-1.
inline std::vector<std::vector<std::string>> pythonFields(const std::string& file) {
    const std::string script =
        "import re,sys\n"
        "data=open(sys.argv[1],'rb').read().decode('latin-1')\n"
        "for line in data.split('\\r\\n')[:-1]:\n"
        "    for f in re.findall(r'\"([^\"]*)\"', line):\n"
        "        sys.stdout.buffer.write(f.strip().encode('latin-1').hex().encode()+b'\\n')\n"
        "    sys.stdout.buffer.write(b'--\\n')\n";
    const std::string out = runPython(script, {file});
    std::vector<std::vector<std::string>> records(1);
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        std::string hex = out.substr(start, end - start);
        start = end + 1;
        if (hex == "--") {
            records.emplace_back();
            continue;
        }
        std::string bytes;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        records.back().push_back(bytes);
    }
    records.pop_back();
    return records;
}

// Bytes of a UTF-8 text in another charset, converted by iconv.
inline std::string iconvTo(const std::string& charset, const std::string& utf8) {
    const std::string in = freshDir("iconv") + "/in.txt";
    writeFile(in, utf8);
    std::string out;
    EXPECT_EQ(runCommand("iconv -f UTF-8 -t " + charset + " '" + in + "'", &out), 0);
    return out;
}

// The nine lines of a program file, in UTF-8; `start` and `end` as "hh:mm".
inline std::vector<std::string> iepgLines(const std::string& date, const std::string& start,
                                          const std::string& end) {
    int y = 0, m = 0, d = 0;
    std::sscanf(date.c_str(), "%d-%d-%d", &y, &m, &d);
    return {"Content-type: application/x-tv-program-info; charset=shift_jis",
            "version: 1",
            "station: ＮＨＫ総合",
            "year: " + std::to_string(y),
            "month: " + std::to_string(m),
            "date: " + std::to_string(d),
            "start: " + start,
            "end: " + end,
            "program-title: 番組表示ソ"};
}

// Writes the lines in a charset (iconv), joined by `eol`; the file's path.
inline std::string writeIepg(const std::vector<std::string>& lines, const std::string& charset = "SHIFT_JIS",
                             const std::string& eol = "\r\n") {
    std::string text;
    // An empty line end: the last line has none.
    for (const std::string& l : lines) text += (text.empty() ? "" : eol.empty() ? "\n" : eol) + l;
    text += eol;
    const std::string path = freshDir("iepg") + "/program.tvpi";
    writeFile(path, iconvTo(charset, text));
    return path;
}

}  // namespace kivo::test
