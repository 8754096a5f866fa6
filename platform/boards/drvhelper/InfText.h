// A driver INF file as the setup library reads it: sections of lines, each a key and its fields,
// with comments, line continuations, quotes and %strkey% tokens resolved.
#pragma once

#include <string>
#include <vector>

namespace drvhelper {

class InfText {
  public:
    struct Line {
        std::string key;  // empty for a line without "="
        std::vector<std::string> fields;
    };
    // One device the models sections name: its id (upper case) and its install section.
    struct Model {
        std::string hardwareId;
        std::string installSection;
    };

    // Reads the file (UTF-16 with its byte-order mark, UTF-8 or single-byte); false when it cannot.
    bool load(const std::string& hostPath);
    // The text as read (for searches of a driver file name).
    const std::string& text() const { return text_; }
    bool utf16() const { return utf16_; }

    // The lines of a section (name without case); empty when missing.
    const std::vector<Line>* section(const std::string& name) const;
    // The first field of the first line of that key in the section, or "".
    std::string value(const std::string& section, const std::string& key) const;
    // Every device of every models section of [Manufacturer] (plain and decorated ones).
    std::vector<Model> models() const;
    // The section itself or its decorated form for this platform (".NTx86", then ".NT").
    std::string decorated(const std::string& section) const;

  private:
    std::string text_;
    bool utf16_ = false;
    std::vector<std::pair<std::string, std::vector<Line>>> sections_;
};

// Upper-case ASCII.
std::string upper(const std::string& s);

}  // namespace drvhelper
