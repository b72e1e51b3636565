// The gtest fixture of the body nodes: the script-node fixture with every built family
// registered, the body double installed and a helper that spawns a node from a full record.
#pragma once

#include "script/nodes/body/tests/body_double.h"
#include "script/tests/script_node_fixture.h"

namespace bodytest {

class BodyNodeTest : public scripttest::ScriptNodeTest {
protected:
    void SetUp() override {
        ScriptNodeTest::SetUp();
        ASSERT_GT(ScriptNodeRegistry_RegisterAll(nullptr), 0);
        Bodies::Get() = Bodies{};
        const BodyCreatureFields fields = Fields();
        BodyCreature_Install(&fields);
        move.clock = ScriptClock{0.0f, 1.0f, 1.0f, false};
    }
    void TearDown() override {
        ScriptNode_DeactivateAllDetached();
        {
            svrImmediateScope immediate;
            server->DestroyAllContexts();
        }
        BodyCreature_Install(nullptr);
        ScriptNodeTest::TearDown();
        Bodies::Get() = Bodies{};
    }
    /// A creature of the world with a body.
    std::pair<scripttest::Creature*, Body*> Make(uint64_t id, float x = 0.0f, float y = 0.0f,
                                                 float z = 0.0f) {
        scripttest::Creature& c = MakeCreature(id);
        Body& b = Bodies::Get().Add(c.Token());
        b.Place(x, y, z);
        return {&c, &b};
    }
    template <class Record>
    goScript* SpawnRecord(scripttest::Creature& c, Record& record, const char* type, float on = 0.0f,
                          float off = 1.0f, uint8_t flags = 0) {
        record.head = scripttest::Def(type, on, off, kCSMImmediate, flags).head;
        ScriptNodeParams params;
        params.objectId = c.id;
        params.move = &move;
        params.definition = &record.head;
        params.typeHash = record.head.ScriptName;
        return ms::script::Create(params, nullptr);
    }
    template <class Helper> static Helper* HelperOf(goScript* node) {
        return static_cast<Helper*>(ScriptNode_Helper(node));
    }
    void End(goScript* node) { ScriptNode_Deactivate(node, kScriptNodeDestroyNow); }
};

inline F3 Of(Vec4 v) {
    return F3_Of(v);
}

} // namespace bodytest
