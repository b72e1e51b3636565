// CrashData_Write: the crash context turned into value records, in their fixed order. Runs on
// the crashing thread: fixed buffers only.
#include "platform/crash/crash_context.h"
#include "platform/crash/system_info.h"

#include "core/text/string_utils.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

using kdx::StructuredData::StructuredData;

namespace {

constexpr const char* kBuildVersion = "Development";
constexpr size_t kPassTimesBudget = 4096;
constexpr int kTextListLines = 32;
constexpr int kTextListLineSize = 64;

// The crashing thread reads these without a lock, so each pair has a fixed store order: the names
// or the stack text go in first, and the value that CrashData_Write tests, g_passTiming or
// g_luaHash, goes in last.
std::atomic<const CrashPassTiming*> g_passTiming{nullptr};
std::atomic<const char* const*> g_passNames{nullptr};
std::atomic<uint64_t> g_luaHash{0};
constinit char g_luaStack[4096] = {};

// Up to 32 texts of 63 characters for an array value.
struct CrashTextList {
    char lines[kTextListLines][kTextListLineSize];
    // Each entry points into this object's own lines, so a list has to be filled and read in
    // place; a copy would still point at the first object.
    const char* pointers[kTextListLines];
    // Setting this to 0 empties the list, since later texts overwrite both the line and its
    // pointer.
    uint32_t count = 0;

    bool Full() const { return count == kTextListLines; }
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (Full()) return;
        va_list args;
        va_start(args, format);
        std::vsnprintf(lines[count], kTextListLineSize, format, args);
        va_end(args);
        pointers[count] = lines[count];
        ++count;
    }
    void Add(const char* text) {
        if (Full()) return;
        StrCopyBounded(lines[count], text != nullptr ? text : "", kTextListLineSize);
        pointers[count] = lines[count];
        ++count;
    }
};

// The crash path formats into these rather than into its stack.
constinit CrashTextList g_passTexts{};
constinit CrashTextList g_rangeTexts{};

// Takes unchecked ids: 128 and above, a null table and a null entry all give the same fixed text,
// so the table is never indexed out of range.
const char* CrashPassName(const char* const* names, uint64_t id) {
    if (id >= kCrashPassCount || names == nullptr) return "InvalidPassID";
    return names[id] != nullptr ? names[id] : "InvalidPassID";
}

