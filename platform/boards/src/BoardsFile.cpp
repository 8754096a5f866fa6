// The boards file: one INI section per board in plug order, and the sound card's section.
#include <cctype>
#include <cstdlib>
#include <set>
#include <sstream>

#include "boards/Machine.h"

namespace kivo::boards {

namespace {

// Turns the text of the boards file into board configurations and sound card settings. sections()
// splits the text into named groups of key and value, and parseBoardsFile() checks each group,
// converts its numbers and fills in what was left out. A mistake does not stop the parse: it is
// written to the file's problem list, and the key or the section concerned is dropped. The order
// of the sections matters, since default buses and serials come from a board's position among the
// accepted ones.
std::string trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return std::string(s.substr(b, e - b));
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Accepts the text only when all of it is one number, so "12x" and "" fail. Base 0 reads prefixes:
// "0x10" is 16 and "010" is 8. On failure `out` is left alone.
bool parseInt(const std::string& text, long long* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtoll reports overflow through errno but does not clear it on success, so an older error
    // would make a good number fail.
    errno = 0;
    long long v = std::strtoll(text.c_str(), &end, 0);
    if (errno != 0 || !end || *end != '\0') return false;
    *out = v;
    return true;
}

// Board names become folder names in the runtime folder: letters, digits, '-', '_' and '.' only.
bool validName(const std::string& name) {
    // Refusing a leading '.' also rules out "." and "..", which name existing folders.
    if (name.empty() || name.size() > 64 || name[0] == '.') return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.')) return false;
    return true;
}

struct Section {
    std::string name;
    int line = 0;
    std::vector<std::pair<std::string, std::string>> keys;
};

std::vector<Section> sections(const std::string& text, std::vector<std::string>& problems) {
    std::vector<Section> out;
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    while (std::getline(in, raw)) {
        ++lineNo;
        std::string line = trim(raw);
        // A ';' or '#' starts a comment only at the beginning of a line. In "bus=3 ; second slot"
        // the value is "3 ; second slot", which then fails as a number.
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            size_t close = line.find(']');
            if (close == std::string::npos) {
                problems.push_back("boards file line " + std::to_string(lineNo) +
                                   ": section header without ']'");
                // The nameless section collects the keys that follow, which would otherwise change
                // the board above. parseBoardsFile() skips it later because an empty name is not
                // valid.
                out.push_back({"", lineNo, {}});
                continue;
            }
            out.push_back({trim(std::string_view(line).substr(1, close - 1)), lineNo, {}});
            continue;
        }
        size_t eq = line.find('=');
        // This has to come before the keys are stored: out.back() needs at least one section.
        if (out.empty()) {
            problems.push_back("boards file line " + std::to_string(lineNo) +
                               ": key outside any section ignored");
            continue;
        }
        if (eq == std::string::npos) {
            problems.push_back("boards file line " + std::to_string(lineNo) + ": \"" + line +
                               "\" is not key=value, ignored");
            continue;
        }
        // The first '=' divides the line, so a value may contain more of them. Key names are
        // lowered here, while values keep their case.
        out.back().keys.emplace_back(lower(trim(std::string_view(line).substr(0, eq))),
                                     trim(std::string_view(line).substr(eq + 1)));
    }
    return out;
}

// `lines` is replaced only when the whole list is good; after a bad item the caller still has its
// earlier lines, and `why` says what was wrong.
bool parseLines(const std::string& text, std::vector<SoundLineConfig>* lines, std::string* why) {
    // "speakers:2,line:2,mic:1,cd:2": type and channel count per line; "" no lines.
    std::vector<SoundLineConfig> out;
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        item = trim(item);
        if (item.empty()) continue;
        size_t colon = item.find(':');
        // Without a colon, substr takes the whole item and the channel count stays 2, so "line"
        // means the same as "line:2".
        std::string type = lower(trim(item.substr(0, colon)));
        long long ch = 2;
        if (colon != std::string::npos &&
            (!parseInt(trim(item.substr(colon + 1)), &ch) || ch < 1 || ch > 8)) {
            *why = "bad channel count in \"" + item + "\"";
            return false;
        }
        SoundLineConfig l;
        l.channels = static_cast<int>(ch);
        if (type == "speakers") {
            l.type = SoundLineConfig::Type::Speakers, l.name = "Volume Control";
        } else if (type == "line") {
            l.type = SoundLineConfig::Type::Line, l.name = "Line In";
        } else if (type == "mic" || type == "microphone") {
            l.type = SoundLineConfig::Type::Microphone, l.name = "Microphone";
        } else if (type == "cd") {
            l.type = SoundLineConfig::Type::CompactDisc, l.name = "CD Audio";
        } else if (type == "wave") {
            l.type = SoundLineConfig::Type::WaveOut, l.name = "Wave";
        } else if (type == "aux") {
            l.type = SoundLineConfig::Type::Auxiliary, l.name = "Aux";
        } else {
            *why = "unknown line type \"" + type + "\"";
            return false;
        }
        out.push_back(l);
    }
    *lines = std::move(out);
    return true;
}

}  // namespace

