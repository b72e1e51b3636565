#include "app/services/creatures/fight_services.h"

#include "app/boot/run_report.h"
#include "app/frame/frame_update.h"
#include "app/seams.h"
#include "app/services/creatures/fight_knowledge_services.h"
#include "core/system/debug_output.h"
#include "gameobjects/creatures/ai/fight/ai_fight_decisions.h"
#include "gameobjects/creatures/ai/go_ai_hooks.h"
#include "gameobjects/creatures/combat/attack_tokens.h"
#include "gameobjects/creatures/creature_hostility.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/health/creature_death.h"
#include "gameobjects/creatures/health/creature_health.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/soldier/creature_frame_seams.h"
#include "gameobjects/creatures/soldier/creature_turning.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"
#include "gameplay/pickups/attribute_scale.h"
#include "lua/api/ai/lua_ai.h"
#include "lua/api/creature/lua_creature.h"
#include "lua/clients/lua_client_base.h"
#include "lua/hooks/lua_hooks.h"
#include "lua/hooks/lua_object_hooks.h"
#include "lua/lua_api.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "platform/time/frame_clock.h"
#include "render/ren/culling/ren_spheres.h"

#include "anim/anm_client.h"
#include "anim/anm_named_driver.h"
#include "anim/anm_skeleton.h"
#include "gameobjects/creatures/ai/fight/ai_predicates.h"
#include "gameobjects/creatures/behaviour/bhvr_expr.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/player/player_stick.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "gameplay/ai/action_rank/action_rank.h"
#include "gameplay/camera/camera_view.h"
#include "gameplay/pickups/player_counters.h"
#include "gameplay/weapons/throwable.h"
#include "nav/wyp_nav_query.h"
#include "script/entity/entity_system.h"
#include "script/entity_server.h"
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace {

using S = eSeam;

// The books of the live creatures. A book is made for a creature with a player or AI controller
// the first frame the pass sees it, and goes with the creature.
struct Books {
    std::unordered_map<goSoldier*, std::unique_ptr<tFightSystem>> byCreature;
};
Books& FightBooks() {
    static Books books;
    return books;
}

tFightSystem* FightBookOf(goSoldier* creature) {
    Books& b = FightBooks();
    auto it = b.byCreature.find(creature);
    return it != b.byCreature.end() ? it->second.get() : nullptr;
}

bool FightsAtAll(goSoldier* creature) {
    goCreatureController* c = creature->GetController();
    return c != nullptr && (c->AsPlayer() != nullptr || c->AsAI() != nullptr);
}

Vec4 FightPosition(goSoldier* creature) {
    Vec4 at = Vec4_Zero();
    creature->GetWorldPosition(&at);
    return at;
}
float FightDistance(Vec4 a, Vec4 b) {
    const Vec4 d = Vec4_Sub(a, b);
    const float x = Vec4_GetX(d), y = Vec4_GetY(d), z = Vec4_GetZ(d);
    return std::sqrt(x * x + y * y + z * z);
}

TypedHandle FightIdentity(goSoldier* creature) {
    TypedHandle h = 0;
    creature->GetControllerHandle(&h);
    return h;
}

// The move system's target; an AI creature without a move system holds its target only as the
// AI's wanted target.
TypedHandle FightMoveTarget(const goSoldier* creature) {
    if (creature->moveSystem != nullptr) return creature->moveSystem->target.handle;
    const goCreatureController* c = creature->GetController();
    const goAI* ai = c != nullptr ? const_cast<goCreatureController*>(c)->AsAI() : nullptr;
    return ai != nullptr ? ai->wantedTarget : 0;
}

uint8_t FightTeam(goSoldier* creature) {
    const goCreatureController* c = creature->GetController();
    return c != nullptr ? c->GetTeam() : kCreatureTeamUnset;
}

bool FightOnScreen(goSoldier* creature) {
    const Vec4 at = FightPosition(creature);
    return Camera_IsSphereVisible(Vec4_Set(Vec4_GetX(at), Vec4_GetY(at), Vec4_GetZ(at), 1.0f));
}

float ScaledOf(goSoldier* creature, const dc::tModFloat& value) {
    return AttributeScale_Apply(creature, &value, nullptr);
}

bool PredFacts(goSoldier* creature, AICreatureFacts* out) {
    Mat44 world;
    creature->GetWorldMatrix(&world);
    for (int i = 0; i < 4; ++i) Vec4_Store(world.r[i], out->world[i]);
    Vec4_Store(creature->velocity, out->velocity);
    out->health = creature->GetHealth();
    out->maxHealth = creature->GetMaxHealth();
    out->capsuleRadius = creature->GetCapsuleRadius();
    out->moveTarget = FightMoveTarget(creature);
    const ms::MoveSystem* moves = creature->moveSystem;
    out->hasActiveMove = moves != nullptr && moves->activeList.count > 0 ? 1 : 0;
    out->moveItemCount = moves != nullptr ? moves->activeList.count : 0;
    out->invulnerable = (Creature_CombatFlags(creature) & kCmbtInvulnerable) != 0 ? 1 : 0;
    const goCreatureController* c = creature->GetController();
    out->isPlayer = c != nullptr && const_cast<goCreatureController*>(c)->AsPlayer() != nullptr ? 1 : 0;
    out->actionState = goSoldier_GetActionState(creature);
    out->dataGroup = creature->GetCreatureDataTag();
    out->movementState = creature->collisionMode;
    if (const goMoveInput* state = creature->GetMoveState()) {
        Vec4_Store(state->direction, out->moveVector[0]);
        Vec4_Store(state->desiredFacing, out->moveVector[1]);
    }
    if (moves != nullptr)
        for (int32_t i = 0; i < std::min(moves->activeList.count, kAIPredMoveKeys); ++i)
            out->moveItemKeys[i] = moves->activeList.items[i]->moveName;
    // Its entry of the per-soldier AI table (the action rank's last completed step): the bucket
    // byte first, then the rank; 0 for both without one.
    if (creature->gameObject != nullptr)
        if (const ActionRankEntry* e = SoldierTable_Find(GameObjectId_Of(creature->gameObject))) {
            out->aiTableByte = e->bucket;
            out->actionRank = e->rank;
        }
    out->indexByte = creature->indexByte;
    out->fallbackIndexByte = creature->fallbackIndexByte;
    // The motion flag that picks the held move vector is not kept (a row of the seam list).
    Seam(S::kAIPred_CreatureRecords);
    return true;
}

bool OwnerFacts(goSoldier* creature, tFightOwnerFacts* out) {
    out->identity = FightIdentity(creature);
    out->moveTarget = FightMoveTarget(creature);
    out->invulnerable = (Creature_CombatFlags(creature) & kCmbtInvulnerable) != 0 ? 1 : 0;
    out->team = FightTeam(creature);
    const Vec4 at = FightPosition(creature);
    out->position[0] = Vec4_GetX(at), out->position[1] = Vec4_GetY(at), out->position[2] = Vec4_GetZ(at);
    if (const dc::tSoldier* s = creature->SoldierRecord()) {
        out->baseFightWeightLimit = s->FightWeightLimit;
        out->baseProjectileWeightLimit = s->ProjectileWeightLimit;
        out->proximityWeightLimit = ScaledOf(creature, s->ProximityWeightLimit);
    }
    // The on-screen confirmation time, the obstruction tuning and the script's limit overrides
    // are the creature tuning's and the Lua creature API's.
    Seam(S::kFightBook_Tuning);
    return true;
}

bool AttackerFacts(goSoldier* creature, tFightAttackerFacts* out) {
    out->identity = FightIdentity(creature);
    out->excluded = (creature->stateWord & (1u << 21)) != 0 ? 1 : 0;
    goCreatureController* c = creature->GetController();
    goAI* ai = c != nullptr ? c->AsAI() : nullptr;
    out->isAI = ai != nullptr ? 1 : 0;
    out->moveTarget = FightMoveTarget(creature);
    out->team = FightTeam(creature);
    out->onScreen = FightOnScreen(creature) ? 1 : 0;
    const Vec4 at = FightPosition(creature);
    out->position[0] = Vec4_GetX(at), out->position[1] = Vec4_GetY(at), out->position[2] = Vec4_GetZ(at);
    if (ai != nullptr) {
        const FightIntent intent = goAI_GetFightIntent(ai);
        out->aggressiveRange = intent.aggressiveRange;
        out->desiredRadius = intent.desiredRadius;
        out->wantsAggressive = intent.desiredRadius == 1 ? 1 : 0;
        out->justFinishedAttack = ai->pendingAction == nullptr && ai->timeSinceAction == 0.0f ? 1 : 0;
    }
    if (const dc::tSoldier* s = creature->SoldierRecord())
        out->proximityWeight = int16_t(
            std::lround(std::fmax(-32768.0f, std::fmin(32767.0f, ScaledOf(creature, s->ProximityWeight)))));
    out->aggressivePriority = 15;
    // Its obstruction time comes from the book owner's fight knowledge (EvaluateAttackers).
    return true;
}

bool AgentFacts(goAI* ai, AIAgentFacts* out) {
    goSoldier* creature = ai->creature;
    if (creature == nullptr) return false;
    out->creature = creature;
    out->targetHandle = FightMoveTarget(creature);
    out->target = TypedHandle_GetSoldier(out->targetHandle);
    out->controllerHandle = FightIdentity(creature);
    if (out->target != nullptr)
        out->distance = FightDistance(FightPosition(out->target), FightPosition(creature));
    if (const ms::MoveSystem* moves = creature->moveSystem) {
        for (int32_t i = 0; i < moves->activeList.count; ++i) {
            const ms::ActiveMoveInfo* m = moves->activeList.items[i];
            out->anyActiveMove = 1;
            if ((m->moveFlags & 0x80000000u) != 0) out->anyBit31 = 1;
            if ((m->moveFlags & 0x40000000u) != 0)
                out->anyInterrupt = 1;
            else
                out->anyWithoutInterrupt = 1;
            if (m->moveName != 0) out->activeMoveHasKey = 1;
            if ((m->moveFlags & (0x40000u | 0x40000000u)) != 0 ||
                (m->move != nullptr && (m->move->Flags & 1u) != 0))
                out->holdFlags = 1;
        }
    }
    out->deadOrDying = creature->IsDeadOrDying() ? 1 : 0;
    out->available2 = creature->IsAvailable(2) ? 1 : 0;
    out->mayAct = 1; // the creature's can-act test and blocking state (a creature-record seam)
    out->lockingMove = 0;
    const Vec4 at = FightPosition(creature);
    out->visible = Camera_IsSphereVisible(
                       Vec4_Set(Vec4_GetX(at), Vec4_GetY(at), Vec4_GetZ(at), ai->GetCapsuleHalfWidth()))
                       ? 1
                       : 0;
    // The top bit of the target's soldier record's first flag byte: attacked unseen.
    const dc::tSoldier* targetRecord = out->target != nullptr ? out->target->SoldierRecord() : nullptr;
    out->targetIgnoresVisibility = targetRecord != nullptr && (targetRecord->Flags & 0x80u) != 0 ? 1 : 0;
    out->settingsKind = 0;
    out->attackDistanceThreshold = 0.0f;
    Seam(S::kAIPred_CreatureRecords);
    return true;
}

// A think's requests may run while the think runs (the level script's hooks post to an immediate
// queue), before the post-update clears the decision scratch: an intent set during this frame's
// think is held and written after the clear, as the think's requests are.
struct PendingIntent {
    FightIntent intent;
    uint32_t frame;
};
std::unordered_map<goAI*, PendingIntent>& PendingIntents() {
    static std::unordered_map<goAI*, PendingIntent> pending;
    return pending;
}
void (*g_runRequests)(goAI*) = nullptr;

void SetIntentAfterTheClear(goAI* ai, const FightIntent& intent) {
    if (!ai->IsThinkingThisFrame()) {
        goAI_SetFightIntent(ai, intent);
        return;
    }
    PendingIntents()[ai] = {intent, Frame_Number()};
}
void ApplyPendingIntent(goAI* ai) {
    auto& pending = PendingIntents();
    auto it = pending.find(ai);
    if (it == pending.end()) return;
    if (it->second.frame == Frame_Number()) goAI_SetFightIntent(ai, it->second.intent);
    pending.erase(it);
    if (pending.empty()) std::unordered_map<goAI*, PendingIntent>().swap(pending);
}

void UpdateBook(goSoldier* creature, float dt) {
    Books& b = FightBooks();
    tFightSystem* book = FightBookOf(creature);
    if (book == nullptr && FightsAtAll(creature)) {
        auto made = std::make_unique<tFightSystem>();
        made->Init(creature);
        book = made.get();
        b.byCreature.emplace(creature, std::move(made));
    }
    if (book == nullptr) return;
    // The book reads the last completed fight knowledge, then the next one starts.
    book->Update(FightKnowledgeServices_HolderOf(creature), dt);
    FightKnowledgeServices_Kick(creature, book, dt);
}

goSoldier* FightSoldierOfId(uint64_t id) {
    return LuaCreature_SoldierOfId(id);
}

} // namespace

