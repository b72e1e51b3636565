/*
 * Plays animations on a creature's main client and repeats them on a list of extra clients,
 * holding counted references to the player a play produced. A name hash becomes a flat index in
 * one client's set, then the id that the client's play, time and rate calls take, so extra clients
 * are looked up again by name. PlayAnimationEx is the full path: it drops the old reference,
 * plays, mirrors, finds the new player, then synchronises and rates it. The node access table
 * gives the component its operations on those references through untyped pointers.
 */
#include "anim/anm_anim_system.h"

#include "anim/anm_anim_set.h"
#include "anim/anm_client.h"
#include "anim/tree/anm_data_animator.h"
#include "anim/tree/anm_player.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_anim_system.h"
#include "gameobjects/creatures/go_creature.h"

namespace {

constexpr uint64_t kDefaultAnimation = StringHash64NoCase("DEFAULT");
// The players one animation can have on one client, searched on the stack.
constexpr int32_t kPlayerSearch = 512;

safeRef<anmNode>* RecordOf(goCountedRef* ref) {
    return reinterpret_cast<safeRef<anmNode>*>(ref);
}

const goAnimNodeAccess kNodeAccess{
    [](void* node) -> goCountedRef* {
        anmNodeRef held;
        static_cast<anmNode*>(node)->GetSafeRef(&held);
        auto* record = const_cast<safeRef<anmNode>*>(held.Record());
        if (record == nullptr) return nullptr;
        record->refCount.fetch_add(1, std::memory_order_relaxed); // the caller's, past `held`
        return reinterpret_cast<goCountedRef*>(record);
    },
    [](goCountedRef* ref) { RecordOf(ref)->refCount.fetch_add(1, std::memory_order_relaxed); },
    [](goCountedRef* ref) { anmSafeRef_Drop(RecordOf(ref)); },
    [](const goCountedRef* ref) -> void* { return reinterpret_cast<const safeRef<anmNode>*>(ref)->target; },
    [](void* node) -> void* { return anmNode_FindFirstPlayer(static_cast<anmNode*>(node)); },
    // A player the component let go of must not call back into it.
    [](void* player) { static_cast<anmPlayer*>(player)->SetEndCallback(nullptr); },
    [](void* node, float* time, float* duration) {
        auto* n = static_cast<anmNode*>(node);
        // A node that is no player, or a player without an entry, has no time to report; both
        // outputs then stay unwritten.
        if (!n->IsPlayer() || static_cast<anmPlayer*>(n)->entry == nullptr) return false;
        *time = static_cast<anmPlayer*>(n)->time;
        *duration = static_cast<anmPlayer*>(n)->Duration();
        return true;
    },
};

// A null client, a client without a set and a negative index all give -1, so callers can pass on a
// failed lookup and test the id alone.
int32_t IdOf(const anmClient* client, int32_t flat) {
    return client != nullptr && client->set != nullptr && flat >= 0 ? client->set->FlatToId(uint32_t(flat))
                                                                    : -1;
}

// Kind -1 searches the animators of every kind. With no array to fill, the count says nothing here
// and the returned player is the whole answer.
anmPlayer* FindAnimPlayer(anmClient* client, int32_t flat) {
    const int32_t id = IdOf(client, flat);
    if (id == -1) return nullptr;
    int32_t count = 0;
    return client->FindAnimPlayers(id, -1, nullptr, 0, &count);
}

// Reads the target through the record each time, so a reference whose target is null gives no
// player instead of a stale one.
anmPlayer* Resolve(const goCountedRef* ref) {
    if (ref == nullptr) return nullptr;
    anmNode* node = reinterpret_cast<const safeRef<anmNode>*>(ref)->target;
    return node != nullptr ? anmNode_FindFirstPlayer(node) : nullptr;
}

template <class F> void ForEachExtra(PtrList* extras, F&& f) {
    for (PtrListIter it = PtrListIter_Init(extras); PtrListIter_NotEnd(&it); PtrListIter_Next(&it))
        f(static_cast<anmClient*>(PtrListIter_Item(&it)));
}

} // namespace