std::vector<SoundLineConfig> defaultSoundLines() {
    std::vector<SoundLineConfig> lines;
    std::string why;
    parseLines("speakers:2,line:2,mic:1,cd:2", &lines, &why);
    return lines;
}

// The key is lowered to match the names stored by sections(). A key that is there with an empty
// value gives "", not `def`.
std::string BoardConfig::value(std::string_view key, std::string_view def) const {
    auto it = values.find(lower(key));
    return it == values.end() ? std::string(def) : it->second;
}

// Falls back to `def` for an absent key, an empty value or text that is not a number. No range is
// checked here.
long long BoardConfig::intValue(std::string_view key, long long def) const {
    long long v = def;
    std::string t = value(key);
    return parseInt(t, &v) ? v : def;
}

BoardsFile parseBoardsFile(const std::string& text) {
    BoardsFile file;
    // The default lines go in first, so a sound card section without a good "lines" key, or no
    // such section, keeps them. An empty "lines=" replaces them with none.
    file.soundCard.lines = defaultSoundLines();
    std::set<std::string> names;
    for (const Section& s : sections(text, file.problems)) {
        std::string where = "boards file section [" + s.name + "] (line " + std::to_string(s.line) + ")";
        if (lower(s.name) == "soundcard") {
            file.soundCard.described = true;
            for (auto& [k, v] : s.keys) {
                long long n = 0;
                std::string why;
                if (k == "mixer" && parseInt(v, &n))
                    file.soundCard.mixer = n != 0;
                else if (k == "capture" && parseInt(v, &n))
                    file.soundCard.capture = n != 0;
                else if (k == "line")
                    file.soundCard.line = v;
                else if (k == "lines" && parseLines(v, &file.soundCard.lines, &why))
                    continue;
                else
                    file.problems.push_back(where + ": bad or unknown key \"" + k + "=" + v + "\" ignored" +
                                            (why.empty() ? "" : " (" + why + ")"));
            }
            continue;
        }
        BoardConfig b;
        b.name = s.name;
        std::string bad;
        if (!validName(s.name))
            bad = "the name must be letters, digits, '-', '_' or '.'";
        else if (!names.insert(lower(s.name)).second)
            bad = "a board of that name comes earlier";
        // Needed because 0 is a bus the file may give, so the number alone would not tell a given
        // bus from a missing one.
        bool busGiven = false;
        for (auto& [k, v] : s.keys) {
            // Stops at the first fault, so the reported reason is not overwritten by a later one.
            if (!bad.empty()) break;
            // Each key is kept as text, also those the chain below does not know, so that value()
            // and intValue() can find them. Of a repeated key the last one counts.
            b.values[k] = v;
            long long n = 0;
            // Stores the number only when it lies from `lo` to `hi`; otherwise it sets `bad`,
            // which ends the loop and drops the board.
            auto number = [&](int* field, long long lo, long long hi) {
                if (!parseInt(v, &n) || n < lo || n > hi)
                    bad = "\"" + k + "=" + v + "\" is not a number from " + std::to_string(lo) + " to " +
                          std::to_string(hi);
                else
                    *field = static_cast<int>(n);
            };
            int flag = 0;
            if (k == "kind")
                b.kind = v;
            else if (k == "sub")
                number(&b.sub, 0, 0x7fffffff);
            else if (k == "bus")
                number(&b.bus, 0, 255), busGiven = true;
            else if (k == "serial")
                b.serial = v;
            else if (k == "tuner")
                number(&b.tuner, -1, 0x7fffffff);
            else if (k == "decoder")
                number(&b.decoder, -1, 0x7fffffff);
            else if (k == "eeprom")
                b.eeprom = v;
            else if (k == "composite")
                b.composite = v.empty() ? "none" : v;
            else if (k == "svideo")
                b.svideo = v.empty() ? "none" : v;
            else if (k == "present")
                number(&flag, 0, 1), b.present = flag != 0;
        }
        if (bad.empty() && b.kind.empty()) bad = "no kind";
        if (bad.empty() && !findKind(b.kind)) bad = "unknown kind \"" + b.kind + "\"";
        if (bad.empty() && b.kind == "device" && b.value("hwids").empty()) bad = "kind=device without hwids";
        if (!bad.empty()) {
            file.problems.push_back(where + " skipped: " + bad);
            continue;
        }
        // Skipped sections do not count. The first accepted board gets bus 1 and serial "KV100001"
        // by default, the third bus 3 and "KV100003".
        int position = static_cast<int>(file.boards.size());
        if (!busGiven) b.bus = 1 + position;
        if (b.serial.empty()) b.serial = "KV" + std::to_string(100000 + position + 1);
        const KindInfo* kind = findKind(b.kind);
        // A negative number means the kind's own default, whether the key was left out or given as
        // -1. `kind` cannot be null, as unknown kinds were dropped above.
        if (b.tuner < 0) b.tuner = kind->defaultTuner;
        if (b.decoder < 0) b.decoder = kind->defaultDecoder;
        file.boards.push_back(std::move(b));
    }
    return file;
}

}  // namespace kivo::boards
