#include "script/combat_nodes/combat_creature.h"

#include "core/math/mat44.h"
#include "core/math/ranmar.h"
#include "core/system/assert.h"
#include "core/threads/thread.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/health/creature_health.h"
#include "gameobjects/creatures/interaction/creature_interaction.h"
#include "gameobjects/creatures/moves/ms_meter.h"
#include "gameobjects/creatures/soldier/creature_fade.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_transform.h"
#include "gameobjects/object_seams.h"
#include "gameplay/pickups/attribute_scale.h"
#include "script/effects/effect_play.h"
#include "script/nodes/body/body_creature.h"
#include "script/nodes/node_creature.h"
#include "script/script_node.h"
#include "script/services/line_of_sight.h"
#include "ui/ui_event.h"

#include <cstring>

namespace {

float* SoldierFade(goSoldier* creature) {
    return creature != nullptr ? creature->fadeFactors : nullptr;
}
void SoldierPushFade(goSoldier* creature) {
    if (creature != nullptr) goGameObject_SetFadeAlphaTree(creature->gameObject, creature->fadeFactors);
}
float SoldierFrameTime(goSoldier* creature) {
    return creature != nullptr ? creature->GetScaledDeltaTime() : 0.0f;
}
ms::CreatureMeter* SoldierMeter(goSoldier* creature, uint64_t name) {
    return creature != nullptr ? CreatureMeterRing_Find(creature->meters, name) : nullptr;
}
float SoldierEvaluate(goSoldier* creature, const dc::tModFloat* value) {
    return AttributeScale_Apply(creature, value, nullptr);
}
goSoldier* SoldierPartner(goSoldier* creature) {
    return NodeCreature().syncPartner(creature);
}
goSoldier* SoldierTarget(goSoldier* creature) {
    return creature != nullptr ? BodyCreature().targetCreature(creature) : nullptr;
}
goSoldier* SoldierLastAttacker(goSoldier* creature) {
    return creature != nullptr ? BodyCreature().lastAttacker(creature) : nullptr;
}
// The hero's creature is not reached from here yet: that damage source falls back to the creature.
goSoldier* NoHero() {
    return nullptr;
}
// The owned pickups' meter features and the stat modifiers have no owner yet.
uint64_t NoPickupMeter(goSoldier*, int16_t) {
    return 0;
}
// The damage pipeline lies above this library: its owner installs it (HitScriptDamage_Install).
void NoDamagePipeline(const CombatDamage&) {}
float UnscaledChange(float amount, goSoldier*, goSoldier*, uint64_t, uint64_t) {
    return amount;
}

CombatOverrides SoldierOverrides(goSoldier* creature) {
    if (creature == nullptr) return CombatOverrides{};
    return CombatOverrides{&creature->faceImpulseRedirect.percent, &creature->faceImpulseRedirect.randomRange,
                           &creature->faceImpulseRedirect.victimResist, &creature->canBouncePendulum,
                           &creature->canHitPendulum};
}
// The move system keeps no damage time offset yet, and the sticky bombs are subsystem 25's.
float* NoDamageTimeOffset(goSoldier*) {
    return nullptr;
}
void NoStickyBomb(const void*, goSoldier*, goSoldier*, int32_t) {}
// The prototype's rig and the object skeleton's pose variant are not reached from a creature yet.
int32_t NoVariants(goSoldier*) {
    return 0;
}
int32_t NoVariant(goSoldier*, uint64_t) {
    return -1;
}
int32_t NoCurrentVariant(goSoldier*) {
    return -1;
}
void NoSetVariant(goSoldier*, int32_t) {}
void SoldierTimeScale(goSoldier* creature, int32_t index, float factor, float paired) {
    if (creature != nullptr) creature->SetTimeScale(index, factor, paired);
}
// The animated children of a creature are not walked yet.
void NoChildren(goSoldier*, bool) {}
// Of the player controller's fields only the marked weapon mode is held yet; the creature's
// weapon mode is its current weapon's id, as the player's scripts read it.
CombatPlayer SoldierPlayerFields(goSoldier* creature) {
    goCreatureController* brain = creature != nullptr ? creature->GetController() : nullptr;
    goPlayer* player = brain != nullptr ? brain->AsPlayer() : nullptr;
    if (player == nullptr) return CombatPlayer{};
    return CombatPlayer{nullptr, nullptr, &player->markedWeaponMode, nullptr};
}
uint64_t SoldierWeaponMode(goSoldier* creature) {
    return creature != nullptr ? creature->currentWeaponId : 0;
}
void SoldierPlayMove(goSoldier* creature, uint64_t move, int32_t flag, int32_t preferAlternate) {
    if (creature != nullptr) goSoldier_PlayMoveByHash(creature, move, flag, preferAlternate != 0);
}
void SoldierAddFreeze(goSoldier* creature, int32_t kind, float amount, goSoldier* source) {
    if (creature != nullptr && kind >= 0 && kind < kFreezeStateCount)
        creature->freeze.states[kind].AddFrost(amount, source);
}
bool SoldierInvulnerable(goSoldier* creature) {
    return creature != nullptr && goSoldier_IsInvulnerable(creature);
}
bool SoldierChest(goSoldier* creature, Vec4* out) {
    if (creature == nullptr || creature->gameObject == nullptr) return false;
    const Vec4 at = BodyCreature().position(creature);
    *out = Vec4_Add(at, Vec4_Set(0.0f, 0.9f * creature->GetCapsuleHeight(), 0.0f, 0.0f));
    return true;
}
bool LineBlocked(goSoldier* ignoring, Vec4 from, Vec4 to) {
    return Collision_LineBlocked(from, to, ignoring != nullptr ? ignoring->gameObject : nullptr);
}
void SoldierThaw(goSoldier* creature) {
    if (creature != nullptr && creature->freeze.activeFreeze != nullptr)
        creature->freeze.activeFreeze->BreakOut();
}
msg::ListenerList* SoldierListeners(goSoldier* creature) {
    auto* listeners = EffectPlay().listeners;
    return listeners != nullptr && creature != nullptr ? listeners(creature) : nullptr;
}
goSoldier* FirstCreature() {
    return SoldierList_First();
}
goSoldier* NextCreature(goSoldier* creature) {
    return SoldierList_Next(creature);
}
// Read for every creature each frame a time bubble runs: the object's world, not the body table's.
bool SoldierPosition(goSoldier* creature, Vec4* out) {
    if (creature == nullptr || creature->gameObject == nullptr) return false;
    Mat44 world;
    creature->gameObject->transform.GetWorldMatrix(&world);
    *out = world.r[3];
    return true;
}
constexpr uint32_t kCmbtNotFreezable = 0x80000;
bool SoldierNotFreezable(goSoldier* creature) {
    return creature != nullptr && (BodyCreature().combatFlags(creature) & kCmbtNotFreezable) != 0;
}
bool SoldierIsPlayer(goSoldier* creature) {
    return creature != nullptr && BodyCreature().hasPlayerController(creature);
}
// The program-wide arrow list has no owner here yet: no arrow is slowed.
int32_t NoArrows(uint64_t*, Vec4*, int32_t) {
    return 0;
}
bool NoArrowPosition(uint64_t, Vec4*) {
    return false;
}
void NoArrowScale(uint64_t, float) {}
void NoArrowSound(uint64_t) {}
// The player's input record, the facing and the turning are not reached from here yet.
bool NoStick(goSoldier*, int32_t, Vec4*) {
    return false;
}
Vec4 NoFacing(goSoldier*) {
    return Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f);
}
bool SoldierWorld(goSoldier* creature, Mat44* out) {
    return creature != nullptr && BodyCreature().worldMatrix(creature, out);
}
void NoTurn(goSoldier*, Vec4, float) {}
// The skeletons' joint world matrices and the world-transform write are not reached from here yet.
bool NoJointWorld(goSoldier*, uint64_t, Mat44*) {
    return false;
}
void NoSetWorld(goSoldier*, const Mat44&) {}
// The transform nodes' joint parenting and the capsule sync belong to the creature collision code.
bool NoAttachToJoint(goSoldier*, goSoldier*, uint64_t) {
    return false;
}
void NoSyncCapsule(goSoldier*) {}
// The soldier flags, the puppet state and the move stop are the creature collision and move code's:
// no creature counts as a soldier here, so the puppet nodes leave everything alone.
uint32_t NoSoldierFlags(goSoldier*) {
    return 0;
}
int32_t NoJointIndex(goSoldier*, uint64_t) {
    return -1;
}
void NoSetPuppet(goSoldier*, int32_t, goSoldier*) {}
void NoEndPuppet(goSoldier*) {}
bool NotParented(goSoldier*) {
    return false;
}
void NoStopMove(goSoldier*) {}
// The id search is the soldier's own (not built yet): nothing is found.
uint64_t NoIdSearch(goSoldier*, uint64_t, float) {
    return 0;
}
goSoldier* NoHandle(uint64_t) {
    return nullptr;
}
// Child objects' animation clients and the animation system's extra states are the animation code's:
// no child client is found, so SCR_PlayChildAnimation finishes at its first start.
void* NoChildClient(goSoldier*, uint64_t) {
    return nullptr;
}
int32_t NoClientAnim(void*, uint64_t) {
    return -1;
}
int32_t NoAnimGroups(void*, int32_t*, int32_t) {
    return 0;
}
void NoPlayClientAnim(void*, int32_t, float, uint32_t, int32_t, float, float) {}
void NoMatchProgress(void*, float, float, float) {}
void NoExtraState(goSoldier*, void*) {}
// The creature's marker elements are the level-entity code's: none is made or found here.
bool NoCreateMarker(goSoldier*, int32_t, uint64_t, uint32_t) {
    return false;
}
int32_t NoMarkers(goSoldier*, CombatMarker*, int32_t) {
    return 0;
}
void NoRemoveMarker(void*, bool) {}
void SoldierPostEvent(goSoldier* creature, int32_t event, uint32_t a, uint32_t b, uint32_t c) {
    if (creature != nullptr) Event_PostForGameObject(event, a, b, c, creature->gameObject);
}

