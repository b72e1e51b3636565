// The subtitle update's access to the shared voice-over slots (under "subtitles").
#pragma once

#include "ui/subtitles.h"

namespace subtitle_detail {
void AgeAndCopySlots(VOSubtitleSlot (&out)[kVOSubtitleSlotCount]);
bool AdvanceSlot(int32_t index, const VOSubtitleSlot& seen, int32_t next);
} // namespace subtitle_detail
