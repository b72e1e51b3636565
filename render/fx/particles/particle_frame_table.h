// A texture's frame table as the particle systems read it, and the widened copy a system makes
// of its first texture's table when its material asks for one.
//
//   particle::CopyFrameTable(texture->ExtraA(), copy);   // copy: kFrameTableBytes
#pragma once

#include <cstdint>

namespace particle {

/// Frame count (low byte used), n, two values, then 8 floats a frame: four of the frame's own,
/// then its bounds (minimum x, y, maximum x, y).
constexpr uint32_t kFrameTableBytes = 4116;
constexpr uint32_t kFrameTableHeaderBytes = 16;
constexpr uint32_t kFrameTableFrames = 128;

/// The widened copy: the header, and per frame (at most 128) its own four floats and bounds
/// that hold those of the frame and its two neighbours (wrapping), limited to -10..10, so that
/// a blend between neighbouring frames stays inside them; the rest zero. Both blocks hold
/// kFrameTableBytes.
void CopyFrameTable(const uint8_t* table, uint8_t* out);

} // namespace particle
