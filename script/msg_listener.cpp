/*
 * Walks a circular list from its sentinel head and hands the message to listeners whose type
 * equals its leading integer.
 */
#include "script/msg_listener.h"

#include "core/system/assert.h"
#include "script/script_node.h"

#include <cstring>

namespace msg {

bool Send(ListenerList* head, const void* message) {
    if (head == nullptr || message == nullptr) return false;
    TB_ASSERT(ScriptNodes_OnMainThread(), "messages are sent on the main thread");
    bool handled = false;
    ++head->walking;
    for (ListenerLink* at = head->next; at != head;) {
        Listener* listener = at->owner;
        int32_t type;
        std::memcpy(&type, message, sizeof type);
        // The |= does not short-circuit, so later listeners are still called after one has
        // answered true.
        if (listener->messageType == type) handled |= listener->Receive(message);
        at = listener->link.next;
    }
    --head->walking;
    return handled;
}

} // namespace msg
