// The event server: timers, the pending queue, buttons, sticks and frame callbacks.
#include "gameobjects/server/evt_server.h"

#include "core/system/debug_output.h"
#include "gameobjects/detail/package_scope.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <cstring>
#include <new>

namespace {

// Raw bytes that evtServer_Create builds the server into and evtServer_Destroy leaves in place.
// g_server, not the storage, tells whether a server exists, so another can be built here after a
// destroy.
alignas(evtServer) constinit unsigned char g_storage[sizeof(evtServer)] = {};
constinit evtServer* g_server = nullptr;

// clientLists is indexed by type minus one, so goGameObject_DispatchEvent walks list 2.
constexpr int32_t kBehaviourClientType = 3;

wadContext* PackageOf(svrContextBase* context) {
    return context != nullptr ? static_cast<wadContext*>(context->ownerPackage) : nullptr;
}

bhvrEvent Event(int32_t number) {
    bhvrEvent event{};
    event.number = number;
    return event;
}

// Unbinds the slot from its button but keeps its rate. With button at -1 no held button matches it
// in RepeatRule, and evtServer_SetRepeat accepts the slot again.
void ResetRepeat(evtServer::ReceiverSlot& slot) {
    slot.holdTime = 0.0f;
    slot.button = -1;
    slot.repeatsSent = 0;
}

void Deliver(evtServer::ReceiverSlot& slot, int32_t number) {
    // The receiver's package has to be current for the whole of Receive, so the scope is opened
    // first. Callers have already skipped slots without a receiver.
    goPackageScope package(PackageOf(slot.receiver->OwnerContext()));
    slot.receiver->Receive(Event(number));
}

void SendToAll(evtServer* server, int32_t number, int32_t button, bool reset) {
    // Set before the first delivery, so a receiver that calls evtServer_SetRepeat from inside
    // Receive binds to the button being delivered.
    server->lastButton = button;
    for (evtServer::ReceiverSlot& slot : server->receivers) {
        if (slot.receiver == nullptr) continue;
        Deliver(slot, number);
        if (reset && slot.button == button) ResetRepeat(slot);
    }
}

// Sends at most one repeat per call to each slot bound to the held button. The - 1 makes the first
// wait two periods: at rate 4, int(0.5 × 4) - 1 = 1 exceeds 0 repeats sent, so the first comes at
// 0.5 s and the second at 0.75 s. After a long frame the missing repeats follow one per call.
void RepeatRule(evtServer* server, int32_t button, int32_t number, float dt) {
    for (evtServer::ReceiverSlot& slot : server->receivers) {
        if (slot.receiver == nullptr || slot.button != button || slot.rate <= 0.0f) continue;
        slot.holdTime += dt;
        if (slot.repeatsSent < static_cast<int32_t>(slot.holdTime * slot.rate) - 1) {
            ++slot.repeatsSent;
            Deliver(slot, number);
        }
    }
}

// The extra numbers some buttons send after their own.
int32_t ExtraOf(int32_t number) {
    // Presses are even and releases odd: 212 = 200 + 2 × 6 is the press of button 6 and 213 its
    // release, so they map to the pair 234 and 235. Button 5 maps to 236 and 237 in the same way.
    // 0 stands for no extra number.
    switch (number) {
    case 212:
        return 234;
    case 210:
        return 236;
    case 213:
        return 235;
    case 211:
        return 237;
    default:
        return 0;
    }
}

void SendButton(evtServer* server, int32_t number, int32_t button, bool reset) {
    SendToAll(server, number, button, reset);
    // The extra number goes out under the same button, after every receiver has had the plain one.
    if (const int32_t extra = ExtraOf(number)) SendToAll(server, extra, button, reset);
}

// A stick's direction from its angle: k = int(angle × -1/22.5); diagonals give none.
int16_t StickDirection(float deflection, float angle) {
    if (deflection <= kEvtStickDeflection) return -1;
    // The cast truncates toward zero, so k = 0 covers both sides of angle 0 up to 22.5 degrees. An
    // angle of 100 gives -4.44, k = -4 and direction 1; 45 gives k = -2, a diagonal, and -1.
    const auto k = static_cast<int32_t>(angle * -0.044444446f);
    switch (k) {
    case 0:
        return 0;
    case 3:
    case 4:
        return 3;
    case 7:
    case 8:
    case -7:
    case -8:
        return 2;
    case -3:
    case -4:
        return 1;
    default:
        return -1;
    }
}

} // namespace

evtServer* evtServer_Get() {
    return g_server;
}

evtServer* evtServer_Create() {
    // One record for the game's life, outside the engine's heaps.
    if (g_server == nullptr) g_server = new (&g_storage) evtServer;
    return g_server;
}

