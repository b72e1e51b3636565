/*
 * Runs a thrown blade on a chain: how much chain is paid out, how its links move, and when the
 * blade drops and comes back. The slack is the wanted length of loose chain; UpdateSlack compares
 * it with the distance from grab joint to blade and moves boundary, the index of the first link
 * paid out, down to add links and up to take them in. Update is the step that ties this together:
 * drop and return, blade speed, simulation, whip and then the collision samples, each working on
 * what the one before left. The constructor must size the ChainSimulation before anything changes
 * its ranges. A global list holds the live weapons, up to a fixed number.
 */
#include "gameplay/weapons/chained_weapon.h"

#include "anim/anm_client.h"
#include "anim/anm_skeleton.h"
#include "anim/tree/anm_matrix_array.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/seams.h"
#include "gameplay/weapons/throwable_seams.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace attachment {

namespace {

// A slack target must be longer than this for the chain to be simulated at all.
constexpr float kSlackActiveAbove = 0.2f;
// Length of chain wound in per second while it is taut, in place of recoilSpeed.
constexpr float kTautRecoilSpeed = 0.5f;
constexpr float kTautnessRecoil = 60.0f;
constexpr float kTossRecoil = 10000.0f;
constexpr float kTossNoise = 0.6f;
constexpr float kSheathedGravity = 15.0f;
constexpr float kModeSlackRecoil = 100.0f;
constexpr float kDataSlackRecoil = 20.0f;
// Turns an impulse into the distance by which a point's previous position is set back.
constexpr float kLinkKick = 0.004f;
constexpr float kLeastWhipAmplitude = 0.001f;
// Floor for the whip's duration, which keeps the division in UpdateWhip away from zero.
constexpr float kLeastWhipDuration = 0.03f;
constexpr float kLeastPlacedDirection = 0.01f;
constexpr uint8_t kAttachModeTypeSheathed = 3;
constexpr uint32_t kMoveFlagResetsChain = 0x04;
constexpr float kChainPi = 3.14159265358979f;

// Entries 0 to g_liveCount - 1 are in use. Their order is not stable, because a destroyed weapon's
// place is filled by the last one.
tChainedWeapon* g_live[kMostLiveChainedWeapons];
int32_t g_liveCount = 0;
bool g_loggedLiveFull = false;

float ChainDistance(Vec4 a, Vec4 b) {
    return Vec4_GetX(Vec4_Length3(Vec4_WithW(Vec4_Sub(a, b), 0.0f)));
}

Vec4 ChainPoint3(Vec4 v) {
    return Vec4_WithW(v, 1.0f);
}

int32_t ChainJointOf(const anmSkeleton* skeleton, uint64_t hash) {
    return skeleton != nullptr && hash != 0 ? anmSkeleton_FindJointByHash(skeleton, hash) : -1;
}

// Without a joint or a skeleton the object's own origin is used, and without an object the world
// origin, so callers get a usable point in each case.
Vec4 ObjectJointPosition(goGameObject* object, int32_t joint) {
    Mat44 world = Mat44_Identity();
    if (object == nullptr) return world.r[3];
    if (joint >= 0 && object->skeleton != nullptr)
        goGameObject_GetJointWorldMatrix(object, joint, &world);
    else
        object->transform.GetWorldMatrix(&world);
    return ChainPoint3(world.r[3]);
}

// The channel index of the float named by the hash in the object's animation, -1 without.
int32_t FloatChannelOf(goGameObject* object, uint32_t hash) {
    anmClient* animation = object != nullptr ? anmClient_OfObject(object) : nullptr;
    auto* array =
        animation != nullptr ? dynamic_cast<anmMatrixArray*>(animation->FindDataAnimator(0)) : nullptr;
    if (array == nullptr || array->floatDictionary == nullptr) return -1;
    const uint32_t* channel = array->floatDictionary->Find(hash);
    // A channel index beyond the animation's channel count is treated as not found.
    return channel != nullptr && *channel < array->GetFloatChannelCount() ? static_cast<int32_t>(*channel)
                                                                          : -1;
}

float FloatChannelValue(goGameObject* object, int32_t channel) {
    anmClient* animation = object != nullptr ? anmClient_OfObject(object) : nullptr;
    auto* array =
        animation != nullptr ? dynamic_cast<anmMatrixArray*>(animation->FindDataAnimator(0)) : nullptr;
    // The channel was resolved earlier, perhaps against another animator, so its range is checked
    // again at each read.
    if (array == nullptr || array->floatValues == nullptr || channel < 0 ||
        static_cast<uint32_t>(channel) >= array->GetFloatChannelCount())
        return 0.0f;
    const float v = array->floatValues[array->FloatSlot(static_cast<uint32_t>(channel))];
    return std::isfinite(v) ? v : 0.0f;
}

// The first running move carrying the flag, as an identity (0: none).
uint64_t RunningMoveWithFlag(goCreature* owner, uint32_t flag) {
    auto* soldier = dynamic_cast<goSoldier*>(owner);
    if (soldier == nullptr) return 0;
    // The current move system takes precedence; moveSystem is read only when there is none.
    const ms::MoveSystem* moves =
        soldier->currentMoveSystem != nullptr ? soldier->currentMoveSystem : soldier->moveSystem;
    if (moves == nullptr) return 0;
    // The result is the move's address, used for telling one move from another.
    for (int32_t i = 0; i < moves->activeList.count && i < ms::kMaxRunningMoves; ++i)
        if (moves->activeList.items[i] != nullptr && (moves->activeList.items[i]->moveFlags & flag) != 0)
            return reinterpret_cast<uint64_t>(moves->activeList.items[i]);
    return 0;
}

// Rotates v about the unit axis by the angle.
Vec4 ChainRotate(Vec4 v, Vec4 axis, float angle) {
    // Rodrigues' rotation formula. With the z axis and 90 degrees, c is 0 and s is 1, so x turns
    // into z cross x, which is y.
    const float c = std::cos(angle), s = std::sin(angle);
    const Vec4 k = Vec4_WithW(axis, 0.0f);
    const float d = Vec4_GetX(Vec4_Dot3(k, v));
    return Vec4_Add(Vec4_Add(Vec4_Scale(v, c), Vec4_Scale(Vec4_Cross3(k, v), s)),
                    Vec4_Scale(k, d * (1.0f - c)));
}

} // namespace

