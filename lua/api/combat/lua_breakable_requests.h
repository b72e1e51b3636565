// The break and fix requests of the "Breakable" class, posted through LuaBreakableServices once
// LuaBreakableRequests_Install ran. The breakable travels as its object's id and is resolved
// again when the request runs; the attacker as its soldier's typed handle. Game thread.
#pragma once

#include "lua/requests/request.h"

#include <cstdint>

struct BreakBreakableRequest : RequestWithType<BreakBreakableRequest> {
    uint64_t objectId = 0;
    uint64_t attacker = 0; // typed handle, 0 for none
    bool allStages = false;
    /// One stage (or all) broken by full-health hits; it stops when the hit cooldown runs or a
    /// hit did not advance the stage, and never takes more hits than the breakable has stages.
    void Execute(RequestContext* context) override;
};

struct FixBreakableRequest : RequestWithType<FixBreakableRequest> {
    uint64_t objectId = 0;
    /// Past stage 0: the broken and disposed bits clear, the save item follows, the object's
    /// clients come back and it hears event 110.
    void Execute(RequestContext* context) override;
};

/// The Lua class posts these from now on.
void LuaBreakableRequests_Install();
