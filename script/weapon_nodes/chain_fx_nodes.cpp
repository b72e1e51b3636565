/*
 * Puts glow, evenly spaced effects and trails on a creature's chained weapons, and runs one
 * separate weapon trail. The three chain nodes gather their chains at first start, turn progress
 * or elapsed time into a fraction on each execute, and write the result into the chains' fields or
 * effect slots. Curves, frames, effects and trails are reached through the shared g_fx table,
 * whose defaults place nothing on a chain until another table is installed. Chain references
 * outlive the frame that gathered them, so direct uses in later frames ask holds() first.
 */
#include "script/weapon_nodes/chain_fx_nodes.h"

#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/system/debug_output.h"
#include "gameobjects/creatures/go_creature.h"
#include "script/weapon_nodes/placement_creature.h"

#include <bit>
#include <cmath>

namespace {

// The chain's links, effect slots and trail slots, the blend curves' shapes, the clips and the
// trail kinds land with the weapon, animation and effect code; the weapon trail is the engine's.
float CurveAsIs(const void*, float x) {
    return x;
}
bool NoLinkFrame(ChainRef, float, Mat44* out) {
    *out = Mat44_Identity();
    return false;
}
int32_t NoFrames(ChainRef, float, float, bool, Mat44*, int32_t) {
    return 0;
}
ChainEffectSlot* NoSlots(ChainRef) {
    return nullptr;
}
bool NotLive(const ChainEffectSlot&) {
    return false;
}
void NoMove(const ChainEffectSlot&, const Mat44&) {}
void NoPlay(ChainEffectSlot*, const Mat44&, const void*, goSoldier*, const float*) {}
// The handle is zeroed even with no effect system, so the slot reads as empty to code that tests
// the handle.
void NoRelease(ChainEffectSlot* slot) {
    slot->handle = 0;
}
int32_t NoClip(goSoldier*) {
    return 0;
}
void NoSample(goSoldier*, ChainRef, ChainTrailSample*, int32_t) {}
int32_t NoTrailKind(uint64_t) {
    return -1;
}
void NoTrailSlot(ChainRef) {}
bool StartTrail(WeaponTrail* trail, goSoldier* creature, const WeaponTrailSettings& settings) {
    return trail->Start(creature, settings);
}
void UpdateTrail(WeaponTrail* trail) {
    trail->Update();
}
void StopTrail(WeaponTrail* trail) {
    trail->Stop();
}

// The entries are positional and must follow the member order of ChainFxServicesTable. The null
// one is moveEffects, which sends ChainFx_Apply down its slot-by-slot path; the other entries are
// called without a null check, so a replacement table has to fill them.
constexpr ChainFxServicesTable kEngine = {
    &CurveAsIs, &NoLinkFrame, &NoFrames, &NoSlots,     &NotLive,     &NoMove,     &NoPlay,    nullptr,   &NoRelease,
    &NoClip,    &NoSample,    &NoTrailKind, &NoTrailSlot, &StartTrail, &UpdateTrail, &StopTrail,
};
constinit ChainFxServicesTable g_fx = kEngine;

// A NaN comes out as 0, because fmax returns its other argument.
float Clamp01(float x) {
    return std::fmin(std::fmax(x, 0.0f), 1.0f);
}

// The effect, owner and tint count only when the slot has to be played; an effect that is already
// live is given just the new matrix.
void PlaceEffect(ChainEffectSlot* slot, const Mat44& matrix, const void* effect, goSoldier* owner, const float tint[4]) {
    if (g_fx.effectLive(*slot))
        g_fx.moveEffect(*slot, matrix);
    else
        g_fx.playEffect(slot, matrix, effect, owner, tint);
}

// A uniform scale at the frame's position (its rotation is not the effect's).
Mat44 ScaledAt(const Mat44& frame, float scale) {
    return Mat44_FromRows(Vec4_Set(scale, 0, 0, 0), Vec4_Set(0, scale, 0, 0), Vec4_Set(0, 0, scale, 0),
                          frame.r[3]);
}

// The record is zeroed before the read, so a read that writes nothing gives trail type 0 and zero
// durations.
WeaponTrailData TrailData(const void* reference) {
    WeaponTrailData data{};
    (void)ActionRecord_Read(reference, &data, sizeof data);
    return data;
}

} // namespace

// The table is copied, so the caller's own need not outlive the call. Null brings the defaults
// back.
void ChainFxServices_Install(const ChainFxServicesTable* table) {
    g_fx = table != nullptr ? *table : kEngine;
}

const ChainFxServicesTable& ChainFxServices() {
    return g_fx;
}