// Refuses records that the link ranges can't be built from, and prints the reason. With MaxLinks
// 10 the held link may be 0 to 8, so that firstFree, one above it, never passes the last link.
bool tChainedWeapon::CheckRecord(const dc::tAttachments_tChainedWeapon* data) {
    if (data == nullptr) return false;
    const char* why = nullptr;
    // Written as a negated test so that a NaN is refused as well.
    if (!(data->ChainLinkMaxDistance > 0.0f))
        why = "ChainLinkMaxDistance is not above 0";
    else if (data->MaxLinks < 2)
        why = "MaxLinks is below 2";
    else if (data->HeldLinkIndex < 0 || data->HeldLinkIndex >= data->MaxLinks - 1)
        why = "HeldLinkIndex is not below MaxLinks - 1";
    if (why == nullptr) return true;
    tb::DebugPrintf("tChainedWeapon: %s (MaxLinks %d, HeldLinkIndex %d); no chained weapon is built\n", why,
                    static_cast<int>(data->MaxLinks), static_cast<int>(data->HeldLinkIndex));
    return false;
}

tChainedWeapon::tChainedWeapon(AttachmentSystem* system_, const dc::tAttachments* set_,
                               const dc::tAttachments_tChainedWeapon* data_, goGameObject* blade)
    : tThrowable(system_, set_, data_, blade), chainData(data_), bladeOffset(Mat44_Identity()),
      bladePrevious(Vec4_Set(0, 0, 0, 1)), bladeVelocity(Vec4_Zero()) {
    // Made before the early return below, since the destructor and several setters use the chain
    // without testing it.
    chain = new ChainSimulation();
    for (int32_t i = 0; i < kChainTensionJoints; ++i) {
        tensionJoints[i] = tensionChannels[i] = -1;
        tensionHashes[i] = 0;
        tension[i] = 0.0f;
    }
    for (auto& buffer : samples)
        for (Vec4& s : buffer) s = Vec4_Zero();
    // A weapon that finds the list full is still built, but Live and GetChainedWeapons won't find
    // it.
    if (g_liveCount < kMostLiveChainedWeapons) {
        g_live[g_liveCount++] = this;
    } else if (!g_loggedLiveFull) {
        g_loggedLiveFull = true;
        tb::DebugPrintf("tChainedWeapon: %d chained weapons live; a further one gets no frame passes\n",
                        kMostLiveChainedWeapons);
    }
    const dc::tAttachments_tChainedWeapon* d = chainData;
    goCreature* owner = Owner();
    anmSkeleton* ownerSkeleton =
        owner != nullptr && owner->gameObject != nullptr ? owner->gameObject->skeleton : nullptr;
    // The blade's body drives its skeleton, not the other way round.
    if (physicsBody != nullptr) {
        if (object != nullptr && object->skeleton != nullptr && physicsBody->Joint() >= 0)
            object->skeleton->GetJointLocalMatrix(&bladeOffset, physicsBody->Joint());
        physicsBody->SetWritesNode(false);
    }
    if (d == nullptr) return;
    // The chain starts with only its last link paid out. With MaxLinks 40 and HeldLinkIndex 2,
    // firstFree is 3 and boundary 39, which leaves 36 links for AddLinks to pay out.
    totalLinks = d->MaxLinks;
    firstFree = d->HeldLinkIndex + 1;
    boundary = totalLinks - 1;
    linkMinDistance = d->ChainLinkMinDistance;
    linkMaxDistance = d->ChainLinkMaxDistance;
    grabJoint = ChainJointOf(ownerSkeleton, d->GrabJointName);
    wristJoint = ChainJointOf(ownerSkeleton, d->WristJointName);
    bladeJoint = ChainJointOf(object != nullptr ? object->skeleton : nullptr, d->WeaponAttachJointName);
    // The chain state from the data.
    chainMode = kCMHeld;
    // All three are set alike, so no blend is under way at the start.
    slack = slackTarget = slackStart =
        (modeFlags & kModeHeldReady) != 0 ? d->DefaultSlackLengthIdle : d->DefaultSlackLengthStowed;
    recoilSpeed = d->ChainProperties.SlackRecoilSpeed;
    minSlackToRecoil = d->ChainProperties.MinSlackToRecoil;
    hitProperties = &d->ChainHitProperties;
    shape = d->ChainProperties.ShapeSettings;
    if (shape != nullptr) {
        tautCurveAmount = shape->TautCurveAmount;
        tautNoise = shape->TautNoise;
        tautForwardBias = shape->TautForwardBias;
        tautSideBias = shape->TautSideBias;
    }
    embedInCreatures = hitProperties->EmbedInCreatures > 0 ? 1 : 0;
    ResolveTensionJoints();
    springForce = d->DeflectChainSpringForce;
    // Only ever shortens the slack: a data length that isn't below the idle or stowed default is
    // ignored here.
    RestoreDataSlack();
    const float params[4] = {linkMinDistance, linkMaxDistance, d->ChainDamping, d->ChainDampingY};
    chain->Init(totalLinks, params, GetGrabJointPosition(), d->BounceAmount, d->ChainConstraint);
    const uint64_t ownerId =
        owner != nullptr && owner->gameObject != nullptr ? GameObjectId_Of(owner->gameObject) : 0;
    (void)chain->SetAnchor(d->HeldLinkIndex, ownerId, grabJoint, Mat44_Identity());
    (void)chain->SetAnchor(totalLinks - 1, object != nullptr ? GameObjectId_Of(object) : 0, bladeJoint,
                           Mat44_Identity());
    chain->gravityScale = d->GravityFactor;
    // From here on AddLinks and RemoveLinks keep the simulation's ranges in step with boundary.
    chain->SetRanges(firstFree, boundary);
    status = kTOSInHand;
    stuckType = kSTNone;
    // Pays out the links that the present distance or slack calls for. It comes after Init because
    // it can change the ranges.
    UpdateSlack(0.03f);
    // Gives the first Update a real position to measure from; otherwise the blade would seem to
    // have jumped there from the origin.
    bladePrevious = GetBladeJointPosition();
    const dc::tAttachments_tHand_tAttachMode* current = CurrentMode();
    // Runs last because the mode may replace the gravity, the grab joint and the slack set above.
    if (current != nullptr) OnAttachModeChanged(current->ModeName, true);
}

