// The analog plan database: the built-in air and cable plans, the user's plans of tvFreq.frq and the lists.
#include "TunerFreqTableDb.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

#include <windows.h>

#include "AnalogPlans.h"

namespace {

// Holds the analog channel plans in memory and answers range and frequency queries by plan id. The
// constructor expands the built-in runs into one frequency table per plan, adds the air and cable
// plans of the user's file if there is one, and only then fills the choice lists, so that these
// include the user's plans. Parsing the file depends on line order, because the first channel line
// fixes a plan's range. The destructor leaves a sample file beside the program when neither a user
// file nor a sample exists.
struct MtsChoice {
    int key;
    const char* name;
};

constexpr MtsChoice kMtsSystems[] = {
    {13, "A2_BG_50"},    {1, "A2_DK1_50"},    {2, "A2_DK2_50"},    {3, "A2_DK3_50"}, {4, "NICAM_BG"},
    {5, "NICAM_I"},      {6, "NICAM_DK"},     {7, "NICAM_L"},      {8, "BTSC_USA"},  {9, "EIAJ_Japan"},
    {10, "South Korea"}, {11, "BASE_48K_50"}, {12, "BASE_48K_60"},
};

constexpr int kDefaultAllPlans = 990;
constexpr int kDefaultAirPlan = 890;
constexpr int kDefaultCablePlan = 990;
constexpr int kDefaultMts = 8;

// The result is a view into the caller's text, which must outlive it.
std::string_view trim(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

// A decimal integer filling the whole (trimmed) text; false when it is not one or does not fit an int.
bool parseDecimal(std::string_view text, int32_t* value) {
    text = trim(text);
    if (text.empty()) return false;
    bool negative = false;
    size_t i = 0;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    if (i == text.size()) return false;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
        v = v * 10 + (text[i] - '0');
        // Checking after each digit keeps v small enough that no length of input can overflow it.
        // 2147483648 is let through here because it is valid after a minus sign; the range test
        // below rejects it without one.
        if (v > static_cast<int64_t>(INT_MAX) + 1) return false;
    }
    if (negative) v = -v;
    if (v < INT_MIN || v > INT_MAX) return false;
    *value = static_cast<int32_t>(v);
    return true;
}

// The integer after the first '=' (0 when it is not one); false when the line has no '='.
bool valueAfterEquals(std::string_view line, int32_t* value) {
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    // The line still counts as a setting, so "AIR_MIN_CH = abc" sets the lowest channel to 0.
    if (!parseDecimal(line.substr(eq + 1), value)) *value = 0;
    return true;
}

bool fileExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

TunerFreqTableDb::TunerFreqTableDb()
    : allPlans_(nullptr, kDefaultAllPlans),
      airPlans_(nullptr, kDefaultAirPlan),
      cablePlans_(nullptr, kDefaultCablePlan),
      mtsSystems_(nullptr, kDefaultMts) {
    for (const MtsChoice& m : kMtsSystems) mtsSystems_.addItem(m.key, m.name, 0, true);

    for (const BuiltInPlan& b : builtInPlans) {
        auto plan = std::make_unique<FreqTable_0>();
        plan->kind = b.kind;
        plan->planId = b.planId;
        plan->name = b.name;
        plan->minCh = b.minCh;
        plan->maxCh = b.maxCh;
        // One entry per channel plus a spare zero at the end: channels 2 to 13 take 13 - 2 + 2 =
        // 13 entries.
        plan->freqHz.assign(static_cast<size_t>(b.maxCh - b.minCh + 2), 0);
        for (const PlanSegment& s : b.segments) {
            // A default run has first 1 and last 0, so unused slots of the segment array add
            // nothing.
            for (int32_t ch = s.first; ch <= s.last; ++ch) {
                if (ch < b.minCh || ch > b.maxCh) continue;
                // A start of 0 means no frequency for the whole run, so the step is not applied.
                // Otherwise a run from channel 7 at 175250000 with step 6000000 gives channel 9
                // the value 187250000.
                plan->freqHz[static_cast<size_t>(ch - b.minCh)] =
                    s.startHz == 0 ? 0 : s.startHz + s.stepHz * (ch - s.first);
            }
        }
        plans_.push_back(std::move(plan));
    }

    std::string folder = programFolder();
    std::string userFile = folder + "/" + USER_FILE_NAME;
    if (!folder.empty() && fileExists(userFile)) readUserFile(userFile);

    for (const auto& plan : plans_) {
        allPlans_.addItem(plan->planId, plan->name.c_str(), 0, true);
        if (plan->kind == FREQ_PLAN_KIND_AIR) airPlans_.addItem(plan->planId, plan->name.c_str(), 0, true);
        if (plan->kind == FREQ_PLAN_KIND_CABLE)
            cablePlans_.addItem(plan->planId, plan->name.c_str(), 0, true);
    }
}

TunerFreqTableDb::~TunerFreqTableDb() {
    writeSampleFileIfNone();
}

std::string TunerFreqTableDb::programFolder() {
    char path[MAX_PATH + 1] = {};
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A length of MAX_PATH means the path was cut. The empty result makes the callers neither read
    // nor write a plan file.
    if (length == 0 || length >= MAX_PATH) return {};
    std::string text(path, length);
    size_t slash = text.find_last_of("/\\");
    if (slash == std::string::npos) return {};
    return text.substr(0, slash);
}

std::unique_ptr<TunerFreqTableDb::FreqTable_0> TunerFreqTableDb::newUserPlan(int planId) {
    auto plan = std::make_unique<FreqTable_0>();
    plan->planId = planId;
    // Any id other than the user air plan's gives a cable plan.
    plan->kind = planId == CHANNEL_PLAN_USER_AIR ? FREQ_PLAN_KIND_AIR : FREQ_PLAN_KIND_CABLE;
    return plan;
}

void TunerFreqTableDb::readUserFile(const std::string& path) {
    auto air = newUserPlan(CHANNEL_PLAN_USER_AIR);
    auto cable = newUserPlan(CHANNEL_PLAN_USER_CABLE);

    std::string text;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // If the file cannot be opened, the text stays empty and both user plans are still added with
    // their initial values.
    if (file != INVALID_HANDLE_VALUE) {
        char buffer[65536];
        DWORD got = 0;
        while (text.size() < USER_FILE_MAX_BYTES && ReadFile(file, buffer, sizeof(buffer), &got, nullptr) &&
               got > 0)
            text.append(buffer, std::min<size_t>(got, USER_FILE_MAX_BYTES - text.size()));
        CloseHandle(file);
        if (text.size() >= USER_FILE_MAX_BYTES)
            OutputDebugStringA("tvFreq.frq is larger than 4 MiB; only its beginning is read\n");
    }

    // Lines end in CR LF, LF or CR; a last line without an end counts too.
    std::vector<std::string_view> lines;
    // The lines are views into text, so text must not change or go away until both parsing passes
    // are done.
    std::string_view all(text);
    size_t start = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i] != '\r' && all[i] != '\n') continue;
        lines.push_back(all.substr(start, i - start));
        // Skips the LF of a CR LF pair, which would otherwise yield an extra empty line.
        if (all[i] == '\r' && i + 1 < all.size() && all[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < all.size()) lines.push_back(all.substr(start));

    // Each plan goes through all the lines and picks its own by prefix. The titles [AIR] and
    // [CABLE] match neither prefix and have no effect, so the order of the sections does not
    // matter.
    for (std::string_view line : lines) parseLine(*air, line, "AIR_");
    for (std::string_view line : lines) parseLine(*cable, line, "CABLE_");
    for (FreqTable_0* plan : {air.get(), cable.get()}) {
        // A range that is upside down gives no usable range at all.
        if (plan->freqHz.empty() && plan->minCh > plan->maxCh) plan->minCh = plan->maxCh = 0;
    }
    // The plans go behind the built-in ones, and findPlan returns the first match, so a built-in
    // plan would win if the ids were equal.
    plans_.push_back(std::move(air));
    plans_.push_back(std::move(cable));
}

