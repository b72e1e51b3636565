// Creature messages: a listener subscribes to one message type on a list (a creature's
// messageListeners, gameobjects/creatures/soldier/message_listeners.h) and Send delivers a message to every
// listener of its type, in list order, answering whether any handled it. Node classes take a listener as
// their second base (msg::EmbeddedListener<M>), so it lives in the helper. Main thread; a listener never
// leaves a list while a Send walks it (asserted).
//
//   struct SCR_FrozenPose : ms::script::Helper, msg::EmbeddedListener<msg::FrozenPose> { ... };
//   node->Subscribe(&creatureListeners);
//   bool handled = msg::Send(&creatureListeners, &message);
#pragma once

#include "gameobjects/creatures/soldier/message_listeners.h"

#include <cstdint>

namespace msg {

// Message type numbers received by script nodes.
constexpr int32_t kStrafeVelocityModifier = 21;
constexpr int32_t kLeaveEffectMonitor = 26;
constexpr int32_t kConcussionModify = 30;
constexpr int32_t kChoiceDriverCountdown = 34;
constexpr int32_t kBurningCustomFlag = 40;
constexpr int32_t kFrozenPose = 43;
constexpr int32_t kCancelTimedBranch = 47;
constexpr int32_t kModulateScript = 54;
constexpr int32_t kTargetingParams = 58;

template <class M> class EmbeddedListener : public Listener {
public:
    explicit EmbeddedListener(int32_t type) : Listener(type) {}
    virtual bool OnMessage(const M& message) = 0;
    bool Receive(const void* message) override { return OnMessage(*static_cast<const M*>(message)); }
};

/// Every listener of the message's type (its first 32-bit field, read again after each call),
/// in list order; the OR of their answers.
bool Send(ListenerList* head, const void* message);

} // namespace msg
