// State flags, overlaps and the next start of the reservations, the iEPG program file reader and the
// file-name test.
#include "ReservationTime.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gui/sysutils.h"
#include "win/files.h"

namespace {

constexpr double kSecond = 1.0 / 86400.0;
// A start further away than this is never chosen.
constexpr double kNoScheduleKey = 9999.0;

// The weekdays a repeating mode records on, as one range; false for Specify Date and unknown modes.
bool modeWeekdays(int recordMode, int* first, int* last) {
    if (recordMode >= RECORD_MODE_WEEKLY_MON && recordMode <= RECORD_MODE_WEEKLY_SAT) {
        *first = *last = recordMode + 1;
    } else if (recordMode == RECORD_MODE_WEEKLY_SUN) {
        *first = *last = 1;
    } else if (recordMode == RECORD_MODE_MON_TO_FRI) {
        *first = 2;
        *last = 6;
    } else if (recordMode == RECORD_MODE_MON_TO_SAT) {
        *first = 2;
        *last = 7;
    } else if (recordMode == RECORD_MODE_EVERY_DAY) {
        *first = 1;
        *last = 7;
    } else {
        return false;
    }
    return true;
}

bool repeatsOnWeekday(int recordMode, int weekday) {
    int first = 0, last = 0;
    return modeWeekdays(recordMode, &first, &last) && weekday >= first && weekday <= last;
}

constexpr long long kMsPerDay = 86400000;

long long toMs(double days) {
    return std::llround(days * static_cast<double>(kMsPerDay));
}

// Ranges that touch, or overlap by at most a second, do not conflict; nor do two with the same end.
// Compared in whole milliseconds, so that a boundary met exactly is not tipped by rounding.
bool rangesConflict(long long s1, long long e1, long long s2, long long e2) {
    return (e2 - 1000 > s1 && e2 < e1) || (e1 - 1000 > s2 && e1 < e2);
}

// What the overlap rules read of one item, in milliseconds.
struct OverlapSpan {
    bool dated = false;  // Specify Date
    int weekdays = 0;    // bit d for each weekday d (1 Sunday .. 7 Saturday) it records on
    long long start = 0;
    long long timeOfDay = 0;
    long long duration = 0;
};

OverlapSpan spanOf(const ReservationUiItem* item) {
    OverlapSpan span;
    span.dated = item->recordMode == RECORD_MODE_SPECIFY_DATE;
    int first = 0, last = 0;
    if (span.dated)
        span.weekdays = 1 << reservationWeekday(item->startTime);
    else if (modeWeekdays(item->recordMode, &first, &last))
        for (int d = first; d <= last; ++d) span.weekdays |= 1 << d;
    span.start = toMs(item->startTime);
    span.timeOfDay = toMs(reservationTimeOfDay(item->startTime));
    span.duration = toMs(reservationDuration(item));
    return span;
}

bool datesConflict(const OverlapSpan& a, const OverlapSpan& b) {
    return rangesConflict(a.start, a.start + a.duration, b.start, b.start + b.duration);
}

bool weekdaysConflict(const OverlapSpan& a, const OverlapSpan& b) {
    for (int w1 = 1; w1 <= 7; ++w1) {
        if ((a.weekdays & (1 << w1)) == 0) continue;
        // A range lasts less than a day, so only the same and the neighbouring days can meet it. The
        // week wraps: Saturday night runs into Sunday, and Sunday follows Saturday.
        for (int delta = -1; delta <= 1; ++delta) {
            const int w2 = (w1 + delta + 6) % 7 + 1;
            if ((b.weekdays & (1 << w2)) == 0) continue;
            const long long s1 = w1 * kMsPerDay + a.timeOfDay, s2 = (w1 + delta) * kMsPerDay + b.timeOfDay;
            if (rangesConflict(s1, s1 + a.duration, s2, s2 + b.duration)) return true;
        }
    }
    return false;
}

bool spansConflict(const OverlapSpan& a, const OverlapSpan& b) {
    return a.dated && b.dated ? datesConflict(a, b) : weekdaysConflict(a, b);
}

void markConflict(ReservationUiItem* a, ReservationUiItem* b) {
    a->stateFlags |= RES_STATE_CONFLICT;
    b->stateFlags |= RES_STATE_CONFLICT;
}

}  // namespace

int reservationDayNumber(double dateTime) {
    return static_cast<int>(std::trunc(dateTime));
}

double reservationTimeOfDay(double dateTime) {
    return dateTime - std::trunc(dateTime);
}

int reservationWeekday(double dateTime) {
    return kivo::vcl::DayOfWeek(static_cast<double>(reservationDayNumber(dateTime)));
}

