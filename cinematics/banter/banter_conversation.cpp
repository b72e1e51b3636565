/*
 * Plays banter conversations: a rule's lines become timed voice and fidget events in a slot's
 * ring, and a regular update starts them against the slot's clock. The next line is queued once
 * the playing voice reports its length, so its start can be worked out before the current line
 * ends. Voice, moves, head animation and look-at go through installed hooks. Events come from one
 * shared pool and belong to the ring that holds them. Whether a slot runs out of events, is
 * stopped or is interrupted, it gives up its voice claims, deals with its finish callback and
 * restores head tracking.
 */
#include "cinematics/banter/banter_conversation.h"

#include "cinematics/banter/banter_facts.h"
#include "cinematics/banter/banter_rules.h"
#include "cinematics/banter/banter_server.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameplay/voice/audio_arbitrator.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <new>

namespace {

// Starts with no hook set, so code that calls one tests it for null first.
constinit BanterPlaybackHooks g_playHooks{};
std::atomic<uint64_t> g_playSeamCalls[static_cast<size_t>(eBanterPlaybackSeam::kCount)] = {};

// Counts the calls that found no hook to go to. Relaxed order is enough, since the counters guard
// no other data.
void PlaybackSeam(eBanterPlaybackSeam seam) {
    g_playSeamCalls[static_cast<size_t>(seam)].fetch_add(1, std::memory_order_relaxed);
}

// The timeline-event pool: 100 blocks, each big enough for either event class.
constexpr size_t kTimelineEventBytes = std::max(sizeof(TimelineAudioEvent), sizeof(TimelineFidgetEvent));
// One block size for both classes lets a freed voice event's block serve a fidget event next, and
// lets a block's index be worked out from its address.
struct alignas(16) TimelineEventBlock {
    unsigned char bytes[kTimelineEventBytes];
};
TimelineEventBlock g_eventPool[kTimelineEventPool];
int32_t g_eventFree[kTimelineEventPool];
int32_t g_eventFreeCount = -1; // -1: not filled yet

void EventPoolFill() {
    // Filled backwards because blocks are taken from the end: with 100 blocks the last entry holds
    // index 0, so block 0 goes out first.
    for (int32_t i = 0; i < kTimelineEventPool; ++i) g_eventFree[i] = kTimelineEventPool - 1 - i;
    g_eventFreeCount = kTimelineEventPool;
}

void* EventPoolTake() {
    if (g_eventFreeCount < 0) EventPoolFill();
    if (g_eventFreeCount == 0) {
        tb::DebugPrintf("banter: the timeline-event pool is empty; an event is dropped\n");
        return nullptr;
    }
    return &g_eventPool[g_eventFree[--g_eventFreeCount]];
}

// Destroys the event and puts its block back on the free stack. The event must have been built in
// a pool block, as the index comes from its distance to the start of the pool; the caller must
// drop its pointer.
void EventPoolGive(TimelineEvent* event) {
    if (event == nullptr) return;
    event->~TimelineEvent();
    const auto index = static_cast<int32_t>(reinterpret_cast<TimelineEventBlock*>(event) - g_eventPool);
    if (index >= 0 && index < kTimelineEventPool && g_eventFreeCount < kTimelineEventPool)
        g_eventFree[g_eventFreeCount++] = index;
}

ConversationSlot g_convSlots[kConversationSlots];
int32_t g_convCursor = 0;

// The two banter layers, looked up once (-2: not yet).
int32_t g_voiceLayers[2] = {-2, -2};

// The lookup result is kept whatever it is, so a layer is searched by name once until
// BanterConversation_ResetSlots puts -2 back.
int32_t BanterVoiceLayer(bool critical) {
    int32_t& index = g_voiceLayers[critical ? 1 : 0];
    if (index == -2)
        index = AudioArbitrator_Get()->FindLayer(StringHash64NoCase(critical ? "BanterCritical" : "Banter"));
    return index;
}

// Fills the caller's array and returns it, so the result lives only as long as that array.
// Queueing a line, resolving the speaker set and finding the last speaker all go through here and
// so share one order: observer, target, source.
const uint64_t* SpeakerContextOf(const BanterRequest& request, uint64_t out[3]) {
    out[0] = request.observer;
    out[1] = request.target;
    out[2] = request.source;
    return out;
}

bool SpeakerLiveCreature(const SpeakerRef& ref, BanterCreatureInfo* info) {
    return ref.kind == kSpeakerCreature && Banter_CreatureInfo(ref.value, info);
}

// The range test matters after the last line: in a rule of three lines the current line then
// becomes 3, which names no line and counts as not skippable.
bool LineSkippable(const BanterRule* rule, int32_t line) {
    return rule != nullptr && line >= 0 && line < rule->lineCount && rule->Lines()[line].skippable != 0;
}

// A live creature is judged by the voice arbitrator, which also knows of voices outside banter.
// Other speakers hold no claim there, so they are busy when an active slot lists them.
bool SpeakerBusy(const SpeakerRef& ref, bool partyMatch) {
    BanterCreatureInfo info;
    if (SpeakerLiveCreature(ref, &info)) return !Banter_MayTakeVoice(ref.value, false);
    for (const ConversationSlot& slot : g_convSlots)
        if (slot.active && SpeakerSet::Contains(&slot.speakers, ref, partyMatch)) return true;
    return false;
}

goGameObject* CarriedHeadNow() {
    return Banter_FindCarriedHeadObject();
}

} // namespace

