/*
 * Gathers the banter triggers raised during a frame, resolves them in one pass and turns changes
 * in game state into new triggers. A caller takes a slot in the shared ring, then adds facts and
 * callbacks; the pass makes the slot's facts current and hands it to Banter_ResolveTrigger. When
 * no line results, the callbacks are invoked here instead. The monitors compare the axe, hostile
 * creatures and encounters with what was last announced, so a lasting state raises one trigger.
 * Response facts become wallet gains, head turns or queued memory writes, and speaker names become
 * references to creatures or objects near the hero.
 */
#include "cinematics/banter/banter_triggers.h"

#include "cinematics/banter/banter_criteria.h"
#include "cinematics/banter/banter_facts.h"
#include "cinematics/banter/banter_rules.h"
#include "cinematics/banter/banter_server.h"
#include "core/system/assert.h"
#include "core/text/string_hash.h"
#include "core/threads/thread.h"
#include "save/fact_store.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <climits>
#include <cmath>
#include <string_view>

namespace {

using criteria_resolution::FactList;

// The companions a head-track fact may name: the fact's name, the speaker it turns and the
// character name a value uses for it.
struct HeadTrackRow {
    const char* fact;
    const char* speaker;
};
// Maps a fact to the speaker who turns; "Varek" is spoken of as "Hero" elsewhere. A new companion
// needs a row here to turn and one in kHeadTrackValues to be looked at.
constexpr HeadTrackRow kHeadTrackFacts[] = {
    {"HeadTrackSon", "Son"},         {"HeadTrackVarek", "Hero"},        {"HeadTrackSmith", "Smith"},
    {"HeadTrackBrother", "Brother"}, {"HeadTrackWanderer", "Wanderer"},
};
struct HeadTrackValue {
    const char* value;
    const char* speaker;
};
// "Head" has a row here but none in kHeadTrackFacts, so the carried head can be looked at but is
// never the one that turns.
constexpr HeadTrackValue kHeadTrackValues[] = {
    {"Son", "Son"},         {"Varek", "Hero"},        {"Smith", "Smith"},
    {"Brother", "Brother"}, {"Wanderer", "Wanderer"}, {"Head", "Head"},
};
/// The carried head's speaker name.
constexpr const char* kCarriedHeadSpeaker = "Head";
/// The entity identifier of the companion's game object.
constexpr uint64_t kCompanionEntityId = 5;
constexpr float kAxeLostSeconds = 2.0f;
constexpr float kTickSeconds = 1.0f;
/// Third words at or above this mean "no bound" (the until-forgetting lifetime and permanent).
constexpr double kNoBoundAmount = 1.7976931348623155e308;

struct TriggerState {
    BanterTrigger ring[kBanterTriggerRing];
    // Counts triggers taken since the last pass, not slots in use. It can exceed the ring size, so
    // clamp it before using it as a slot count.
    std::atomic<uint32_t> pending{0};
    std::atomic<bool> resolving{false};
    // A request that the next Banter_ResolvePendingTriggers carries out and clears.
    bool discard = false;
    // Borrowed from the trigger being resolved and null again once that resolution ends.
    const FactList* current = nullptr;
    uint64_t resolved = 0;
    uint64_t lines = 0;

    float tickTimer = 0.0f;
    uint64_t ticks = 0;
    // Follows the count of hostile creatures, while inEncounterCombat follows the encounter hook,
    // so the two can change in different frames.
    bool inCombat = false;
    bool inEncounterCombat = false;
    // The two announced flags are latches that hold back a repeat while the axe stays in the same
    // group of states.
    bool axeReturningAnnounced = false;
    bool axeLostAnnounced = false;
    float axeLostTimer = 0.0f;