void TunerFreqTableDb::parseLine(FreqTable_0& plan, std::string_view line, std::string_view prefix) {
    // Matching is done on an upper-case copy, so keys may be in any case. The description is taken
    // from the same copy: "My plan" is stored as "MY PLAN". A key is found anywhere in the line,
    // so text in front of it does not disable the line.
    std::string upper(line);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string key(prefix);
    std::string_view u(upper);

    if (u.find(key + "DESCRIPTION") != std::string_view::npos) {
        size_t eq = u.find('=');
        if (eq == std::string_view::npos) return;
        std::string_view name = trim(u.substr(eq + 1));
        plan.name.assign(name.substr(0, USER_NAME_MAX));
        return;
    }
    // Once the frequencies exist their range is fixed: a later MIN/MAX line cannot move it past them.
    int32_t value = 0;
    if (u.find(key + "MIN_CH") != std::string_view::npos) {
        if (valueAfterEquals(u, &value) && plan.freqHz.empty() && value >= 0 && value <= USER_MAX_CHANNEL)
            plan.minCh = value;
        return;
    }
    if (u.find(key + "MAX_CH") != std::string_view::npos) {
        if (valueAfterEquals(u, &value) && plan.freqHz.empty() && value >= 0 && value <= USER_MAX_CHANNEL)
            plan.maxCh = value;
        return;
    }
    std::string chKey = key + "CH_";
    size_t at = u.find(chKey);
    if (at == std::string_view::npos) return;
    size_t numberStart = at + chKey.size();
    size_t eq = u.find('=');
    // The channel number must stand between the key and the first equals sign; without that sign,
    // or with it too early, the line is dropped.
    if (eq == std::string_view::npos || eq < numberStart) return;
    int32_t ch = 0;
    // An unreadable number counts as channel 0, which the range test below drops unless the plan
    // starts at 0.
    if (!parseDecimal(u.substr(numberStart, eq - numberStart), &ch)) ch = 0;
    int32_t freq = 0;
    // An unreadable or negative frequency is stored as 0, the same value getChannelFreq gives for
    // a channel it does not have.
    if (!parseDecimal(u.substr(eq + 1), &freq) || freq < 0) freq = 0;

    // The first channel line creates the table, so the MIN_CH and MAX_CH lines must come before
    // it. With 1 and 3 it gets 4 entries, and channel 3 is stored at index 2.
    if (plan.freqHz.empty() && plan.minCh >= 0 && plan.minCh < plan.maxCh)
        plan.freqHz.assign(static_cast<size_t>(plan.maxCh - plan.minCh + 2), 0);
    if (plan.freqHz.empty() || ch < plan.minCh || ch > plan.maxCh) return;
    size_t index = static_cast<size_t>(ch - plan.minCh);
    if (index < plan.freqHz.size()) plan.freqHz[index] = freq;
}

