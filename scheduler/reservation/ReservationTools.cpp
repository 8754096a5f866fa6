// The reservation line's writer and reader, the encoder accessor, new-reservation stamps and the date-stamp
// tests.
#include "ReservationTools.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "RegData.h"
#include "gui/sysutils.h"
#include "win/osinfo.h"

namespace {

using R = ReservationUiItem;

// One field of the line, in line order.
struct LineField {
    // kind tells which of the three member pointers is set; the other two are null, so kind must
    // be tested before a field is reached through one of them.
    char kind;  // 'i' integer, 'd' date-time, 't' text
    int32_t R::*integer;
    double R::*dateTime;
    // The array length is part of the pointer's type, so a text field of another size can't be
    // listed. copyReservationText relies on that size when it clears the buffer.
    char (R::*text)[R::MaxFileNameLength];
};

// I, D and T set the kind letter and the matching pointer together, so a table row can't name one
// kind and carry the pointer of another.
constexpr LineField I(int32_t R::*m) {
    return {'i', m, nullptr, nullptr};
}
constexpr LineField D(double R::*m) {
    return {'d', nullptr, m, nullptr};
}
constexpr LineField T(char (R::*m)[R::MaxFileNameLength]) {
    return {'t', nullptr, nullptr, m};
}

// The sample rates and the three MPEG4 ASF values stand behind the flags: the order is the file format.
constexpr LineField kLineFields[RESERVATION_LINE_FIELDS] = {
    I(&R::id),
    I(&R::videoSource),
    I(&R::airCable),
    I(&R::channelNo),
    I(&R::recordMode),
    T(&R::recordPath),
    T(&R::programTitle),
    T(&R::titleCopy),
    D(&R::startTime),
    D(&R::stopTime),
    T(&R::fileName),
    I(&R::outputType),
    I(&R::mpeg1VideoBitRate),
    I(&R::mpeg1AudioBitRate),
    I(&R::mpeg1Resolution),
    I(&R::mpeg2VideoBitRate),
    I(&R::mpeg2AudioBitRate),
    I(&R::mpeg2Resolution),
    I(&R::vcdVideoBitRate),
    I(&R::vcdAudioBitRate),
    I(&R::vcdResolution),
    I(&R::svcdVideoBitRate),
    I(&R::svcdAudioBitRate),
    I(&R::svcdResolution),
    I(&R::dvdVideoBitRate),
    I(&R::dvdAudioBitRate),
    I(&R::dvdResolution),
    I(&R::sourceType),
    I(&R::closeApp),
    I(&R::shutdownPc),
    I(&R::enabled),
    I(&R::mpeg1SampleRate),
    I(&R::mpeg2SampleRate),
    I(&R::vcdSampleRate),
    I(&R::svcdSampleRate),
    I(&R::dvdSampleRate),
    I(&R::mpeg4SampleRate),
    I(&R::mpeg4VideoBitRate),
    I(&R::mpeg4AudioBitRate),
    I(&R::mpeg4Resolution),
};

// The four encoder values of one record format.
struct EncoderGroup {
    int outputType;
    // The order must match EncoderKind, whose numbers index this array.
    int32_t R::*values[4];  // video bit rate, audio bit rate, resolution, sample rate
};

// Rows are found by outputType, so their order is free. The MPEG2 row must stay, because
// getEncoderValue falls back on it without a further null test.
constexpr EncoderGroup kEncoderGroups[] = {
    {OUTPUT_TYPE_VCD, {&R::vcdVideoBitRate, &R::vcdAudioBitRate, &R::vcdResolution, &R::vcdSampleRate}},
    {OUTPUT_TYPE_SVCD, {&R::svcdVideoBitRate, &R::svcdAudioBitRate, &R::svcdResolution, &R::svcdSampleRate}},
    {OUTPUT_TYPE_MPEG2,
     {&R::mpeg2VideoBitRate, &R::mpeg2AudioBitRate, &R::mpeg2Resolution, &R::mpeg2SampleRate}},
    {OUTPUT_TYPE_MPEG1,
     {&R::mpeg1VideoBitRate, &R::mpeg1AudioBitRate, &R::mpeg1Resolution, &R::mpeg1SampleRate}},
    {OUTPUT_TYPE_DVD, {&R::dvdVideoBitRate, &R::dvdAudioBitRate, &R::dvdResolution, &R::dvdSampleRate}},
    {OUTPUT_TYPE_MPEG4_ASF,
     {&R::mpeg4VideoBitRate, &R::mpeg4AudioBitRate, &R::mpeg4Resolution, &R::mpeg4SampleRate}},
};

// The numbers are indexes into EncoderGroup::values; renumbering one without moving the pointers
// would read or write another setting.
enum EncoderKind { VIDEO_BIT_RATE = 0, AUDIO_BIT_RATE = 1, RESOLUTION = 2, SAMPLE_RATE = 3 };

// Gives null for a format that has no row; the reader and the writer below treat that case
// differently.
const EncoderGroup* groupOf(int outputType) {
    for (const EncoderGroup& g : kEncoderGroups)
        if (g.outputType == outputType) return &g;
    return nullptr;
}

// Reads one setting of one format through the member pointer in the table. A null record gives 0.
int getEncoderValue(const R* item, int outputType, EncoderKind kind) {
    if (item == nullptr) return 0;
    const EncoderGroup* g = groupOf(outputType);
    // A format without a row reads the MPEG2 values. Only reading does this: setEncoderValue has
    // no such fallback.
    if (g == nullptr) g = groupOf(OUTPUT_TYPE_MPEG2);
    return item->*(g->values[kind]);
}

// Does nothing for a null record or a format without a row, so an unknown format can't overwrite
// the MPEG2 values that getEncoderValue would show for it.
void setEncoderValue(R* item, int outputType, EncoderKind kind, int value) {
    const EncoderGroup* g = groupOf(outputType);
    if (item != nullptr && g != nullptr) item->*(g->values[kind]) = value;
}

// Replaces only the first match and returns the text unchanged when there is none. One replacement
// is enough for a number, which has a single decimal separator.
std::string replaceFirst(const std::string& text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at == std::string::npos) return text;
    return text.substr(0, at) + to + text.substr(at + from.size());
}

