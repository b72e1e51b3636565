/*
 * Builds, runs and tears down the primary camera view's two rings of post-effect processes, and
 * copies what they compute into the settings that render passes read. One constant table drives
 * creation and freeing, and its row order is also the order in which Process runs. The built-in
 * views must exist before the per-frame call does anything. Each frame the drawn rings are
 * processed, the undrawn ones release their entries, and then the fog, colour-layer, lighting and
 * lens-flare values are published.
 */
#include "render/passes/ren_post_chain.h"

#include "core/memory/global_operators.h"
#include "core/memory/heap_stack.h"
#include "core/system/debug_output.h"
#include "framework/schema/schema_types.h"
#include "platform/options/options_record.h"
#include "render/fx/blend/fx_blend.h"
#include "render/fx/kinds/fx_color_correction.h"
#include "render/fx/kinds/fx_lighting_environment.h"
#include "render/fx/kinds/fx_world_kinds.h"
#include "render/passes/ren_pass_fog.h"
#include "render/passes/ren_pass_lens_flare.h"
#include "render/passes/ren_pass_luminance.h"
#include "render/passes/ren_pass_lut.h"
#include "render/ren/lights/ren_light_clients.h"
#include "render/ren/views/ren_helpers.h"
#include "render/ren/views/ren_scene.h"
#include "render/ren/views/ren_view_near_far.h"

#include <cstddef>
#include <cstring>
#include <new>

namespace renchain {

struct MemberRow {
    int32_t typeNumber;
    const char* name;
    size_t bytes;
    size_t alignment;
    renFXProcess* (*construct)(void* memory, int32_t view);
    bool globalNew; // the last four come from the global allocation operator
};

template <class Kind> renFXProcess* MakeKind(void* memory, int32_t view) {
    return new (memory) Kind(view);
}

#define REN_KIND_ROW(Kind, type, label, globalNew)                                                           \
    { type, label, sizeof(Kind), alignof(Kind), &MakeKind<Kind>, globalNew }

// A row's index is the `order` given to the allocator and used again when freeing. The type
// numbers are not sequential but must stay distinct, because OrderOf finds a row by number alone:
// type 9 gives order 10, type -1 gives order 11.
const MemberRow kMembers[kRenPostChainMembers] = {
    REN_KIND_ROW(fxExposure, 2, "Exposure", false),
    REN_KIND_ROW(fxColorCorrection, 3, "ColorCorrection", false),
    REN_KIND_ROW(fxLightCategories, 17, "LightCategories", false),
    REN_KIND_ROW(fxLightingEnvironment, 4, "LightingEnvironment", false),
    REN_KIND_ROW(fxShadows, 5, "Shadows", false),
    REN_KIND_ROW(fxBloom, 6, "Bloom", false),
    REN_KIND_ROW(fxFog, 7, "Fog", false),
    REN_KIND_ROW(fxVignette, 8, "Vignette", false),
    REN_KIND_ROW(fxVolumetricFog, 15, "VolumetricFog", false),
    REN_KIND_ROW(fxVolumetricScattering, 16, "VolumetricScattering", false),
    REN_KIND_ROW(fxMotionBlur, 9, "MotionBlur", false),
    REN_KIND_ROW(fxAdaptiveExposure, -1, "AdaptiveExposure", false),
    REN_KIND_ROW(fxFilmGrain, 10, "FilmGrain", false),
    REN_KIND_ROW(fxAmbientWind, 18, "AmbientWind", true),
    REN_KIND_ROW(fxParticleSettings, 19, "ParticleSettings", true),
    REN_KIND_ROW(fxScreenspaceReflections, 20, "ScreenspaceReflections", true),
    REN_KIND_ROW(fxSSAndCapsuleAO, 22, "SSAndCapsuleAO", true),
};
#undef REN_KIND_ROW

constinit renPostChainAllocator g_allocator = nullptr;
constinit renCameraView* g_builtin[kRenBuiltinViews] = {};
constinit bool g_globalNewUsed[2][kRenPostChainMembers] = {};

// An installed allocator takes every request, whatever the row says. Otherwise the row picks the
// heap, with nothrow turning a failed global new into the null the caller tests for. The other
// heap gets at least 16-byte alignment: 8 becomes 16, 32 stays 32.
void* Allocate(const MemberRow& row, int32_t order) {
    if (g_allocator != nullptr) return g_allocator(row.bytes, row.alignment, order);
    if (row.globalNew) return ::operator new (row.bytes, std::align_val_t{row.alignment}, std::nothrow);
    return Mem_GlobalAlloc(row.bytes, row.alignment < 16 ? 16 : row.alignment);
}

// Mirrors the choice in Allocate, so the allocator setting must be the same when a chain is
// destroyed as when it was made; otherwise a block would go back to the wrong heap.
void Free(void* memory, int32_t order) {
    if (g_allocator != nullptr) return; // the test's memory
    if (kMembers[order].globalNew)
        ::operator delete (memory, std::align_val_t{kMembers[order].alignment});
    else
        Mem_GlobalFree(memory);
}

// The member's order in the table, from its type number (-1: the adaptive exposure).
int32_t OrderOf(const renFXProcess* process) {
    for (int32_t i = 0; i < kRenPostChainMembers; ++i)
        if (kMembers[i].typeNumber == process->TypeNumber()) return i;
    return -1;
}

} // namespace renchain

