// The renderer's built-in camera views and the primary view's post-effect chains: per view slot
// (0 and 1) an ordered ring of the post-effect processes (the seventeen blenders and the
// adaptive exposure) the renderer walks once a frame so each publishes its parameters. The
// members are made once at start-up and live for the run. Main thread.
//
//   if (!renCreateBuiltinViews()) return false;   // start-up stops: a member was not made
//   renPostEffectChain_Update();                   // once a frame
#pragma once

#include "render/fx/blend/fx_blender.h"
#include "render/ren/views/ren_helpers.h"

#include <cstddef>
#include <cstdint>

constexpr int32_t kRenPostChainMembers = 17;
constexpr int32_t kRenBuiltinViews = 4;

void renFXList_Init(renFXLink* head);
/// The node goes in before the sentinel: the new last member.
void renFXList_Append(renFXLink* head, renFXLink* node);

/// One member of a post-effect chain: its links follow its vtable pointer.
class renFXProcess : public renFXLink {
public:
    renFXProcess() : renFXLink{nullptr, nullptr} {}
    virtual ~renFXProcess() = default;
    renFXProcess(const renFXProcess&) = delete;
    renFXProcess& operator=(const renFXProcess&) = delete;

    /// This frame's step: a blender advances and folds its entries.
    virtual void Process() = 0;
    /// The blender's type number; -1 for a process that is not a blender.
    virtual int32_t TypeNumber() const = 0;
    virtual const char* ProcessName() const = 0;
    /// The blender behind the process, or null.
    virtual fxBlender* AsBlender() { return nullptr; }
    /// The default parameter set the member publishes (a blender's record), or null.
    virtual const void* Defaults() const = 0;
};

/// The member behind a list node (never the sentinel).
inline renFXProcess* renFXProcessOf(renFXLink* node) {
    return static_cast<renFXProcess*>(node);
}

/// The adaptive exposure: a process of its own, not a blender.
class fxAdaptiveExposure final : public renFXProcess {
public:
    explicit fxAdaptiveExposure(int32_t viewSlot) : view(viewSlot) {}
    void Process() override;
    int32_t TypeNumber() const override { return -1; }
    const char* ProcessName() const override { return "AdaptiveExposure"; }
    const void* Defaults() const override { return &colourTemperature; }

    int32_t view;
    float exposure = 0.0f;
    float colourTemperature = 6500.0f;
};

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

/// Every member of the primary view's two chains, in list order.
void renPostEffectChain_Update();