    int32_t killed = 0;
    float damage = 0.0f;
    int32_t parries = 0;
    int32_t blocks = 0;
    int32_t evades = 0;
    int32_t sonCommands = 0;
    bool encounterEnded = false;
};
// Only the pending count and the resolving flag are atomic; the other fields have no guard against
// use from two threads at once.
TriggerState g_triggers;

// The hash ignores case, so "axe lost" and "Axe Lost" name the same concept.
uint64_t NameOf(const char* name) {
    return StringHash64NoCase(name);
}

// Takes the plain name and hashes it here. The trigger keeps the defaults of Banter_InitTrigger,
// with no facts and no callbacks.
void Raise(const char* conceptHash) {
    Banter_NewTrigger(NameOf(conceptHash));
}

// Invokes the play callback, then the finish callback, of a trigger that will not play, so that
// whoever waits on them still hears back. The ids stay set, so a second call on the same trigger
// would invoke them again.
void ReleaseCallbacks(const BanterTrigger& trigger) {
    const BanterConversationHooks& conversations = BanterConversations();
    for (const ConversationCallbackRef* callback : {&trigger.play, &trigger.finish}) {
        // An id of -1 marks a callback that was never set.
        if (callback->id == -1) continue;
        if (conversations.invokeCallback == nullptr)
            BanterSeam(eBanterSeam::kConversations);
        else
            conversations.invokeCallback(*callback);
    }
}

// The trigger's facts are current for the whole resolution, and still are when its callbacks are
// released. With a rule found, the callbacks have gone to Banter_ResolveTrigger and must not be
// invoked here as well.
bool ResolveOne(BanterTrigger* trigger) {
    Banter_SetCurrentTriggerFacts(&trigger->factList);
    const BanterRule* rule =
        Banter_ResolveTrigger(BanterServer_Get(), trigger->conceptHash, trigger->target, trigger->source,
                              trigger->play, trigger->finish, trigger->critical != 0,
                              trigger->deferredCallback != 0, trigger->partyMatch != 0, trigger->delay);
    ++g_triggers.resolved;
    if (rule != nullptr)
        ++g_triggers.lines;
    else
        ReleaseCallbacks(*trigger);
    Banter_ClearCurrentTriggerFacts();
    return rule != nullptr;
}

// Amount of an "AddResource" fact: its third word, truncated; the no-bound value means 1.
int32_t ResourceAmount(double word) {
    // Tested on the double, before the narrowing to float, which cannot hold a value this large.
    if (word >= kNoBoundAmount) return 1;
    const float amount = static_cast<float>(word);
    // The negated comparison also sends NaN to 0, together with zero and negative amounts.
    if (!(amount > 0.0f)) return 0;
    // As a float INT_MAX rounds up to 2147483648, so larger or equal amounts are capped before an
    // integer conversion that would be undefined. Below that the fraction is cut: 2.9 gives 2.
    if (amount >= static_cast<float>(INT_MAX)) return INT_MAX;
    return static_cast<int32_t>(amount);
}

// Every path returns true, which marks the fact as consumed: even with an unknown resource or an
// absent hook it is not written to the banter memory.
bool ApplyAddResource(const BanterFact& fact) {
    const BanterNeighbourHooks& hooks = BanterNeighbours();
    if (hooks.resourceIndex == nullptr || hooks.heroWalletAdd == nullptr) {
        BanterSeam(eBanterSeam::kQuests);
        return true;
    }
    // The value yields two candidate hashes; the second is tried only when the first names no
    // resource.
    uint64_t keys[2];
    FactValue_SymbolHashes(fact.value, keys);
    int32_t resource = hooks.resourceIndex(keys[0]);
    if (resource < 0) resource = hooks.resourceIndex(keys[1]);
    if (resource < 0) return true;
    const int32_t amount = ResourceAmount(fact.lifetime);
    if (amount > 0) hooks.heroWalletAdd(resource, amount);
    return true;
}

// The packed id of the speaker's game object: 0 when it is no live creature.
uint64_t SpeakerObject(const char* speakerName, bool creatureOnly) {
    SpeakerRef ref;
    // With no context passed, "Observer", "Target" and "Source" resolve to the value 0 here.
    Banter_ResolveSpeaker(&ref, NameOf(speakerName), nullptr);
    if (ref.kind == kSpeakerCreature) {
        BanterCreatureInfo info;
        if (!Banter_CreatureInfo(ref.value, &info)) return 0;
        return ref.value;
    }
    if (creatureOnly) return 0;
    return ref.value;
}

// True means that no look was set and the fact ends here; false lets the caller write it to memory
// too. For "HeadTrackSon" with the value "Varek", the looker is the Son creature and the looked-at
// object is the hero's.
bool ApplyHeadTrack(const char* speaker, const BanterFact& fact, HeadTrackList* headTrack) {
    const uint64_t looker = SpeakerObject(speaker, true);
    if (looker == 0) return true;
    const char* target = nullptr;
    for (const HeadTrackValue& row : kHeadTrackValues)
        if (FactValue_Symbol(row.value) == fact.value) target = row.speaker;
    if (target == nullptr) return true;
    const uint64_t looked = SpeakerObject(target, false);
    // Resolving the carried head sets a kind but no value, so 0 is accepted for it and refused for
    // other targets. The string_view compares the text rather than the pointers.
    if (looked == 0 && std::string_view(target) != kCarriedHeadSpeaker) return true;
    // A full list leaves this looker unrecorded, yet the look itself is still set below.
    if (headTrack != nullptr && headTrack->count < kHeadTrackCapacity)
        headTrack->lookers[headTrack->count++] = looker;
    const BanterNeighbourHooks& hooks = BanterNeighbours();
    if (hooks.lookAtSetTarget == nullptr)
        BanterSeam(eBanterSeam::kAI);
    else
        hooks.lookAtSetTarget(looker, looked, true);
    return false;
}

void NearestVisit(const BanterEntity& entity, void* user) {
    auto* search = static_cast<BanterNearestSearch*>(user);
    // Identifier 0 accepts any entity.
    if (search->identifier != 0 && entity.identifier != search->identifier) return;
    if (entity.object == nullptr) return;
    const float dx = entity.position.x - search->position[0];
    const float dy = entity.position.y - search->position[1];
    const float dz = entity.position.z - search->position[2];
    // Squared distance is enough to compare and saves the root: an offset of (3, 0, 4) gives 25.
    // BanterNearestSearch::bestDistance is therefore squared too.
    const float d2 = dx * dx + dy * dy + dz * dz;
    // The strict test keeps the first of two equally near entities and also rejects a NaN
    // distance.
    if (!(d2 < search->bestDistance)) return;
    search->bestDistance = d2;
    search->bestObject = entity.object;
    search->carriesSoldier = entity.carriesSoldier;
    search->controllerHandle = entity.controllerHandle;
    search->packedId = entity.packedId;
}

} // namespace

