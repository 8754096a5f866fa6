// One booked recording (ReservationUiItem), its text line, the encoder values by record format and the
// registry values.
#pragma once

#include <cstdint>
#include <string>

#include "Encode_Out_Setting.h"
#include "IVideoProp.h"
#include "TextTools.h"

class IKivoProp;

// How often a reservation records.
inline constexpr int RECORD_MODE_WEEKLY_MON = 1;
inline constexpr int RECORD_MODE_WEEKLY_TUE = 2;
inline constexpr int RECORD_MODE_WEEKLY_WED = 3;
inline constexpr int RECORD_MODE_WEEKLY_THU = 4;
inline constexpr int RECORD_MODE_WEEKLY_FRI = 5;
inline constexpr int RECORD_MODE_WEEKLY_SAT = 6;
inline constexpr int RECORD_MODE_WEEKLY_SUN = 7;
inline constexpr int RECORD_MODE_MON_TO_FRI = 15;
inline constexpr int RECORD_MODE_MON_TO_SAT = 16;
inline constexpr int RECORD_MODE_EVERY_DAY = 17;
// Once, on the date of startTime.
inline constexpr int RECORD_MODE_SPECIFY_DATE = 20;

// Bits of ReservationUiItem::stateFlags, computed against the current time and never stored.
inline constexpr int RES_STATE_EXPIRED = 0x01;
inline constexpr int RES_STATE_RUNNING = 0x02;
inline constexpr int RES_STATE_TODAY = 0x04;
inline constexpr int RES_STATE_CONFLICT = 0x08;
inline constexpr int RES_STATE_DONE_TODAY = 0x10;

// The suite key below HKEY_LOCAL_MACHINE that holds the two reservation values.
inline constexpr const char* RESERVATION_SUITE_KEY = "Software\\KIVO Devices\\RDX418\\1.00.000";
// The due reservation, written by the tray and read by the viewer.
inline constexpr const char* NEXT_SCHEDULE_ITEM_VALUE = "NextScheduleItem";
// The viewer's channel and encoder choices, the template of every new reservation.
inline constexpr const char* CURRENT_ENCODER_SETTING_VALUE = "CurrentEncodexSetting";
// What a missing value reads as (a text that never parses).
inline constexpr const char* RESERVATION_VALUE_DEFAULT = "Error";

// Number of fields of a reservation line.
inline constexpr int RESERVATION_LINE_FIELDS = 40;

// One reservation. A plain record copied by value; built in the default state: every number 0,
// every text empty, both date-times 0.0 and recordMode RECORD_MODE_SPECIFY_DATE (a one-time
// reservation long past, which the timing rules always mark expired).
struct ReservationUiItem {
    // Size of each text buffer: 511 bytes of text and the terminating zero.
    static constexpr int MaxFileNameLength = 512;

    int32_t id = 0;
    int32_t videoSource = 0;  // VIDEO_SOURCE_*
    int32_t airCable = 0;     // TUNER_SOURCE_CABLE or TUNER_SOURCE_AIR
    int32_t channelNo = 0;
    int32_t recordMode = RECORD_MODE_SPECIFY_DATE;
    char recordPath[MaxFileNameLength] = {};
    char programTitle[MaxFileNameLength] = {};
    char titleCopy[MaxFileNameLength] = {};
    // Local date-times: days since 1899-12-30, the fraction being the time of day.
    double startTime = 0.0;
    double stopTime = 0.0;
    char fileName[MaxFileNameLength] = {};
    int32_t outputType = 0;  // OUTPUT_TYPE_*
    // Encoder values of each record format: keys of the store's choice lists of that kind.
    int32_t mpeg1VideoBitRate = 0;
    int32_t mpeg1AudioBitRate = 0;
    int32_t mpeg1Resolution = 0;
    int32_t mpeg1SampleRate = 0;
    int32_t mpeg2VideoBitRate = 0;
    int32_t mpeg2AudioBitRate = 0;
    int32_t mpeg2Resolution = 0;
    int32_t mpeg2SampleRate = 0;
    int32_t vcdVideoBitRate = 0;
    int32_t vcdAudioBitRate = 0;
    int32_t vcdResolution = 0;
    int32_t vcdSampleRate = 0;
    int32_t svcdVideoBitRate = 0;
    int32_t svcdAudioBitRate = 0;
    int32_t svcdResolution = 0;
    int32_t svcdSampleRate = 0;
    int32_t dvdVideoBitRate = 0;
    int32_t dvdAudioBitRate = 0;
    int32_t dvdResolution = 0;
    int32_t dvdSampleRate = 0;
    int32_t mpeg4VideoBitRate = 0;
    int32_t mpeg4AudioBitRate = 0;
    int32_t mpeg4Resolution = 0;
    int32_t mpeg4SampleRate = 0;
    int32_t sourceType = 0;  // SOURCE_TYPE_*
    int32_t stateFlags = 0;  // RES_STATE_* bits
    int32_t closeApp = 0;
    int32_t shutdownPc = 0;
    int32_t enabled = 0;
};

