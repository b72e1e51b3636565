// Start-up shared by the script-node benchmarks: memory, the scheduler's first slot, frame
// memory and the name registry, then one context of the test script server, active and
// current. Once per process.
#pragma once

#include "core/memory/frame_allocator.h"
#include "core/memory/mem_startup.h"
#include "core/threads/scheduler.h"
#include "framework/server/svr_globals.h"
#include "resources/name_registry.h"
#include "script/tests/script_test_world.h"
#include "testsupport/hash_id_nodes.h"

#include <cstdlib>

namespace benchscript {

inline goScriptContext* StartNodeServer(scripttest::TestScriptServer** server, svrMultiClientParm* parm) {
    Mem_Startup();
    testsupport::StartHashIdNodePool();
    Scheduler_SetThreadSlot(0);
    if (!Scheduler_Start(0, std::aligned_alloc(16384, Scheduler_MemorySize(0))) || !FrameRegion_Init(16u << 20))
        std::abort();
    NameRegistry_CreatePermanent();
    *server = new scripttest::TestScriptServer;
    (*server)->Register();
    parm->typeWord = kGoScriptServerId | kSvrContextBit;
    goScriptContext* context = static_cast<goScriptContext*>((*server)->Create(parm, nullptr));
    {
        svrImmediateScope immediate;
        (*server)->Activate(context);
    }
    (*server)->PushContext(context);
    (*server)->ClearBusy();
    return context;
}

} // namespace benchscript