bool SpeakerRef_Same(const SpeakerRef& a, const SpeakerRef& b) {
    // The carried head is matched by kind alone; its value is ignored.
    return a.kind == b.kind && (a.kind == kSpeakerCarriedHead || a.value == b.value);
}

// Taking and filling

int32_t Banter_InitTrigger(BanterTrigger* trigger, uint64_t conceptHash) {
    trigger->finish = ConversationCallbackRef{};
    trigger->play = ConversationCallbackRef{};
    // The list is built on this trigger's own fact array, so it is made anew here rather than
    // copied from another trigger.
    trigger->factList = criteria_resolution::BanterFactList(trigger->facts, kBanterTriggerFacts);
    trigger->conceptHash = conceptHash;
    trigger->source = 0;
    trigger->target = 0;
    trigger->critical = 0;
    trigger->deferredCallback = 0;
    // Party matching is on unless the caller turns it off.
    trigger->partyMatch = 1;
    trigger->noErrorIfNotPlayed = 0;
    trigger->scriptStarted = 0;
    trigger->delay = kBanterTriggerDefaultDelay;
    return 0;
}

BanterTrigger* Banter_NewTrigger(uint64_t conceptHash) {
    // Jobs may take triggers only while the frame waits for them, never during the resolution.
    TB_ASSERT(Thread_IsMainThread() || !g_triggers.resolving.load(std::memory_order_acquire),
              "banter: a trigger is taken off the main thread while the pending triggers are resolved");
    // The atomic add gives each caller its own ticket, so two jobs share a slot only once the ring
    // has wrapped: of 40 slots, ticket 39 gets slot 39 and ticket 40 gets slot 0. The count rises
    // before the slot is filled, so a pass must not run at the same time.
    const uint32_t taken = g_triggers.pending.fetch_add(1, std::memory_order_acq_rel);
    BanterTrigger* trigger = &g_triggers.ring[taken % kBanterTriggerRing];
    // The 41st trigger of a frame overwrites one nobody resolved: its callbacks go now. Script
    // callbacks are only ever given on the main thread.
    if (taken >= static_cast<uint32_t>(kBanterTriggerRing) && Thread_IsMainThread())
        ReleaseCallbacks(*trigger);
    Banter_InitTrigger(trigger, conceptHash);
    return trigger;
}

