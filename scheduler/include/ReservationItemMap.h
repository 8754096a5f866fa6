// The schedule as loaded from reservation.txt (ReservationItemMap) and the editor's two registry settings
// (ReservationRegData).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "RegData.h"
#include "ReservationTools.h"

// The reservations by id, in ascending signed order, held by value.
using ReservationMap = std::map<int32_t, ReservationUiItem>;

// Name of the schedule file in the scheduler programs' folder.
inline constexpr const char* RESERVATION_FILE_NAME = "reservation.txt";
// Copy of a schedule file kept before a save drops lines that did not parse.
inline constexpr const char* RESERVATION_BAD_FILE_SUFFIX = ".bad";

// The base holds the file's full path as its value (built without a value name, so never read
// from or written to the registry).
class ReservationItemMap : public StringRegData {
  public:
    // Loads folder + "reservation.txt" (a missing file is created empty); one-time reservations that
    // are over, lines that do not parse and later lines of an id already read are left out. A file
    // that cannot be read, or a folder that cannot take a new file, gives an empty map.
    explicit ReservationItemMap(const char* folder);
    ~ReservationItemMap() override;
    ReservationItemMap(const ReservationItemMap&) = delete;
    ReservationItemMap& operator=(const ReservationItemMap&) = delete;

    // Stores a copy under its id, replacing a stored one; then refreshStates.
    void putItem(const ReservationUiItem* item);
    // Removes that id and refreshes; false (nothing refreshed) when there is none.
    bool removeItem(int id);
    // The stored record itself, or null; valid until it is replaced or removed.
    ReservationUiItem* findItem(int id);
    // State flags and overlaps of every record against the current time; short stops raised.
    void refreshStates();
    // Replaces reservation.txt with the records, one line each ending in CR LF, through a temporary
    // file beside it. False when nothing was written: the previous file is then whole. A file that
    // could not be read when loading is never replaced.
    bool save();
    ReservationMap* getMap() { return &map_; }

    // Lines of the loaded file that were not taken because they did not parse.
    int getUnreadableLineCount() const { return unreadableLines_; }

  private:
    void load();

    ReservationMap map_;
    int unreadableLines_ = 0;
    bool badCopyKept_ = false;
    bool unreadableFile_ = false;
};

// Default of listViewColumnWIdth: the widths of the editor's 20 list columns.
inline constexpr const char* LIST_VIEW_COLUMN_WIDTH_DEFAULT =
    "\"38\" \"56\" \"49\" \"85\" \"59\" \"73\" \"74\" \"83\" \"55\" \"43\" \"74\" \"10\" \"10\" \"10\" "
    "\"10\" "
    "\"10\" \"0\" \"0\" \"0\" \"0\"";

// EnableReservation (the base) and the editor's column widths, loaded from the key when built and
// written back when destroyed.
class ReservationRegData : public IntRegData {
  public:
    explicit ReservationRegData(const char* keyPath);
    ~ReservationRegData() override;
    ReservationRegData(const ReservationRegData&) = delete;
    ReservationRegData& operator=(const ReservationRegData&) = delete;

    StringRegData* getColumnWidthSetting() { return &listViewColumnWIdth_; }

  private:
    std::string keyPath_;
    StringRegData listViewColumnWIdth_;
};
