// What a run prints on standard output: what start-up loaded, one line per second of frames
// (60 frames: their count, mean and worst frame time, the headless layer's work, the raster
// threads' busy share and their run-queue wait), the scene frames' line, the shutdown, and what the heaps
// still hold at exit compared with right after they were created. Main thread.
#pragma once

#include <cstddef>
#include <cstdint>

struct HeapZone;

constexpr uint32_t kRunReportFramesPerLine = 60;

/// Quiet: only the exit check's findings are printed.
void RunReport_SetQuiet(bool quiet);
/// One line "wyrmfall: <text>".
void RunReport_Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// Counts a frame of `ticks`, `workTicks` of them before the frame limiter; every 60 frames
/// prints their line, with the headless layer's work of the frames presented meanwhile, the
/// raster threads' busy share of it, and their wait for a core ("queued N%" of the same wall x
/// threads, from the kernel's schedstat; "queued n/a" where it gives none).
void RunReport_Frame(int64_t ticks, int64_t workTicks);
/// Prints the line of the frames not yet reported, and the scene frames' line.
void RunReport_EndFrames();
/// Frames from `frame` on (the one the start level came up in) are the scene frames.
void RunReport_SetSceneStart(uint32_t frame);
/// `--frame-profile`: one line per presented frame, the layer's work by program and kind.
void RunReport_SetFrameProfile(bool on);
/// The start-up's one line, without its "wyrmfall: " prefix, on what the system package does not
/// carry: `shaders` shader names the passes missed, from the files named (the first of them, as
/// many as fit), and the system textures not found. Empty when nothing is missing. The length.
size_t RunReport_FormatMissingSystemData(uint32_t shaders, const char* const* files, uint32_t fileCount,
                                         const char* const* textures, uint32_t textureCount, char* out,
                                         size_t capacity);
/// Allocated blocks of a heap zone and their bytes (a walk of its block tags under its lock).
struct HeapBlockCount {
    uint64_t blocks;
    uint64_t bytes;
};
HeapBlockCount Heap_CountAllocated(HeapZone* heap);
/// The blocks still allocated in "Root" and "Surfaces" beyond those they held right after
/// creation, plus hash-id nodes still held; each finding is printed. 0 when nothing leaked.
/// (Blocks, not bytes: a small alignment gap joins its neighbour block and is not a leak.)
uint64_t RunReport_CheckHeaps();
/// Lines naming the heap's allocated blocks of exactly `bytes` (at most four): address, and the
/// heap made inside each, if any. Into `out` (always terminated); the length written.
size_t RunReport_DescribeBlocks(HeapZone* heap, uint64_t bytes, char* out, size_t capacity);