void Banter_SetTriggerDelay(BanterTrigger* trigger, float seconds) {
    trigger->delay = seconds;
}
void Banter_SetTriggerPartyMatch(BanterTrigger* trigger, int32_t mode) {
    // Resolution only tests this for nonzero, so modes 1 and 2 act alike.
    trigger->partyMatch = static_cast<uint8_t>(mode);
}
void Banter_SetTriggerDeferredCallback(BanterTrigger* trigger) {
    trigger->deferredCallback = 1;
}
void Banter_SetTriggerCritical(BanterTrigger* trigger) {
    trigger->critical = 1;
}
void Banter_SetTriggerSource(BanterTrigger* trigger, uint64_t handle) {
    trigger->source = handle;
}
void Banter_SetTriggerTarget(BanterTrigger* trigger, uint64_t handle) {
    trigger->target = handle;
}
void Banter_SetTriggerPlayCallback(BanterTrigger* trigger, const ConversationCallbackRef& callback) {
    trigger->play = callback;
}
void Banter_SetTriggerFinishCallback(BanterTrigger* trigger, const ConversationCallbackRef& callback) {
    trigger->finish = callback;
}
void Banter_AddTriggerFact(BanterTrigger* trigger, const BanterFact& fact) {
    trigger->factList.Append(fact);
}

// Resolution

void Banter_ResolvePendingTriggers() {
    // A discard uses up the whole pass. Triggers raised after the request but before this point
    // are dropped as well, and their callbacks are still invoked.
    if (g_triggers.discard) {
        g_triggers.discard = false;
        uint32_t dropped = g_triggers.pending.load(std::memory_order_acquire);
        if (dropped > static_cast<uint32_t>(kBanterTriggerRing)) dropped = kBanterTriggerRing;
        for (uint32_t i = 0; i < dropped; ++i) ReleaseCallbacks(g_triggers.ring[i]);
        g_triggers.pending.store(0, std::memory_order_release);
        return;
    }
    // Raised before the count is read, so that the assertion in Banter_NewTrigger catches a job
    // that takes a slot during the loop.
    g_triggers.resolving.store(true, std::memory_order_release);
    uint32_t n = g_triggers.pending.load(std::memory_order_acquire);
    // After 45 triggers in a ring of 40, slots 0 to 4 hold the 41st to 45th, so these are resolved
    // ahead of the older ones in slots 5 to 39.
    if (n > static_cast<uint32_t>(kBanterTriggerRing)) n = kBanterTriggerRing;
    for (uint32_t i = 0; i < n; ++i) ResolveOne(&g_triggers.ring[i]);
    // The count is cleared before the flag drops, so a job that sees the flag down also sees an
    // empty ring.
    g_triggers.pending.store(0, std::memory_order_release);
    g_triggers.resolving.store(false, std::memory_order_release);
}

void Banter_DiscardPendingTriggers() {
    // Only leaves a request; slots and callbacks are untouched until the next pass.
    g_triggers.discard = true;
}

// Resolves the caller's trigger at once, without moving the resolved and line counters. The
// current fact list ends as null, not as its former value, so do not call this from inside another
// resolution.
const BanterRule* Banter_ResolveTriggerNow(BanterTrigger* trigger) {
    Banter_SetCurrentTriggerFacts(&trigger->factList);
    const BanterRule* rule =
        Banter_ResolveTrigger(BanterServer_Get(), trigger->conceptHash, trigger->target, trigger->source,
                              trigger->play, trigger->finish, trigger->critical != 0,
                              trigger->deferredCallback != 0, trigger->partyMatch != 0, trigger->delay);
    if (rule == nullptr) ReleaseCallbacks(*trigger);
    Banter_ClearCurrentTriggerFacts();
    return rule;
}

