// The crash context: one static record filled during the whole run (build identity, memory
// ranges, the crash log ring, per-frame state, loaded packages) so that the crash handler's
// callback, CrashData_Write, can turn it into crash structured data without touching anything
// the crash may have damaged. Written by the main thread (the log from any thread); read by the
// crashing thread without a lock.
//
//   CrashContext_Init();                       // early boot
//   CrashContext_SetVersionInfo(source);       // engine main, after the boot options
//   CrashLog_Printf("Connecting '%s'", name);  // any thread
//   CrashContext_UpdateFrame(frameState);      // once a frame
#pragma once

#include "core/system/structured_data.h"

#include <cstddef>
#include <cstdint>

constexpr int kCrashMemoryRangeCount = 15;
constexpr int kCrashLogLineCount = 128;
constexpr int kCrashLogLineSize = 256;
constexpr int kCrashPackageEntryCount = 128;
constexpr int kCrashPackageEntrySize = 48;
constexpr int kCrashUpgradeNameSize = 32;
constexpr int kCrashFrameHistory = 200;
constexpr int kCrashPassCount = 128;
constexpr uint32_t kCrashFramePassId = 123; // "SharedBuffersPass", which opens a frame

struct CrashMemoryRange {
    uint64_t start;
    uint64_t end;
};

/// Statistics of the last 200 frame times, in milliseconds.
struct CrashFrameStats {
    float minimum;
    float maximum;
    float mean;
    float median;
    float percentile95;
};

struct CrashContextHead {
    int32_t valid; // 1 once the build block is filled
    uint8_t packageFlag;
    int32_t majorNumber; // always 0
    int32_t minorNumber; // the file version's major part
    int32_t patchNumber; // the file version's minor part
    int32_t buildId;
    int32_t packagePackId;
    uint32_t changeList;
    int32_t dataChangeList;
    char codeBranch[64];
    char dataBranch[64];
    char productName[6];
    char contentId[37];
    char appVersion[6];
    char masterVersion[6];
    char telemetrySession[37];
    CrashMemoryRange memoryRanges[kCrashMemoryRangeCount];
    uint32_t frameNumber;
    char playerPackage[32];
    float playerPosition[3];
    float trackedPosition[3];
    float sampledTransform[4][3];
    int32_t gameState;
    int32_t gameKind;
    int32_t cinematicNumber;
    CrashFrameStats frameStats;
    int32_t textLanguage;
    int32_t speechLanguage;
    char loadedPackages[kCrashPackageEntryCount][kCrashPackageEntrySize];
    int32_t packageCount;
    int32_t firstLevelEntry;
    int32_t firstResourceEntry;
    int32_t firstUpgradeEntry;
    float frameTimes[kCrashFrameHistory]; // ring of the last frame times (ms)
    int32_t frameTimeNext;
    int32_t frameTimeCount;
};

constexpr size_t kCrashLogOffset = 12544;

struct CrashContext : CrashContextHead {
    uint8_t reserved[kCrashLogOffset - sizeof(CrashContextHead)];
    char crashLog[kCrashLogLineCount][kCrashLogLineSize];
    int32_t oldestLine;
    int32_t newestLine;
};
static_assert(sizeof(CrashContext) == 45320);
static_assert(sizeof(CrashContextHead) + sizeof(CrashContext::reserved) ==
              kCrashLogOffset); // where the log starts

/// The names of the memory regions, in the record's order.
extern const char* const kCrashMemoryRegionNames[kCrashMemoryRangeCount];

/// The build identity as its sources give it: the boot options and the executable's version
/// information (ver::getMajorVersion, getMinorVersion, getBuildNumber, getVersionValue).
struct CrashBuildSource {
    bool isPackage;
    bool buildInfoPresent; // the boot options carried build information
    int32_t buildId;
    int32_t wadPackId;
    int32_t codeChangelist;
    int32_t dataChangelist;
    const char* codeBranch;
    const char* dataBranch;
    const char* contentId;
    const char* appVersion;
    const char* masterVersion;
    int32_t versionMajor;
    int32_t versionMinor;
    int32_t versionBuildNumber; // build x 10,000 + revision
    const char* productName;
};

/// What the frame samples for the record once a frame.
struct CrashFrameState {
    uint32_t frameNumber;
    float frameMilliseconds;
    const char* playerPackage; // null or "" when there is no player
    float playerPosition[3];
    float trackedPosition[3];
    float sampledTransform[4][3];
    int32_t gameState;
    int32_t gameKind;
    int32_t cinematicNumber; // -1 when "CompletedCineNumber" does not exist
    int32_t textLanguage;
    int32_t speechLanguage;
};

/// An upgrade package's entry: its name and two values of the package.
struct CrashUpgradePackage {
    const char* name;
    uint64_t first;
    uint64_t second;
};

/// The renderer's pass timing: the last known pass (frame number high, pass id low), then one
/// timestamp a pass slot (slot = pass id + 1).
struct CrashPassTiming {
    uint64_t lastKnownPass;
    uint64_t timestamps[kdx::StructuredData::kPassTimestampCount];
};

/// Zero-fills the record, puts "Boot" in log line 0 and publishes it. Early boot.
void CrashContext_Init();
/// The published record, null before CrashContext_Init.
CrashContext* CrashContext_Get();
/// Fills the build block. Main thread, once.
void CrashContext_SetVersionInfo(const CrashBuildSource& source);
/// Copies the telemetry session id (36 characters) and the memory ranges. Main thread, once.
void CrashContext_SetStartupInfo(const char* telemetrySession,
                                 const CrashMemoryRange (&ranges)[kCrashMemoryRangeCount]);
/// Samples the frame's state; the frame time goes into the 200-frame history first. Main thread.
void CrashContext_UpdateFrame(const CrashFrameState& state);
/// Rewrites the package list: level packages, then resource packages, then upgrade packages
/// (names cut to fit; entries past 128 left out). Main thread.
void CrashContext_UpdateLoadedPackages(const char* const* levelPackages, int32_t levelCount,
                                       const char* const* resourcePackages, int32_t resourceCount,
                                       const CrashUpgradePackage* upgrades, int32_t upgradeCount);
/// Registers the renderer's pass timing and its 128 pass names (null: none). The renderer.
void CrashContext_SetPassTiming(const CrashPassTiming* timing, const char* const* passNames);
/// Records the last Lua call stack (hash 0: none); the text is copied. The Lua error handling.
void CrashContext_SetLuaCallstack(uint64_t hash, const char* text);

/// Appends "<frame> message" to the 128-line ring, dropping the oldest line when full; a line
/// holds at most 255 characters. Any thread.
void CrashLog_Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// The crash handler's second callback: nothing to do on this platform.
void CrashData_WriteNothing();

/// The crash-data callback: writes the record's keys into the open structured data and closes
/// it. Only closes it when no record exists. The crashing thread.
void CrashData_Write(kdx::StructuredData::StructuredData* data);

// Small readers.
const char* CrashContext_PlayerPackage();
const CrashContextHead* CrashContext_BuildBlock();
bool CrashContext_IsPackageBuild();

/// The statistics of the frame-time history (exposed for tests).
CrashFrameStats CrashFrameStats_Compute(const float* times, int32_t count);
