// The scheduler's rules of time (state flags, overlaps, next start) and the iEPG program file reader.
#pragma once

#include <map>
#include <vector>

#include "MyDebug.h"
#include "ReservationItemMap.h"

// Coming starts: days from now to an occurrence's start, to the item of the reservation map.
// Keys are unique; the first item inserted under a key stays.
using ScheduleList = std::map<double, ReservationUiItem*>;

// The fields of one iEPG version-1 program file.
struct IepgProgramRecord {
    char contentLine[512];
    char charset[32];
    int version;
    char station[40];
    int year;
    int month;
    int day;
    int startHour;
    int startMinute;
    int endHour;
    int endMinute;
    char title[512];
    char extraText1[512];
    char extraText2[512];
};

// Works on the reservations of a map it does not own; keeps nothing between calls.
class ReservationTime {
  public:
    explicit ReservationTime(ReservationMap* map);
    ~ReservationTime();
    ReservationTime(const ReservationTime&) = delete;
    ReservationTime& operator=(const ReservationTime&) = delete;

    // Clears and recomputes every item's flags against now, raising stops less than 30 s after the start.
    void markStates();
    // Today, running, done and expired bits of one item (added to what it holds).
    void markItemState(ReservationUiItem* item, double now);
    // Marks both items RES_STATE_CONFLICT when their time ranges overlap.
    void checkOverlap(ReservationUiItem* item, ReservationUiItem* other);
    // Both Specify Date: the absolute ranges. True (both marked) on a conflict.
    bool overlapOnDates(ReservationUiItem* item, ReservationUiItem* other);
    // By weekday on one week, which wraps (a Saturday range past midnight meets Sunday).
    bool overlapOnWeekdays(ReservationUiItem* item, ReservationUiItem* other);
    // Appends the weekday numbers (1 Sunday .. 7 Saturday) on which the item records.
    void fillWeekdayList(std::vector<int>* list, const ReservationUiItem* item);
    // True when the item records now; *offset = its start time of day minus now's (0 or negative, days).
    bool runningNowOffset(const ReservationUiItem* item, double now, double* offset);
    // Days from now to the first start strictly later than now on a weekday of first..last.
    double nextOccurrence(int firstWeekday, int lastWeekday, double now, double start);
    // The item's start becomes now + key, its stop that start plus its duration.
    void moveToOccurrence(ReservationUiItem* item, double now, double key);
    // The coming start of every enabled item (moving each item to that occurrence).
    void buildScheduleList(double now, ScheduleList* list);
    // 1 with the chosen item copied whole into out; 0 with out cleared.
    int getNextSchedule(double now, ReservationUiItem* out, bool includeCurrent);
    void printScheduleEntry(const ReservationUiItem* item);

    // 0 with the record filled; -1 for a file that does not open or does not hold a version-1
    // program. The caller clears the record first.
    static int parseIepgFile(const char* path, IepgProgramRecord* record);

  private:
    MyDebug debug_;
    ReservationMap* map_;
};

// All texts empty, the numbers 0.
void clearIepgProgramRecord(IepgProgramRecord* record);
// The record's date moves on by one day.
void advanceIepgDate(IepgProgramRecord* record);
// False when the trimmed text is empty or holds any of : * ? " < > |.
bool isLegalFileName(const char* text);

// Date-time helpers of the rules: day number (truncated), time of day, weekday (1 Sunday .. 7 Saturday),
// and a reservation's duration (less than one day; its stop time of day before its start's runs past
// midnight).
int reservationDayNumber(double dateTime);
double reservationTimeOfDay(double dateTime);
int reservationWeekday(double dateTime);
double reservationDuration(const ReservationUiItem* item);