std::string TunerFreqTableDb::formatPlanFile(const FreqTable_0& air, const FreqTable_0& cable) {
    std::string out;
    // The range is written ahead of the channels because parseLine needs it in that order to read
    // the file back.
    auto section = [&out](const FreqTable_0& plan, const char* title, const std::string& prefix) {
        out += std::string(title) + "\r\n";
        out += prefix + "DESCRIPTION = " + plan.name + "\r\n";
        out += prefix + "MIN_CH = " + std::to_string(plan.minCh) + "\r\n";
        out += prefix + "MAX_CH = " + std::to_string(plan.maxCh) + "\r\n";
        for (int32_t ch = plan.minCh; ch <= plan.maxCh; ++ch) {
            size_t index = static_cast<size_t>(ch - plan.minCh);
            // A plan without a table gets the sample frequency for each channel, while an index
            // past an existing table gives 0.
            int32_t freq =
                plan.freqHz.empty() ? SAMPLE_FREQ_HZ : (index < plan.freqHz.size() ? plan.freqHz[index] : 0);
            out += prefix + "CH_" + std::to_string(ch) + " = " + std::to_string(freq) + "\r\n";
        }
    };
    section(air, "[AIR]", "AIR_");
    section(cable, "[CABLE]", "CABLE_");
    return out;
}

