// The banter queue, the script callbacks of conversations and the built-in concepts.
#include "cinematics/banter/banter_conversation.h"

#include "cinematics/banter/banter_rules.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "lua/clients/lua_client_base.h"
#include "lua/lua_api.h"
#include "lua/requests/scoped_lua_request_queue.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>

void BanterConversation_ResetSlots();

namespace {

// The first g_banterQueueCount entries are in use, in no fixed order, because a removal moves the
// last one into the gap. Cancelled entries stay among them, with waiting at 0, until
// BanterQueue_Tick sweeps them.
QueuedConversation g_banterQueue[kBanterQueueCapacity];
int32_t g_banterQueueCount = 0;
// Ids count up from 0 and are the keys into the Lua callback table; -1 in a request means it has
// no callback.
int32_t g_nextCallbackId = 0;

constexpr const char* kCallbackTable = "_ConversationCallbacks";

// A party member shares with any queued party member, not just with itself. Other speakers need
// the same kind and value, except carried heads, which match by kind alone.
bool SpeakerShares(const SpeakerRef& m, const SpeakerSet& queued) {
    const bool party = Banter_IsPartyMember(m);
    for (int32_t j = 0; j < queued.count; ++j) {
        const SpeakerRef& q = queued.members[j];
        if (party) {
            if (Banter_IsPartyMember(q)) return true;
        } else if (q.kind == m.kind && (m.kind == kSpeakerCarriedHead || q.value == m.value)) {
            return true;
        }
    }
    return false;
}

bool SetsShare(const SpeakerSet& set, const SpeakerSet& queued) {
    for (int32_t i = 0; i < set.count; ++i)
        if (SpeakerShares(set.members[i], queued)) return true;
    return false;
}

// Only marks the entry, so callers can loop over the queue without entries moving under them. The
// waiting test keeps a second cancel from removing the callbacks again.
void CancelQueued(QueuedConversation& entry) {
    if (!entry.waiting) return;
    Banter_RemoveRequestCallbacks(entry.request);
    entry.waiting = 0;
}

LuaClientBase* ScriptClientOf(uint64_t owner) {
    if (owner == 0) return nullptr;
    const BanterPlaybackHooks& hooks = BanterPlayback();
    if (hooks.scriptClient == nullptr) return nullptr;
    LuaClientBase* client = hooks.scriptClient(owner);
    return client != nullptr && client->state != nullptr ? client : nullptr;
}

// Pushes the callback table; false (nothing pushed) when the state has none.
bool PushCallbackTable(lua_State* L) {
    // Covers the table and the value a caller puts on top of it. Callers restore the stack with
    // lua_settop.
    if (!lua_checkstack(L, 3)) return false;
    lua_getfield(L, LUA_REGISTRYINDEX, kCallbackTable);
    if (lua_istable(L, -1)) return true;
    lua_pop(L, 1);
    return false;
}

BanterTrigger* RaiseNamed(const char* conceptName) {
    return Banter_NewTrigger(StringHash64NoCase(conceptName));
}

void AddFact(BanterTrigger* trigger, const char* name, int64_t value) {
    Banter_AddTriggerFact(trigger, BanterFact_Make(name, value));
}

} // namespace

// Queue

bool BanterQueue_Add(const BanterRule* rule, const BanterRequest& request, int32_t score, float delay) {
    QueuedConversation entry;
    const uint64_t context[3] = {request.observer, request.target, request.source};
    SpeakerSet::Resolve(&entry.speakers, rule, context); // kept as far as it resolved
    entry.request = request;
    entry.rule = rule;
    entry.score = score;
    entry.waiting = 1;
    // FLT_MAX stands for nothing superseded and leaves the caller's delay as it is. Otherwise the
    // shorter wait wins: a replaced entry with 0.5 left and a new delay of 2.0 give 0.5, so
    // replacing a line does not push it back.
    float inherited = FLT_MAX;
    for (int32_t i = 0; i < g_banterQueueCount; ++i) {
        QueuedConversation& queued = g_banterQueue[i];
        if (!queued.waiting || !SetsShare(entry.speakers, queued.speakers)) continue;
        inherited = std::min(inherited, queued.delay);
        CancelQueued(queued);
        BanterQueue_Remove(i);
        break; // one superseded entry per add
    }
    // True only when nothing was superseded above, since that removal frees a slot. Cancelled
    // entries not swept yet still take up room. After a false return the request's callbacks are
    // already gone.
    if (g_banterQueueCount >= kBanterQueueCapacity) {
        // Dropped like every other line that does not play: its callbacks go.
        tb::DebugPrintf("banter: the queue is full; a conversation is dropped\n");
        Banter_RemoveRequestCallbacks(request);
        return false;
    }
    entry.delay = std::min(inherited, delay);
    g_banterQueue[g_banterQueueCount++] = entry;
    return true;
}