namespace {

// The predicates' hooks into the world: joints and camera-target points, the main view's
// projection and each creature's on-screen timer, the navigation mesh, the spawn pools.

// One on-screen timer per creature, made the first time a predicate asks.
std::unordered_map<goSoldier*, float>& OnScreenTimers() {
    static std::unordered_map<goSoldier*, float> timers;
    return timers;
}

bool JointPosition(goSoldier* creature, uint64_t jointHash, float out[3]) {
    anmSkeleton* skeleton = creature->gameObject != nullptr ? creature->gameObject->skeleton : nullptr;
    const int32_t joint = skeleton != nullptr ? anmSkeleton_FindJointByHash(skeleton, jointHash) : -1;
    if (joint < 0) return false;
    Mat44 world;
    skeleton->GetJointWorldMatrix(&world, joint);
    out[0] = Vec4_GetX(world.r[3]), out[1] = Vec4_GetY(world.r[3]), out[2] = Vec4_GetZ(world.r[3]);
    return true;
}

// The main view: culled when a small sphere at the point lies outside it; else the point's
// normalised device coordinates (|2x / width|, |2y / height| of the screen-centred pixels).
bool ProjectToMainView(const float point[3], bool* culled, float* nx, float* ny) {
    // The view the renderer draws: view 1 while it is shown and a camera drives it.
    const camera::View* view = camera::GetView(1);
    if (view == nullptr || !view->Visible || view->CurrentClient == nullptr) return false;
    const Vec4 at = Vec4_Set(point[0], point[1], point[2], 1.0f);
    *culled = view->IsSphereCulledWorld(at, 0.01f);
    if (*culled) return true;
    const Vec4 clip = Mat44_Transform(at, view->ViewProjection);
    const float w = Vec4_GetW(clip);
    if (!(w > 0.0f)) { // on the camera's plane: nowhere on screen
        *culled = true;
        return true;
    }
    *nx = Vec4_GetX(clip) / w, *ny = Vec4_GetY(clip) / w;
    return true;
}

wypNavQueryFilter AcceptAll() {
    wypNavQueryFilter filter;
    filter.InitAcceptAll(); // every area cost 1
    return filter;
}

bool NavNearest(const float position[3], const float halfExtents[3], AINavPoint* out) {
    wypNavQuery query;
    const NavMeshLocation at =
        query.FindNearestPoint(Vec4_Set(position[0], position[1], position[2], 1.0f),
                               Vec4_Set(halfExtents[0], halfExtents[1], halfExtents[2], 0.0f), AcceptAll());
    if (at.polygon == 0) return false;
    *out = {{at.x, at.y, at.z}, at.polygon, at.graph};
    return true;
}

NavMeshLocation LocationOf(const AINavPoint& p) {
    NavMeshLocation at;
    at.x = p.position[0], at.y = p.position[1], at.z = p.position[2];
    at.polygon = p.polygon;
    at.graph = static_cast<wypGraphClient*>(const_cast<void*>(p.mesh));
    return at;
}

int32_t NavPath(const AINavPoint& from, const AINavPoint& to, float (*corners)[3], int32_t capacity) {
    constexpr int32_t kMost = 16;
    NavMeshLocation found[kMost];
    const int32_t n = std::min(wypNav_FindPath(LocationOf(from), LocationOf(to), AcceptAll(), found,
                                               std::min(capacity, kMost), nullptr),
                               std::min(capacity, kMost));
    for (int32_t i = 0; i < n; ++i)
        corners[i][0] = found[i].x, corners[i][1] = found[i].y, corners[i][2] = found[i].z;
    return std::max(n, 0);
}

// The free count of the pool serving the named client, looked up in the package of self's
// object; -1 when there is no such pool.
int32_t SpawnPoolCount(goSoldier* self, uint64_t clientHash) {
    wadContext* wad = self != nullptr && self->gameObject != nullptr
                          ? goGameObject_GetPackageContext(self->gameObject)
                          : nullptr;
    const goSpawnPool* pool = goSpawnPool_FindByHash(clientHash, wad);
    return pool != nullptr ? int32_t(std::min<uint32_t>(pool->free, INT32_MAX)) : -1;
}

// A level variable as entry 40 reads it: a number's integer, a truth value's 0 or 1.
int32_t LevelVariableOf(goSoldier*, const char* name) {
    uint64_t bits = 0;
    switch (LevelData_GetVariable(name, &bits, 0)) {
    case kSliFloat: {
        const float f = std::bit_cast<float>(uint32_t(bits));
        return std::isfinite(f) ? int32_t(std::clamp(std::trunc(f), -2147483648.0f, 2147483520.0f)) : 0;
    }
    case kSliInt:
        return int32_t(uint32_t(bits));
    case kSliBool:
        return bits != 0 ? 1 : 0;
    default:
        return 0;
    }
}

// Entry 91: the hook's answer as a number (a numeric text counts, as Lua's own conversion takes
// it), called as entry 90's is: with the creature, inside an immediate request scope (nested in
// a running think's scope, it installs nothing).
bool ScriptHookNumber(goSoldier* creature, const char* hook, float* out) {
    LuaSubObjectClient* sub = nullptr;
    LuaClientBase* client = creature->FindScriptClient(&sub);
    if (!LuaObjectScriptMayRun(client)) return false;
    const int height = lua_gettop(client->state);
    if (sub == nullptr && !LuaPushHookWithSoldier(client, creature, hook)) return false;
    ScopedLuaRequestQueueImmediate scope(client);
    scope.name = hook;
    std::string text;
    if (!LuaCallHookString(client, sub, hook, 0, height, &text) || text.empty()) return false;
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

bool MeetsRequirementRecord(goSoldier* creature, const AIRequirement& r, bool perform) {
    goCreatureController* c = creature->GetController();
    if (c == nullptr) return false;
    return perform ? c->CanPerformActionArgs(r.index, r.minimum, r.maximum, r.mask, r.mode)
                   : c->MeetsPickupRequirementArgs(r.index, r.minimum, r.maximum, r.mask, r.mode);
}

// Entry 92: the first throwable of the creature's attachments held in hand.
bool HeldThrowableDistance(goSoldier* creature, float* out) {
    const attachment::AttachmentSystem* system = attachment::AttachmentSystem_Of(creature);
    if (system == nullptr) return false;
    for (attachment::AttachmentIter it = attachment::AttachmentIter_Begin(system, 0); !it.AtEnd();
         it.Next()) {
        const attachment::tAttachment* a = it.Current();
        if (a == nullptr || a->kind != attachment::eKind::kThrowable || a->object == nullptr) continue;
        const auto* held = dynamic_cast<const attachment::tThrowable*>(a);
        if (held == nullptr || !held->IsInHand()) continue;
        Mat44 world;
        a->object->transform.GetWorldMatrix(&world);
        *out = FightDistance(world.r[3], FightPosition(creature));
        return true;
    }
    return false;
}

// The records the predicates read through the level's markers, variables and counters, the
// creature's attributes, controller and attachments, and its script.
void FightServices_InstallRecordPredicates(AIPredHooks* p) {
    p->meetsRequirement = &MeetsRequirementRecord;
    p->resourceCondition = [](goSoldier* creature, const void* record) {
        goCreatureController* c = creature->GetController();
        return c != nullptr && c->HasResourceInRange(static_cast<const dc::tResourceStatus*>(record));
    };
    p->heldThrowableDistance = &HeldThrowableDistance;
    p->groundDistance = [](goSoldier* creature, float* out) {
        if (creature->motionRecord == nullptr) return false;
        *out = creature->motionRecord->GroundHeight();
        return true;
    };
    p->playerSampleGap = [] { return goPlayer_Current() != nullptr && StickHistory_IsReleasing(); };
    p->hasMarker = [](goSoldier* creature, uint64_t id) {
        return creature->gameObject != nullptr &&
               Marker_FindByGameObjectAndId(creature->gameObject, id) != nullptr;
    };
    // A marker's linked entities are the zones its object stands in; data names a zone by its
    // object's name hash.
    p->markerHasEntity = [](goSoldier* creature, uint64_t nameHash) {
        const UIMarkerElement* marker =
            creature->gameObject != nullptr ? Marker_FindForGameObject(creature->gameObject) : nullptr;
        if (marker == nullptr) return false;
        for (const goGameObject* zone : marker->occupantObjects) {
            const goInstanceRecord* record =
                zone != nullptr ? goRecord_AsInstance(zone->parameters) : nullptr;
            if (record != nullptr && record->nameHash == nameHash) return true;
        }
        return false;
    };
    p->markerIdOf = [](goSoldier* creature, uint64_t* markerId) {
        const int64_t id =
            creature->gameObject != nullptr ? Marker_GetIdOfGameObject(creature->gameObject) : -1;
        *markerId = id >= 0 ? uint64_t(id) : 0;
        return id >= 0;
    };
    p->levelVariable = &LevelVariableOf;
    p->playerCounter = [](uint64_t hash) {
        const PlayerCounter* c = PlayerCounters_Lookup(hash);
        return c != nullptr ? c->value : 0;
    };
    // Entry 41: the value the creature's animation client holds under the name (no built-in
    // names are kept apart from the driver bank).
    p->attributeValue = [](goSoldier* self, uint64_t id) {
        anmClient* client = self->gameObject != nullptr ? anmClient_OfObject(self->gameObject) : nullptr;
        const anmNamedDriver* d =
            client != nullptr && client->drivers != nullptr ? client->drivers->Peek(id) : nullptr;
        return d != nullptr && std::isfinite(d->value[0]) ? d->value[0] : 0.0f;
    };
    p->scriptCondition = [](goSoldier* creature, const char* hook) { return creature->AskLuaHook(hook); };
    p->scriptValue = &ScriptHookNumber;
    p->attributeConditions = [](goSoldier* self, const void* status) {
        return AttributeCondition_Evaluate(self, nullptr, nullptr,
                                           static_cast<const dc::tAttributeStatus*>(status));
    };
}

void FightServices_InstallWorldPredicates(AIPredHooks* p) {
    p->jointPosition = &JointPosition;
    p->cameraTargetPoint = [](goSoldier* creature, float out[3]) {
        Vec4 at = Vec4_Zero();
        creature->GetCameraTargetPoint(&at);
        out[0] = Vec4_GetX(at), out[1] = Vec4_GetY(at), out[2] = Vec4_GetZ(at);
        return true;
    };
    p->projectToScreen = &ProjectToMainView;
    p->mainViewForward = [](float out[3]) {
        const camera::View* view = camera::GetView(1);
        if (view == nullptr || !view->Visible || view->CurrentClient == nullptr) return false;
        const Vec4 forward = Vec4_Neg(view->CameraMatrix.r[2]); // the view looks down its -z
        out[0] = Vec4_GetX(forward), out[1] = Vec4_GetY(forward), out[2] = Vec4_GetZ(forward);
        return true;
    };
    p->onScreenTimer = [](goSoldier* creature) { return &OnScreenTimers()[creature]; };
    p->navNearest = &NavNearest;
    p->navPath = &NavPath;
    p->spawnPoolCount = &SpawnPoolCount;
}

// The attack tokens' enemy facts: the main view and the navigation mesh answer; what the AI
// record and the creature kinds' tuning would give is not kept (the seam row), so an enemy has
// no AI record and is never engaged.
void FightServices_InstallAttackTokens() {
    AttackEnemyHooks h{};
    h.aiRecord = [](goSoldier*, AttackEnemyAIRecord*) {
        Seam(S::kCombat_AttackTokenFacts);
        return false;
    };
    h.navigable = [](Vec4 from, Vec4 to) {
        const float a[3] = {Vec4_GetX(from), Vec4_GetY(from), Vec4_GetZ(from)};
        const float b[3] = {Vec4_GetX(to), Vec4_GetY(to), Vec4_GetZ(to)};
        const float extents[3] = {2.0f, 4.0f, 2.0f};
        AINavPoint pa, pb;
        float corners[16][3];
        return NavNearest(a, extents, &pa) && NavNearest(b, extents, &pb) && NavPath(pa, pb, corners, 16) > 0;
    };
    h.sphereVisible = &Camera_IsSphereVisible;
    AttackTokens_InstallEnemyHooks(&h);
}

void FightServices_DropGoneTimers(const std::unordered_set<goSoldier*>& live) {
    auto& timers = OnScreenTimers();
    std::erase_if(timers, [&](const auto& entry) { return live.count(entry.first) == 0; });
    if (timers.empty()) std::unordered_map<goSoldier*, float>().swap(timers);
}

void FightServices_ReleaseTimers() {
    std::unordered_map<goSoldier*, float>().swap(OnScreenTimers());
}

} // namespace

tFightSystem* FightServices_BookOf(goSoldier* creature) {
    return creature != nullptr ? FightBookOf(creature) : nullptr;
}

void FightServices_FramePass() {
    // Books of creatures that have gone are dropped (a new creature at the same address gets a
    // new one).
    Books& b = FightBooks();
    std::unordered_set<goSoldier*> live;
    for (goSoldier* s = SoldierList_First(); s != nullptr; s = SoldierList_Next(s)) live.insert(s);
    if (!b.byCreature.empty()) {
        std::erase_if(b.byCreature, [&](const auto& entry) { return live.count(entry.first) == 0; });
        if (b.byCreature.empty())
            std::unordered_map<goSoldier*, std::unique_ptr<tFightSystem>>().swap(b.byCreature);
    }
    FightServices_DropGoneTimers(live);
    AIPredicateTimers_Advance();
}

void AIPredicateTimers_Advance() {
    AIDecision_CountDownGlobal();
}

void FightServices_Release() {
    // Every book and held intent goes, with the containers' own blocks (the heaps are checked
    // at exit).
    std::unordered_map<goSoldier*, std::unique_ptr<tFightSystem>>().swap(FightBooks().byCreature);
    std::unordered_map<goAI*, PendingIntent>().swap(PendingIntents());
    FightServices_ReleaseTimers();
}

void FightServices_Install() {
    AIPredHooks p{};
    p.resolve = &TypedHandle_GetSoldier;
    p.facts = &PredFacts;
    p.fightSystem = &FightServices_BookOf;
    p.hostile = [](goSoldier* a, goSoldier* b) { return Creature_IsHostileTo(a, b); };
    p.nearby = [](goSoldier* self, float radius, goSoldier** out, int32_t capacity) {
        const Vec4 at = FightPosition(self);
        int32_t n = 0;
        for (goSoldier* s = SoldierList_First(); s != nullptr && n < capacity; s = SoldierList_Next(s))
            if (s != self && FightDistance(FightPosition(s), at) <= radius) out[n++] = s;
        return n;
    };
    p.playerTarget = []() -> goSoldier* {
        goPlayer* player = goPlayer_Current();
        return player != nullptr && player->creature != nullptr
                   ? TypedHandle_GetSoldier(FightMoveTarget(player->creature))
                   : nullptr;
    };
    p.sphereVisible = [](const float c[3], float r) {
        return Camera_IsSphereVisible(Vec4_Set(c[0], c[1], c[2], r));
    };
    p.frameStep = [] { return FrameClock_TimeGroupStep(0); };
    FightServices_InstallWorldPredicates(&p);
    FightServices_InstallRecordPredicates(&p);
    FightServices_InstallMovementPredicates(&p);
    p.knowledgeEntry = &FightKnowledgeServices_EntryFor;
    AIPredHooks_Install(&p);

    tFightHooks f{};
    f.resolve = &TypedHandle_GetSoldier;
    f.ownerFacts = &OwnerFacts;
    f.attackerFacts = &AttackerFacts;
    f.collectAICreatures = [](goSoldier** out, int32_t capacity) {
        goAI* all[256];
        const int32_t n = goAI::CollectAll(all, std::min(capacity, 256));
        int32_t k = 0;
        for (int32_t i = 0; i < n; ++i)
            if (all[i]->creature != nullptr) out[k++] = all[i]->creature;
        return k;
    };
    f.hostile = &Faction_IsHostile;
    f.aiIdle = [] {
        const LuaAIServices& s = LuaAIServices_Get();
        return s.aiIdleActive != nullptr && s.aiIdleActive();
    };
    f.obstructionTime = [](const void* knowledge, goSoldier* attacker) {
        return FightKnowledgeServices_ObstructionTime(static_cast<const FightKnowledge*>(knowledge),
                                                      attacker);
    };
    tFightHooks_Install(&f);
    FightServices_InstallAttackTokens();

    AIDecisionHooks d{};
    d.scale = [](goSoldier* self, const void* record) {
        return AttributeScale_Apply(self, static_cast<const dc::tModFloat*>(record), nullptr);
    };
    d.globalStep = [] { return FrameClock_TimeGroupStep(0); };
    d.dataGroup = [](goSoldier* self) { return self->GetCreatureDataTag(); };
    AIDecisionHooks_Install(&d);

    AIAgentHooks a{};
    a.facts = &AgentFacts;
    a.fightSystem = &FightServices_BookOf;
    a.objectIdOf = [](goSoldier* s) -> uint64_t {
        return s != nullptr && s->gameObject != nullptr ? GameObjectId_Of(s->gameObject) : 0;
    };
    a.creatureOfId = &FightSoldierOfId;
    a.playMove = [](goAI*, const void*) { Seam(S::kAIFrame_FollowUp); };
    AIAgentHooks_Install(&a);

    AIRequestHooks r{};
    r.aiOfId = &AIRequest_ResolveAI;
    r.soldierOfId = &FightSoldierOfId;
    r.stateFlags = [](goSoldier* s) { return &s->stateWord; };
    r.mood = [](goSoldier* s) { return s->moodMask; };
    r.setMood = &goSoldier_SetMood;
    AIRequestHooks_Install(&r);

    // The creature frame refreshes every book; the AI frame counts its own cooldowns down and
    // completes its actions.
    CreatureFrameSeamHooks frame = CreatureFrameSeams_Installed();
    frame.fightBookUpdate = &UpdateBook;
    CreatureFrameSeams_Install(&frame);
    goAIHooks ai = goAIHooks_Installed();
    g_runRequests = ai.runRequests;
    ai.runRequests = [](goAI* a2) {
        // A think withdraws the AI from fight knowledge unless its requests send inputs again.
        FightKnowledgeServices_ClearForThink(a2);
        if (g_runRequests != nullptr) g_runRequests(a2);
        ApplyPendingIntent(a2);
        FightKnowledgeServices_ApplyHeld(a2);
    };
    ai.countCooldowns = [](goAI* a2, float step) { AIDecision_CountDown(step, &a2->ownCooldowns); };
    ai.completeAction = &goAI_CommitDTreeSlotNow;
    ai.actionFinished = &goAI_IsActionFinished;
    ai.targetIgnoresVisibility = &goAI_TargetIgnoresVisibility;
    goAIHooks_Install(&ai);
    goCreatureSeamHooks seams = goCreatureSeams_Installed();
    seams.commitDTreeSlot = &goAI_CommitDTreeSlotNow;
    goCreatureSeams_Install(&seams);

    // "AI:RunDTree", its commit, and AI:SetFightIntent's record.
    LuaAIServices s = LuaAIServices_Get();
    s.runningSlot = [](goAI* a2) { return a2->pendingAction; };
    s.decisionHoldTime = [](goAI* a2) { return a2->followUpAction != nullptr ? a2->followUpDelay : 0.0f; };
    s.targetLacksAttackSlot = &goAI_TargetListsNonAggressive;
    s.evaluateTree = [](goAI* a2, const void* tree, float recovery, DTreeSlotResult* out) {
        return goAI_ChooseAction(a2, out, static_cast<const uint8_t*>(tree), recovery);
    };
    s.commitSlot = [](goAI* a2, const DTreeSlotResult& result) {
        const void* before = a2->pendingAction;
        goAI_ApplyDecision(a2, result);
        if (a2->pendingAction == nullptr || a2->pendingAction == before || a2->creature == nullptr) return;
        // The run report: the action taken, and the slot it holds on its target's book.
        const char* name = nullptr;
        std::memcpy(&name, static_cast<const uint8_t*>(a2->pendingAction) + kAIActionName, sizeof name);
        goSoldier* target = TypedHandle_GetSoldier(FightMoveTarget(a2->creature));
        const tFightSystem* book = target != nullptr ? FightServices_BookOf(target) : nullptr;
        RunReport_Line(
            "AI decision: %s takes '%s'; %s's fight book: %d slots, fight weight %d of %d",
            a2->creature->debugName, name != nullptr ? name : "?",
            target != nullptr ? target->debugName : "nothing", book != nullptr ? book->fightSlotCount : 0,
            book != nullptr ? book->GetUsedFightWeight() : 0, book != nullptr ? book->fightWeightLimit : 0);
    };
    s.evalDecision = [](goAI* a2, const void* decision, TypedHandle target) {
        return bhvrExpr_EvalCondition(static_cast<const AICondition*>(decision), a2->creature, &target);
    };
    static void (*s_previous)(goAI*, int32_t, const void*) = nullptr;
    s_previous = s.setFightRecord;
    s.setFightRecord = [](goAI* a2, int32_t which, const void* record) {
        if (which == kLuaAIFightIntent)
            SetIntentAfterTheClear(a2, *static_cast<const FightIntent*>(record));
        else if (which == kLuaAIFightKnowledge)
            FightKnowledgeServices_SetInput(a2, *static_cast<const FightKnowledgeInput*>(record));
        else if (which == kLuaAICombatTarget)
            a2->wantedTarget = *static_cast<const TypedHandle*>(record); // the move target after a think
        else if (s_previous != nullptr)
            s_previous(a2, which, record);
    };
    LuaAIServices_Set(&s);
}
