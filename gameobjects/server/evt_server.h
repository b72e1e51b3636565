// The event server: turns time and the pad into numbered events for game objects and for
// registered receivers (the behaviour clients' event receivers). Delayed object events (timers,
// event 105), a queue of pending events, button press/release/repeat events and stick-direction
// events, and the per-frame callbacks of the frame's event-104 step. Game thread only.
//
//   evtServer* events = evtServer_Get();
//   evtServer_SetTimer(events, object, 0.5f);      // event 105 to the object in half a second
//   evtServer_UpdateTimers(events, dt); evtServer_DispatchPending(events);
//   evtServer_UpdateButtons(events, pad, dt);
#pragma once

#include "gameobjects/seams.h"

#include <cstdint>

class goGameObject;
class svrContextBase;

constexpr int32_t kEvtTimerCount = 256;
constexpr int32_t kEvtPendingCapacity = 512;
constexpr int32_t kEvtReceiverCount = 32;
constexpr int32_t kEvtFrameCallbackCapacity = 4;
constexpr int32_t kEvtButtonCount = 17;
constexpr int32_t kEvtTimerEvent = 105;
constexpr int32_t kEvtButtonPressedBase = 200;
constexpr int32_t kEvtStickBase = 238;
constexpr int32_t kEvtStickButtonBase = 30;
constexpr float kEvtStickDeflection = 0.4f;

/// Something that receives the server's button and stick events (embedded in behaviour clients).
class evtReceiver {
public:
    virtual ~evtReceiver() = default;
    /// The context the receiver belongs to: its package is current while it receives.
    virtual svrContextBase* OwnerContext() = 0;
    virtual void Receive(const bhvrEvent& event) = 0;
};

/// What the button step reads of the pad each frame.
struct evtPadState {
    uint32_t buttons = 0;       // the current pad word
    uint32_t maskedBits = 0;    // bits taken away by higher-priority users
    uint32_t enabledMask = ~0u; // buttons that may send events
    float stickDeflection[2] = {};
    float stickAngle[2] = {}; // degrees
    bool inputBlocked = false;
};

using evtFrameCallback = void (*)();

class evtServer {
public:
    struct Timer {
        goGameObject* object; // null: free
        float remaining;      // seconds
    };
    struct Pending {
        goGameObject* object;
        bhvrEvent event;
    };
    struct ReceiverSlot {
        evtReceiver* receiver; // null: free
        float rate;            // repeats per second, 0 none
        float holdTime;
        int32_t repeatsSent;
        int32_t button; // -1 none
    };

    /// Registers (or unregisters) a receiver; a 33rd is refused with a log. False when refused
    /// or not found.
    bool SetReceiverRegistered(evtReceiver* receiver, bool registered);
    /// Sends an event number to every receiver slot under its button (number - 200) / 2, then
    /// the extra number of 212, 210, 213 and 211 (the pause manager sends 222 and 223).
    void SendEvent(int32_t number);

    Timer timers[kEvtTimerCount] = {};
    uint16_t timerCount = 0;
    Pending pending[kEvtPendingCapacity] = {};
    uint16_t pendingCount = 0;
    ReceiverSlot receivers[kEvtReceiverCount] = {};
    int32_t receiverCount = 0;
    uint32_t pressedMask = 0;
    uint32_t suppressionMask = 0;
    uint32_t repeatMask = 0;
    int16_t stickDirection[2] = {-1, -1};
    int32_t lastButton = -1;
    bool enabled = true;
    bool hold = false; // timers and pending events wait while set
    float cooldown = 0.0f;
    evtFrameCallback frameCallbacks[kEvtFrameCallbackCapacity] = {};
    int32_t frameCallbackCount = 0;
};

/// The game's event server (made at server creation), or null.
evtServer* evtServer_Get();
evtServer* evtServer_Create();
void evtServer_Destroy();

/// Counts every running timer down; expired ones queue event 105 (slot, overshoot in ms).
void evtServer_UpdateTimers(evtServer* server, float dt);
/// Delivers the queued events in order, each with its object's package current; empties the queue.
void evtServer_DispatchPending(evtServer* server);
/// Cool-down, button press/release/repeat events and stick directions.
void evtServer_UpdateButtons(evtServer* server, const evtPadState& pad, float dt);

/// The object's timer (one per object) fires in `seconds`; false when all 256 run.
bool evtServer_SetTimer(evtServer* server, goGameObject* object, float seconds);
/// A one-shot timer in the first free slot, owned by the object (several per object): the slot
/// index that its event 105 carries, or -1 when all 256 run.
int32_t evtServer_StartTimer(evtServer* server, goGameObject* owner, float seconds);
/// Frees the slot when the object still owns it; -1 or another owner's slot is left alone.
void evtServer_StopTimer(evtServer* server, int32_t index, goGameObject* owner);
/// Queues an event for an object; a full queue refuses it with a log.
bool evtServer_QueueEvent(evtServer* server, goGameObject* object, const bhvrEvent& event);
bool evtServer_IsReceiverRegistered(const evtServer* server, const evtReceiver* receiver);
/// The receiver's unbound slot repeats the last pressed button at `rate` per second.
void evtServer_SetRepeat(evtServer* server, evtReceiver* receiver, float rate);
void evtServer_SetCooldown(evtServer* server, float seconds);
/// Buttons held now produce no release event.
void evtServer_SnapshotSuppression(evtServer* server, uint32_t heldButtons);
/// Sends n to all as a press of button (n - 200) / 2, then its extra number.
void evtServer_SendButtonEvent(evtServer* server, int32_t number);
/// Drops the object's pending events and stops its timer.
void evtServer_ForgetObjectIn(evtServer* server, goGameObject* object);
/// Appends the callback unless listed; false when full.
bool evtServer_AddFrameCallback(evtServer* server, evtFrameCallback callback);
void evtServer_RemoveFrameCallback(evtServer* server, evtFrameCallback callback);
/// The AI's per-frame creature callback joins (leaves) the list: gameplay start-up and shutdown.
bool evtServer_AddCreatureFrameCallback(evtServer* server);
void evtServer_RemoveCreatureFrameCallback(evtServer* server);
/// The AI token system's callback joins (leaves) the list: gameplay start-up and shutdown.
bool evtServer_AddTokenCallback(evtServer* server);
void evtServer_RemoveTokenCallback(evtServer* server);
/// Runs the frame callbacks in order.
void evtServer_RunFrameCallbacks(evtServer* server);

/// Delivers an event to an object: an active object's behaviour clients first, then its own
/// event handler, with its package current. True when its handler was called.
bool goGameObject_DispatchEvent(goGameObject* object, const bhvrEvent& event);
