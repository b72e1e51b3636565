// Banter triggers and what a chosen line does: the ring of 40 trigger records that game code
// and scripts take for a concept and fill, their resolution once a frame, the response facts
// of a line (resources, head tracking, remembered facts), the speakers of a line and the
// monitors that raise the built-in concepts. Triggers may be taken on the main thread and by
// jobs the frame waits for before the banter update; everything else is main thread.
//
//   BanterTrigger* t = Banter_NewTrigger(StringHash64NoCase("Combat Started"));
//   Banter_SetTriggerTarget(t, enemy);
//   Banter_AddTriggerFact(t, BanterFact_Make("Enemy Count", FactValue_FromInt(3)));
#pragma once

#include "cinematics/banter/banter_neighbours.h"
#include "save/fact_list.h"

#include <cstdint>

class goGameObject;
struct BanterLine;
struct BanterRule;

constexpr int32_t kBanterTriggerRing = 40;
constexpr uint32_t kBanterTriggerFacts = 7;
constexpr int32_t kSpeakerSetCapacity = 6;
constexpr int32_t kHeadTrackCapacity = 6;
constexpr float kBanterTriggerDefaultDelay = 0.2f;

enum eSpeakerKind : int32_t {
    kSpeakerCreature = 0,    // value: a creature controller's typed handle
    kSpeakerCarriedHead = 1, // value 0
    kSpeakerObject = 2,      // value: a packed GameObjectId
};

struct SpeakerRef {
    uint64_t value = 0;
    int32_t kind = kSpeakerCreature;
    int32_t pad = 0;
    bool operator==(const SpeakerRef& other) const { return value == other.value && kind == other.kind; }
    /// The speaker's "SNDMouth" emitter (banter_conversation.cpp), null when it is gone.
    static void* FindMouthEmitter(const SpeakerRef& ref);
    /// Kinds other than creatures always; a creature while alive and not dying.
    static bool IsAvailable(const SpeakerRef& ref);
};
static_assert(sizeof(SpeakerRef) == 16);

/// Same kind, and for kinds other than the carried head the same value.
bool SpeakerRef_Same(const SpeakerRef& a, const SpeakerRef& b);

struct SpeakerSet {
    SpeakerRef members[kSpeakerSetCapacity];
    int32_t count = 0;

    /// Resolves every speaker of the rule's lines with the context {observer, target, source};
    /// false when one cannot be resolved or is no live creature.
    static bool Resolve(SpeakerSet* set, const BanterRule* rule, const uint64_t context[3]);
    static bool Contains(const SpeakerSet* set, const SpeakerRef& ref, bool partyMode);
    static bool HasPartyMember(const SpeakerSet* set);
};

struct HeadTrackList {
    uint64_t lookers[kHeadTrackCapacity] = {};
    int32_t count = 0;
};

struct ConversationCallbackRef {
    int32_t id = -1; // index into the owner's "_ConversationCallbacks"; -1 none
    int32_t pad = 0;
    uint64_t owner = 0;
};
static_assert(sizeof(ConversationCallbackRef) == 16);

/// How a conversation was asked for (copied into the queue and the slot).
struct BanterRequest {
    ConversationCallbackRef finish;
    ConversationCallbackRef play;
    uint64_t observer = 0;
    uint64_t target = 0;
    uint64_t source = 0;
    uint8_t critical = 0;
    uint8_t reserved = 0;
    uint8_t deferredCallback = 0;
    uint64_t token = 0;
    HeadTrackList headTrack;
};

struct BanterTrigger {
    ConversationCallbackRef finish;
    ConversationCallbackRef play;
    BanterFact facts[kBanterTriggerFacts];
    criteria_resolution::BanterFactList factList{facts, kBanterTriggerFacts};
    uint64_t conceptHash = 0;
    uint64_t target = 0;
    uint64_t source = 0;
    float delay = kBanterTriggerDefaultDelay;
    uint8_t critical = 0;
    uint8_t deferredCallback = 0;
    uint8_t partyMatch = 1;
    uint8_t noErrorIfNotPlayed = 0; // a script asked for no error when nothing plays
    uint8_t scriptStarted = 0;      // taken by a script's PlayBanter
};