void evtServer_Destroy() {
    if (g_server == nullptr) return;
    g_server->~evtServer();
    g_server = nullptr;
}

// One pass looks for the receiver and notes the first free slot. The free slot is used only after
// the whole table was searched, because the receiver may sit beyond a gap. Registering twice
// succeeds and leaves the slot's rate and bound button as they are.
bool evtServer::SetReceiverRegistered(evtReceiver* receiver, bool registered) {
    if (receiver == nullptr) return false;
    ReceiverSlot* free = nullptr;
    for (ReceiverSlot& slot : receivers) {
        if (slot.receiver == receiver) {
            if (!registered) {
                slot = ReceiverSlot{nullptr, 0.0f, 0.0f, 0, -1};
                --receiverCount;
            }
            return true;
        }
        if (free == nullptr && slot.receiver == nullptr) free = &slot;
    }
    if (!registered) return false;
    if (free == nullptr) {
        tb::DebugPrintf("evtServer: all %d receiver slots are taken; a receiver is left out\n",
                        kEvtReceiverCount);
        return false;
    }
    *free = ReceiverSlot{receiver, 0.0f, 0.0f, 0, -1};
    // evtServer_UpdateButtons does nothing while this count is 0, so it must follow each change of
    // a slot's receiver.
    ++receiverCount;
    return true;
}

void evtServer::SendEvent(int32_t number) {
    evtServer_SendButtonEvent(this, number);
}

void evtServer_UpdateTimers(evtServer* server, float dt) {
    if (server == nullptr) return;
    // The count drops as timers expire below, so the loop is bounded by its value at the start and
    // can stop once that many occupied slots were seen.
    const int32_t running = server->timerCount;
    int32_t visited = 0;
    for (int32_t i = 0; i < kEvtTimerCount && visited < running; ++i) {
        evtServer::Timer& timer = server->timers[i];
        if (timer.object == nullptr) continue;
        ++visited;
        timer.remaining -= dt;
        if (timer.remaining > 0.0f) continue;
        bhvrEvent event = Event(kEvtTimerEvent);
        const uint64_t slot = uint64_t(i);
        // The overshoot lets the handler correct for frame length: 0.25 s remaining and a dt of
        // 0.375 leave -0.125, sent as 125 ms.
        const auto overshoot = static_cast<uint32_t>(-timer.remaining * 1000.0f);
        std::memcpy(event.data + 8, &slot, sizeof slot);
        std::memcpy(event.data + 16, &overshoot, sizeof overshoot);
        (void)evtServer_QueueEvent(server, timer.object, event);
        // The slot is freed whether or not the queue took the event. Handlers run later, in
        // evtServer_DispatchPending, so none can touch the timer table during this loop.
        timer = evtServer::Timer{nullptr, 0.0f};
        --server->timerCount;
    }
}

void evtServer_DispatchPending(evtServer* server) {
    if (server == nullptr) return;
    // Deliveries may queue more events (and forget objects): the count is read every step.
    for (int32_t i = 0; i < server->pendingCount; ++i) {
        // Works on a copy, since a handler may call evtServer_ForgetObjectIn and null the object
        // in the queued entry. Entries nulled before their turn are skipped.
        const evtServer::Pending record = server->pending[i];
        if (record.object != nullptr) (void)goGameObject_DispatchEvent(record.object, record.event);
    }
    // Reset after the loop, so entries are not reused during a pass. Handlers that keep queueing
    // events are therefore stopped by the capacity of 512 rather than looping forever.
    server->pendingCount = 0;
}