int32_t anmState_FindAnimation(const anmClient* client, uint64_t nameHash) {
    if (client == nullptr || client->set == nullptr) return -1;
    if ((client->flags & kAnmClientNoEvaluation) != 0) nameHash = kDefaultAnimation;
    const uint32_t flat = client->set->FindAnimIndex(nameHash);
    return flat == kAnmNone ? -1 : int32_t(flat);
}

void anmAnimSystem_Install(bool install) {
    goAnimNodeAccess_Install(install ? &kNodeAccess : nullptr);
}

// An explicitly set client wins over the owner's. The result is not cached, so it follows a change
// of either.
anmClient* tAnimSystem::MainClient() const {
    if (mainClient != nullptr) return mainClient;
    return owner != nullptr && owner->gameObject != nullptr ? anmClient_OfObject(owner->gameObject) : nullptr;
}

// Repeats are refused, so one RemoveExtraState undoes any number of adds.
void tAnimSystem::AddExtraState(anmClient* client) {
    if (client == nullptr || HasExtraState(client)) return;
    if (!PtrList_PushBack(&extras, client)) return; // no node: the client is not mirrored
    client->flags |= kAnmClientParentDrivers;
    // With -1 here, SetCurrentAnimationRate passes over this client until a mirrored play
    // succeeds.
    client->extraStateAnimation = -1;
}

void tAnimSystem::RemoveExtraState(anmClient* client) {
    // A client another system mirrors keeps its flag.
    if (!HasExtraState(client)) return;
    client->flags &= ~kAnmClientParentDrivers;
    PtrList_RemoveItem(&extras, client);
}

void tAnimSystem::PlayOnExtraStates(uint64_t nameHash, float rate, float tween, float start,
                                    uint16_t easing) {
    ForEachExtra(&extras, [&](anmClient* client) {
        // Flat indices belong to one set, so the main client's index means nothing here and the
        // name is looked up again.
        const int32_t flat = anmState_FindAnimation(client, nameHash);
        const int32_t id = IdOf(client, flat);
        if (id == -1) return;
        client->PlayAnim(id, nullptr, 0, true, true, tween, easing);
        // Without a player the client keeps its earlier extraStateAnimation, and its time and rate
        // stay as they are.
        if (FindAnimPlayer(client, flat) == nullptr) return;
        client->SynchAnimTime(id, start, -1.0f, -1.0f, -1);
        client->SetAnimRate(id, rate);
        client->extraStateAnimation = flat;
    });
}

anmPlayer* tAnimSystem::PlayAnimation(uint64_t nameHash, float tween) {
    const int32_t flat = anmState_FindAnimation(MainClient(), nameHash);
    if (flat == -1) return nullptr;
    return PlayAnimationEx(flat, 1.0f, tween, 0.0f, -1.0f, kAnmCurveLinear, true, false);
}