void renFXList_Init(renFXLink* head) {
    head->next = head;
    head->prev = head;
}

void renFXList_Append(renFXLink* head, renFXLink* node) {
    // The old tail is reached through head->prev, so that link is replaced last. In an empty ring
    // head->prev is the head itself, and the third assignment then sets head->next to the new
    // node.
    node->next = head;
    node->prev = head->prev;
    head->prev->next = node;
    head->prev = node;
}

renMotionBlurGlobals& renMotionBlur() {
    static renMotionBlurGlobals globals;
    return globals;
}

void renSetPostChainAllocator(renPostChainAllocator allocator) {
    renchain::g_allocator = allocator;
}

bool renCreatePostEffectChain(renCameraView* view, int32_t slot) {
    if (view == nullptr || slot < 0 || slot > 1) return false;
    // The ring head must already be initialised, since appending follows head->prev. Existing
    // members are not looked for, so the slot's ring should be empty on entry.
    renFXLink* head = &view->postEffects[slot];
    for (int32_t order = 0; order < kRenPostChainMembers; ++order) {
        const renchain::MemberRow& row = renchain::kMembers[order];
        void* memory = renchain::Allocate(row, order);
        if (memory == nullptr) {
            tb::DebugPrintf(
                "renCreatePostEffectChain: the %s member of view slot %d (%zu bytes) could not be "
                "allocated; start-up stops\n",
                row.name, slot, row.bytes);
            // The members made so far stay linked in the ring, where renDestroyPostEffectChain can
            // still find and free them.
            return false;
        }
        renFXProcess* member = row.construct(memory, slot);
        // Type 9 is the motion blur row. The globals are shared by both slots, so making the chain
        // for slot 1 resets them again after slot 0, and the option is read at this moment.
        if (row.typeNumber == 9) renMotionBlur() = {-1000.0f, Options_Live().motionBlur, 0};
        renFXList_Append(head, member);
    }
    return true;
}

void renDestroyPostEffectChain(renCameraView* view, int32_t slot) {
    if (view == nullptr || slot < 0 || slot > 1) return;
    renFXLink* head = &view->postEffects[slot];
    while (head->next != head) {
        // Unlink first: the links lie inside the member, so they cannot be read once it is
        // destroyed.
        renFXLink* node = head->next;
        node->next->prev = head;
        head->next = node->next;
        renFXProcess* member = renFXProcessOf(node);
        // The type number and the address of the whole block both have to be taken from the live
        // object, before the destructor runs.
        const int32_t order = renchain::OrderOf(member);
        // The process sub-object is not at the start of a blender member: free the whole block.
        void* block = dynamic_cast<void*>(member);
        member->~renFXProcess();
        // A member whose type number matches no row is destroyed but its memory is left alone, as
        // there is no row to tell which heap owns it.
        if (order >= 0) renchain::Free(block, order);
    }
}

