// SCR_QueueEnvironmentEvent: when its behaviour first starts, queues one environment event at
// its creature (the creature's object id and world position, the block's name and value) for the
// frame's dispatch to "OnEnvironmentEvent". Main thread.
#pragma once

#include "script/script_node.h"

#include <cstddef>
#include <cstdint>

struct tActionQueueEnvironmentEvent {
    ActionScript head;
    uint32_t MaxRadius; // the event's value
    uint32_t reserved;
    const char* Banter; // the event's name; may be null
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(tActionQueueEnvironmentEvent, MaxRadius) == 24 &&
              offsetof(tActionQueueEnvironmentEvent, Banter) == 32 && sizeof(tActionQueueEnvironmentEvent) == 40);
#pragma GCC diagnostic pop

class SCR_QueueEnvironmentEvent : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};
