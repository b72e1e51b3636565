// The frame: one turn of the main loop runs Game_UpdateFrame (52 ordered stages on the main
// thread, with server jobs on the scheduler's workers and the waits for them at fixed places)
// and Game_EndFrame (display check and render-thread wait). The order is the contract; each
// stage names what it runs. Per-frame memory comes from the current DMA frame allocator and
// lives until that allocator is current again two frames later. Main thread.
#pragma once

#include <cstddef>
#include <cstdint>

class AtomicFrameAllocator;

/// One frame: the stages of Frame_Stages, in order.
void Game_UpdateFrame();
/// The end of frame: the display check, the render thread's end of frame (failure sets the quit
/// code to 1), the pending display setting.
void Game_EndFrame();

/// The frame stages in order (names for traces and tests).
struct FrameStage {
    const char* name;
    void (*run)();
};
const FrameStage* Frame_Stages(size_t* count);
/// The stage running now (1-based; 0 outside the frame) and its name ("" outside).
int32_t Frame_CurrentStage();
const char* Frame_CurrentStageName();

/// The ticks of the last frame from its start to the frame limiter (its work, without pacing).
int64_t Frame_WorkTicks();
/// The frame number (Engine_FrameNumber): incremented once per frame at the start of the
/// simulation (AdvanceFrameNumber), after the sound job's wait and before the animation update.
uint32_t Frame_Number();

/// The last voice-language switch the frame ran (the run report's lines): the frame its first
/// step left idle, the frame it came back to idle (0 while it runs) and the index it switched to.
struct VoiceSwitchFrames {
    uint32_t startFrame;
    uint32_t endFrame;
    int32_t index;
};
VoiceSwitchFrames Frame_VoiceSwitchFrames();

/// The two DMA frame allocators over one block of frame-memory MiB + 512 bytes from the
/// current heap (game initialisation); false when the memory cannot be had.
bool FrameMem_CreateDmaAllocators();
/// SwapDmaAllocators alone: waits while the render thread is more than one frame behind, then flips.
void FrameMem_SwapDmaAllocators();
AtomicFrameAllocator* FrameMem_CurrentDmaAllocator();
