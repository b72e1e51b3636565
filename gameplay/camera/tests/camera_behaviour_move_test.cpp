// A UI behaviour object's move into the camera's pause context and back: the object and its
// other clients (each through its own server, into the pause context's component of that
// server), away once and home once; refused for a missing context or one of another server.
#include "gameplay/camera/camera_behaviour_objects.h"

#include "framework/server/svr_client_block.h"
#include "framework/server/tests/svr_test_support.h"
#include "gameobjects/tests/go_package_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace gotest;

// A component server that notes each client moved through it and the context then current.
class MovingServer : public NullServer {
public:
    struct Move {
        svrClient* client;
        svrContextBase* into;
    };
    // The context is read at the moment of the move, so a recorded null means that nothing of this
    // server was current when the client went over.
    void MoveClientToCurrent(svrClient* client) override { moves.push_back({client, GetCurrentContext()}); }
    void PushContext(svrContextBase* context) override { current.push_back(context); }
    // An empty stack gives null instead of touching the vector's back; a push left without its pop
    // shows up later as a non-empty `current`.
    svrContextBase* PopContext() override {
        if (current.empty()) return nullptr;
        svrContextBase* top = current.back();
        current.pop_back();
        return top;
    }
    svrContextBase* GetCurrentContext() override { return current.empty() ? nullptr : current.back(); }
    std::vector<Move> moves;
    std::vector<svrContextBase*> current;
};

using BehaviourObjectMoveTest = GoServerTest;

TEST_F(BehaviourObjectMoveTest, TheTreeGoesIntoThePauseContextAndHomeAgainOnce) {
    auto* lights = new MovingServer;
    // Slot 9 matches the 9 in the type word of both the light client and the pause lights context,
    // which is how their moves reach this server.
    svrServerTable[9] = lights;
    wadContext* wad = LoadAndConstruct(LevelPackage([](tools::WadWriter& w) {
        w.BeginChildren().ClientParm("CXT_A", G(0x200), ContextRecord());
        w.ClientParm("GO_Rig", G(0x211), InstanceRecord("GO_Rig"));
        w.EndChildren();
        w.BeginChildren().ClientParm("CXT_Pause", G(0x300), ContextRecord()).EndChildren();
    }));
    ASSERT_NE(wad, nullptr);
    goServerContext* home = goServerContext_FindClientByGuid(wad, ToGuid(G(0x200)));
    goServerContext* pause = goServerContext_FindClientByGuid(wad, ToGuid(G(0x300)));
    ASSERT_NE(home, nullptr);
    ASSERT_NE(pause, nullptr);
    goGameObject* rig = home->ObjectAt(0);
    ASSERT_NE(rig, nullptr);
    const svrtest::TestParm lightsParm = svrtest::ContextParm(9, "pause lights");
    svrtest::TestContext<svrListContainer> pauseLights(&lightsParm);
    // The component is a local linked into the pause context's list, so it has to be taken out
    // again before the contexts are destroyed.
    ASSERT_TRUE(svrAddComponent(&pause->componentBlocks, &pauseLights));
    svrMultiClientParm parm;
    parm.typeWord = 9u;
    {
        // The client lives on the stack in its own block, so its destructor runs while the rig,
        // the contexts and server 9 still exist.
        goClient light(&parm, rig);
        EXPECT_FALSE(camera::BehaviourObject_MoveHome(rig)) << "never away";
        EXPECT_FALSE(camera::BehaviourObject_MoveInto(rig, nullptr));
        EXPECT_FALSE(camera::BehaviourObject_MoveInto(rig, &pauseLights)) << "a context of another server";
        EXPECT_TRUE(lights->moves.empty());

        ASSERT_TRUE(camera::BehaviourObject_MoveInto(rig, pause));
        EXPECT_EQ(goGameObject_GetContext(rig), pause);
        // An assertion rather than an expectation, because the next lines index the first move;
        // the refused calls above must have added none.
        ASSERT_EQ(lights->moves.size(), 1u);
        EXPECT_EQ(lights->moves[0].client, &light);
        EXPECT_EQ(lights->moves[0].into, &pauseLights) << "the pause context's component of its server";
        EXPECT_TRUE(lights->current.empty()) << "every push popped";
        EXPECT_FALSE(camera::BehaviourObject_MoveInto(rig, pause)) << "away once";

        ASSERT_TRUE(camera::BehaviourObject_MoveHome(rig));
        EXPECT_EQ(goGameObject_GetContext(rig), home);
        ASSERT_EQ(lights->moves.size(), 2u);
        EXPECT_EQ(lights->moves[1].into, nullptr) << "the home's own (it and its package have none here)";
        EXPECT_FALSE(camera::BehaviourObject_MoveHome(rig)) << "home once";
        // The refused second return must leave the rig where the first one put it.
        EXPECT_EQ(goGameObject_GetContext(rig), home);
    }
    // Unlinked while the pause context still exists; otherwise the destruction below would walk a
    // list that holds this local object.
    EXPECT_TRUE(svrRemoveComponent(&pause->componentBlocks, &pauseLights));
    {
        svrImmediateScope immediate;
        wads->DestroyAllContexts();
    }
    // The slot is cleared before the delete so that the server table never points at a freed
    // server, even during the fixture's own teardown.
    svrServerTable[9] = nullptr;
    delete lights;
}

} // namespace