// Day numbers of 1 January 0001 and 31 December 9999.
constexpr double kFirstCalendarDay = -693593;
// This is the last whole day; a time of day on it adds a fraction, so the range test compares with
// this value plus 1.
constexpr double kLastCalendarDay = 2958465;

// The whole text must be one decimal int32_t: "-5" passes, while "", "+5", "12 " and an
// overflowing number fail. On text such as "12x" the 12 has already been stored when false is
// returned, so callers should pass a scratch variable.
bool parseInteger(const std::string& text, int32_t* value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, *value, 10);
    return ec == std::errc() && ptr == end && !text.empty();
}

// [0-1][0-9][0-3][0-9][0-2][0-9][0-5][0-9]
bool hasDateStampShape(const std::string& text) {
    // The highest digit allowed at each of the eight places. Digits are tested one by one, not as
    // a date: "07042105" passes, and so does "02301045", though February has no 30th day.
    static const char kHighest[] = "19392959";
    if (text.size() != 8) return false;
    for (size_t i = 0; i < 8; ++i)
        if (text[i] < '0' || text[i] > kHighest[i]) return false;
    return true;
}

}  // namespace

// ---- The text line ----

std::string reservationDecimalSeparator() {
    char buffer[8] = {};
    // When the call fails or the separator is empty, the point is used, so callers always get a
    // non-empty string to search for.
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buffer, sizeof buffer) <= 0 || buffer[0] == 0)
        return ".";
    return buffer;
}

// Writes a day number as text with the user's decimal separator: 36526.5 becomes "36526.5", or
// "36526,5" where the separator is a comma. parseReservationDateTime reads it back under the same
// locale setting.
std::string formatReservationDateTime(double value) {
    // to_chars follows no C locale, so only the user's separator is put in.
    char buffer[64];
    // Fifteen significant digits leave ten decimals for a five-digit day number, about 9
    // microseconds, so the seconds survive the trip through text.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    const std::string separator = reservationDecimalSeparator();
    if (separator != ".") {
        text = replaceFirst(text, ".", separator);
    }
    return text;
}

