/*
 * Routes blend requests to the blender responsible for them and runs the global fade. A request
 * that names a record picks its blender from the record's channel and view, while one that names a
 * running blend decodes both from the id; either way the lookup goes through one shared table that
 * blenders enter and leave themselves. A slot may be null, so each path treats a missing blender
 * as nothing to do. Package events and clears visit every registered blender.
 */
#include "render/fx/blend/fx_blend.h"

#include "core/system/assert.h"
#include "core/system/debug_output.h"
#include "core/threads/thread.h"
#include "render/fx/fx_seams.h"
#include "resources/seams.h"

// Without a request the fade rests at 1, its factor at 0.
constinit fxBlenderTableRecord fxBlenderTable = {{}, 1.0f};

namespace {

// `lastFlag` is the flag as the last update saw it, which lets the update detect a change of
// direction; `factor` is the value handed out to callers.
struct GlobalFadeState {
    bool flag = false;
    bool lastFlag = false;
    float factor = 0.0f;
};
constinit GlobalFadeState g_fade{};
using PausedQuery = bool (*)();
constinit PausedQuery g_worldPaused = nullptr;
// Bad records can come back every frame, so the message is printed once and further ones are
// dropped silently.
constinit bool g_badChannelReported = false;

// The blender of a record's channel in the view; a channel outside 0..22 (package or Lua data)
// indexes nothing.
fxBlender* BlenderFor(const dc::tEffectParm* record, int32_t view) {
    if (record->Type >= uint32_t(kFxBlendChannels)) {
        if (!g_badChannelReported)
            tb::DebugPrintf("fxBlend: effect record with Type %d has no channel (0..%d); nothing starts\n",
                            int32_t(record->Type), kFxBlendChannels - 1);
        g_badChannelReported = true;
        return nullptr;
    }
    // Views lie one after the other, 23 channels each: channel 3 of view 1 is slot 26.
    return fxBlenderTable.blenders[view * kFxBlendChannels + int32_t(record->Type)];
}

// Nothing here locks: requests come from the game thread only.
void AssertGameThread(const char* operation) {
    TB_ASSERT(Thread_IsMainThread(), "%s called off the game thread", operation);
}

// Started blends go to view 1 when the record names it.
int32_t StartView(const dc::tEffectParm* record) {
    return (record->ViewMask & 2u) != 0 ? 1 : 0;
}

fxBlender* BlenderOfId(fxBlendId id) {
    // An id whose channel or view is out of range gets null from the range check in the lookup, so
    // callers need no check of their own.
    return fxBlender_Find(int32_t(fxBlendId_Channel(id)), int32_t(fxBlendId_View(id)));
}

template <class Fn> void ForEachBlender(Fn&& fn) {
    for (fxBlender* blender : fxBlenderTable.blenders)
        if (blender != nullptr) fn(blender);
}

} // namespace

// A second blender for the same channel and view replaces the first in the slot without notice.
bool fxBlenderTable_Register(fxBlender* blender) {
    if (blender == nullptr || blender->channel < 0 || blender->channel >= kFxBlendChannels ||
        blender->view < 0 || blender->view >= kFxBlendViews)
        return false;
    fxBlenderTable.blenders[blender->view * kFxBlendChannels + blender->channel] = blender;
    return true;
}

void fxBlenderTable_Unregister(fxBlender* blender) {
    // Compares pointers instead of using the blender's channel and view, so a blender that has
    // been replaced in its slot does not remove its successor.
    for (fxBlender*& slot : fxBlenderTable.blenders)
        if (slot == blender) slot = nullptr;
}

fxBlender* fxBlender_Find(int32_t channel, int32_t view) {
    if (channel < 0 || channel >= kFxBlendChannels || view < 0 || view >= kFxBlendViews) return nullptr;
    return fxBlenderTable.blenders[view * kFxBlendChannels + channel];
}

fxBlender* fxBlender_Find(int32_t channel) {
    fxBlender* first = fxBlender_Find(channel, 0);
    return first != nullptr ? first : fxBlender_Find(channel, 1);
}

void fxBlend_Start(fxBlendId* outId, const fxBlenderTarget& target, int32_t holdMode,
                   const dc::tActionEffect* action, int32_t luaIndex, int32_t sourceTag) {
    AssertGameThread("fxBlend_Start");
    *outId = 0;
    const dc::tEffectParm* record = target.refs.record;
    // The id was zeroed before this return, so the caller reads 0 on every path that starts
    // nothing.
    if (record == nullptr) return;
    fxBlender* blender = BlenderFor(record, StartView(record));
    if (blender != nullptr) blender->StartBlend(outId, target, holdMode, action, luaIndex, sourceTag);
}

bool fxBlend_Contribute(const dc::tEffectParm* record, float weight, int64_t priority, int32_t sourceTag,
                        const char* name, bool secondViewOnly) {
    AssertGameThread("fxBlend_Contribute");
    if (record == nullptr) return false;
    const uint32_t mask = secondViewOnly ? 2u : record->ViewMask;
    bool took = false;
    // Bits above the last view are never reached. With mask 2, view 0 is skipped and view 1 gets
    // the contribution; with mask 0 the loop does not run and the answer is false.
    for (int32_t view = 0; view < kFxBlendViews && (mask >> view) != 0; ++view) {
        if ((mask & (1u << view)) == 0) continue;
        fxBlender* blender = BlenderFor(record, view);
        if (blender != nullptr &&
            blender->CreateEntryFor(record, weight, priority, sourceTag, name) != nullptr)
            took = true;
    }
    return took;
}