// Copies the table, so the caller's need not outlive the call; null goes back to no hooks.
void BanterPlayback_Install(const BanterPlaybackHooks* hooks) {
    g_playHooks = hooks != nullptr ? *hooks : BanterPlaybackHooks{};
}

const BanterPlaybackHooks& BanterPlayback() {
    return g_playHooks;
}

uint64_t BanterPlaybackSeam_CallCount(eBanterPlaybackSeam seam) {
    const auto index = static_cast<size_t>(seam);
    return index < std::size(g_playSeamCalls) ? g_playSeamCalls[index].load(std::memory_order_relaxed) : 0;
}

void BanterPlayback_NoteScriptSeam() {
    PlaybackSeam(eBanterPlaybackSeam::kScriptObjects);
}

int32_t TimelineEvent_PoolInUse() {
    return g_eventFreeCount < 0 ? 0 : kTimelineEventPool - g_eventFreeCount;
}

// Timeline events

bool TimelineEvent::Update(float time) {
    // The state moves to 2 whatever Start answers, so an event that could not play is not tried
    // again on the next update. The false result means that such an event does not end its line;
    // only a voice does that.
    if (time > startTime && state == 0) {
        Start();
        state = 2;
    }
    return false;
}

// Only raises a flag. Stopping the conversation here would destroy the events, this one included,
// while ConversationSlot::Update is still walking the ring; the slot acts on the flag after its
// walk.
void TimelineAudioEvent::Fail() {
    if (conversation != nullptr) conversation->failed = 1;
}

bool TimelineAudioEvent::Start() {
    BanterCreatureInfo info;
    if (speaker.kind == kSpeakerCreature && (!SpeakerLiveCreature(speaker, &info) || info.deadOrDying))
        Fail();
    if (g_playHooks.findVoiceClient == nullptr || g_playHooks.postVoice == nullptr) {
        PlaybackSeam(eBanterPlaybackSeam::kVoice);
        Fail();
        return false;
    }
    const void* client = g_playHooks.findVoiceClient(voiceEvent);
    void* emitter = SpeakerRef::FindMouthEmitter(speaker);
    if (client == nullptr || emitter == nullptr) {
        Fail();
        return false;
    }
    voiceClient = client;
    // Cleared before the new voice is posted, so that a label left on the emitter by an earlier
    // voice is not taken for this line's lip sync.
    if (g_playHooks.clearLabel != nullptr) g_playHooks.clearLabel(emitter);
    if (!g_playHooks.postVoice(emitter, client)) {
        Fail();
        return false;
    }
    return true;
}

// The end on the conversation's clock: a line started at 2.0 whose voice reports 3500 ms ends at
// 5.5. -1 means not known yet and is asked again later, whereas a voice that is no longer playing
// before its length is known fails the conversation.
float TimelineAudioEvent::GetEndTime() {
    void* emitter = SpeakerRef::FindMouthEmitter(speaker);
    const void* client =
        g_playHooks.findVoiceClient != nullptr ? g_playHooks.findVoiceClient(voiceEvent) : nullptr;
    if (client == nullptr || emitter == nullptr || g_playHooks.voicePlaying == nullptr ||
        !g_playHooks.voicePlaying(emitter, client)) {
        Fail();
        return -1.0f;
    }
    const float ms = g_playHooks.voiceTimeMs != nullptr ? g_playHooks.voiceTimeMs(emitter, client) : -1.0f;
    if (ms == -1.0f) return -1.0f;
    return ms * 0.001f + startTime;
}

