// The weapon and placement node tests' base: the script-node fixture with this family's nodes
// registered, action records laid out as the data's are, and a node started from one of them.
#pragma once

#include "core/reflection/half_float.h"
#include "core/text/string_hash.h"
#include "script/tests/script_node_fixture.h"
#include "script/weapon_nodes/weapon_register.h"

#include <cstdint>
#include <deque>

namespace scripttest {

class WeaponNodeTest : public ScriptNodeTest {
protected:
    void SetUp() override {
        ScriptNodeTest::SetUp();
        for (const char* name : kScriptNodeTypeNames)
            if (auto registerType = weapon_nodes::RegistrarOf(name)) {
                ASSERT_TRUE(registerType(name)) << name;
            }
    }

    /// A zeroed record whose action head names `type`: immediate, live from `on` to `off`. It
    /// outlives the nodes started from it, as data records do.
    template <class Record>
    Record& Make(const char* type, float on = 0.0f, float off = 1.0f, uint8_t flags = 0) {
        static_assert(sizeof(Record) <= sizeof(Block::bytes));
        Block& block = blocks_.emplace_back();
        ActionScript& head = *reinterpret_cast<ActionScript*>(block.bytes);
        head.Type = kTScript;
        head.Flags = flags;
        head.On = HalfFromFloat(on);
        head.Off = HalfFromFloat(off);
        head.CreateMode = kCSMImmediate;
        head.ScriptName = StringHash64NoCase(type);
        return *reinterpret_cast<Record*>(block.bytes);
    }

    /// The node of `record` on `c`, started through the framework under the fixture's move.
    template <class Record> goScript* Run(Creature& c, const Record& record) {
        ScriptNodeParams params;
        params.objectId = c.id;
        params.move = &move;
        params.definition = reinterpret_cast<const ActionScript*>(&record);
        params.typeHash = params.definition->ScriptName;
        goScript* node = ms::script::Create(params, nullptr);
        EXPECT_NE(node, nullptr);
        return node;
    }

private:
    struct alignas(8) Block {
        uint8_t bytes[384] = {};
    };
    std::deque<Block> blocks_;
};

} // namespace scripttest
