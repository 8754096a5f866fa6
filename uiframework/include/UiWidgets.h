// The status widgets: one meaning (playing, muted, a channel, a time) put onto a few controls of a
// main form. A widget owns none of its controls and does nothing for a place that holds none.
#pragma once

#include <string>

#include "gui/comctrls.h"
#include "gui/controls.h"
#include "gui/extctrls.h"
#include "gui/skinctrls.h"
#include "gui/stdctrls.h"

// Splits each status display into an abstract interface, whose name ends in Base, and one concrete
// class that holds raw pointers to the controls. Code with only the interface pointer can report a
// state without knowing which control shows it. The constructor settles that choice: it fills one
// place, or the three LED places of a time, and no method declared here binds another control
// later. Calls then travel through the virtual methods to the control that was bound. Since the
// pointers are borrowed, the controls must outlive the last call made on the widget.
class TKivoShapedImage;

class UiLabelBase {
  public:
    // Virtual, as in the interfaces below, so that deleting a widget through its interface pointer
    // also runs the concrete class's destructor.
    virtual ~UiLabelBase() = default;
    virtual void setEnabled(bool enabled) = 0;
    virtual void setVisible(bool visible) = 0;
    virtual void setText(const std::string& text) = 0;
};

class UiButtonBase {
  public:
    virtual ~UiButtonBase() = default;
    virtual void setEnabled(bool enabled) = 0;
    virtual void setVisible(bool visible) = 0;
    virtual void redraw() = 0;
    virtual void setCursor(kivo::vcl::TCursor cursor) = 0;
    virtual std::string getText() = 0;
};

class PlayStatusBase {
  public:
    virtual ~PlayStatusBase() = default;
    virtual void showPlaying() = 0;
    virtual void showPaused() = 0;
    virtual void showStopped() = 0;
    virtual void setVisible(bool visible) = 0;
};

class RecordStatusBase {
  public:
    virtual ~RecordStatusBase() = default;
    virtual void showRecording(bool recording) = 0;
};

class MuteStatusBase {
  public:
    virtual ~MuteStatusBase() = default;
    virtual void showMute(int flag) = 0;
};

class TvOutStatusBase {
  public:
    virtual ~TvOutStatusBase() = default;
    virtual void showTvOut(bool on) = 0;
    virtual void setVisible(bool visible) = 0;
};

class AlwaysTopStatusBase {
  public:
    virtual ~AlwaysTopStatusBase() = default;
    virtual void showAlwaysOnTop(bool onTop) = 0;
};

class VolumeStatusBase {
  public:
    virtual ~VolumeStatusBase() = default;
    // Unlike the other status interfaces, whose methods are void, this one hands an int back, so
    // every implementation has to return a value on each path, also when it has no control to draw
    // on.
    virtual int showVolume(int level) = 0;
};

class TimeShiftStatusBase {
  public:
    virtual ~TimeShiftStatusBase() = default;
    virtual void setPosition(int position) = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual void setVisible(bool visible) = 0;
};

class ChNoStatusBase {
  public:
    virtual ~ChNoStatusBase() = default;
    virtual void showChannel(int number) = 0;
    virtual void showPendingNumber(int number) = 0;
    virtual void setMaxChannel(int maxChannel) = 0;
    virtual void setEnabled(bool enabled) = 0;
};

class CmdGaugeStatusBase {
  public:
    virtual ~CmdGaugeStatusBase() = default;
    virtual void setVisible(bool visible) = 0;
    virtual void setProgress(int percent) = 0;
    virtual void stepProgress(int step) = 0;
};

class TimeLEDBase {
  public:
    virtual ~TimeLEDBase() = default;
    virtual void setEnabled(bool enabled) = 0;
    virtual void setVisible(bool visible) = 0;
    virtual void setTime(int hours, int minutes, int seconds) = 0;
};

class FormShapeBase {
  public:
    virtual ~FormShapeBase() = default;
    virtual void enableFormShape(int numerator, int denominator) = 0;
};

class UiLabel : public UiLabelBase {
  public:
    explicit UiLabel(kivo::vcl::TControl* control) : control_(control) {}
    void setEnabled(bool enabled) override;
    void setVisible(bool visible) override;
    void setText(const std::string& text) override;