bool TimelineAudioEvent::Update(float time) {
    // State 0 waits for the start time, 1 has the voice posted and waits for its lip-sync label,
    // and 2 has settled the label. True is returned only once the end time is known and passed,
    // which is the slot's sign to move to the next line.
    if (state == 0 && time > startTime) {
        if (!Start()) return false;
        state = 1;
        labelWait = 0;
        return endTime != -1.0f && time > endTime;
    }
    if (state == 1) {
        void* emitter = SpeakerRef::FindMouthEmitter(speaker);
        if (emitter == nullptr) {
            Fail();
            return false;
        }
        char label[64] = {};
        if (g_playHooks.takeLabel != nullptr && g_playHooks.takeLabel(emitter, label)) {
            StartLipSync(label);
            // Counted in updates, not seconds: a label that does not come stops being waited for
            // after kLipSyncLabelWait + 1 of them.
            state = 2;
        } else if (++labelWait > kLipSyncLabelWait) {
            state = 2; // the line plays without lip sync
        }
        endTime = GetEndTime();
    } else if (state == 2 && endTime == -1.0f) {
        endTime = GetEndTime();
    }
    return endTime != -1.0f && time > endTime;
}

// Builds the animation name from the speaker kind's prefix and the label, and keeps its hash for
// Stop. A speaker that is neither creature nor carried head leaves the hash as it was, and no lip
// sync is started for it.
void TimelineAudioEvent::StartLipSync(const char* label) {
    char name[80];
    if (speaker.kind == kSpeakerCreature) {
        Timeline_JoinName(name, sizeof name, "MOV_LIP_", label);
        lipSyncHash = StringHash64NoCase(name);
        BanterCreatureInfo info;
        if (SpeakerLiveCreature(speaker, &info)) Creature_PlayFidget(speaker.value, lipSyncHash, 1, false);
    } else if (speaker.kind == kSpeakerCarriedHead) {
        Timeline_JoinName(name, sizeof name, "ANM_LIP_", label);
        lipSyncHash = StringHash64NoCase(name);
        if (goGameObject* head = CarriedHeadNow()) HeadAnim_Play(head, lipSyncHash);
    }
}

void TimelineAudioEvent::Stop() {
    // An event still waiting has posted nothing, and stopping its voice could cut off another use
    // of the same voice on that emitter.
    if (state == 0) return;
    void* emitter = SpeakerRef::FindMouthEmitter(speaker);
    const void* client =
        g_playHooks.findVoiceClient != nullptr ? g_playHooks.findVoiceClient(voiceEvent) : nullptr;
    if (emitter != nullptr && client != nullptr && g_playHooks.stopVoice != nullptr)
        g_playHooks.stopVoice(emitter, client);
    if (lipSyncHash == 0) return;
    if (speaker.kind == kSpeakerCreature)
        Creature_StopFidget(speaker.value, lipSyncHash, 1);
    else if (speaker.kind == kSpeakerCarriedHead)
        if (goGameObject* head = CarriedHeadNow()) HeadAnim_Stop(head, lipSyncHash);
}

void TimelineAudioEvent::StopForSpeaker(const SpeakerRef& ref) {
    if (ref.kind != speaker.kind) return;
    // The carried head is found afresh at each use and not through the reference's value, so the
    // kind alone is a match.
    if (ref.kind == kSpeakerCarriedHead || ref.value == speaker.value) Stop();
}

bool TimelineFidgetEvent::Start() {
    if (speaker.kind == kSpeakerCreature)
        return Creature_PlayFidget(speaker.value, animation, mode, check != 0);
    // Mode 2 is a move request addressed to a creature, so it does not apply to the carried head.
    if (speaker.kind == kSpeakerCarriedHead && mode != 2) {
        goGameObject* head = CarriedHeadNow();
        return head != nullptr && HeadAnim_Play(head, animation);
    }
    return false;
}

void TimelineFidgetEvent::Stop() {
    if (state == 0) return;
    if (speaker.kind == kSpeakerCreature) {
        Creature_StopFidget(speaker.value, animation, mode);
    } else if (speaker.kind == kSpeakerCarriedHead && mode != 2) {
        if (goGameObject* head = CarriedHeadNow()) HeadAnim_Stop(head, animation);
    }
}

// Speaker-side operations

void* SpeakerRef::FindMouthEmitter(const SpeakerRef& ref) {
    // The emitter is looked up again by each caller and not stored, because a creature or the
    // carried head may go away while its line plays.
    if (g_playHooks.findMouthEmitter == nullptr) {
        PlaybackSeam(eBanterPlaybackSeam::kVoice);
        return nullptr;
    }
    BanterCreatureInfo info;
    if (ref.kind == kSpeakerCreature && !SpeakerLiveCreature(ref, &info)) return nullptr;
    if (ref.kind == kSpeakerCarriedHead && CarriedHeadNow() == nullptr) return nullptr;
    if (ref.kind > kSpeakerObject || ref.kind < 0) return nullptr;
    return g_playHooks.findMouthEmitter(ref);
}