// Removing index 0 from A, B, C leaves C, B. Indexes and pointers from BanterQueue_At therefore do
// not survive a removal.
void BanterQueue_Remove(int32_t index) {
    if (index < 0 || index >= g_banterQueueCount) return;
    g_banterQueue[index] = g_banterQueue[--g_banterQueueCount];
}

// The index advances only past an entry that goes on waiting. After a removal the slot holds the
// former last entry, which this call has not counted down yet, so it must be visited too.
void BanterQueue_Tick(float dt) {
    int32_t i = 0;
    while (i < g_banterQueueCount) {
        QueuedConversation& entry = g_banterQueue[i];
        if (entry.waiting) {
            entry.delay -= dt;
            // A delay of exactly 0 still waits: 0.5 with steps of 0.25 reaches 0 on the second
            // tick and is due on the third.
            if (entry.delay >= 0.0f) {
                ++i;
                continue;
            }
            // Copied out because the removal overwrites the slot that entry refers to. Removing
            // first also means the line is off the queue by the time its conversation starts.
            const QueuedConversation due = entry;
            BanterQueue_Remove(i);
            const SpeakerRef busy = Banter_FindBusySpeaker(due.speakers, true);
            // Nobody busy is reported as a creature with value 0. If someone is busy, the line is
            // dropped for good and not put back to wait.
            if (busy.value != 0 || busy.kind != kSpeakerCreature)
                Banter_RemoveRequestCallbacks(due.request);
            else
                Banter_StartConversation(due.rule, due.request, true);
            continue;
        }
        // Sweeps an entry cancelled earlier; its callbacks were removed at that moment.
        BanterQueue_Remove(i);
    }
}

// Cancelled entries are passed over so they cannot hold back a new line. BanterResolver refuses a
// candidate that does not score above this result.
int32_t BanterQueue_HighestSharingScore(const SpeakerSet& speakers) {
    int32_t best = INT32_MIN;
    for (int32_t i = 0; i < g_banterQueueCount; ++i)
        if (g_banterQueue[i].waiting && SetsShare(speakers, g_banterQueue[i].speakers))
            best = std::max(best, g_banterQueue[i].score);
    return best;
}

// The speaker is wrapped in a set of one so that the rules of SetsShare apply: naming one party
// member cancels the waiting lines of every party member.
void BanterQueue_CancelSpeaker(const SpeakerRef& speaker) {
    SpeakerSet one;
    one.members[0] = speaker;
    one.count = 1;
    for (int32_t i = 0; i < g_banterQueueCount; ++i)
        if (SetsShare(one, g_banterQueue[i].speakers)) CancelQueued(g_banterQueue[i]);
}

void BanterQueue_CancelAll() {
    for (int32_t i = 0; i < g_banterQueueCount; ++i) CancelQueued(g_banterQueue[i]);
}

void BanterQueue_CancelPackage(const wadContext* package) {
    for (int32_t i = 0; i < g_banterQueueCount; ++i)
        if (BanterConversation_RuleInPackage(g_banterQueue[i].rule, package)) CancelQueued(g_banterQueue[i]);
}

// Includes cancelled entries that the tick has not swept yet.
int32_t BanterQueue_Count() {
    return g_banterQueueCount;
}

const QueuedConversation* BanterQueue_At(int32_t index) {
    return index >= 0 && index < g_banterQueueCount ? &g_banterQueue[index] : nullptr;
}

// Script callbacks

void Banter_NewConversationCallbackRef(ConversationCallbackRef* out, uint64_t owner) {
    // Makes the key only. The function must be stored under this id in the owner's callback table
    // before Banter_RunConversationCallback can find it.
    out->owner = owner;
    out->id = g_nextCallbackId++;
}

