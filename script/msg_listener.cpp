#include "script/msg_listener.h"

#include "core/system/assert.h"
#include "script/script_node.h"

#include <cstring>

namespace msg {

void Listener::Subscribe(ListenerList* head) {
    if (list != nullptr || head == nullptr) return;
    list = head;
    prev = head->lastNext;
    *head->lastNext = &link;
    head->lastNext = &link.next;
    link.next = head;
}

void Listener::Unsubscribe() {
    if (list == nullptr) return;
    TB_ASSERT(list->walking == 0, "a listener leaves its list while a message is sent along it");
    *prev = link.next;
    if (link.next == list)
        list->lastNext = prev;
    else
        link.next->owner->prev = prev;
    link.next = nullptr;
    prev = nullptr;
    list = nullptr;
}

bool Send(ListenerList* head, const void* message) {
    if (head == nullptr || message == nullptr) return false;
    TB_ASSERT(ScriptNodes_OnMainThread(), "messages are sent on the main thread");
    bool handled = false;
    ++head->walking;
    for (ListenerLink* at = head->next; at != head;) {
        Listener* listener = at->owner;
        int32_t type;
        std::memcpy(&type, message, sizeof type);
        if (listener->messageType == type) handled |= listener->Receive(message);
        at = listener->link.next;
    }
    --head->walking;
    return handled;
}

} // namespace msg
