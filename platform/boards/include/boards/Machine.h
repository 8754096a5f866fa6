// The simulated machine: the boards of the boards file, their state shared by the user's processes,
// plugging and unplugging, and the sound card's description.
//
// The boards file (KIVO_BOARDS) is an INI file with one section per board in plug order, named by the
// section: kind, sub, bus, serial, tuner, decoder, eeprom, composite, svideo, present, and any other key
// a board's chips read (values()). Drivers: "driver=none" starts the board's devices without one (else
// they come installed), "loader=ID|ID" shows those ids until the loader's driver is installed (the
// working ids follow 2 s later), "reboot=1" makes installing its drivers ask for a restart; kind
// "device" is a board known by its ids alone ("hwids=ID|ID", one device each). [soundcard] describes
// the sound card ("Kivo Sound Card": mixer, line, lines, capture); its mixer and wave devices are
// always there, its capture filter in the audio input category only when the section is. Unset: one
// board of kind 800 (HW_RDX914) named "main"; "none": no boards.
//
// Everything that changes (presence, EEPROMs, registers, tuning, firmware, power, mixer values) is board
// or machine state: files in the runtime folder ($XDG_RUNTIME_DIR/kivo/machine), so every process of the
// user sees one machine. The first process that needs the machine writes it there from the boards file;
// later processes read it from there.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::boards {

namespace i2c {
class Bus;
}

namespace detail {
template <int Id>
struct KindDigits {
    static_assert(Id > 0);
    static constexpr size_t count = [] {
        size_t n = 1;
        for (int v = Id; v >= 10; v /= 10) ++n;
        return n;
    }();
    static constexpr std::array<char, count + 1> text = [] {
        std::array<char, count + 1> t{};
        int v = Id;
        for (size_t i = count; i-- > 0; v /= 10) t[i] = static_cast<char>('0' + v % 10);
        return t;
    }();
};
}  // namespace detail

// The kind of a board with a hardware id, as the boards file writes it: the id in decimal
// (kindOf<HW_RDX914> is "800"). The boards without one have words ("analog", "dvbt", "hidir", "device").
template <int HardwareId>
inline constexpr const char* kindOf = detail::KindDigits<HardwareId>::text.data();

// One section of the boards file.
struct BoardConfig {
    std::string name;
    std::string kind;  // hardware id ("800", "analog", "dvbt" …)
    int sub = 0;
    int bus = 0;                                // PCI slot; 1 + position when not given
    std::string serial;                         // serial number text; a fresh one per position when not given
    int tuner = -1;                             // tuner module id; -1: the kind's default
    int decoder = -1;                           // video decoder chip number; -1: the kind's default
    std::string eeprom;                         // EEPROM image file; empty: the family's factory image
    std::string composite = "av1";              // air <line> on the composite input, or "none"
    std::string svideo = "none";                // air <line> on the S-Video input, or "none"
    bool present = true;                        // plugged in when the machine starts
    std::map<std::string, std::string> values;  // every key of the section, as written (lower-case keys)

    // A key of the section (values), or `def`.
    std::string value(std::string_view key, std::string_view def = {}) const;
    long long intValue(std::string_view key, long long def) const;
};

// One line of the sound card's mixer.
struct SoundLineConfig {
    enum class Type { Speakers, Line, Microphone, CompactDisc, WaveOut, Auxiliary };
    Type type = Type::Line;
    std::string name;  // short name (mixer line name)
    int channels = 2;
};

struct SoundCardConfig {
    bool described = false;              // the boards file has a [soundcard] section
    bool mixer = true;                   // mixer=0: the machine has no mixer device
    bool capture = true;                 // capture=0: no capture filter (listed only for a described card)
    std::string line;                    // board cabled to line-in ("" none)
    std::vector<SoundLineConfig> lines;  // default: speakers, line, microphone, CD (stereo but the mic)
};

// State that lives in the runtime folder: bytes by key, seen at once by every process of the user.
// Keys are short names ("present", "eeprom", "i2c.33.regs", "tuner.freq"); a key that was never set
// reads as empty or as the default given. Every call is atomic against other processes; a Lock keeps
// several calls together (it is recursive within the process).
class BoardState {
  public:
    explicit BoardState(std::string folder);
    BoardState(const BoardState&) = delete;
    BoardState& operator=(const BoardState&) = delete;
    ~BoardState();

    const std::string& folder() const { return folder_; }

    bool has(std::string_view key) const;
    std::vector<uint8_t> get(std::string_view key) const;
    void set(std::string_view key, const void* data, size_t size);
    void set(std::string_view key, const std::vector<uint8_t>& bytes) {
        set(key, bytes.data(), bytes.size());
    }
    void erase(std::string_view key);

    long long getInt(std::string_view key, long long def = 0) const;
    void setInt(std::string_view key, long long value);
    std::string getText(std::string_view key, std::string_view def = {}) const;
    void setText(std::string_view key, std::string_view text);

    // Read, change and write one key while other processes wait.
    void update(std::string_view key, const std::function<void(std::vector<uint8_t>&)>& change);
    // Adds `delta` to an integer key and gives the new value.
    long long add(std::string_view key, long long delta);

    class Lock {
      public:
        explicit Lock(const BoardState& s);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

      private:
        const BoardState& s_;
    };

  private:
    friend class Lock;
    void lockShared() const;
    void unlockShared() const;
    std::string pathOf(std::string_view key) const;
    // The bytes of `key` (null: absent or not a key).
    std::shared_ptr<const std::vector<uint8_t>> read(std::string_view key) const;
    // With the lock held: the bytes of `key` (null: absent), from this process's copy while the
    // folder's change count stands, else from its file.
    std::shared_ptr<const std::vector<uint8_t>> fetch(std::string_view key, const std::string& path) const;
    // With the lock held: writes (or, for null, removes) `key` unless it already holds that.
    void store(std::string_view key, const std::string& path, std::shared_ptr<const std::vector<uint8_t>> bytes);

