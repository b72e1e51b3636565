// The gtest fixture of the script-node tests: a script server whose one context takes the
// test's five pools, the permanent name registry with that context current, the test world's
// creatures and the logging node types "TST_Log" and "TST_Detached".
#pragma once

#include "framework/server/tests/svr_test_support.h"
#include "script/tests/script_test_world.h"

#include <gtest/gtest.h>

namespace scripttest {

// Gives each test a script server with one current context, an empty creature world and default
// knobs, then takes them down again. A test makes creatures, spawns nodes on them, drives them
// with Frame or Release, and compares the hooks logged in the shared World. TearDown ends the
// nodes before it drops the creatures whose lists link them, and the name registry outlives the
// server that was set up after it.
class ScriptNodeTest : public testing::Test {
protected:
    void SetUp() override {
        svrtest::StartMemory();
        svrtest::InitNodePool();
        svrClearServerTable();
        svrImmediateDepth = 0;
        ASSERT_NE(NameRegistry_CreatePermanent(), nullptr);
        ASSERT_TRUE(FrameRegion_Init(8u << 20));
        server = std::make_unique<TestScriptServer>();
        server->Register();
        contextParm.typeWord = kGoScriptServerId | kSvrContextBit;
        context = static_cast<goScriptContext*>(server->Create(&contextParm, nullptr));
        ASSERT_NE(context, nullptr);
        {
            // The scope makes the activation take effect here instead of being queued, since the
            // context is pushed as current right below.
            svrImmediateScope immediate;
            ASSERT_TRUE(server->Activate(context));
        }
        server->PushContext(context);
        server->ClearBusy();
        World::Get() = World{};
        World::Get().context = context;
        Knobs() = LogKnobs{};
        const ScriptCreatureAccess access = Access();
        ScriptCreatures_Install(&access);
        const NodeCreatureFields fields = Fields();
        NodeCreature_Install(&fields);
        ScriptNodes_SetMainThread();
        ASSERT_TRUE(ScriptNodeType_Register<LogHelper>("TST_Log"));
        ASSERT_TRUE(ScriptNodeType_Register<LogDetached>("TST_Detached"));
    }
    void TearDown() override {
        ScriptNode_DeactivateAllDetached();
        {
            svrImmediateScope immediate;
            server->DestroyAllContexts();
        }
        server.reset();
        World::Get().creatures.clear();
        ScriptCreatures_Install(nullptr);
        NodeCreature_Install(nullptr);
        Registry_DestroyEntries();
        FrameRegion_Release();
        NameRegistry_DestroyPermanent();
        svrClearServerTable();
    }

    // Tests keep the returned reference across later calls, so the world's container must not move
    // its elements when it grows. Without a controller the creature counts as not ready, and the
    // start hooks stay owed.
    Creature& MakeCreature(uint64_t id, bool withController = true) {
        Creature& c = World::Get().creatures.emplace_back(id);
        if (withController) {
            controllers.push_back(std::make_unique<goCreatureController>());
            c.controller = controllers.back().get();
        }
        return c;
    }
    // The node's parameters point at d.head and at the fixture's move, so a test that reads the
    // definition later must keep d alive.
    goScript* Spawn(Creature& c, const Definition& d, ScriptNodeList* list = nullptr) {
        ScriptNodeParams params;
        params.objectId = c.id;
        params.move = &move;
        params.definition = &d.head;
        params.typeHash = d.head.ScriptName;
        goScript* node = ms::script::Create(params, nullptr);
        if (node != nullptr && list != nullptr) EXPECT_TRUE(ScriptNodeList_Append(list, node));
        return node;
    }
    // The update also flushes queued releases, so OnStop can show up in a frame's log.
    void Frame() {
        testsupport::ThreadFrameStack stack(1u << 20);
        server->Update(nullptr);
    }
    /// Runs the server's queued releases.
    void Release() { server->FlushRequests(); }
    std::vector<std::string>& Log() { return World::Get().log; }
    std::vector<std::string> TakeLog() {
        std::vector<std::string> out;
        out.swap(World::Get().log);
        return out;
    }
    // A deactivated node still counts until its release has run.
    uint32_t Clients() const { return context->active.count + context->inactive.count; }

    std::unique_ptr<TestScriptServer> server;
    svrMultiClientParm contextParm{};
    goScriptContext* context = nullptr;
    ScriptMove move{};
    std::vector<std::unique_ptr<goCreatureController>> controllers;
};

using Calls = std::vector<std::string>;

} // namespace scripttest
