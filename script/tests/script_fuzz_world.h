// The script server of the node fuzz targets (no test framework): small memory, the hash-node
// pool, the permanent name registry, a script server whose one context is current and the test
// world's creature access installed, made once per process.
#pragma once

#include "core/memory/frame_allocator.h"
#include "core/text/hash_id_tree.h"
#include "framework/server/svr_globals.h"
#include "script/tests/script_test_world.h"
#include "testsupport/small_memory.h"

#include <memory>

namespace scripttest {

struct FuzzScriptWorld {
    FuzzScriptWorld() {
        testsupport::StartSmallMemory();
        static std::unique_ptr<unsigned char[]> nodes(new unsigned char[(1 << 20) + 16]);
        HashIdNodePool_Init(
            reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(nodes.get()) + 15) & ~uintptr_t(15)),
            1 << 20);
        svrClearServerTable();
        NameRegistry_CreatePermanent();
        (void)FrameRegion_Init(8u << 20);
        server = std::make_unique<TestScriptServer>();
        server->Register();
        contextParm.typeWord = kGoScriptServerId | kSvrContextBit;
        context = static_cast<goScriptContext*>(server->Create(&contextParm, nullptr));
        {
            svrImmediateScope immediate;
            server->Activate(context);
        }
        server->PushContext(context);
        server->ClearBusy();
        World::Get().context = context;
        const ScriptCreatureAccess access = Access();
        ScriptCreatures_Install(&access);
        const NodeCreatureFields fields = Fields();
        NodeCreature_Install(&fields);
        ScriptNodes_SetMainThread();
    }
    std::unique_ptr<TestScriptServer> server;
    svrMultiClientParm contextParm{};
    goScriptContext* context = nullptr;
};

} // namespace scripttest
