/*
 * Collects frame times and the headless layer's work, prints them by group of frames and for the
 * scene as a whole, and at exit reports what the heaps still hold. RunReport_Frame is the steady
 * input: it adds to the running group and, from the scene's start on, to the scene sums, then
 * takes in the work of newly presented frames. RunReport_EndFrames prints the unfinished group and
 * the scene total. The sums are plain variables without a lock, so the frame calls must come from
 * one thread. Quiet mode silences the timing lines but not the heap findings.
 */
#include "app/boot/run_report.h"

#include "app/boot/early_boot.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_startup.h"
#include "core/system/debug_output.h"
#include "core/system/thread_queue_time.h"
#include "core/system/timer.h"
#include "core/text/hash_id_tree.h"
#include "core/threads/critical_section.h"
#include "shim/d3d11/raster.h"
#include "shim/d3d11/work_profile.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constinit bool g_quiet = false;
constinit uint32_t g_framesCounted = 0;
// Frames are numbered from 1, as g_framesCounted is after its first increment.
constinit uint32_t g_groupFirst = 1;
constinit uint32_t g_groupFrames = 0;
constinit double g_groupSumMs = 0.0;
constinit double g_groupWorstMs = 0.0;
constinit double g_groupWorkSumMs = 0.0;
constinit double g_groupWorkWorstMs = 0.0;

/// Appends to a terminated text of `capacity` bytes, cut at its end.
__attribute__((format(printf, 4, 5))) void Append(char* out, size_t capacity, size_t* used,
                                                  const char* format, ...) {
    // With room for the terminator alone there is nothing to add, and `used` stays put.
    if (*used + 1 >= capacity) return;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(out + *used, capacity - *used, format, args);
    va_end(args);
    // vsnprintf returns the length the full text needed, not what fitted. With capacity 10, 4 used
    // and 20 needed, `used` becomes 9, the terminator's place, and never passes it.
    if (n > 0) *used += std::min(static_cast<size_t>(n), capacity - 1 - *used);
}

// The headless layer's work over some presented frames.
struct LayerWork {
    uint64_t frames = 0;
    uint64_t wallNs = 0;
    uint64_t cpuNs = 0;
    uint64_t capacityNs = 0;
    void Add(const d3d11::WorkTotals& frame) {
        ++frames;
        wallNs += frame.wallNs;
        cpuNs += frame.cpuNs;
        capacityNs += frame.capacityNs;
    }
    double MeanMs() const { return frames != 0 ? static_cast<double>(wallNs) / 1.0e6 / frames : 0.0; }
    // Processor time as a share of the time the threads could have given: 30 ms of 120 ms is 25%.
    // No capacity gives 0, not a division by zero.
    double BusyPercent() const {
        return capacityNs != 0 ? 100.0 * static_cast<double>(cpuNs) / static_cast<double>(capacityNs) : 0.0;
    }
};

// The render and raster threads' run-queue wait, read where a window of frames starts and ends:
// the threads the busy share counts (the caller first, then the helpers that take part).
ThreadQueueSample SampleRasterThreads() {
    int tids[ThreadQueueSample::kMaxThreads];
    // Clamped to the array's size, since the layer may run more threads than one sample holds.
    const uint32_t threads =
        std::min<uint32_t>(d3d11::RasterThreadCount(nullptr), ThreadQueueSample::kMaxThreads);
    return ThreadQueue_Sample(tids, d3d11::RasterThreadIds(tids, threads));
}

// "queued N%": the threads' wait for a core over a window of frames as a share of the same
// frames' layer work x threads, the busy share's own base, so that busy <= 100 - queued; "queued
// n/a" where there is no figure. A wait outside the layer's work counts too: it can only overstate.
struct QueuedText {
    char text[24];
    QueuedText(const ThreadQueueSample& earlier, const ThreadQueueSample& later, uint64_t capacityNs) {
        const std::optional<ThreadQueueWait> wait = ThreadQueue_WaitBetween(earlier, later);
        // Either step can lack a figure: the wait between the samples or the share of the
        // capacity. Both end in "n/a".
        const std::optional<double> percent =
            wait ? ThreadQueue_Percent(wait->queuedNs, capacityNs, 1) : std::nullopt;
        if (percent)
            std::snprintf(text, sizeof text, "queued %.0f%%", *percent);
        else
            std::snprintf(text, sizeof text, "queued n/a");
    }
};

