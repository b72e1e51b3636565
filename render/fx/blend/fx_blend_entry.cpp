/*
 * Prepares the records a blender works with: targets, which gather a blend's name, references and
 * package, and entries, which carry weight, priority and timing. An entry is taken from a fixed
 * pool, set up by one of the Init variants and then stepped by Advance until that answers false.
 * The variants first reset the entry to common defaults and then overwrite what they need, so a
 * field a variant leaves out has its default. An entry attached to a state holds a counted
 * reference to it.
 */
#include "render/fx/blend/fx_blend_entry.h"

#include "core/system/assert.h"
#include "core/system/debug_output.h"
#include "gameobjects/go_client.h"
#include "gameobjects/go_pool.h"
#include "render/fx/blend/fx_blender.h"
#include "render/fx/blend/fx_tween.h"
#include "render/fx/fx_seams.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <cstring>

constinit fx_blend_detail::EntryPool fx_blend_detail::g_entryPool{};

namespace {

fx_blend_detail::EntryPool& g_pool = fx_blend_detail::g_entryPool;
// Limits the exhaustion message to one until the pool is constructed or initialised again, as
// refused requests may repeat every frame.
constinit bool g_poolExhaustedReported = false;

// Zero times on both sides: a fade-in that is complete at the first step and a fade-out that ends
// in the step it begins.
constexpr dc::tTween kDefaultTween{0.0f, 0.0f, 0.0f, 1.0f, 1.0f};

void CopyRefsAndName(fxBlendEntry* entry, const char* name, const fxBlendRefs& refs) {
    fxBlend_CopyName(entry->name, name);
    entry->refs = refs;
}

// Names of states and entries are already cut and terminated: the whole array moves at once.
void CopyKeptName(fxBlendEntry* entry, const char (&name)[kFxBlendNameSize], const fxBlendRefs& refs) {
    std::memcpy(entry->name, name, kFxBlendNameSize);
    entry->refs = refs;
}

void AttachState(fxBlendEntry* entry, blender::State* state) {
    // Takes a reference for the entry's lifetime, which whoever retires the entry has to give
    // back. Name and references then come from the state; with a null state the entry keeps its
    // empty defaults.
    entry->state = state;
    if (state == nullptr) return;
    state->AddReference();
    CopyKeptName(entry, state->name, state->refs);
}

// The keep flag of a timed entry: cleared only when the caller does not ask to keep it and
// gives no fade-out of its own.
uint8_t KeepFlag(bool keep, const dc::tTween& tweenOut) {
    // Without keep, a fade-out time of -1 clears the flag, but a time of 0 counts as a fade-out of
    // the caller's own and sets it.
    return (!keep && tweenOut.Time < 0.0f) ? 0 : 1;
}

} // namespace

void fxBlend_CopyName(char (&out)[kFxBlendNameSize], const char* name) {
    if (name == nullptr) {
        out[0] = '\0';
        return;
    }
    // One byte is held back for the terminator, so a longer name is cut to kFxBlendNameSize - 1
    // characters and the result is terminated in every case.
    const size_t length = strnlen(name, kFxBlendNameSize - 1);
    std::memcpy(out, name, length);
    out[length] = '\0';
}

// --- targets ----------------------------------------------------------------------------------

void fxBlenderTarget_Clear(fxBlenderTarget* target) {
    target->name[0] = '\0';
    target->refs = fxBlendRefs{};
}

// Picks the package that depends on the other, since that one reaches the contents of both. If A
// depends on B the answer is A in either argument order; two unrelated packages give null, which a
// later call treats as no package at all.
wadContext* fxBlenderTarget_ResolveWad(wadContext* a, wadContext* b) {
    if (a == b || b == nullptr) return a;
    if (a == nullptr) return b;
    if (a->DependsOn(b)) return a;
    if (b->DependsOn(a)) return b;
    return nullptr;
}

