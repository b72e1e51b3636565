// A creature's message-listener list (goSoldier::messageListeners): an intrusive circular list
// of listeners, each subscribed to one message type. The list and its links live here, with the
// creature; the typed listeners and the send along the list are the script nodes'
// (script/msg_listener.h). Main thread; a listener never leaves a list while a send walks it
// (asserted).
#pragma once

#include "core/system/assert.h"

#include <cstdint>

namespace msg {

class Listener;

/// A link of a listener list: the head's or a listener's `next` field.
struct ListenerLink {
    ListenerLink* next = nullptr;
    Listener* owner = nullptr; // null for the head
};

/// A circular list head: first link and the last element's next field (itself when empty).
struct ListenerList : ListenerLink {
    ListenerList() {
        next = this;
        lastNext = &next;
    }
    /// Listeners still in the list are let go unlinked, so their own leave later touches
    /// nothing of a creature that is gone.
    inline ~ListenerList();
    ListenerList(const ListenerList&) = delete;
    ListenerList& operator=(const ListenerList&) = delete;
    bool Empty() const { return next == this; }

    ListenerLink** lastNext;
    int32_t walking = 0; // sends under way
};

class Listener {
public:
    explicit Listener(int32_t type) : messageType(type) { link.owner = this; }
    /// Leaves its list.
    virtual ~Listener() { Unsubscribe(); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    virtual bool Receive(const void* message) = 0;

    /// Appends at the tail; a listener already in a list stays where it is.
    void Subscribe(ListenerList* head) {
        if (list != nullptr || head == nullptr) return;
        list = head;
        prev = head->lastNext;
        *head->lastNext = &link;
        head->lastNext = &link.next;
        link.next = head;
    }
    /// Leaves the list; one in none is left alone.
    void Unsubscribe() {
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

    ListenerLink link;
    ListenerLink** prev = nullptr; // the previous element's next field
    int32_t messageType;
    ListenerList* list = nullptr;
};

inline ListenerList::~ListenerList() {
    TB_ASSERT(walking == 0, "a listener list goes while a message is sent along it");
    for (ListenerLink* at = next; at != this && at != nullptr;) {
        Listener* listener = at->owner;
        at = listener->link.next;
        listener->link.next = nullptr;
        listener->prev = nullptr;
        listener->list = nullptr;
    }
    next = this;
    lastNext = &next;
}

} // namespace msg