bool renCreateBuiltinViews() {
    if (renchain::g_builtin[0] != nullptr) return true; // made once a run
    for (int32_t i = 0; i < kRenBuiltinViews; ++i) {
        renCameraView* view = renCameraView_Create();
        if (view == nullptr) {
            tb::DebugPrintf("renCreateBuiltinViews: camera view %d could not be allocated; start-up stops\n",
                            i);
            return false;
        }
        renCameraViews().PushFront(view);
        renchain::g_builtin[i] = view;
    }
    renCameraView* primary = renchain::g_builtin[0];
    primary->kind = kRenCameraViewMain;
    primary->primary = 1;
    // The main view's near/far blender (type 1, view 0) is not a chain member; without it the
    // main view keeps its default distances.
    if (!renViewNearFar_Create()) tb::DebugPrintf("renCreateBuiltinViews: no near/far blender\n");
    return renCreatePostEffectChain(primary, 0) && renCreatePostEffectChain(primary, 1);
}

void renDestroyBuiltinViews() {
    renViewNearFar_Destroy();
    // Iterating by reference lets the null at the end reach the global array, so the views can be
    // created again later. The chains go before their view because the ring heads are stored in
    // it.
    for (renCameraView*& view : renchain::g_builtin) {
        if (view == nullptr) continue;
        renDestroyPostEffectChain(view, 0);
        renDestroyPostEffectChain(view, 1);
        renCameraViews().Remove(view);
        renCameraView_Destroy(view);
        view = nullptr;
    }
}

renCameraView* renBuiltinView(int32_t i) {
    return i >= 0 && i < kRenBuiltinViews ? renchain::g_builtin[i] : nullptr;
}

