/*
 * Gives a tree node an animation group to play, a zeroed working block and children it releases
 * through the data animator. The block is taken from the client's context on construction and
 * given back after the children are gone. Advance counts down a timed life, hashes the node's
 * scalars and then visits the children, so its result covers both levels. Data blocks are found
 * through the bound entry, and drivers are read through a binding that BindDriver has to fill
 * first and ReleaseDriver ends. The post-process and sync-driven nodes at the end build on the
 * same base.
 */
#include "anim/tree/anm_play_list.h"

#include "anim/anm_anim_set.h"
#include "anim/anm_context.h"
#include "anim/anm_named_driver.h"
#include "anim/tree/anm_data_animator.h"
#include "anim/tree/anm_driver_names.h"
#include "anim/tree/anm_player.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_controller.h"
#include "gameobjects/go_game_object.h"

#include <algorithm>
#include <cstring>

namespace {

anmContext* ListContext(const anmDataAnimator* animator) {
    return animator != nullptr && animator->client != nullptr ? animator->client->context : nullptr;
}

} // namespace

anmPlayList::anmPlayList(uint32_t nodeFlags, anmDataAnimator* animator, uint32_t stateBlockBytes)
    : anmNode(kAnmNodePlayList), dataAnimator(animator), stateBlockSize(stateBlockBytes) {
    flags = nodeFlags;
    if (anmContext* context = ListContext(animator)) stateBlock = context->TakeBlock(stateBlockBytes);
    if (stateBlock != nullptr) std::memset(stateBlock, 0, stateBlockBytes);
}

anmPlayList::~anmPlayList() {
    anmForEachChild(this, [&](anmNode* child) {
        // Unlinked before release, so the list never holds a node already given back. In a
        // destructor the virtual ReleaseChild resolves to this class, not to a subclass.
        RemoveChild(child);
        ReleaseChild(child);
    });
    if (anmContext* context = ListContext(dataAnimator)) context->GiveBlock(stateBlock);
    stateBlock = nullptr;
}

const char* anmPlayList::GetName() const {
    return entry != nullptr ? entry->name : "<null fs>";
}

void anmPlayList::ReleaseChild(anmNode* child) {
    // The data animator knows its pools: players go to the player pool, the rest to theirs.
    dataAnimator->ReleaseChild(child);
}

void anmPlayList::SetEntry(const anmAnimGroup* group) {
    entry = group;
    if (group == nullptr) return;
    if (anmContext* context = ListContext(dataAnimator)) context->RegisterOwner(group->owner);
}

bool anmPlayList::PlaysGroup(const anmAnimGroup* other) const {
    if (entry == nullptr || other == nullptr) return entry == other;
    // The index decides, not the address, so two separate records with an equal index count as the
    // same group.
    return entry->index == other->index;
}

bool anmPlayList::Advance(float dt, uint32_t advanceFlags) {
    if (HasFlags(kAnmNodeTimed)) {
        remainingLife -= dataAnimator->client != nullptr ? dataAnimator->client->GetFrameStep() : 0.0f;
        // Written as a negation so that a NaN life also ends. A life of 0.05 with a frame step of
        // 0.03 survives one tick with 0.02 left and finishes on the next.
        if (!(remainingLife > 0.0f)) {
            flags &= ~kAnmNodeTimed;
            flags |= kAnmNodeFinished;
        }
    }
    const uint32_t hash = HashScalars();
    bool changed = hash != stateHash;
    stateHash = hash;
    anmForEachChild(this, [&](anmNode* child) {
        // Tested before the child advances, so one that finishes during this pass stays in the
        // tree until the next pass.
        if (!child->IsPlayList() && child->HasFlags(kAnmNodeFinished)) {
            RemoveChild(child);
            ReleaseChild(child);
            return;
        }
        // The call stands left of the || because a change already found would otherwise skip the
        // advance of later children.
        changed = child->Advance(dt, advanceFlags) || changed;
    });
    return changed;
}

bool anmPlayList::FindByOwner(uint64_t owner) {
    if (entry != nullptr && entry->owner == owner) return true;
    return anmNode::FindByOwner(owner);
}

bool anmPlayList::Rebind(anmAnimSet* set, uint64_t owner) {
    bool own = true;
    if (entry != nullptr && entry->owner == owner && set != nullptr && set->groupCount != 0) {
        const anmAnimGroup* candidate = nullptr;
        // An index past the new set, a group not marked streamable, or a chain that yields no
        // other owner leaves candidate null and leads to group 0. Entry index 5 in a set of 4
        // groups does so.
        if (entry->index < set->groupCount) {
            const anmAnimGroup* v = set->Group(entry->index);
            if ((v->streamFlags & kAnmGroupStreamable) != 0) {
                // Validated chains end; the bound covers variants linked since.
                for (int32_t steps = 0;
                     steps < 1024 && v->owner == owner && (v->streamFlags & kAnmGroupChainEnd) == 0; ++steps)
                    v = reinterpret_cast<const anmAnimGroup*>(v->next);
                if ((v->streamFlags & kAnmGroupChainEnd) == 0 && v->owner != owner) candidate = v;
            }
        }
        if (candidate == nullptr) {
            candidate = set->Group(0);
            own = false;
        }
        SetEntry(candidate);
    }
    // The base call comes first, since a false own on the left would cut off the rebinding of the
    // children.
    return anmNode::Rebind(set, owner) && own;
}

anmNode* anmPlayList::AddChildForEntry(const anmAnimGroup* group, int32_t position) {
    if (group == nullptr) return nullptr;
    return dataAnimator->CreateNode(group, this, (group->flags & kAnmLayered) != 0 ? -1 : position);
}

