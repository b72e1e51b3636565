// The sound emitter (`WwiseEmitter`): the sound client of a game object, made by the sound
// contexts from a `dc::tSoundEmitter` record. It owns one kit sound object (and its split
// objects), posts and stops events on them, keeps its playing instances, takes the kit's
// callbacks and each update sends where the sound is and its game parameters.
//
//   WwiseEmitter emitter(parm, owner, &pool);         // registered with the kit
//   emitter.PostEventByHash(StringHash64NoCase("Door_Open"), 1, 0);
//   UpdateEmitter(&emitter);                          // the server, once a sound frame
//
// Game thread, except the kit callback (kit thread). `SoundLock` guards every instance list,
// the detached-event table and the tracked instance; the subtitle registry's lock is taken
// inside it, never the reverse. Mutators must not run between StartSoundJob and WaitSoundJob.
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "framework/schema/schema_types.h"
#include "resources/dc/dc_client.h"
#include "shim/soundkit/soundkit.h"
#include "sound/spatial_state.h"

#include <cstdint>

struct sysCriticalSection;
class goGameObject;
class wadContext;

namespace sound::wwise {

struct SoundEventClient;
class WwiseEmitter;
using tSoundEmitter = dc::tSoundEmitter;
static_assert(sizeof(tSoundEmitter) == 544);

/// One posted event (from the context's instance pool).
struct EventInstance {
    EventInstance* next;
    EventInstance* prev;
    uint64_t nameHash;
    uint32_t eventId;
    uint32_t playingId; // 0: the kit refused the post
    float duration;     // ms, -1 until the kit reports it
    uint32_t reserved;
    uint8_t handled;   // a stop went out, or it is left alone
    uint8_t stoppable; // 0: a stop detaches it instead
    uint8_t letFinish; // a stop marks it handled and lets it play out
    int32_t detachFrame;
};

/// Fixed blocks for event instances, grown 64 KiB at a time. Used under `SoundLock`.
class InstancePool {
public:
    InstancePool() = default;
    ~InstancePool();
    InstancePool(const InstancePool&) = delete;
    InstancePool& operator=(const InstancePool&) = delete;

    EventInstance* Alloc();
    void Free(EventInstance* instance);
    uint32_t Live() const { return live_; }

private:
    struct Chunk;
    Chunk* chunks_ = nullptr;
    EventInstance* free_ = nullptr;
    uint32_t live_ = 0;
};

/// The program's one lock over emitters ("WwiseEmitter", spin 100), made on first use.
sysCriticalSection* SoundLock();

// ---- detached events ----------------------------------------------------------------------
constexpr uint32_t kDetachedEventSlots = 512;
/// Added only while at most this many are held.
constexpr uint32_t kDetachedEventLimit = 500;
/// Copies the instance in; false (nothing held) when the table holds more than 500. Under SoundLock.
bool DetachedEvents_Add(const EventInstance& instance);
uint32_t DetachedEvents_Count();
EventInstance DetachedEvents_At(uint32_t index);
/// Removes entry i (the last takes its place).
void DetachedEvents_RemoveAt(uint32_t index);
/// Each sound frame: detached instances stamped more than 120 frames ago get a 100 ms linear
/// stop, once; they stay until their end-of-event callback.
void StopStaleDetachedEvents();
/// A 100 ms linear stop for every detached instance with a playing id; answers how many.
uint32_t StopAllDetachedEvents();
/// Empties the table (tests, shutdown).
void DetachedEvents_Clear();

// ---- the black screen -----------------------------------------------------------------------
/// Set by the game flow when the fade-in of a start or restart begins, cleared when it fades
/// out for a quit or restart. Emitters send no position while it is clear.
void SetBlackScreenEnded(bool ended);
bool BlackScreenEnded();

/// The server's two pause states (5: paused), read by the tracked event.
void SetPauseStates(uint8_t first, uint8_t second);
/// 0 or 1; 5 is paused.
uint8_t PauseState(int index);

/// What the emitters ask of the engine around them; a null entry counts a seam and answers the
/// neutral value. Set once at start-up (tests set their own).
struct EmitterNeighbours {
    /// The registered event record of (hash, kind); default goFindClientByHash.
    const SoundEventClient* (*findEvent)(uint64_t hash, int32_t kind) = nullptr;
    /// The owner's emitter of that name hash; default the object's sound client of that name.
    WwiseEmitter* (*ownerEmitter)(goGameObject* owner, uint64_t nameHash) = nullptr;
    /// The owner's animation rate (playback rate x speed, 0 when not running); false: no player.
    bool (*animationRate)(goGameObject* owner, float* rate) = nullptr;
    /// Whether the owner's model shows the slot the emitter hangs from.
    bool (*slotVisible)(goGameObject* owner) = nullptr;
    /// The player's position and health fraction; false: no player.
    bool (*player)(Float3* position, float* healthFraction) = nullptr;
    bool (*cameraPosition)(Float3* out) = nullptr;
    /// The owner's "Momentum" (creature data of kind 2); false: none.
    bool (*momentum)(goGameObject* owner, float* value) = nullptr;
    /// A curve object by name (the owner's package); its nearest point to `point` from `hint`.
    void* (*resolveCurve)(goGameObject* owner, const char* name) = nullptr;
    bool (*curveNearest)(void* curve, Float3 point, float* hint, Float3* out) = nullptr;
    float (*frameTimeStep)() = nullptr;
    /// The voice-line subtitle registry.
    void (*subtitleRegister)(const char* eventName, const EventInstance* instance) = nullptr;
    void (*subtitleLabel)(const EventInstance* instance, const char* label) = nullptr;
    void (*subtitleForget)(const EventInstance* instance) = nullptr;
};
void SetEmitterNeighbours(const EmitterNeighbours& neighbours);
const EmitterNeighbours& EmitterNeighboursNow();
/// The registered record or null; null for hash 0 or a record of another kind. With a package,
/// that package's registry.
const SoundEventClient* FindEventClient(uint64_t hash, int32_t kind, wadContext* package = nullptr);
WwiseEmitter* OwnerEmitter(goGameObject* owner, uint64_t nameHash);
/// The package of the owner's game-object context (null: none).
wadContext* OwnerPackage(const goGameObject* owner);

class WwiseEmitter : public dc::Client<tSoundEmitter> {
public:
    static constexpr uint32_t kSkipSlots = 8;
    static constexpr uint32_t kMaxSplitObjects = 8;
    static constexpr uint32_t kMaxPositionClients = 4;
    static constexpr uint32_t kCallbackFlags =
        soundkit::kEndOfEvent | soundkit::kMarker | soundkit::kEnableGetSourcePlayPosition;