bool SpeakerRef::IsAvailable(const SpeakerRef& ref) {
    if (ref.kind != kSpeakerCreature) return true;
    BanterCreatureInfo info;
    return SpeakerLiveCreature(ref, &info) && !info.deadOrDying;
}

// Answers whether the fidget can be used, with its asset in out. Mode 2 succeeds with an empty
// asset because the move is requested by hash; modes 1 and 0 look the hash up under different
// asset kinds. An asset without an animation index or with no length counts as not found.
bool Fidget_FindAsset(FidgetAsset* out, uint64_t creature, uint64_t hash, int32_t mode) {
    *out = FidgetAsset{};
    if (mode == 2) return true;
    if (mode != 0 && mode != 1) return false;
    if (g_playHooks.fidgetAsset == nullptr) {
        PlaybackSeam(eBanterPlaybackSeam::kMoves);
        return false;
    }
    if (!g_playHooks.fidgetAsset(creature, hash, mode == 1 ? kFidgetAssetKind : kFidgetAssetRefKind, out))
        return false;
    return out->asset != nullptr && out->animationIndex != -1 && out->length > 0.0f;
}

bool Creature_PlayFidget(uint64_t creature, uint64_t hash, int32_t mode, bool check) {
    if (check) {
        FidgetCheckState state;
        if (g_playHooks.fidgetCheck == nullptr) {
            PlaybackSeam(eBanterPlaybackSeam::kMoves);
            return false;
        }
        if (!g_playHooks.fidgetCheck(creature, &state)) return false;
        // An exempt creature skips both conditions. Otherwise the base move must allow fidgets and
        // nothing may keep the creature busy: a busyCount of 1 is enough to refuse.
        if (!state.exempt && (!state.baseMoveAllowsFidget || state.busyCount > 0)) return false;
    }
    FidgetAsset asset;
    if (!Fidget_FindAsset(&asset, creature, hash, mode)) return false;
    if (mode == 2) {
        if (g_playHooks.moveRequest == nullptr) {
            PlaybackSeam(eBanterPlaybackSeam::kMoves);
            return false;
        }
        g_playHooks.moveRequest(creature, hash);
        return true;
    }
    if (mode != 1) return true; // a branch asset (mode 0) is found and stopped, never started here
    if (g_playHooks.playMoveCommand == nullptr) {
        PlaybackSeam(eBanterPlaybackSeam::kMoves);
        return false;
    }
    g_playHooks.playMoveCommand(creature, kFidgetMoveCommandKind, asset, kFidgetOverrideValue);
    // The move has already been issued at this point, so an absent throwables hook is counted but
    // does not turn the result into a failure.
    if (g_playHooks.updateThrowables != nullptr)
        g_playHooks.updateThrowables(creature);
    else
        PlaybackSeam(eBanterPlaybackSeam::kThrowables);
    return true;
}

bool Creature_StopFidget(uint64_t creature, uint64_t hash, int32_t mode) {
    if (mode == 2) return false;
    FidgetAsset asset;
    // The asset is found again from the hash, so callers need to remember only the hash and mode
    // they started with.
    if (!Fidget_FindAsset(&asset, creature, hash, mode)) return false;
    if (g_playHooks.stopMove == nullptr) {
        PlaybackSeam(eBanterPlaybackSeam::kMoves);
        return false;
    }
    if (!g_playHooks.stopMove(creature, asset)) return false;
    if (g_playHooks.updateThrowables != nullptr)
        g_playHooks.updateThrowables(creature);
    else
        PlaybackSeam(eBanterPlaybackSeam::kThrowables);
    return true;
}

bool HeadAnim_Play(goGameObject* head, uint64_t hash) {
    if (head == nullptr) return false;
    if (g_playHooks.headPlay == nullptr) {
        PlaybackSeam(eBanterPlaybackSeam::kCarriedHead);
        return false;
    }
    return g_playHooks.headPlay(head, hash, HeadAnimPlayArgs{});
}

bool HeadAnim_Stop(goGameObject* head, uint64_t hash) {
    if (head == nullptr) return false;
    if (g_playHooks.headStop == nullptr) {
        PlaybackSeam(eBanterPlaybackSeam::kCarriedHead);
        return false;
    }
    return g_playHooks.headStop(head, hash, 0x80);
}

