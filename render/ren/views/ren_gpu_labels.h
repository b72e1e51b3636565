// The renderer's GPU labels: two arrays of 1,024 64-bit values that alternate by the draw
// list's frame parity, each with an atomic fill counter. A pass takes a label in its
// BeginFrame; the GPU writes the value when the work it marks is done. Any thread.
#pragma once

#include <cstdint>

constexpr uint32_t kRenGpuLabelsPerArray = 1024;

/// The next label of the current array, its value zeroed: index | array << 30 | 0x80000000.
/// The index wraps after 1,024 labels in one array.
uint32_t renAllocGpuLabel();
/// The 64-bit value of a label (0 once taken).
uint64_t renGpuLabelValue(uint32_t label);