// Stores into value only on success. Under a comma locale "36526,5" gives 36526.5, while "36526.5"
// is refused.
bool parseReservationDateTime(const char* text, double* value) {
    if (text == nullptr || value == nullptr) return false;
    std::string t = text;
    const std::string separator = reservationDecimalSeparator();
    if (separator != ".") {
        // A point is no separator under this locale, as the class library's conversion has it.
        if (t.find('.') != std::string::npos) return false;
        // from_chars knows only the point, so the user's separator is turned back into one first.
        t = replaceFirst(t, separator, ".");
    }
    double v = 0;
    const char* end = t.data() + t.size();
    auto [ptr, ec] = std::from_chars(t.data(), end, v, std::chars_format::general);
    // from_chars also accepts "inf" and "nan", hence the test for a finite value; ptr must reach
    // the end so that trailing characters are refused.
    if (t.empty() || ec != std::errc() || ptr != end || !std::isfinite(v)) return false;
    // Only dates of the calendar, 1 January 0001 to 31 December 9999, are date-times.
    if (v < kFirstCalendarDay || v >= kLastCalendarDay + 1) return false;
    *value = v;
    return true;
}

// Writes the fields in table order, each in double quotes and followed by a space, the last one
// included. Text is not escaped here, so a quote inside a text field would break the line apart;
// copyReservationText keeps quotes out of the fields it fills. A null item gives an empty line.
std::string formatReservationLine(const ReservationUiItem* item) {
    std::string line;
    if (item == nullptr) return line;
    line.reserve(512);
    for (const LineField& f : kLineFields) {
        line += '"';
        if (f.kind == 'i')
            line += std::to_string(item->*(f.integer));
        else if (f.kind == 'd')
            line += formatReservationDateTime(item->*(f.dateTime));
        else
            line.append(item->*(f.text), strnlen(item->*(f.text), R::MaxFileNameLength));
        line += "\" ";
    }
    return line;
}

// Returns 1 when the whole line converts and 0 otherwise. It is all or nothing: item is written
// only after every field has been accepted.
int parseReservationLine(const char* text, ReservationUiItem* item) {
    if (text == nullptr || item == nullptr) return 0;
    StringList fields;
    splitQuotedFields(text, &fields, '"', '"');
    // The count must match exactly, since fields are known by position alone; this also keeps the
    // index into kLineFields in range.
    if (fields.size() != static_cast<size_t>(RESERVATION_LINE_FIELDS)) return 0;
    // Filled apart, so that a field that does not convert leaves the record as it was.
    ReservationUiItem parsed = *item;
    for (size_t i = 0; i < fields.size(); ++i) {
        const LineField& f = kLineFields[i];
        if (f.kind == 'i') {
            // A failed conversion may already have changed parsed, which is harmless because that
            // copy is dropped.
            if (!parseInteger(fields[i], &(parsed.*(f.integer)))) return 0;
        } else if (f.kind == 'd') {
            if (!parseReservationDateTime(fields[i].c_str(), &(parsed.*(f.dateTime)))) return 0;
        } else {
            copyReservationText(parsed.*(f.text), fields[i].c_str());
        }
    }
    // stateFlags is not among the line's fields, so the caller's value is kept.
    parsed.stateFlags = item->stateFlags;
    *item = parsed;
    return 1;
}

// The buffer must hold MaxFileNameLength bytes, all of which are cleared. Longer text is cut to
// leave a terminating zero. The text must not lie in the same buffer, as it would be wiped before
// it is read.
void copyReservationText(char* buffer, const char* text) {
    if (buffer == nullptr) return;
    std::memset(buffer, 0, R::MaxFileNameLength);
    if (text == nullptr) return;
    size_t length = strnlen(text, R::MaxFileNameLength - 1);
    // The double quote delimits the fields of the reservation line, so it is stored as an
    // apostrophe.
    for (size_t i = 0; i < length; ++i) buffer[i] = text[i] == '"' ? '\'' : text[i];
}

// ---- Encoder values ----

