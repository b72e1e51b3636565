/*
 * Drives one object's animation from the position of another's instead of its own clock. Entries
 * in a fixed table pair a follower with a leader; adding by name or id fills an entry, and the
 * update turns the ids into animation clients, picks the follower's animation and sets its
 * players' times. The animation index stays unknown until an update in which both clients exist,
 * and a release needs it, with the follower client, to find the players to stop.
 */
#include "cinematics/anim_syncs.h"

#include "anim/anm_client.h"
#include "anim/tree/anm_data_animator.h"
#include "anim/tree/anm_player.h"
#include "cinematics/cine_neighbours.h"
#include "cinematics/script_references.h"
#include "cinematics/slot_table.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"

#include <algorithm>

namespace {

SlotTable<AnimSync, kAnimSyncCount> g_syncs{"animation sync"};

constexpr int32_t kPlayersPerSync = 64;

// An id that does not unpack, or whose kind is not 0, gives null; the update then asks again on
// its next pass.
anmClient* ClientOf(uint64_t id) {
    const GameObjectIdParts parts = GameObjectId_Unpack(id);
    if (!parts.valid || parts.kind != 0) return nullptr;
    return anmClient_OfObject(GameObjectId_Resolve(id));
}

/// The player with the longest clip in the tree (the first of equal ones), or null.
anmPlayer* LongestPlayer(anmNode* node, anmPlayer* best = nullptr) {
    anmForEachChild(node, [&](anmNode* child) {
        if (child->IsPlayer()) {
            auto* p = static_cast<anmPlayer*>(child);
            if (best == nullptr || p->Duration() > best->Duration()) best = p;
        } else {
            best = LongestPlayer(child, best);
        }
    });
    return best;
}

/// Calls f for every player of the flat animation index on the client's data animators.
template <class F> void ForEachPlayerOf(anmClient* client, uint16_t flat, F f) {
    anmForEachChild(&client->root, [&](anmNode* node) {
        if (!node->IsDataAnimator()) return;
        anmPlayer* players[kPlayersPerSync];
        int32_t n = 0;
        static_cast<anmDataAnimator*>(node)->FindPlayersByIndex(flat, players, kPlayersPerSync, &n);
        // The cap keeps the loop inside the array even if n reports more matches than the 64 it
        // has room for.
        for (int32_t i = 0; i < std::min(n, kPlayersPerSync); ++i) f(players[i]);
    });
}

} // namespace

AnimSync* AnimSync_StartByName(const char* name, const char* sourceName, float factor) {
    goGameObject* object = LevelScript_FindGameObject(name);
    if (object == nullptr) return nullptr;
    goGameObject* source =
        sourceName != nullptr && sourceName[0] != '\0' ? LevelScript_FindGameObject(sourceName) : nullptr;
    return AnimSync_Add(GameObjectId_Of(object), source != nullptr ? GameObjectId_Of(source) : 0,
                        goGameObject_GetPackageContext(object), factor);
}

AnimSync* AnimSync_Add(uint64_t key, uint64_t source, wadContext* owner, float factor) {
    if ((key & kGoIdValid) == 0) return nullptr;
    const bool syncs = (source & kGoIdValid) != 0 && source != key && factor != 0.0f;
    AnimSync* entry = nullptr;
    for (AnimSync& e : g_syncs.entries)
        if (e.Live() && e.owner == owner && e.key == key) entry = &e;
    if (entry != nullptr && !syncs) {
        AnimSync_Remove(entry);
        return nullptr;
    }
    if (entry == nullptr) {
        if (!syncs) return nullptr;
        entry = g_syncs.TakeFree();
        if (entry == nullptr) return nullptr;
        entry->key = key;
    }
    entry->factor = factor;
    // An updated entry forgets its animation and leader, so the next update reads the follower's
    // current animation and resolves the new source. The follower client can stay, because the key
    // is the same.
    entry->animIndex = kAnimSyncNoIndex;
    entry->source = source;
    entry->leader = nullptr;
    entry->owner = owner;
    return entry;
}

AnimSync* AnimSync_First() {
    return g_syncs.First();
}
AnimSync* AnimSync_Next(AnimSync* entry) {
    return entry != nullptr ? g_syncs.Next(entry) : nullptr;
}
AnimSync* AnimSync_Remove(AnimSync* entry) {
    // Release comes first: it works from the follower and animation index that the entry still
    // holds.
    AnimSync_Release(entry);
    return g_syncs.Remove(entry);
}
int32_t AnimSync_Count() {
    return g_syncs.count;
}

void AnimSync_Release(AnimSync* entry) {
    if (entry == nullptr || entry->follower == nullptr || entry->animIndex == kAnimSyncNoIndex) return;
    ForEachPlayerOf(entry->follower, entry->animIndex, [](anmPlayer* p) { p->rate = 0.0f; });
}

void AnimSync_ClearAll(bool release) {
    for (AnimSync* e = AnimSync_First(); release && e != nullptr; e = AnimSync_Next(e)) AnimSync_Release(e);
    g_syncs.Clear();
}

void AnimSync_Update() {
    for (AnimSync* e = AnimSync_First(); e != nullptr; e = AnimSync_Next(e)) {
        if (e->follower == nullptr) e->follower = ClientOf(e->key);
        if (e->leader == nullptr) e->leader = ClientOf(e->source);
        if (e->follower == nullptr || e->leader == nullptr) continue; // waits for both
        const anmPlayer* longest = LongestPlayer(&e->leader->root);
        const float length = longest != nullptr ? longest->Duration() : 0.0f;
        // Keeps the division below from a zero length; written as a negation, the test turns away
        // a NaN too.
        if (!(length > 0.0f)) continue;
        const float t = longest->time;
        if (!e->follower->IsActive()) {
            if (svrServerBase* server = svrGetServer(e->follower->ServerId())) server->Activate(e->follower);
        }
        if (e->animIndex == kAnimSyncNoIndex) {
            const int32_t current = e->follower->GetCurrentAnimIndex();
            // 0xFFFF is the mark for unknown, and larger values do not fit: 0x10000 would be cast
            // to 0 and drive another animation.
            if (current < 0 || current >= kAnimSyncNoIndex) continue;
            e->animIndex = static_cast<uint16_t>(current);
        }
        // A leader 1 s into a 4 s clip with factor 2 gives 0.5, so a follower clip of 3 s is set
        // to 1.5 s.
        const float scale = e->factor * t / length;
        ForEachPlayerOf(e->follower, e->animIndex, [scale](anmPlayer* p) {
            p->SetTime(p->Duration() * scale);
            p->rate = 0.0f;
        });
    }
}

void AnimSyncs_Purge(const WadMemoryRange& range) {
    // The loop has no step of its own: removing already answers the next live entry, and a second
    // step would pass one by.
    for (AnimSync* e = AnimSync_First(); e != nullptr;)
        e = range.Contains(e->owner) ? AnimSync_Remove(e) : AnimSync_Next(e);
}
