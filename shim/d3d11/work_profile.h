// What the layer's work costs. Each draw, dispatch, clear, copy and update is timed on the thread
// that calls it: its wall time, and the CPU time of that thread and of the raster threads that
// helped it, keyed by the CPU program it runs or by its kind. The totals only grow; a present
// notes them, so that two notes give one frame's work. The run report and the frame benchmark
// read them. Any thread.
#pragma once

#include "shim/d3d11/d3d11_types.h"

#include <cstdint>

namespace d3d11 {

/// Keys 0..255 are the CPU programs of those numbers (the pixel or compute shader's, else the
/// vertex shader's); the rest is the work no program runs.
enum WorkKey : uint16_t {
    kWorkDrawNoProgram = 256, // draws and dispatches whose shaders name no program
    kWorkClearTarget,         // ClearRenderTargetView
    kWorkClearDepth,          // ClearDepthStencilView
    kWorkClearUnordered,      // ClearUnorderedAccessView*
    kWorkCopy,                // CopyResource, CopySubresourceRegion
    kWorkUpdate,              // UpdateSubresource
    kWorkKeyCount
};

struct WorkRow {
    uint64_t calls = 0;
    uint64_t wallNs = 0;
    uint64_t cpuNs = 0;
    uint64_t capacityNs = 0; // wall time x the raster threads the work could use
};

/// The totals since the process started (or a difference of two of them).
struct WorkTotals {
    uint64_t present = 0;    // the presents counted when they were read
    uint64_t atNs = 0;       // the steady clock when they were read
    uint64_t wallNs = 0;     // wall time inside the layer's work
    uint64_t cpuNs = 0;      // CPU time of the calling threads and the raster threads on it
    uint64_t capacityNs = 0; // wall time x the raster threads the work could use
    WorkRow rows[kWorkKeyCount];

    /// The raster threads' busy share of the work's time: CPU time / (wall x threads); 0 without work.
    double BusyShare() const {
        return capacityNs != 0 ? static_cast<double>(cpuNs) / static_cast<double>(capacityNs) : 0.0;
    }
};

/// `later` less `earlier`, row by row (present and atNs too).
WorkTotals WorkDifference(const WorkTotals& later, const WorkTotals& earlier);

/// The totals now.
void ReadWorkTotals(WorkTotals* out);
/// The totals as each present noted them, oldest first: false once every noted one was taken.
/// The 16 latest are kept; older ones are dropped.
bool TakePresentedWork(WorkTotals* out);

/// A name for the program of number `id` in reports (copied, at most 79 characters; null
/// removes it). Any thread.
void NameCpuProgram(UINT id, const char* name);
/// The key's name: the program's (or "program N"), or the kind of work. Into `out`.
void WorkKeyName(UINT key, char* out, size_t capacity);

namespace detail {

/// Times the work of one call on the calling thread; nested scopes count in the outermost one.
class WorkScope {
public:
    WorkScope(UINT key, UINT threads);
    ~WorkScope();
    WorkScope(const WorkScope&) = delete;
    WorkScope& operator=(const WorkScope&) = delete;
    /// The key once the work's program is known.
    void SetKey(UINT key) { key_ = key; }

private:
    UINT key_;
    UINT threads_;
    bool outer_;
    uint64_t wallStart_ = 0;
    uint64_t cpuStart_ = 0;
    uint64_t helpersStart_ = 0;
};

/// The CPU time of the calling thread, in nanoseconds.
uint64_t ThreadCpuNs();
/// The raster threads add the CPU time of their jobs here.
void AddHelperCpu(uint64_t ns);
/// Notes the totals for the present just counted (the swap chain's Present).
void NotePresent(uint64_t present);

} // namespace detail
} // namespace d3d11