// Null strings count as empty, and the result is cut to fit but still terminated. At most 63
// characters of name are taken, so an eight-character prefix needs 72 bytes with the terminator,
// which fits the 80 of StartLipSync.
void Timeline_JoinName(char* out, size_t capacity, const char* prefix, const char* name) {
    if (capacity == 0) return;
    size_t n = 0;
    for (const char* p = prefix; p != nullptr && *p != '\0' && n + 1 < capacity; ++p) out[n++] = *p;
    size_t taken = 0;
    for (const char* p = name; p != nullptr && *p != '\0' && taken < 63 && n + 1 < capacity; ++p, ++taken)
        out[n++] = *p;
    out[n] = '\0';
}

goGameObject* Banter_FindCarriedHeadObject() {
    if (!Banter_PlayerExists() || Banter_HeroCreature() == 0) return nullptr;
    if (g_playHooks.carriedHeadObject == nullptr) {
        PlaybackSeam(eBanterPlaybackSeam::kCarriedHead);
        return nullptr;
    }
    return g_playHooks.carriedHeadObject();
}

// Slots

void ConversationSlot::Reset() {
    speakers = SpeakerSet{};
    request = BanterRequest{};
    active = 0;
}

// Takes ownership of the event, even when it fails. read is -1 for an empty ring, which lets write
// == read stand for a full one, so every place in the ring can be used.
bool ConversationSlot::Push(TimelineEvent* event) {
    if (read != -1 && write == read) {
        EventPoolGive(event); // a full ring drops the event
        return false;
    }
    ring[write] = event;
    if (read == -1) read = write;
    write = (write + 1) % kConversationRing;
    return true;
}

// Expects an emptied ring: read and write are simply reset, so events still held would never get
// back to the pool. Banter_StartConversation interrupts an active slot before it calls this.
void ConversationSlot::Start(const BanterRule* playRule, const BanterRequest& with) {
    write = 0;
    read = -1;
    pendingLine = -1;
    clock = 0.0f;
    linesScheduled = 0;
    failed = armed = 0;
    currentLine = 0;
    currentLineStart = 0.0f;
    nextLineBase = -1.0f;
    hasSkippable = 0;
    uint64_t context[3];
    // Resolved from the argument, because the slot's own request still belongs to the previous
    // conversation until two lines further down.
    SpeakerSet::Resolve(&speakers, playRule, SpeakerContextOf(with, context));
    rule = playRule;
    request = with;

    // One token covers every creature speaker of the conversation.
    for (int32_t i = 0; i < speakers.count; ++i) {
        BanterCreatureInfo info;
        if (!SpeakerLiveCreature(speakers.members[i], &info)) continue;
        const uint64_t controller = speakers.members[i].value;
        AudioArbitrator* voices = AudioArbitrator_Get();
        const int64_t claim = voices->Claim(controller, BanterVoiceLayer(request.critical != 0), 0, 0);
        if (claim == 0) continue; // not a registered speaker
        // With no token yet, the first creature's claim becomes the token and the others are moved
        // onto it: claims 7 and 8 both end up as 7. ReleaseVoice can then free them all with one
        // value.
        if (request.token == 0)
            request.token = static_cast<uint64_t>(claim);
        else
            voices->SetClaim(controller, static_cast<int64_t>(request.token));
    }

    active = 1;
    if (request.play.id != -1) Banter_RunConversationCallback(request.play);
    // A rule without lines leaves the slot active with an empty ring; the next Update finds
    // nothing to play and finishes it in the normal way, finish callback included.
    if (rule == nullptr || rule->lineCount == 0) return;
    for (int32_t l = 0; l < rule->lineCount; ++l)
        if (rule->Lines()[l].skippable != 0) hasSkippable = 1;
    // Only the first line is queued here. The start of each later one depends on when the voice
    // before it ends, which is known only once that voice plays.
    QueueLine(0, rule->Lines()[0], 0.0f);
    currentLineStart = rule->Lines()[0].delay;
}

// Adds a line's voice and fidgets to the ring, timed from base: with base 5.5, a delay of 0.5 and
// a fidget offset of 0.25, the voice starts at 6.0 and the fidget at 6.25. The count of scheduled
// lines goes up even if an event was dropped, so it is the index of the next line to queue.
void ConversationSlot::QueueLine(int32_t n, const BanterLine& line, float base) {
    uint64_t context[3];
    SpeakerRef speaker;
    Banter_ResolveSpeaker(&speaker, line.speaker, SpeakerContextOf(request, context));
    const float start = base + line.delay;
    if (void* block = EventPoolTake()) {
        // Noted before Push moves write on. The place is kept only when a further line waits for
        // this voice's end; the last line has no successor.
        const int32_t at = write;
        if (Push(new (block) TimelineAudioEvent(n, start, line.voiceEvent, speaker, this)) &&
            n != rule->lineCount - 1)
            pendingLine = at;
    }
    for (uint32_t f = 0; f < line.fidgetCount && line.fidgets != nullptr; ++f) {
        const BanterFidget& fidget = line.fidgets[f];
        void* block = EventPoolTake();
        if (block == nullptr) break;
        Push(new (block) TimelineFidgetEvent(n, start + fidget.offset, fidget.animation, speaker,
                                             (fidget.flags & 1) != 0, (fidget.flags & 2) != 0,
                                             (fidget.flags & 4) != 0));
    }
    ++linesScheduled;
}

