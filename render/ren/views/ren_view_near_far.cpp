/*
 * Blends near and far distance requests into one record and writes the result to view 0 and, when
 * one is installed, to the clip sink. Creation reads the defaults from view 0 before it builds the
 * blender, because new records copy those defaults. An update advances the blender only when the
 * frame number has changed, then writes the distances again; changing a default writes them again
 * too. The script type in the middle feeds the same blend from its update hook, with a far
 * distance read from the object's data. The blender, defaults, frame source and sink are plain
 * globals without locking.
 */
#include "render/ren/views/ren_view_near_far.h"

#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_pool.h"
#include "core/system/debug_output.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_script.h"
#include "render/fx/kinds/fx_kinds.h"
#include "render/ren/views/ren_view.h"

#include <new>

namespace {

// Both stay at -1 until creation or a setter supplies a distance; Resolve hands back its fallback
// unchecked, so before that an unset value resolves to -1.
constinit float g_defaultNear = -1.0f;
constinit float g_defaultFar = -1.0f;
constinit renViewNearFar* g_blender = nullptr;
using FrameSource = uint32_t (*)();
constinit FrameSource g_frame = nullptr;
constinit uint32_t g_ownFrame = 0;
constinit renViewClipSink g_sink{};

// Zero counts as set: Resolve(0, 5) gives 0, Resolve(-1, 5) gives 5.
float Resolve(float value, float fallback) {
    return value >= 0.0f ? value : fallback;
}

uint32_t Frame() {
    return g_frame != nullptr ? g_frame() : ++g_ownFrame; // without a source every call is a frame
}

void WriteView(float nearClip, float farClip) {
    renView_SetNearConstant(0, nearClip);
    renView_SetFarConstant(0, farClip);
}

// The view from the kept output: its distances while it contributes, else the defaults.
void WriteFromOutput() {
    if (g_blender == nullptr || !g_blender->used) {
        WriteView(g_defaultNear, g_defaultFar);
        return;
    }
    WriteView(g_blender->output.GetNear(), g_blender->output.GetFar());
}

// "SCR_FarClip": the far value is the data record's first float; the record keeps
// `Far` = -(far value), so a positive far value in the data means "not set".
struct FarClipInstance {
    static constexpr uint32_t kMagic = 0x50434C46; // "FLCP"
    uint32_t magic;
    float farValue;
    renViewNearFarParm record;
    // Back pointer that the release compares with its caller, so an instance is freed only through
    // the object it was made for.
    goScript* object;
    // Where the block came from; null means the heap, and the release picks the matching free
    // function by it.
    MemPool* pool;
};

void FarClipRelease(goScript* object) {
    auto* instance = object != nullptr ? static_cast<FarClipInstance*>(object->instance) : nullptr;
    if (instance == nullptr || instance->magic != FarClipInstance::kMagic || instance->object != object)
        return;
    instance->magic = 0;
    if (instance->pool != nullptr)
        Mem_PoolFree(instance->pool, instance);
    else
        Mem_Free(instance);
    // The release is hooked to both deactivation and destruction. With the pointer cleared, a
    // second call returns early and a later activation makes a new instance.
    object->instance = nullptr;
    object->desc.onUpdate = nullptr;
}

void FarClipReleaseAtDeactivation(goScript* object, svrClient*, uintptr_t, uintptr_t) {
    FarClipRelease(object);
}

// Every frame while active; unlike the kinds' own types it ignores the script contributions switch.
void FarClipUpdate(goScript* object) {
    const auto* instance =
        object != nullptr ? static_cast<const FarClipInstance*>(object->instance) : nullptr;
    if (instance == nullptr || instance->magic != FarClipInstance::kMagic) return;
    fxBlend_Contribute(&instance->record, 1.0f, instance->record.Priority, kFxTag_ScriptNode, "SCR_FarClip",
                       false);
}

void FarClipActivate(goScript* object, svrClient*, uintptr_t, uintptr_t) {
    if (object == nullptr) return;
    // An instance still attached is kept with the far value it was made with; only the hooks are
    // set again.
    if (object->instance == nullptr) {
        if (object->data == nullptr || object->dataSize < sizeof(float)) return; // no far value
        MemPool* pool = object->desc.instancePool;
        void* block = pool != nullptr ? Mem_PoolAlloc(pool) : Mem_Alloc(sizeof(FarClipInstance), 16);
        if (block == nullptr) {
            tb::DebugPrintf("SCR_FarClip: no instance block; the object sets no far distance\n");
            return;
        }
        auto* instance = new (block) FarClipInstance{FarClipInstance::kMagic, 0.0f, {}, object, pool};
        // Copied as bytes, so the script data needs no particular alignment.
        std::memcpy(&instance->farValue, object->data, sizeof(float));
        instance->record.Priority = -1000;
        // The default is copied at this moment, so a later change of the default near distance
        // does not reach this record.
        instance->record.Near = g_defaultNear;
        // Data of -500 becomes a far distance of 500; data of 500 becomes -500, which resolves to
        // the default.
        instance->record.Far = -instance->farValue;
        instance->record.Flags = 0;
        object->instance = instance;
    }
    object->desc.onDeactivate = &FarClipReleaseAtDeactivation;
    object->desc.onDestroy = &FarClipRelease;
    // An owner already about to deactivate or be destroyed gets no update hook and no
    // contribution. The release hooks are set before this test, so the instance is still freed.
    if (object->owner != nullptr) {
        const uint8_t request = object->owner->PendingRequest();
        if (request == kSvrRequestDeactivate || request == kSvrRequestDestroy) {
            object->desc.onUpdate = nullptr;
            return;
        }
    }
    object->desc.onUpdate = &FarClipUpdate;
    const bool suspended =
        (object->flags & kGoScriptSkipUpdates) != 0 || (object->flags & kGoScriptUpdatesEnabled) == 0;
    // Contributes at once, so the distance does not have to wait for the first update call.
    if (!suspended) FarClipUpdate(object);
}

void RegisterFarClip() {
    if (goScriptDesc_Find("SCR_FarClip") != nullptr) return;
    goScriptDesc* desc = goScriptDesc_RegisterNamed("SCR_FarClip");
    if (desc == nullptr) {
        tb::DebugPrintf("renViewNearFar_Create: the script type SCR_FarClip could not be registered\n");
        return;
    }
    desc->onActivate = &FarClipActivate; // it sets the update and release hooks
}

} // namespace

