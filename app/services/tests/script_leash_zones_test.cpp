// The scripts' leash zones as the encounter services answer them: the live waypoint zones by
// name in search order, their volumes, and the AI's zone set from an id, which reads as none once
// its zone has gone.
#include "app/services/world/encounter_services.h"
#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "framework/schema/schema.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "lua/api/ai/lua_ai.h"
#include "nav/tests/wyp_nav_world_fixture.h"
#include "nav/wyp_obstacle_client.h"
#include "nav/wyp_obstacle_volume.h"
#include "resources/wad_chunk.h"
#include "script/script_node.h"
#include "tools/waypoint_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// Builds real obstacle clients over an activated ground graph and asks the running encounter
// services about them, through the LuaAIServices table and a goAI's leashZone field. SetUp brings
// up the graph, then the context, then the services, and Zone adds one named obstacle to that
// context per call. The test takes ids from leashZones and hands them back to zoneContains and
// setLeashZone. Since an id is plain data, it can outlive its zone, and the test uses that to ask
// again after every context is destroyed.
class ScriptLeashZones : public navtest::NavWorldTest {
protected:
    void SetUp() override {
        NavWorldTest::SetUp();
        dc::InstallSchema();
        ScriptNodes_SetMainThread();
        ground = Graph("NAV_Ground", testsupport::NavFixtures().ground.record);
        ASSERT_NE(ground, nullptr);
        svrImmediateScope immediate;
        ASSERT_TRUE(context->ActivateClient(ground));
        ASSERT_TRUE(server->Activate(context));
        EncounterServices_Start();
    }
    void TearDown() override {
        // The services stop while the contexts and their zones still exist, and the objects that
        // own the zones are cleared only after the contexts have gone.
        EncounterServices_Stop();
        {
            svrImmediateScope immediate;
            server->DestroyAllContexts();
        }
        objects.clear();
        NavWorldTest::TearDown();
    }
    wypObstacleClient* Zone(const char* name, uint8_t flags, float x) {
        // The box is scaled by 2 on each axis and centred on (x, -0.5, 10), so zones made at x 10,
        // 20 and 30 stand in a row along x.
        const Mat44 at = Mat44_FromRows(Vec4_Set(2, 0, 0, 0), Vec4_Set(0, 2, 0, 0), Vec4_Set(0, 0, 2, 0),
                                        Vec4_Set(x, -0.5f, 10, 1));
        goGameObject* owner = MakeObject(name, at);
        // The client parm below is made from a pointer to these bytes, so they are held by the
        // fixture, which outlasts this call, and not by a local.
        auto& kept = recordBytes.emplace_back(tools::WaypointObstacleRecordBytes(kObstacleBox, flags));
        WadChunkHeader header{};
        header.length = uint32_t(kept.size());
        std::snprintf(header.name, sizeof header.name, "OBS_%s", name);
        svrClientParm* parm =
            context->CreateClientParm(&header, reinterpret_cast<const svrClientType*>(kept.data()));
        auto* zone = parm != nullptr
                         ? static_cast<wypObstacleClient*>(context->AddClientToContext(parm, owner))
                         : nullptr;
        if (zone == nullptr) return nullptr;
        svrImmediateScope immediate;
        context->ActivateClient(zone);
        return zone;
    }

    navtest::ThreadFrameMemory frame;
    wypGraphClient* ground = nullptr;
};

TEST_F(ScriptLeashZones, TheAIKeepsTheLiveZoneItsIdNamesAndNoneOnceThatZoneIsGone) {
    wypObstacleClient* pen = Zone("Pen", kNavLeashZone, 10);
    // Flags of 0 make a live obstacle that is no leash zone: three are added here, and the listing
    // below must count two.
    ASSERT_NE(Zone("Rock", 0, 20), nullptr);
    wypObstacleClient* ring = Zone("Ring", kNavLeashZone, 30);
    ASSERT_TRUE(pen && ring);
    const LuaAIServices& s = LuaAIServices_Get();
    ASSERT_TRUE(s.leashZones && s.zoneContains && s.setLeashZone);

    LuaAILeashZone zones[4] = {};
    ASSERT_EQ(s.leashZones(zones, 4), 2) << "only leash zones";
    EXPECT_EQ(std::string(zones[0].name), "Pen");
    EXPECT_EQ(std::string(zones[1].name), "Ring");
    // This is Pen's own x and z, half a unit above its origin, while Ring stands 20 units further
    // along x.
    const float inPen[3] = {10, 0, 10};
    EXPECT_TRUE(s.zoneContains(zones[0].id, inPen));
    EXPECT_FALSE(s.zoneContains(zones[1].id, inPen));
    EXPECT_FALSE(s.zoneContains(zones[0].id + 1, inPen)) << "no zone has that id";

    goAI ai;
    ai.Register();
    s.setLeashZone(&ai, zones[1].id);
    EXPECT_EQ(ai.leashZone, ring);
    s.setLeashZone(&ai, 0);
    EXPECT_EQ(ai.leashZone, nullptr) << "0 clears";
    s.setLeashZone(&ai, zones[0].id);
    EXPECT_EQ(ai.leashZone, pen);

    // The id is kept by value because the array is handed to leashZones again after the contexts
    // are destroyed.
    const uint64_t penId = zones[0].id;
    {
        svrImmediateScope immediate;
        server->DestroyAllContexts();
    }
    EXPECT_EQ(ai.leashZone, nullptr) << "the zone left the AI as it went";
    EXPECT_EQ(s.leashZones(zones, 4), 0);
    EXPECT_FALSE(s.zoneContains(penId, inPen));
    // The field is already null here, so this shows that setting a stale id does not bring back a
    // pointer to the destroyed zone.
    s.setLeashZone(&ai, penId);
    EXPECT_EQ(ai.leashZone, nullptr) << "a gone zone's id reads as none";
    // The AI is a local that put itself on a shared register, so it must leave it before it goes
    // out of scope.
    ai.Unregister();
}

} // namespace
