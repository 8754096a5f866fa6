// The sound card's mixer over the machine's description: lines, volume and mute controls whose values
// live in the runtime folder, and change notices to every open mixer's window in the user's processes.
#include "win/mmsystem.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "win/devices.h"
#include "win/files.h"
#include "win/message.h"
#include "win/window.h"

namespace {

using kivo::win::SoundCardNode;
using kivo::win::SoundLineNode;

// Upper end of a volume control: fillControl reports it as the bound, and mixerSetControlDetails
// rejects a larger value with MIXERR_INVALVALUE instead of clamping it.
constexpr DWORD kVolumeMax = 65535;
// Stands in for a volume control without a stored value: 65535 * 3 / 4, rounded down.
constexpr DWORD kVolumeDefault = 49151;  // three quarters
// Lies far above the source ids, which count up from 0, so the destination can't be mistaken for a
// source.
constexpr DWORD kDestinationLineId = 0xFFFF0000u;

// Line 0 is the destination, 1.. its sources.
struct Topology {
    // Also false for a card that is there but has no mixer.
    bool present = false;
    std::string name;
    // Not empty while present is true. Control ids, and with them the stored values, derive from a
    // line's position here: reordering the machine's lines hands the stored values to other lines.
    std::vector<SoundLineNode> lines;
};

// Built afresh from the machine's description for each call, so a caller should work on one copy
// throughout. The first line with a component type below MIXERLINE_COMPONENTTYPE_SRC_FIRST becomes
// the destination, and further destinations are dropped.
Topology topology() {
    Topology t;
    SoundCardNode card = kivo::win::machineSoundCard();
    if (!card.present || !card.mixer) return t;
    t.present = true;
    t.name = card.name;
    for (const SoundLineNode& l : card.lines)
        if (l.componentType < MIXERLINE_COMPONENTTYPE_SRC_FIRST && t.lines.empty()) t.lines.push_back(l);
    // A card described with sources alone still needs a destination, because index 0 is read as
    // one everywhere below.
    if (t.lines.empty())
        t.lines.push_back({MIXERLINE_COMPONENTTYPE_DST_WAVEIN, "Recording", "Recording Control", 2});
    // A second pass, so that the sources land at index 1 and up even when the description lists
    // them before the destination.
    for (const SoundLineNode& l : card.lines)
        if (l.componentType >= MIXERLINE_COMPONENTTYPE_SRC_FIRST) t.lines.push_back(l);
    return t;
}

// Index 0 gives 0xFFFF0000, index 1 gives 0 and index 2 gives 1; lineIndexOf is the inverse.
DWORD lineIdOf(size_t index) {
    return index == 0 ? kDestinationLineId : static_cast<DWORD>(index - 1);
}
// On false *index keeps its old value.
bool lineIndexOf(const Topology& t, DWORD id, size_t* index) {
    // The id is widened before 1 is added: with a 64-bit size_t, 0xFFFFFFFF becomes an index past
    // the end and doesn't wrap round to the destination's 0.
    size_t i = id == kDestinationLineId ? 0 : static_cast<size_t>(id) + 1;
    if (i >= t.lines.size() || (i > 0 && id == kDestinationLineId)) return false;
    *index = i;
    return true;
}
DWORD volumeId(size_t line) {
    return static_cast<DWORD>(2 * line + 1);
}
DWORD muteId(size_t line) {
    return static_cast<DWORD>(2 * line + 2);
}

// ---- machine-wide values and notices ----

// Empty when the runtime folder is refused: then no values are kept (a shared folder anybody could make
// first is no place for them).
std::string mixerFolder() {
    const std::string r = kivo::win::runtimeDirectory();
    if (r.empty()) return {};
    std::string f = r + "/machine/mixer";
    // The folder is made on first use, even by a read. A failure to make it looks to the callers
    // just like a missing runtime folder.
    return kivo::win::makePrivateFolders(f) ? f : std::string();
}

// Holds an exclusive lock between processes, and between threads, for as long as the object lives.
// Whoever reads a file here to write it back must hold one lock over both steps, or a change made
// in between is lost. It isn't recursive: a second FolderLock in the same thread would wait for
// the first for ever. Without a folder it locks nothing, and the read and write helpers then do
// nothing either.
class FolderLock {
  public:
    FolderLock() {
        const std::string folder = mixerFolder();
        if (folder.empty()) return;
        // O_CLOEXEC matters for the lock: flock belongs to the open file, so a program started by
        // exec with this descriptor would keep the lock held.
        fd_ = ::open((folder + "/.lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~FolderLock() {
        // Closing the descriptor also gives up the lock, so no explicit unlock is needed.
        if (fd_ >= 0) ::close(fd_);
    }

  private:
    int fd_ = -1;
};

using Values = std::map<DWORD, std::vector<DWORD>>;

// One control per text line, its id and then a value per channel: "3 30000 20000" gives control 3
// the values 30000 and 20000. A missing file gives an empty map. Call it with a FolderLock held.
Values readValues() {
    Values v;
    const std::string folder = mixerFolder();
    if (folder.empty()) return v;
    std::ifstream in(folder + "/values");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        DWORD id = 0, x = 0;
        // A line that doesn't start with a number is skipped. An id without values leaves no
        // entry, since the map is touched only once a value has been read, and the control then
        // has its default.
        if (!(s >> id)) continue;
        while (s >> x) v[id].push_back(x);
    }
    return v;
}

// Replaces the whole file, so the map must come from readValues under the same FolderLock, or the
// values of other controls are lost.
void writeValues(const Values& v) {
    const std::string folder = mixerFolder();
    if (folder.empty()) return;
    std::ostringstream out;
    for (auto& [id, xs] : v) {
        out << id;
        for (DWORD x : xs) out << ' ' << x;
        out << '\n';
    }
    kivo::win::writePrivateFile(folder + "/values", out.str());
}

// One open mixer that wants change messages, as a text line in the notify file.
struct Notice {
    // The handle is the address of a MixerHandle in the process that opened it. Elsewhere it is
    // just a number to compare or send back, and must not be dereferenced.
    uintptr_t hwnd, handle;
};

// Reading ends at the first pair that doesn't parse, so whatever follows it is ignored. Call it
// with a FolderLock held.
std::vector<Notice> readNotices() {
    std::vector<Notice> n;
    const std::string folder = mixerFolder();
    if (folder.empty()) return n;
    std::ifstream in(folder + "/notify");
    uintptr_t a = 0, b = 0;
    while (in >> a >> b) n.push_back({a, b});
    return n;
}

// Replaces the whole list, including the entries of other processes, so it needs the list just
// read under the same FolderLock.
void writeNotices(const std::vector<Notice>& n) {
    const std::string folder = mixerFolder();
    if (folder.empty()) return;
    std::ostringstream out;
    for (const Notice& x : n) out << x.hwnd << ' ' << x.handle << '\n';
    kivo::win::writePrivateFile(folder + "/notify", out.str());
}

// The control's values fitted to the line's channel count. With two channels, a stored 30000
// becomes 30000 and 30000; nothing stored becomes 49151 twice for a volume and 0 twice for a mute.
// Surplus stored values are cut off.
std::vector<DWORD> valueOf(const Values& v, DWORD control, size_t channels, bool mute) {
    auto it = v.find(control);
    std::vector<DWORD> out = it != v.end() ? it->second : std::vector<DWORD>();
    out.resize(channels, out.empty() ? (mute ? 0 : kVolumeDefault) : out.back());
    return out;
}

// ---- handles ----

struct MixerHandle {
    // Null when the mixer was opened without a window; mixerClose then has no notice to remove.
    HWND callback = nullptr;
};
// Guards handles(). The mutex is never destroyed, so calls made while static objects are torn down
// at exit can still lock it.
std::mutex& handleMutex() {
    static auto* m = new std::mutex;
    return *m;
}
// The open handles of this process. Membership is what makes a handle valid, so a stale or foreign
// pointer is found out by its address without being read.
std::set<MixerHandle*>& handles() {
    static auto* s = new std::set<MixerHandle*>;
    return *s;
}

// The mixer an object names: its handle, or device 0 by mixer or wave id.
MMRESULT resolve(HMIXEROBJ obj, DWORD flags) {
    // The top four bits say how to read obj. A mixer handle passed without MIXER_OBJECTF_HMIXER is
    // taken as a device number and, not being 0, gets MMSYSERR_BADDEVICEID. The wave handle kinds
    // are refused as flags.
    DWORD kind = flags & 0xF0000000u;
    if (kind == MIXER_OBJECTF_HMIXER) {
        std::lock_guard<std::mutex> l(handleMutex());
        // The lock ends with the return, so the answer tells only that the handle was open at that
        // moment; callers don't go on to use the object itself.
        return handles().count(static_cast<MixerHandle*>(obj)) ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
    }
    if (kind != MIXER_OBJECTF_MIXER && kind != MIXER_OBJECTF_WAVEIN && kind != MIXER_OBJECTF_WAVEOUT)
        return MMSYSERR_INVALFLAG;
    return reinterpret_cast<uintptr_t>(obj) == 0 ? MMSYSERR_NOERROR : MMSYSERR_BADDEVICEID;
}

// Cuts the text to fit and always terminates it. The "%s" keeps a percent sign in a device name
// from being read as a format.
void copyText(char* dest, size_t size, const std::string& text) {
    std::snprintf(dest, size, "%s", text.c_str());
}

// Clears the fields that mixerGetLineInfoA selects by, so the index must be settled before this
// call.
void fillLine(const Topology& t, size_t i, MIXERLINEA* l) {
    const SoundLineNode& n = t.lines[i];
    // The caller's size is kept across the memset, since it may be larger than this structure.
    DWORD cb = l->cbStruct;
    std::memset(l, 0, sizeof *l);
    l->cbStruct = cb;
    l->dwDestination = 0;
    l->dwSource = i == 0 ? 0 : static_cast<DWORD>(i - 1);
    l->dwLineID = lineIdOf(i);
    l->fdwLine = MIXERLINE_LINEF_ACTIVE | (i == 0 ? 0 : MIXERLINE_LINEF_SOURCE);
    l->dwComponentType = n.componentType;
    l->cChannels = static_cast<DWORD>(n.channels);
    // The number of sources that feed the destination; a source has no connections of its own.
    l->cConnections = i == 0 ? static_cast<DWORD>(t.lines.size() - 1) : 0;
    // Volume and mute. The id scheme and the MIXER_GETLINECONTROLSF_ALL case count on the same
    // two.
    l->cControls = 2;
    copyText(l->szShortName, sizeof l->szShortName, n.shortName);
    copyText(l->szName, sizeof l->szName, n.name);
    // The order of the tests matters: a destination that isn't a wave input counts as wave output,
    // while a source is undefined unless it is the wave output source.
    l->Target.dwType = n.componentType == MIXERLINE_COMPONENTTYPE_DST_WAVEIN    ? MIXERLINE_TARGETTYPE_WAVEIN
                       : n.componentType == MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT ? MIXERLINE_TARGETTYPE_WAVEOUT
                       : i == 0                                                 ? MIXERLINE_TARGETTYPE_WAVEOUT
                                : MIXERLINE_TARGETTYPE_UNDEFINED;
    copyText(l->Target.szPname, sizeof l->Target.szPname, t.name);
}

void fillControl(const Topology& t, size_t line, bool mute, MIXERCONTROLA* c) {
    std::memset(c, 0, sizeof *c);
    c->cbStruct = sizeof *c;
    c->dwControlID = mute ? muteId(line) : volumeId(line);
    c->dwControlType = mute ? MIXERCONTROL_CONTROLTYPE_MUTE : MIXERCONTROL_CONTROLTYPE_VOLUME;
    // Uniform means one value for all channels, which is why channelsOk takes only a count of 1
    // for a mute.
    c->fdwControl = mute ? MIXERCONTROL_CONTROLF_UNIFORM : 0;
    copyText(c->szShortName, sizeof c->szShortName, mute ? "Mute" : "Volume");
    copyText(c->szName, sizeof c->szName, (mute ? "Mute " : "Volume ") + t.lines[line].shortName);
    c->Bounds.dwMinimum = 0;
    // Matches what mixerSetControlDetails stores: a mute is reduced to 0 or 1 and a volume may not
    // exceed kVolumeMax.
    c->Bounds.dwMaximum = mute ? 1 : kVolumeMax;
    c->Metrics.cSteps = mute ? 0 : 192;
}

bool controlOf(const Topology& t, DWORD id, size_t* line, bool* mute) {
    if (id == 0) return false;
    size_t l = (id - 1) / 2;
    if (l >= t.lines.size()) return false;
    *line = l;
    *mute = id % 2 == 0;
    return true;
}

}  // namespace

// Needs a mixer on the card, unlike waveInGetNumDevs and waveOutGetNumDevs, which need just the
// card.
UINT WINAPI mixerGetNumDevs() {
    return topology().present ? 1 : 0;
}

MMRESULT WINAPI mixerGetDevCapsA(UINT_PTR id, LPMIXERCAPSA caps, UINT size) {
    Topology t = topology();
    if (!t.present || id != 0) return MMSYSERR_BADDEVICEID;
    if (!caps || size < sizeof(MIXERCAPSA)) return MMSYSERR_INVALPARAM;
    std::memset(caps, 0, sizeof *caps);
    caps->wMid = 1;
    caps->wPid = 1;
    caps->vDriverVersion = 0x0100;
    copyText(caps->szPname, sizeof caps->szPname, t.name);
    caps->cDestinations = 1;
    return MMSYSERR_NOERROR;
}

// Registers a handle and, for CALLBACK_WINDOW, a notice in the shared file that mixerClose takes
// out again. Past the first check *out is null on every failure.
MMRESULT WINAPI mixerOpen(LPHMIXER out, UINT id, DWORD_PTR callback, DWORD_PTR, DWORD flags) {
    if (!out) return MMSYSERR_INVALPARAM;
    *out = nullptr;
    if (!topology().present) return MMSYSERR_BADDEVICEID;
    DWORD kind = flags & 0x0FFF0000u & ~CALLBACK_TYPEMASK;
    if (kind != 0 && kind != MIXER_OBJECTF_WAVEIN && kind != MIXER_OBJECTF_WAVEOUT) return MMSYSERR_INVALFLAG;
    if (id != 0) return MMSYSERR_BADDEVICEID;
    DWORD cb = flags & CALLBACK_TYPEMASK;
    if (cb != CALLBACK_NULL && cb != CALLBACK_WINDOW) return MMSYSERR_INVALFLAG;
    auto* h = new MixerHandle;
    if (cb == CALLBACK_WINDOW) {
        if (!IsWindow(reinterpret_cast<HWND>(callback))) {
            delete h;
            return MMSYSERR_INVALPARAM;
        }
        h->callback = reinterpret_cast<HWND>(callback);
        // Released at the end of this block, before handleMutex is taken. mixerClose likewise
        // finishes with the mutex before it locks the folder, so the two locks are never held
        // together and can't deadlock.
        FolderLock lock;
        std::vector<Notice> n = readNotices();
        // The notice is published before the handle joins the set, so a change message can reach
        // the window before mixerOpen has returned.
        n.push_back({reinterpret_cast<uintptr_t>(h->callback), reinterpret_cast<uintptr_t>(h)});
        writeNotices(n);
    }
    {
        std::lock_guard<std::mutex> l(handleMutex());
        handles().insert(h);
    }
    *out = reinterpret_cast<HMIXER>(h);
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI mixerClose(HMIXER hmx) {
    auto* h = reinterpret_cast<MixerHandle*>(hmx);
    {
        std::lock_guard<std::mutex> l(handleMutex());
        // The erase decides who owns the object: when two threads close the same handle, one goes
        // on to delete it and the other gets MMSYSERR_INVALHANDLE.
        if (!handles().erase(h)) return MMSYSERR_INVALHANDLE;
    }
    if (h->callback) {
        FolderLock lock;
        std::vector<Notice> n = readNotices();
        std::erase_if(n, [&](const Notice& x) { return x.handle == reinterpret_cast<uintptr_t>(h); });
        writeNotices(n);
    }
    // Freed only after the notice is gone. Once freed, the address may be given to a new
    // MixerHandle, and the removal above would take that one's notice too.
    delete h;
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI mixerGetID(HMIXEROBJ obj, UINT* id, DWORD flags) {
    if (!id) return MMSYSERR_INVALPARAM;
    MMRESULT r = resolve(obj, flags);
    // Device 0 is the only one resolve accepts, so its success already settles the id. On failure
    // *id is left alone.
    if (r == MMSYSERR_NOERROR) *id = 0;
    return r;
}

MMRESULT WINAPI mixerGetLineInfoA(HMIXEROBJ obj, LPMIXERLINEA line, DWORD flags) {
    if (!line || line->cbStruct < sizeof(MIXERLINEA)) return MMSYSERR_INVALPARAM;
    MMRESULT r = resolve(obj, flags);
    if (r != MMSYSERR_NOERROR) return r;
    Topology t = topology();
    // An open handle passes resolve even when the machine no longer describes a mixer, so this has
    // to be checked separately.
    if (!t.present) return MMSYSERR_NODRIVER;
    size_t index = 0;
    switch (flags & MIXER_GETLINEINFOF_QUERYMASK) {
        case MIXER_GETLINEINFOF_DESTINATION:
            if (line->dwDestination != 0) return MMSYSERR_INVALPARAM;
            index = 0;
            break;
        case MIXER_GETLINEINFOF_SOURCE:
            if (line->dwDestination != 0 || line->dwSource + 1 >= t.lines.size()) return MMSYSERR_INVALPARAM;
            index = line->dwSource + 1;
            break;
        case MIXER_GETLINEINFOF_LINEID:
            if (!lineIndexOf(t, line->dwLineID, &index)) return MIXERR_INVALLINE;
            break;
        case MIXER_GETLINEINFOF_COMPONENTTYPE: {
            bool found = false;
            // The first match wins: of several lines with one component type, the later ones can
            // be reached by source number or line id.
            for (size_t i = 0; i < t.lines.size() && !found; ++i)
                if (t.lines[i].componentType == line->dwComponentType) index = i, found = true;
            if (!found) return MIXERR_INVALLINE;
            break;
        }
        case MIXER_GETLINEINFOF_TARGETTYPE: {
            // The target type isn't stored but worked out by fillLine, so each line is filled into
            // a probe and compared. The caller's structure must stay untouched meanwhile, as it
            // holds the type being looked for.
            MIXERLINEA probe{};
            probe.cbStruct = sizeof probe;
            bool found = false;
            for (size_t i = 0; i < t.lines.size() && !found; ++i) {
                fillLine(t, i, &probe);
                if (probe.Target.dwType == line->Target.dwType) index = i, found = true;
            }
            if (!found) return MIXERR_INVALLINE;
            break;
        }
        default:
            return MMSYSERR_INVALFLAG;
    }
    fillLine(t, index, line);
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI mixerGetLineControlsA(HMIXEROBJ obj, LPMIXERLINECONTROLSA lc, DWORD flags) {
    if (!lc || lc->cbStruct < sizeof(MIXERLINECONTROLSA) || !lc->pamxctrl ||
        lc->cbmxctrl < sizeof(MIXERCONTROLA))
        return MMSYSERR_INVALPARAM;
    MMRESULT r = resolve(obj, flags);
    if (r != MMSYSERR_NOERROR) return r;
    Topology t = topology();
    if (!t.present) return MMSYSERR_NODRIVER;
    size_t line = 0;
    bool mute = false;
    switch (flags & MIXER_GETLINECONTROLSF_QUERYMASK) {
        case MIXER_GETLINECONTROLSF_ALL:
            if (!lineIndexOf(t, lc->dwLineID, &line)) return MIXERR_INVALLINE;
            // The count is the caller's statement of how many elements the array holds, so
            // anything but 2 is refused before the second control is written.
            if (lc->cControls != 2) return MMSYSERR_INVALPARAM;
            fillControl(t, line, false, lc->pamxctrl);
            // The second element starts cbmxctrl bytes after the first, the caller's own element
            // size, which may be larger than MIXERCONTROLA.
            fillControl(
                t, line, true,
                reinterpret_cast<MIXERCONTROLA*>(reinterpret_cast<char*>(lc->pamxctrl) + lc->cbmxctrl));
            return MMSYSERR_NOERROR;
        case MIXER_GETLINECONTROLSF_ONEBYID:
            if (!controlOf(t, lc->dwControlID, &line, &mute)) return MIXERR_INVALCONTROL;
            // With this query the control id alone picks the line, so dwLineID is an output here.
            lc->dwLineID = lineIdOf(line);
            fillControl(t, line, mute, lc->pamxctrl);
            return MMSYSERR_NOERROR;
        case MIXER_GETLINECONTROLSF_ONEBYTYPE:
            if (!lineIndexOf(t, lc->dwLineID, &line)) return MIXERR_INVALLINE;
            if (lc->dwControlType != MIXERCONTROL_CONTROLTYPE_VOLUME &&
                lc->dwControlType != MIXERCONTROL_CONTROLTYPE_MUTE)
                return MIXERR_INVALCONTROL;
            fillControl(t, line, lc->dwControlType == MIXERCONTROL_CONTROLTYPE_MUTE, lc->pamxctrl);
            return MMSYSERR_NOERROR;
        default:
            return MMSYSERR_INVALFLAG;
    }
}

namespace {
// The channel count a caller may give: 1 (all channels alike) or the line's own count (not for a
// uniform control).
bool channelsOk(const Topology& t, size_t line, bool mute, DWORD channels) {
    // Callers index their value lists by this count, so it has to be checked before any value is
    // copied. On a stereo line a volume takes 1 or 2, and a mute 1.
    return channels == 1 || (!mute && channels == static_cast<DWORD>(t.lines[line].channels));
}

// The checks both detail calls make (only values, no list texts); the control's line and kind.
MMRESULT checkDetails(HMIXEROBJ obj, LPMIXERCONTROLDETAILS cd, DWORD flags, Topology* t, size_t* line,
                      bool* mute) {
    if (!cd || cd->cbStruct < sizeof(MIXERCONTROLDETAILS) || !cd->paDetails) return MMSYSERR_INVALPARAM;
    MMRESULT r = resolve(obj, flags);
    if (r != MMSYSERR_NOERROR) return r;
    // mixerSetControlDetails comes through here as well; the Windows API gives its query mask and
    // value flag the same numbers as the get call's.
    if ((flags & MIXER_GETCONTROLDETAILSF_QUERYMASK) != MIXER_GETCONTROLDETAILSF_VALUE)
        return MMSYSERR_INVALFLAG;
    *t = topology();
    // A mixer that is gone is reported as an unknown control. This also sets *line and *mute,
    // which the channel check below reads.
    if (!t->present || !controlOf(*t, cd->dwControlID, line, mute)) return MIXERR_INVALCONTROL;
    if (!channelsOk(*t, *line, *mute, cd->cChannels) || cd->cbDetails < sizeof(DWORD))
        return MMSYSERR_INVALPARAM;
    return MMSYSERR_NOERROR;
}
}  // namespace

MMRESULT WINAPI mixerGetControlDetailsA(HMIXEROBJ obj, LPMIXERCONTROLDETAILS cd, DWORD flags) {
    Topology t;
    size_t line = 0;
    bool mute = false;
    if (MMRESULT r = checkDetails(obj, cd, flags, &t, &line, &mute); r != MMSYSERR_NOERROR) return r;
    std::vector<DWORD> v;
    {
        // Keeps the read from meeting another process's write halfway. The lock is dropped before
        // anything is copied to the caller's memory.
        FolderLock lock;
        v = valueOf(readValues(), cd->dwControlID, static_cast<size_t>(t.lines[line].channels), mute);
    }
    // A caller asking for one channel gets the first channel's value, not an average: 40000 and
    // 20000 are reported as 40000. Otherwise the values lie cbDetails bytes apart.
    for (DWORD i = 0; i < cd->cChannels; ++i)
        std::memcpy(static_cast<char*>(cd->paDetails) + i * cd->cbDetails, &v[cd->cChannels == 1 ? 0 : i],
                    sizeof(DWORD));
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI mixerSetControlDetails(HMIXEROBJ obj, LPMIXERCONTROLDETAILS cd, DWORD flags) {
    Topology t;
    size_t line = 0;
    bool mute = false;
    if (MMRESULT r = checkDetails(obj, cd, flags, &t, &line, &mute); r != MMSYSERR_NOERROR) return r;
    size_t channels = static_cast<size_t>(t.lines[line].channels);
    std::vector<DWORD> given(cd->cChannels);
    // All values are checked before the folder is locked, so one bad value leaves the stored ones
    // unchanged.
    for (DWORD i = 0; i < cd->cChannels; ++i) {
        std::memcpy(&given[i], static_cast<char*>(cd->paDetails) + i * cd->cbDetails, sizeof(DWORD));
        // Any non-zero mute becomes 1, so that setting 5 on a muted line compares as no change.
        if (mute)
            given[i] = given[i] != 0;
        else if (given[i] > kVolumeMax)
            return MIXERR_INVALVALUE;
    }
    std::vector<Notice> notices;
    bool changed = false;
    {
        FolderLock lock;
        Values values = readValues();
        // Defaults count as current values: setting an untouched volume to 49151 is no change, so
        // nothing is written and nobody is told.
        std::vector<DWORD> now = valueOf(values, cd->dwControlID, channels, mute);
        // A single value goes to every channel, so 30000 on a stereo line becomes 30000 and 30000
        // and can be compared with the stored list.
        std::vector<DWORD> next = cd->cChannels == 1 ? std::vector<DWORD>(channels, given[0]) : given;
        changed = next != now;
        if (changed) {
            values[cd->dwControlID] = next;
            writeValues(values);
        }
        notices = readNotices();
    }
    // Posted after the lock is released, so other processes needn't wait for the folder meanwhile.
    // The caller's own window is told too if it registered. Staying silent on an unchanged value
    // keeps a window that writes the value back on each notice from starting an endless exchange.
    if (changed)
        for (const Notice& n : notices)
            PostMessageA(reinterpret_cast<HWND>(n.hwnd), MM_MIXM_CONTROL_CHANGE, n.handle, cd->dwControlID);
    return MMSYSERR_NOERROR;
}

// ---- wave devices ----

namespace {
// Serves input and output alike, since both structures have the fields set here. dwSupport exists
// only for output, so waveOutGetDevCapsA adds it.
template <class Caps>
MMRESULT waveCaps(UINT_PTR id, Caps* caps, UINT size) {
    SoundCardNode card = kivo::win::machineSoundCard();
    if (!card.present || id != 0) return MMSYSERR_BADDEVICEID;
    if (!caps || size < sizeof(Caps)) return MMSYSERR_INVALPARAM;
    std::memset(caps, 0, sizeof *caps);
    caps->wMid = 1;
    caps->wPid = 1;
    caps->vDriverVersion = 0x0100;
    copyText(caps->szPname, sizeof caps->szPname, card.name);
    caps->dwFormats = 0xFFF;
    // Fixed at stereo, whatever channel counts the mixer lines have.
    caps->wChannels = 2;
    return MMSYSERR_NOERROR;
}
}  // namespace

UINT WINAPI waveInGetNumDevs() {
    return kivo::win::machineSoundCard().present ? 1 : 0;
}
MMRESULT WINAPI waveInGetDevCapsA(UINT_PTR id, LPWAVEINCAPSA caps, UINT size) {
    return waveCaps(id, caps, size);
}
UINT WINAPI waveOutGetNumDevs() {
    return kivo::win::machineSoundCard().present ? 1 : 0;
}
MMRESULT WINAPI waveOutGetDevCapsA(UINT_PTR id, LPWAVEOUTCAPSA caps, UINT size) {
    MMRESULT r = waveCaps(id, caps, size);
    // Must follow waveCaps, which clears the structure, and only on success: after a failure caps
    // may be null or too small to write to.
    if (r == MMSYSERR_NOERROR) caps->dwSupport = WAVECAPS_VOLUME | WAVECAPS_LRVOLUME;
    return r;
}