    /// The construction's seven steps; the objects are registered with the kit (mask 3).
    WwiseEmitter(const ClientParmBase* parm, goGameObject* owner, InstancePool* pool);
    /// Detaches every instance and drops the handle under SoundLock, unregisters the objects,
    /// stops what the skip list still waits for.
    ~WwiseEmitter() override;
    /// Scripts see an emitter as a "SoundEmitter" box.
    const LuaClassDesc* GetType() override;

    // Events
    EventInstance* PostEvent(const SoundEventClient* client, bool wantDuration, uint8_t stoppable,
                             uint8_t letFinish);
    EventInstance* PostEventByHash(uint64_t hash, uint8_t stoppable, uint8_t letFinish);
    EventInstance* PostEventByName(const char* name, uint8_t letFinish);
    void PostTrackedEvent(uint64_t hash);
    void SetTrackedEventTime(float seconds) { trackedTarget = seconds; }
    void ResumeTrackedEvent();
    void StopEvent(const SoundEventClient* client);
    void StopEventByHash(uint64_t hash);
    void StopEventByName(const char* name);
    void StopLoopingEventByName(const char* name);
    void StopEventById(uint32_t eventId, bool useStopEvent);
    void StopAllEvents();
    void DetachAllEvents();
    bool IsEventPlaying(const SoundEventClient* client);
    /// Whether this is the sound server's MusicEmitter.
    bool IsMusicEmitter() const;
    bool IsEventPlayingByHash(uint64_t hash);
    bool IsEventPlayingByName(const char* name);
    float GetEventTime(const SoundEventClient* client);
    float GetEventTimeByName(const char* name);
    float GetEventPlayPosition(const EventInstance* instance);
    uint8_t IsEventStopping(const SoundEventClient* client);
    uint8_t IsEventStoppingByName(const char* name);
    void SkipNextPost(uint64_t hash);
    void SetPendingEvent(uint64_t hash, bool loop);
    void SetPendingEvent(const char* name, bool loop);
    void LoopEventByName(const char* name) { SetPendingEvent(name, true); }
    /// Posts the pending event when its record exists (the skip-list rule does not apply).
    void ProcessPendingEvents();
    /// Drops the containing zones; stops a playing looping event.
    void ResetPendingAndZones();

    // Game parameters and the kit's object settings
    void SetSwitch(const char* group, const char* state);
    void SetRTPCByName(const char* name, float value);
    void SetAuxSends(const soundkit::AuxSendValue* sends, uint32_t count);
    void SetObstructionOcclusion(float obstruction, float occlusion);
    void SetPlaybackRateMode(uint8_t mode, float value);
    void SetPlay(bool play);
    void OnHealthChanged(float delta, float health);
    void SetHealthRTPC(float value);
    void Arm() { disarmed = false; }
    void ClearPlayRequest() { playRequested = false; }
    void SetPositionOverride(const float position[4]);
    /// The emitter follows its object again.
    void ClearPositionOverride() { overrideActive = false; }

    // Marker label: written by the kit callback; read and cleared here, under SoundLock.
    bool HasMarkerLabel();
    /// Copies the label (at most 63 characters) and clears it; false when there is none.
    bool TakeMarkerLabel(char (&out)[64]);

