/*
 * Keeps one static record of the game's state that a crash-time reader can pick up through a
 * published pointer. Init clears the record and publishes it, so it has to run before the setters,
 * whose values it would wipe. The version, startup, frame and package setters write straight into
 * the record without a lock, while log lines are serialised by a spin lock. Frame times and log
 * lines are rings inside the record, so updating them allocates nothing.
 */
#include "platform/crash/crash_context.h"

#include "core/text/string_utils.h"
#include "core/threads/spin_lock.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Uses the same count as the record's memory ranges; entry 0 belongs to the range that
// CrashContext_SetStartupInfo zeroes.
const char* const kCrashMemoryRegionNames[kCrashMemoryRangeCount] = {
    "command buffers", "dma buffers",      "psd GPU buffers",    "root heap",
    "surfaces heap",   "streaming heap",   "effects block heap", "dynamic pool",
    "low mips CPU",    "low mips GPU",     "particles CPU",      "particles emission CPU",
    "particles GPU",   "particles ramp 1", "particles ramp 3",
};

namespace {

constinit CrashContext g_record = {};
std::atomic<CrashContext*> g_published{nullptr};
// Lines may come from the pad job as well as the main thread; the crash-time reader takes none.
constinit sysSpinLock g_logLock = 0;

// Null becomes an empty text, so an unset environment variable can be passed straight in.
void CopyField(char* out, size_t size, const char* text) {
    StrCopyBounded(out, text != nullptr ? text : "", size);
}

} // namespace

void CrashContext_Init() {
    std::memset(&g_record, 0, sizeof g_record);
    g_record.cinematicNumber = -1;
    CopyField(g_record.crashLog[0], kCrashLogLineSize, "Boot");
    // Equal indices mean a log of one line, here "Boot" in slot 0.
    g_record.oldestLine = 0;
    g_record.newestLine = 0;
    // Pairs with the acquire load in CrashContext_Get: whoever sees the pointer also sees the
    // cleared record and its first line.
    g_published.store(&g_record, std::memory_order_release);
}

// Null until CrashContext_Init has run.
CrashContext* CrashContext_Get() {
    return g_published.load(std::memory_order_acquire);
}

void CrashContext_SetVersionInfo(const CrashBuildSource& source) {
    CrashContext& r = g_record;
    r.packageFlag = source.isPackage ? 1 : 0;
    // The source's numbers sit one place lower here: major 1 and minor 7 are stored as 0, 1, 7.
    r.majorNumber = 0;
    r.minorNumber = source.versionMajor;
    r.patchNumber = source.versionMinor;
    // Without build info the ids become 0, the changelist falls back to the version's build number
    // and the branches to environment variables.
    const bool boot = source.buildInfoPresent;
    r.buildId = boot ? source.buildId : 0;
    r.packagePackId = boot ? source.wadPackId : 0;
    r.changeList = boot ? static_cast<uint32_t>(source.codeChangelist)
                        : static_cast<uint32_t>(source.versionBuildNumber);
    r.dataChangeList = boot ? source.dataChangelist : 0;
    CopyField(r.codeBranch, sizeof r.codeBranch,
              boot ? source.codeBranch : std::getenv("TB_DISTLOG_source_branch"));
    CopyField(r.dataBranch, sizeof r.dataBranch,
              boot ? source.dataBranch : std::getenv("TB_DISTLOG_data_branch"));
    CopyField(r.productName, sizeof r.productName, source.productName);
    CopyField(r.contentId, sizeof r.contentId, source.contentId);
    CopyField(r.appVersion, sizeof r.appVersion,
              boot && source.appVersion != nullptr ? source.appVersion : "00.00");
    CopyField(r.masterVersion, sizeof r.masterVersion,
              boot && source.masterVersion != nullptr ? source.masterVersion : "00.00");
    r.valid = 1;
}

void CrashContext_SetStartupInfo(const char* telemetrySession,
                                 const CrashMemoryRange (&ranges)[kCrashMemoryRangeCount]) {
    CopyField(g_record.telemetrySession, sizeof g_record.telemetrySession, telemetrySession);
    std::memcpy(g_record.memoryRanges, ranges, sizeof g_record.memoryRanges);
    g_record.memoryRanges[0] = CrashMemoryRange{0, 0}; // the command buffers are not named
}

// Sorts a local copy, so the caller's array keeps its order. Times beyond kCrashFrameHistory are
// ignored.
CrashFrameStats CrashFrameStats_Compute(const float* times, int32_t count) {
    CrashFrameStats stats{};
    if (times == nullptr || count <= 0) return stats;
    if (count > kCrashFrameHistory) count = kCrashFrameHistory;
    float sorted[kCrashFrameHistory];
    std::copy(times, times + count, sorted);
    std::sort(sorted, sorted + count);
    double sum = 0;
    for (int32_t i = 0; i < count; ++i) sum += sorted[i];
    stats.minimum = sorted[0];
    stats.maximum = sorted[count - 1];
    stats.mean = static_cast<float>(sum / count);
    stats.median = count % 2 == 1 ? sorted[count / 2] : 0.5f * (sorted[count / 2 - 1] + sorted[count / 2]);
    // Nearest rank, rounded up: 20 times give (1900 + 99) / 100 - 1 = 18, the second largest; a
    // single time gives index 0.
    stats.percentile95 = sorted[std::min<int32_t>(count - 1, (count * 95 + 99) / 100 - 1)];
    return stats;
}

