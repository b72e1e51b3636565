/*
 * Builds, joins, leaves and tunes synchronised moves for script nodes. Nodes find creatures by
 * character id, fetch their ms::SyncMove records and add or remove participants by game-object
 * handle, then may align the animation to a phase. Access to creatures, objects and animation goes
 * largely through g_syncNodeFields, whose entries may be null, so the small Sync helpers and the
 * nodes test an entry before calling it. Several nodes return before MarkNodeFinished() when their
 * preconditions fail.
 */
#include "script/nodes/sync_nodes.h"

#include "anim/anm_client.h"
#include "anim/tree/anm_node.h"
#include "anim/tree/anm_player.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"
#include "gameplay/movement/sync_move.h"
#include "script/nodes/body/body_creature.h"

namespace {

namespace sync_engine {

uint64_t CharacterId(goSoldier* creature) {
    return creature != nullptr ? creature->GetCreatureDataTag() : 0;
}
// A null creature counts as dead, so it can't pass for a living candidate.
bool IsDead(goSoldier* creature) {
    return creature == nullptr || creature->IsDead();
}
uint64_t Handle(goSoldier* creature) {
    return creature != nullptr && creature->gameObject != nullptr ? GameObjectId_Of(creature->gameObject) : 0;
}
ms::SyncMove* Record(goSoldier* creature, bool make) {
    // Only the make path may bind a new record; the plain lookup leaves a creature without one as
    // it is.
    return make ? ms::SyncMove_RecordForStart(creature) : ms::SyncMove_RecordFor(creature);
}
// Resolves in steps, from handle to object to instance record; a failure at any step gives 0.
uint64_t ObjectName(uint64_t handle) {
    goGameObject* object = handle != 0 ? GameObjectId_Resolve(handle) : nullptr;
    const goInstanceRecord* record = object != nullptr ? goRecord_AsInstance(object->parameters) : nullptr;
    return record != nullptr ? record->nameHash : 0;
}
const void* ReferenceIdentity(uint64_t creatureId) {
    const ms::SyncAlignHooks& hooks = ms::SyncAlignHooks_Installed();
    // This search runs through the installed table, so a replaced characterId or isDead entry also
    // changes the result here.
    goSoldier* creature = ms::script::FindCreatureByCharacterId(creatureId);
    return creature != nullptr && hooks.identity != nullptr ? hooks.identity(Handle(creature)) : nullptr;
}
void SetMainPlaybackSpeed(goSoldier* creature, float speed) {
    anmClient* client = creature != nullptr && creature->gameObject != nullptr
                            ? anmClient_OfObject(creature->gameObject)
                            : nullptr;
    // Only the first player found under the client's root gets the rate; without a client or a
    // player nothing changes.
    if (anmPlayer* player = client != nullptr ? anmNode_FindFirstPlayer(&client->root) : nullptr)
        player->rate = speed;
}

} // namespace sync_engine

// The move clock's animation, the package walk, the primary client, the unparenting and the
// player's lock-on record are seams of `wyrmfall --seams`: their entries stay null.
constexpr SyncNodeFields kSyncNodeEngine = {
    .characterId = &sync_engine::CharacterId,
    .isDead = &sync_engine::IsDead,
    .handle = &sync_engine::Handle,
    .record = &sync_engine::Record,
    .synchAnimTime = nullptr,
    .collectObjects = nullptr,
    .hasPrimaryClient = nullptr,
    .unparent = nullptr,
    .objectName = &sync_engine::ObjectName,
    .referenceIdentity = &sync_engine::ReferenceIdentity,
    .setMainPlaybackSpeed = &sync_engine::SetMainPlaybackSpeed,
    .playerLockOnState = nullptr,
    .allowLockOnAfterSync = nullptr,
};
// Constant initialisation makes the table valid before any dynamic initialiser runs.
constinit SyncNodeFields g_syncNodeFields = kSyncNodeEngine;

uint64_t SyncCharacterIdOf(goSoldier* creature) {
    return g_syncNodeFields.characterId != nullptr ? g_syncNodeFields.characterId(creature) : 0;
}
// With no isDead entry, any non-null creature counts as living.
bool SyncLiving(goSoldier* creature) {
    return creature != nullptr && (g_syncNodeFields.isDead == nullptr || !g_syncNodeFields.isDead(creature));
}
uint64_t SyncHandleOf(goSoldier* creature) {
    return creature != nullptr && g_syncNodeFields.handle != nullptr ? g_syncNodeFields.handle(creature) : 0;
}
ms::SyncMove* SyncRecordOf(goSoldier* creature, bool make = false) {
    return creature != nullptr && g_syncNodeFields.record != nullptr ? g_syncNodeFields.record(creature, make)
                                                                     : nullptr;
}
// Idle means neither leading nor holding entries. A participant isn't started but has a count
// above 0, so it isn't idle.
bool SyncIdle(const ms::SyncMove& record) {
    return !record.IsStarted() && record.count == 0;
}

// The phase of the first of the creature's active moves that is its synchronised one.
bool SyncActiveMovePhase(goSoldier* creature, float* phase) {
    const ms::MoveSystem* system = creature != nullptr ? ScriptCreatures().moveSystem(creature) : nullptr;
    if (system == nullptr) return false;
    // List order decides: the first non-null move with the primary flag supplies the phase, and
    // later ones are not looked at.
    for (int32_t i = 0; i < system->activeList.count; ++i) {
        const ms::ActiveMoveInfo* move = system->activeList.items[i];
        if (move != nullptr && (move->flags & ms::kSnapshotPrimary) != 0) {
            *phase = move->progress;
            return true;
        }
    }
    // On false, *phase keeps the caller's value, so callers test the result before using it.
    return false;
}

void SyncAlignAnimation(const ScriptMove* move, float phase) {
    if (move != nullptr && g_syncNodeFields.synchAnimTime != nullptr)
        g_syncNodeFields.synchAnimTime(move, phase);
}

} // namespace