tChainedWeapon::~tChainedWeapon() {
    for (int32_t i = 0; i < g_liveCount; ++i)
        if (g_live[i] == this) {
            // The last entry fills the gap, so a loop over Live(index) that destroys a weapon must
            // look at the same index again.
            g_live[i] = g_live[--g_liveCount];
            break;
        }
    delete chain;
    chain = nullptr;
}

int32_t tChainedWeapon::LiveCount() {
    return g_liveCount;
}

tChainedWeapon* tChainedWeapon::Live(int32_t index) {
    return index >= 0 && index < g_liveCount ? g_live[index] : nullptr;
}

// Collects at most two weapons of the creature whose Side shares a bit with the mask. Entries of
// out beyond the returned count are left untouched.
int32_t tChainedWeapon::GetChainedWeapons(goCreature* creature, uint32_t sideMask, tChainedWeapon* out[2]) {
    int32_t found = 0;
    for (int32_t i = 0; i < g_liveCount && found < 2; ++i) {
        tChainedWeapon* w = g_live[i];
        if (w->Owner() != creature || w->entry == nullptr || (w->entry->Side & sideMask) == 0) continue;
        out[found++] = w;
    }
    return found;
}

// Joints and tension

void tChainedWeapon::ResolveTensionJoints() {
    const dc::tAttachments_tChainedWeapon* d = chainData;
    goCreature* owner = Owner();
    goGameObject* ownerObject = owner != nullptr ? owner->gameObject : nullptr;
    for (int32_t n = 0; n < kChainTensionJoints; ++n) {
        tensionJoints[n] = tensionChannels[n] = -1;
        tensionHashes[n] = 0;
        if (d == nullptr || d->ChainJointName == nullptr) continue;
        char name[96];
        const int written = std::snprintf(name, sizeof name, "%s%d", d->ChainJointName, n + 1);
        if (written <= 0 || static_cast<size_t>(written) >= sizeof name) continue;
        tensionJoints[n] =
            ChainJointOf(ownerObject != nullptr ? ownerObject->skeleton : nullptr, StringHash64NoCase(name));
        char parameter[112];
        const int length = std::snprintf(parameter, sizeof parameter, "%s._tension", name);
        if (length <= 0 || static_cast<size_t>(length) >= sizeof parameter) continue;
        // The channel name is lower-cased by hand before it is hashed; the joint name needs no
        // such step, as its hash ignores case.
        for (int i = 0; i < length; ++i)
            parameter[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(parameter[i])));
        tensionHashes[n] = HashChannelName(parameter);
        tensionChannels[n] = FloatChannelOf(ownerObject, tensionHashes[n]);
    }
}

