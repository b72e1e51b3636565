/*
 * Changes a chained weapon's collision, damping, slack, whip and drive settings while script nodes
 * run, and puts most of them back at their end. Some nodes gather their chains anew in each
 * callback and keep nothing; the others gather into a HeldChains at first start and go through it
 * later. Both ways write the chain's fields directly and call g_services for the rest. The default
 * table gathers no chains, so the nodes change nothing until another one is installed. Two free
 * functions compute the slack curve and the drive offset from a window fraction.
 */
#include "script/weapon_nodes/chain_nodes.h"

#include "core/math/mat44.h"
#include "core/reflection/half_float.h"
#include "script/weapon_nodes/placement_creature.h"

#include <cmath>

namespace {

// The chained weapon lands with the weapon code: no chain is gathered until it answers here.
int32_t GatherNone(goSoldier*, uint32_t, ChainRef*) {
    return 0;
}
bool HoldsNone(goSoldier*, ChainRef) {
    return false;
}
ChainWeaponFields* NoFields(ChainRef) {
    return nullptr;
}
void NoDamping(ChainRef, float* a, float* b) {
    *a = *b = 1.0f;
}
float UnitGravity(ChainRef) {
    return 1.0f;
}
const void* NoProfile(ChainRef, uint8_t* kind) {
    *kind = 0;
    return nullptr;
}
const void* NoHitConfig(ChainRef) {
    return nullptr;
}
uint32_t NoBits(ChainRef) {
    return 0;
}
void NoRequest(ChainRef, const void*) {}
void NoCall(ChainRef) {}
void NoBlend(ChainRef, float) {}
void NoLength(ChainRef, float, float, float, float, float) {}
int32_t NoGrip(ChainRef) {
    return -1;
}

// Positional entries, so their order has to match the members of ChainNodeServicesTable.
constexpr ChainNodeServicesTable kEngine = {
    &GatherNone, &HoldsNone, &NoFields,  &NoDamping, &UnitGravity, &NoProfile, &NoHitConfig,
    &NoBits,     &NoRequest, &NoCall,    &NoBlend,   &NoLength,    &NoGrip,
};
constinit ChainNodeServicesTable g_services = kEngine;

// Bounds the key read and the search loop, whatever count the record carries.
constexpr uint32_t kChainDriveKeyLimit = 64;

float Clamp01(float x) {
    return std::fmin(std::fmax(x, 0.0f), 1.0f);
}

// The node's fraction of its window, the window at least `floor` wide.
float WindowFraction(const ms::script::HelperBase* helper, float floor) {
    // With On() 0.2 and Off() 0.6, progress 0.3 gives 0.1 / 0.4 = 0.25. The floor keeps an empty
    // or reversed window from dividing by zero or turning negative.
    const float start = helper->On(), end = helper->Off();
    return Clamp01((ScriptNode_GetProgress(helper) - start) / std::fmax(end - start, floor));
}

uint8_t SecondByte(const void* record) {
    // Zeroed first, so a read that writes nothing answers 0.
    uint8_t bytes[2] = {};
    (void)ActionRecord_Read(record, bytes, 2);
    return bytes[1];
}

// Every chain of the gather (the nodes that gather anew in each operation).
template <class Fn> void ForGathered(goSoldier* creature, uint32_t mask, Fn&& fn) {
    if (creature == nullptr) return;
    ChainRef chains[kChainsHeld] = {};
    const int32_t n = g_services.gather(creature, mask, chains);
    // The count is bounded by the array size, and a negative one runs no rounds. Chains without
    // fields are passed over.
    for (int32_t i = 0; i < n && i < kChainsHeld; ++i)
        if (ChainWeaponFields* f = g_services.fields(chains[i])) fn(f, chains[i]);
}

} // namespace

// Copies the table, so the caller may drop its own afterwards; null restores the defaults.
void ChainNodeServices_Install(const ChainNodeServicesTable* table) {
    g_services = table != nullptr ? *table : kEngine;
}

const ChainNodeServicesTable& ChainNodeServices() {
    return g_services;
}

float Chain_SlackToTaut(float full, float easeIn, float t) {
    // As written: k is 1 up to 0.6, then restarts from 0 and reaches only 0.6667 at t = 1.
    const float k = t <= 0.6f ? 1.0f : (t - 0.6f) * kChainTautSlope;
    // Near zero the quotient below tends to 0 / 0. Its limit is the straight line, which is
    // returned instead.
    if (std::fabs(easeIn) < 1e-4f) return full * k;
    return full * (std::exp(easeIn * k) - 1.0f) / (std::exp(easeIn) - 1.0f);
}