// Taking and filling a trigger.
/// The record at (pending count, post-incremented) mod 40, initialised for the concept. A
/// record overwritten before it was resolved first gives back its script callbacks (main
/// thread), so no callback entry outlives its trigger.
BanterTrigger* Banter_NewTrigger(uint64_t conceptHash);
int32_t Banter_InitTrigger(BanterTrigger* trigger, uint64_t conceptHash);
void Banter_SetTriggerDelay(BanterTrigger* trigger, float seconds);
void Banter_SetTriggerPartyMatch(BanterTrigger* trigger, int32_t mode);
void Banter_SetTriggerDeferredCallback(BanterTrigger* trigger);
void Banter_SetTriggerCritical(BanterTrigger* trigger);
void Banter_SetTriggerSource(BanterTrigger* trigger, uint64_t handle);
void Banter_SetTriggerTarget(BanterTrigger* trigger, uint64_t handle);
void Banter_SetTriggerPlayCallback(BanterTrigger* trigger, const ConversationCallbackRef& callback);
void Banter_SetTriggerFinishCallback(BanterTrigger* trigger, const ConversationCallbackRef& callback);
/// Bounded: a full list drops the fact.
void Banter_AddTriggerFact(BanterTrigger* trigger, const BanterFact& fact);

// Resolution, once a frame from the server's update.
void Banter_ResolvePendingTriggers();
void Banter_DiscardPendingTriggers();
/// One record outside the frame pass; the ring is left alone. Answers the chosen rule.
const BanterRule* Banter_ResolveTriggerNow(BanterTrigger* trigger);
uint32_t Banter_PendingTriggerCount();
BanterTrigger* Banter_TriggerAt(int32_t index);
void Banter_SetCurrentTriggerFacts(const criteria_resolution::FactList* facts);
const criteria_resolution::FactList* Banter_GetCurrentTriggerFacts();
void Banter_ClearCurrentTriggerFacts();
/// Triggers resolved and lines they gave since the start (the run report).
uint64_t Banter_TriggersResolved();
uint64_t Banter_TriggerLines();

// Responses of a line that starts.
/// True when the fact is done with (carried out or dropped), false when it is to be remembered.
bool Banter_ApplyResponseFact(const BanterFact& fact, HeadTrackList* headTrack);
void Banter_ApplyResponseFacts(const criteria_resolution::FactList& facts, HeadTrackList* headTrack);
void Banter_QueueMemoryWrite(const BanterFact& fact);
/// Merges the pending memory writes (one per name, the last); answers the count - 1.
int32_t Banter_MergeMemoryWrites();
void Banter_QueueMemoryAdd(uint64_t name, float amount, double lifetime, bool setLifetime);

// Speakers.
/// `context` is {observer, target, source}; null for none.
void Banter_ResolveSpeaker(SpeakerRef* out, uint64_t speakerName, const uint64_t* context);
/// The party: the hero's creature, the carried head, the companion's creature when there is one.
int32_t Banter_GetPartyList(SpeakerRef out[3]);
bool Banter_IsPartyMember(const SpeakerRef& ref);
struct BanterNearestSearch {
    float position[3];
    uint64_t identifier;
    float bestDistance;
    const void* bestObject;
    bool carriesSoldier;
    uint64_t controllerHandle;
    uint64_t packedId;
};
void Banter_NearestActorVisitor(const BanterEntity& entity, void* search);
/// The nearest entity whose identifier matches (0 matches all); strictly nearer wins.
goGameObject* Banter_FindNearestActorEntity(bool* carriesSoldier, const float position[3],
                                            uint64_t identifier, BanterNearestSearch* found = nullptr);

// Monitors, once a frame in this order.
void Banter_UpdateEventMonitors(float dt);
void Banter_UpdateAxeMonitor(float dt);
void Banter_UpdateCombatMonitor();
void Banter_TickMonitor(float dt);
void Banter_ResetTickTimer();
float Banter_TickTimer();
void Banter_AddEncounterStats(int32_t killed, float damage, int32_t parries, int32_t blocks, int32_t evades,
                              int32_t sonCommands);
void Banter_ResetEncounterStats();
void Banter_MarkEncounterEnded();
/// "Encounter Ended" with its seven facts.
void Banter_ReportEncounterEnded(int32_t killed, float damage, int32_t parries, int32_t blocks,
                                 int32_t evades, int32_t sonCommands, float combatTime);
/// Banter Ticks raised since the start (the run report).
uint64_t Banter_TicksRaised();

/// Ring, monitors and statistics as at start-up (a new game; tests).
void BanterTriggers_Reset();