void WritePassTimes(StructuredData* data, const CrashPassTiming& timing, const char* const* names) {
    // The value holds two 32-bit halves: 0x000000070000007B is written as frame 7 and pass id 123.
    data->SetUInt32("tb_last_known_pass_frame", static_cast<uint32_t>(timing.lastKnownPass >> 32));
    data->SetUInt32("tb_last_known_pass_id", static_cast<uint32_t>(timing.lastKnownPass));
    data->SetString("tb_last_known_pass_name",
                    CrashPassName(names, static_cast<uint32_t>(timing.lastKnownPass)));
    data->SetPassTimestamps(timing.timestamps);

    // Passes in the order they ran (slot = pass id + 1); a stable insertion sort keeps ties in id order.
    uint32_t order[kCrashPassCount];
    // Sorts ids, not timestamps. With passes 0, 1 and 2 stamped 30, 10 and 20, the order becomes
    // 1, 2, 0. The strict comparison is what keeps equal stamps in id order.
    for (uint32_t i = 0; i < kCrashPassCount; ++i) {
        uint32_t j = i;
        for (; j > 0 && timing.timestamps[order[j - 1] + 1] > timing.timestamps[i + 1]; --j)
            order[j] = order[j - 1];
        order[j] = i;
    }
    // The order holds every id from 0 to 127 once, so the search always meets the frame's opening
    // pass. Passes stamped earlier than it are left out of the list and of the longest-pass
    // figure.
    uint32_t start = 0;
    while (order[start] != kCrashFramePassId) ++start;

    CrashTextList& texts = g_passTexts;
    texts.count = 0;
    size_t used = 0;
    bool truncated = false;
    int32_t longestId = -1;
    uint64_t longest = 0;
    // A pass lasts until the next one in the order starts. The last pass has no successor, so the
    // loop stops before it and it gets no duration.
    for (uint32_t k = start; k + 1 < kCrashPassCount; ++k) {
        const uint32_t pass = order[k];
        const uint64_t duration = timing.timestamps[order[k + 1] + 1] - timing.timestamps[pass + 1];
        // The test for a negative id lets the first pass win even with a duration of 0; after that
        // only a strictly longer pass replaces it, so the earliest of equals stays.
        if (longestId < 0 || duration > longest) {
            longestId = static_cast<int32_t>(pass);
            longest = duration;
        }
        // One line stays free for the closing element.
        if (truncated || used >= kPassTimesBudget || texts.count + 1 >= kTextListLines) {
            // The loop goes on after the list is cut, because the longest pass is sought among all
            // the remaining passes, not just the listed ones.
            truncated = true;
            continue;
        }
        // Stamps 1000, 4500 and 6000 give durations 3500 and 1500, written as "<name>-35" and
        // "<name>-15".
        texts.Printf("%s-%u", CrashPassName(names, pass), static_cast<uint32_t>(duration / 100));
        used += std::strlen(texts.lines[texts.count - 1]);
    }
    // The id is still -1 when the opening pass sorted last and the loop never ran; the name is
    // then "unknown" and the time 0.
    data->SetInt32("tb_longest_pass_id", longestId);
    data->SetString("tb_longest_pass_name",
                    longestId >= 0 ? CrashPassName(names, static_cast<uint32_t>(longestId)) : "unknown");
    data->SetUInt64("tb_longest_pass_time", longest / 100);
    // A complete list closes with the bare name of the last pass, which has no time to show; a cut
    // one closes with the marker instead.
    texts.Add(truncated ? "---truncated---" : CrashPassName(names, order[kCrashPassCount - 1]));
    data->SetStringArray("tb_pass_times", texts.pointers, texts.count);
}

// Used when no timing is registered: the name and longest-pass keys are still written, with -1, 0
// or an unknown name as their values.
void WriteNoPassTimes(StructuredData* data) {
    data->SetString("tb_last_known_pass_name", "Unknown");
    data->SetInt32("tb_longest_pass_id", -1);
    data->SetString("tb_longest_pass_name", "unknown");
    data->SetInt32("tb_longest_pass_time", 0);
    data->SetInt32("tb_suspected_last_pass_id", -1);
    data->SetString("tb_suspected_last_pass_name", "unknown");
}

// Writes the entries from first up to, but not including, end. With group starts 0, 3 and 5 and 9
// packages, the three calls cover 0-2, 3-4 and 5-8. An empty range still writes its key, with no
// elements.
void WritePackageGroup(StructuredData* data, const char* key, const CrashContext& r, int32_t first,
                       int32_t end) {
    const char* names[kCrashPackageEntryCount];
    uint32_t count = 0;
    // The bounds come from the record, so they are clamped to the filled entries and to the array
    // before they index anything.
    if (first < 0) first = 0;
    if (end > r.packageCount) end = r.packageCount;
    if (end > kCrashPackageEntryCount) end = kCrashPackageEntryCount;
    for (int32_t i = first; i < end; ++i) names[count++] = r.loadedPackages[i];
    data->SetStringArray(key, names, count);
}

} // namespace

// The names are stored before the release store of the timing, so a reader that acquires this
// timing also finds its names. Both pointers are kept, not copied, and must stay valid as long as
// they are registered.
void CrashContext_SetPassTiming(const CrashPassTiming* timing, const char* const* passNames) {
    g_passNames.store(passNames, std::memory_order_relaxed);
    g_passTiming.store(timing, std::memory_order_release);
}

void CrashContext_SetLuaCallstack(uint64_t hash, const char* text) {
    // A hash of 0 means no stack to CrashData_Write, so it stands while the text is being
    // replaced. The release store below makes the finished text visible to a reader that sees the
    // new hash.
    g_luaHash.store(0, std::memory_order_relaxed);
    StrCopyBounded(g_luaStack, text != nullptr ? text : "", sizeof g_luaStack);
    g_luaHash.store(hash, std::memory_order_release);
}