// Runs straight lines from zero at time 0 through the keys and back to zero at time 1. With one
// key at 0.25 and offset (2, 0, 0), t = 0.125 gives (1, 0, 0), t = 0.25 the whole offset, and t =
// 0.625 is half way back at (1, 0, 0). Keys must be in ascending time, since the first one not
// before t ends the search.
Vec4 Chain_DriveOffset(const ChainDriveKey* keys, uint32_t count, float t) {
    if (count > kChainDriveKeyLimit) count = kChainDriveKeyLimit;
    // No keys, or keys that cannot be read, mean no offset.
    if (count == 0 || !ActionRecord_Readable(keys, size_t(count) * sizeof(ChainDriveKey))) return Vec4_Zero();
    const auto offsetOf = [](const ChainDriveKey& key) {
        return Vec4_Set(HalfToFloatFast(key.offset[0]), HalfToFloatFast(key.offset[1]), HalfToFloatFast(key.offset[2]),
                        0.0f);
    };
    float a = 0.0f;
    Vec4 from = Vec4_Zero();
    for (uint32_t i = 0; i < count; ++i) {
        const ChainDriveKey& key = keys[i];
        const Vec4 to = offsetOf(key);
        // Written as a negation so that a key exactly at t, or one with a NaN time, also ends the
        // search here.
        if (!(key.time < t)) {
            const float width = key.time - a;
            // A segment of no length takes its end offset.
            const float f = width > 0.0f ? Clamp01((t - a) / width) : 1.0f;
            return Vec4_Add(Vec4_Scale(from, 1.0f - f), Vec4_Scale(to, f));
        }
        a = key.time;
        from = to;
    }
    // Past the last key the offset fades out over what remains up to 1. A remainder of no width
    // gives zero at once.
    const float width = 1.0f - a;
    const float f = width > 0.0f ? Clamp01((t - a) / width) : 1.0f;
    return Vec4_Scale(from, 1.0f - f);
}

void HeldChains::Gather(goSoldier* creature, uint32_t mask) {
    // Reset before the null check, so a missing creature leaves the set empty. Entries of an
    // earlier gather may remain in the array, which makes count the only guide to what is valid.
    count = 0;
    if (creature == nullptr) return;
    const int32_t n = g_services.gather(creature, mask, chains);
    count = n < 0 ? 0 : n > kChainsHeld ? kChainsHeld : n;
}

void SCR_ChainedWeapon::OnFirstStart(goSoldier* creature) {
    const auto record = ActionRecord_As<ActionChainedWeapon>(Definition());
    // The chain request lies at byte 32 of the block.
    const void* request = reinterpret_cast<const uint8_t*>(Definition()) + 32;
    ForGathered(creature, record.Side, [&](ChainWeaponFields* f, ChainRef chain) {
        // The gathered chain is tested again against the weapon's own bits, and one that shares
        // none with the mask is left alone.
        if ((g_services.weaponBits(chain) & record.Side) == 0) return;
        g_services.startRecall(chain, request);
        // Without hit properties in the record the chain keeps the hit configuration it has.
        if (record.HitProperties != nullptr) {
            f->hitConfig = record.HitProperties;
            f->hitFlag = SecondByte(record.HitProperties) != 0 ? 1 : 0;
        }
        if (record.EnableCollision != 0) f->collideEnabled = f->ropeCollideEnabled = 1;
    });
}

// Puts back defaults asked from the services, not values saved at the start, so nothing has to be
// remembered between the two callbacks.
void SCR_ChainedWeapon::OnDeactivate(goSoldier* creature) {
    const auto record = ActionRecord_As<ActionChainedWeapon>(Definition());
    ForGathered(creature, record.Side, [&](ChainWeaponFields* f, ChainRef chain) {
        // Collision is cleared only if this record switched it on; otherwise another node's
        // setting stays.
        if (record.EnableCollision != 0) f->collideEnabled = f->ropeCollideEnabled = 0;
        g_services.resetRecall(chain);
        f->actionTimer = 0.0f;
        uint8_t kind = 0;
        f->behaviourProfile = g_services.defaultProfile(chain, &kind);
        // The flag needs both a profile and one of the kinds 0, 2 or 3; a profile of kind 1 leaves
        // it 0.
        f->profileFlag = f->behaviourProfile != nullptr && (kind == 0 || kind == 2 || kind == 3) ? 1 : 0;
        f->hitConfig = g_services.descriptorHitConfig(chain);
        // The null test comes first, so the second byte is read only from an existing
        // configuration.
        f->hitFlag = f->hitConfig != nullptr && SecondByte(f->hitConfig) != 0 ? 1 : 0;
    });
}