void SCR_GlowChains::OnFirstStart(goSoldier* creature) {
    const auto record = ActionRecord_As<ActionGlowChains>(Definition());
    held.Gather(creature, record.Side);
    glow[0] = record.EmissiveMin;
    glow[1] = record.EmissiveMaxBegin;
    glow[2] = record.PulseWidth;
    glow[3] = 0.0f;
    sweepCurve = record.RampAlong;
    // The end is in the same unit as On() and Off(), a point of the node's progress rather than
    // seconds.
    glowEnd = record.GlowEndTime > 0.0f ? record.GlowEndTime : Off();
    Apply(creature, 0.0f);
}

void SCR_GlowChains::OnExecute(goSoldier* creature) {
    const auto record = ActionRecord_As<ActionGlowChains>(Definition());
    // The floor keeps the division below finite when the end equals or precedes the start. With
    // On() 0.2 and an end of 0.7, progress 0.45 gives f = 0.25 / 0.5 = 0.5.
    const float q = std::fmax(glowEnd - On(), 0.001f);
    const float f = Clamp01((ScriptNode_GetProgress(this) - On()) / q);
    // The sweep position takes the curve's value unclamped, while the brightness blend below is
    // clamped so that it stays between its two ends.
    glow[3] = record.RampAlong != nullptr ? g_fx.evaluateCurve(record.RampAlong, f) : f;
    const float h = Clamp01(record.RampMax != nullptr ? g_fx.evaluateCurve(record.RampMax, f) : f);
    // With a begin of 1, an end of 3 and h = 0.25 the maximum is 0.75 + 0.75 = 1.5.
    glow[1] = (1.0f - h) * record.EmissiveMaxBegin + h * record.EmissiveMaxEnd;
    // The effect's link frame is looked up with the plain fraction f, not with the curved value in
    // glow[3].
    Apply(creature, f);
}

void SCR_GlowChains::OnDeactivate(goSoldier*) {
    sweepCurve = nullptr;
    if (effect.handle != 0) g_fx.releaseEffect(&effect); // the chains keep the last glow
}

// Writes the glow to the held chains, then places the one effect of the node. That effect rides
// the first held chain only, however many chains glow.
void SCR_GlowChains::Apply(goSoldier* creature, float x) {
    held.ForEach(creature, [&](ChainWeaponFields* f, ChainRef) {
        for (int i = 0; i < 4; ++i) f->glowRamp[i] = glow[i];
        f->glowCurve = sweepCurve;
    });
    const auto record = ActionRecord_As<ActionGlowChains>(Definition());
    // The count is tested before chains[0] is read, since an empty gather leaves no valid first
    // entry.
    if (record.GlowChainEffect == nullptr || held.count == 0 || creature == nullptr) return;
    if (!ChainNodeServices().holds(creature, held.chains[0])) return;
    Mat44 frame;
    (void)g_fx.linkFrame(held.chains[0], x, &frame);
    PlaceEffect(&effect, frame, record.GlowChainEffect, creature, record.GlowEffectTint);
}

SCR_ChainTrails::~SCR_ChainTrails() {
    FreeBuffers(); // a node destroyed without its end frees them too
}

// Each pointer is nulled after its free, so the first start, the deactivation and the destructor
// can all call this in any sequence without a double free.
void SCR_ChainTrails::FreeBuffers() {
    for (ChainTrailSample*& buffer : buffers) {
        if (buffer != nullptr) Mem_Free(buffer);
        buffer = nullptr;
    }
}

void SCR_ChainTrails::OnFirstStart(goSoldier* creature) {
    // A repeated start would otherwise overwrite the old pointers and leak their blocks.
    FreeBuffers();
    const auto record = ActionRecord_As<ActionChainTrails>(Definition());
    held.Gather(creature, record.Side);
    const WeaponTrailData data = TrailData(record.WeaponTrailData);
    trailKind = g_fx.trailKind(data.TrailType);
    sampleCount = creature != nullptr ? g_fx.clipFrames(creature) : 0;
    // The cap bounds both the allocation size and the sampling work for a long clip.
    if (sampleCount > kWeaponTrailMaxFrames) sampleCount = kWeaponTrailMaxFrames;
    // A clip of no frames gets no buffer (no zero-size block, no index -1).
    if (sampleCount >= 1) {
        for (int32_t i = 0; i < held.count; ++i) {
            // One block per chain, 48 bytes a sample: 30 samples take 1440 bytes. The alignment of
            // 16 matches that of ChainTrailSample.
            void* block = Mem_HeapAlloc(Mem_GetCurrentHeap(), uint32_t(sampleCount) * uint32_t(sizeof(ChainTrailSample)), 16);
            if (block == nullptr) {
                tb::DebugPrintf("SCR_ChainTrails: no %d-sample buffer; the chain has no anchor\n", int(sampleCount));
                // buffers[i] stays null and OnExecute passes over that chain. The index is not
                // compacted, because buffers[i] must belong to held.chains[i].
                continue;
            }
            buffers[i] = static_cast<ChainTrailSample*>(block);
            g_fx.sampleClip(creature, held.chains[i], buffers[i], sampleCount);
        }
    }
    Enable(creature, true);
}