template <> fxParm<dc::tCameraNearFar>::fxParm() : dc::tCameraNearFar{} {
    fxEffectParm_InitHeader(this, kFxNearFar);
    Near = g_defaultNear;
    Far = g_defaultFar;
}

renViewNearFarParm::renViewNearFarParm() = default;

const renViewNearFarParm& renViewNearFarParm::Defaults() {
    static const renViewNearFarParm defaults;
    return defaults;
}

void renViewNearFarParm::Blend(const renViewNearFarParm& a, const renViewNearFarParm& b, float t,
                               renViewNearFarParm* out) {
    // Unset distances are resolved before mixing, or -1 would be blended as if it were a distance.
    // With a default far of 1000, a unset, b at 200 and t = 0.25 the result is 1000 - 800 * 0.25 =
    // 800. All inputs are read before the first write, so `out` may be a or b.
    const float an = Resolve(a.Near, g_defaultNear), bn = Resolve(b.Near, g_defaultNear);
    const float af = Resolve(a.Far, g_defaultFar), bf = Resolve(b.Far, g_defaultFar);
    const uint8_t flags = t <= 0.001f ? a.Flags : (t >= 0.999f ? b.Flags : uint8_t(a.Flags | b.Flags));
    out->Near = an + (bn - an) * t;
    out->Far = af + (bf - af) * t;
    out->Flags = flags;
}

void renViewNearFarParm::Scale(const renViewNearFarParm& record, float t, renViewNearFarParm* out) {
    const float n = Resolve(record.Near, g_defaultNear), f = Resolve(record.Far, g_defaultFar);
    // At t = 0 the distances are the defaults and at t = 1 the record's own: default 1000, record
    // 200 and t = 0.5 give 600. The flags do not depend on t.
    out->Near = g_defaultNear + (n - g_defaultNear) * t;
    out->Far = g_defaultFar + (f - g_defaultFar) * t;
    out->Flags = record.Flags;
}

