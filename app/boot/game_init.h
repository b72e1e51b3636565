// Game initialisation: brings the game up once, in a fixed order, after the engine's main
// function has started the scheduler, the file system, the boot options, networking and the
// HTTP queue, and before the first frame: platform services, the display, the engine-wide
// tables and pools, every module's server, the boot package and the gameplay registrations.
// Main thread.
#pragma once

#include "core/memory/heap_zone.h"
#include "render/dx11/dx_device.h"
#include "script/effects/effect_heap.h"

#include <cstdint>

struct BlockRegion;
struct HeapZone;

/// True when the main loop may start; false when the boot package or the registrations
/// failed. A quit code found set between stages ends the process (Engine_ExitIfQuitting).
bool Game_Init();

constexpr int32_t kRenderWidth = 1920;
constexpr int32_t kRenderHeight = 1080;
constexpr uint32_t kHashIdNodePoolBytes = 0x800000; // 262,144 nodes of 32 bytes

/// Starts the back end at this size (window, device, swap chain, render thread), then makes the
/// frame's two main graphics contexts and the render targets for it. When the device cannot
/// be made at this size the quit code becomes 1 and the answer is false.
bool Render_SetupFrameContexts(uint32_t width, uint32_t height);
/// The game window as the back end's device set-up and display update use it.
DxWindowServices GameWindowServices();

/// The project environment tag: "none" until the project settings are read, then "orsk" (first
/// byte 7) or "vask" (8).
const char* Game_ProjectEnvironment();
void Game_SetProjectEnvironment(const void* projectSettings);

// The "Effect Heap" (EffectHeap_Create, _Release, _Get) is the effect monitors'.

/// The in-use mark in a heap zone's flags word (set at the end of game initialisation, cleared
/// first at shutdown).
constexpr uint32_t kHeapZoneInUseMark = kZF_InUse;
void Heap_SetInUseMark(HeapZone* heap, bool inUse);
