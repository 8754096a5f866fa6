// The channel-surfing mosaic of the video window: a 3 x 3 or 4 x 4 grid of stills with the live
// channel stepping from cell to cell.
#pragma once

#include <memory>

#include "EngineRecords.h"
#include "vcl.h"

// Divides the video picture into cells and moves the live channel through them, wrapping after the
// last cell. Geometry is kept in cells_, while separate indexes track the current, clicked,
// selected and shown cell. sendStep() takes a channel and a cell for both the tuning and the
// still, and the record's spare fields carry these alongside the engine's data.
class UiStateImpl;
class VideoWinCtl;

class SurfingControl {
  public:
    struct Cell {
        int left, top, width, height, channel;
    };

    SurfingControl(UiStateImpl* ui, int* gridMode);
    ~SurfingControl();
    SurfingControl(const SurfingControl&) = delete;
    SurfingControl& operator=(const SurfingControl&) = delete;

    void attachVideoWindow(VideoWinCtl* control);
    void drawGrid(TImage* image, int width, int height);
    void layoutCells(int width, int height);
    void getCellRect(int cell, RECT& rect) const;
    void getCurrentCellRect(RECT& rect) const { getCellRect(currentCell_, rect); }
    void onTimerTick();
    void drawStill(TImage* image, const SurfChannelRecord* record);
    void hitTest(int x, int y);
    void chooseClickedCell();
    void selectCurrentCell();
    void leaveToClickedCell();
    bool isOn() const { return chosen_; }
    void setOn(bool on) { chosen_ = on; }

    // The index isn't checked and must lie in 0 to 15; the cell indexes start at -1, so test for
    // that first.
    const Cell& cell(int i) const { return cells_[i]; }
    int currentCell() const { return currentCell_; }
    int clickedCell() const { return clickedCell_; }
    int selectedCell() const { return selectedCell_; }
    TBitmap* stillBitmap() const { return still_.get(); }
    const SurfChannelRecord& record() const { return record_; }

    // The record's fields the control keeps beside the engine's.
    static int stillChannel(const SurfChannelRecord& r) { return r.reserved0; }
    static int tuneCell(const SurfChannelRecord& r) { return r.reserved2; }
    static int stillCell(const SurfChannelRecord& r) { return r.reserved3; }

  private:
    int cellCount() const;
    int lastCell() const { return cellCount() - 1; }
    // In a 3 x 3 grid the last cell is 8: from 8 the sum 9 is too large and gives 0, and from the
    // initial -1 the result is also 0.
    int nextCell() const { return currentCell_ + 1 > lastCell() ? 0 : currentCell_ + 1; }
    void resetIndexes();
    void sendStep(int tuneChannel, int tuneCell, int stillChannel, int stillCell);
    int currentChannel() const;

    bool chosen_ = false;
    int ticks_ = -2;
    int lastChosen_ = -1;
    UiStateImpl* ui_;
    // Sized for the larger grid, 4 x 4; a 3 x 3 grid uses 9 entries.
    Cell cells_[16];
    int currentCell_ = -1;
    // Points to an int held elsewhere, which must outlive this object.
    int* gridMode_;
    int clickedCell_ = -1;
    int selectedCell_ = -1;
    int shownCell_ = -1;
    VideoWinCtl* video_ = nullptr;
    std::unique_ptr<TBitmap> still_;
    SurfChannelRecord record_{};
    bool drawn_ = false;
    // The last step was refused by the command manager (the engine was busy).
    bool refusedStep_ = false;
    int rest_ = 0;
    int imageWidth_ = 0;
    int imageHeight_ = 0;
};
