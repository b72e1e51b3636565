// The chained-weapon visual nodes: SCR_GlowChains (a glow swept along the links with an effect
// riding the sweep), SCR_ChainFX (effects at even spacing along the links, in each chain's ten
// slots), SCR_ChainTrails (chain trails anchored one sample ahead of the creature's clip, sampled
// once into heap buffers) and SCR_WeaponTrail (a weapon trail handed to the fading pool at its
// end). Chains, effects, curves and clips come through ChainFxServices(). Main thread.
#pragma once

#include "core/math/mat44.h"
#include "gameobjects/creatures/weapon_trail.h"
#include "script/weapon_nodes/chain_nodes.h"

#include <cstddef>
#include <cstdint>

struct ActionGlowChains {
    ActionScript head;
    uint32_t Side;
    uint8_t GlowFlags;
    uint8_t reserved0[3];
    const void* RampAlong; // sweep curve, may be null
    const void* RampMax;   // lit-glow curve, may be null
    float GlowEndTime, EmissiveMin, EmissiveMaxBegin, EmissiveMaxEnd, PulseWidth;
    uint8_t reserved1[4];
    const void* GlowChainEffect;
    float GlowEffectTint[4];
};
struct ActionChainTrails {
    ActionScript head;
    const void* WeaponTrailData;
    uint32_t Side;
    uint8_t reserved[4];
};
struct ActionChainFX {
    ActionScript head;
    uint32_t Side;
    uint8_t ChainFXFlags;
    uint8_t reserved0[3];
    const void* RampAlong;
    float MinSeparation, FinalTime, ScaleMin, ScaleMax;
    const void* ChainFX;
    float Tint[4];
    uint8_t FromBlade;
    uint8_t reserved1[15];
};
struct ActionWeaponTrail {
    ActionScript head;
    const void* WeaponTrailData;
};
struct WeaponTrailData {
    uint64_t AttachName;
    uint64_t TrailType;
    uint8_t TrailIndex;
    uint8_t reserved0[3];
    float TrailDuration;
    float TrailScaleWidth;
    float TrailEdgeShape[4];
    float TrailEdgeMinWidth;
    float FadeOutTime;
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(ActionGlowChains, RampAlong) == 32 && offsetof(ActionGlowChains, GlowEndTime) == 48 &&
              offsetof(ActionGlowChains, PulseWidth) == 64 && offsetof(ActionGlowChains, GlowChainEffect) == 72 &&
              offsetof(ActionGlowChains, GlowEffectTint) == 80 && sizeof(ActionGlowChains) == 96);
static_assert(offsetof(ActionChainTrails, Side) == 32 && sizeof(ActionChainTrails) == 40);
static_assert(offsetof(ActionChainFX, MinSeparation) == 40 && offsetof(ActionChainFX, ChainFX) == 56 &&
              offsetof(ActionChainFX, Tint) == 64 && offsetof(ActionChainFX, FromBlade) == 80 &&
              sizeof(ActionChainFX) == 96);
static_assert(sizeof(ActionWeaponTrail) == 32);
static_assert(offsetof(WeaponTrailData, TrailDuration) == 20 && offsetof(WeaponTrailData, TrailEdgeShape) == 28 &&
              offsetof(WeaponTrailData, FadeOutTime) == 48);
#pragma GCC diagnostic pop

constexpr int32_t kChainFxSlots = 10;
/// One sample of the chain-trail buffers: three rows, the third the joint's position.
struct alignas(16) ChainTrailSample {
    float rows[3][4];
};
static_assert(sizeof(ChainTrailSample) == 48);

/// An effect slot: the play handle's word (0: none).
struct ChainEffectSlot {
    uint64_t handle;
};

struct ChainFxServicesTable {
    /// BlendCurve_Evaluate; x itself without a curve.
    float (*evaluateCurve)(const void* curve, float x);
    bool (*linkFrame)(ChainRef chain, float x, Mat44* out);
    /// ComputeFxFrames: n frames along the links (n = min(trunc(length x fraction / max(spacing,
    /// 0.01)), capacity)).
    int32_t (*fxFrames)(ChainRef chain, float spacing, float fraction, bool fromEnd, Mat44* out, int32_t capacity);
    /// The chain's ten effect slots; null without them.
    ChainEffectSlot* (*slots)(ChainRef chain);
    bool (*effectLive)(const ChainEffectSlot& slot);
    /// A live effect's local matrix (transform generation advanced, node marked changed).
    void (*moveEffect)(const ChainEffectSlot& slot, const Mat44& matrix);
    void (*playEffect)(ChainEffectSlot* slot, const Mat44& matrix, const void* effect, goSoldier* owner,
                       const float tint[4]);
    /// Every live effect of slots[0, n) moved at once to the position of its frame (frames[i].r[3])
    /// with a uniform scale, each local matrix written once; answers the mask of the slots whose
    /// effect is not live. Null: slot by slot through effectLive and moveEffect.
    uint32_t (*moveEffects)(ChainEffectSlot* slots, const Mat44* frames, float scale, int32_t n);
    /// EffectMonitor::Release (or fxPlayHandle::Stop), the slot cleared.
    void (*releaseEffect)(ChainEffectSlot* slot);
    /// The frame count of the creature's current clip; 0 without one.
    int32_t (*clipFrames)(goSoldier* creature);
    /// The clip evaluated for the joint the chain hangs on, one sample per frame.
    void (*sampleClip)(goSoldier* creature, ChainRef chain, ChainTrailSample* out, int32_t frames);
    /// The index of the trail kind of that key; -1.
    int32_t (*trailKind)(uint64_t key);
    void (*releaseTrailSlot)(ChainRef chain);
    /// WeaponTrail::Start / Update / Stop of the embedded trail.
    bool (*startTrail)(WeaponTrail* trail, goSoldier* creature, const WeaponTrailSettings& settings);
    void (*updateTrail)(WeaponTrail* trail);
    void (*stopTrail)(WeaponTrail* trail);
};
void ChainFxServices_Install(const ChainFxServicesTable* table);
const ChainFxServicesTable& ChainFxServices();

/// ChainFX's placement over the held chains: n frames along the links of each, the effect of slot
/// i < n moved (or played) with a uniform scale, the surplus slots' live effects released.
void ChainFx_Apply(goSoldier* creature, const ActionChainFX& record, const HeldChains& held, float fraction,
                   float scale);

class SCR_GlowChains : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnDeactivate(goSoldier* creature) override;
    HeldChains held;
    float glow[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    const void* sweepCurve = nullptr;
    ChainEffectSlot effect{};
    float glowEnd = 0.0f;

private:
    void Apply(goSoldier* creature, float x);
};
class SCR_ChainTrails : public ms::script::Helper {
public:
    ~SCR_ChainTrails() override;
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnDeactivate(goSoldier* creature) override;
    HeldChains held;
    int32_t sampleCount = 0;
    int32_t trailKind = -1;
    ChainTrailSample* buffers[kChainsHeld] = {};

private:
    void Enable(goSoldier* creature, bool on);
    void FreeBuffers();
};
class SCR_ChainFX : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnDeactivate(goSoldier* creature) override;
    const void* curve = nullptr;
    float fraction = 0.0f;
    float scale = 1.0f;
    float elapsed = 0.0f;
    HeldChains held;
    float endTime = 0.0f;

    void Apply(goSoldier* creature);
    void ReleaseAll(goSoldier* creature);
};
class SCR_WeaponTrail : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnDeactivate(goSoldier* creature) override;
    WeaponTrail trail;
};