    // The frame
    /// The ten steps of the emitter's update (the spatial step included).
    void Update();
    /// The cull test: false beyond the cull distance or with the owner's slot hidden.
    bool ShouldUpdate();
    void OnCulled();
    void UpdatePosition();
    void UpdateParameters(Float3 sent);
    /// The Lua-computed parameters (game thread, from the sound callback queue).
    void EvaluateRTPCFunctions();
    void FirstUpdate();

    /// The kit's callback (kit thread): the cookie is the emitter's typed handle.
    static void KitCallback(soundkit::CallbackType type, soundkit::CallbackInfo* info);
    /// The emitter behind a typed handle, or null. Under SoundLock.
    static WwiseEmitter* FromHandle(uint64_t handle);

    // State (read by tests and the other sound parts)
    InstancePool* pool;
    EventInstance sentinel; // the list: sentinel.next is the head
    soundkit::GameObjectId objectId = 0;
    soundkit::GameObjectId splitIds[kMaxSplitObjects] = {};
    uint32_t splitCount = 0;
    uint32_t phase = 0;
    uint64_t handle = 0;

    bool playRequested = false, playOnStart = false, wasPlaying = false, breakable = false, disarmed = true,
         neverCull = false, autoStop = false, keptAlive = false, keepPlayingThroughPause = false;
    bool noObstruction = false;       // casts no rays whatever its record asks (the pooled emitters)
    bool obstructionDisabled = false; // a script switched its obstruction off
    bool startBlocked = false;        // a script's plain Start posts nothing
    bool lockFacing = false, separatedChannels = false, nonRepositioning = false,
         obstructionParentFlag = false, obstructionChildFlag = false;
    bool pendingPost = false, loopPending = false, firstUpdateDone = false, firstResult = false,
         blackScreenSent = false, culled = false;
    uint64_t pendingHash = 0;
    struct SkipSlot {
        uint64_t hash;
        int32_t count;
    } skip[kSkipSlots] = {};

    EventInstance* trackedInstance = nullptr;
    const SoundEventClient* trackedClient = nullptr;
    char markerLabel[64] = {};
    float trackedTarget = -1.0f, trackedLabelTime = -1.0f, trackedWait = -1.0f;
    const char* startEvents[3] = {};
    uint8_t playbackRateMode = 0, playbackRateCountdown = 0;
    float playbackRate = 0.0f;

    // Spatial state
    Float3 position{};  // the position sent at the previous update
    float moved = 0.0f; // since the previous update
    Float3 velocity{};
    float speed = 0.0f;
    float listenerDistance = 999999.0f;
    Float3 lockedFacing{};
    Float3 positionOverride{};
    bool overrideActive = false;
    bool virtualPosition = false; // a portal path gives the sound another place
    void* curve = nullptr;
    float curveHint = 0.0f;
    float channelRadius = 0.0f, collapseStart = 0.0f, collapseEnd = 0.0f;
    float gainRatio = 1.0f;
    float obstruction = 0.0f, obstructionTarget = 0.0f, occlusion = 0.0f, occlusionTarget = 0.0f;
    goClient* positionClients[kMaxPositionClients] = {};
    uint32_t positionClientCount = 0;
    WwiseEmitter* obstructionParent = nullptr;
    EmitterZoneState zoneState;
    CastState castState;

    /// A record text, or null when it does not end inside the record's data.
    const char* RecordText(const char* text) const;

private:
    EventInstance* Append(const SoundEventClient* client, soundkit::PlayingId playing, uint8_t stoppable,
                          uint8_t letFinish);
    void Unlink(EventInstance* instance);
    void DetachLocked(EventInstance* instance);
    void StopMatching(uint32_t eventId, bool all, bool useStopEvent);
    void PostStopCounterpart(const SoundEventClient* stopClient);
    void UpdateTrackedEvent();
    void CountDownSkipList();
    void UpdatePlayState();
    void UpdatePendingEvent();
    void UpdateBlackScreen();
    void ServePlaybackRate();
    void SendPlaybackRate();
    Float3 CurvePosition(Float3 listener, const Mat44& world);
    void RefreshPosition();
};

/// Game-object code reaches emitters through gameobjects/seams.h: the server installs them.
void InstallEmitterOps(bool install);

/// The per-emitter step of the server's update: cull test, then the update or OnCulled.
void UpdateEmitter(WwiseEmitter* emitter);

/// Sound object ids: a program-wide counter, never 0 or all-ones.
soundkit::GameObjectId NextSoundObjectId();
/// The next id the counter gives (tests).
void SetNextSoundObjectId(soundkit::GameObjectId next);

/// Fills the kit's 36-byte record: position (-x, y, z), front normalised (x, y, -z) (left as it
/// is when its squared length is at most 1e-30), top (0, 1, 0).
void ToKitSoundPosition(soundkit::SoundPosition* out, Float3 position, Float3 front);

/// The listener's world position (the server's listener record).
Float3 ListenerPosition();
void SetListenerPosition(Float3 position);

} // namespace sound::wwise