  private:
    kivo::vcl::TControl* control_;
};

// Four places, one per kind of button; each constructor fills the place of its control's kind.
class _TMMBitmapButton : public UiButtonBase {
  public:
    // The static type of the argument selects the constructor and with it the place. A bare
    // nullptr fits all four equally and does not compile; a typed null pointer compiles and leaves
    // all four places empty.
    explicit _TMMBitmapButton(kivo::vcl::TMMBitmapButton* button) : bitmapButton_(button) {}
    explicit _TMMBitmapButton(kivo::vcl::TButton* button) : pushButton_(button) {}
    explicit _TMMBitmapButton(kivo::vcl::TSpeedButton* button) : speedButton_(button) {}
    explicit _TMMBitmapButton(kivo::vcl::TRadioButton* button) : radioButton_(button) {}
    void setEnabled(bool enabled) override;
    void setVisible(bool visible) override;
    void redraw() override;
    void setCursor(kivo::vcl::TCursor cursor) override;
    std::string getText() override;

  private:
    // The places have four unrelated field types, so a template lets one generic callable serve
    // them all. Only the declaration stands here: the body must be visible in the source file that
    // calls it.
    template <class F>
    void forEachPlace(F f);
    // At most one of these four is non-null, because each constructor sets its own and the
    // initializers leave the others null. A new kind of button needs a field, a constructor and a
    // step in forEachPlace.
    kivo::vcl::TMMBitmapButton* bitmapButton_ = nullptr;
    kivo::vcl::TButton* pushButton_ = nullptr;
    kivo::vcl::TSpeedButton* speedButton_ = nullptr;
    kivo::vcl::TRadioButton* radioButton_ = nullptr;
};

class PlayStatus : public PlayStatusBase {
  public:
    explicit PlayStatus(kivo::vcl::TMMBitmapListImage* image) : image_(image) {}
    void showPlaying() override;
    void showPaused() override;
    void showStopped() override;
    void setVisible(bool visible) override;

  private:
    kivo::vcl::TMMBitmapListImage* image_;
};

class RecordStatus : public RecordStatusBase {
  public:
    explicit RecordStatus(kivo::vcl::TMMBitmapListImage* image) : image_(image) {}
    void showRecording(bool recording) override;

  private:
    kivo::vcl::TMMBitmapListImage* image_;
};

class MuteStatus : public MuteStatusBase {
  public:
    explicit MuteStatus(kivo::vcl::TMMBitmapListImage* image) : image_(image) {}
    // Takes a control of another kind than the list image. The pointer's static type decides, so
    // an image passed as a TControl* lands in control_ and leaves image_ null.
    explicit MuteStatus(kivo::vcl::TControl* control) : control_(control) {}
    void showMute(int flag) override;

  private:
    // One of the two places stays null for the widget's whole life, so each has to be tested
    // before use.
    kivo::vcl::TMMBitmapListImage* image_ = nullptr;
    kivo::vcl::TControl* control_ = nullptr;
};

class TvOutStatus : public TvOutStatusBase {
  public:
    explicit TvOutStatus(kivo::vcl::TMMBitmapListImage* image) : image_(image) {}
    explicit TvOutStatus(kivo::vcl::TControl* control) : control_(control) {}
    void showTvOut(bool on) override;
    void setVisible(bool visible) override;

  private:
    kivo::vcl::TMMBitmapListImage* image_ = nullptr;
    kivo::vcl::TControl* control_ = nullptr;
};

// The test program's check box is kept but never changed: its indicator shows nothing.
class AlwaysTopStatus : public AlwaysTopStatusBase {
  public:
    explicit AlwaysTopStatus(kivo::vcl::TMMBitmapListImage* image) : image_(image) {}
    explicit AlwaysTopStatus(kivo::vcl::TCheckBox* checkBox) : checkBox_(checkBox) {}
    void showAlwaysOnTop(bool onTop) override;

  private:
    kivo::vcl::TMMBitmapListImage* image_ = nullptr;
    kivo::vcl::TCheckBox* checkBox_ = nullptr;
};

class VolumeStatus : public VolumeStatusBase {
  public:
    explicit VolumeStatus(kivo::vcl::TMMBitmapListImage* image) : image_(image) {}
    int showVolume(int level) override;