void anmPlayList::SpreadPlayers(float time, float position) {
    anmPlayer* players[100];
    int32_t n = 0;
    for (stdListNode* pos = children.next; pos != &children && n < 100; pos = pos->next)
        if (NodeAt(pos)->IsPlayer()) players[n++] = static_cast<anmPlayer*>(NodeAt(pos));
    if (n == 0) return;
    for (int32_t i = 0; i < n; ++i) players[i]->weight = 0.0f;
    // With three children, all players, position 0.25 gives c = 2 * 0.25 = 0.5: players 0 and 1
    // get weight 0.5 each and player 2 stays at 0. Position 1 gives c = 2 and the last player
    // alone at 1. A negative or NaN c leaves the collected weights at 0.
    const float c = float(childCount - 1) * position;
    if (!(c >= 0.0f)) return;
    const int32_t i = std::min(int32_t(c), n - 1);
    players[i]->weight = 1.0f - (c - float(i));
    players[i]->SetTime(time * players[i]->Duration());
    if (i + 1 < n) {
        players[i + 1]->weight = c - float(i);
        players[i + 1]->SetTime(time * players[i + 1]->Duration());
    }
}

const void* anmPlayList::FindNodeData(uint32_t blockHash) const {
    if (entry == nullptr || dataAnimator == nullptr) return nullptr;
    const anmNodeDataRecord* record =
        anmAnimSet_FindNodeDataHash(dataAnimator->set, entry->DirectoryRef(), blockHash);
    return record != nullptr ? record->Block() : nullptr;
}

void anmPlayList::BindDriver(anmDriverBinding* binding, uint64_t hash) const {
    binding->record = nullptr;
    binding->named = 0;
    if (anmDriver_BuiltInId(hash) >= 0) return;
    // Set before the bank is asked, so it stays 1 with a null record when there is no bank;
    // ReadDriver then asks the controller by hash.
    binding->named = 1;
    const anmClient* client = dataAnimator->client;
    if (client != nullptr && client->drivers != nullptr)
        binding->record = anmDriverBank_FindDriver(client->drivers, hash, false);
}

void anmPlayList::ReleaseDriver(anmDriverBinding* binding, uint64_t hash) const {
    const anmClient* client = dataAnimator->client;
    if (binding->named != 0 && binding->record != nullptr && client != nullptr && client->drivers != nullptr)
        HashTree_StoreShort(client->drivers, hash, false);
    binding->record = nullptr;
}

goGameObjectController* anmPlayList::DriverController() const {
    const anmClient* client = dataAnimator != nullptr ? dataAnimator->client : nullptr;
    goGameObject* object = client != nullptr ? client->gameObject : nullptr;
    if (object != nullptr && (client->flags & kAnmClientParentDrivers) != 0 && object->Parent() != nullptr)
        object = object->Parent();
    return object != nullptr ? object->controller : nullptr;
}

uint32_t anmPlayList::GetNodeDataVersion() const {
    static constexpr uint32_t kVersion = StringHash32NoCase("Version");
    if (entry == nullptr || dataAnimator == nullptr) return 0;
    const anmNodeDataRecord* record =
        anmAnimSet_FindNodeDataHash(dataAnimator->set, entry->DirectoryRef(), kVersion);
    if (record == nullptr) return 0;
    // Every directory record references a block (the set check bounds it): the number is its
    // first word.
    uint32_t version;
    std::memcpy(&version, record->Block(), 4);
    return version;
}

bool anmPlayList::ReadDriver(const anmDriverBinding& binding, uint64_t hash, goDriverInput* value) const {
    *value = goDriverInput{};
    goGameObjectController* controller = DriverController();
    if (controller == nullptr) return false;
    if (binding.named != 0 && binding.record != nullptr) {
        // The record's value is the default. The controller is then handed the same output, and
        // its result is ignored because a value is already there.
        std::memcpy(value->values, binding.record->value, sizeof(value->values));
        value->flags = kAnmDriverValueNamed;
        (void)controller->GetDriverInputByHash(hash, value);
        return true;
    }
    if (binding.named != 0) return controller->GetDriverInputByHash(hash, value);
    // A built-in name is read through the controller even when a client driver shares it.
    const int32_t id = anmDriver_BuiltInId(hash);
    if (id < 0) return false;
    (void)controller->GetDriverInput(id, value);
    (void)controller->GetDriverInputByHash(hash, value);
    return true;
}

bool anmPostProcessControllerNode::Update() {
    for (const anmNode* n = this; n != nullptr && n->GetKind() != kAnmNodeRoot; n = n->GetParent())
        if (n->HasFlags(kAnmNodeFinished | kAnmNodeTimed)) return false;
    weight = 1.0f;
    return true;
}

bool anmPostProcessControllerNode::PropagateRate() {
    anmForEachChild(this, [](anmNode* child) { child->PropagateRate(); });
    return true;
}

anmBaseDrivenBlendNode::anmBaseDrivenBlendNode(uint32_t nodeFlags, anmDataAnimator* animator)
    : anmMatrixArrayPlayList(nodeFlags, animator, kAnmDrivenStateBlockBytes) {
    if (anmDrivenSyncTables* t = SyncTables()) {
        // The base constructor zeroed the block, and 0 would read as a valid segment. A counter of
        // 255 is past 128, so the first synchronisation is asked to move the children.
        std::memset(t->segmentIndex, 255, sizeof(t->segmentIndex));
        t->resyncCounter = 255;
    }
}