// The engine's batches of a bubble's pass (below).
int32_t BubbleWalk(goSoldier* after, const BubbleQuery& query, BubbleCreature* out, int32_t max);
void BubbleScales(const BubbleCreature* creatures, int32_t count, int32_t index, float paired);

// clang-format off
constexpr CombatCreatureFields kEngineFields = {
    &SoldierFade,         &SoldierPushFade,  &SoldierFrameTime, &SoldierMeter,        &SoldierEvaluate,
    &SoldierTarget,       &SoldierPartner,   &NoHero,           &SoldierLastAttacker, &NoPickupMeter,
    &NoDamagePipeline,    &UnscaledChange,   &SoldierOverrides, &NoDamageTimeOffset,  &NoStickyBomb,
    &NoVariants,          &NoVariant,        &NoCurrentVariant, &NoSetVariant,        &SoldierTimeScale,
    &NoChildren,          &SoldierPlayerFields, &SoldierWeaponMode, &SoldierPlayMove,   &SoldierPostEvent,
    &BhvrBroadcastEvent,  &SoldierAddFreeze, &SoldierThaw,      &SoldierListeners,    &SoldierInvulnerable,
    &SoldierChest,        &LineBlocked,      &FirstCreature,    &NextCreature,        &SoldierPosition,
    &SoldierNotFreezable, &SoldierIsPlayer,  &NoArrows,         &NoArrowPosition,     &NoArrowScale,
    &NoArrowSound,        &NoStick,          &NoFacing,         &SoldierWorld,        &NoTurn,
    &NoJointWorld,        &NoSetWorld,       &NoAttachToJoint,  &NoSyncCapsule,       &NoSoldierFlags,
    &NoJointIndex,        &NoSetPuppet,      &NoEndPuppet,      &NotParented,         &NoStopMove,
    &NoIdSearch,          &NoHandle,         &NoChildClient,    &NoClientAnim,        &NoAnimGroups,
    &NoPlayClientAnim,    &NoMatchProgress,  &NoExtraState,     &NoExtraState,        &NoCreateMarker,
    &NoMarkers,           &NoRemoveMarker,   &BubbleWalk,       &BubbleScales};
