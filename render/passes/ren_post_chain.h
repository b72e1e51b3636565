// The renderer's built-in camera views and the primary view's post-effect chains: per view slot
// (0 and 1) an ordered ring of the post-effect processes (the blender kinds of render/fx/kinds
// and the adaptive exposure) the renderer walks once a frame so each publishes its parameters.
// The members are made once at start-up and live for the run. Main thread.
//
//   if (!renCreateBuiltinViews()) return false;   // start-up stops: a member was not made
//   renPostEffectChain_Update();                   // once a frame
#pragma once

#include "render/fx/fx_process.h"
#include "render/fx/kinds/fx_kinds.h"
#include "render/ren/views/ren_helpers.h"

#include <cstddef>
#include <cstdint>

constexpr int32_t kRenPostChainMembers = 17;
constexpr int32_t kRenBuiltinViews = 4;

void renFXList_Init(renFXLink* head);
/// The node goes in before the sentinel: the new last member.
void renFXList_Append(renFXLink* head, renFXLink* node);

/// The motion-blur effect's globals, reset when a motion-blur member is made.
struct renMotionBlurGlobals {
    float lastValue = -1000.0f;
    float amount = 1.0f; // the motion-blur option
    int32_t counter = 0;
};
renMotionBlurGlobals& renMotionBlur();

/// Where members come from: (bytes, alignment, order 0..16); null: that member is not made.
/// Null installs the default (a 16-byte-aligned global block; the last four through new).
using renPostChainAllocator = void* (*)(size_t bytes, size_t alignment, int32_t order);
void renSetPostChainAllocator(renPostChainAllocator allocator);

/// The seventeen members in order onto the tail of the view's list for the slot (0 or 1).
/// False, logged with the member's name, when one cannot be made: the chain stops there.
[[nodiscard]] bool renCreatePostEffectChain(renCameraView* view, int32_t slot);
/// Destroys the slot's members and empties its list (tests, shutdown).
void renDestroyPostEffectChain(renCameraView* view, int32_t slot);

/// The four built-in camera views at the head of the renderer's list, the first the primary
/// (kind 0, primary flag 1) with its chains for slots 0 and 1. False when a view or a member
/// cannot be made: start-up stops. Once made, a further call changes nothing.
[[nodiscard]] bool renCreateBuiltinViews();
/// Destroys the chains and the four views (tests, shutdown).
void renDestroyBuiltinViews();
/// The built-in view i (0..3), or null before start-up.
renCameraView* renBuiltinView(int32_t i);

/// The frame's per-view processing: every camera view of kind main (0) or second (1) draws
/// that index, whose list on the primary view runs Process in list order; afterwards the lists
/// of the indices no view draws release their entries, so a contribution to both views reaches
/// both drawn outputs. Installs the kinds' renderer hooks on first use.
void renPostEffectChain_Update();
/// The same with the drawn indices given (tests, benchmarks).
void renPostEffectChain_Process(bool drawView0, bool drawView1);
/// The renderer's correct-luminance switch, written by the primary view's adaptive exposure.
bool renCorrectLuminance();
