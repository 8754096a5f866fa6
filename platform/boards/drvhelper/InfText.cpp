// Reading a driver INF file into sections, keys and fields.
#include "InfText.h"

#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

#include "win/strings.h"

namespace drvhelper {

namespace {

// The casts matter: isspace is undefined for negative values, which the bytes of non-ASCII text
// can be where char is signed.
std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// The line without its comment: ";" outside double quotes.
std::string uncommented(const std::string& line) {
    // For `"a;b" ; note` the first semicolon lies between quotes and stays; the line is cut at the
    // second.
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        if (line[i] == ';' && !quoted) return line.substr(0, i);
    }
    return line;
}

// Splits at `sep` outside quotes; each piece trimmed, its quotes removed ("" inside stands for ").
std::vector<std::string> split(const std::string& text, char sep) {
    // Empty pieces are kept, so "a,,b" gives three and a field's position can be relied on, as
    // addServices does with fields[2]. Even empty text gives one empty piece.
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false;
    auto finish = [&] {
        std::string t = trim(cur), v;
        for (size_t i = 0; i < t.size(); ++i) {
            if (t[i] != '"') {
                v += t[i];
            } else if (i + 1 < t.size() && t[i + 1] == '"' && quoted) {
                // Inside quotes a doubled quote becomes one: `"a ""b"""` gives `a "b"`. Outside
                // them the two just open and close an empty string.
                v += '"', ++i;
            } else {
                quoted = !quoted;
            }
        }
        out.push_back(v);
        cur.clear();
        quoted = false;
    };
    // Separate from `quoted`: this one decides whether a separator counts, the other strips the
    // quotes from a finished piece.
    bool inQuotes = false;
    for (char c : text) {
        if (c == '"') inQuotes = !inQuotes;
        if (c == sep && !inQuotes)
            finish();
        else
            cur += c;
    }
    finish();
    return out;
}

// %key% from [Strings]; %% is a percent sign.
std::string substitute(const std::string& s, const std::map<std::string, std::string>& strings) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A percent sign with no partner is copied as it stands.
        size_t close = s[i] == '%' ? s.find('%', i + 1) : std::string::npos;
        if (close == std::string::npos) {
            out += s[i];
            continue;
        }
        std::string key = s.substr(i + 1, close - i - 1);
        auto it = strings.find(upper(key));
        // Unknown keys keep their percent signs. That lets directory ids such as %12% through to
        // the caller, where imagePath looks for them.
        out += key.empty() ? "%" : it != strings.end() ? it->second : s.substr(i, close - i + 1);
        // Continues after the closing sign; the inserted text is not searched for further tokens.
        i = close;
    }
    return out;
}

}  // namespace

std::string upper(const std::string& s) {
    return kivo::win::upperAscii(s);
}

