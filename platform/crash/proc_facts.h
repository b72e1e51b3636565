// Facts about the machine and the process from the kernel's /proc files: the memory figures of
// the crash data and the crash handler's low-memory level. The readers are async-signal-safe
// (open, read and close into stack buffers); the parsers take any bytes and never read past
// `length`.
#pragma once

#include <cstddef>
#include <cstdint>

/// /proc/meminfo, in KiB.
struct ProcMemoryFigures {
    uint64_t totalKb;     // MemTotal
    uint64_t availableKb; // MemAvailable
    uint64_t swapTotalKb; // SwapTotal
    uint64_t swapFreeKb;  // SwapFree
    uint32_t found;       // bit per figure above that the text held
};

/// /proc/self/status, in KiB.
struct ProcProcessFigures {
    uint64_t peakVirtualKb;  // VmPeak
    uint64_t peakResidentKb; // VmHWM
    uint64_t residentKb;     // VmRSS
    uint64_t dataKb;         // VmData
    uint64_t swapKb;         // VmSwap
    uint32_t found;
};

constexpr uint32_t kProcMemoryAll = 0xF;
constexpr uint32_t kProcProcessAll = 0x1F;

/// Reads "Name:   <decimal> kB" lines; unknown lines, malformed numbers (a figure saturates at
/// UINT64_MAX / 1024) and text past `length` are passed over. True when every figure was found.
bool ProcFacts_ParseMeminfo(const char* text, size_t length, ProcMemoryFigures* out);
bool ProcFacts_ParseStatus(const char* text, size_t length, ProcProcessFigures* out);

/// Reads <root>/meminfo and <root>/self/status. Async-signal-safe.
bool ProcFacts_ReadMemory(ProcMemoryFigures* out);
bool ProcFacts_ReadProcess(ProcProcessFigures* out);

/// The folder read instead of "/proc" (tests); null restores it. Not while a reader runs.
void ProcFacts_SetRoot(const char* root);
