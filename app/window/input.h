// Keyboard and mouse input as a whole: its start-up during game initialisation (the "DebugInput"
// heap that holds the raw-input arena, the mouse in the middle of the render area), the
// per-frame update after the message pump, and the shutdown. Main thread.
#pragma once

#include <cstdint>

struct HeapZone;

constexpr uint32_t kDebugInputHeapBytes = 0x24000; // 144 KiB
constexpr uint32_t kDebugInputHeapAlignment = 16 * 1024;

/// Makes the "DebugInput" heap from the root heap (it lives until the process ends) and, with it
/// current, the raw-input arena; clears the wheel and puts the mouse at half the render size.
/// False, logged, when the heap or the arena cannot be had (raw input then stays off).
bool Input_Startup(int32_t renderWidth, int32_t renderHeight);
/// Keys_BuildLists, Mouse_Update, KeyEvents_Update, in this order.
void Input_FrameUpdate();
/// Destroys the raw-input arena.
void Input_Shutdown();
HeapZone* Input_DebugHeap();
