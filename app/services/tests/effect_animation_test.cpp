// The effect monitor over a real animation client on its effect object, as the game hands it
// over: the first animation starts at spawn, its clip counts in the lifetime, a seek puts the
// players at the fraction of the lifetime, and the clip's end ends the monitor, which gives its
// players and block back. Emitters are the effect fixture's doubles.
#include "anim/tests/anim_world_fixture.h"
#include "anim/tree/anm_player.h"
#include "app/services/creatures/effect_clients.h"
#include "gameobjects/object_seams.h"
#include "script/tests/effect_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace fxtest;

// Effect objects are made with a live animation client, and the effect monitor is watched as it
// starts, seeks and ends that client's players. The object factory adds the client from the
// animation world held in this pointer, because factory functions cannot see the fixture. Spawn
// then starts the set's first animation through the installed client hooks, and the monitor either
// holds the players, waiting for their end, or leaves them to an emitter that lasts longer. While
// the pointer is null, the factory falls back to plain fixture objects.
anim_test::AnimWorld* g_world = nullptr;

// The fixture's object with a real animation client of the walker set.
goGameObject* CreateAnimated(const svrClientParm* record) {
    // The client is attached and activated before the object is returned, because the monitor
    // looks for an animation to start as soon as it spawns.
    goGameObject* object = Create(record);
    if (object == nullptr || g_world == nullptr) return object;
    svrImmediateScope immediate;
    svrClient* client = g_world->context->AddClientToContext(g_world->SetParm(), object);
    if (client != nullptr) g_world->context->ActivateClient(static_cast<svrClientList*>(client));
    return object;
}

// The client is removed before its object is freed, as it would otherwise be left attached to a
// dead owner.
void FreeAnimated(goGameObject* object) {
    if (g_world != nullptr)
        if (anmClient* client = anmClient_OfObject(object)) {
            svrImmediateScope immediate;
            g_world->RemoveClient(client);
        }
    Free(object);
}

// Lists in two passes: the call without a buffer gives the count, the second fills the array, and
// the resize trims it to what was written. A negative count is raised to 0 first, since as a
// size_t it would become an enormous length.
std::vector<anmPlayer*> PlayersOf(goGameObject* object) {
    goClient* animation = object != nullptr ? object->FirstClient(kFxClientTypeAnimation) : nullptr;
    std::vector<anmPlayer*> players(size_t(std::max(anmClient_ListPlayers(animation, nullptr, 0), 0)));
    players.resize(size_t(anmClient_ListPlayers(animation, players.data(), int32_t(players.size()))));
    return players;
}

class EffectAnimationTest : public EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        world = std::make_unique<anim_test::AnimWorld>();
        g_world = world.get();
        // Starts from the hooks the base fixture installed and replaces the four animation ones,
        // which leaves its emitter doubles working.
        EffectClientHooks hooks = EffectClients();
        hooks.startFirstAnimation = &EffectClients_StartFirstAnimation;
        hooks.maxClipLength = &EffectClients_MaxClipLength;
        hooks.setAnimationTime = &EffectClients_SetAnimationTime;
        hooks.tickAnimation = &EffectClients_TickAnimation;
        EffectClients_Install(&hooks);
        static constexpr EffectObjectFactory kFactory{&CreateAnimated, &FreeAnimated};
        EffectObjects_Install(&kFactory);
        const anmAnimEntry* first = world->Set()->GetAnimation(0);
        ASSERT_NE(first, nullptr);
        clip = first->duration;
        // Lifetimes and times in the tests are multiples of this length, so a clip of zero length
        // would make their comparisons meaningless.
        ASSERT_GT(clip, 0.0f);
    }
    void TearDown() override {
        // Monitors go while g_world is still set, because FreeAnimated needs it to remove each
        // client. The world itself is destroyed after that.
        ScriptNode_DeactivateAllDetached();
        Release();
        g_world = nullptr;
        world.reset();
        EffectTest::TearDown();
    }
    goClient* AnimationOf(EffectMonitor* m) { return m->Object()->FirstClient(kFxClientTypeAnimation); }

    std::unique_ptr<anim_test::AnimWorld> world;
    float clip = 0.0f;
};