Vec4 tChainedWeapon::GetBladeJointPosition() const {
    return ObjectJointPosition(object, bladeJoint);
}

Vec4 tChainedWeapon::GetGrabJointPosition() const {
    goCreature* owner = Owner();
    return ObjectJointPosition(owner != nullptr ? owner->gameObject : nullptr, grabJoint);
}

// Slack

void tChainedWeapon::SetSlackTarget(float length, float recoil, float blend, float noise, float curve) {
    blendElapsed = 0.0f;
    blendTime = blend;
    if (length > kSlackActiveAbove) {
        // Only the change from inactive to active asks for a fresh layout. A chain already moving
        // keeps its links where they are when its target changes.
        if (slackActive != 1) {
            slackActive = 1;
            slackChanged = 1;
        }
    } else {
        slackActive = 0;
    }
    if (length >= 0.0f) {
        // The blend starts from the slack reached so far, so a new target in the middle of a blend
        // causes no jump.
        slackStart = slack;
        slackTarget = length;
        // Without a blend time the new length holds at once, not from the next update on.
        if (!(blend > 0.0f)) slack = length;
    }
    if (recoil >= 0.0f) recoilSpeed = recoil;
    // Noise and curve are taken as a pair: if either is negative, both stay as they were.
    if (noise >= 0.0f && curve >= 0.0f) {
        tautNoise = noise;
        tautCurveAmount = curve;
    }
}

// Moves the slack towards its target, decides whether the chain is taut, and then pays out or
// winds in links to fit. It changes only slack and link counts; moving the links is left to
// ChainSimulationStep.
void tChainedWeapon::UpdateSlack(float dt) {
    if (!std::isfinite(dt) || dt < 0.0f) dt = 0.0f;
    if (slackTarget != slack) {
        if (blendTime >= 0.0f) {
            blendElapsed += dt;
            // With start 2, target 6, a blend time of 0.5 s and 0.125 s gone, t is 0.25 and the
            // slack 3.
            const float t = blendTime > 0.0f ? std::clamp(blendElapsed / blendTime, 0.0f, 1.0f) : 1.0f;
            slack = (1.0f - t) * slackStart + t * slackTarget;
        } else {
            slack = slackTarget;
        }
    }
    const Vec4 grab = GetGrabJointPosition();
    grabToBlade = ChainDistance(grab, GetBladeJointPosition());
    if (!std::isfinite(grabToBlade)) grabToBlade = 0.0f;
    if (tautness > 0.0f) {
        simulationSlack = 0;
        // Tautness acts more strongly with distance, up to 6. At distance 3 with tautness 0.5,
        // reach is 0.5 and the slack becomes (0.5 * 0.25 + 1) * 3 = 3.375.
        const float reach = std::min(grabToBlade / 6.0f, 1.0f);
        SetSlackTarget((tautness * reach * reach + 1.0f) * grabToBlade, kTautnessRecoil, 0.0f);
        taut = 0;
    } else {
        // The blade is further away than the loose chain reaches, so the chain is straight and its
        // length is the distance itself.
        taut = grabToBlade > slack ? 1 : 0;
    }
    // The shape's setting is applied last and so overrides both branches above.
    if (shape != nullptr && shape->ForceTaut != 0) taut = 1;
    const float length = taut != 0 ? grabToBlade : slack;
    const float excess = length - static_cast<float>(LinksInUse()) * linkMaxDistance;
    // Both branches below divide by the link length or round the excess to an integer, so neither
    // may be zero or non-finite.
    if (!(linkMaxDistance > 0.0f) || !std::isfinite(excess)) return;
    if (excess > 0.0f) {
        // The extra link makes sure that rounding down can't leave the chain short. With links of
        // 0.1 and an excess of 0.32, 3.2 rounds to 3 and 4 links are added.
        AddLinks(static_cast<int32_t>(std::lround(excess / linkMaxDistance)) + 1);
        removal = 0.0f;
    } else if (excess < -linkMaxDistance) {
        // An excess shorter than one link changes nothing, which keeps the count from flickering.
        // Beyond that, the length to wind in builds up over the frames at the recoil speed.
        removal += dt * (taut != 0 ? kTautRecoilSpeed : std::max(recoilSpeed, 0.0f));
        const float wound = std::min(-excess, removal);
        // With links of 0.1, a removal of 0.06 already rounds to one link. That link takes off
        // 0.1, so removal goes on from -0.04 and the average speed stays right.
        const int32_t count = static_cast<int32_t>(std::lround(wound / linkMaxDistance));
        if (count > 0) {
            // RemoveLinks may take fewer links than asked for, so the number really removed is
            // measured and not assumed.
            const int32_t before = LinksInUse();
            RemoveLinks(count);
            // What a rounded-up count took beyond the accumulator is owed by the next frames.
            removal -= static_cast<float>(before - LinksInUse()) * linkMaxDistance;
        }
    }
}

void tChainedWeapon::SetSlackToDistance(float blend) {
    SetSlackTarget(ChainDistance(GetGrabJointPosition(), GetBladeJointPosition()), kModeSlackRecoil, blend);
}