float renViewNearFarParm::GetNear() const {
    return Resolve(Near, g_defaultNear);
}

float renViewNearFarParm::GetFar() const {
    return Resolve(Far, g_defaultFar);
}

renViewNearFar::renViewNearFar() : fxBlenderTemplate(kFxNearFar, 0) {}

bool renViewNearFar_Create() {
    if (g_blender != nullptr) return true;
    // Has to come before the blender and its first record are built; without a fixed view 0 the
    // globals keep their values.
    if (const renView* main = renGetFixedView(0)) {
        g_defaultNear = main->nearClip;
        g_defaultFar = main->farClip;
    }
    void* block =
        Mem_Alloc(sizeof(renViewNearFar), alignof(renViewNearFar) < 16 ? 16 : alignof(renViewNearFar));
    if (block == nullptr) {
        tb::DebugPrintf(
            "renViewNearFar_Create: no memory for the blender; the main view keeps its defaults\n");
        return false;
    }
    g_blender = new (block) renViewNearFar();
    const renViewNearFarParm defaults; // with the distances just taken
    // Copies the whole record, header included, since neither Blend nor Scale writes a header.
    std::memcpy(static_cast<void*>(&g_blender->output), &defaults, sizeof defaults);
    g_blender->InitKind("CameraNearFar");
    RegisterFarClip();
    return true;
}

void renViewNearFar_Destroy() {
    if (g_blender == nullptr) return;
    // The object was built by placement new, so it is destroyed by hand before its block is freed.
    // The cleared pointer lets creation run again and sends updates to the defaults.
    g_blender->~renViewNearFar();
    Mem_Free(g_blender);
    g_blender = nullptr;
}

renViewNearFar* renViewNearFar_Get() {
    return g_blender;
}

void renViewNearFar_Update() {
    if (g_blender != nullptr) {
        const uint32_t frame = Frame();
        // If the source reports frame 7 twice, the first call advances the blends and the second
        // only writes the distances again. Without this test a second update would move the blends
        // on twice in a frame.
        if (frame != g_blender->advancedFrame) {
            g_blender->advancedFrame = frame;
            g_blender->used = g_blender->Update(false);
        }
    }
    WriteFromOutput();
}

void renViewNearFar_SetDefaultNear(float x) {
    g_defaultNear = x;
    // Writes view 0 at once; an unset near distance in the output resolves to the new default.
    WriteFromOutput();
}

void renViewNearFar_SetDefaultFar(float x) {
    g_defaultFar = x;
    WriteFromOutput();
}

float renViewNearFar_DefaultNear() {
    return g_defaultNear;
}

float renViewNearFar_DefaultFar() {
    return g_defaultFar;
}

bool renViewNearFar_IsForceNoQuarterResXLucent() {
    return g_blender != nullptr && g_blender->output.HasFlags(kForceNoQuarterResXLucent);
}

bool renViewNearFar_IsAllowSkinBlur() {
    return g_blender != nullptr && g_blender->output.HasFlags(kAllowSkinBlur);
}

bool renViewNearFar_IsForceNoLowResParticle() {
    return g_blender != nullptr && g_blender->output.HasFlags(kForceNoLowResParticle);
}

void renViewNearFar_SetClipSink(const renViewClipSink* sink) {
    // The sink is copied, so the caller's struct need not outlive the call.
    g_sink = sink != nullptr ? *sink : renViewClipSink{};
}

void renView_SetNearConstant(int32_t view, float x) {
    if (renView* v = renGetFixedView(view)) v->nearClip = x;
    // The sink hears of view 0 only, and is called even when the fixed view lookup gave null.
    if (view == 0 && g_sink.setNear != nullptr) g_sink.setNear(x);
}

void renView_SetFarConstant(int32_t view, float x) {
    if (renView* v = renGetFixedView(view)) v->farClip = x;
    if (view == 0 && g_sink.setFar != nullptr) g_sink.setFar(x);
}

void renView_SetMainFarConstant(float x) {
    renView_SetFarConstant(0, x);
}

void renViewNearFar_SetFrameSource(uint32_t (*frame)()) {
    g_frame = frame;
}