// Returns false only if the file cannot be opened. Odd lines do not make it fail, and a successful
// load replaces what was held before.
bool InfText::load(const std::string& hostPath) {
    std::ifstream in(hostPath, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    std::string bytes = all.str();
    // UTF-16 is recognised by its little-endian byte order mark alone; other files are kept as
    // bytes, less a UTF-8 mark.
    utf16_ = bytes.size() >= 2 && bytes.compare(0, 2, "\xFF\xFE") == 0;
    if (utf16_) {
        std::u16string u;
        // Starts behind the mark and joins two bytes to a unit, low byte first; an odd last byte
        // is dropped.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            u += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                       static_cast<unsigned char>(bytes[i + 1]) << 8);
        text_ = kivo::win::utf16ToUtf8(u);
    } else {
        text_ = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? bytes.substr(3) : bytes;
    }
    // Raw lines by section first, then [Strings] resolves the tokens of every line.
    std::vector<std::pair<std::string, std::vector<std::string>>> raw;
    std::istringstream lines(text_);
    std::string line, pending;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string t = trim(uncommented(line));
        // A trailing backslash joins the next line directly, with no space between: "a,\" followed
        // by "b" is read as "a,b".
        if (!t.empty() && t.back() == '\\') {
            pending += t.substr(0, t.size() - 1);
            continue;
        }
        t = trim(pending + t);
        pending.clear();
        if (t.empty()) continue;
        if (t[0] == '[' && t.find(']') != std::string::npos) {
            raw.push_back({trim(t.substr(1, t.find(']') - 1)), {}});
        } else if (!raw.empty()) {
            // Lines before the first section heading belong nowhere and are dropped.
            raw.back().second.push_back(t);
        }
    }
    std::map<std::string, std::string> strings;
    for (const auto& [name, body] : raw)
        if (upper(name) == "STRINGS")
            for (const std::string& l : body) {
                size_t eq = l.find('=');
                if (eq == std::string::npos) continue;
                // Called just to strip the quotes: the separator is a control character not
                // expected in the text, so commas in a string stay in one piece.
                std::vector<std::string> v = split(l.substr(eq + 1), '\x01');
                // emplace does not overwrite, so the first definition of a key wins.
                strings.emplace(upper(trim(l.substr(0, eq))), v.empty() ? "" : v[0]);
            }
    sections_.clear();
    for (const auto& [name, body] : raw) {
        std::vector<Line> parsed;
        for (const std::string& l : body) {
            std::string s = substitute(l, strings);
            size_t eq = std::string::npos;
            bool quoted = false;
            for (size_t i = 0; i < s.size() && eq == std::string::npos; ++i) {
                if (s[i] == '"') quoted = !quoted;
                // An equals sign between quotes is part of the text and does not end the key.
                if (s[i] == '=' && !quoted) eq = i;
            }
            Line p;
            if (eq != std::string::npos) p.key = trim(s.substr(0, eq));
            // A line without "=", such as an entry in a file list, has an empty key and all of its
            // text in the fields.
            p.fields = split(eq == std::string::npos ? s : s.substr(eq + 1), ',');
            parsed.push_back(std::move(p));
        }
        sections_.push_back({name, std::move(parsed)});
    }
    return true;
}

// The first section of that name wins, ignoring case. The pointer refers into sections_ and is no
// longer valid after another load.
const std::vector<InfText::Line>* InfText::section(const std::string& name) const {
    for (const auto& [n, lines] : sections_)
        if (kivo::win::equalsNoCase(n, name)) return &lines;
    return nullptr;
}

// Gives the first field of the first line with that key. A missing section, a missing key and an
// empty value all read as "".
std::string InfText::value(const std::string& section, const std::string& key) const {
    if (const auto* lines = this->section(section))
        for (const Line& l : *lines)
            if (kivo::win::equalsNoCase(l.key, key)) return l.fields.empty() ? "" : l.fields[0];
    return {};
}

std::string InfText::decorated(const std::string& section) const {
    // Tried in order from the specific to the general: .NTx86 wins over .NT, and the plain name is
    // the fallback whether or not it exists.
    for (const char* suffix : {".NTx86", ".NT"})
        if (this->section(section + suffix)) return section + suffix;
    return section;
}

std::vector<InfText::Model> InfText::models() const {
    std::vector<Model> out;
    const auto* manufacturer = section("Manufacturer");
    if (!manufacturer) return out;
    for (const Line& m : *manufacturer) {
        if (m.fields.empty() || m.fields[0].empty()) continue;
        std::vector<std::string> names{m.fields[0]};
        // "Maker,NTx86" leads to the sections "Maker" and "Maker.NTx86"; those that exist are all
        // read.
        for (size_t i = 1; i < m.fields.size(); ++i) names.push_back(m.fields[0] + "." + m.fields[i]);
        for (const std::string& name : names)
            if (const auto* lines = section(name))
                for (const Line& l : *lines)
                    for (size_t i = 1; i < l.fields.size(); ++i)
                        if (!l.fields[i].empty()) out.push_back({upper(l.fields[i]), l.fields[0]});
    }
    return out;
}

}  // namespace drvhelper