TEST_F(EffectAnimationTest, TheFirstClipCountsInTheLifetimeAndTakesThePlayersWhenItIsLonger) {
    struct Case {
        const char* what;
        float emitterLife; // in clips; 0: no emitter
        float lifetime;    // in clips
        bool playersHeld;
    } cases[] = {
        {"the clip alone", 0.0f, 1.0f, true},
        {"an emitter outlasting the clip", 2.0f, 2.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ClientSpec> clients;
        if (c.emitterLife > 0.0f) clients.push_back(Emitter(1, c.emitterLife * clip, 0.0f));
        EffectMonitor* m = Spawn(MakeTemplate("FX_Animated", clients));
        ASSERT_NE(m, nullptr);
        ASSERT_NE(AnimationOf(m), nullptr);
        // The lifetime is the longer of clip and emitter: with an emitter of two clips it is 2 x
        // clip, and with none it is the clip itself.
        EXPECT_FLOAT_EQ(m->lifetime, c.lifetime * clip);
        EXPECT_EQ(m->TestFlags(kEMF_AutoFinish) != 0, !c.playersHeld);
        const std::vector<anmPlayer*> players = PlayersOf(m->Object());
        ASSERT_FALSE(players.empty()) << "the set's first animation plays";
        // The monitor counts the players it waits for and sets itself as their end callback. When
        // the emitter outlasts the clip it does neither and has the auto-finish flag instead.
        EXPECT_EQ(m->livePlayers, c.playersHeld ? int32_t(players.size()) : 0);
        for (anmPlayer* p : players) {
            EXPECT_EQ(p->entry, world->Set()->GetAnimation(0));
            EXPECT_EQ(p->endCallback, c.playersHeld ? static_cast<anmPlayerEndCallback*>(m) : nullptr);
            EXPECT_FLOAT_EQ(p->time, 0.0f) << "the first pose is the clip's start";
        }
        // Ends this case's effect at once so that the next case does not share the heap with it.
        m->Release(0.0f);
        Tick();
    }
}

TEST_F(EffectAnimationTest, ASeekPutsThePlayersAtTheFractionOfTheLifetime) {
    struct Case {
        float emitterLife; // in clips; 0: no emitter
        float x;
        float time; // in clips
    } cases[] = {
        {0.0f, 0.5f, 0.5f}, // the clip is the lifetime
        {0.0f, 1.0f, 1.0f},
        {2.0f, 0.25f, 0.5f}, // the clip is half the lifetime: twice as fast
        {2.0f, 0.75f, 1.0f}, // and held at its end past it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.emitterLife << " " << c.x);
        std::vector<ClientSpec> clients;
        if (c.emitterLife > 0.0f) clients.push_back(Emitter(1, c.emitterLife * clip, 0.0f));
        EffectMonitor* m = Spawn(MakeTemplate("FX_Seek", clients));
        ASSERT_NE(m, nullptr);
        // The argument is a fraction of the lifetime, not of the clip. With a lifetime of two
        // clips, 0.25 gives 0.25 x 2 = 0.5 clip, while 0.75 gives 1.5 clips and is held at 1.
        m->SeekTo(c.x);
        for (anmPlayer* p : PlayersOf(m->Object())) EXPECT_NEAR(p->time, c.time * clip, 1e-5f);
        m->Release(0.0f);
        Tick();
    }
}

TEST_F(EffectAnimationTest, TheClipsEndEndsTheMonitorUnlessItIsKeptAlive) {
    for (const bool keepAlive : {false, true}) {
        SCOPED_TRACE(keepAlive ? "kept alive" : "plain");
        const uint32_t before = BlocksInUse();
        const int released = Released();
        EffectMonitor* m = Spawn(MakeTemplate("FX_Clip"), keepAlive ? kEMF_KeepAlive : 0);
        ASSERT_NE(m, nullptr);
        // A tick may free the monitor, so after the loop starts it is looked up by handle; the raw
        // pointer is used again just where the handle still resolves to it.
        const TypedHandle handle = m->GetHandle();
        goClient* animation = AnimationOf(m);
        // The client's own ticks carry the players past the clip's end.
        int ticks = 0;
        for (EffectMonitor* live = m; ticks < 100 && live != nullptr && live->livePlayers > 0;
             live = EffectMonitor::Resolve(handle)) {
            // Eight steps of an eighth reach the clip's end. Rounding in the sum can leave the
            // time just short of it, which is why a ninth step is accepted below.
            EffectClients_TickAnimation(animation, clip / 8.0f);
            ++ticks;
            Tick();
        }
        EXPECT_GE(ticks, 8) << "not before the clip's end";
        EXPECT_LE(ticks, 9);
        Tick();
        if (keepAlive) {
            ASSERT_EQ(EffectMonitor::Resolve(handle), m) << "a kept-alive effect outlives its clip";
            EXPECT_EQ(m->TestFlags(kEMF_Ending), 0u);
            // With no clip left to end it, the kept-alive monitor has to be released by hand
            // before the shared checks below can expect it gone.
            m->Release(0.0f);
            Tick();
            Tick();
        }
        EXPECT_EQ(EffectMonitor::Resolve(handle), nullptr);
        EXPECT_EQ(Released(), released + 1);
        EXPECT_EQ(BlocksInUse(), before) << "the block comes back with the object";
    }
}

TEST_F(EffectAnimationTest, AnObjectThatCannotFadeIsNotFreedInsideItsOwnClipsEnd) {
    const uint32_t before = BlocksInUse();
    EffectMonitor* m = Spawn(MakeTemplate("FX_Inactive"));
    ASSERT_NE(m, nullptr);
    const TypedHandle handle = m->GetHandle();
    m->Object()->stateFlags &= ~kSvrStateActive; // its release would destroy it at once
    goClient* animation = AnimationOf(m);
    // One step of 1.5 clips crosses the end inside the client's own tick, so the monitor's
    // callback runs while the client is still at work on its players. Destroying the object there
    // would free the client under its own call.
    EffectClients_TickAnimation(animation, clip * 1.5f);
    ASSERT_EQ(EffectMonitor::Resolve(handle), m) << "still there after the client's tick";
    // The callback leaves just a flag behind, and the node's next tick acts on it once the
    // client's tick has returned.
    EXPECT_NE(m->TestFlags(kEMF_End), 0u);
    EXPECT_EQ(m->TestFlags(kEMF_Ending), 0u) << "no fade for an inactive object";
    Tick();
    EXPECT_EQ(EffectMonitor::Resolve(handle), nullptr) << "ended on the node's next tick";
    EXPECT_EQ(BlocksInUse(), before);
}

} // namespace