void SCR_ChainedWeaponCollide::OnFirstStart(goSoldier* creature) {
    const auto record = ActionRecord_As<ActionChainedWeaponCollide>(Definition());
    held.Gather(creature, record.Side);
    held.ForEach(creature, [&](ChainWeaponFields* f, ChainRef) { f->collideEnabled = record.EnableCollision != 0; });
}

void SCR_ChainedWeaponCollide::OnDeactivate(goSoldier* creature) {
    // Collision ends off, whatever it was before the start.
    held.ForEach(creature, [](ChainWeaponFields* f, ChainRef) { f->collideEnabled = 0; });
    // Forgets the chains, so a later callback has none to touch until the next gather.
    held = HeldChains{};
}

void SCR_ChainedWeaponDamp::OnFirstStart(goSoldier* creature) {
    const auto record = ActionRecord_As<ActionChainedWeaponDamp>(Definition());
    held.Gather(creature, record.Side);
    held.ForEach(creature, [&](ChainWeaponFields* f, ChainRef) {
        f->dampingA = record.ChainDamping;
        f->dampingB = record.ChainDampingY;
        // A negative factor means the gravity scale is left as it is.
        if (record.GravityFactor >= 0.0f) f->gravityScale = record.GravityFactor;
    });
}

void SCR_ChainedWeaponDamp::OnDeactivate(goSoldier* creature) {
    // The damping bases go back; the gravity scale stays as the start set it.
    held.ForEach(creature, [](ChainWeaponFields* f, ChainRef chain) {
        g_services.defaultDamping(chain, &f->dampingA, &f->dampingB);
    });
    held = HeldChains{};
}

void SCR_ChainedWeaponSlack::OnFirstStart(goSoldier* creature) {
    const auto record = ActionRecord_As<ActionChainedWeaponSlack>(Definition());
    zero = 0.0f;
    // The blend time and the length are stored before Apply, which reads the blend time from the
    // member; OnExecute passes the stored length again.
    blendTime = record.BlendTime;
    held.Gather(creature, record.Side);
    length = record.SlackLength;
    Apply(creature, length);
}

void SCR_ChainedWeaponSlack::OnExecute(goSoldier* creature) {
    Apply(creature, length);
}

void SCR_ChainedWeaponSlack::OnDeactivate(goSoldier* creature) {
    // The end sets a length of 1, with the same blend time and recoil speed as the run.
    Apply(creature, 1.0f);
}

// Sends the length to the held chains on every call. If none were gathered yet it tries again, so
// a weapon that appears after the start is still picked up.
void SCR_ChainedWeaponSlack::Apply(goSoldier* creature, float value) {
    const auto record = ActionRecord_As<ActionChainedWeaponSlack>(Definition());
    if (held.count == 0) {
        held.Gather(creature, record.Side); // used from the next apply on
        return;
    }
    held.ForEach(creature, [&](ChainWeaponFields*, ChainRef chain) {
        // Grip kind 3 refuses a positive length, while zero or less still goes through.
        if (value > 0.0f && g_services.currentGripKind(chain) == 3) return;
        g_services.setChainLength(chain, value, record.SlackRecoilSpeed, blendTime, record.TautNoise,
                                  record.TautCheeseAccelCurve);
    });
}

// Permits are counted, not flagged, so overlapping nodes add up: two starts give 2, and the first
// stop leaves 1.
void SCR_ChainedWeaponAllowEmbed::OnFirstStart(goSoldier* creature) {
    const uint32_t mask = ActionRecord_As<ActionChainedWeaponAllowEmbed>(Definition()).Side;
    ForGathered(creature, mask, [](ChainWeaponFields* f, ChainRef) { ++f->embedPermits; });
}