// Removal happens only at the read end, so the used part of the ring has no gaps. With read at 2,
// dropping entry 4 moves the event from 2 into place 4 and read goes to 3. pendingLine follows its
// event through the swap, and is cleared if that event is the one dropped.
void ConversationSlot::DropEvent(int32_t index) {
    if (read == -1) return;
    if (index != read) {
        std::swap(ring[index], ring[read]);
        if (pendingLine == index)
            pendingLine = read;
        else if (pendingLine == read)
            pendingLine = index;
    }
    if (pendingLine == read) pendingLine = -1;
    EventPoolGive(ring[read]);
    ring[read] = nullptr;
    read = (read + 1) % kConversationRing;
    if (read == write) read = -1;
}

void ConversationSlot::ReleaseVoice() {
    if (request.token == 0) return;
    for (int32_t i = 0; i < speakers.count; ++i) {
        BanterCreatureInfo info;
        if (!SpeakerLiveCreature(speakers.members[i], &info)) continue;
        // Only where the slot still holds our claim: another line may have taken it since.
        AudioArbitrator_Get()->Release(speakers.members[i].value, static_cast<int64_t>(request.token));
    }
}

void ConversationSlot::RestoreHeadTracking() {
    for (int32_t i = 0; i < request.headTrack.count && i < kHeadTrackCapacity; ++i) {
        if (g_playHooks.lookAtRestore == nullptr) {
            PlaybackSeam(eBanterPlaybackSeam::kLookAt);
            break;
        }
        g_playHooks.lookAtRestore(request.headTrack.lookers[i]);
    }
    // With the count at 0 a second call does nothing, as when a failed conversation ends in Update
    // and is then stopped.
    request.headTrack.count = 0;
}

void ConversationSlot::Update(float dt) {
    if (!active) return;
    if (pendingLine != -1) {
        auto* voice = static_cast<TimelineAudioEvent*>(ring[pendingLine]);
        const float end = voice != nullptr ? voice->EndTime() : -1.0f;
        if (end != -1.0f) {
            // Cleared before QueueLine, which sets it again for the line it adds; clearing it
            // afterwards would leave the line after that one unscheduled.
            pendingLine = -1;
            if (linesScheduled < rule->lineCount)
                QueueLine(linesScheduled, rule->Lines()[linesScheduled], end);
            // From now on the next line's timing is known, which is what lets HandleSkip jump past
            // the current line.
            nextLineBase = end;
        }
    }
    clock += dt;
    if (clock > kConversationMaxSeconds) {
        Stop();
        return;
    }
    if (read != -1) {
        int32_t i = read;
        // The test comes last because a full ring has read equal to write, and a test up front
        // would walk none of it. DropEvent can empty the ring during the walk, hence the check of
        // read as well.
        do {
            TimelineEvent* event = ring[i];
            if (event->LineIndex() < currentLine) {
                // The read entry, already walked, takes this place.
                DropEvent(i);
            } else if (event->Update(clock)) {
                // The voice has ended. Whatever is left of its line now has a smaller index than
                // currentLine and is dropped as the walk, in this update or the next, comes to it.
                currentLine = event->LineIndex() + 1;
                nextLineBase = -1.0f;
                currentLineStart = clock;
            }
            i = (i + 1) % kConversationRing;
        } while (read != -1 && i != write);
    }
    if (read == -1) {
        // Cleared before any callback runs, so a callback that stops this speaker's conversations
        // passes this slot by and cannot end it twice.
        active = 0;
        armed = 0;
        bool handedOn = false;
        if (rule->followUp != 0 && rule->lineCount > 0) {
            uint64_t context[3];
            SpeakerRef last;
            Banter_ResolveSpeaker(&last, rule->Lines()[rule->lineCount - 1].speaker,
                                  SpeakerContextOf(request, context));
            BanterTrigger* trigger = Banter_NewTrigger(rule->followUp);
            BanterCreatureInfo info;
            // The follow-up is triggered by whoever spoke the last line; a speaker that is not a
            // live creature gives source 0.
            trigger->source = SpeakerLiveCreature(last, &info) ? last.value : 0;
            trigger->target = 0;
            if (request.critical) Banter_SetTriggerCritical(trigger);
            if (request.deferredCallback) {
                trigger->finish = request.finish;
                trigger->deferredCallback = 1;
                // The finish callback now travels with the follow-up trigger, so it must not also
                // run at the end of this conversation.
                handedOn = true;
            }
            trigger->partyMatch = 1;
        }
        ReleaseVoice();
        if (!handedOn && request.finish.id != -1) Banter_RunConversationCallback(request.finish);
        // Run or handed on: a stop for a failed line must not reach it again.
        request.finish = ConversationCallbackRef{};
        RestoreHeadTracking();
    }
    // Left until the walk is over, since Stop destroys every event in the ring.
    if (failed) Stop();
}