void evtServer_UpdateButtons(evtServer* server, const evtPadState& pad, float dt) {
    if (server == nullptr) return;
    // The call that brings the cool-down to zero or below still returns: 0.02 s at a dt of 0.016
    // skips two calls.
    if (server->cooldown > 0.0f) {
        server->cooldown -= dt;
        return;
    }
    // These early returns leave pressedMask and stickDirection alone, so a button let go while
    // input is blocked sends its release on the next call that gets through.
    if (!server->enabled || server->receiverCount == 0 || pad.inputBlocked) return;
    uint32_t current = pad.buttons & ~pad.maskedBits & pad.enabledMask;
    if (server->suppressionMask != 0) {
        // Suppressed buttons are invisible until released; a release ends their suppression.
        const uint32_t suppressed = server->suppressionMask;
        // With buttons 1 and 2 suppressed and only 1 still held, 1 stays suppressed and 2 can send
        // a press from the next call on.
        server->suppressionMask = suppressed & current;
        current &= ~suppressed;
        // Clearing the old pressed bits keeps the loop below from seeing a suppressed button as
        // released.
        server->pressedMask &= ~suppressed;
        server->repeatMask &= ~suppressed;
    }
    const uint32_t previous = server->pressedMask;
    for (int32_t i = 0; i < kEvtButtonCount; ++i) {
        const uint32_t bit = 1u << i;
        if ((current & bit) != 0 && (previous & bit) == 0)
            SendButton(server, kEvtButtonPressedBase + 2 * i, i, false);
        if ((current & bit) == 0 && (previous & bit) != 0)
            SendButton(server, kEvtButtonPressedBase + 1 + 2 * i, i, true);
    }
    server->pressedMask = current;

    // Runs after the presses went out, so a slot bound during this call's press already gathers
    // hold time here.
    for (int32_t i = 0; i < kEvtButtonCount; ++i) {
        const uint32_t bit = 1u << i;
        if ((current & bit) != 0) {
            const int32_t number = kEvtButtonPressedBase + 2 * i;
            RepeatRule(server, i, number, dt);
            if (number == 212 || number == 210) RepeatRule(server, i, ExtraOf(number), dt);
        } else if ((server->repeatMask & bit) != 0) {
            // Unbinds slots still tied to a button that was held in the last run, such as one
            // bound by a later receiver while the release was going out.
            for (evtServer::ReceiverSlot& slot : server->receivers)
                if (slot.receiver != nullptr && slot.button == i) ResetRepeat(slot);
        }
    }
    server->repeatMask = current;

    for (int32_t s = 0; s < 2; ++s) {
        const int16_t old = server->stickDirection[s];
        const int16_t now = StickDirection(pad.stickDeflection[s], pad.stickAngle[s]);
        const int32_t button = kEvtStickButtonBase + s;
        // The old direction is released before the new one is pressed. A stick's four directions
        // share one button number, 30 or 31, so the reverse order would undo a repeat bound during
        // the press. For stick 1, direction 2 is 238 + 8 + 4 = 250 and its release 251.
        if (now != old && old >= 0) SendToAll(server, kEvtStickBase + 1 + 8 * s + 2 * old, button, true);
        if (now >= 0) {
            const int32_t number = kEvtStickBase + 8 * s + 2 * now;
            if (now == old)
                RepeatRule(server, button, number, dt);
            else
                SendToAll(server, number, button, false);
        }
        server->stickDirection[s] = now;
    }
}

// Matches by object alone, so it restarts the first timer the object has, even one made by
// evtServer_StartTimer.
bool evtServer_SetTimer(evtServer* server, goGameObject* object, float seconds) {
    if (server == nullptr || object == nullptr) return false;
    evtServer::Timer* free = nullptr;
    for (evtServer::Timer& timer : server->timers) {
        if (timer.object == object) {
            timer.remaining = seconds;
            return true;
        }
        if (free == nullptr && timer.object == nullptr) free = &timer;
    }
    if (free == nullptr) {
        tb::DebugPrintf("evtServer: all %d timers run; '%s' gets none\n", kEvtTimerCount, object->GetName());
        return false;
    }
    *free = evtServer::Timer{object, seconds};
    ++server->timerCount;
    return true;
}

int32_t evtServer_StartTimer(evtServer* server, goGameObject* owner, float seconds) {
    if (server == nullptr || owner == nullptr) return -1;
    for (int32_t i = 0; i < kEvtTimerCount; ++i) {
        evtServer::Timer& timer = server->timers[i];
        if (timer.object != nullptr) continue;
        timer = evtServer::Timer{owner, seconds};
        ++server->timerCount;
        return i;
    }
    return -1;
}

void evtServer_StopTimer(evtServer* server, int32_t index, goGameObject* owner) {
    if (server == nullptr || index < 0 || index >= kEvtTimerCount || owner == nullptr) return;
    evtServer::Timer& timer = server->timers[index];
    // An index can outlive its timer, and the slot may by then belong to another object. An event
    // already queued by the expired timer is not withdrawn.
    if (timer.object != owner) return;
    timer = evtServer::Timer{nullptr, 0.0f};
    --server->timerCount;
}

bool evtServer_QueueEvent(evtServer* server, goGameObject* object, const bhvrEvent& event) {
    if (server == nullptr || object == nullptr) return false;
    if (server->pendingCount >= kEvtPendingCapacity) {
        tb::DebugPrintf("evtServer: the pending queue holds %d events; event %d for '%s' is dropped\n",
                        kEvtPendingCapacity, event.number, object->GetName());
        return false;
    }
    server->pending[server->pendingCount++] = evtServer::Pending{object, event};
    return true;
}