void fxBlend_AddWeight(fxBlendId id, float x) {
    AssertGameThread("fxBlend_AddWeight");
    if (fxBlender* blender = BlenderOfId(id)) blender->AddWeightById(id, x);
}

bool fxBlend_IsLive(fxBlendId id) {
    if (id < kFxBlendIdLiveMin) return false;
    const fxBlender* blender = BlenderOfId(id);
    return blender != nullptr && blender->GetState(id) != nullptr;
}

void fxBlend_Stop(fxBlendId id, const dc::tTween* tweenOut) {
    AssertGameThread("fxBlend_Stop");
    if (fxBlender* blender = BlenderOfId(id)) blender->StopById(id, tweenOut);
}

fxBlendId fxBlend_StartUnique(const dc::tEffectParm* record) {
    if (record == nullptr) return 0;
    fxBlender* blender = BlenderFor(record, StartView(record));
    if (blender == nullptr) return 0;
    // Both this search and the start below use StartView, so a blend started here is looked for in
    // the blender that holds it.
    if (const fxBlendEntry* running = blender->FindActive(record, nullptr)) return running->state->id;
    fxBlenderTarget target;
    target.Init("", record, nullptr, nullptr, nullptr, nullptr);
    fxBlendId id = 0;
    fxBlend_Start(&id, target, kHold_Timed, nullptr, 0, kFxTag_Code);
    return id;
}

fxBlendId fxBlend_StartByName(const char* name) {
    fxBlenderTarget target;
    // With no record given, Init searches by name; if that finds nothing the record stays null and
    // fxBlend_Start leaves the id at 0.
    target.Init(name, nullptr, nullptr, nullptr, nullptr, nullptr);
    fxBlendId id = 0;
    fxBlend_Start(&id, target, kHold_Timed, nullptr, 0, kFxTag_Code);
    return id;
}

void fxBlend_StartOrReuse(fxBlendId* outId, const fxBlenderTarget& target, const dc::tActionEffect* action,
                          int32_t sourceTag) {
    *outId = 0;
    const dc::tEffectParm* record = target.refs.record;
    if (action != nullptr && action->IgnoreRepeats != 0 && record != nullptr) {
        fxBlender* blender = BlenderFor(record, StartView(record));
        // Without a blender there is nothing to reuse or to start, so the id stays 0.
        if (blender == nullptr) return;
        if (const fxBlendEntry* running = blender->FindActive(record, target.refs.ownerClient)) {
            *outId = running->state->id;
            return;
        }
    }
    fxBlend_Start(outId, target, kHold_Timed, action, 0, sourceTag);
}

void fxBlender_ClearAll() {
    ForEachBlender([](fxBlender* blender) { blender->Clear(); });
}

void fxBlender_RemoveOwnerFromAll(wadContext* package) {
    ForEachBlender([package](fxBlender* blender) { blender->RemoveOwner(package); });
}

namespace {
void (*g_cameraPackageDrop)(wadContext*) = nullptr;
} // namespace

void fxBlender_SetCameraPackageDrop(void (*drop)(wadContext* package)) {
    g_cameraPackageDrop = drop;
}

void fxBlender_RemoveAllOfPackage(wadContext* package) {
    if (g_cameraPackageDrop != nullptr) g_cameraPackageDrop(package); // the camera's blends, then its scripts
    fxBlender_RemoveOwnerFromAll(package);
}

void fxBlender_NotifyAll(wadContext* package) {
    ForEachBlender([package](fxBlender* blender) { blender->OnPackageEvent(package); });
}

void fxBlender_InstallPackageHooks() {
    // Static, because its address is passed on and must stay valid after this function returns.
    static constexpr WadBlenderHooks kHooks{
        [](wadContext* wad) {
            fxBlender_RemoveAllOfPackage(wad);
            FxSeam(eFxSeam::kRenderer_DropPackage);
        },
        &fxBlender_NotifyAll,
    };
    Wad_SetBlenderHooks(&kHooks);
}

void fxBlender_SetWorldPausedQuery(bool (*query)()) {
    g_worldPaused = query;
}

bool fxBlender_WorldPaused() {
    return g_worldPaused != nullptr && g_worldPaused();
}

void fxGlobalFade_SetFlag(bool on) {
    g_fade.flag = on;
}

bool fxGlobalFade_Update(float delta) {
    float start = fxBlenderTable.globalFade;
    // On a change of direction the start is computed from the current factor, so the factor does
    // not jump. At factor 0.6, switching on starts at 0.3 (2 * 0.3 = 0.6) and switching off starts
    // at 0.4 (1 - 0.4 = 0.6).
    if (g_fade.flag != g_fade.lastFlag) {
        start = g_fade.flag ? g_fade.factor * 0.5f : 1.0f - g_fade.factor;
        g_fade.lastFlag = g_fade.flag;
    }
    const float sum = start + delta;
    const float v = sum > 0.0f ? sum : 0.0f;
    if (g_fade.flag) {
        // With the flag set the fade value stops at 0.5, which is factor 1. Rising fully thus
        // takes a total delta of 0.5, falling back to 0 takes 1.
        fxBlenderTable.globalFade = v < 0.5f ? v : 0.5f;
        g_fade.factor = 2.0f * fxBlenderTable.globalFade;
    } else {
        fxBlenderTable.globalFade = v < 1.0f ? v : 1.0f;
        g_fade.factor = 1.0f - fxBlenderTable.globalFade;
    }
    return g_fade.flag;
}

float fxGlobalFade_Get() {
    return g_fade.factor;
}