void CrashContext_UpdateFrame(const CrashFrameState& state) {
    CrashContext& r = g_record;
    r.frameNumber = state.frameNumber;
    CopyField(r.playerPackage, sizeof r.playerPackage, state.playerPackage);
    std::memcpy(r.playerPosition, state.playerPosition, sizeof r.playerPosition);
    std::memcpy(r.trackedPosition, state.trackedPosition, sizeof r.trackedPosition);
    std::memcpy(r.sampledTransform, state.sampledTransform, sizeof r.sampledTransform);
    r.gameState = state.gameState;
    r.gameKind = state.gameKind;
    r.cinematicNumber = state.cinematicNumber;

    // The newest time goes in first; the statistics come from a copy in time order.
    r.frameTimes[r.frameTimeNext] = state.frameMilliseconds;
    // Now points at the slot to overwrite next, which holds the oldest time once the ring is full.
    r.frameTimeNext = (r.frameTimeNext + 1) % kCrashFrameHistory;
    if (r.frameTimeCount < kCrashFrameHistory) ++r.frameTimeCount;
    float ordered[kCrashFrameHistory];
    // Adding the history size keeps the remainder from going negative. Before the ring fills, next
    // equals count and this is 0; afterwards it is next itself.
    const int32_t oldest = (r.frameTimeNext - r.frameTimeCount + kCrashFrameHistory) % kCrashFrameHistory;
    for (int32_t i = 0; i < r.frameTimeCount; ++i)
        ordered[i] = r.frameTimes[(oldest + i) % kCrashFrameHistory];
    r.frameStats = CrashFrameStats_Compute(ordered, r.frameTimeCount);

    r.textLanguage = state.textLanguage;
    r.speechLanguage = state.speechLanguage;
}

// Rebuilds the table from entry 0. Each section ends where the next begins: 2 levels, 3 resources
// and 1 upgrade give starts 0, 2, 5 and a count of 6. Names that no longer fit are dropped, and
// entries past the count keep their old bytes.
void CrashContext_UpdateLoadedPackages(const char* const* levelPackages, int32_t levelCount,
                                       const char* const* resourcePackages, int32_t resourceCount,
                                       const CrashUpgradePackage* upgrades, int32_t upgradeCount) {
    CrashContext& r = g_record;
    int32_t n = 0;
    auto addName = [&](const char* name) {
        if (n == kCrashPackageEntryCount) return;
        std::memset(r.loadedPackages[n], 0, kCrashPackageEntrySize);
        CopyField(r.loadedPackages[n], kCrashPackageEntrySize, name);
        ++n;
    };
    r.firstLevelEntry = n;
    for (int32_t i = 0; levelPackages != nullptr && i < levelCount; ++i) addName(levelPackages[i]);
    r.firstResourceEntry = n;
    for (int32_t i = 0; resourcePackages != nullptr && i < resourceCount; ++i) addName(resourcePackages[i]);
    r.firstUpgradeEntry = n;
    for (int32_t i = 0; upgrades != nullptr && i < upgradeCount && n < kCrashPackageEntryCount; ++i) {
        char* entry = r.loadedPackages[n++];
        std::memset(entry, 0, kCrashPackageEntrySize);
        CopyField(entry, kCrashUpgradeNameSize, upgrades[i].name);
        // The two values follow the fixed-size name as raw bytes, so a reader must use these same
        // offsets; memcpy needs no alignment.
        std::memcpy(entry + kCrashUpgradeNameSize, &upgrades[i].first, sizeof(uint64_t));
        std::memcpy(entry + kCrashUpgradeNameSize + 8, &upgrades[i].second, sizeof(uint64_t));
    }
    r.packageCount = n;
}

// Formats on the stack before taking the lock, which keeps the locked part short.
void CrashLog_Printf(const char* format, ...) {
    char message[kCrashLogLineSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);

    ScopedSpinLock guard(&g_logLock, LockRank::kCrashLog);
    CrashContext& r = g_record;
    r.newestLine = (r.newestLine + 1) % kCrashLogLineCount;
    // When the newest line catches up with the oldest, the oldest moves on, so the first wrap
    // overwrites "Boot" and leaves slot 1 as the oldest.
    if (r.newestLine == r.oldestLine) r.oldestLine = (r.oldestLine + 1) % kCrashLogLineCount;
    char* line = r.crashLog[r.newestLine];
    std::memset(line, 0, kCrashLogLineSize);
    const int prefix = std::snprintf(line, kCrashLogLineSize, "<%u> ", r.frameNumber);
    // snprintf returns the length it wanted, so this check keeps the offset inside the line. Frame
    // 120 gives "<120> " and the message starts at offset 6, losing its tail if it no longer fits.
    if (prefix > 0 && prefix < kCrashLogLineSize - 1)
        StrCopyBounded(line + prefix, message, static_cast<size_t>(kCrashLogLineSize - prefix));
    line[kCrashLogLineSize - 1] = '\0';
}

// Points into the live record, so the text changes with the next CrashContext_UpdateFrame.
const char* CrashContext_PlayerPackage() {
    return g_record.playerPackage;
}

const CrashContextHead* CrashContext_BuildBlock() {
    return &g_record;
}

// False until CrashContext_SetVersionInfo has stored the flag.
bool CrashContext_IsPackageBuild() {
    return g_record.packageFlag != 0;
}