void TunerFreqTableDb::writeSampleFileIfNone() {
    std::string folder = programFolder();
    if (folder.empty()) return;
    std::string userFile = folder + "/" + USER_FILE_NAME;
    std::string sampleFile = folder + "/" + SAMPLE_FILE_NAME;
    // An existing sample also stops the writing, so a copy the user has edited is kept.
    if (fileExists(userFile) || fileExists(sampleFile)) return;

    std::string root = folder;
    // A path with a drive letter is reduced to its root, for example "C:/tv" to "C:\"; any other
    // path is passed to GetDriveTypeA as it is.
    if (folder.size() >= 2 && std::isalpha(static_cast<unsigned char>(folder[0])) && folder[1] == ':')
        root = folder.substr(0, 2) + "\\";
    UINT type = GetDriveTypeA(root.c_str());
    // Nothing is written when the program runs from a CD or a network drive.
    if (type == DRIVE_CDROM || type == DRIVE_REMOTE) return;

    // These fresh plans are used only for formatting and never join plans_.
    auto air = newUserPlan(CHANNEL_PLAN_USER_AIR);
    auto cable = newUserPlan(CHANNEL_PLAN_USER_CABLE);
    std::string text = formatPlanFile(*air, *cable);
    // CREATE_NEW: a file that appeared meanwhile (another process, the user) is never overwritten.
    HANDLE file = CreateFileA(sampleFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

const TunerFreqTableDb::FreqTable_0* TunerFreqTableDb::findPlan(int planId) const {
    // Each plan is a separate heap object, so the returned pointer stays valid when plans_ grows,
    // for as long as the plan itself is kept.
    for (const auto& plan : plans_)
        if (plan->planId == planId) return plan.get();
    return nullptr;
}

const TunerFreqTableDb::FreqTable_0* TunerFreqTableDb::getPlan(int index) const {
    if (index < 0 || index >= getPlanCount()) return nullptr;
    return plans_[static_cast<size_t>(index)].get();
}

int TunerFreqTableDb::getChannelRange(int planId, int* minCh, int* maxChExclusive) {
    const FreqTable_0* plan = findPlan(planId);
    // An unknown plan reports the range 1 to 2, that is channel 1 alone. The return value is 1 in
    // that case too, so it does not tell the caller whether the plan exists.
    int lo = plan ? plan->minCh : 1;
    int hi = plan ? plan->maxCh + 1 : 2;
    if (minCh) *minCh = lo;
    if (maxChExclusive) *maxChExclusive = hi;
    return 1;
}

int TunerFreqTableDb::getChannelFreq(int planId, int ch) {
    const FreqTable_0* plan = findPlan(planId);
    // A user plan whose file gave a range but no channel lines has no table, so each of its
    // channels yields 0.
    if (plan == nullptr || plan->freqHz.empty() || ch < plan->minCh || ch > plan->maxCh) return 0;
    size_t index = static_cast<size_t>(ch - plan->minCh);
    return index < plan->freqHz.size() ? plan->freqHz[index] : 0;
}

ISettingData* TunerFreqTableDb::getChannelSystemList(int kind) {
    if (kind == FREQ_PLAN_KIND_AIR) return &airPlans_;
    if (kind == FREQ_PLAN_KIND_CABLE) return &cablePlans_;
    // Any other kind gets the list of all plans. The lists are members of this object, so callers
    // must not delete them or use them after it is gone.
    return &allPlans_;
}

ISettingData* TunerFreqTableDb::getMtsSystemList() {
    return &mtsSystems_;
}