// clang-format on
constinit CombatCreatureFields g_fields = kEngineFields;

float DistanceSquared(Vec4 a, Vec4 b) {
    const Vec4 d = Vec4_Sub(a, b);
    return Vec4_GetX(Vec4_Dot3(d, d));
}

// The answers of one placed creature of a bubble's walk.
uint32_t BubbleFlags(goSoldier* creature, Vec4 at, const BubbleQuery& query) {
    if (!(DistanceSquared(at, query.centre) <= query.radiusSquared)) return 0;
    // One exemption is enough: the other is not asked.
    if (query.askPlayer && g_fields.isPlayer(creature)) return kBubbleInside | kBubblePlayer;
    return g_fields.notFreezable(creature) ? kBubbleInside | kBubbleNotFreezable : kBubbleInside;
}

// A table with its own list or positions walks through them.
int32_t TableBubbleWalk(goSoldier* after, const BubbleQuery& query, BubbleCreature* out, int32_t max) {
    int32_t n = 0;
    for (goSoldier* c = after != nullptr ? g_fields.nextCreature(after) : g_fields.firstCreature();
         c != nullptr && n < max; c = g_fields.nextCreature(c)) {
        Vec4 at;
        out[n++] = BubbleCreature{c, g_fields.position(c, &at) ? BubbleFlags(c, at, query) : 0, 1.0f};
    }
    return n;
}