anmPlayer* tAnimSystem::PlayAnimationEx(int32_t index, float rate, float tween, float start, float phaseMatch,
                                        uint16_t easing, bool allowMultiple, bool hold) {
    anmClient* client = MainClient();
    if (client == nullptr || index == -1) return nullptr;
    // Dropped before the play: if no player turns up below, Resolve gets null and the call returns
    // with currentAnimation and updatesSincePlay unchanged.
    SetCurrentRef(nullptr);
    if (hold) SetSecondaryRef(nullptr);
    client->PlayAnimByIndex(uint32_t(index), nullptr, 0, true, allowMultiple, tween, easing);

    if (!PtrList_IsEmpty(&extras) && client->set != nullptr) {
        const anmAnimGroup* single = nullptr;
        // A group that plays as one animation is mirrored under the group's name, not under the
        // name of the entry found in it.
        const anmAnimEntry* entry = client->set->GetAnimation(uint32_t(index), &single);
        if (entry != nullptr)
            PlayOnExtraStates(single != nullptr ? single->nameHash : entry->nameHash, rate, tween, start,
                              easing);
    }

    anmPlayer* found = FindAnimPlayer(client, index);
    if (found != nullptr) {
        SetCurrentRef(found);
        if (hold) SetSecondaryRef(found);
    }
    anmPlayer* player = Resolve(currentRef);
    if (player == nullptr) return nullptr;
    player->fadeCurve = easing;

    const int32_t id = IdOf(client, index);
    // A reused player caught mid-blend keeps its position.
    const bool midBlend = player->fadePosition > 0.0f && player->fadePosition < 1.0f;
    // With allowMultiple false, a player at fadePosition 0.4 skips the synchronising, while one at
    // 0 or 1 gets it. With allowMultiple true it is done at any position.
    if (allowMultiple || !midBlend) {
        // A negative phaseMatch turns matching off and sends -1 for both phases and the window. A
        // value of 12.7 sends the stored left and right phases with a window of 12.
        const bool match = phaseMatch >= 0.0f;
        client->SynchAnimTime(id, start, match ? leftSynchPhase : -1.0f, match ? rightSynchPhase : -1.0f,
                              match ? int32_t(phaseMatch) : -1);
    }
    client->SetAnimRate(id, rate);
    // A layered animation plays over the current one without replacing it.
    if ((player->flags & kAnmNodePersistent) != 0) return player;
    currentAnimation = index;
    updatesSincePlay = 0;
    return player;
}

// Without force this replays: it plays when the kind 0 animator already holds a player of the
// animation. It leaves the references, currentAnimation and the extra clients alone.
void tAnimSystem::PlayAnimationIndex(int32_t index, float tween, bool force) {
    anmClient* client = MainClient();
    const int32_t id = IdOf(client, index);
    if (id == -1) return;
    anmPlayer* players[kPlayerSearch];
    int32_t count = 0;
    client->FindAnimPlayers(id, 0, players, kPlayerSearch, &count);
    if (count > 0 || force) client->PlayAnim(id, nullptr, 0, true, true, tween, kAnmCurveLinear);
}

void tAnimSystem::PlayAnimationIndexByName(uint64_t nameHash, float tween, bool force) {
    PlayAnimationIndex(anmState_FindAnimation(MainClient(), nameHash), tween, force);
}

void tAnimSystem::SetAnimationRate(uint64_t nameHash, float rate) {
    auto set = [&](anmClient* client) {
        const int32_t id = IdOf(client, anmState_FindAnimation(client, nameHash));
        if (id != -1) client->SetAnimRate(id, rate);
    };
    if (anmClient* client = MainClient()) set(client);
    ForEachExtra(&extras, set);
}

void tAnimSystem::SetAnimationTime(uint64_t nameHash, float time) {
    auto set = [&](anmClient* client) {
        const int32_t id = IdOf(client, anmState_FindAnimation(client, nameHash));
        if (id != -1) client->SetAnimTime(id, time);
    };
    if (anmClient* client = MainClient()) set(client);
    ForEachExtra(&extras, set);
}

// With no current animation the extra clients are left alone too. Otherwise each extra uses the
// index of its own last mirrored play, even if the main client has no id.
void tAnimSystem::SetCurrentAnimationRate(float rate) {
    if (currentAnimation == -1) return;
    anmClient* client = MainClient();
    const int32_t id = IdOf(client, currentAnimation);
    if (id != -1) client->SetAnimRate(id, rate);
    ForEachExtra(&extras, [&](anmClient* extra) {
        const int32_t own = IdOf(extra, extra->extraStateAnimation);
        if (own != -1) extra->SetAnimRate(own, rate);
    });
}

float tAnimSystem::GetCurrentAnimationRate() const {
    anmClient* client = MainClient();
    if (client == nullptr) return 1.0f;
    const anmPlayer* player = FindAnimPlayer(client, currentAnimation);
    // With no player to ask, the client's own rate is the answer.
    return player != nullptr ? player->rate : client->rate;
}