double reservationDuration(const ReservationUiItem* item) {
    double duration = reservationTimeOfDay(item->stopTime) - reservationTimeOfDay(item->startTime);
    return duration < 0 ? duration + 1.0 : duration;
}

ReservationTime::ReservationTime(ReservationMap* map)
    : debug_("reservationTime", "ReservationTime"), map_(map) {}

ReservationTime::~ReservationTime() = default;

void ReservationTime::markStates() {
    const double now = kivo::vcl::Now();
    // The ranges are worked out once; an item's own is worked out again when its stop is raised,
    // so that earlier items have met it with its old stop, as the pairs are tested in id order.
    std::vector<ReservationUiItem*> items;
    std::vector<OverlapSpan> spans;
    items.reserve(map_->size());
    spans.reserve(map_->size());
    for (auto& [id, item] : *map_) {
        item.stateFlags = 0;
        items.push_back(&item);
        spans.push_back(spanOf(&item));
    }
    for (size_t i = 0; i < items.size(); ++i) {
        ReservationUiItem& item = *items[i];
        if (item.startTime + 30 * kSecond >= item.stopTime) {
            item.stopTime = item.startTime + 30 * kSecond;
            spans[i] = spanOf(&item);
        }
        markItemState(&item, now);
        if (item.enabled == 0) continue;
        for (size_t j = 0; j < items.size(); ++j) {
            ReservationUiItem& other = *items[j];
            if (j == i || other.enabled == 0) continue;
            // A pair already marked on both sides cannot change.
            if ((item.stateFlags & other.stateFlags & RES_STATE_CONFLICT) != 0) continue;
            if (spansConflict(spans[i], spans[j])) markConflict(&item, &other);
        }
    }
}

void ReservationTime::markItemState(ReservationUiItem* item, double now) {
    if (item->recordMode == RECORD_MODE_SPECIFY_DATE) {
        const int today = reservationDayNumber(now);
        const int day = reservationDayNumber(item->startTime);
        if (today == day) {
            item->stateFlags |= RES_STATE_TODAY;
            if (now > item->stopTime) item->stateFlags |= RES_STATE_EXPIRED;
        } else if (today > day) {
            item->stateFlags |= RES_STATE_EXPIRED;
        }
        return;
    }
    if (!repeatsOnWeekday(item->recordMode, reservationWeekday(now))) return;
    item->stateFlags |= RES_STATE_TODAY;
    const double nowTime = reservationTimeOfDay(now);
    if (reservationTimeOfDay(item->stopTime) < nowTime)
        item->stateFlags |= RES_STATE_DONE_TODAY;
    else if (reservationTimeOfDay(item->startTime) < nowTime)
        item->stateFlags |= RES_STATE_RUNNING;
}

void ReservationTime::checkOverlap(ReservationUiItem* item, ReservationUiItem* other) {
    if (item->recordMode == RECORD_MODE_SPECIFY_DATE && other->recordMode == RECORD_MODE_SPECIFY_DATE)
        overlapOnDates(item, other);
    else
        overlapOnWeekdays(item, other);
}

bool ReservationTime::overlapOnDates(ReservationUiItem* item, ReservationUiItem* other) {
    if (!datesConflict(spanOf(item), spanOf(other))) return false;
    markConflict(item, other);
    return true;
}

bool ReservationTime::overlapOnWeekdays(ReservationUiItem* item, ReservationUiItem* other) {
    if (!weekdaysConflict(spanOf(item), spanOf(other))) return false;
    markConflict(item, other);
    return true;
}

void ReservationTime::fillWeekdayList(std::vector<int>* list, const ReservationUiItem* item) {
    const int mask = spanOf(item).weekdays;
    for (int d = 1; d <= 7; ++d)
        if ((mask & (1 << d)) != 0) list->push_back(d);
}

bool ReservationTime::runningNowOffset(const ReservationUiItem* item, double now, double* offset) {
    const bool today = item->recordMode == RECORD_MODE_SPECIFY_DATE
                           ? reservationDayNumber(now) == reservationDayNumber(item->startTime)
                           : repeatsOnWeekday(item->recordMode, reservationWeekday(now));
    if (!today) return false;
    const double start = reservationTimeOfDay(item->startTime);
    const double nowTime = reservationTimeOfDay(now);
    if (start > nowTime || nowTime >= start + reservationDuration(item)) return false;
    *offset = start - nowTime;
    return true;
}