// ---- The text line ----

// The record's line: 40 fields, each a double quote, the text, a double quote and a blank. Date-times
// are written with at most 15 significant digits and the user's decimal separator.
std::string formatReservationLine(const ReservationUiItem* item);
// 1 when the text holds exactly 40 quoted fields and every number converts whole (integers within
// 32 bits, date-times with the user's decimal separator and within the years 1 to 9999); then every
// field but stateFlags is stored.
// 0 otherwise, the record untouched.
int parseReservationLine(const char* text, ReservationUiItem* item);
// Appends the trimmed text between each opening and the next closing character; always 1.
inline int splitQuotedFields(const char* text, StringList* out, char open, char close) {
    return extractDelimitedItems(text, out, open, close);
}
// Zero-fills a record's 512-byte text buffer and copies at most 511 bytes of text into it. A double
// quote is stored as a single quote, since the line has no escape for it.
void copyReservationText(char* buffer, const char* text);

// The user's decimal separator (the locale's LOCALE_SDECIMAL).
std::string reservationDecimalSeparator();
// A date-time as the line writes it, and back; false (value untouched) when the text does not convert whole.
std::string formatReservationDateTime(double value);
bool parseReservationDateTime(const char* text, double* value);

// ---- Encoder values by record format ----

// Reads and writes the encoder values of one record over a record it does not own. Getters answer
// the MPEG2 group for a record format that is none of the six; setters store nothing then.
class ReservationItemAccessor {
  public:
    explicit ReservationItemAccessor(ReservationUiItem* item) : item_(item) {}

    int getVideoBitRate(int outputType) const;
    int getAudioBitRate(int outputType) const;
    int getResolution(int outputType) const;
    int getSampleRate(int outputType) const;
    void setVideoBitRate(int outputType, int value);
    void setAudioBitRate(int outputType, int value);
    void setResolution(int outputType, int value);
    void setSampleRate(int outputType, int value);
    // The record returns to the default state.
    void clearReservationItem();

  private:
    ReservationUiItem* item_;
};

// The same getters for callers that hold a record rather than an accessor.
int getVideoBitRate(const ReservationUiItem* item, int outputType);
int getAudioBitRate(const ReservationUiItem* item, int outputType);
int getResolution(const ReservationUiItem* item, int outputType);
int getSampleRate(const ReservationUiItem* item, int outputType);
void clearReservationItem(ReservationUiItem* item);

// ---- New reservations ----

// The identity of a reservation built at the local date-time `now`: the whole days since 1899-12-30
// shifted left by 17 bits, OR the whole seconds since midnight, in 32-bit two's complement.
int32_t makeReservationId(double now);
// The start of a reservation built at `now`: the next whole minute of the clock, keeping the
// milliseconds; `now` itself when its seconds are 0.
double nextWholeMinute(double now);
// "mmddhhnn" of a date-time.
std::string reservationDateStamp(double dateTime);
// Identity, start, stop (start + 1 minute), title (channel name, "_", date stamp, into both titles)
// and file name (the stamp and ".avi" for MPEG4 ASF, else ".mpg") of a reservation built at `now`.
void stampNewReservation(ReservationUiItem* item, const char* channelName, double now);

// ---- Registry values (the store-dependent ones need the reservation_store library) ----

// Fills the record from the viewer's current channel, record format and encoder choices.
void makeCurrentReservation(ReservationUiItem* item, IKivoProp* kivoProp, IVideoProp* videoProp);
// Writes the viewer's current reservation into CurrentEncodexSetting; false when nothing was written.
bool saveCurrentEncoderSetting(IKivoProp* kivoProp, IVideoProp* videoProp);
// Reads NextScheduleItem whole into the record; the parse result (0: record untouched).
int loadNextScheduleItem(ReservationUiItem* item);
// Writes the record's line into NextScheduleItem; false when nothing was written.
bool saveNextScheduleItem(const ReservationUiItem* item);
// Reads CurrentEncodexSetting whole into the record (answers the parse result); with newItem 1 then
// gives it a new identity, times, title and file name, the title from the store's channel name.
int loadEncoderDefaults(ReservationUiItem* item, int newItem);

// Reads a reservation line value of the suite key whole; false when the key or the value is missing.
bool readReservationValue(const char* valueName, std::string* text);
// Writes a reservation line value of the suite key (the key is created when missing).
bool writeReservationValue(const char* valueName, const std::string& text);

// ---- Date-stamp names ----

// 1 when the file-name part of the path (after its last backslash or colon, up to its first ".")
// has the shape of "mmddhhnn", else 0.
int isDateStampFileName(const char* path);
// 1 when the text after its first "_" (the whole text without one) has that shape, else 0.
int isDateStampTitle(const char* text);