void SyncNodes_Install(const SyncNodeFields* fields) {
    // The table is copied whole, so the caller's struct need not outlive the call. Null entries
    // stay null and aren't filled in from the engine's table.
    g_syncNodeFields = fields != nullptr ? *fields : kSyncNodeEngine;
}

const SyncNodeFields& SyncNodes() {
    return g_syncNodeFields;
}

namespace ms::script {

goSoldier* FindCreatureByCharacterId(uint64_t characterId) {
    const BodyCreatureFields& body = BodyCreature();
    // Both iteration entries are needed to walk the list; without either the search finds nothing.
    if (body.firstCreature == nullptr || body.nextCreature == nullptr) return nullptr;
    for (goSoldier* c = body.firstCreature(); c != nullptr; c = body.nextCreature(c))
        if (SyncCharacterIdOf(c) == characterId && SyncLiving(c)) return c;
    return nullptr;
}

goSoldier* FindNearestCreatureByCharacterId(goSoldier* creature, uint64_t characterId) {
    const BodyCreatureFields& body = BodyCreature();
    if (creature == nullptr || body.firstCreature == nullptr || body.nextCreature == nullptr) return nullptr;
    const F3 centre = BodyCreature_Position(creature);
    goSoldier* best = nullptr;
    // Starts at the largest finite float, so any ordinary distance beats it.
    float bestSquared = 3.4028235e38f;
    for (goSoldier* c = body.firstCreature(); c != nullptr; c = body.nextCreature(c)) {
        if (SyncCharacterIdOf(c) != characterId || !SyncLiving(c)) continue;
        const F3 d = BodyCreature_Position(c) - centre;
        const float squared = F3_Dot(d, d);
        // Squared distances order the same as real ones and save a root. The strict comparison
        // keeps the earlier creature on a tie: with 9, 4 and 4, the second one wins.
        if (squared < bestSquared) {
            best = c;
            bestSquared = squared;
        }
    }
    return best;
}

// Callers pass the leader first, whichever creature runs the node. A result of 0 also covers the
// case where nothing was done, so it doesn't prove that the partner was added.
int32_t LeadSyncMoveWith(goSoldier* leader, goSoldier* partner, uint8_t role, const ScriptMove* move) {
    ms::SyncMove* record = SyncRecordOf(leader, true);
    // A linked record is already a participant in another creature's move and must not start one
    // of its own.
    if (record == nullptr || record->IsLinked()) return 0;
    // Starting comes before AddParticipant; a move that already runs is kept and just gains a
    // participant.
    if (!record->IsStarted()) record->Start(ms::SyncStartDesc{});
    // A creature partner needs a record of its own to take part as a creature.
    if (partner != leader) (void)SyncRecordOf(partner, true);
    ms::SyncJoinDesc join;
    join.handle = SyncHandleOf(partner);
    join.role = role;
    const int32_t added = record->AddParticipant(join);
    // A failed add returns before the alignment, so the animation time stays untouched.
    if (added != ms::kSyncAdded) return added;
    float phase = 0.0f;
    // The phase is the leader's even when the joining creature runs the node, which brings the
    // move's animation to the leader's point.
    if (SyncActiveMovePhase(leader, &phase)) SyncAlignAnimation(move, phase);
    return 0;
}

} // namespace ms::script