uint32_t Banter_PendingTriggerCount() {
    // May be larger than the ring, since overwritten triggers are counted too.
    return g_triggers.pending.load(std::memory_order_acquire);
}

BanterTrigger* Banter_TriggerAt(int32_t index) {
    // Answers the slot whether or not it is pending, so its contents may date from an earlier
    // frame.
    return index >= 0 && index < kBanterTriggerRing ? &g_triggers.ring[index] : nullptr;
}

void Banter_SetCurrentTriggerFacts(const FactList* facts) {
    g_triggers.current = facts;
}

const FactList* Banter_GetCurrentTriggerFacts() {
    return g_triggers.current;
}

void Banter_ClearCurrentTriggerFacts() {
    g_triggers.current = nullptr;
}

uint64_t Banter_TriggersResolved() {
    return g_triggers.resolved;
}

uint64_t Banter_TriggerLines() {
    return g_triggers.lines;
}

// Responses

bool Banter_ApplyResponseFact(const BanterFact& fact, HeadTrackList* headTrack) {
    // Hashed once, on the first call.
    static const uint64_t addResource = NameOf("AddResource");
    if (fact.name == addResource) return ApplyAddResource(fact);
    for (const HeadTrackRow& row : kHeadTrackFacts)
        if (fact.name == NameOf(row.fact)) return ApplyHeadTrack(row.speaker, fact, headTrack);
    return false;
}

void Banter_ApplyResponseFacts(const FactList& facts, HeadTrackList* headTrack) {
    // Cleared once for the whole list, because Banter_ApplyResponseFact appends a looker per
    // head-track fact.
    if (headTrack != nullptr) *headTrack = HeadTrackList{};
    // Facts that no handler claims go to the memory queue, and so does a head-track fact that got
    // as far as setting its look.
    for (uint32_t i = 0; i < facts.count; ++i)
        if (!Banter_ApplyResponseFact(facts.items[i], headTrack)) Banter_QueueMemoryWrite(facts.items[i]);
}

void Banter_QueueMemoryWrite(const BanterFact& fact) {
    FactStore_QueueFact(fact);
}

int32_t Banter_MergeMemoryWrites() {
    return static_cast<int32_t>(FactStore_MergePending()) - 1;
}

void Banter_QueueMemoryAdd(uint64_t name, float amount, double lifetime, bool setLifetime) {
    FactStore_QueueIncrement(name, amount, lifetime, setLifetime);
}

// Speakers

int32_t Banter_GetPartyList(SpeakerRef out[3]) {
    out[0] = SpeakerRef{Banter_HeroCreature(), kSpeakerCreature, 0};
    // The carried head is always listed, whether or not a companion is present.
    out[1] = SpeakerRef{0, kSpeakerCarriedHead, 0};
    const uint64_t companion = Banter_CompanionCreature();
    // Without a companion out[2] is not written, so callers must stay within the returned count.
    if (companion == 0) return 2;
    out[2] = SpeakerRef{companion, kSpeakerCreature, 0};
    return 3;
}

bool Banter_IsPartyMember(const SpeakerRef& ref) {
    SpeakerRef party[3];
    const int32_t n = Banter_GetPartyList(party);
    for (int32_t i = 0; i < n; ++i)
        if (SpeakerRef_Same(party[i], ref)) return true;
    return false;
}

void Banter_NearestActorVisitor(const BanterEntity& entity, void* search) {
    // Gives code outside this file the same visitor; search must point to a BanterNearestSearch
    // with its start distance already set.
    NearestVisit(entity, search);
}