// Removes the callback without running it, despite the name. False means the owner has no usable
// script client; true is also the answer when the table or the entry is absent.
bool Banter_InvokeConversationCallback(const ConversationCallbackRef& ref) {
    if (ref.owner != 0 && BanterPlayback().scriptClient == nullptr) BanterPlayback_NoteScriptSeam();
    LuaClientBase* client = ScriptClientOf(ref.owner);
    if (client == nullptr) return false;
    lua_State* L = client->state;
    const int top = lua_gettop(L);
    if (PushCallbackTable(L)) {
        // Assigning nil deletes the key, which ends the table's hold on the function.
        lua_pushnil(L);
        lua_rawseti(L, -2, ref.id);
    }
    lua_settop(L, top);
    return true;
}

// Runs the function, then clears its entry whether the call succeeded, failed or found no
// function. A Lua error is caught by lua_pcall and logged, so it does not reach the caller.
void Banter_RunConversationCallback(const ConversationCallbackRef& ref) {
    if (ref.owner != 0 && BanterPlayback().scriptClient == nullptr) BanterPlayback_NoteScriptSeam();
    LuaClientBase* client = ScriptClientOf(ref.owner);
    if (client == nullptr) return;
    lua_State* L = client->state;
    const int top = lua_gettop(L);
    if (PushCallbackTable(L)) {
        lua_rawgeti(L, -1, ref.id);
        if (lua_isfunction(L, -1)) {
            // Requests the function queues run when it returns.
            ScopedLuaRequestQueueImmediate scope(client);
            if (lua_pcall(L, 0, 0, 0) != LUA_OK) {
                const char* message = lua_tostring(L, -1);
                tb::DebugPrintf("banter: conversation callback %d failed: %s\n", ref.id,
                                message != nullptr ? message : "(no message)");
            }
        }
    }
    lua_settop(L, top);
    Banter_InvokeConversationCallback(ref);
}

void Banter_RemoveRequestCallbacks(const BanterRequest& request) {
    if (request.finish.id != -1) Banter_InvokeConversationCallback(request.finish);
    if (request.play.id != -1) Banter_InvokeConversationCallback(request.play);
}

// Concepts

void Banter_QuestConceptText(char (&out)[32], int32_t kind, uint32_t quest) {
    static constexpr const char* kFormats[] = {"Quest %u Completed", "Quest %u In Progress",
                                               "Quest %u Rejected",  "Quest %u Accepted",
                                               "Quest %u Pitch",     "Quest %u Attract"};
    // A kind outside 0 to 5 gets the Completed text. The longest result, "Quest 4294967295 In
    // Progress", has 28 characters and fits the 32 bytes with its terminator.
    const char* format = kind >= 0 && kind < 6 ? kFormats[kind] : kFormats[0];
    std::snprintf(out, sizeof out, format, quest);
}

BanterTrigger* Banter_RaiseQuestState(int32_t kind, uint64_t target, uint64_t source, uint32_t quest) {
    char text[32];
    Banter_QuestConceptText(text, kind, quest);
    BanterTrigger* trigger = RaiseNamed(text);
    Banter_SetTriggerTarget(trigger, target);
    Banter_SetTriggerSource(trigger, source);
    Banter_SetTriggerCritical(trigger);
    return trigger;
}

BanterTrigger* Banter_RaiseAttackIncoming(uint64_t source, bool ranged) {
    BanterTrigger* trigger = RaiseNamed("Attack Incoming");
    Banter_SetTriggerSource(trigger, source);
    AddFact(trigger, "Ranged Attack", FactValue_FromBool(ranged));
    return trigger;
}

BanterTrigger* Banter_RaiseAxeReturning() {
    return RaiseNamed("Axe Returning");
}
BanterTrigger* Banter_RaiseAxeLost() {
    return RaiseNamed("Axe Lost");
}
BanterTrigger* Banter_RaiseEncounterCombatStarted() {
    return RaiseNamed("Encounter Combat Started");
}
BanterTrigger* Banter_RaiseCombatStarted() {
    return RaiseNamed("Combat Started");
}
BanterTrigger* Banter_RaiseCombatEnded() {
    return RaiseNamed("Combat Ended");
}

BanterTrigger* Banter_RaiseDeathEvent(uint64_t target, uint64_t source) {
    BanterTrigger* trigger = RaiseNamed("Death Event");
    Banter_SetTriggerTarget(trigger, target);
    Banter_SetTriggerSource(trigger, source);
    // Banter_HeroCreature answers 0 without a hero, so without the first test a death with no
    // target would count as the hero's and become critical.
    if (target != 0 && target == Banter_HeroCreature()) Banter_SetTriggerCritical(trigger);
    return trigger;
}