void tChainedWeapon::ResetSlackToDefault() {
    if (chainData == nullptr) return;
    const float length = (modeFlags & kModeHeldReady) != 0 ? chainData->DefaultSlackLengthIdle
                                                           : chainData->DefaultSlackLengthStowed;
    SetSlackTarget(length, chainData->ChainProperties.SlackRecoilSpeed, 0.0f);
}

// Shortens the slack to the data's length, but never lengthens it.
void tChainedWeapon::RestoreDataSlack() {
    if (chainData == nullptr) return;
    const float length = chainData->ChainProperties.SlackLength;
    if (length < slack) SetSlackTarget(length, kDataSlackRecoil, 0.0f);
}

// Passes no time, so the new tautness reaches slack and links at once without moving a blend
// forward. A factor that isn't finite turns the tautness off.
void tChainedWeapon::SetTautness(float factor) {
    tautness = std::isfinite(factor) ? factor : 0.0f;
    UpdateSlack(0.0f);
}

// Takes at most the links between firstFree and boundary, so boundary can come down to firstFree
// but not below it. A count of zero or less does nothing.
void tChainedWeapon::AddLinks(int32_t count) {
    const int32_t k = std::min(count, boundary - firstFree);
    if (k <= 0) return;
    boundary -= k;
    chain->SetRanges(firstFree, boundary);
}

// Leaves at least the last link paid out, the one anchored to the blade.
void tChainedWeapon::RemoveLinks(int32_t count) {
    const int32_t k = std::min(count, totalLinks - boundary - 1);
    if (k <= 0) return;
    boundary += k;
    chain->SetRanges(firstFree, boundary);
}

// Turning it on asks for a fresh layout even when it was on already, unlike SetSlackTarget.
void tChainedWeapon::SetSlackActive(bool on) {
    slackActive = on ? 1 : 0;
    if (on) slackChanged = 1;
}

void tChainedWeapon::SetGravityFactor(float factor) {
    if (factor >= 0.0f) chain->gravityScale = factor;
}

void tChainedWeapon::SetDamping(float damping, float dampingY) {
    chain->SetDamping(damping, dampingY);
}

void tChainedWeapon::ResetDamping() {
    if (chainData != nullptr) chain->SetDamping(chainData->ChainDamping, chainData->ChainDampingY);
}

void tChainedWeapon::ApplyChainProperties(const dc::tChainProperties* properties) {
    // Comes first, because a new move restores the default gravity and slack; done later it would
    // undo the length set below.
    ResetOnNewMove();
    elapsed = 0.0f;
    const dc::tChainProperties* p = properties != nullptr  ? properties
                                    : chainData != nullptr ? &chainData->ChainProperties
                                                           : nullptr;
    if (p == nullptr) return;
    if (p->SlackLength >= 0.0f) SetSlackTarget(p->SlackLength, p->SlackRecoilSpeed, 0.0f);
    if (p->MinSlackToRecoil >= 0.0f) minSlackToRecoil = p->MinSlackToRecoil;
    // Properties without a shape keep the current one. Only a null argument goes back to the
    // record's shape, even if that is null.
    if (p->ShapeSettings != nullptr)
        shape = p->ShapeSettings;
    else if (properties == nullptr && chainData != nullptr)
        shape = chainData->ChainProperties.ShapeSettings;
    animBlend = shape != nullptr &&
                        (shape->AnimBlendType == 0 || shape->AnimBlendType == 2 || shape->AnimBlendType == 3)
                    ? 1
                    : 0;
}

// Acts once per change of the flagged move, which makes it harmless to call both here and from
// Update. The end of such a move counts as a change too, since the identity then becomes 0.
void tChainedWeapon::ResetOnNewMove() {
    if (CurrentModeType() == kAttachModeTypeSheathed) return;
    const uint64_t move = RunningMoveWithFlag(Owner(), kMoveFlagResetsChain);
    if (move == rememberedMove) return;
    rememberedMove = move;
    if (chainData != nullptr) chain->gravityScale = chainData->GravityFactor;
    chain->ResetLinkFlips();
    animBlend = 0;
    // A slack between 0.5 and 0.8 is left as it is; any other length returns to the default.
    if (!(slack >= 0.5f && slack <= 0.8f)) ResetSlackToDefault();
}