// Narrows the package step by step, from the Lua level, the game object and finally the record's
// owner. The order matters: the lookup by name uses the package found so far, and the owner can be
// resolved only once the record is known.
fxBlenderTarget* fxBlenderTarget::Init(const char* targetName, const dc::tEffectParm* record,
                                       goClient* ownerClient, goGameObject* gameObject, wadContext* package,
                                       lua_State* luaState) {
    fxBlend_CopyName(name, targetName);
    refs = fxBlendRefs{record, ownerClient, gameObject, package, luaState};
    if (luaState != nullptr)
        refs.package = fxBlenderTarget_ResolveWad(FxSeam_LuaLevelLookup(luaState, name), refs.package);
    // Has to come before the game object's package is looked up, so that a target given just an
    // owner client still gets a package from the client's object.
    if (refs.ownerClient != nullptr && refs.gameObject == nullptr) refs.gameObject = refs.ownerClient->owner;
    wadServer* wads = wadServer_Get();
    if (refs.gameObject != nullptr && wads != nullptr)
        refs.package = fxBlenderTarget_ResolveWad(wads->FindContextOwning(refs.gameObject), refs.package);
    if (refs.record == nullptr) refs.record = fxFindBlenderClient(name, refs.package);
    // The target stays usable without a record; callers test `refs.record` themselves.
    if (refs.record == nullptr || wads == nullptr) return this;
    wadContext* owner = wads->FindContextOwning(refs.record);
    if (owner != nullptr) refs.package = fxBlenderTarget_ResolveWad(refs.package, owner);
    return this;
}

// --- entries ----------------------------------------------------------------------------------

// Field by field: a copy of a constant record becomes a string store that costs more than the
// whole initialisation on the update's path.
fxBlendEntry* fxBlendEntry_Init(fxBlendEntry* entry, int32_t sourceTag) {
    // Links and state are overwritten, not released, so the entry must be out of any list and hold
    // no state reference when it comes here.
    entry->next = nullptr;
    entry->prev = nullptr;
    entry->name[0] = '\0';
    entry->refs = fxBlendRefs{};
    entry->state = nullptr;
    entry->reserved = 4;
    entry->sourceTag = sourceTag;
    entry->requestedPriority = 0;
    entry->sortPriority = 0;
    entry->phase = kPhase_FadeIn;
    entry->holdMode = kHold_None;
    entry->fed = 0;
    entry->tweenInElapsed = 0.0f;
    entry->tweenIn = kDefaultTween;
    entry->tweenOutElapsed = 0.0f;
    entry->tweenOut = kDefaultTween;
    // Negative means no hold time: a timed hold compares the elapsed time with -1 and ends at its
    // first step.
    entry->duration = -1.0f;
    entry->holdElapsed = 0.0f;
    entry->pendingWeight = 0.0f;
    entry->scale = 1.0f;
    entry->envelope = 0.0f;
    entry->effectiveWeight = 0.0f;
    entry->layerShare = 0.0f;
    entry->linked = nullptr;
    std::memset(entry->flags, 0, sizeof entry->flags);
    entry->user[0] = nullptr;
    entry->user[1] = nullptr;
    return entry;
}

fxBlendEntry* fxBlendEntry_InitFromState(fxBlendEntry* entry, blender::State* state, float weight,
                                         int64_t priority, int32_t sourceTag) {
    fxBlendEntry_Init(entry, sourceTag);
    AttachState(entry, state);
    // The two priorities start equal here and in the other variants that take one; InitCopy
    // carries them over separately, as they may have diverged in the source.
    entry->requestedPriority = priority;
    entry->sortPriority = priority;
    entry->scale = weight;
    return entry;
}

fxBlendEntry* fxBlendEntry_InitFromData(fxBlendEntry* entry, const fxBlenderTarget& target, float weight,
                                        int64_t priority, int32_t sourceTag) {
    fxBlendEntry_Init(entry, sourceTag);
    CopyRefsAndName(entry, static_cast<const char*>(target.name), target.refs);
    entry->requestedPriority = priority;
    entry->sortPriority = priority;
    entry->scale = weight;
    return entry;
}

fxBlendEntry* fxBlendEntry_InitFromStateParams(fxBlendEntry* entry, blender::State* state,
                                               int32_t sourceTag) {
    fxBlendEntry_Init(entry, sourceTag);
    AttachState(entry, state);
    // Without a state or its parameters the entry keeps priority 0, zero-length tweens and no
    // duration. `scale` stays 1, as this variant takes no weight.
    const dc::tEffectParm* params = state != nullptr ? state->GetParams() : nullptr;
    if (params == nullptr) return entry;
    entry->requestedPriority = params->Priority;
    entry->sortPriority = params->Priority;
    entry->tweenIn = params->TweenIn;
    entry->tweenOut = params->TweenOut;
    entry->duration = params->Duration;
    return entry;
}

