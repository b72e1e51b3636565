// The effect fixture: the script-node fixture with an Effect Heap of a few blocks (budget
// 0.75), "SCR_EffectMonitor" registered and the effect world's templates and client doubles.
#pragma once

#include "script/tests/effect_world.h"
#include "script/tests/script_node_fixture.h"

namespace fxtest {

constexpr uint32_t kBlockSize = 8192;
// Four blocks at a budget of 0.75: ordinary spawns are refused from the third block in use, and
// the fourth is left to forced spawns.
constexpr int32_t kBlocks = 4;

class EffectTest : public scripttest::ScriptNodeTest {
protected:
    void SetUp() override {
        ScriptNodeTest::SetUp();
        Made().clear();
        Made().reserve(256); // never grown inside an effect's block
        Templates().clear();
        Released() = 0;
        PhotoMode() = Photo{};
        Anim() = Animation{};
        FrameClock_Reset();
        // A fixed step for each time group: one Tick moves the effects on by 0.1 s before time
        // scales.
        for (float& step : TimeGroupSteps) step = 0.1f;
        ASSERT_TRUE(EffectHeap_Create(kBlockSize, kBlockSize * kBlocks, 0.75f));
        const EffectClientHooks hooks = Hooks();
        EffectClients_Install(&hooks);
        static constexpr EffectObjectFactory kFactory{&Create, &Free};
        EffectObjects_Install(&kFactory);
        ASSERT_TRUE(EffectMonitor_Register("SCR_EffectMonitor"));
        MonitoredEffectList_Reset();
    }
    void TearDown() override {
        // Monitors end first, while the object factory, the client hooks and the heap they need to
        // free their objects are still there. The heap goes only after its blocks are back.
        ScriptNode_DeactivateAllDetached();
        Release();
        for (auto& object : others) object.reset();
        EffectObjects_Install(nullptr);
        EffectClients_Install(nullptr);
        EffectHeap_Release();
        MonitoredEffectList_Reset();
        ScriptNodeTest::TearDown();
    }

    Template& MakeTemplate(const char* name, std::vector<ClientSpec> clients = {},
                           std::vector<std::vector<ClientSpec>> children = {}) {
        // Held by pointer, so the reference returned here stays valid when later calls grow the
        // vector.
        templates.push_back(std::make_unique<Template>());
        Template& t = *templates.back();
        t.record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift) | 0x10000000u;
        std::strncpy(t.record.name, name, sizeof t.record.name - 1);
        // Ones at 0, 4 and 8 are the diagonal of a 3 by 3 matrix, giving an unrotated, unscaled
        // placement.
        t.record.placement[0] = t.record.placement[4] = t.record.placement[8] = 1.0f;
        t.clients = std::move(clients);
        t.children = std::move(children);
        // The map finds a template by the address of its record; a template erased from it can no
        // longer be spawned.
        Templates()[t.Parm()] = &t;
        return t;
    }
    /// A plain object outside the heap (a parent, a creature's body).
    goGameObject* MakeObject(const char* name, goGameObject* parent = nullptr) {
        Template& t = MakeTemplate(name);
        // Built directly with new, so the object needs no entry in the map and takes no heap
        // block.
        Templates().erase(t.Parm());
        others.emplace_back(new goGameObject(t.Parm(), parent, nullptr));
        return others.back().get();
    }
    EffectMonitor* Spawn(const Template& t, uint32_t flags = 0, bool forced = false) {
        EffectSpawnDesc desc;
        desc.templateRecord = t.Parm();
        desc.flags = flags;
        return SpawnEffectMonitor(&desc, forced);
    }
    uint32_t BlocksInUse() const { return EffectHeap_Get()->blocksInUse; }
    /// One frame of the script server, then its queued releases.
    void Tick() {
        Frame();
        Release();
    }

    std::vector<std::unique_ptr<Template>> templates;
    std::vector<std::unique_ptr<goGameObject>> others;
};

} // namespace fxtest