void CrashData_WriteNothing() {}

void CrashData_Write(StructuredData* data) {
    if (data == nullptr) return;
    const CrashContext* record = CrashContext_Get();
    if (record == nullptr) {
        // Even with nothing to report the structured data has to be closed.
        data->Finish();
        return;
    }
    const CrashContext& r = *record;
    data->SetString("tb_build_storefront", "STEAM");
    data->SetString("tb_build_version", kBuildVersion);
    data->SetInt32("tb_build_major_number", r.majorNumber);
    data->SetInt32("tb_build_minor_number", r.minorNumber);
    // Optional values are left out rather than written as placeholders: a negative patch or
    // cinematic number, a build id of 0 or less, and empty session and package texts.
    if (r.patchNumber >= 0) data->SetInt32("tb_build_patch_number", r.patchNumber);
    data->SetUInt32("tb_changelist", r.changeList);
    data->SetString("tb_changelist_module", "4572935");
    if (r.buildId > 0) data->SetInt32("tb_build_id", r.buildId);
    data->SetUInt32("tb_frame_number", r.frameNumber);
    if (r.cinematicNumber >= 0) data->SetInt32("tb_cine_number", r.cinematicNumber);
    if (r.telemetrySession[0] != '\0') data->SetString("tb_telemetry_session", r.telemetrySession);
    data->SetInt32("tb_text_language", r.textLanguage);
    data->SetInt32("tb_speech_language", r.speechLanguage);

    if (const CrashPassTiming* timing = g_passTiming.load(std::memory_order_acquire))
        WritePassTimes(data, *timing, g_passNames.load(std::memory_order_relaxed));
    else
        WriteNoPassTimes(data);

    if (const uint64_t hash = g_luaHash.load(std::memory_order_acquire); hash != 0) {
        char text[24];
        // The hash is padded to 16 hex digits, so 0x2a reads "0x000000000000002a"; with the
        // terminator that is 19 of the 24 bytes.
        std::snprintf(text, sizeof text, "0x%016lx", static_cast<unsigned long>(hash));
        data->SetString("tb_lua_callstack_hash", text);
        data->SetString("tb_lua_callstack", g_luaStack);
    }

    WriteSystemInfo(*data);

    CrashTextList& ranges = g_rangeTexts;
    ranges.count = 0;
    // The 15 ranges fit the list's 32 lines, so none is dropped.
    for (int i = 0; i < kCrashMemoryRangeCount; ++i)
        ranges.Printf("%s: 0x%010llx - 0x%010llx", kCrashMemoryRegionNames[i],
                      static_cast<unsigned long long>(r.memoryRanges[i].start),
                      static_cast<unsigned long long>(r.memoryRanges[i].end));
    data->SetStringArray("tb_memory_ranges", ranges.pointers, ranges.count);

    const char* lines[kCrashLogLineCount];
    uint32_t lineCount = 0;
    int32_t line = r.oldestLine;
    for (int32_t n = 0; n < kCrashLogLineCount; ++n) {
        lines[lineCount++] = r.crashLog[line];
        if (line == r.newestLine) break;
        line = (line + 1) % kCrashLogLineCount;
    }
    data->SetStringArray("tb_crash_log", lines, lineCount);

    // The groups lie one after another in a single array, so each group's end is the next one's
    // start.
    WritePackageGroup(data, "tb_loaded_level_wads", r, r.firstLevelEntry, r.firstResourceEntry);
    WritePackageGroup(data, "tb_loaded_resource_wads", r, r.firstResourceEntry, r.firstUpgradeEntry);
    WritePackageGroup(data, "tb_loaded_upgrade_wads", r, r.firstUpgradeEntry, r.packageCount);

    data->SetFloat("tb_player_pos_x", r.playerPosition[0]);
    data->SetFloat("tb_player_pos_y", r.playerPosition[1]);
    data->SetFloat("tb_player_pos_z", r.playerPosition[2]);
    if (r.playerPackage[0] != '\0') data->SetString("tb_player_wad", r.playerPackage);
    data->Finish();
}
