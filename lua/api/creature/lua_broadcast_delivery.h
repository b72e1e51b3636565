// The broadcast reactions a creature queued ("SendBroadcastReaction"), delivered once a frame:
// every target plays its reaction move, and targets an AI drives also hear it in their inbox so
// their decisions can answer it. Queues and inboxes are keyed by handle, so a creature or AI that
// goes away between queueing and delivery is skipped, never touched. Main thread.
//
//   BroadcastReactions_Install(&hooks);      // once, with the movement code's reaction play
//   BroadcastReactions_DeliverAll();         // once a frame
#pragma once

#include "lua/api/creature/lua_creature.h"

#include <cstdint>

class goSoldier;
class goAI;

/// One broadcast an AI heard: the broadcaster and its context, then the reaction value the
/// target was chosen with and what its reaction move gave (1 played, 0 not).
struct BroadcastInboxEntry {
    uint64_t source;
    uint64_t context;
    uint64_t value;
    uint8_t moveResult;
    uint8_t zero[7];
};
static_assert(sizeof(BroadcastInboxEntry) == 32);
constexpr int32_t kBroadcastInboxEntries = 8;
/// The reactions heard since the decisions last read them; a full inbox takes no more.
struct BroadcastInbox {
    BroadcastInboxEntry entries[kBroadcastInboxEntries];
    int32_t count;
};

struct BroadcastDeliveryHooks {
    /// The target's reaction move toward the source creature (null when the broadcaster is not
    /// an AI's creature); true when it played. Null: no move plays (each result 0).
    bool (*playReaction)(goSoldier* target, goSoldier* source, const LuaBroadcastMessage& message,
                         const LuaBroadcastReaction& reaction);
};
void BroadcastReactions_Install(const BroadcastDeliveryHooks* hooks);

/// The creature's pending broadcasts, made on first need; null for no creature or one without a
/// handle. The "SendBroadcastReaction" request queues into it.
LuaBroadcastQueue* BroadcastReactions_QueueOf(goSoldier* creature);
/// The AI's inbox (kept under its creature's handle), made on first need; null for an AI
/// without a creature.
BroadcastInbox* BroadcastReactions_InboxOf(goAI* ai);
/// Every creature's queued broadcasts, in creature-list and queue order; the queues are empty
/// after. Answers how many target deliveries were made.
int32_t BroadcastReactions_DeliverAll();
/// Drops every queue and inbox (level teardown, tests).
void BroadcastReactions_Reset();
