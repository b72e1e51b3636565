// Synchronised moves over the game's creatures and objects: handles resolve through the object
// pool, a creature's record is the one bound to its soldier (a small table: few creatures take
// part at once), its moves are its move system's running moves, its motion record hangs it on
// the reference, an object's clips are its animation client's players, and every side's shapes
// in a world share the move's collision group.
#include "anim/anm_anim_set.h"
#include "anim/anm_client.h"
#include "anim/anm_skeleton.h"
#include "anim/tree/anm_player.h"
#include "cinematics/script_anims.h"
#include "core/math/mat44.h"
#include "core/memory/frame_stack.h"
#include "core/reflection/half_float.h"
#include "core/system/debug_output.h"
#include "core/system/engine_frame.h"
#include "core/text/string_hash.h"
#include "engine/physics/collision_client.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_transform.h"
#include "gameobjects/player/player_seams.h"
#include "gameplay/movement/branches/branch_records.h"
#include "gameplay/movement/branches/branch_select.h"
#include "gameplay/movement/locomotion.h"
#include "gameplay/movement/motion_state.h"
#include "gameplay/movement/move_command.h"
#include "gameplay/movement/move_system.h"
#include "gameplay/movement/movement_seams.h"
#include "gameplay/movement/ms_move_detail.h"
#include "gameplay/movement/sync_move.h"
#include "lua/hooks/lua_creature_hooks.h"
#include "lua/hooks/lua_object_hooks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace ms {