bool evtServer_IsReceiverRegistered(const evtServer* server, const evtReceiver* receiver) {
    if (server == nullptr || receiver == nullptr) return false;
    for (const evtServer::ReceiverSlot& slot : server->receivers)
        if (slot.receiver == receiver) return true;
    return false;
}

void evtServer_SetRepeat(evtServer* server, evtReceiver* receiver, float rate) {
    if (server == nullptr) return;
    for (evtServer::ReceiverSlot& slot : server->receivers) {
        // A slot that is already bound keeps its button and rate until a release or a new
        // registration unbinds it.
        if (slot.receiver != receiver || slot.button != -1) continue;
        slot.rate = rate;
        slot.button = server->lastButton;
        return;
    }
}

void evtServer_SetCooldown(evtServer* server, float seconds) {
    if (server != nullptr) server->cooldown = seconds;
}

void evtServer_SnapshotSuppression(evtServer* server, uint32_t heldButtons) {
    if (server != nullptr) server->suppressionMask = heldButtons;
}

void evtServer_SendButtonEvent(evtServer* server, int32_t number) {
    // Integer division gives a press and its release the same button: 222 and 223 both yield 11.
    // Reset is false, so even a release number sent this way leaves repeats bound.
    if (server != nullptr) SendButton(server, number, (number - kEvtButtonPressedBase) / 2, false);
}

void evtServer_ForgetObjectIn(evtServer* server, goGameObject* object) {
    if (server == nullptr || object == nullptr) return;
    // Entries are nulled, not removed, so the positions used by a running
    // evtServer_DispatchPending stay valid.
    for (int32_t i = 0; i < server->pendingCount; ++i)
        if (server->pending[i].object == object) server->pending[i].object = nullptr;
    // Goes through the whole table, as evtServer_StartTimer may have given the object several
    // slots.
    for (evtServer::Timer& timer : server->timers) {
        if (timer.object != object) continue;
        timer = evtServer::Timer{nullptr, 0.0f};
        --server->timerCount;
    }
}

void evtServer_ForgetObject(goGameObject* object) {
    evtServer_ForgetObjectIn(g_server, object);
}

bool evtServer_AddFrameCallback(evtServer* server, evtFrameCallback callback) {
    if (server == nullptr || callback == nullptr) return false;
    for (int32_t i = 0; i < server->frameCallbackCount; ++i)
        if (server->frameCallbacks[i] == callback) return true;
    if (server->frameCallbackCount >= kEvtFrameCallbackCapacity) {
        tb::DebugPrintf("evtServer: all %d frame callbacks are taken\n", kEvtFrameCallbackCapacity);
        return false;
    }
    server->frameCallbacks[server->frameCallbackCount++] = callback;
    return true;
}

void evtServer_RemoveFrameCallback(evtServer* server, evtFrameCallback callback) {
    if (server == nullptr) return;
    for (int32_t i = 0; i < server->frameCallbackCount; ++i) {
        if (server->frameCallbacks[i] != callback) continue;
        // The last callback fills the gap, so the order can change: removing A from A, B, C leaves
        // C, B.
        server->frameCallbacks[i] = server->frameCallbacks[--server->frameCallbackCount];
        server->frameCallbacks[server->frameCallbackCount] = nullptr;
        return;
    }
}

bool evtServer_AddCreatureFrameCallback(evtServer* server) {
    return evtServer_AddFrameCallback(server, &bhvrCreatures_FrameCallback);
}

void evtServer_RemoveCreatureFrameCallback(evtServer* server) {
    evtServer_RemoveFrameCallback(server, &bhvrCreatures_FrameCallback);
}

bool evtServer_AddTokenCallback(evtServer* server) {
    return evtServer_AddFrameCallback(server, &Token_EventCallback);
}

void evtServer_RemoveTokenCallback(evtServer* server) {
    evtServer_RemoveFrameCallback(server, &Token_EventCallback);
}

void evtServer_RunFrameCallbacks(evtServer* server) {
    if (server == nullptr) return;
    for (int32_t i = 0; i < server->frameCallbackCount; ++i) server->frameCallbacks[i]();
}

bool goGameObject_DispatchEvent(goGameObject* object, const bhvrEvent& event) {
    if (object == nullptr) return false;
    goPackageScope package(goGameObject_GetPackageContext(object));
    if (object->IsActive())
        for (goClient* c = object->clientLists[kBehaviourClientType - 1]; c != nullptr; c = c->objectLink)
            bhvrClient_Receive(c, event);
    // False does not mean undelivered: the behaviour clients of an active object have already had
    // the event. An inactive object skips them but still gets its own handler.
    if (object->eventCallback == nullptr) return false;
    object->eventCallback(object, event, object->eventContext);
    return true;
}