void SCR_ChainedWeaponAllowEmbed::OnStop(goSoldier* creature) {
    const uint32_t mask = ActionRecord_As<ActionChainedWeaponAllowEmbed>(Definition()).Side;
    ForGathered(creature, mask, [](ChainWeaponFields* f, ChainRef) {
        // The stop gathers anew and may meet a chain that was not counted up at the start, so the
        // count is held at 0 or above.
        if (f->embedPermits > 0) --f->embedPermits;
    });
}

void SCR_ChainBlendSlackToTaut::OnFirstStart(goSoldier* creature) {
    const auto record = ActionRecord_As<ActionChainBlendSlackToTaut>(Definition());
    held.Gather(creature, record.Side);
    full = current = record.ExtraSlack;
    Apply(creature, full);
}

void SCR_ChainBlendSlackToTaut::OnExecute(goSoldier* creature) {
    const auto record = ActionRecord_As<ActionChainBlendSlackToTaut>(Definition());
    Apply(creature, Chain_SlackToTaut(full, record.EaseIn, WindowFraction(this, 0.01f)));
}

void SCR_ChainBlendSlackToTaut::OnDeactivate(goSoldier* creature) {
    // Zero slack also brings back the default gravity through Apply.
    Apply(creature, 0.0f);
}

void SCR_ChainBlendSlackToTaut::Apply(goSoldier* creature, float s) {
    current = s;
    const float scale = ActionRecord_As<ActionChainBlendSlackToTaut>(Definition()).ScaleGravity;
    held.ForEach(creature, [&](ChainWeaponFields* f, ChainRef chain) {
        // The factor is stored before the update, because updateBlend is passed only the chain and
        // a 0, not s.
        f->slackFactor = s;
        g_services.updateBlend(chain, 0.0f);
        // The record's gravity holds while there is slack and the chain's default once s reaches
        // 0. A negative value from either leaves the scale untouched.
        const float g = s > 0.0f ? scale : g_services.defaultGravity(chain);
        if (g >= 0.0f) f->gravityScale = g;
    });
}

void SCR_ChainWhip::OnFirstStart(goSoldier* creature) {
    const auto record = ActionRecord_As<ActionChainWhip>(Definition());
    held.Gather(creature, record.Side);
    held.ForEach(creature, [&](ChainWeaponFields* f, ChainRef) {
        f->whipActive = 1;
        // The starting amplitude is kept beside the current one, and both timers go to zero below,
        // so a repeated start begins the whip from the beginning.
        f->whipAmplitude = f->whipStartAmplitude = record.Amplitude;
        f->whipDecay = record.DecayTime;
        f->whipSpeed = record.Speed;
        f->whipWavelength = record.Wavelength;
        f->whipTimers[0] = f->whipTimers[1] = 0.0f;
        // Degrees to radians: 90 becomes about 1.5708.
        f->whipAngle = record.RotateAroundZ * 0.017453292f;
    });
}

void SCR_ChainVirtualDrive::OnFirstStart(goSoldier* creature) {
    held.Gather(creature, ActionRecord_As<ActionChainVirtualDrive>(Definition()).Side);
    // Applied at once, so the chains have their offset before the first regular execute.
    OnExecute(creature);
}

void SCR_ChainVirtualDrive::OnExecute(goSoldier* creature) {
    if (creature == nullptr || held.count == 0) return;
    const auto record = ActionRecord_As<ActionChainVirtualDrive>(Definition());
    const Vec4 v = Chain_DriveOffset(record.keys, record.keyCount, WindowFraction(this, 0.001f));
    Mat44 world;
    (void)PlacementCreature().worldMatrix(creature, &world);
    // The position row is neutralised and the vector's w is 0, so the offset follows the
    // creature's axes without its place in the world being added.
    world.r[3] = Vec4_UnitW();
    const Vec4 offset = Mat44_Transform(Vec4_Set(Vec4_GetX(v), Vec4_GetY(v), Vec4_GetZ(v), 0.0f), world);
    // The offset is assigned, not added, so repeated executes do not accumulate.
    held.ForEach(creature, [&](ChainWeaponFields* f, ChainRef) { f->driveOffset = offset; });
}

void SCR_ChainVirtualDrive::OnStop(goSoldier* creature) {
    held.ForEach(creature, [](ChainWeaponFields* f, ChainRef) { f->driveOffset = Vec4_Zero(); });
}