int ReservationItemAccessor::getVideoBitRate(int outputType) const {
    return getEncoderValue(item_, outputType, VIDEO_BIT_RATE);
}
int ReservationItemAccessor::getAudioBitRate(int outputType) const {
    return getEncoderValue(item_, outputType, AUDIO_BIT_RATE);
}
int ReservationItemAccessor::getResolution(int outputType) const {
    return getEncoderValue(item_, outputType, RESOLUTION);
}
int ReservationItemAccessor::getSampleRate(int outputType) const {
    return getEncoderValue(item_, outputType, SAMPLE_RATE);
}
void ReservationItemAccessor::setVideoBitRate(int outputType, int value) {
    setEncoderValue(item_, outputType, VIDEO_BIT_RATE, value);
}
void ReservationItemAccessor::setAudioBitRate(int outputType, int value) {
    setEncoderValue(item_, outputType, AUDIO_BIT_RATE, value);
}
void ReservationItemAccessor::setResolution(int outputType, int value) {
    setEncoderValue(item_, outputType, RESOLUTION, value);
}
void ReservationItemAccessor::setSampleRate(int outputType, int value) {
    setEncoderValue(item_, outputType, SAMPLE_RATE, value);
}
// The :: below is needed: within the class the plain name finds this member, which hides the free
// function that takes a record.
void ReservationItemAccessor::clearReservationItem() {
    ::clearReservationItem(item_);
}

// The free readers take a const record, so a caller that only looks up values needs no accessor
// object.
int getVideoBitRate(const ReservationUiItem* item, int outputType) {
    return getEncoderValue(item, outputType, VIDEO_BIT_RATE);
}
int getAudioBitRate(const ReservationUiItem* item, int outputType) {
    return getEncoderValue(item, outputType, AUDIO_BIT_RATE);
}
int getResolution(const ReservationUiItem* item, int outputType) {
    return getEncoderValue(item, outputType, RESOLUTION);
}
int getSampleRate(const ReservationUiItem* item, int outputType) {
    return getEncoderValue(item, outputType, SAMPLE_RATE);
}

// Assigns a value-initialised record, so each field gets its default initialiser, or zero if it
// has none.
void clearReservationItem(ReservationUiItem* item) {
    if (item != nullptr) *item = ReservationUiItem{};
}

// ---- New reservations ----

namespace {
constexpr int64_t kMicrosPerDay = 86400000000LL;

// Microseconds since midnight, rounded so that 12:30:15 is not read as 12:30:14.999999.
int64_t microsecondsOfDay(double dateTime) {
    double day = std::trunc(dateTime);
    // Rounding can carry a time just before midnight up to a full kMicrosPerDay; callers therefore
    // split the result with / and %.
    return std::llround((dateTime - day) * static_cast<double>(kMicrosPerDay));
}
}  // namespace

// Packs the second of the day into the low 17 bits (86399 is below 131072) and the day number
// above them. Only the day's low 15 bits fit, so ids repeat after 32768 days, and two calls in the
// same second give the same id. Day 36526 at 12:30:15 is second 45015: 3758 * 131072 + 45015 =
// 492613591.
int32_t makeReservationId(double now) {
    int64_t us = microsecondsOfDay(now);
    // Adds the day gained when the time of day was rounded up to midnight.
    int64_t day = static_cast<int64_t>(std::trunc(now)) + us / kMicrosPerDay;
    uint32_t seconds = static_cast<uint32_t>((us % kMicrosPerDay) / 1000000);
    // The shift is done unsigned because it pushes high day bits out, which is well defined only
    // there.
    uint32_t id = (static_cast<uint32_t>(day) << 17) | seconds;
    return static_cast<int32_t>(id);
}

// Moves forward to the next full minute: 12:30:15 gains 45 seconds and becomes 12:31:00. The outer
// % 60 turns 60 into 0, so a time already at second 0 stays in its minute.
double nextWholeMinute(double now) {
    int64_t seconds = (microsecondsOfDay(now) / 1000000) % 60;
    return now + static_cast<double>((60 - seconds) % 60) / 86400.0;
}

// Month, day, hour and minute, two digits each ("nn" is minutes): 4 July 21:05 gives "07042105",
// the shape hasDateStampShape accepts.
std::string reservationDateStamp(double dateTime) {
    return kivo::vcl::FormatDateTime("mmddhhnn", dateTime);
}