  private:
    kivo::vcl::TMMBitmapListImage* image_;
};

class TimeShiftStatus : public TimeShiftStatusBase {
  public:
    explicit TimeShiftStatus(kivo::vcl::TMMBitmapSlider* slider) : slider_(slider) {}
    void setPosition(int position) override;
    void setEnabled(bool enabled) override;
    void setVisible(bool visible) override;

  private:
    kivo::vcl::TMMBitmapSlider* slider_;
};

// In the VCL's 0x00BBGGRR order this is full green and full red without blue, which is yellow;
// read as RGB it would wrongly seem cyan.
inline constexpr kivo::vcl::TColor CHNO_PENDING_COLOUR = 0x00FFFF;
inline constexpr kivo::vcl::TColor CHNO_CURRENT_COLOUR = 0xFF00FF;

class ChNoStatus : public ChNoStatusBase {
  public:
    // Both colours have the same type, so swapping them compiles and merely exchanges the look of
    // pending and current numbers. The two constants above are not defaults; the caller has to
    // pass its colours.
    ChNoStatus(kivo::vcl::TMMLEDPanel* panel, kivo::vcl::TColor pendingColour, kivo::vcl::TColor currentColour)
        : panel_(panel), pendingColour_(pendingColour), currentColour_(currentColour) {}
    // Leaves panel_ null and both colours at 0, since a plain control is given no colours here.
    explicit ChNoStatus(kivo::vcl::TControl* text) : text_(text) {}
    void showChannel(int number) override;
    void showPendingNumber(int number) override;
    void setMaxChannel(int maxChannel) override;
    void setEnabled(bool enabled) override;
    // Not part of ChNoStatusBase, so it can be reached only through the concrete type.
    int getMaxChannel() const { return maxChannel_; }

  private:
    void show(int number, kivo::vcl::TColor colour);
    kivo::vcl::TMMLEDPanel* panel_ = nullptr;
    kivo::vcl::TControl* text_ = nullptr;
    // Holds 125 until setMaxChannel is called, whichever constructor ran.
    int maxChannel_ = 125;
    kivo::vcl::TColor pendingColour_ = 0;
    kivo::vcl::TColor currentColour_ = 0;
};

class CmdGaugeStatus : public CmdGaugeStatusBase {
  public:
    explicit CmdGaugeStatus(kivo::vcl::TMMGauge* gauge) : gauge_(gauge) {}
    void setVisible(bool visible) override;
    void setProgress(int percent) override;
    void stepProgress(int step) override;

  private:
    kivo::vcl::TMMGauge* gauge_;
};

class TimeLED : public TimeLEDBase {
  public:
    // The argument order fixes the indices: leds_[0] is hours, leds_[1] minutes and leds_[2]
    // seconds. Here statusBar_ stays null and panelIndex_ stays -1.
    TimeLED(kivo::vcl::TMMLEDPanel* hours, kivo::vcl::TMMLEDPanel* minutes, kivo::vcl::TMMLEDPanel* seconds)
        : leds_{hours, minutes, seconds} {}
    // The whole time goes to a single panel of the bar, and all three leds_ stay null. The index
    // is stored unchecked, so it must name an existing panel.
    TimeLED(kivo::vcl::TStatusBar* statusBar, int panelIndex) : statusBar_(statusBar), panelIndex_(panelIndex) {}
    void setEnabled(bool enabled) override;
    void setVisible(bool visible) override;
    void setTime(int hours, int minutes, int seconds) override;

  private:
    kivo::vcl::TMMLEDPanel* leds_[3] = {nullptr, nullptr, nullptr};
    kivo::vcl::TStatusBar* statusBar_ = nullptr;
    // -1 means that no panel was chosen; it goes with a null statusBar_ and must not be used as an
    // index.
    int panelIndex_ = -1;
};

class UiFormShape : public FormShapeBase {
  public:
    explicit UiFormShape(TKivoShapedImage* image) : image_(image) {}
    void enableFormShape(int numerator, int denominator) override;

  private:
    // The forward declaration is enough to store this pointer; a source file that calls into the
    // image needs the full class.
    TKivoShapedImage* image_;
};