void tChainedWeapon::OnAttachModeChanged(uint64_t modeName, bool applied) {
    const dc::tAttachments_tChainedWeapon* d = chainData;
    if (d == nullptr || d->ChainAttachModes.Data() == nullptr) return;
    const dc::tAttachments_tChainModeAttachData* found = nullptr;
    // The first entry with the mode's name wins, and a mode that isn't listed leaves the chain as
    // it is.
    for (uint32_t i = 0; i < d->ChainAttachModes.Count() && found == nullptr; ++i)
        if (d->ChainAttachModes.Data()[i].ModeName == modeName) found = &d->ChainAttachModes.Data()[i];
    if (found == nullptr) return;
    // A mode with so short a chain only stops the simulation; gravity, anchor and slack keep their
    // values.
    if (found->ChainDefaultLength <= kSlackActiveAbove) {
        slackActive = 0;
        return;
    }
    float length;
    if (found->IsSheathed != 0) {
        drive = 0;
        creatureCollision = 0;
        chain->gravityScale = kSheathedGravity;
        length = d->DefaultSlackLengthStowed;
    } else {
        creatureCollision = 1;
        chain->gravityScale = d->GravityFactor;
        length = d->DefaultSlackLengthIdle;
    }
    goCreature* owner = Owner();
    const int32_t connect =
        ChainJointOf(owner != nullptr && owner->gameObject != nullptr ? owner->gameObject->skeleton : nullptr,
                     found->ConnectJointName);
    // A joint is found only through the owner's skeleton, so the owner and its object are known to
    // exist here. Without one the old grab joint stays.
    if (connect >= 0) {
        grabJoint = connect;
        (void)chain->SetAnchor(d->HeldLinkIndex, GameObjectId_Of(owner->gameObject), grabJoint,
                               Mat44_Identity());
    }
    // When not applied, the mode has changed gravity, collision and the grab joint, but the slack
    // and its layout stay.
    if (!applied) return;
    slackActive = slackChanged = 1;
    simulationSlack = 1;
    SetSlackTarget(length, kModeSlackRecoil, 0.0f);
}

// Links and the simulation

void tChainedWeapon::ApplyLinkImpulse(Vec4 vector) {
    const Vec4 kick = Vec4_Scale(Vec4_WithW(vector, 0.0f), kLinkKick);
    for (int32_t i = boundary; i < totalLinks && i < chain->pointCount; ++i)
        chain->points[i].previous = Vec4_Sub(chain->points[i].previous, kick);
}

// The velocity is given in the axes of the owner's object and turned into world space before use;
// without an owner it is taken as a world vector.
void tChainedWeapon::ChainTossStep(float length, float dt, Vec4 velocity) {
    SetSlackTarget(length, kTossRecoil, 0.0f, kTossNoise, 0.0f);
    UpdateSlack(dt);
    const int32_t held = chainData != nullptr ? chainData->HeldLinkIndex : 0;
    if (held < 0 || held >= chain->pointCount) return;
    Mat44 frame = Mat44_Identity();
    goCreature* owner = Owner();
    if (owner != nullptr && owner->gameObject != nullptr) owner->gameObject->transform.GetWorldMatrix(&frame);
    const Vec4 v = Vec4_Add(
        Vec4_Add(Vec4_Scale(frame.r[0], Vec4_GetX(velocity)), Vec4_Scale(frame.r[1], Vec4_GetY(velocity))),
        Vec4_Scale(frame.r[2], Vec4_GetZ(velocity)));
    const Vec4 at = chain->points[held].position;
    const Vec4 kick = Vec4_Scale(Vec4_WithW(v, 0.0f), kLinkKick);
    // All points past the held link are gathered on it, including those not yet paid out, so the
    // chain leaves the hand from one place with one common speed.
    for (int32_t i = held + 1; i < chain->pointCount; ++i) {
        chain->points[i].position = at;
        chain->points[i].previous = Vec4_Sub(at, kick);
    }
}

void tChainedWeapon::ChainSimulationStep(float dt) {
    // A step without time leaves the slack alone, but a pending layout is still carried out.
    if (dt > 0.0f) UpdateSlack(dt);
    if (slackChanged != 0) {
        // A fresh slack lays the chain out from the blade.
        slackChanged = 0;
        const Vec4 at = GetBladeJointPosition();
        for (int32_t i = boundary; i < totalLinks && i < chain->pointCount; ++i)
            chain->SetPointPosition(i, at, true);
    }
    chain->Update(dt);
}

// Turns the blade so that its z axis points against the direction, then moves it so that its
// attach joint lies on the chain's last point. A direction that is too short or not finite changes
// nothing.
void tChainedWeapon::PlaceBladeAlongChain(Vec4 direction) {
    const Vec4 d = Vec4_WithW(direction, 0.0f);
    const float length = ChainDistance(d, Vec4_Zero());
    if (!(length >= kLeastPlacedDirection) || !std::isfinite(length)) return;
    if (letGo != 0) LetGo();
    const Vec4 v = Vec4_Scale(d, 1.0f / length);
    const Mat44 now = GetObjectTransform();
    const Vec4 z = Vec4_Scale(v, -1.0f);
    Vec4 x, y;
    // The limit is the cosine of 45 degrees. Where the blade's x axis lies nearly along the
    // direction, a cross product with it would shrink towards zero, so the y axis, then well away
    // from it, serves as the reference.
    if (std::fabs(Vec4_GetX(Vec4_Dot3(now.r[0], v))) >= 0.70710677f) {
        x = Vec4_Normalize3(Vec4_Cross3(Vec4_WithW(now.r[1], 0.0f), z), Vec4_UnitX());
        y = Vec4_Cross3(z, x);
    } else {
        y = Vec4_Normalize3(Vec4_Cross3(z, Vec4_WithW(now.r[0], 0.0f)), Vec4_UnitY());
        x = Vec4_Cross3(y, z);
    }
    const Mat44 frame = Mat44_FromRows(Vec4_WithW(x, 0.0f), Vec4_WithW(y, 0.0f), z, Vec4_Set(0, 0, 0, 1));
    // Where the attach joint sits in the blade's frame, carried into the new one.
    const Vec4 joint = Mat44_Transform(GetBladeJointPosition(), Mat44_Inverse(now));
    // With w at 0 the offset is only rotated, not moved.
    const Vec4 turned = Mat44_Transform(Vec4_WithW(joint, 0.0f), frame);
    const int32_t end = std::min(totalLinks, chain->pointCount) - 1;
    if (end < 0) return;
    MoveObject(ChainPoint3(Vec4_Sub(chain->GetPointPosition(end), Vec4_WithW(turned, 0.0f))), 0.0f, frame);
}