namespace renchain {

constinit bool g_correctLuminance = false;
constinit bool g_hooksInstalled = false;

bool Luminance(int32_t view, float out[4]) {
    if (view < 0 || view > 1) return false;
    for (int32_t i = 0; i < 4; ++i) out[i] = renGetLuminanceResults().entries[view][i];
    return true;
}

// Fills only the hooks that are still null, so one set earlier by other code is kept. This happens
// once: a hook cleared afterwards is not filled in again.
void InstallHooks() {
    if (g_hooksInstalled) return;
    g_hooksInstalled = true;
    fxKindHooks& hooks = fxKindHooksRef();
    if (hooks.luminance == nullptr) hooks.luminance = &Luminance;
    if (hooks.setCorrectLuminance == nullptr)
        hooks.setCorrectLuminance = [](bool on) { g_correctLuminance = on; };
}

// The fog passes' per-view parameter words are the volumetric fog output's values from
// `Density` on (offset 80), one float a word; the words past the record stay 0.
void PublishFogParameters() {
    renFogSettings& fog = renFogSettingsRef();
    constexpr size_t kFirst = 80; // the schema offset of `Density`
    // Counts the floats from that offset to the end of the record; the assertion keeps the copy
    // below inside the destination if the record grows.
    constexpr size_t kWords = (sizeof(fxVolumetricFogParm) - kFirst) / sizeof(float);
    static_assert(kWords <= kRenFogParameterCount);
    for (int32_t view = 0; view < 2; ++view) {
        const auto* record = reinterpret_cast<const uint8_t*>(&fxVolumetricFog_GetParams(view));
        std::memset(fog.parameters[view], 0, sizeof fog.parameters[view]);
        std::memcpy(fog.parameters[view], record + kFirst, kWords * sizeof(float));
        fog.hasParameters[view] = true;
    }
}

// The colour-grading passes take the LUT-source table's sources as their layer records: the
// grading values in the order the table shader reads them, and a LUT texture's GPU table.
void PublishColourLayers() {
    renColourLayers& layers = renColourLayersRef();
    const int32_t count = fxLutSourceTable_GetCount();
    // A negative count becomes 0 and a large one stops at kFxLutSources. Records past the count
    // keep their old contents, so readers must stop at `count`.
    layers.count = count < 0 ? 0 : (count > kFxLutSources ? kFxLutSources : count);
    for (int32_t i = 0; i < layers.count; ++i) {
        const fxColorCorrectionOutput& source = fxLutSourceTable_GetEntry(i);
        const dc::tColorCorrection& r = source.record;
        renColourLayerRecord& out = layers.records[i];
        const float grading[14] = {r.LevelsInput.Start,       r.LevelsInput.End,      r.LevelsGamma,
                                   r.LevelsOutput.Start,      r.LevelsOutput.End,     r.Shadows.CyanRed,
                                   r.Shadows.MagentaGreen,    r.Shadows.YellowBlue,   r.Midtones.CyanRed,
                                   r.Midtones.MagentaGreen,   r.Midtones.YellowBlue,  r.Highlights.CyanRed,
                                   r.Highlights.MagentaGreen, r.Highlights.YellowBlue};
        std::memcpy(out.grading, grading, sizeof grading);
        out.flag = r.PreserveLuminosity;
        out.extra[0] = r.Vibrance;
        out.extra[1] = r.Saturation;
        out.fileTable =
            source.LutTexture != nullptr ? renLightServer_TextureView(source.LutTexture) : nullptr;
        layers.weights[i] = fxLutSourceTable_GetWeight(i);
    }
}

} // namespace renchain

bool renCorrectLuminance() {
    return renchain::g_correctLuminance;
}

void renPostEffectChain_Process(bool drawView0, bool drawView1) {
    renCameraView* primary = renchain::g_builtin[0];
    if (primary == nullptr) return;
    renchain::InstallHooks();
    const bool drawn[2] = {drawView0, drawView1};
    // Every drawn view folds its own list first; only then do the others drop their entries,
    // so a contribution to both views is still pending when the second drawn view runs.
    for (int32_t view = 0; view < 2; ++view) {
        if (!drawn[view]) continue;
        renFXLink& head = primary->postEffects[view];
        // The next link is read after Process returns, so a member must not unlink or destroy
        // itself there.
        for (renFXLink* node = head.next; node != &head; node = node->next)
            renFXProcessOf(node)->Process(view);
    }
    for (int32_t view = 0; view < 2; ++view) {
        if (drawn[view]) continue;
        renFXLink& head = primary->postEffects[view];
        for (renFXLink* node = head.next; node != &head; node = node->next)
            renFXProcessOf(node)->ReleaseEntries();
    }
    // Publishing comes after both loops, so the values copied out already include what this
    // frame's Process calls produced.
    renchain::PublishFogParameters();
    renchain::PublishColourLayers();
    renLightingEnvironment_Publish();
    // The lens flares fade with each view's adapted exposure.
    for (int32_t view = 0; view < 2; ++view)
        renLensFlareSettingsRef().exposureBias[view] = fxAdaptiveExposure_GetExposureBias(view);
}

void renPostEffectChain_Update() {
    // The kind doubles as the array index, which works because main is 0 and second is 1. Several
    // views of one kind still process that list once; with only a main view the result is {true,
    // false}.
    bool drawn[2] = {};
    for (renCameraView* v = renCameraViews().Begin(); v != renCameraViews().End(); v = v->next)
        if (v->kind == kRenCameraViewMain || v->kind == kRenCameraViewSecond) drawn[v->kind] = true;
    renPostEffectChain_Process(drawn[0], drawn[1]);
}
