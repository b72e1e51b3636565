// The chained-weapon mechanics nodes: SCR_ChainedWeapon (a chain action with its request and hit
// configuration), SCR_ChainedWeaponCollide, SCR_ChainedWeaponDamp (damping and gravity for the
// run), SCR_ChainedWeaponSlack (the chain length), SCR_ChainedWeaponAllowEmbed, SCR_ChainBlendSlackToTaut,
// SCR_ChainWhip and SCR_ChainVirtualDrive (a keyed offset). The chains (at most two, selected by
// mask) are the weapon code's, reached through ChainNodeServices(); a node holds the chains it
// selected at its start and checks each against the creature's attachments before every write.
// Main thread.
#pragma once

#include "core/math/vec4.h"
#include "script/script_node.h"

#include <cstddef>
#include <cstdint>

struct ActionChainedWeapon {
    ActionScript head;
    uint32_t Side;
    uint8_t EnableCollision;
    uint8_t AllowAnimBlending;
    uint8_t reserved0[2];
    struct {
        float SlackLength, SlackRecoilSpeed, MinSlackToRecoil, MinLinkDistance, MaxLinkDistance;
        uint8_t reserved[4];
        const void* ShapeSettings;
    } ChainProperties;
    const uint8_t* HitProperties; // hit kind, flag
};
struct ActionChainedWeaponCollide {
    ActionScript head;
    uint32_t Side;
    uint8_t EnableCollision;
    uint8_t reserved[3];
};
struct ActionChainedWeaponDamp {
    ActionScript head;
    uint32_t Side;
    float ChainDamping, ChainDampingY, GravityFactor;
};
struct ActionChainedWeaponSlack {
    ActionScript head;
    uint32_t Side;
    float SlackLength, SlackRecoilSpeed, BlendTime, TautNoise, TautCheeseAccelCurve;
};
struct ActionChainedWeaponAllowEmbed {
    ActionScript head;
    uint32_t Side;
    uint8_t reserved[4];
};
struct ActionChainBlendSlackToTaut {
    ActionScript head;
    uint32_t Side;
    float ScaleGravity, EaseIn, ExtraSlack;
};
struct ActionChainWhip {
    ActionScript head;
    uint32_t Side;
    float RotateAroundZ, Amplitude, Wavelength, Speed, DecayTime;
};
struct ChainDriveKey {
    float time;
    uint16_t offset[3]; // half floats
    uint8_t reserved[2];
};
struct ActionChainVirtualDrive {
    ActionScript head;
    uint32_t Side;
    uint8_t reserved0[4];
    const ChainDriveKey* keys;
    uint32_t keyCount;
    uint8_t reserved1[4];
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(ActionChainedWeapon, ChainProperties) == 32 &&
              offsetof(ActionChainedWeapon, HitProperties) == 64 && sizeof(ActionChainedWeapon) == 72);
static_assert(sizeof(ActionChainedWeaponCollide) == 32 && sizeof(ActionChainedWeaponDamp) == 40);
static_assert(offsetof(ActionChainedWeaponSlack, TautCheeseAccelCurve) == 44 && sizeof(ActionChainedWeaponSlack) == 48);
static_assert(sizeof(ActionChainedWeaponAllowEmbed) == 32 && sizeof(ActionChainBlendSlackToTaut) == 40);
static_assert(offsetof(ActionChainWhip, DecayTime) == 44 && sizeof(ActionChainWhip) == 48);
static_assert(sizeof(ChainDriveKey) == 12);
static_assert(offsetof(ActionChainVirtualDrive, keys) == 32 && offsetof(ActionChainVirtualDrive, keyCount) == 40 &&
              sizeof(ActionChainVirtualDrive) == 48);
#pragma GCC diagnostic pop

/// A chained weapon as the nodes hold it: a token of the weapon code.
using ChainRef = const void*;
constexpr int32_t kChainsHeld = 2;