constinit ThreadQueueSample g_groupQueue{};
constinit ThreadQueueSample g_sceneQueue{};
constinit LayerWork g_groupLayer{};
constinit bool g_frameProfile = false;
constinit uint32_t g_sceneStart = 0;
constinit uint32_t g_sceneFrames = 0;
constinit double g_sceneSumMs = 0.0;
constinit double g_sceneWorstMs = 0.0;
constinit LayerWork g_sceneLayer{};
// The totals taken from the layer keep growing, so one frame's work is the difference between two
// of them; this is the earlier one.
d3d11::WorkTotals g_lastNoted{};
bool g_haveNoted = false;

// One presented frame's work by key, the largest first (those of 0.05 ms or more).
void PrintFrameProfile(const d3d11::WorkTotals& frame) {
    // One place for each key, so the list cannot overflow even when every key passes the filter.
    uint32_t order[d3d11::kWorkKeyCount];
    uint32_t count = 0;
    for (uint32_t key = 0; key < d3d11::kWorkKeyCount; ++key)
        if (frame.rows[key].calls != 0 && frame.rows[key].wallNs >= 50000) order[count++] = key;
    std::sort(order, order + count,
              [&](uint32_t a, uint32_t b) { return frame.rows[a].wallNs > frame.rows[b].wallNs; });
    char text[4096];
    size_t used = 0;
    Append(text, sizeof text, &used,
           "wyrmfall: frame profile: present %llu: %.3f ms since the last; the headless layer's work %.3f "
           "ms, raster "
           "threads busy %.0f%%",
           static_cast<unsigned long long>(g_lastNoted.present), static_cast<double>(frame.atNs) / 1.0e6,
           static_cast<double>(frame.wallNs) / 1.0e6, 100.0 * frame.BusyShare());
    for (uint32_t i = 0; i < count; ++i) {
        const d3d11::WorkRow& row = frame.rows[order[i]];
        char name[80];
        d3d11::WorkKeyName(order[i], name, sizeof name);
        // A colon opens the list and semicolons part the rest. A row without capacity shows 0%
        // busy.
        Append(text, sizeof text, &used, "%s %s %.3f ms (%llu, busy %.0f%%)", i == 0 ? ":" : ";", name,
               static_cast<double>(row.wallNs) / 1.0e6, static_cast<unsigned long long>(row.calls),
               row.capacityNs != 0
                   ? 100.0 * static_cast<double>(row.cpuNs) / static_cast<double>(row.capacityNs)
                   : 0.0);
    }
    Append(text, sizeof text, &used, "\n");
    tb::WriteToTerminal(stdout, text);
}

// The frames the render thread presented since the last call.
void TakePresentedFrames(bool scene) {
    d3d11::WorkTotals noted;
    // Several frames may have been presented since the last call, or none, so this runs until the
    // queue is empty.
    while (d3d11::TakePresentedWork(&noted)) {
        // The first total taken has nothing before it and only serves as the base. A present
        // number that did not rise is not subtracted either; it just becomes the new base.
        if (g_haveNoted && noted.present > g_lastNoted.present) {
            const d3d11::WorkTotals frame = d3d11::WorkDifference(noted, g_lastNoted);
            g_groupLayer.Add(frame);
            if (scene) g_sceneLayer.Add(frame);
            if (g_frameProfile && !g_quiet) PrintFrameProfile(frame);
        }
        g_lastNoted = noted;
        g_haveNoted = true;
    }
}