// The first call only arms the slot, and only if a party member is among the speakers and some
// line can be skipped. Later calls skip the current line, provided it may be skipped, has run
// longer than the hold time, and either has a timed successor or is the last.
void ConversationSlot::HandleSkip() {
    if (!armed) {
        bool party = false;
        for (int32_t i = 0; i < speakers.count && !party; ++i)
            party = Banter_IsPartyMember(speakers.members[i]);
        if (party && hasSkippable) armed = 1;
        return;
    }
    const bool last = rule != nullptr && currentLine == rule->lineCount - 1;
    if (!LineSkippable(rule, currentLine) || !(nextLineBase != -1.0f || last) ||
        !(clock > currentLineStart + kConversationSkipHold))
        return;
    // The clock jumps to the previous voice's end or to the earliest later event, whichever is
    // first: at clock 3.0 with a base of 5.5 and the next event at 6.0 it goes to 5.5. For a last
    // line without a base this is -1, and the maximum below leaves the clock where it is.
    float t = nextLineBase;
    if (read != -1) {
        int32_t i = read;
        do {
            TimelineEvent* event = ring[i];
            if (event->LineIndex() <= currentLine)
                event->Stop();
            else
                t = std::min(t, event->StartTime());
            i = (i + 1) % kConversationRing;
        } while (i != write);
    }
    ++currentLine;
    nextLineBase = -1.0f;
    clock = std::max(clock, t);
    currentLineStart = clock;
}

// Stops the voices and animations of started events while the ring still holds them; Stop then
// gives the events back and can no longer reach them.
void ConversationSlot::Interrupt() {
    if (read != -1) {
        int32_t i = read;
        do {
            ring[i]->Stop();
            i = (i + 1) % kConversationRing;
        } while (i != write);
    }
    Stop();
}

void ConversationSlot::Stop() {
    while (read != -1) DropEvent(read);
    armed = 0;
    // The slot is inactive and its claims are given up before the finish callback, so the callback
    // finds the speakers free of this conversation.
    active = 0;
    ReleaseVoice();
    if (request.finish.id != -1) {
        // On the way back to the main menu the callback is removed, not run.
        if (Banter_GameRunning())
            Banter_RunConversationCallback(request.finish);
        else
            Banter_InvokeConversationCallback(request.finish);
        request.finish = ConversationCallbackRef{};
    }
    RestoreHeadTracking();
}

ConversationSlot* Banter_Slot(int32_t index) {
    return index >= 0 && index < kConversationSlots ? &g_convSlots[index] : nullptr;
}

int32_t Banter_SlotCursor() {
    return g_convCursor;
}

bool Banter_StartConversation(const BanterRule* rule, const BanterRequest& request, bool partyMatch) {
    SpeakerSet set;
    uint64_t context[3];
    if (!SpeakerSet::Resolve(&set, rule, SpeakerContextOf(request, context))) {
        // The conversation will not run, so the callbacks registered with the request are removed
        // here; no slot is left to do it.
        Banter_RemoveRequestCallbacks(request);
        return false;
    }
    for (int32_t i = 0; i < set.count; ++i) Banter_StopConversationsWithSpeaker(set.members[i], partyMatch);
    BanterRequest copy = request;
    // Starts empty and is filled by the response facts below, so the slot restores at its end the
    // head tracking that this conversation changed.
    copy.headTrack = HeadTrackList{};
    for (uint32_t f = 0; f < rule->responseCount && rule->responses != nullptr; ++f)
        if (!Banter_ApplyResponseFact(rule->responses[f], &copy.headTrack))
            Banter_QueueMemoryWrite(rule->responses[f]);
    // Slots are used strictly in turn, so the one at the cursor is interrupted if still active,
    // even when another is idle. The cursor moves on before Start, so a conversation begun from
    // the play callback takes the following slot.
    ConversationSlot& slot = g_convSlots[g_convCursor];
    if (slot.active) slot.Interrupt();
    g_convCursor = (g_convCursor + 1) % kConversationSlots;
    slot.Start(rule, copy);
    for (uint64_t handle : {request.source, request.target, request.observer})
        if (handle != 0) Banter_RecordCallout(handle, rule->id);
    Banter_ResetTickTimer();
    return true;
}