void SCR_AddSynchPartner::OnFirstStart(goSoldier* creature) {
    const auto record = ActionRecord_As<ActionAddSynchPartner>(Definition());
    // The creature is itself a candidate: if it is alive and carries the wanted id, its distance
    // of 0 can make it its own partner.
    if (goSoldier* partner = ms::script::FindNearestCreatureByCharacterId(creature, record.CharacterID))
        (void)ms::script::LeadSyncMoveWith(creature, partner, record.SynchID, Params().move);
    MarkNodeFinished();
}

void SCR_JoinSynchMove::OnFirstStart(goSoldier* creature) {
    const auto record = ActionRecord_As<ActionJoinSynchMove>(Definition());
    if ((record.head.Flags & kFUser1) == 0) {
        // Joining takes the first living creature in list order, not the nearest, and swaps the
        // roles: the found creature leads and this one is added.
        if (goSoldier* leader = ms::script::FindCreatureByCharacterId(record.CharacterID))
            (void)ms::script::LeadSyncMoveWith(leader, creature, record.SynchID, Params().move);
        MarkNodeFinished();
        return;
    }
    // Leaving: only a participant whose leader is the creature of the character id.
    ms::SyncMove* own = SyncRecordOf(creature);
    // entries[0] holds the leader's handle and is read only once the record is known to be linked.
    if (own == nullptr || !own->IsLinked()) return;
    goSoldier* leader = ScriptNode_ResolveCreature(own->entries[0].handle);
    if (leader == nullptr || SyncCharacterIdOf(leader) != record.CharacterID) return;
    if (ms::SyncMove* led = SyncRecordOf(leader)) {
        // The leader's list is searched by handle, since the index of this creature there isn't
        // known from its own record.
        const uint64_t self = SyncHandleOf(creature);
        for (int32_t i = 0; i < led->count; ++i)
            if (led->entries[i].handle == self) {
                led->RemoveParticipant(i);
                // Leaving the loop at once avoids walking on through a list that has just changed.
                break;
            }
    }
    if (ms::MoveSystem* system = ScriptCreatures().moveSystem(creature)) {
        // The list is circular with head as its sentinel, so the walk ends on returning to head.
        // The joined bit is cleared on every move instance, not just the active one.
        const PooledListNode* head = &system->moveInstances.head;
        for (const PooledListNode* n = head->next; n != head; n = n->next)
            static_cast<ms::MoveInstance*>(n->value)->state &= ~kMoveStateSyncJoined;
    }
    MarkNodeFinished();
}

void SCR_AddSynchObject::OnFirstStart(goSoldier* creature) {
    const auto record = ActionRecord_As<ActionAddSynchObject>(Definition());
    if (g_syncNodeFields.collectObjects == nullptr) return;
    // Two slots tell one match from several.
    uint64_t found[2] = {};
    // The return value is the number found, so 0 and anything above 1 are both refused: an
    // ambiguous name adds no object.
    if (g_syncNodeFields.collectObjects(record.ObjectName, found, 2) != 1) return;
    const uint64_t object = found[0];
    if (g_syncNodeFields.hasPrimaryClient == nullptr || !g_syncNodeFields.hasPrimaryClient(object)) return;
    // Unparenting happens before the object joins, and a table without this entry just skips the
    // step.
    if (g_syncNodeFields.unparent != nullptr) g_syncNodeFields.unparent(object);
    // No record is made here: a creature without one gets no object added, yet the node still
    // finishes.
    if (ms::SyncMove* own = SyncRecordOf(creature)) {
        ms::SyncJoinDesc join;
        join.handle = object;
        join.role = record.SlaveID;
        join.moveName = record.AnimationName;
        join.start = -1.0f;
        (void)own->AddParticipant(join);
    }
    MarkNodeFinished();
}