void PrintGroup() {
    // Also keeps the means below from dividing by zero, as when the run ends exactly on a full
    // group.
    if (g_groupFrames == 0) return;
    // Quiet skips the sampling as well as the line, but the sums are still cleared below.
    if (!g_quiet) {
        const ThreadQueueSample now = SampleRasterThreads();
        const QueuedText queued(g_groupQueue, now, g_groupLayer.capacityNs);
        // The sample that closes this group opens the next, so no wait between two groups is lost.
        g_groupQueue = now;
        std::printf(
            "wyrmfall: frames %u-%u: mean %.3f ms, worst %.3f ms (work before pacing: mean %.3f ms, "
            "worst %.3f ms); the headless layer: %.3f ms of work a presented frame, raster threads busy "
            "%.0f%% of it, %s\n",
            g_groupFirst, g_groupFirst + g_groupFrames - 1, g_groupSumMs / g_groupFrames, g_groupWorstMs,
            g_groupWorkSumMs / g_groupFrames, g_groupWorkWorstMs, g_groupLayer.MeanMs(),
            g_groupLayer.BusyPercent(), queued.text);
    }
    // After a group of 60 frames starting at 1, the next starts at 61.
    g_groupFirst += g_groupFrames;
    g_groupFrames = 0;
    g_groupSumMs = 0.0;
    g_groupWorstMs = 0.0;
    g_groupWorkSumMs = 0.0;
    g_groupWorkWorstMs = 0.0;
    g_groupLayer = LayerWork{};
}

double TicksToMs(int64_t ticks) {
    // Converted to double before the multiplication, so large tick counts cannot overflow. At
    // 10,000,000 ticks a second, 160,000 ticks are 16 ms.
    return static_cast<double>(ticks) * 1000.0 / static_cast<double>(Timer_GetFrequency());
}

// Counts only blocks beyond those held at the baseline: 103 now against 100 then returns 3. Fewer
// than the baseline, or no heap, returns 0.
uint64_t CheckHeap(HeapZone* heap, HeapBlockCount baseline) {
    if (heap == nullptr) return 0;
    const HeapBlockCount now = Heap_CountAllocated(heap);
    if (now.blocks <= baseline.blocks) return 0;
    std::printf("wyrmfall: heap \"%s\": %llu blocks (%lld bytes) still allocated at exit\n", heap->name,
                static_cast<unsigned long long>(now.blocks - baseline.blocks),
                static_cast<long long>(now.bytes - baseline.bytes));
    // One block left: where it is and which heap, if any, lives in it, so that a rare leftover
    // says what it was.
    if (now.blocks - baseline.blocks == 1) {
        char text[512];
        // The growth in bytes is taken as the leftover block's size. If baseline blocks were
        // exchanged for others meanwhile, that size may match no block, and the text stays empty.
        RunReport_DescribeBlocks(heap, static_cast<uint64_t>(now.bytes - baseline.bytes), text, sizeof text);
        std::printf("%s", text);
    }
    return now.blocks - baseline.blocks;
}

} // namespace

// Finds blocks by exact size, the only thing the caller knows of them, so a block that was there
// from the start can be listed as well. At most four are listed; the text is terminated even when
// nothing is found.
size_t RunReport_DescribeBlocks(HeapZone* heap, uint64_t bytes, char* out, size_t capacity) {
    if (capacity == 0) return 0;
    out[0] = '\0';
    HeapZoneRecord* record = heap != nullptr ? HeapZone_Record(heap) : nullptr;
    if (record == nullptr || !record->blocks.IsLive()) return 0;
    uint64_t found[4] = {};
    uint32_t count = 0;
    // The lock covers only the walk. The addresses are copied out, so the formatting and the heap
    // lookup below run without holding it.
    if (heap->lock != nullptr) CriticalSection_Enter(heap->lock);
    const ZoneBlockSet& blocks = record->blocks;
    for (const MemTag* tag = blocks.first; tag != blocks.end && count < 4; tag = MemTag_Next(tag))
        if (MemTag_IsAllocated(tag) && blocks.BlockSize(tag) == bytes) found[count++] = tag->address;
    if (heap->lock != nullptr) CriticalSection_Leave(heap->lock);
    size_t used = 0;
    for (uint32_t i = 0; i < count && used < capacity; ++i) {
        // A heap made inside the block names it.
        const HeapZone* inner = Mem_FindHeap(reinterpret_cast<const void*>(found[i] + 64));
        // A lookup that returns this same heap means no other heap lives in the block.
        const int n =
            std::snprintf(out + used, capacity - used, "wyrmfall: a block of %llu bytes at %#llx (%s)\n",
                          static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(found[i]),
                          inner != nullptr && inner != heap ? inner->name : "no heap inside");
        if (n < 0) break;
        // On a cut, snprintf returns the full length, so `used` moves only to the terminator: at
        // capacity 100 it stops at 99.
        used += static_cast<size_t>(n) < capacity - used ? static_cast<size_t>(n) : capacity - used - 1;
    }
    return used;
}