// Serves both ends of the run. The trail slot is released in either case before the fields change;
// switching off also nulls the parameter pointer.
void SCR_ChainTrails::Enable(goSoldier* creature, bool on) {
    const auto record = ActionRecord_As<ActionChainTrails>(Definition());
    const WeaponTrailData data = TrailData(record.WeaponTrailData);
    // The pointer goes into the definition's own record, not into the local copy, because the
    // chain keeps it after this function returns.
    const void* params = on && record.WeaponTrailData != nullptr
                             ? static_cast<const uint8_t*>(record.WeaponTrailData) + offsetof(WeaponTrailData, TrailEdgeShape)
                             : nullptr;
    held.ForEach(creature, [&](ChainWeaponFields* f, ChainRef chain) {
        g_fx.releaseTrailSlot(chain);
        f->trailDuration = data.TrailDuration;
        f->trailEnabled = on ? 1 : 0;
        f->trailParams = params;
        f->trailDefIndex = trailKind;
    });
}

void SCR_ChainTrails::OnExecute(goSoldier* creature) {
    if (creature == nullptr || sampleCount < 1) return;
    // Progress times the move's duration gives seconds into the clip; without a move the time is
    // 0.
    const float time = ScriptNode_GetProgress(this) * (Params().move != nullptr ? Params().move->clock.duration : 0.0f);
    // Samples are taken at about 30 a second, and the leading 1 looks one sample ahead: 0.5 s
    // gives 14.999999, truncated to 14, so frame 15. The cap of 1e6 seconds keeps the product
    // inside int32_t, since converting a larger float would be undefined.
    int32_t frame = 1 + int32_t(std::fmin(std::fmax(time, 0.0f), 1e6f) * 29.999998f);
    // Near the end of the clip the anchor rests on the last sample. A single-sample clip gives
    // frame 0.
    if (frame > sampleCount - 1) frame = sampleCount - 1;
    Mat44 world;
    (void)PlacementCreature().worldMatrix(creature, &world);
    for (int32_t i = 0; i < held.count; ++i) {
        if (buffers[i] == nullptr || !ChainNodeServices().holds(creature, held.chains[i])) continue;
        ChainWeaponFields* f = ChainNodeServices().fields(held.chains[i]);
        if (f == nullptr) continue;
        const float* p = buffers[i][frame].rows[2];
        // The w of 1 makes the creature's translation apply, which turns the sampled position into
        // a world position.
        f->trailAnchor = Mat44_Transform(Vec4_Set(p[0], p[1], p[2], 1.0f), world);
    }
}

void SCR_ChainTrails::OnDeactivate(goSoldier* creature) {
    Enable(creature, false);
    // The chains hold a copied anchor, not a pointer into these buffers, so nothing on them refers
    // to the freed blocks.
    FreeBuffers();
}

void SCR_ChainFX::OnFirstStart(goSoldier* creature) {
    const auto record = ActionRecord_As<ActionChainFX>(Definition());
    curve = record.RampAlong;
    held.Gather(creature, record.Side);
    fraction = 0.0f;
    scale = 1.0f;
    elapsed = 0.0f;
    endTime = record.FinalTime > 0.0f ? record.FinalTime : Off();
    // The slots belong to the chain, not to this node, so effects still live in them are cleared
    // first. It has to follow the gather, because it walks the held chains.
    ReleaseAll(creature);
    Apply(creature);
}

void SCR_ChainFX::OnExecute(goSoldier* creature) {
    if (creature == nullptr) return;
    const auto record = ActionRecord_As<ActionChainFX>(Definition());
    elapsed += PlacementCreature().timeStep(creature);
    float f;
    // A positive FinalTime runs the spread on accumulated seconds, independent of the node's
    // window. Otherwise the fraction follows progress from On() to endTime, which the start then
    // set to Off().
    if (record.FinalTime > 0.0f) {
        f = elapsed / record.FinalTime;
    } else {
        const float q = std::fmax(endTime - On(), 0.001f);
        f = (ScriptNode_GetProgress(this) - On()) / q;
    }
    float h = Clamp01(f);
    // The curve gets a clamped input, but its output goes on as it is.
    if (curve != nullptr) h = g_fx.evaluateCurve(curve, h);
    fraction = h;
    // The scale follows the uncurved fraction. With FinalTime 2, elapsed 0.5, ScaleMin 1 and
    // ScaleMax 3, l is 0.25 and the scale 1.5.
    const float l = Clamp01(f);
    scale = (1.0f - l) * record.ScaleMin + l * record.ScaleMax;
    Apply(creature);
}