/// The chained weapon's fields the nodes write.
struct ChainWeaponFields {
    float gravityScale;
    float dampingA, dampingB;
    uint8_t collideEnabled, ropeCollideEnabled;
    const void* hitConfig;
    uint8_t hitFlag;
    const void* behaviourProfile;
    uint8_t profileFlag;
    float actionTimer;
    float slackFactor;
    int32_t embedPermits;
    uint8_t whipActive;
    float whipAmplitude, whipStartAmplitude, whipDecay, whipSpeed, whipWavelength, whipTimers[2], whipAngle;
    Vec4 driveOffset;
    float glowRamp[4]; // base glow, lit glow, band width, sweep position
    const void* glowCurve;
    Vec4 trailAnchor;
    float trailDuration;
    uint8_t trailEnabled;
    const void* trailParams;
    int32_t trailDefIndex;
};

struct ChainNodeServicesTable {
    /// goSoldier::GatherChainedWeapons: at most two, in attachment order.
    int32_t (*gather)(goSoldier* creature, uint32_t mask, ChainRef out[kChainsHeld]);
    bool (*holds)(goSoldier* creature, ChainRef chain);
    ChainWeaponFields* (*fields)(ChainRef chain);
    /// The descriptor's default damping bases, gravity scale, profile (with its kind byte) and
    /// embedded hit configuration.
    void (*defaultDamping)(ChainRef chain, float* a, float* b);
    float (*defaultGravity)(ChainRef chain);
    const void* (*defaultProfile)(ChainRef chain, uint8_t* kind);
    const void* (*descriptorHitConfig)(ChainRef chain);
    /// The descriptor's weapon bits.
    uint32_t (*weaponBits)(ChainRef chain);
    void (*startRecall)(ChainRef chain, const void* request);
    void (*resetRecall)(ChainRef chain);
    void (*updateBlend)(ChainRef chain, float value);
    void (*setChainLength)(ChainRef chain, float length, float rate, float blend, float noise, float accel);
    /// The grip kind of the chain's current grip; -1 without one.
    int32_t (*currentGripKind)(ChainRef chain);
};
void ChainNodeServices_Install(const ChainNodeServicesTable* table);
const ChainNodeServicesTable& ChainNodeServices();

/// The slack-to-taut curve as written: k = 1 up to t = 0.6, then (t - 0.6) x kChainTautSlope;
/// s = full x (exp(e k) - 1) / (exp(e) - 1), or full x k for |e| < 1e-4.
constexpr float kChainTautSlope = 1.6666666f;
float Chain_SlackToTaut(float full, float easeIn, float t);
/// The keyed offset at t: from zero at 0 through the keys to zero at 1 (a segment of no length
/// takes its end offset).
Vec4 Chain_DriveOffset(const ChainDriveKey* keys, uint32_t count, float t);

/// The chains of a node, held from its start.
struct HeldChains {
    ChainRef chains[kChainsHeld] = {};
    int32_t count = 0;
    void Gather(goSoldier* creature, uint32_t mask);
    /// Calls fn(fields, chain) for each held chain the creature still holds.
    template <class Fn> void ForEach(goSoldier* creature, Fn&& fn) const;
};

template <class Fn> void HeldChains::ForEach(goSoldier* creature, Fn&& fn) const {
    if (creature == nullptr) return;
    const ChainNodeServicesTable& s = ChainNodeServices();
    for (int32_t i = 0; i < count; ++i)
        if (s.holds(creature, chains[i]))
            if (ChainWeaponFields* f = s.fields(chains[i])) fn(f, chains[i]);
}

class SCR_ChainedWeapon : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnDeactivate(goSoldier* creature) override;
};
class SCR_ChainedWeaponCollide : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnDeactivate(goSoldier* creature) override;
    HeldChains held;
};
class SCR_ChainedWeaponDamp : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnDeactivate(goSoldier* creature) override;
    HeldChains held;
};
class SCR_ChainedWeaponSlack : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnDeactivate(goSoldier* creature) override;
    HeldChains held;
    float zero = 0.0f;
    float blendTime = 0.0f;
    float length = 0.0f;

private:
    void Apply(goSoldier* creature, float value);
};
class SCR_ChainedWeaponAllowEmbed : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
};
class SCR_ChainBlendSlackToTaut : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnDeactivate(goSoldier* creature) override;
    HeldChains held;
    float full = 0.0f;
    float current = 0.0f;

private:
    void Apply(goSoldier* creature, float s);
};
class SCR_ChainWhip : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    HeldChains held;
};
class SCR_ChainVirtualDrive : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
    HeldChains held;
};
