// Conversation playback: a chosen rule plays in one of ten slots as a timeline of voice and
// fidget events on the slot's own clock, the next line chained on the end of the previous
// voice; a short queue holds the lines that wait before they start; script callbacks are
// {id, owner} references into the owner's "_ConversationCallbacks" table. Main thread.
//
//   Banter_StartConversation(rule, request, true);    // critical lines
//   BanterQueue_Add(rule, request, score, 0.2f);      // the others
//   BanterConversation_UpdateSlots(dt, skip, &summary); BanterQueue_Tick(dt); // each frame
#pragma once

#include "cinematics/banter/banter_neighbours.h"
#include "cinematics/banter/banter_triggers.h"

#include <cstddef>
#include <cstdint>

class goGameObject;
class LuaClientBase;
class wadContext;
struct BanterRule;
struct BanterLine;
struct ConversationSlot;

constexpr int32_t kConversationSlots = 10;
constexpr int32_t kConversationRing = 16;
constexpr int32_t kTimelineEventPool = 100;
constexpr int32_t kBanterQueueCapacity = 32;
constexpr float kConversationMaxSeconds = 360.0f;
constexpr float kConversationSkipHold = 0.5f;
constexpr int32_t kLipSyncLabelWait = 5;
constexpr int32_t kFidgetMoveCommandKind = 7;
constexpr int32_t kFidgetOverrideValue = 1143;
constexpr uint32_t kFidgetAssetKind = 970;
constexpr uint32_t kFidgetAssetRefKind = 972;

/// A fidget asset as the move system sees it.
struct FidgetAsset {
    const void* asset = nullptr;
    int32_t animationIndex = -1;
    float length = 0.0f;
};

/// What a fidget's check reads of the creature.
struct FidgetCheckState {
    bool exempt = false; // a soldier whose check-exemption flag is set
    bool baseMoveAllowsFidget = false;
    int32_t busyCount = 0;
};

/// How a carried head plays its animations.
struct HeadAnimPlayArgs {
    uint32_t flags = 512;
    int32_t layer = 1;
    int32_t priority = 1;
    float blendTime = -1.0f;
    uint32_t playFlags = 256;
    uint32_t stopFlag = 0x80; // set on every started player whose bit 1 is set
};

/// What playback asks of the game beyond the server's neighbours. Each missing member is a
/// counted seam (app/seams.cpp) answering the neutral value.
struct BanterPlaybackHooks {
    // Look-at (AI): the saved earlier target comes back, the saved one is cleared.
    void (*lookAtRestore)(uint64_t packedObjectId);
    // The voice on the mouth emitter (sound).
    const void* (*findVoiceClient)(uint64_t voiceEvent); // the kind 1 sound-event client
    void* (*findMouthEmitter)(const SpeakerRef& speaker);
    bool (*postVoice)(void* emitter, const void* client);
    void (*stopVoice)(void* emitter, const void* client);
    bool (*voicePlaying)(void* emitter, const void* client);
    float (*voiceTimeMs)(void* emitter, const void* client); // -1 unknown
    void (*clearLabel)(void* emitter);
    bool (*takeLabel)(void* emitter, char (&out)[64]); // under the sound lock
    // Moves, fidget assets and throwables (movement, weapons).
    bool (*fidgetCheck)(uint64_t creature, FidgetCheckState* out);
    bool (*fidgetAsset)(uint64_t creature, uint64_t hash, uint32_t assetKind, FidgetAsset* out);
    bool (*moveRequest)(uint64_t creature, uint64_t hash);
    bool (*playMoveCommand)(uint64_t creature, int32_t kind, const FidgetAsset& asset, int32_t overrideValue);
    bool (*stopMove)(uint64_t creature, const FidgetAsset& asset);
    void (*updateThrowables)(uint64_t creature);
    // The carried head (creatures, animation).
    goGameObject* (*carriedHeadObject)();
    bool (*headPlay)(goGameObject* head, uint64_t hash, const HeadAnimPlayArgs& args);
    bool (*headStop)(goGameObject* head, uint64_t hash, uint32_t stopFlag);
    // Script objects (the Lua game-object API): the client whose state an owner handle names.
    LuaClientBase* (*scriptClient)(uint64_t owner);
};