goGameObject* Banter_FindNearestActorEntity(bool* carriesSoldier, const float position[3],
                                            uint64_t identifier, BanterNearestSearch* found) {
    // Starting from FLT_MAX lets the first matching entity win, whatever its distance. With no
    // match the object stays null.
    BanterNearestSearch search{
        {position[0], position[1], position[2]}, identifier, FLT_MAX, nullptr, false, 0, 0};
    const BanterNeighbourHooks& hooks = BanterNeighbours();
    if (hooks.forEachEntity == nullptr)
        BanterSeam(eBanterSeam::kLevelEntities);
    else
        hooks.forEachEntity(&NearestVisit, &search);
    if (carriesSoldier != nullptr) *carriesSoldier = search.bestObject != nullptr && search.carriesSoldier;
    if (found != nullptr) *found = search;
    return static_cast<goGameObject*>(const_cast<void*>(search.bestObject));
}

void Banter_ResolveSpeaker(SpeakerRef* out, uint64_t speakerName, const uint64_t* context) {
    static const uint64_t hero = NameOf("Hero"), head = NameOf(kCarriedHeadSpeaker),
                          observer = NameOf("Observer"), target = NameOf("Target"), source = NameOf("Source"),
                          son = NameOf("Son");
    *out = SpeakerRef{};
    if (speakerName == hero) {
        out->value = Banter_HeroCreature();
        return;
    }
    if (speakerName == head) {
        out->kind = kSpeakerCarriedHead;
        return;
    }
    if (speakerName == observer || speakerName == target || speakerName == source) {
        // The context array is ordered observer, target, source. Without one, the value is 0,
        // which SpeakerSet::Resolve treats as a missing creature.
        const int which = speakerName == observer ? 0 : (speakerName == target ? 1 : 2);
        out->value = context != nullptr ? context[which] : 0;
        return;
    }
    // Other names are looked up among the level's entities, and the one nearest to the hero wins.
    BanterVec3 from;
    Banter_HeroPosition(&from);
    const float position[3] = {from.x, from.y, from.z};
    BanterNearestSearch found{};
    bool soldier = false;
    // The son is searched by his fixed entity identifier; for other speakers the name hash itself
    // serves as the identifier.
    const goGameObject* object = Banter_FindNearestActorEntity(
        &soldier, position, speakerName == son ? kCompanionEntityId : speakerName, &found);
    if (object == nullptr) return;
    // An entity that carries a soldier is referred to by its controller handle. The son without a
    // soldier gets 0 instead of falling through to an object reference, so he counts as absent.
    if (speakerName == son || soldier) {
        out->value = soldier ? found.controllerHandle : 0;
        return;
    }
    out->kind = kSpeakerObject;
    out->value = found.packedId;
}

// Succeeds only if each line's speaker can be found; one absent creature fails the whole rule. On
// failure the set may hold the speakers found so far, so use it only after true. A rule with no
// lines gives true and an empty set.
bool SpeakerSet::Resolve(SpeakerSet* set, const BanterRule* rule, const uint64_t context[3]) {
    set->count = 0;
    if (rule == nullptr) return false;
    const BanterLine* lines = rule->Lines();
    for (uint32_t l = 0; l < rule->lineCount; ++l) {
        SpeakerRef ref;
        Banter_ResolveSpeaker(&ref, lines[l].speaker, context);
        if (ref.kind == kSpeakerCreature && ref.value == 0) return false;
        bool present = false;
        // Speakers are held once: lines by Hero, Son and Hero give two members.
        for (int32_t i = 0; i < set->count && !present; ++i) present = SpeakerRef_Same(set->members[i], ref);
        if (present) continue;
        if (ref.kind == kSpeakerCreature) {
            // Only creatures are checked for being live; objects and the carried head go in as
            // they are.
            BanterCreatureInfo info;
            if (!Banter_CreatureInfo(ref.value, &info)) return false;
        }
        // A line names at most six distinct speakers; more cannot be held.
        if (set->count >= kSpeakerSetCapacity) return false;
        set->members[set->count++] = ref;
    }
    return true;
}

// In party mode any party member stands for the others: a set that holds only the companion then
// contains the hero too.
bool SpeakerSet::Contains(const SpeakerSet* set, const SpeakerRef& ref, bool partyMode) {
    const bool partyRef = partyMode && Banter_IsPartyMember(ref);
    for (int32_t i = 0; i < set->count; ++i) {
        if (partyRef && Banter_IsPartyMember(set->members[i])) return true;
        if (SpeakerRef_Same(set->members[i], ref)) return true;
    }
    return false;
}

