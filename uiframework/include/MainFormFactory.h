// The widget set of a main form: 54 slots, one per role, filled by the viewer's or the test
// program's factory from the form's controls found by their names.
#pragma once

#include "UiWidgets.h"
#include "gui/dialogs.h"

// The slots in their fixed order: type, name, accessor suffix.
#define KIVO_MAIN_FORM_SLOTS(X)                                      \
    X(FormShapeBase, windowShape, WindowShape)                       \
    X(AlwaysTopStatusBase, alwaysTopIndicator, AlwaysTopIndicator)   \
    X(MuteStatusBase, muteIndicator, MuteIndicator)                  \
    X(UiButtonBase, muteButton, MuteButton)                          \
    X(VolumeStatusBase, volumeIndicator, VolumeIndicator)            \
    X(TimeShiftStatusBase, positionSlider, PositionSlider)           \
    X(UiButtonBase, playRecordButton, PlayRecordButton)              \
    X(UiButtonBase, captureSetupButton, CaptureSetupButton)          \
    X(UiButtonBase, stopButton, StopButton)                          \
    X(UiButtonBase, pauseButton, PauseButton)                        \
    X(UiButtonBase, playButton, PlayButton)                          \
    X(UiButtonBase, videoSetupButton, VideoSetupButton)              \
    X(UiButtonBase, tunerExtraButton, TunerExtraButton)              \
    X(UiButtonBase, tunerSetupButton, TunerSetupButton)              \
    X(UiButtonBase, digit1Button, Digit1Button)                      \
    X(UiButtonBase, digit2Button, Digit2Button)                      \
    X(UiButtonBase, digit3Button, Digit3Button)                      \
    X(UiButtonBase, digit4Button, Digit4Button)                      \
    X(UiButtonBase, digit5Button, Digit5Button)                      \
    X(UiButtonBase, digit6Button, Digit6Button)                      \
    X(UiButtonBase, digit7Button, Digit7Button)                      \
    X(UiButtonBase, digit8Button, Digit8Button)                      \
    X(UiButtonBase, digit9Button, Digit9Button)                      \
    X(UiButtonBase, digit0Button, Digit0Button)                      \
    X(UiButtonBase, enterButton, EnterButton)                        \
    X(UiButtonBase, recallButton, RecallButton)                      \
    X(UiButtonBase, channelUpButton, ChannelUpButton)                \
    X(UiButtonBase, channelDownButton, ChannelDownButton)            \
    X(UiButtonBase, volumeUpButton, VolumeUpButton)                  \
    X(UiButtonBase, volumeDownButton, VolumeDownButton)              \
    X(ChNoStatusBase, channelDisplay, ChannelDisplay)                \
    X(UiButtonBase, tvSourceButton, TvSourceButton)                  \
    X(UiButtonBase, airSourceButton, AirSourceButton)                \
    X(UiButtonBase, cableSourceButton, CableSourceButton)            \
    X(UiButtonBase, avSourceButton, AvSourceButton)                  \
    X(UiButtonBase, fmSourceButton, FmSourceButton)                  \
    X(UiButtonBase, dvbtSourceButton, DvbtSourceButton)              \
    X(UiButtonBase, svhsSourceButton, SvhsSourceButton)              \
    X(CmdGaugeStatusBase, commandGauge, CommandGauge)                \
    X(TimeLEDBase, recordTimeDisplay, RecordTimeDisplay)             \
    X(TimeLEDBase, playTimeDisplay, PlayTimeDisplay)                 \
    X(TimeLEDBase, clockDisplay, ClockDisplay)                       \
    X(RecordStatusBase, recordIndicator, RecordIndicator)            \
    X(PlayStatusBase, playIndicator, PlayIndicator)                  \
    X(UiButtonBase, startRecordButton, StartRecordButton)            \
    X(UiButtonBase, filePlayButton, FilePlayButton)                  \
    X(UiButtonBase, timeShiftOnOffButton, TimeShiftOnOffButton)      \
    X(kivo::vcl::TOpenDialog, fileOpenDialog, FileOpenDialog)        \
    X(UiButtonBase, timeShiftLeftButton, TimeShiftLeftButton)        \
    X(UiButtonBase, timeShiftRightButton, TimeShiftRightButton)      \
    X(UiButtonBase, captionButton, CaptionButton)                    \
    X(TvOutStatusBase, tvOutIndicator, TvOutIndicator)               \
    X(UiLabelBase, sourceLabel, SourceLabel)                         \
    X(UiLabelBase, tunerSourceLabel, TunerSourceLabel)

// Holds one pointer per row of the slot list and hands each out through a typed getter. The list
// is expanded twice here, once into getters and once into fields, and a third time in
// MainFormWrap, so one new row extends all of them together. The base starts with empty slots; the
// derived constructors receive the form and can write the protected fields directly.
// fillEmptySlots() is meant for the end of that work, since it acts on whatever is still null.
class MainFormFactoryBase {
  public:
    // Being defaulted, it only applies the null initialisers of the fields and can't fill
    // anything. A derived constructor therefore has to call fillEmptySlots() itself, after its own
    // lookups, or getters would still return null.
    MainFormFactoryBase() = default;
    // Deletes every widget; the file-open dialog belongs to the form.
    ~MainFormFactoryBase();
    // The destructor deletes the widgets, so a copied set of pointers would lead to each widget
    // being deleted twice.
    MainFormFactoryBase(const MainFormFactoryBase&) = delete;
    // Assignment would cause the same double deletion and would also leak the widgets that the
    // target held before.
    MainFormFactoryBase& operator=(const MainFormFactoryBase&) = delete;

// Builds one getter by token pasting. The row X(UiButtonBase, muteButton, MuteButton) becomes
// UiButtonBase* getMuteButton() const, which returns muteButton_. The const covers the factory
// only; the widget behind the pointer can still be changed.
#define KIVO_SLOT_ACCESSOR(Type, name, Name) \
    Type* get##Name() const { return name##_; }
    // The pointers are lent, not given: the factory keeps ownership, so whoever stores one must
    // drop it before the factory is destroyed.
    KIVO_MAIN_FORM_SLOTS(KIVO_SLOT_ACCESSOR)
#undef KIVO_SLOT_ACCESSOR

  protected:
    // Every slot still empty gets a widget over no control, so that a caller never meets a null
    // widget, whatever form the factory was given.
    void fillEmptySlots();

// The row for muteButton becomes UiButtonBase* muteButton_ = nullptr. The null matters twice: it
// marks a slot as still empty, and it makes deleting a slot that was never filled harmless.
#define KIVO_SLOT_FIELD(Type, name, Name) Type* name##_ = nullptr;
    // The fields are laid out in list order, so adding, removing or moving a row changes the
    // object's layout, and all code that includes this header has to be rebuilt.
    KIVO_MAIN_FORM_SLOTS(KIVO_SLOT_FIELD)
#undef KIVO_SLOT_FIELD
};

// Over the viewer's skinned main form (class Tkel471BForm).
class BrackwellUiFactory : public MainFormFactoryBase {
  public:
    // Takes the form as a plain TComponent, so this header needs no knowledge of the form's own
    // class. It is explicit so that a component pointer doesn't turn into a factory unnoticed.
    explicit BrackwellUiFactory(kivo::vcl::TComponent* mainForm);
};

// Over the factory test program's main form (class TtestMainForm).
class TestUiFactory : public MainFormFactoryBase {
  public:
    explicit TestUiFactory(kivo::vcl::TComponent* mainForm);
};