    std::string folder_;
    struct Sync;
    std::unique_ptr<Sync> sync_;
};

class Board;

// Board-state keys that every part of a board agrees on (the tuner, the decoder's input, the TV sound).
namespace keys {
inline constexpr const char* kTunedHz = "signal.tunedHz";          // tuner frequency in Hz (0: none)
inline constexpr const char* kTunerMode = "signal.tunerMode";      // 1 TV, 2 FM (AMTUNER_MODE_*)
inline constexpr const char* kInput = "signal.input";              // 0 tuner, 1 composite, 2 S-Video
inline constexpr const char* kTvAudioMode = "signal.tvAudioMode";  // AMTVAUDIO_MODE_*
inline constexpr const char* kPresent = "present";                 // 1 plugged in, 0 not
// The audio processor's sound, on boards that have one: dB, -100 (left only) to 100, shelf dB.
inline constexpr const char* kSoundVolume = "sound.volume";
inline constexpr const char* kSoundBalance = "sound.balance";
inline constexpr const char* kSoundBass = "sound.bass";
inline constexpr const char* kSoundTreble = "sound.treble";
}  // namespace keys

// What a kind of board is: its bus, its ids and the devices its driver makes. Families add rows to the
// kind table (Kinds.cpp).
struct KindInfo {
    std::string kind;
    std::string description;
    bool usb = false;
    int defaultTuner = -1;
    int defaultDecoder = -1;
};
// The row of `kind`, or null.
const KindInfo* findKind(std::string_view kind);

class Board {
  public:
    Board(BoardConfig config, const KindInfo& kind, std::string stateFolder, int position);
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;
    ~Board();

    const std::string& name() const { return config_.name; }
    const BoardConfig& config() const { return config_; }
    const KindInfo& kind() const { return *kind_; }
    int position() const { return position_; }  // 0-based place in plug order
    int tuner() const;                          // module id in use (config or kind default)
    int decoder() const;                        // decoder chip number in use

    // Shared state of this board (EEPROM, registers, tuning, firmware, power, presence).
    BoardState& state() const { return *state_; }
    bool present() const;

    // The board's I2C bus: made once per process by `make` on first use, then shared by every caller.
    std::shared_ptr<i2c::Bus> bus() const;
    std::shared_ptr<i2c::Bus> busOr(const std::function<std::shared_ptr<i2c::Bus>(Board&)>& make);
    void setBus(std::shared_ptr<i2c::Bus> bus);

  private:
    BoardConfig config_;
    const KindInfo* kind_;
    int position_;
    std::unique_ptr<BoardState> state_;
    mutable std::mutex busMutex_;
    std::shared_ptr<i2c::Bus> bus_;
};

class Machine {
  public:
    // The machine of the user's processes (loaded on first use).
    static Machine& instance();

    // Every board of the boards file in plug order, plugged or not.
    const std::vector<std::shared_ptr<Board>>& boards() const { return boards_; }
    // Only the plugged boards, in plug order.
    std::vector<std::shared_ptr<Board>> plugged() const;
    std::shared_ptr<Board> board(std::string_view name) const;

    // Plug or unplug a board machine-wide: its devices come or go, windows registered for its interface
    // classes get WM_DEVICECHANGE (arrival or removal per class, then DBT_DEVNODES_CHANGED), graphs holding
    // its filters get EC_DEVICE_LOST (after an error abort from a filter that was streaming) before any
    // window hears of it. False for an unknown name or when nothing changes.
    bool plug(std::string_view name);
    bool unplug(std::string_view name);
    // Counts every plug and unplug of the machine (any process), so processes see changes.
    long long changeCount() const;
    // The same for a background thread: read under the instance's lock, so a test resetting the
    // machine cannot free it in between.
    static long long currentChangeCount();
    // This process's live filters have heard every change up to `count` (forgotten when they end).
    // A process that plugs or unplugs waits for the others' filters before it tells their windows,
    // as a driver fails the streams at once and the device-change broadcast comes after.
    static void noteFiltersHeard(long long count);
    static void forgetFiltersHeard();
    // Bounded: a process that no longer answers does not hold the change up for long.
    void waitForOtherProcessesFilters() const;

    const SoundCardConfig& soundCard() const { return soundCard_; }
    // Machine-wide state (the sound card's mixer values …).
    BoardState& state() const { return *state_; }

    // What was wrong in the boards file (one line per skipped section or value).
    const std::vector<std::string>& problems() const { return problems_; }
    // The runtime folder that holds the machine.
    const std::string& folder() const { return folder_; }

    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;
    ~Machine();

  private:
    Machine();
    friend struct MachineAccess;
    std::string folder_;
    std::vector<std::shared_ptr<Board>> boards_;
    SoundCardConfig soundCard_;
    std::unique_ptr<BoardState> state_;
    std::vector<std::string> problems_;
};

// Reads a boards file's text: the boards in plug order (bad sections skipped, each with a line in
// `problems`), and the sound card.
struct BoardsFile {
    std::vector<BoardConfig> boards;
    SoundCardConfig soundCard;
    std::vector<std::string> problems;
};
BoardsFile parseBoardsFile(const std::string& text);

namespace testing {
// Forgets the machine of this process and of the runtime folder; the next use loads KIVO_BOARDS again.
// Call before anything holds a board (no filters, buses or states alive).
void resetMachine();
// Writes `iniText` as the boards file (in the test's folder), points KIVO_BOARDS at it, and resets.
void useBoards(const std::string& iniText);
}  // namespace testing

}  // namespace kivo::boards