fxBlendEntry* fxBlendEntry_InitTimed(fxBlendEntry* entry, const fxBlenderTarget& source, int64_t priority,
                                     float weight, const dc::tTween& tweenIn, const dc::tTween& tweenOut,
                                     bool keep) {
    fxBlendEntry_Init(entry, kFxTag_Timed);
    CopyRefsAndName(entry, static_cast<const char*>(source.name), source.refs);
    entry->tweenIn = tweenIn;
    entry->tweenOut = tweenOut;
    // A negative fade-out time stands for the record's own fade-out. The keep flag below is still
    // worked out from the argument, so a fade-out borrowed from the record does not set it.
    if (tweenOut.Time < 0.0f && source.refs.record != nullptr) entry->tweenOut = source.refs.record->TweenOut;
    entry->requestedPriority = priority;
    entry->sortPriority = priority;
    entry->scale = weight;
    // Without a fade-in the entry has its full envelope before the first Advance; otherwise it
    // begins at 0.
    entry->envelope = tweenIn.Time <= 0.0f ? 1.0f : 0.0f;
    entry->flags[kFxEntryFlagStarted] = 1;
    entry->flags[kFxEntryFlagKeep] = KeepFlag(keep, tweenOut);
    return entry;
}

fxBlendEntry* fxBlendEntry_InitFromStateTimed(fxBlendEntry* entry, blender::State* state,
                                              float tweenInElapsed, int64_t priority, float weight,
                                              const dc::tTween& tweenIn, const dc::tTween& tweenOut,
                                              bool keep) {
    fxBlendEntry_Init(entry, kFxTag_Timed);
    AttachState(entry, state);
    // Lets an entry begin part-way through its fade-in. With a fade-in time above 0 the envelope
    // still reads 0 until the next Advance evaluates the tween at this position.
    entry->tweenInElapsed = tweenInElapsed;
    entry->tweenIn = tweenIn;
    entry->tweenOut = tweenOut;
    entry->requestedPriority = priority;
    entry->sortPriority = priority;
    entry->scale = weight;
    entry->envelope = tweenIn.Time <= 0.0f ? 1.0f : 0.0f;
    entry->flags[kFxEntryFlagKeep] = KeepFlag(keep, tweenOut);
    return entry;
}

// Sets no record and no state: just a name, an object and a package on top of the defaults.
fxBlendEntry* fxBlendEntry_InitNamed(fxBlendEntry* entry, const char* entryName, goGameObject* gameObject,
                                     wadContext* package) {
    fxBlendEntry_Init(entry, kFxTag_Timed);
    fxBlend_CopyName(entry->name, entryName);
    entry->refs.gameObject = gameObject;
    entry->refs.package = package;
    return entry;
}

fxBlendEntry* fxBlendEntry_InitCopy(fxBlendEntry* entry, const fxBlendEntry& source, float weight) {
    fxBlendEntry_Init(entry, source.sourceTag);
    CopyKeptName(entry, source.name, source.refs);
    // Source and copy each own a reference, so they can be retired in any order. Tweens, phase,
    // hold mode and elapsed times are not copied; the copy starts over with the defaults.
    entry->state = source.state;
    if (entry->state != nullptr) entry->state->AddReference();
    entry->scale = weight;
    entry->requestedPriority = source.requestedPriority;
    entry->sortPriority = source.sortPriority;
    entry->flags[kFxEntryFlagKeep] = source.flags[kFxEntryFlagKeep];
    return entry;
}