double ReservationTime::nextOccurrence(int firstWeekday, int lastWeekday, double now, double start) {
    const double startTime = reservationTimeOfDay(start);
    int day = reservationDayNumber(now);
    // A week and a day always hold the next start of a valid range.
    for (int i = 0; i < 9; ++i, ++day) {
        const int weekday = kivo::vcl::DayOfWeek(static_cast<double>(day));
        if (weekday < firstWeekday || weekday > lastWeekday) continue;
        const double candidate = day + startTime;
        if (candidate > now) return candidate - now;
    }
    return kNoScheduleKey;
}

void ReservationTime::moveToOccurrence(ReservationUiItem* item, double now, double key) {
    const double duration = reservationDuration(item);
    item->startTime = now + key;
    item->stopTime = item->startTime + duration;
}

void ReservationTime::buildScheduleList(double now, ScheduleList* list) {
    for (auto& [id, item] : *map_) {
        if (item.enabled == 0) continue;
        double key = 0;
        int first = 0, last = 0;
        // A running reservation enters with its running occurrence only.
        if (!runningNowOffset(&item, now, &key)) {
            if (item.recordMode == RECORD_MODE_SPECIFY_DATE) {
                key = item.startTime - now;
                if (!(key > 0)) continue;
            } else if (modeWeekdays(item.recordMode, &first, &last)) {
                key = nextOccurrence(first, last, now, item.startTime);
            } else {
                continue;
            }
        }
        moveToOccurrence(&item, now, key);
        list->emplace(key, &item);
    }
}

int ReservationTime::getNextSchedule(double now, ReservationUiItem* out, bool includeCurrent) {
    debug_.print("*********** Get Next Schedule ************");
    ScheduleList list;
    buildScheduleList(now, &list);
    double best = kNoScheduleKey;
    const ReservationUiItem* chosen = nullptr;
    for (const auto& [key, item] : list) {
        printScheduleEntry(item);
        bool take = false;
        if (!includeCurrent)
            take = key > 0 && key < best;
        else if (key < 0)
            // Of several running reservations the one that started last wins.
            take = best > 0 || key > best;
        else if (key > 0)
            take = best > 0 && key < best;
        if (take) {
            best = key;
            chosen = item;
        }
    }
    if (chosen == nullptr) {
        clearReservationItem(out);
        return 0;
    }
    debug_.print("%s%s",
                 includeCurrent ? "**** Next IncludeCurrentTimeSchedule = "
                                : "**** Next Not IncludeCurrentTimeSchedule = ",
                 kivo::vcl::FormatDateTime("mm:dd:hh:nn:ss", chosen->startTime).c_str());
    *out = *chosen;
    return 1;
}

void ReservationTime::printScheduleEntry(const ReservationUiItem* item) {
    debug_.print("Schedule List Start Time = %s",
                 kivo::vcl::FormatDateTime("mm:dd:hh:nn:ss", item->startTime).c_str());
}

// ---- iEPG program files ----

namespace {

constexpr const char* kIepgContentType = "application/x-tv-program-info;";
constexpr const char* kIepgCharset = " charset=shift_jis";
// Enough for the eleven lines that are read, at their longest.
constexpr size_t kIepgReadLimit = 16384;

// The file's first lines as the C library's text-mode line reads of 255 characters give them.
class IepgLineReader {
  public:
    explicit IepgLineReader(std::string text) : text_(std::move(text)) {}

    // False at the end of the text; the line end is removed.
    bool next(std::string* line) {
        if (pos_ >= text_.size()) return false;
        std::string chunk;
        while (pos_ < text_.size() && chunk.size() < 255) {
            char c = text_[pos_];
            // Text mode reads CR LF as one line end.
            if (c == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') {
                ++pos_;
                continue;
            }
            ++pos_;
            if (c == '\n') break;
            chunk += c;
        }
        // A NUL ends the line's text as the C string it is read into.
        *line = chunk.substr(0, std::strlen(chunk.c_str()));
        return true;
    }

  private:
    std::string text_;
    size_t pos_ = 0;
};

void copyText(char* buffer, size_t size, const std::string& text) {
    std::memset(buffer, 0, size);
    std::memcpy(buffer, text.data(), std::min(text.size(), size - 1));
}

bool equalsIgnoringCase(const std::string& a, const char* b) {
    return kivo::vcl::SameText(a, b);
}

// The value of a "name: value" line: from the first colon, moved on by `skip` when a blank follows it.
bool valueOf(const std::string& line, size_t skip, std::string* value) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) return false;
    size_t at = colon;
    if (colon + 1 < line.size() && line[colon + 1] == ' ') at += skip;
    *value = line.substr(std::min(at, line.size()));
    return true;
}