void Banter_StopConversationsWithSpeaker(const SpeakerRef& speaker, bool partyMatch) {
    for (ConversationSlot& slot : g_convSlots)
        if (slot.active && SpeakerSet::Contains(&slot.speakers, speaker, partyMatch)) slot.Interrupt();
}

bool Banter_MayTakeVoice(uint64_t controller, bool critical) {
    return AudioArbitrator_Get()->CanPlay(controller, BanterVoiceLayer(critical));
}

void Banter_StopSpeaker(uint64_t controller) {
    Banter_StopConversationsWithSpeaker(SpeakerRef{controller, kSpeakerCreature, 0}, false);
}

// Answers the first busy speaker, or a default reference when none is. With partyMatch, one party
// member among the speakers widens the check to the whole party list, after the rule's own
// speakers have been tried.
SpeakerRef Banter_FindBusySpeaker(const SpeakerSet& speakers, bool partyMatch) {
    bool wholeParty = false;
    for (int32_t i = 0; i < speakers.count; ++i) {
        const SpeakerRef& ref = speakers.members[i];
        if (SpeakerBusy(ref, partyMatch)) return ref;
        if (partyMatch && Banter_IsPartyMember(ref)) wholeParty = true;
    }
    if (wholeParty) {
        SpeakerRef party[3];
        const int32_t n = Banter_GetPartyList(party);
        for (int32_t i = 0; i < n; ++i)
            if (SpeakerBusy(party[i], partyMatch)) return party[i];
    }
    return SpeakerRef{};
}

void BanterConversation_UpdateSlots(float dt, bool skip, BanterSlotSummary* out) {
    *out = BanterSlotSummary{};
    for (ConversationSlot& slot : g_convSlots) {
        if (!slot.active) continue;
        // Handled before Update, so the clock jump and the dropping of the skipped line's events
        // take effect in the same call.
        if (skip) slot.HandleSkip();
        if (slot.hasSkippable && slot.clock > slot.currentLineStart + kConversationSkipHold) {
            if (LineSkippable(slot.rule, slot.currentLine))
                out->offered = true;
            else
                out->disabled = true;
        }
        if (slot.armed) out->armed = true;
        slot.Update(dt);
        // Read after Update, unlike the flags above: a slot that finishes in this call can still
        // report armed or offered without counting as active.
        if (slot.active) {
            out->anyActive = true;
            if (slot.request.critical) out->critical = true;
        }
    }
}

void BanterConversation_InterruptAll() {
    for (ConversationSlot& slot : g_convSlots)
        if (slot.active) slot.Interrupt();
    // Queued banter goes too, or it could start in the slots just emptied.
    BanterQueue_CancelAll();
}

// Matches both the package and the rule's address against the active contexts, so it answers false
// once the package's context has left that list. Callers must ask before then.
bool BanterConversation_RuleInPackage(const BanterRule* rule, const wadContext* package) {
    banterServer* server = BanterServer_Get();
    if (server == nullptr || rule == nullptr || package == nullptr) return false;
    for (int32_t i = 0; i < server->activeContexts.count; ++i) {
        auto* context = static_cast<banterServerContext*>(server->activeContexts.entries[i]);
        if (context != nullptr && context->package == package && context->OwnsAddress(rule)) return true;
    }
    return false;
}

// A slot keeps a bare pointer to its rule and reads it on each update, so this has to run while
// the package's memory is still there.
void BanterConversation_StopPackage(const wadContext* package) {
    for (ConversationSlot& slot : g_convSlots)
        if (slot.active && BanterConversation_RuleInPackage(slot.rule, package)) slot.Stop();
    BanterQueue_CancelPackage(package);
}

// Clears the slots without running finish callbacks or releasing claims. Events are given back one
// by one first, so that each is destroyed before the slot is overwritten and the pool is marked
// wholly free.
void BanterConversation_ResetSlots() {
    for (ConversationSlot& slot : g_convSlots) {
        while (slot.read != -1) slot.DropEvent(slot.read);
        slot = ConversationSlot{};
    }
    g_convCursor = 0;
    g_voiceLayers[0] = g_voiceLayers[1] = -2;
    EventPoolFill();
}
