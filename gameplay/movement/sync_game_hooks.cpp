// Synchronised moves over the game's creatures and objects: handles resolve through the object
// pool, a creature's record is the one bound to its soldier (a small table: few creatures take
// part at once), its moves are its move system's running moves, an object's clips are its animation client's
// players.
#include "anim/anm_anim_set.h"
#include "anim/anm_client.h"
#include "anim/tree/anm_player.h"
#include "core/system/engine_frame.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_transform.h"
#include "gameplay/movement/move_system.h"
#include "gameplay/movement/ms_move_detail.h"
#include "gameplay/movement/sync_move.h"

#include <cmath>

namespace ms {

namespace {

constexpr int32_t kClipPlayers = 4;

struct BoundRecord {
    const goSoldier* soldier;
    SyncMove* record;
};
constinit BoundRecord g_bound[kSyncBoundRecords] = {};
constinit int32_t g_boundCount = 0;

goGameObject* ObjectOf(uint64_t handle) {
    return handle != 0 ? GameObjectId_Resolve(handle) : nullptr;
}

goSoldier* SoldierOf(uint64_t handle) {
    goGameObject* object = ObjectOf(handle);
    if (object == nullptr || object->controller == nullptr ||
        object->controller->kind != kGoControllerCreature)
        return nullptr;
    return static_cast<goSoldier*>(object->controller); // the one concrete creature class
}

MoveSystem* SystemOf(uint64_t handle) {
    goSoldier* soldier = SoldierOf(handle);
    return soldier != nullptr ? soldier->moveSystem : nullptr;
}

// The OR of the running moves' flags.
uint32_t RunningMoveFlags(uint64_t creature) {
    const MoveSystem* system = SystemOf(creature);
    if (system == nullptr) return 0;
    uint32_t flags = 0;
    const PooledListNode* head = &system->moveInstances.head;
    for (const PooledListNode* node = head->next; node != head; node = node->next)
        flags |= static_cast<const MoveInstance*>(node->value)->moveFlags;
    return flags;
}

anmClient* ClientOf(uint64_t object) {
    goGameObject* o = ObjectOf(object);
    anmClient* client = o != nullptr ? anmClient_OfObject(o) : nullptr;
    return client != nullptr && client->set != nullptr ? client : nullptr;
}

int32_t PlayersOf(anmClient* client, int32_t index, anmPlayer** players) {
    int32_t found = 0;
    (void)client->FindAnimPlayers(client->set->FlatToId(uint32_t(index)), -1, players, kClipPlayers, &found);
    return found < kClipPlayers ? found : kClipPlayers;
}

void SetWorld(uint64_t handle, const Mat44& world) {
    goGameObject* object = ObjectOf(handle);
    if (object == nullptr) return;
    Mat44 parent, inverse;
    object->transform.node.GetParentWorldMatrix(&parent, true);
    Mat44_InverseAffine(&inverse, parent);
    Mat44::Mul(world, object->transform.local, inverse);
    TransformGeneration_Advance();
    object->transform.node.MarkChanged();
}

const SyncMoveHooks kMoveHooks = {
    .recordOf = [](uint64_t handle) -> SyncMove* { return SyncMove_RecordFor(SoldierOf(handle)); },
    .stopMoves =
        [](uint64_t creature) {
            if (MoveSystem* system = SystemOf(creature)) system->StopAllMoves();
        },
    .moveAdvancing =
        [](uint64_t creature) {
            const MoveSystem* system = SystemOf(creature);
            return system != nullptr && system->primaryMove != nullptr && system->primaryMove->time > 0.0f;
        },
    .moveSynchronised =
        [](uint64_t creature) { return (RunningMoveFlags(creature) & kSyncMoveSynchronised) != 0; },
    .playSyncMove =
        [](uint64_t leader, const void* request) {
            MoveSystem* system = SystemOf(leader);
            if (system == nullptr ||
                !system->PlayMove(false, nullptr, static_cast<const dc::tBranch*>(request), -1.0f, 0.0f,
                                  -1.0f, false))
                return;
            // The move a synchronised move starts is synchronised: its end ends the move.
            if (system->primaryMove != nullptr) system->primaryMove->moveFlags |= kSyncMoveSynchronised;
        },
};

const SyncAlignHooks kAlignHooks = {
    .moveFlags = &RunningMoveFlags,
    .identity = [](uint64_t creature) -> const void* {
        goSoldier* soldier = SoldierOf(creature);
        return soldier != nullptr ? soldier->spawnRecord : nullptr;
    },
    .worldMatrix =
        [](uint64_t handle, Mat44* out) {
            goGameObject* object = ObjectOf(handle);
            if (object == nullptr) return false;
            object->transform.GetWorldMatrix(out);
            return true;
        },
    .leaderMove =
        [](uint64_t creature, SyncLeaderMove* out) {
            const MoveSystem* system = SystemOf(creature);
            const MoveInstance* move = system != nullptr ? system->primaryMove : nullptr;
            if (move == nullptr) return false;
            out->clock.duration = move->duration;
            out->clock.time = move->time;
            out->clock.phase = move->duration > 0.0f ? move->time / move->duration : 0.0f;
            out->clock.reversed = move->reversed != 0;
            out->rate = move->rate;
            out->animation = move->move != nullptr ? move->move->AnimName : 0;
            return true;
        },
    .setMoveTime =
        [](uint64_t creature, float time) {
            MoveSystem* system = SystemOf(creature);
            if (system != nullptr && system->primaryMove != nullptr) system->primaryMove->time = time;
        },
    .setWorldMatrix = &SetWorld,
    .attachStiffness = [](uint64_t) { return 1.0f; },
    .frameTime =
        [](uint64_t creature) {
            const MoveSystem* system = SystemOf(creature);
            return system != nullptr ? detail::FrameStep(system) : 0.0f;
        },
    .frameNumber = [] { return int32_t(Engine_FrameNumber()); },
    .hasParentObject =
        [](uint64_t object) {
            goGameObject* o = ObjectOf(object);
            return o != nullptr && o->transform.node.parent != nullptr;
        },
    .objectTimeStep =
        [](uint64_t object) {
            anmClient* client = ClientOf(object);
            return client != nullptr ? client->GetFrameStep() : 0.0f;
        },
    .objectClip =
        [](uint64_t object, int32_t index, SyncObjectClip* out) {
            anmClient* client = ClientOf(object);
            anmPlayer* players[kClipPlayers];
            if (client == nullptr || PlayersOf(client, index, players) == 0) return false;
            out->duration = players[0]->Duration();
            out->time = players[0]->time;
            return true;
        },
    .setObjectClip =
        [](uint64_t object, int32_t index, float time, float rate) {
            anmClient* client = ClientOf(object);
            anmPlayer* players[kClipPlayers];
            const int32_t n = client != nullptr ? PlayersOf(client, index, players) : 0;
            for (int32_t i = 0; i < n; ++i) {
                players[i]->SetTime(time);
                players[i]->rate = rate;
            }
        },
    .clipDuration =
        [](uint64_t object, uint64_t nameHash, int32_t* index) {
            anmClient* client = ClientOf(object);
            const uint32_t flat = client != nullptr ? client->set->FindAnimIndex(nameHash) : kAnmNone;
            const anmAnimEntry* entry = flat != kAnmNone ? client->set->GetAnimation(flat) : nullptr;
            if (entry == nullptr) return -1.0f;
            *index = int32_t(flat);
            return entry->duration;
        },
    .playObjectClip =
        [](uint64_t object, uint64_t nameHash, float start, float blendTime) {
            anmClient* client = ClientOf(object);
            const uint32_t flat = client != nullptr ? client->set->FindAnimIndex(nameHash) : kAnmNone;
            if (flat == kAnmNone) return int32_t(-1);
            anmPlayer* players[kClipPlayers];
            const uint32_t started =
                client->PlayAnimByIndex(flat, players, kClipPlayers, true, true,
                                        blendTime > 0.0f ? blendTime : -1.0f, kAnmCurveLinear);
            for (uint32_t i = 0; i < started; ++i) players[i]->SetTime(start);
            return started > 0 ? int32_t(flat) : int32_t(-1);
        },
};

} // namespace

SyncMove* SyncMove_RecordFor(const goSoldier* soldier) {
    for (int32_t i = 0; soldier != nullptr && i < g_boundCount; ++i)
        if (g_bound[i].soldier == soldier) return g_bound[i].record;
    return nullptr;
}

bool SyncMove_Bind(const goSoldier* soldier, SyncMove* record) {
    if (soldier == nullptr) return false;
    for (int32_t i = 0; i < g_boundCount; ++i) {
        if (g_bound[i].soldier != soldier) continue;
        if (record != nullptr) {
            g_bound[i].record = record;
        } else {
            g_bound[i] = g_bound[--g_boundCount];
            g_bound[g_boundCount] = BoundRecord{};
        }
        return true;
    }
    if (record == nullptr) return true;
    if (g_boundCount >= kSyncBoundRecords) return false;
    g_bound[g_boundCount++] = BoundRecord{soldier, record};
    return true;
}

goSoldier* SyncMove_PartnerOf(goSoldier* soldier) {
    const SyncMove* record = SyncMove_RecordFor(soldier);
    return record != nullptr ? SoldierOf(record->GetSyncPartner()) : nullptr;
}

void SyncMove_BreakRunning(goSoldier* soldier) {
    SyncMove* record = SyncMove_RecordFor(soldier);
    if (record != nullptr && (record->IsStarted() || record->count > 0)) record->Break();
}

void SyncMove_InstallGameHooks() {
    SyncMoveHooks_Install(&kMoveHooks);
    SyncAlignHooks_Install(&kAlignHooks);
}

} // namespace ms