enum class eBanterPlaybackSeam : uint8_t {
    kLookAt,
    kVoice,
    kMoves,
    kThrowables,
    kCarriedHead,
    kScriptObjects,
    kCount
};
void BanterPlayback_Install(const BanterPlaybackHooks* hooks);
const BanterPlaybackHooks& BanterPlayback();
uint64_t BanterPlaybackSeam_CallCount(eBanterPlaybackSeam seam);
/// Counts the script-object seam (an owner handle with no way to its script state).
void BanterPlayback_NoteScriptSeam();

// Timeline events.
struct TimelineEvent {
    int32_t lineIndex = 0;
    float startTime = 0.0f;
    int32_t state = 0; // 0 not started, 1 waiting for the lip-sync label, 2 running

    TimelineEvent(int32_t line, float start) : lineIndex(line), startTime(start) {}
    virtual ~TimelineEvent() = default;
    virtual bool Update(float time);
    virtual void Stop() {}
    virtual void StopForSpeaker(const SpeakerRef&) { Stop(); }
    virtual bool Start() = 0;
    float StartTime() const { return startTime; }
    int32_t LineIndex() const { return lineIndex; }
};

struct TimelineAudioEvent final : TimelineEvent {
    uint64_t voiceEvent = 0;
    uint64_t lipSyncHash = 0;
    const void* voiceClient = nullptr;
    ConversationSlot* conversation = nullptr;
    SpeakerRef speaker;
    float endTime = -1.0f;
    uint8_t labelWait = 0;

    TimelineAudioEvent(int32_t line, float start, uint64_t voice, const SpeakerRef& who,
                       ConversationSlot* owner)
        : TimelineEvent(line, start), voiceEvent(voice), conversation(owner), speaker(who) {}
    bool Update(float time) override;
    void Stop() override;
    void StopForSpeaker(const SpeakerRef& ref) override;
    bool Start() override;
    float GetEndTime();
    void StartLipSync(const char* label);
    float EndTime() const { return endTime; }

private:
    void Fail();
};

struct TimelineFidgetEvent final : TimelineEvent {
    uint64_t animation = 0;
    SpeakerRef speaker;
    int32_t mode = 1;
    int32_t check = 0;

    TimelineFidgetEvent(int32_t line, float start, uint64_t hash, const SpeakerRef& who, bool flagA,
                        bool checkBusy, bool flagB)
        : TimelineEvent(line, start), animation(hash), speaker(who), mode(flagA || flagB ? 2 : 1),
          check(checkBusy ? 1 : 0) {}
    void Stop() override;
    bool Start() override;
};

/// Timeline events in use (the pool holds 100).
int32_t TimelineEvent_PoolInUse();

// Speaker-side operations.
bool Creature_PlayFidget(uint64_t creature, uint64_t hash, int32_t mode, bool check);
bool Creature_StopFidget(uint64_t creature, uint64_t hash, int32_t mode);
bool Fidget_FindAsset(FidgetAsset* out, uint64_t creature, uint64_t hash, int32_t mode);
bool HeadAnim_Play(goGameObject* head, uint64_t hash);
bool HeadAnim_Stop(goGameObject* head, uint64_t hash);
/// The prefix, then at most 63 characters of the name, terminated within `capacity`.
void Timeline_JoinName(char* out, size_t capacity, const char* prefix, const char* name);

// Slots.
struct ConversationSlot {
    TimelineEvent* ring[kConversationRing] = {};
    int32_t write = 0;
    int32_t read = -1;
    const BanterRule* rule = nullptr;
    SpeakerSet speakers;
    float clock = 0.0f;
    int32_t linesScheduled = 0;
    int32_t pendingLine = -1;
    int32_t currentLine = 0;
    float currentLineStart = 0.0f;
    float nextLineBase = -1.0f;
    uint8_t active = 0;
    uint8_t failed = 0;
    uint8_t armed = 0;
    uint8_t hasSkippable = 0;
    BanterRequest request;

    void Reset();
    void Start(const BanterRule* playRule, const BanterRequest& with);
    void QueueLine(int32_t n, const BanterLine& line, float base);
    void Update(float dt);
    void HandleSkip();
    void Interrupt();
    void Stop();
    void DropEvent(int32_t index);
    void RestoreHeadTracking();

private:
    bool Push(TimelineEvent* event);
    void ReleaseVoice();
};