void SCR_ChainFX::OnDeactivate(goSoldier* creature) {
    ReleaseAll(creature);
}

void SCR_ChainFX::Apply(goSoldier* creature) {
    ChainFx_Apply(creature, ActionRecord_As<ActionChainFX>(Definition()), held, fraction, scale);
}

// Slot i always pairs with frame i, so a growing fraction plays new effects at the far slots while
// the earlier ones only move. For a length of 4, a spacing of 0.5 and a fraction of 0.5 there are
// 4 frames: slots 0 to 3 are placed and 4 to 9 released.
void ChainFx_Apply(goSoldier* creature, const ActionChainFX& record, const HeldChains& held, float fraction,
                   float scale) {
    if (creature == nullptr) return;
    for (int32_t c = 0; c < held.count; ++c) {
        ChainRef chain = held.chains[c];
        if (!ChainNodeServices().holds(creature, chain)) continue;
        ChainEffectSlot* slots = g_fx.slots(chain);
        if (slots == nullptr) continue;
        Mat44 frames[kChainFxSlots];
        int32_t n = g_fx.fxFrames(chain, std::fmax(record.MinSeparation, 0.01f), fraction, record.FromBlade != 0,
                                  frames, kChainFxSlots);
        // The count indexes both fixed arrays and sets the shift below, so an answer outside 0 to
        // 10 is clamped.
        n = n < 0 ? 0 : n > kChainFxSlots ? kChainFxSlots : n;
        // Live effects move; the others are played. The batch writes each effect's matrix from the
        // frame's position and the scale, so the frames are not rewritten here first.
        if (g_fx.moveEffects != nullptr) {
            // The mask drops bits at or above n, whose frames were not filled in; n = 4 keeps 0xF
            // and n = 0 keeps none. Each round takes the lowest set bit and clears it, so 0b1010
            // visits slots 1 and 3.
            for (uint32_t notLive = g_fx.moveEffects(slots, frames, scale, n) & ((1u << n) - 1); notLive != 0;
                 notLive &= notLive - 1) {
                const int32_t i = std::countr_zero(notLive);
                g_fx.playEffect(&slots[i], ScaledAt(frames[i], scale), record.ChainFX, creature, record.Tint);
            }
        } else {
            for (int32_t i = 0; i < n; ++i)
                PlaceEffect(&slots[i], ScaledAt(frames[i], scale), record.ChainFX, creature, record.Tint);
        }
        // The surplus as the fraction shrinks.
        for (int32_t i = n; i < kChainFxSlots; ++i)
            if (g_fx.effectLive(slots[i])) g_fx.releaseEffect(&slots[i]);
    }
}

// Goes through all ten slots of each chain, not just those the last placement filled.
void SCR_ChainFX::ReleaseAll(goSoldier* creature) {
    if (creature == nullptr) return;
    for (int32_t c = 0; c < held.count; ++c) {
        if (!ChainNodeServices().holds(creature, held.chains[c])) continue;
        ChainEffectSlot* slots = g_fx.slots(held.chains[c]);
        if (slots == nullptr) continue;
        for (int32_t i = 0; i < kChainFxSlots; ++i)
            if (g_fx.effectLive(slots[i])) g_fx.releaseEffect(&slots[i]);
    }
}

void SCR_WeaponTrail::OnFirstStart(goSoldier* creature) {
    const WeaponTrailData data = TrailData(ActionRecord_As<ActionWeaponTrail>(Definition()).WeaponTrailData);
    WeaponTrailSettings settings;
    settings.weaponName = data.AttachName;
    // A zero type or a width that is not positive leaves the default of WeaponTrailSettings in
    // place.
    if (data.TrailType != 0) settings.style = data.TrailType;
    settings.kind = data.TrailIndex;
    if (data.TrailScaleWidth > 0.0f) settings.width = data.TrailScaleWidth;
    settings.lingerTime = data.FadeOutTime;
    // Without a trail the node has nothing to run, so it finishes at once.
    if (creature == nullptr || !g_fx.startTrail(&trail, creature, settings)) MarkNodeFinished();
}

void SCR_WeaponTrail::OnExecute(goSoldier*) {
    if (trail.active != 0) g_fx.updateTrail(&trail);
}

void SCR_WeaponTrail::OnDeactivate(goSoldier*) {
    // Into the fading pool when its fade time is positive and a slot is free; reset either way.
    if (trail.active != 0) g_fx.stopTrail(&trail);
}