// Starting again during a whip drops the old one, with time and phase both back at zero.
void tChainedWeapon::StartWhip(const ChainWhipSettings& settings) {
    whipStartAmplitude = whipAmplitude = settings.amplitude;
    whipDuration = settings.duration;
    whipRate = settings.rate;
    whipFactor = settings.factor;
    whipAngle = settings.angleDegrees * kChainPi / 180.0f;
    whipElapsed = whipPhase = 0.0f;
    whipActive = 1;
}

void tChainedWeapon::UpdateWhip(float dt) {
    if (whipActive == 0) return;
    // The fade is computed further down, so the call after it reaches zero ends the whip. A NaN
    // amplitude ends it as well.
    if (!(whipAmplitude >= kLeastWhipAmplitude)) {
        whipActive = 0;
        return;
    }
    whipElapsed += dt;
    whipPhase += dt * whipRate * 6.0f;
    // Fades in a straight line: from a start of 0.4 over 0.5 s, 0.2 is left after 0.25 s.
    whipAmplitude = (1.0f - std::min(whipElapsed / std::max(whipDuration, kLeastWhipDuration), 1.0f)) *
                    whipStartAmplitude;
    goCreature* owner = Owner();
    goGameObject* ownerObject = owner != nullptr ? owner->gameObject : nullptr;
    const Vec4 d = ObjectJointPosition(ownerObject, wristJoint);
    const Vec4 e = GetBladeJointPosition();
    // At least one interval, so that a single link doesn't divide by zero.
    const int32_t n = std::max(LinksInUse() - 1, 1);
    const Vec4 step = Vec4_Scale(Vec4_WithW(Vec4_Sub(e, d), 0.0f), 1.0f / static_cast<float>(n));
    const float spacing = ChainDistance(e, d) / static_cast<float>(n);
    Mat44 frame = Mat44_Identity();
    if (ownerObject != nullptr) ownerObject->transform.GetWorldMatrix(&frame);
    const Vec4 facing = Vec4_Normalize3(Vec4_WithW(frame.r[2], 0.0f), Vec4_UnitZ());
    // The wave rises along the world's up axis, tilted by whipAngle about the owner's facing.
    const Vec4 up = ChainRotate(Vec4_UnitY(), facing, whipAngle);
    // Lays the paid-out links evenly on the line from wrist to blade and adds the wave, which
    // replaces the positions the simulation just gave them.
    for (int32_t k = 0, i = boundary; i < totalLinks && i < chain->pointCount; ++i, ++k) {
        const float s = static_cast<float>(k) * spacing;
        // The crest sits whipPhase away from the wrist, and whipFactor is how far it spreads to
        // each side. With a spread of 2, a link 1 away gets along 0.5 and cos(45 degrees), about
        // 0.71, of the amplitude.
        const float along = whipFactor > 0.0f ? std::min(std::fabs(s - whipPhase) / whipFactor, 1.0f) : 1.0f;
        const Vec4 line = Vec4_Add(d, Vec4_Scale(step, static_cast<float>(k)));
        const Vec4 at = Vec4_Add(line, Vec4_Scale(up, std::cos(along * kChainPi * 0.5f) * whipAmplitude));
        if (std::isfinite(Vec4_GetX(at)) && std::isfinite(Vec4_GetY(at)) && std::isfinite(Vec4_GetZ(at)))
            chain->points[i].position = ChainPoint3(at);
    }
}