namespace {

constexpr int32_t kClipPlayers = 4;
constexpr char kSyncAnimCompleteHook[] = "OnSyncAnimComplete";
constexpr char kSyncJointName[] = "SynchJoint";

struct BoundRecord {
    const goSoldier* soldier;
    SyncMove* record;
};
constinit BoundRecord g_bound[kSyncBoundRecords] = {};
constinit int32_t g_boundCount = 0;
// Records for soldiers a synchronised branch starts with that have none bound: an idle one is
// taken back when another is needed, a soldier's own goes with its move system.
SyncMove g_pooled[kSyncBoundRecords];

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

anmSkeleton* SkeletonOf(uint64_t handle) {
    goGameObject* object = ObjectOf(handle);
    return object != nullptr ? object->skeleton : nullptr;
}

int16_t JointNamed(uint64_t handle, uint64_t nameHash) {
    const anmSkeleton* skeleton = SkeletonOf(handle);
    const int32_t joint = skeleton != nullptr && nameHash != 0 ? skeleton->FindJointByHash(nameHash) : -1;
    return joint >= 0 && joint < INT16_MAX ? int16_t(joint) : int16_t(-1);
}

// The joint's pose in the object's frame (its chain, then the model's root offset), rigid, its
// translation scaled by the creature's size.
bool JointMatrix(uint64_t handle, int16_t joint, Mat44* out) {
    anmSkeleton* skeleton = SkeletonOf(handle);
    if (skeleton == nullptr || skeleton->matrices == nullptr || joint < 0 || joint >= skeleton->jointCount)
        return false;
    Mat44 chain, root, pose;
    skeleton->ComputeJointModelMatrix(&chain, joint);
    skeleton->GetRootOffsetMatrix(&root);
    Mat44::Mul(chain, pose, root);
    Mat44_OrthonormalizeRows(out, pose);
    goSoldier* soldier = SoldierOf(handle);
    const float size = soldier != nullptr ? soldier->GetUniformScale() : 1.0f;
    const Vec4 t = out->r[3];
    out->r[3] = Vec4_Set(Vec4_GetX(t) * size, Vec4_GetY(t) * size, Vec4_GetZ(t) * size, 1.0f);
    return true;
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

constexpr uint8_t kMotionAttachFixed = 0x10; // follow the record's own transform

// The request header the creature's motion frame reads; null without a motion record.
MotionRequestHeader* MotionHeaderOf(uint64_t creature) {
    goSoldier* soldier = SoldierOf(creature);
    CreatureMotionRecord* record = soldier != nullptr ? soldier->motionRecord : nullptr;
    if (record == nullptr) return nullptr;
    return record->requestOwner != nullptr ? &record->requestOwner->header : &record->header;
}

void DropAttachment(MotionRequestHeader* header) {
    header->attachParent = nullptr;
    header->parentJoint = -1;
    header->ownJoint = -1;
    header->attachFlags &= 0xE0;
}

// The creature hangs on the reference creature's record, or on the alignment's frame; what it
// was turning or walking toward, and a push, end. A reference without a record of its own lends
// its frame of this tick.
bool AttachMotion(uint64_t creature, const SyncAttachment& attachment) {
    goSoldier* soldier = SoldierOf(creature);
    CreatureMotionRecord* record = soldier != nullptr ? soldier->motionRecord : nullptr;
    MotionRequestHeader* header = MotionHeaderOf(creature);
    if (record == nullptr || header == nullptr) return false;
    const goSoldier* reference = attachment.fixed ? nullptr : SoldierOf(attachment.parent);
    CreatureMotionRecord* parent = reference != nullptr ? reference->motionRecord : nullptr;
    DropAttachment(header);
    header->attachFlags = uint8_t(header->attachFlags | (attachment.follow & 0x0F));
    if (parent != nullptr && parent != record) {
        header->attachParent = parent;
        header->parentJoint = attachment.parentJoint;
        header->ownJoint = attachment.ownJoint;
    } else {
        record->attachTransform = attachment.frame;
        header->attachFlags |= kMotionAttachFixed;
    }
    header->mode &= uint8_t(~(kMotionModeTurnToYaw | kMotionModeMoveToPoint));
    header->turnTimeLeft = header->moveTimeLeft = 0.0f;
    header->pushTimeLeft = header->pushTotal = 0.0f;
    return true;
}

// Every collision client of the object in a world takes the group, its body too.
void SetCollisionGroup(uint64_t handle, int16_t group) {
    goGameObject* object = ObjectOf(handle);
    for (goClient* c = object != nullptr ? object->FirstClient(kCollisionServerId) : nullptr; c != nullptr;
         c = c->objectLink) {
        auto* client = static_cast<CollisionClient*>(c);
        if (client->InWorld()) client->SetGroupId0(group);
    }
}

// A move played as a synchronised move through a default branch of its own.
bool PlayMoveOf(MoveSystem* system, const dc::tMove* move, float startPos) {
    Branch branch;
    branch.Move = const_cast<dc::tMove*>(move);
    // The start is the branch's half float as the move system reads it.
    branch.StartPos.bits = HalfFromFloat(startPos);
    return MoveSystem_PlaySynchronised(system, &branch, Half(branch.StartPos));
}

struct OpponentMoveSet {
    const void* moveData;
    const SyncOpponentMove* moves;
    int32_t count;
};
constinit OpponentMoveSet g_opponentSets[kSyncOpponentMoveSets] = {};
constinit int32_t g_opponentSetCount = 0;

const dc::tMove* OpponentMoveOf(const goSoldier* partner, const void* identity, uint64_t nameHash) {
    const void* data =
        partner != nullptr && partner->moveSystem != nullptr ? partner->moveSystem->moveData : nullptr;
    if (data == nullptr || identity == nullptr) return nullptr;
    for (int32_t i = 0; i < g_opponentSetCount; ++i) {
        if (g_opponentSets[i].moveData != data) continue;
        for (int32_t k = 0; k < g_opponentSets[i].count; ++k) {
            const SyncOpponentMove& entry = g_opponentSets[i].moves[k];
            if (entry.identity == identity && entry.move != nullptr && entry.move->MoveName == nameHash)
                return entry.move;
        }
    }
    return nullptr;
}

// The participant's move for its role in the leader's (the leader's move name continued with
// "_<role>", else the leader's move name) at the leader's phase. Its branch is the leader's
// request, the branch the leader's move started from, made a plain one for the participant's
// move: a synchronised type would start a second move from the participant, and a bank id, a
// cached position or an end-only flag would keep the move from playing at that phase.
void PlayRoleMove(uint64_t leader, uint64_t participant, int32_t role) {
    goSoldier* leaderSoldier = SoldierOf(leader);
    const MoveSystem* leaderSystem = leaderSoldier != nullptr ? leaderSoldier->moveSystem : nullptr;
    const MoveInstance* leading = leaderSystem != nullptr ? leaderSystem->primaryMove : nullptr;
    goSoldier* partner = SoldierOf(participant);
    MoveSystem* system = partner != nullptr ? partner->moveSystem : nullptr;
    if (leading == nullptr || leading->move == nullptr || system == nullptr) return;
    const uint64_t name = leading->move->MoveName;
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_%d", role);
    const dc::tMove* move =
        SyncMove_FindPartnerMove(StringHash64NoCase(suffix, name), leaderSoldier, partner);
    if (move == nullptr) move = SyncMove_FindPartnerMove(name, leaderSoldier, partner);
    if (move == nullptr) return;
    float phase = leading->duration > 0.0f ? leading->time / leading->duration : 0.0f;
    phase = std::clamp(phase, 0.0f, 1.0f);
    if (leading->reversed != 0) phase = 1.0f - phase;
    Branch branch;
    const dc::tBranch* request = leading->StartBranch();
    if (MoveCommand_SizeOfKind(request->Type) >= sizeof(dc::tBranch))
        std::memcpy(static_cast<dc::tBranch*>(&branch), request, sizeof(dc::tBranch));
    branch.Type = kTNormal;
    branch.Move = const_cast<dc::tMove*>(move);
    branch.MoveID = -1;
    branch.CacheCurrentMovePos = 0;
    branch.UseCachedMovePos = 0;
    branch.Flags &= ~(kFBranchNavigation | kFBranchNothing);
    branch.StartPos.bits = HalfFromFloat(phase);
    (void)MoveSystem_PlaySynchronised(system, &branch, Half(branch.StartPos));
}

// The end of a synchronised move as the creature's branches see it: a request on the end event
// without actors, its branch played. Inside one of the creature's own plays (a start breaking
// its running synchronised move) the branch waits in the queue that play runs as it ends.
void ExecuteEndRequest(uint64_t creature, int32_t event) {
    goSoldier* soldier = SoldierOf(creature);
    MoveSystem* system = soldier != nullptr ? soldier->moveSystem : nullptr;
    if (system == nullptr) return;
    MoveRequest request;
    InitMoveContext(&request, soldier, nullptr, event);
    if (!MoveSystem_IsPlaying(system)) {
        (void)request.Execute(kExecutePlay);
        return;
    }
    const dc::tBranch* chosen = request.Execute(kExecuteChooseOnly);
    QueuedMoveRequest queued;
    if (chosen == nullptr || !MakeRequest(&queued, kMoveSourceController, chosen)) return;
    if (!system->QueueRequest(queued))
        tb::DebugPrintf("sync move: %s's end branch dropped, its move queue is full\n",
                        soldier->gameObject != nullptr ? soldier->gameObject->GetName() : "?");
}

const SyncMoveHooks kMoveHooks = {
    .recordOf = [](uint64_t handle) -> SyncMove* { return SyncMove_RecordFor(SoldierOf(handle)); },
    // A plain object neither receives nor is named as the other creature.
    .send =
        [](uint64_t from, uint64_t to, int32_t message) {
            if (goSoldier* receiver = SoldierOf(to))
                (void)goCreature_SendMessage(receiver, message, SoldierOf(from));
        },
    .hasController =
        [](uint64_t creature) {
            const goSoldier* soldier = SoldierOf(creature);
            return soldier != nullptr && soldier->GetController() != nullptr && goPlayer_Current() != nullptr;
        },
    .executeRequest = &ExecuteEndRequest,
    .stopMoves =
        [](uint64_t creature) {
            if (MoveSystem* system = SystemOf(creature)) system->StopAllMoves();
        },
    .playRoleMove = &PlayRoleMove,
    .setCollisionGroup = &SetCollisionGroup,
    .detach =
        [](uint64_t creature) {
            if (MotionHeaderOf(creature) != nullptr) DropAttachment(MotionHeaderOf(creature));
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
            (void)MoveSystem_PlaySynchronised(SystemOf(leader), static_cast<const dc::tBranch*>(request),
                                              -1.0f);
        },
    .playNamedMove =
        [](uint64_t creature, uint64_t moveName, float start, uint64_t opponent) {
            goSoldier* soldier = SoldierOf(creature);
            MoveSystem* system = soldier != nullptr ? soldier->moveSystem : nullptr;
            const dc::tMove* move = nullptr;
            if (system != nullptr)
                move = opponent != 0 ? SyncMove_FindPartnerMove(moveName, SoldierOf(opponent), soldier)
                                     : system->FindMoveByName(moveName);
            if (move == nullptr) return false;
            // From `start` seconds as a phase of the move's length, else from its own start.
            const float duration = Half(move->Duration);
            float phase = -1.0f;
            if (start > 0.0f && duration > 0.0f && std::isfinite(start))
                phase = start / duration - std::floor(start / duration);
            return PlayMoveOf(system, move, phase);
        },
};

const SyncAlignHooks kAlignHooks = {
    .moveFlags = &RunningMoveFlags,
    .identity = [](uint64_t creature) -> const void* {
        goSoldier* soldier = SoldierOf(creature);
        return soldier != nullptr ? soldier->spawnRecord : nullptr;
    },
    .candidateJoints =
        [](uint64_t leader, uint64_t out[2]) {
            const MoveSystem* system = SystemOf(leader);
            if (system == nullptr) return;
            const PooledListNode* head = &system->moveInstances.head;
            for (const PooledListNode* node = head->next; node != head; node = node->next) {
                const auto& state = static_cast<const MoveInstance*>(node->value)->actionState;
                if (out[0] == 0) out[0] = state.masterSynchJoint;
                if (out[1] == 0) out[1] = state.slaveSynchJoint;
            }
        },
    .jointNamed = &JointNamed,
    .worldMatrix =
        [](uint64_t handle, Mat44* out) {
            goGameObject* object = ObjectOf(handle);
            if (object == nullptr) return false;
            object->transform.GetWorldMatrix(out);
            return true;
        },
    .movedFrame =
        [](uint64_t creature) {
            const goSoldier* soldier = SoldierOf(creature);
            return soldier != nullptr && soldier->motionFrame != kSoldierNeverMoved
                       ? int32_t(soldier->motionFrame)
                       : int32_t(-1);
        },
    // The skeleton's root motion: what the pose application took out of the zero joint and
    // nothing has composed into the creature's placement yet.
    .pendingRoot =
        [](uint64_t creature, Mat44* out) {
            const anmSkeleton* skeleton = SkeletonOf(creature);
            if (skeleton == nullptr || skeleton->zeroJoint < 0) return false;
            *out = skeleton->rootMotion;
            return true;
        },
    .jointMatrix = &JointMatrix,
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
            // Read per move: a move's own tween is what its objects' clips blend in with.
            out->blendTime = move->move != nullptr ? Half(move->move->TweenTime) : 0.0f;
            return true;
        },
    .setMoveTime =
        [](uint64_t creature, float time) {
            MoveSystem* system = SystemOf(creature);
            if (system != nullptr && system->primaryMove != nullptr) system->primaryMove->time = time;
        },
    .attach = &AttachMotion,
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
    .syncJoint = [](uint64_t handle) { return JointNamed(handle, StringHash64NoCase(kSyncJointName)); },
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
            anmPlayArgs args;
            args.client = client;
            args.animationHash = nameHash;
            // Set a frame early and ticked at once: the clip shows its start in this frame.
            args.flags = kAnmPlayTickNow;
            args.startTime = start;
            args.blendTime = blendTime > 0.0f ? blendTime : -1.0f;
            return anmPlayArgs::PlayOnClient(args, client) ? int32_t(flat) : int32_t(-1);
        },
    .wantsCompletion =
        [](uint64_t object) {
            goGameObject* o = ObjectOf(object);
            LuaSubObjectClient* subObject = nullptr;
            LuaClientBase* client = o != nullptr ? LuaFindGameObjectClient(o, &subObject) : nullptr;
            return client != nullptr && LuaObjectScriptMayRun(client);
        },
    // Protected, in an immediate request scope; what the script allocates for the frame goes
    // back with the call.
    .notifyComplete =
        [](uint64_t object) {
            goGameObject* o = ObjectOf(object);
            if (o == nullptr) return;
            tb::ScopedStandardBookmarkAllocator mark;
            CallCreatureHook(o, kSyncAnimCompleteHook);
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

bool SyncMove_SetOpponentMoves(const void* moveData, const SyncOpponentMove* moves, int32_t count) {
    if (moveData == nullptr) return false;
    if (moves == nullptr || count < 0) count = 0;
    for (int32_t i = 0; i < g_opponentSetCount; ++i) {
        if (g_opponentSets[i].moveData != moveData) continue;
        if (count > 0)
            g_opponentSets[i] = OpponentMoveSet{moveData, moves, count};
        else
            g_opponentSets[i] = g_opponentSets[--g_opponentSetCount];
        return true;
    }
    if (count == 0) return true;
    if (g_opponentSetCount >= kSyncOpponentMoveSets) {
        tb::DebugPrintf("sync move: %d move sets have moves against particular leaders; one more gets none\n",
                        kSyncOpponentMoveSets);
        return false;
    }
    g_opponentSets[g_opponentSetCount++] = OpponentMoveSet{moveData, moves, count};
    return true;
}

const dc::tMove* SyncMove_FindPartnerMove(uint64_t nameHash, const goSoldier* leader,
                                          const goSoldier* partner) {
    if (partner == nullptr || partner->moveSystem == nullptr) return nullptr;
    if (const dc::tMove* against =
            OpponentMoveOf(partner, leader != nullptr ? leader->spawnRecord : nullptr, nameHash))
        return against;
    return partner->moveSystem->FindMoveByName(nameHash);
}

void SyncMove_BreakRunning(goSoldier* soldier) {
    SyncMove* record = SyncMove_RecordFor(soldier);
    if (record != nullptr && (record->IsStarted() || record->count > 0)) record->Break();
}

namespace {

bool Pooled(const SyncMove* record) {
    return record >= g_pooled && record < g_pooled + kSyncBoundRecords;
}

const goSoldier* BoundSoldierOf(const SyncMove* record) {
    for (int32_t i = 0; i < g_boundCount; ++i)
        if (g_bound[i].record == record) return g_bound[i].soldier;
    return nullptr;
}

// The soldier's record, a pooled one bound to it when it has none: a free one, else an idle one
// taken from a soldier other than `keep`; null when none is left or the table is full.
SyncMove* RecordForStart(goSoldier* soldier, const goSoldier* keep) {
    if (SyncMove* bound = SyncMove_RecordFor(soldier)) return bound;
    const uint64_t self =
        soldier != nullptr && soldier->gameObject != nullptr ? GameObjectId_Of(soldier->gameObject) : 0;
    if (self == 0) return nullptr;
    SyncMove* chosen = nullptr;
    for (SyncMove& record : g_pooled)
        if (BoundSoldierOf(&record) == nullptr) {
            chosen = &record;
            break;
        }
    for (int32_t i = 0; chosen == nullptr && i < kSyncBoundRecords; ++i) {
        const goSoldier* holder = BoundSoldierOf(&g_pooled[i]);
        if (holder == keep || g_pooled[i].IsStarted() || g_pooled[i].IsLinked()) continue;
        (void)SyncMove_Bind(holder, nullptr);
        chosen = &g_pooled[i];
    }
    if (chosen != nullptr) {
        *chosen = SyncMove(self);
        if (SyncMove_Bind(soldier, chosen)) return chosen;
    }
    tb::DebugPrintf("sync move: no record for %llu\n", static_cast<unsigned long long>(self));
    return nullptr;
}

} // namespace

SyncMove* SyncMove_RecordForStart(goSoldier* soldier) {
    return RecordForStart(soldier, soldier);
}

SyncMove* SyncMove_RecordForStart(goSoldier* soldier, const goSoldier* keep) {
    return RecordForStart(soldier, keep);
}

void SyncMove_ReleasePooled(goSoldier* soldier) {
    SyncMove* record = SyncMove_RecordFor(soldier);
    if (!Pooled(record)) return;
    record->Reset();
    (void)SyncMove_Bind(soldier, nullptr);
}

void SyncMove_StartBranch(goSoldier* owner, const dc::tBranch* branch, const Mat44& start) {
    if (owner == nullptr || branch == nullptr || branch->Type != kTSynch || owner->moveSystem == nullptr)
        return;
    SyncMove* record = RecordForStart(owner, owner);
    if (record == nullptr) return;
    const auto* synch = static_cast<const dc::tBranchSynch*>(branch);
    SyncRequest request;
    request.flags = synch->SynchFlags;
    request.partnerMove = synch->SynchMove;
    request.moveName = branch->Move != nullptr ? branch->Move->MoveName : 0;
    const float value = Half(synch->SynchStartPos);
    request.start = value == -2.0f ? Half(branch->StartPos) : value;
    request.context = &start;
    const auto idOf = [](const goCreature* creature) -> uint64_t {
        return creature != nullptr && creature->gameObject != nullptr ? GameObjectId_Of(creature->gameObject)
                                                                      : 0;
    };
    SyncPartnerChoice choice;
    choice.lockOn = goSoldier_FirstLockOn(owner);
    choice.moveTarget = idOf(owner->moveSystem->GetTargetCreature());
    choice.player = idOf(PlayerSeam_ControlledCreature());
    // Every candidate that is a soldier may become the partner: it needs a record to be one.
    for (const uint64_t candidate : {choice.lockOn, choice.moveTarget, choice.player})
        if (goSoldier* soldier = SoldierOf(candidate); soldier != nullptr && soldier != owner)
            (void)RecordForStart(soldier, owner);
    (void)SyncMove_StartRequest(*record, request, SyncMove_ChoosePartner(request.flags, choice));
}

bool SyncMove_InMove(goSoldier* soldier) {
    const SyncMove* record = SyncMove_RecordFor(soldier);
    return record != nullptr && (record->IsStarted() || record->IsLinked());
}

void SyncMove_MarkStarted(goSoldier* soldier) {
    if (SyncMove* record = SyncMove_RecordFor(soldier)) record->MarkLinkedObjectsDirty();
}

void SyncMove_InstallGameHooks() {
    SyncMoveHooks_Install(&kMoveHooks);
    SyncAlignHooks_Install(&kAlignHooks);
}

} // namespace ms