size_t RunReport_FormatMissingSystemData(uint32_t shaders, const char* const* files, uint32_t fileCount,
                                         const char* const* textures, uint32_t textureCount, char* out,
                                         size_t capacity) {
    if (capacity == 0) return 0;
    out[0] = '\0';
    // The file list alone counts for nothing: without a missing shader or texture the text stays
    // empty.
    if (shaders == 0 && textureCount == 0) return 0;
    size_t used = 0;
    Append(out, capacity, &used, "sample data: \"WAD_R_System\" lacks");
    if (shaders != 0) {
        Append(out, capacity, &used, " %u shaders the passes ask for (files ", shaders);
        // The file names end where their room does, so that the reason always fits.
        constexpr size_t kNamesRoom = 240;
        // Measured from here, so the words before the names do not use up their room.
        const size_t start = used;
        for (uint32_t i = 0; i < fileCount; ++i) {
            // The 2 stands for the comma and space. With 235 bytes of names written, a name of 4
            // would make 241 and is left out.
            if (used - start + std::strlen(files[i]) + 2 > kNamesRoom) {
                // Counts the name that did not fit too: stopping at index 7 of 10 files gives "3
                // more".
                Append(out, capacity, &used, "%s%u more", i == 0 ? "" : ", ", fileCount - i);
                break;
            }
            Append(out, capacity, &used, "%s%s", i == 0 ? "" : ", ", files[i]);
        }
        Append(out, capacity, &used,
               "): the headless layer has no programs for those passes, which draw nothing");
    }
    if (textureCount != 0) {
        // The joining words appear only when the shader part came before.
        Append(out, capacity, &used, "%s the system textures", shaders != 0 ? "; and" : "");
        for (uint32_t i = 0; i < textureCount; ++i)
            Append(out, capacity, &used, "%s \"%s\"", i == 0 ? "" : ",", textures[i]);
        Append(out, capacity, &used, " (their slots stay empty)");
    }
    return used;
}

void RunReport_SetQuiet(bool quiet) {
    g_quiet = quiet;
}

void RunReport_Line(const char* format, ...) {
    if (g_quiet) return;
    char text[1024];
    // The prefix is 10 bytes, and its length is where the caller's text starts.
    const int prefix = std::snprintf(text, sizeof text, "wyrmfall: ");
    va_list args;
    va_start(args, format);
    // One byte is held back for the newline. The call gets 1013 of the 1024 bytes, so a cut text
    // ends at index 1022 and strcat still has room for the newline and terminator.
    std::vsnprintf(text + prefix, sizeof text - prefix - 1, format, args);
    va_end(args);
    std::strcat(text, "\n");
    tb::WriteToTerminal(stdout, text); // names and ids in the line come from data files
}

