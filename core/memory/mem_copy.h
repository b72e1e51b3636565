// Copies into memory the CPU writes once and does not read back soon: a recorded upload's
// bytes, read again only when the render thread replays the list. Streaming stores bypass the
// caches, so the copy neither reads the target's lines in first nor evicts what the frame's
// other work keeps cached. Plain memcpy remains the choice for anything read again soon.
#pragma once

#include <cstddef>

/// Exactly `bytes` bytes from `from` to `to` (the ranges must not overlap); any alignment.
/// Ordered before the caller's later stores, as a plain copy would be.
void Mem_StreamCopy(void* to, const void* from, size_t bytes);