// Moves the entry on by one step and answers false once it is done. Phases fall through, so one
// call can go from fade-in to done: an entry with default tweens and kHold_None finishes in its
// first Advance with envelope 0.
bool fxBlendEntry::Advance(float dt) {
    const float inNext = tweenInElapsed + dt;
    // Clamped to the fade-in time and advanced in every phase. With a time of 0.5 and steps of 0.2
    // it reads 0.2, 0.4, 0.5, and the third step enters the hold.
    tweenInElapsed = tweenIn.Time < inNext ? tweenIn.Time : inNext;
    float m = 1.0f;
    switch (phase) {
    case kPhase_FadeIn:
        if (!(tweenIn.Time <= tweenInElapsed)) break;
        phase = kPhase_Hold;
        [[fallthrough]];
    case kPhase_Hold: {
        bool ends;
        switch (holdMode) {
        case kHold_Timed:
            // The step that completes the fade-in adds its whole `dt` here, not just the part left
            // over after the fade.
            holdElapsed += dt;
            ends = holdElapsed >= duration;
            break;
        case kHold_WhileStateHeld:
            ends = state == nullptr || !state->IsHeld();
            break;
        case kHold_Forever:
            ends = false;
            break;
        case kHold_WhileFed:
            // Reads `fed` before it is cleared further down, so a feed since the last step keeps
            // the entry alive and one step without a feed starts the fade-out.
            ends = fed == 0;
            break;
        default:
            ends = true;
            break;
        }
        if (!ends) break;
        phase = kPhase_FadeOut;
        [[fallthrough]];
    }
    case kPhase_FadeOut: {
        const float outNext = tweenOutElapsed + dt;
        tweenOutElapsed = outNext < tweenOut.Time ? outNext : tweenOut.Time;
        const float f = fxTween_Evaluate(tweenOutElapsed, tweenOut);
        // Reaching the end sets the factor to exactly 0, whatever the curve evaluates to. A
        // fade-out time of 0 lands here at once.
        if (tweenOut.Time > tweenOutElapsed) {
            m = 1.0f - f;
        } else {
            phase = kPhase_Done;
            m = 0.0f;
        }
        break;
    }
    case kPhase_Done:
        m = 0.0f;
        break;
    default:
        break;
    }
    // A product, so an entry that fades out before its fade-in is complete combines both curves
    // instead of jumping to full weight.
    envelope = fxTween_Evaluate(tweenInElapsed, tweenIn) * m;
    // Weight fed since the last step replaces the scale and the sum starts again at 0. Without a
    // feed the last scale remains, which gives the fade-out a weight to fade from.
    if (fed != 0) {
        fed = 0;
        scale = pendingWeight;
        pendingWeight = 0.0f;
    }
    return phase != kPhase_Done;
}

// Names are copied into the snapshot and the game object is given as an id, 0 when there is none,
// so the result holds no pointer to either.
void fxBlendEntry::Snapshot(fxBlendEntrySnapshot* out) const {
    *out = fxBlendEntrySnapshot{};
    fxBlend_CopyName(out->name, name);
    if (refs.package != nullptr) fxBlend_CopyName(out->packageName, refs.package->name);
    out->gameObject = refs.gameObject != nullptr ? GameObjectId_Of(refs.gameObject) : 0;
    out->reserved = reserved;
    out->sourceTag = sourceTag;
    out->phase = phase;
    out->tweenInElapsed = tweenInElapsed;
    out->tweenIn = tweenIn;
    out->tweenOutElapsed = tweenOutElapsed;
    out->tweenOut = tweenOut;
    out->scale = scale;
    out->envelope = envelope;
    out->effectiveWeight = effectiveWeight;
    out->requestedPriority = requestedPriority;
    out->holdMode = holdMode;
    out->lastFlag = flags[3];
}

// --- the pool ---------------------------------------------------------------------------------

void fxBlendEntryPool_Construct() {
    for (fxBlendEntry& entry : g_pool.entries) fxBlendEntry_Init(&entry, 0);
    // A constructed pool has nothing free, so takes are refused until fxBlendEntryPool_Init has
    // filled the stack.
    g_pool.freeCount = 0;
    g_poolExhaustedReported = false;
}

void fxBlendEntryPool_Init() {
    // Every index goes on the stack once, which presumes that no entry is in use. Indices are 16
    // bits wide, so the entry count must fit that range.
    for (int32_t i = 0; i < kFxBlendEntryCount; ++i) g_pool.freeStack[i] = static_cast<uint16_t>(i);
    g_pool.freeCount = kFxBlendEntryCount;
    g_poolExhaustedReported = false;
}

void fxBlendEntryPool_Destroy() {
    fxBlendEntryPool_Construct();
}

fxBlendEntry* fxBlendEntry_Take() {
    if (g_pool.freeCount == 0) {
        if (!g_poolExhaustedReported)
            tb::DebugPrintf("fxBlendEntryPool: all %d blend entries are in use; the request is refused "
                            "(raise kFxBlendEntryCount)\n",
                            kFxBlendEntryCount);
        g_poolExhaustedReported = true;
        return nullptr;
    }
    // Takes the first index and moves the last free one into its place, so no others shift. From a
    // full pool of N the order is 0, N - 1, N - 2. The entry comes back as it was left, and the
    // caller has to run an Init variant on it.
    const uint16_t index = g_pool.freeStack[0];
    g_pool.freeStack[0] = g_pool.freeStack[--g_pool.freeCount];
    return &g_pool.entries[index];
}

int32_t fxBlendEntryPool_FreeCount() {
    return g_pool.freeCount;
}