// Spreads collision spheres over the paid-out links, more of them on a longer chain: 3 at length
// 0, 6 at length 6 and 10 from length 12 on, within the buffer's size.
void tChainedWeapon::SampleChainCollision(float phase) {
    const float length = chain->GetChainLength();
    const float t = std::clamp(std::isfinite(length) ? length / 12.0f : 0.0f, 0.0f, 1.0f);
    const int32_t n =
        std::clamp(static_cast<int32_t>((1.0f - t) * 3.0f + t * 10.0f), 1, kChainCollisionSpheres);
    // Two buffers take turns, so the samples of the step before stay readable. A phase of 0 writes
    // the current buffer again.
    if (phase > 0.0f) sampleBuffer = 1 - sampleBuffer;
    // Buffer 0 is shifted by one step. With n at 4 it samples the fractions 0.25 to 1, and buffer
    // 1 samples 0 to 0.75.
    const float offset = sampleBuffer == 0 ? 1.0f / static_cast<float>(n) : 0.0f;
    const float radius = chainData != nullptr ? chainData->ChainCollisionRadius : 0.0f;
    const int32_t inUse = LinksInUse();
    Vec4* out = samples[sampleBuffer];
    for (int32_t i = 0; i < kChainCollisionSpheres; ++i) {
        if (i >= n || inUse <= 0) {
            out[i] = Vec4_Zero();
            continue;
        }
        const float f = std::min(static_cast<float>(i) / static_cast<float>(n) + offset, 1.0f);
        // A fraction of 1 would land one past the last link, hence the upper limit.
        const int32_t link =
            std::min(boundary + static_cast<int32_t>(std::floor(f * static_cast<float>(inUse))),
                     std::min(totalLinks, chain->pointCount) - 1);
        // The sphere's radius travels in w; unused entries are all zero and so have no radius.
        out[i] = Vec4_WithW(chain->GetPointPosition(link), radius);
    }
}

// State

void tChainedWeapon::SetChainMode(int32_t newMode) {
    if (newMode == chainMode) return;
    // Done while the old mode still holds, before any of the state below changes.
    SyncSkeletonFromBody();
    chainMode = newMode;
    if (newMode == kCMHeld && status != kTOSInHand) BackInHand();
    if (newMode == kCMHeld || newMode == kCMSwung || newMode == kCMThrown) {
        embedInCreatures = 0;
        hitsEnabled = 1;
    } else {
        hitsDisabled = 1;
    }
}

// Holds are counted, so each one needs its own release; a release too many stays at 0.
void tChainedWeapon::HoldChain(bool on) {
    holdCount = on ? holdCount + 1 : std::max(holdCount - 1, 0);
}

// Only starts the countdown. Update runs it down and then sends the blade back.
void tChainedWeapon::StartDrop() {
    dropCountdown = kChainDropTime;
    SetChainMode(kCMDropping);
}

void tChainedWeapon::PostOwnerEvent(int32_t id) {
    const ThrowableSeamHooks& hooks = ThrowableSeams();
    goCreature* owner = Owner();
    if (hooks.moveTrigger != nullptr && owner != nullptr) hooks.moveTrigger(owner, id);
}

// A sheathed weapon never hits; otherwise it must be in hand or flying out or back, so a falling
// or stuck one doesn't.
bool tChainedWeapon::CanHit() const {
    if (CurrentModeType() == kAttachModeTypeSheathed) return false;
    return IsInHand() || status == kTOSInFlightOut || status == kTOSInFlightReturn;
}

// The base class goes first, so the status read below is the one it leaves behind.
void tChainedWeapon::Update(int32_t phase, float timeStep) {
    tThrowable::Update(phase, timeStep);
    const float dt = std::isfinite(timeStep) ? timeStep : 0.0f;
    goCreature* owner = Owner();
    for (int32_t n = 0; n < kChainTensionJoints; ++n)
        tension[n] = FloatChannelValue(owner != nullptr ? owner->gameObject : nullptr, tensionChannels[n]);
    // The mode test keeps a blade that goes on falling from restarting its countdown at each call.
    if (status == kTOSFalling && chainMode != kCMDropping && chainMode != kCMReturning) StartDrop();
    if (chainMode == kCMDropping) {
        dropCountdown -= dt;
        if (dropCountdown <= 0.0f) {
            SetChainMode(kCMReturning);
            StartReturn(true);
        }
    }
    // The blade's speed over the frame; a frame without time keeps the last.
    const Vec4 blade = GetBladeJointPosition();
    // The speed is limited to kChainBladeSpeedCap with its direction kept, and a result that isn't
    // finite becomes zero.
    if (dt > 0.0f) {
        Vec4 v = Vec4_Scale(Vec4_WithW(Vec4_Sub(blade, bladePrevious), 0.0f), 1.0f / dt);
        const float speed = ChainDistance(v, Vec4_Zero());
        if (!std::isfinite(speed))
            v = Vec4_Zero();
        else if (speed > kChainBladeSpeedCap)
            v = Vec4_Scale(v, kChainBladeSpeedCap / speed);
        bladeVelocity = v;
    }
    // An AutoRecallLength of 0 turns this off. The distance is the one UpdateSlack measured last,
    // before this call's simulation step, and the event is posted again at each call while the
    // blade stays that far out.
    if (chainData != nullptr && chainData->AutoRecallLength > 0.0f &&
        chainData->AutoRecallLength <= grabToBlade)
        PostOwnerEvent(kChainAutoRecallTrigger);
    // The whip comes after the simulation, which would otherwise move the links off the wave
    // again.
    if (slackActive != 0) {
        ChainSimulationStep(dt);
        UpdateWhip(dt);
    }
    // Sampled after simulation and whip so that the spheres match the links' final places. It runs
    // for an inactive chain too.
    SampleChainCollision(1.0f);
    // Stored even when no time passed, so a move made in such a call doesn't show up as speed in
    // the next.
    bladePrevious = blade;
    elapsed += dt;
    ResetOnNewMove();
    RegisterTargetGroup();
}

} // namespace attachment