// `ticks` is the whole frame and `workTicks` the part before pacing; both are in timer ticks.
void RunReport_Frame(int64_t ticks, int64_t workTicks) {
    const double ms = TicksToMs(ticks);
    const double workMs = TicksToMs(workTicks);
    g_groupWorkSumMs += workMs;
    if (workMs > g_groupWorkWorstMs) g_groupWorkWorstMs = workMs;
    ++g_framesCounted;
    // Taken as the first frame is reported, so the first group's queue figure leaves out the wait
    // before that point.
    if (g_framesCounted == 1 && !g_quiet) g_groupQueue = SampleRasterThreads();
    ++g_groupFrames;
    g_groupSumMs += ms;
    if (ms > g_groupWorstMs) g_groupWorstMs = ms;
    // A start of 0 means no scene yet. The start frame itself belongs to the scene.
    const bool scene = g_sceneStart != 0 && g_framesCounted >= g_sceneStart;
    if (scene) {
        if (g_sceneFrames == 0 && !g_quiet) g_sceneQueue = SampleRasterThreads();
        ++g_sceneFrames;
        g_sceneSumMs += ms;
        if (ms > g_sceneWorstMs) g_sceneWorstMs = ms;
    }
    // Comes before the group is printed, so that work already presented is in this group's line.
    TakePresentedFrames(scene);
    if (g_groupFrames == kRunReportFramesPerLine) PrintGroup();
}

void RunReport_EndFrames() {
    // Prints the last group even when it is short of its full number of frames.
    PrintGroup();
    if (g_quiet || g_sceneFrames == 0) return;
    // One window from the scene's first frame to now, not a sum of the groups' figures.
    const QueuedText queued(g_sceneQueue, SampleRasterThreads(), g_sceneLayer.capacityNs);
    RunReport_Line("scene frames %u-%u: mean %.3f ms, worst %.3f ms; the headless layer: %.3f ms of work a "
                   "presented frame, raster threads busy %.0f%% of it, %s (%u threads)",
                   g_sceneStart, g_sceneStart + g_sceneFrames - 1, g_sceneSumMs / g_sceneFrames,
                   g_sceneWorstMs, g_sceneLayer.MeanMs(), g_sceneLayer.BusyPercent(), queued.text,
                   d3d11::RasterThreadCount(nullptr));
}

void RunReport_SetSceneStart(uint32_t frame) {
    // The first call with a frame other than 0 holds; later ones cannot move the start under sums
    // already begun.
    if (g_sceneStart == 0) g_sceneStart = frame;
}

void RunReport_SetFrameProfile(bool on) {
    g_frameProfile = on;
}

// Walks every block tag of the heap under its lock, if it has one, and adds up the allocated ones.
// A missing heap, or one whose block set is not live, counts as empty.
HeapBlockCount Heap_CountAllocated(HeapZone* heap) {
    HeapBlockCount count{0, 0};
    HeapZoneRecord* record = heap != nullptr ? HeapZone_Record(heap) : nullptr;
    if (record == nullptr || !record->blocks.IsLive()) return count;
    if (heap->lock != nullptr) CriticalSection_Enter(heap->lock);
    const ZoneBlockSet& blocks = record->blocks;
    for (const MemTag* tag = blocks.first; tag != blocks.end; tag = MemTag_Next(tag)) {
        if (!MemTag_IsAllocated(tag)) continue;
        ++count.blocks;
        count.bytes += blocks.BlockSize(tag);
    }
    if (heap->lock != nullptr) CriticalSection_Leave(heap->lock);
    return count;
}

// Zero means nothing is left. Any other result adds heap blocks to the bytes of hash-id nodes, so
// it only tells that something remains, which is how Program_Finish uses it.
uint64_t RunReport_CheckHeaps() {
    uint64_t leaked = CheckHeap(Mem_GetRootHeap(), EarlyBoot_RootBaseline());
    leaked += CheckHeap(Mem_GetSurfacesHeap(), EarlyBoot_SurfacesBaseline());
    // A pool without capacity is not asked for its live nodes.
    if (HashIdNodePool_Get()->capacity != 0 && HashIdTree_LiveNodes() > 0) {
        std::printf("wyrmfall: %d hash-id nodes still held at exit\n", HashIdTree_LiveNodes());
        leaked += static_cast<uint64_t>(HashIdTree_LiveNodes()) * sizeof(HashIdNode);
    }
    // Pushes the findings out now, so they do not wait in the buffer for the process to end.
    std::fflush(stdout);
    return leaked;
}