bool SpeakerSet::HasPartyMember(const SpeakerSet* set) {
    for (int32_t i = 0; i < set->count; ++i)
        if (Banter_IsPartyMember(set->members[i])) return true;
    return false;
}

// Monitors

void Banter_UpdateEventMonitors(float dt) {
    // The order fixes the ring order: axe triggers are resolved before combat triggers, and the
    // tick comes last.
    Banter_UpdateAxeMonitor(dt);
    Banter_UpdateCombatMonitor();
    Banter_TickMonitor(dt);
}

void Banter_UpdateAxeMonitor(float dt) {
    const BanterNeighbourHooks& hooks = BanterNeighbours();
    if (hooks.heroAxeState == nullptr) {
        BanterSeam(eBanterSeam::kWeapons);
        return;
    }
    const int32_t state = hooks.heroAxeState();
    // A negative state leaves the latches and the timer as they were.
    if (state < 0) return;
    TriggerState& t = g_triggers;
    // Announced on the first update in this state; the latch is released by any other non-negative
    // state.
    if (state == 32) {
        if (!t.axeReturningAnnounced) Raise("Axe Returning");
        t.axeReturningAnnounced = true;
        t.axeLostTimer = 0.0f;
        t.axeLostAnnounced = false;
    } else if (state == 64 || state == 128 || state == 512 || state == 2048) {
        // The timer runs on across these four states, so a move from 64 to 128 does not restart
        // it. The limit must be passed, not just reached: with steps of 0.5 the fourth gives 2.0
        // and stays silent, the fifth gives 2.5 and raises "Axe Lost" once.
        t.axeLostTimer += dt;
        if (t.axeLostTimer > kAxeLostSeconds) {
            if (!t.axeLostAnnounced) Raise("Axe Lost");
            t.axeLostAnnounced = true;
        } else {
            t.axeLostAnnounced = false;
        }
        t.axeReturningAnnounced = false;
    } else {
        // Any other state ends the episode, so the next loss has to last the full time again.
        t.axeReturningAnnounced = false;
        t.axeLostAnnounced = false;
        t.axeLostTimer = 0.0f;
    }
}

void Banter_UpdateCombatMonitor() {
    TriggerState& t = g_triggers;
    int32_t hostile = 0;
    const BanterNeighbourHooks& hooks = BanterNeighbours();
    if (hooks.creatures == nullptr) {
        BanterSeam(eBanterSeam::kCreatures);
    } else {
        uint64_t handles[256];
        // Clamped at both ends, as the hook's count may be negative or larger than the array.
        const int32_t n = std::min(std::max(hooks.creatures(handles, 256), 0), 256);
        for (int32_t i = 0; i < n; ++i) {
            BanterCreatureInfo info;
            if (Banter_CreatureInfo(handles[i], &info) && Banter_IsHostileToParty(handles[i], info))
                ++hostile;
        }
    }
    BanterEncounterState encounters;
    if (hooks.encounters == nullptr)
        BanterSeam(eBanterSeam::kAI);
    else
        hooks.encounters(&encounters);
    // Acts on changes only. Both the start and the end of encounter combat ask the fact store for
    // a clear, but only the start raises a trigger here.
    if (encounters.combat && !t.inEncounterCombat) {
        Raise("Encounter Combat Started");
        FactStore_RequestClear();
    } else if (!encounters.combat && t.inEncounterCombat) {
        FactStore_RequestClear();
        Banter_EndFightSummary();
    }
    // Stored after the comparison above; storing it earlier would hide the change.
    t.inEncounterCombat = encounters.combat;
    // The totals are reported before they are reset, and the reset also drops the mark, so one
    // mark gives one report.
    if (t.encounterEnded) {
        Banter_ReportEncounterEnded(t.killed, t.damage, t.parries, t.blocks, t.evades, t.sonCommands,
                                    Banter_LastEncounterCombatTime());
        Banter_ResetEncounterStats();
    }
    // Raised when the count of hostile creatures leaves or returns to zero: going from 3 to 1
    // raises nothing.
    if (hostile > 0) {
        if (!t.inCombat) Raise("Combat Started");
        t.inCombat = true;
    } else {
        if (t.inCombat) Raise("Combat Ended");
        t.inCombat = false;
    }
}