// The engine's walk: the soldier list, each object's world read here (a bubble walks every creature
// each frame), the thread asked once for the walk.
int32_t BubbleWalk(goSoldier* after, const BubbleQuery& query, BubbleCreature* out, int32_t max) {
    const bool main = Thread_IsMainThread();
    int32_t n = 0;
    for (goSoldier* c = after != nullptr ? SoldierList_Next(after) : SoldierList_First();
         c != nullptr && n < max; c = SoldierList_Next(c)) {
        uint32_t flags = 0;
        if (c->gameObject != nullptr) {
            Mat44 world;
            c->gameObject->transform.GetWorldMatrixAs(&world, main);
            flags = BubbleFlags(c, world.r[3], query);
        }
        out[n++] = BubbleCreature{c, flags, 1.0f};
    }
    return n;
}

void TableBubbleScales(const BubbleCreature* creatures, int32_t count, int32_t index, float paired) {
    for (int32_t i = 0; i < count; ++i)
        g_fields.setTimeScale(creatures[i].creature, index, creatures[i].factor, paired);
}

void BubbleScales(const BubbleCreature* creatures, int32_t count, int32_t index, float paired) {
    for (int32_t i = 0; i < count; ++i)
        SoldierTimeScale(creatures[i].creature, index, creatures[i].factor, paired);
}

} // namespace

void CombatCreature_Install(const CombatCreatureFields* fields) {
    g_fields = fields != nullptr ? *fields : kEngineFields;
    // The engine's batches stand for the engine's one-creature answers only.
    if (g_fields.bubbleCreatures == nullptr ||
        (g_fields.bubbleCreatures == &BubbleWalk &&
         (g_fields.firstCreature != &FirstCreature || g_fields.nextCreature != &NextCreature ||
          g_fields.position != &SoldierPosition)))
        g_fields.bubbleCreatures = &TableBubbleWalk;
    if (g_fields.setTimeScales == nullptr ||
        (g_fields.setTimeScales == &BubbleScales && g_fields.setTimeScale != &SoldierTimeScale))
        g_fields.setTimeScales = &TableBubbleScales;
}

const CombatCreatureFields& CombatCreature() {
    return g_fields;
}

float RandomGenRandimizer::Uniform() {
    TB_ASSERT(ScriptNodes_OnMainThread(), "the program-wide generator is drawn on the main thread");
    return Ranmar::Next(Ranmar_Global());
}

int32_t RandomGenRandimizer::UniformInt(int32_t n) {
    if (n < 1) return 0;
    const float x = float(n) * Uniform();
    // A float past the range converts undefined: clamp first.
    if (!(x >= 0.0f)) return 0;
    return x >= float(n - 1) ? n - 1 : int32_t(x);
}

ms::CreatureMeter* CreatureMeterRing_Find(ms::CreatureMeter* first, uint64_t name) {
    ms::CreatureMeter* meter = first;
    for (int32_t i = 0; meter != nullptr && i < kCreatureMeterCount; ++i) {
        if (meter->definition != nullptr && meter->Name() == name) return meter;
        meter = meter->next;
        if (meter == first) break;
    }
    return nullptr;
}