// A decimal integer after leading blanks, as scanf reads it; false (and 0) when none is there.
bool readNumber(const char** text, int* value) {
    const char* p = *text;
    while (*p == ' ' || *p == '\t') ++p;
    char* end = nullptr;
    long long v = std::strtoll(p, &end, 10);
    if (end == p) {
        *value = 0;
        return false;
    }
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    *value = static_cast<int>(v);
    *text = end;
    return true;
}

int numberOf(const std::string& value) {
    const char* p = value.c_str();
    int v = 0;
    readNumber(&p, &v);
    return v;
}

// "hour:minute"; what does not parse counts as 0.
void hourMinuteOf(const std::string& value, int* hour, int* minute) {
    const char* p = value.c_str();
    *minute = 0;
    if (readNumber(&p, hour) && *p == ':') {
        ++p;
        readNumber(&p, minute);
    }
}

bool readIepgText(const char* path, std::string* text) {
    std::string host = kivo::win::toHostPath(path != nullptr ? path : "");
    if (host.empty()) return false;
    std::FILE* f = std::fopen(host.c_str(), "rb");
    if (f == nullptr) return false;
    text->assign(kIepgReadLimit, '\0');
    size_t got = std::fread(text->data(), 1, text->size(), f);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    text->resize(got);
    return !failed;
}

}  // namespace

int ReservationTime::parseIepgFile(const char* path, IepgProgramRecord* record) {
    if (record == nullptr) return -1;
    std::string text;
    if (!readIepgText(path, &text)) return -1;
    IepgLineReader reader(std::move(text));
    std::string lines[9];
    for (std::string& line : lines)
        if (!reader.next(&line) || line.empty()) return -1;

    const std::string& first = lines[0];
    const bool typed = first.find(kIepgContentType) != std::string::npos ||
                       (first.size() >= 44 && equalsIgnoringCase(first.substr(14, 30), kIepgContentType));
    if (!typed) return -1;
    copyText(record->contentLine, sizeof record->contentLine, first);
    const std::string charset = first.substr(first.find(';') + 1);
    // Another charset fails the file like any other bad line.
    if (!equalsIgnoringCase(charset, kIepgCharset)) return -1;
    copyText(record->charset, sizeof record->charset, charset);

    std::string value[9];
    for (int i = 1; i < 9; ++i)
        if (!valueOf(lines[i], i == 2 ? 2 : 1, &value[i])) return -1;
    record->version = numberOf(value[1]);
    if (record->version != 1) return -1;
    copyText(record->station, sizeof record->station, value[2]);
    record->year = numberOf(value[3]);
    record->month = numberOf(value[4]);
    record->day = numberOf(value[5]);
    hourMinuteOf(value[6], &record->startHour, &record->startMinute);
    if (record->startHour > 23) {
        advanceIepgDate(record);
        record->startHour %= 24;
    }
    if (record->startMinute > 59) record->startMinute = 59;
    hourMinuteOf(value[7], &record->endHour, &record->endMinute);
    if (record->endHour > 23) record->endHour %= 24;
    if (record->endMinute > 59) record->endMinute = 59;
    copyText(record->title, sizeof record->title, value[8]);

    // The two further lines are optional: the first one missing ends the record there.
    char* extras[2] = {record->extraText1, record->extraText2};
    for (char* extra : extras) copyText(extra, sizeof record->extraText1, "");
    for (char* extra : extras) {
        std::string line, extraValue;
        if (!reader.next(&line) || !valueOf(line, 1, &extraValue)) break;
        copyText(extra, sizeof record->extraText1, extraValue);
    }
    return 0;
}

void clearIepgProgramRecord(IepgProgramRecord* record) {
    if (record != nullptr) std::memset(record, 0, sizeof *record);
}

void advanceIepgDate(IepgProgramRecord* record) {
    static const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int year = record->year;
    const bool leap = year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
    // A month outside the calendar has no length to reach: the day only moves on.
    const bool known = record->month >= 1 && record->month <= 12;
    const int length = !known ? 0 : record->month == 2 && leap ? 29 : kMonthDays[record->month - 1];
    if (record->day != length) {
        if (record->day < INT32_MAX) ++record->day;
        return;
    }
    record->day = 1;
    if (record->month == 12) {
        record->month = 1;
        if (record->year < INT32_MAX) ++record->year;
    } else {
        ++record->month;
    }
}

bool isLegalFileName(const char* text) {
    const std::string name = kivo::vcl::Trim(text != nullptr ? text : "");
    return !name.empty() && name.find_first_of(":*?\"<>|") == std::string::npos;
}