void Banter_TickMonitor(float dt) {
    g_triggers.tickTimer += dt;
    // The second must be exceeded, so steps of 0.25 tick on the fifth update, at 1.25.
    if (g_triggers.tickTimer <= kTickSeconds) return;
    // A tick that falls due while play is suspended is skipped, not kept for later.
    if (!Banter_PlaySuspended()) {
        Raise("Banter Tick");
        ++g_triggers.ticks;
    }
    // Set to zero rather than reduced by one second, so the overshoot is lost and a long frame
    // never causes a burst of ticks.
    g_triggers.tickTimer = 0.0f;
}

void Banter_ResetTickTimer() {
    g_triggers.tickTimer = 0.0f;
}

float Banter_TickTimer() {
    return g_triggers.tickTimer;
}

uint64_t Banter_TicksRaised() {
    return g_triggers.ticks;
}

void Banter_AddEncounterStats(int32_t killed, float damage, int32_t parries, int32_t blocks, int32_t evades,
                              int32_t sonCommands) {
    TriggerState& t = g_triggers;
    // Adds to the totals, so callers pass what is new since their last call, not their own running
    // sums.
    t.killed += killed;
    t.damage += damage;
    t.parries += parries;
    t.blocks += blocks;
    t.evades += evades;
    t.sonCommands += sonCommands;
}

void Banter_ResetEncounterStats() {
    TriggerState& t = g_triggers;
    t.killed = t.parries = t.blocks = t.evades = t.sonCommands = 0;
    t.damage = 0.0f;
    // Also withdraws a mark that has not been reported yet.
    t.encounterEnded = false;
}

void Banter_MarkEncounterEnded() {
    // Takes effect in the next Banter_UpdateCombatMonitor, so stats added before then are still
    // part of the report.
    g_triggers.encounterEnded = true;
}

void Banter_ReportEncounterEnded(int32_t killed, float damage, int32_t parries, int32_t blocks,
                                 int32_t evades, int32_t sonCommands, float combatTime) {
    // The slot is already pending when the facts are added, which is fine on the main thread since
    // the pass runs later. Rules find these values by the exact fact names, so a renamed fact no
    // longer matches them.
    BanterTrigger* trigger = Banter_NewTrigger(NameOf("Encounter Ended"));
    Banter_AddTriggerFact(trigger, BanterFact_Make("Enemies Killed", FactValue_FromInt(killed)));
    Banter_AddTriggerFact(trigger, BanterFact_Make("Damage Taken", FactValue_Number(damage)));
    Banter_AddTriggerFact(trigger, BanterFact_Make("Num Parries", FactValue_FromInt(parries)));
    Banter_AddTriggerFact(trigger, BanterFact_Make("Num Blocks", FactValue_FromInt(blocks)));
    Banter_AddTriggerFact(trigger, BanterFact_Make("Num Evades", FactValue_FromInt(evades)));
    Banter_AddTriggerFact(trigger, BanterFact_Make("Num Son Commands", FactValue_FromInt(sonCommands)));
    Banter_AddTriggerFact(trigger, BanterFact_Make("Encounter Combat Time", FactValue_Number(combatTime)));
}

void BanterTriggers_Reset() {
    TriggerState& t = g_triggers;
    // Overwrites callbacks without invoking them, unlike a discard, which releases them.
    for (BanterTrigger& trigger : t.ring) Banter_InitTrigger(&trigger, 0);
    t.pending.store(0);
    t.resolving.store(false);
    t.discard = false;
    t.current = nullptr;
    t.resolved = t.lines = t.ticks = 0;
    t.tickTimer = 0.0f;
    t.inCombat = t.inEncounterCombat = false;
    t.axeReturningAnnounced = t.axeLostAnnounced = false;
    t.axeLostTimer = 0.0f;
    // Covers the encounter totals and the ended mark, which are not set above.
    Banter_ResetEncounterStats();
}
