// Memory start-up: sizes the texture heap from the adapter's video memory, builds the tag
// tables and locks, commits "Root" (pushed on the main thread's heap stack for good) and
// "Surfaces", carves the dynamic pool chunks from "Root", and reserves the split ranges
// "Streaming" and "Texture". The boot sequence calls it once on the main thread before the
// engine's main function; never from a static initialiser.
#pragma once

#include <cstdint>

struct HeapZone;
struct SplitRange;

/// Runs the start-up sequence once; false when it had already run. Main thread.
bool Mem_Startup();

/// The video memory V in bytes by the adapter rules (explicit choice, force-NVIDIA switch,
/// adapter setting S, vendor classes); 2 MB when no adapter decides.
uint64_t Mem_ScanAdapters();
/// V in MB with bit-20 rounding and the -512 MB rule above 1,500 MB; 0 means none detected.
uint32_t Mem_VideoMemoryMB(uint64_t videoMemory);
/// The adapter's vendor class: 0x10DE -> 0; 0x1002, 0x1022 -> 1; 0x8086 -> 2; others 3.
int Mem_VendorClass(uint32_t vendorId);

/// The smallest texture range start-up builds: one 2 MB page, also when no video memory is
/// detected (a range of no pages could not hold its own record).
constexpr uint32_t kMinTextureMB = 2;

HeapZone* Mem_GetRootHeap();
HeapZone* Mem_GetSurfacesHeap();
SplitRange* Mem_GetStreamingHeap();
SplitRange* Mem_GetTextureHeap();