BanterTrigger* Banter_RaiseDamageEvent(uint64_t target, uint64_t source, float amount) {
    BanterTrigger* trigger = RaiseNamed("Damage Event");
    Banter_SetTriggerTarget(trigger, target);
    Banter_SetTriggerSource(trigger, source);
    AddFact(trigger, "Damage Amount", FactValue_Number(amount));
    return trigger;
}

BanterTrigger* Banter_RaisePickupAcquired(uint64_t target, uint64_t source, int32_t pickup, int32_t stage,
                                          int32_t slot, bool active) {
    BanterTrigger* trigger = RaiseNamed("Pickup Acquired");
    Banter_SetTriggerTarget(trigger, target);
    Banter_SetTriggerSource(trigger, source);
    AddFact(trigger, "Pickup Id", FactValue_FromInt(pickup));
    AddFact(trigger, "Stage Id", FactValue_FromInt(stage));
    AddFact(trigger, "Slot Id", FactValue_FromInt(slot));
    AddFact(trigger, "Pickup Active", FactValue_FromBool(active));
    return trigger;
}

BanterTrigger* Banter_RaiseConcept(uint64_t target, uint64_t source, uint64_t conceptHash, bool critical,
                                   const ConversationCallbackRef* play, const ConversationCallbackRef* finish,
                                   bool deferred, int32_t partyMatch, float delay) {
    BanterTrigger* trigger = Banter_NewTrigger(conceptHash);
    Banter_SetTriggerTarget(trigger, target);
    Banter_SetTriggerSource(trigger, source);
    if (critical) Banter_SetTriggerCritical(trigger);
    if (play != nullptr) Banter_SetTriggerPlayCallback(trigger, *play);
    if (finish != nullptr) Banter_SetTriggerFinishCallback(trigger, *finish);
    if (deferred) Banter_SetTriggerDeferredCallback(trigger);
    Banter_SetTriggerPartyMatch(trigger, partyMatch);
    // Exactly -1 leaves the trigger's delay untouched; any other value, 0 included, is set.
    if (delay != -1.0f) Banter_SetTriggerDelay(trigger, delay);
    return trigger;
}

// A null name is hashed as empty text. The result is 2 in every case, so it does not tell whether
// a line will play.
int32_t Banter_RaiseCriticalConceptByName(const char* name) {
    BanterTrigger* trigger = Banter_NewTrigger(StringHash64NoCase(name != nullptr ? name : ""));
    Banter_SetTriggerCritical(trigger);
    Banter_SetTriggerPartyMatch(trigger, 1);
    return 2;
}

// The server's hooks

const BanterConversationHooks& BanterConversation_Hooks() {
    static const BanterConversationHooks hooks = [] {
        BanterConversationHooks h{};
        h.start = &Banter_StartConversation;
        h.queueAdd = &BanterQueue_Add;
        h.queueTick = &BanterQueue_Tick;
        h.queueHighestSharingScore = &BanterQueue_HighestSharingScore;
        // Turns the returned speaker into yes or no with the same test as BanterQueue_Tick.
        h.findBusySpeaker = [](SpeakerRef* out, const SpeakerSet& speakers, bool partyMatch) {
            *out = Banter_FindBusySpeaker(speakers, partyMatch);
            return out->value != 0 || out->kind != kSpeakerCreature;
        };
        h.invokeCallback = [](const ConversationCallbackRef& callback) {
            Banter_InvokeConversationCallback(callback);
        };
        h.updateSlots = &BanterConversation_UpdateSlots;
        h.interruptAll = &BanterConversation_InterruptAll;
        // Playing and waiting lines are both covered; otherwise a queued line of this speaker
        // could still start after the interruption.
        h.interruptSpeaker = [](const SpeakerRef& speaker) {
            Banter_StopConversationsWithSpeaker(speaker, false);
            BanterQueue_CancelSpeaker(speaker);
        };
        h.stopPackage = &BanterConversation_StopPackage;
        return h;
    }();
    return hooks;
}

// Unlike BanterQueue_CancelAll, this empties the queue without touching the Lua callback tables.
// Ids start at 0 again, so refs made before a reset must not be used after it.
void BanterConversation_Reset() {
    BanterConversation_ResetSlots();
    g_banterQueueCount = 0;
    g_nextCallbackId = 0;
}