// The item's outputType must be set beforehand, as it decides the file extension. With channel
// "CH5" at 12:30:15 on 4 July, the start is 12:31, the stop 12:32, the title "CH5_07041231" and
// the file "07041231.mpg".
void stampNewReservation(ReservationUiItem* item, const char* channelName, double now) {
    if (item == nullptr) return;
    item->startTime = nextWholeMinute(now);
    // The id comes from the unrounded time, so reservations made in different seconds of one
    // minute still get different ids.
    item->id = makeReservationId(now);
    // A day has 1440 minutes, so a new reservation lasts one minute until it is edited.
    item->stopTime = item->startTime + 1.0 / 1440.0;
    const std::string stamp = reservationDateStamp(item->startTime);
    const std::string title = std::string(channelName != nullptr ? channelName : "") + "_" + stamp;
    copyReservationText(item->programTitle, title.c_str());
    copyReservationText(item->titleCopy, title.c_str());
    const std::string file = stamp + (item->outputType == OUTPUT_TYPE_MPEG4_ASF ? ".avi" : ".mpg");
    copyReservationText(item->fileName, file.c_str());
}

// ---- Registry values ----

bool readReservationValue(const char* valueName, std::string* text) {
    if (valueName == nullptr || text == nullptr) return false;
    HKLM_RegDataRW key(RESERVATION_SUITE_KEY, 1);
    if (!key.isOpened()) return false;
    // The value is read whole: a line with long texts exceeds any fixed buffer.
    std::string buffer;
    // The buffer doubles until the value fits with room to spare, and the search gives up above 64
    // MB.
    for (int size = StringRegData::LOAD_BUFFER_SIZE; size > 0 && size <= (1 << 26); size *= 2) {
        buffer.assign(static_cast<size_t>(size), '\0');
        if (key.readString(valueName, buffer.data(), size) == 0) return false;
        size_t length = strnlen(buffer.data(), buffer.size());
        // A text that fills the buffer up to its terminator may have been cut, so only a shorter
        // one is taken as complete.
        if (length < static_cast<size_t>(size - 1)) {
            buffer.resize(length);
            // The marker stands for a value that was never set; it counts as a failed read and
            // leaves text untouched.
            if (buffer == UNSET_TEXT_MARKER) return false;
            *text = buffer;
            return true;
        }
    }
    return false;
}

bool writeReservationValue(const char* valueName, const std::string& text) {
    HKLM_RegDataRW key(RESERVATION_SUITE_KEY, 0);
    // Uses the same marker that readReservationValue treats as unset.
    StringRegData value(valueName, RESERVATION_VALUE_DEFAULT, UNSET_TEXT_MARKER);
    value.setValue(text.c_str());
    return value.save(&key);
}

int loadNextScheduleItem(ReservationUiItem* item) {
    // The default stays in line when the read fails, since readReservationValue writes only on
    // success; that is why its result can be ignored.
    std::string line = RESERVATION_VALUE_DEFAULT;
    readReservationValue(NEXT_SCHEDULE_ITEM_VALUE, &line);
    return parseReservationLine(line.c_str(), item);
}

bool saveNextScheduleItem(const ReservationUiItem* item) {
    if (item == nullptr) return false;
    return writeReservationValue(NEXT_SCHEDULE_ITEM_VALUE, formatReservationLine(item));
}

// ---- Date-stamp names ----

int isDateStampFileName(const char* path) {
    std::string name = path != nullptr ? path : "";
    // The colon counts as a separator too, so "c:07041231.mpg" is tested as "07041231".
    size_t cut = name.find_last_of("\\/:");
    if (cut != std::string::npos) name = name.substr(cut + 1);
    // Cuts at the first dot, so every extension goes: "07041231.part.mpg" also passes.
    size_t dot = name.find('.');
    if (dot != std::string::npos) name.resize(dot);
    return hasDateStampShape(name) ? 1 : 0;
}

// Tests what follows the first underscore, the form stampNewReservation builds: "CH5_07041231"
// gives 1. A title without an underscore is tested whole.
int isDateStampTitle(const char* text) {
    std::string title = text != nullptr ? text : "";
    size_t underscore = title.find('_');
    if (underscore != std::string::npos) title = title.substr(underscore + 1);
    return hasDateStampShape(title) ? 1 : 0;
}
