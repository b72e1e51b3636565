/*
 * Hands queued broadcasts to their targets when DeliverAll is called: a hook plays the reaction
 * move, and its result is noted in the target AI's inbox. Two maps keyed by creature handle hold
 * the state, queues reached through QueueOf and inboxes written by Hear. A pointer into either map
 * lasts until its entry is erased, so it must not be kept across DeliverAll or Reset.
 */
#include "lua/api/creature/lua_broadcast_delivery.h"

#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/typed_handle.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <vector>

namespace {

BroadcastDeliveryHooks g_hooks{};
std::unordered_map<TypedHandle, LuaBroadcastQueue> g_queues;
std::unordered_map<TypedHandle, BroadcastInbox> g_inboxes;

void Hear(goAI* ai, const LuaBroadcastMessage& message, const LuaBroadcastReaction& reaction,
          uint8_t result) {
    BroadcastInbox* inbox = BroadcastReactions_InboxOf(ai);
    // With 8 entries held, a further broadcast is dropped and the older ones stay.
    if (inbox == nullptr || inbox->count >= kBroadcastInboxEntries) return;
    BroadcastInboxEntry& e = inbox->entries[inbox->count++];
    e = BroadcastInboxEntry{};
    e.source = message.broadcaster;
    e.context = message.context;
    e.value = reaction.value;
    e.moveResult = result;
}

} // namespace

void BroadcastReactions_Install(const BroadcastDeliveryHooks* hooks) {
    g_hooks = hooks != nullptr ? *hooks : BroadcastDeliveryHooks{};
}

LuaBroadcastQueue* BroadcastReactions_QueueOf(goSoldier* creature) {
    if (creature == nullptr || creature->handle == 0) return nullptr;
    // An existing queue is returned with its messages; only a new one has its count set to 0.
    auto [it, made] = g_queues.try_emplace(creature->handle);
    if (made) it->second.count = 0;
    return &it->second;
}

BroadcastInbox* BroadcastReactions_InboxOf(goAI* ai) {
    if (ai == nullptr || ai->creature == nullptr || ai->creature->handle == 0) return nullptr;
    auto [it, made] = g_inboxes.try_emplace(ai->creature->handle);
    if (made) it->second.count = 0;
    return &it->second;
}

int32_t BroadcastReactions_DeliverAll() {
    // Taken out first: a reaction move may queue a broadcast of its own (next frame's) or end a
    // creature, and neither may disturb this walk.
    std::vector<LuaBroadcastQueue> pending;
    for (goSoldier* s = SoldierList_First(); s != nullptr; s = SoldierList_Next(s)) {
        auto it = g_queues.find(s->handle);
        if (it == g_queues.end() || it->second.count <= 0) continue;
        pending.push_back(it->second);
    }
    // Cleared before a move plays, so what a move queues lands in a fresh entry and waits for the
    // next call. Queues of creatures no longer in the soldier list were not copied and go here
    // too.
    g_queues.clear();
    for (auto it = g_inboxes.begin(); it != g_inboxes.end();)
        it = TypedHandle_GetSoldier(it->first) == nullptr ? g_inboxes.erase(it) : std::next(it);

    int32_t delivered = 0;
    for (LuaBroadcastQueue& queue : pending) {
        // Counts are capped to the array sizes before they serve as loop bounds.
        const int32_t n = std::min(queue.count, kLuaBroadcastPending);
        for (int32_t m = 0; m < n; ++m) {
            LuaBroadcastMessage& message = queue.messages[m];
            goAI* sourceAI = GameObjectId_GetAIController(message.broadcaster);
            goSoldier* source = sourceAI != nullptr ? sourceAI->creature : nullptr;
            const uint32_t targets = std::min<uint32_t>(message.count, kLuaBroadcastMessageReactions);
            for (uint32_t j = 0; j < targets; ++j) {
                const LuaBroadcastReaction& reaction = message.reactions[j];
                // Looked up again for each reaction, since an earlier move may have ended this
                // creature; a null target plays nothing.
                goSoldier* target = LuaCreature_SoldierOfId(reaction.creature);
                const bool played = target != nullptr && g_hooks.playReaction != nullptr &&
                                    g_hooks.playReaction(target, source, message, reaction);
                if (goAI* ai = GameObjectId_GetAIController(reaction.creature))
                    Hear(ai, message, reaction, played ? 1 : 0);
                // Counts reactions handled, whether or not a move played.
                ++delivered;
            }
            message.count = 0;
        }
        queue.count = 0;
    }
    return delivered;
}

void BroadcastReactions_Reset() {
    g_queues.clear();
    g_inboxes.clear();
}