/// The server's ten slots and the next-slot cursor.
ConversationSlot* Banter_Slot(int32_t index);
int32_t Banter_SlotCursor();
/// False when the speakers do not resolve (both callbacks removed, nothing plays).
bool Banter_StartConversation(const BanterRule* rule, const BanterRequest& request, bool partyMatch);
void Banter_StopConversationsWithSpeaker(const SpeakerRef& speaker, bool partyMatch);
/// Whether the voice arbitration lets the creature start a banter line now, on the layer
/// "BanterCritical" or "Banter" (each looked up once).
bool Banter_MayTakeVoice(uint64_t controller, bool critical);
/// Stops the conversations in which the creature speaks (the arbitrator's cut-off of a banter
/// line); the queue is left alone.
void Banter_StopSpeaker(uint64_t controller);
/// The first speaker that may not speak now; {0, kind 0} when all are free.
SpeakerRef Banter_FindBusySpeaker(const SpeakerSet& speakers, bool partyMatch);
goGameObject* Banter_FindCarriedHeadObject();
/// Each slot's skip, prompt note and update, in order (the server update's slot step).
void BanterConversation_UpdateSlots(float dt, bool skip, BanterSlotSummary* out);
void BanterConversation_InterruptAll();
/// Stops the slots and cancels the queued lines whose rules lie in the package.
void BanterConversation_StopPackage(const wadContext* package);
/// Whether the address lies in a rule of the package (the server's rule blocks).
bool BanterConversation_RuleInPackage(const BanterRule* rule, const wadContext* package);

// Queue.
struct QueuedConversation {
    SpeakerSet speakers;
    BanterRequest request;
    const BanterRule* rule = nullptr;
    int32_t score = 0;
    float delay = 0.0f;
    uint8_t waiting = 0;
};
bool BanterQueue_Add(const BanterRule* rule, const BanterRequest& request, int32_t score, float delay);
void BanterQueue_Tick(float dt);
void BanterQueue_Remove(int32_t index);
int32_t BanterQueue_HighestSharingScore(const SpeakerSet& speakers);
void BanterQueue_CancelSpeaker(const SpeakerRef& speaker);
void BanterQueue_CancelAll();
void BanterQueue_CancelPackage(const wadContext* package);
int32_t BanterQueue_Count();
const QueuedConversation* BanterQueue_At(int32_t index);

// Script callbacks.
void Banter_NewConversationCallbackRef(ConversationCallbackRef* out, uint64_t owner);
void Banter_RunConversationCallback(const ConversationCallbackRef& ref);
/// Removes the entry without running it; false when the owner has no live script state.
bool Banter_InvokeConversationCallback(const ConversationCallbackRef& ref);
/// The finish callback, then the play callback, each when set.
void Banter_RemoveRequestCallbacks(const BanterRequest& request);

// Concepts raised by game code.
enum eQuestConcept : int32_t {
    kQuestCompleted,
    kQuestInProgress,
    kQuestRejected,
    kQuestAccepted,
    kQuestPitch,
    kQuestAttract
};
/// The concept's text for the quest ("Quest 12 Completed"), at most 31 characters.
void Banter_QuestConceptText(char (&out)[32], int32_t kind, uint32_t quest);
BanterTrigger* Banter_RaiseQuestState(int32_t kind, uint64_t target, uint64_t source, uint32_t quest);
BanterTrigger* Banter_RaiseAttackIncoming(uint64_t source, bool ranged);
BanterTrigger* Banter_RaiseAxeReturning();
BanterTrigger* Banter_RaiseAxeLost();
BanterTrigger* Banter_RaiseEncounterCombatStarted();
BanterTrigger* Banter_RaiseCombatStarted();
BanterTrigger* Banter_RaiseCombatEnded();
BanterTrigger* Banter_RaiseDeathEvent(uint64_t target, uint64_t source);
BanterTrigger* Banter_RaiseDamageEvent(uint64_t target, uint64_t source, float amount);
BanterTrigger* Banter_RaisePickupAcquired(uint64_t target, uint64_t source, int32_t pickup, int32_t stage,
                                          int32_t slot, bool active);
BanterTrigger* Banter_RaiseConcept(uint64_t target, uint64_t source, uint64_t conceptHash, bool critical,
                                   const ConversationCallbackRef* play, const ConversationCallbackRef* finish,
                                   bool deferred, int32_t partyMatch, float delay);
/// The script-node form; answers 2.
int32_t Banter_RaiseCriticalConceptByName(const char* name);

/// The hooks of the server's conversation half, pointing here.
const BanterConversationHooks& BanterConversation_Hooks();
/// Slots, queue, pool and callback counter as at start-up (tests; a new game).
void BanterConversation_Reset();