void SCR_RemoveSynchObject::OnFirstStart(goSoldier* creature) {
    ms::SyncMove* own = SyncRecordOf(creature);
    if (own == nullptr || SyncIdle(*own)) return;
    const uint64_t name = ActionRecord_As<ActionRemoveSynchObject>(Definition()).ObjectName;
    // Only the first participant with the name is removed; a second of the same name stays.
    // Without an objectName entry the loop never runs.
    for (int32_t i = 0; g_syncNodeFields.objectName != nullptr && i < own->count; ++i)
        if (g_syncNodeFields.objectName(own->entries[i].handle) == name) {
            own->RemoveParticipant(i);
            break;
        }
    MarkNodeFinished();
}

void SCR_SynchForceReferenceCreature::OnExecute(goSoldier* creature) {
    ms::SyncMove* own = SyncRecordOf(creature);
    // Only a started record, the leader's, takes the forced reference. An id that resolves to no
    // identity passes null.
    if (own != nullptr && own->IsStarted()) {
        const uint64_t id = ActionRecord_As<ActionSynchForceReferenceCreature>(Definition()).CreatureID;
        // The forced identity drops the fixed reference (its record flag) with it.
        own->SetForcedReference(
            g_syncNodeFields.referenceIdentity != nullptr ? g_syncNodeFields.referenceIdentity(id) : nullptr);
        // Resets the frame as well, so no transform of the earlier reference remains in it.
        own->referenceFrame = Mat44_Identity();
    }
    MarkNodeFinished();
}

void SCR_SynchAnimTime::OnFirstStart(goSoldier*) {
    goSoldier* source =
        ms::script::FindCreatureByCharacterId(ActionRecord_As<ActionSynchAnimTime>(Definition()).CharacterID);
    float phase = 0.0f;
    // Without a source creature or a synchronised active move there is no phase to copy, and the
    // node returns unfinished.
    if (source == nullptr || !SyncActiveMovePhase(source, &phase)) return;
    SyncAlignAnimation(Params().move, phase);
    MarkNodeFinished();
}

void SCR_SynchPlaybackModifier::OnFirstStart(goSoldier*) {
    // Stored once here because OnExecute compares it on each run.
    endPhase = ActionRecord_As<ActionSynchPlaybackModifier>(Definition()).EndPlaybackModifierPhase;
}

void SCR_SynchPlaybackModifier::OnExecute(goSoldier* creature) {
    ms::SyncMove* own = SyncRecordOf(creature);
    if (own == nullptr || SyncIdle(*own)) return;
    // A started record means this creature leads; otherwise the leader is resolved from the
    // partner handle, so a participant changes the leader's speed and not its own.
    goSoldier* leader = own->IsStarted() ? creature : ScriptNode_ResolveCreature(own->GetSyncPartner());
    const ms::MoveSystem* system = leader != nullptr ? ScriptCreatures().moveSystem(leader) : nullptr;
    float playback[4];
    if (system == nullptr || !system->GetActiveMovePlayback(playback)) return;
    // A NaN end phase never reaches the move's phase.
    if (!(endPhase <= playback[1])) return;
    if (g_syncNodeFields.setMainPlaybackSpeed != nullptr)
        g_syncNodeFields.setMainPlaybackSpeed(
            leader, ActionRecord_As<ActionSynchPlaybackModifier>(Definition()).BasePlaybackSpeed);
}

void SCR_AllowPostSynchLockOn::OnFirstStart(goSoldier* creature) {
    uint32_t state = 0;
    // The order matters: state is meaningful only after playerLockOnState returns true. States 0
    // and 9 let the lock-on come back; any other state changes nothing, and the node finishes
    // either way.
    if (creature != nullptr && g_syncNodeFields.playerLockOnState != nullptr &&
        g_syncNodeFields.playerLockOnState(creature, &state) &&
        (state == kLockOnStateNone || state == kLockOnStateReleased) &&
        g_syncNodeFields.allowLockOnAfterSync != nullptr)
        g_syncNodeFields.allowLockOnAfterSync(creature);
    MarkNodeFinished();
}
