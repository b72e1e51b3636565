// The effect monitor on the effect fixture: lifetimes, auto-finish, animation ends, keep-alive,
// the fade over inherited time scales, intensity, the heap budget, objects destroyed from
// outside, seeking, photo mode and the hooks of the game-object code and the monitored list.
#include "script/tests/effect_fixture.h"

#include "gameobjects/creatures/go_creature_support.h"
#include "gameobjects/creatures/support_seams.h"

#include <cmath>
#include <vector>

namespace fxtest {
namespace {

// A create is refused for a block size of 0 or 12, for a total that does not hold one block, and
// for sizes of 0x80000000. A threshold that is NaN or outside 0 to 1 does not refuse it but
// becomes 1. In the last row the 7 extra bytes form no block: 12295 / 4096 gives 3, like the rows
// before it.
TEST(EffectHeap, CreateChecksTheRecord) {
    svrtest::StartMemory();
    struct Case {
        uint32_t block, total;
        float threshold;
        bool made;
        float budget;
    } cases[] = {
        {0, 65536, 0.5f, false, 1.0f},       {12, 65536, 0.5f, false, 1.0f},
        {4096, 1000, 0.5f, false, 1.0f},     {0x80000000u, 0x80000000u, 0.5f, false, 1.0f},
        {4096, 4096 * 3, NAN, true, 1.0f},   {4096, 4096 * 3, 1.5f, true, 1.0f},
        {4096, 4096 * 3, -0.1f, true, 1.0f}, {4096, 4096 * 3 + 7, 0.75f, true, 0.75f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.block << " " << c.total << " " << c.threshold);
        EXPECT_EQ(EffectHeap_Create(c.block, c.total, c.threshold), c.made);
        BlockRegion* heap = EffectHeap_Get();
        if (c.made) {
            EXPECT_EQ(heap->blockCount, 3u);
            EXPECT_EQ(heap->fillThreshold, c.budget);
            // The blocks cover offsets 0 to 12287. 8192 + 100 falls in the third, and 12288 is the
            // first byte past the end.
            EXPECT_TRUE(EffectHeap_Contains(heap->base + 4096 * 2 + 100));
            EXPECT_FALSE(EffectHeap_Contains(heap->base + 4096 * 3));
        } else {
            EXPECT_EQ(heap->base, nullptr);
            EXPECT_FALSE(EffectHeap_AllowsSpawn(true)) << "no heap: every spawn is refused";
        }
        EffectHeap_Release();
        EXPECT_EQ(EffectHeap_Get()->fillThreshold, 1.0f);
    }
}

// The number of emissions is (loops + extra) x multiplier, and the life is (emissions - 1) x
// period + duration. An endless emitter is left out unless it is one-shot, and -1 says that no
// emitter gave a life. The emitter arguments here are loops, duration, period, emissions already
// made and the one-shot mark.
TEST(EffectLifetime, LongestFiniteEmitterCounts) {
    svrtest::StartMemory();
    struct Case {
        ClientSpec emitter;
        int32_t extra, multiplier;
        float lifetime;
    } cases[] = {
        {Emitter(3, 0.5f, 1.0f), 0, 1, 2.5f},           // (3 - 1) x 1 + 0.5
        {Emitter(1, 0.5f, 1.0f), 1, 2, 3.5f},           // (1 + 1) x 2 = 4 emissions
        {Emitter(1, 0.5f, 9.0f), 0, 1, 0.5f},           // one emission: its duration
        {Emitter(-1, 0.5f, 1.0f), 0, 1, -1.0f},         // endless: skipped
        {Emitter(-1, 0.5f, 1.0f, 0, true), 0, 1, 0.0f}, // one-shot counts 0 s
        {Emitter(0, 0.5f, 1.0f), 0, 1, -1.0f},          // no emission at all
    };
    for (const Case& c : cases) {
        goInstanceRecord record{};
        record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift) | 0x10000000u;
        goGameObject object(reinterpret_cast<const svrClientParm*>(&record), nullptr, nullptr);
        ClientSpec spec = c.emitter;
        spec.emitter.extraLoops = c.extra;
        spec.emitter.multiplier = c.multiplier;
        // Declared after the object it belongs to, so it is destroyed first. The state is copied
        // in afterwards, with the case's extra loops and multiplier already set.
        FxClient client(ParmOf(spec.type, spec.kind), &object);
        client.emitter = spec.emitter;
        const EffectClientHooks hooks = Hooks();
        EffectClients_Install(&hooks);
        EXPECT_FLOAT_EQ(Effect_MaxParticleLifetime(&object), c.lifetime);
        EffectClients_Install(nullptr);
    }
}

// The life is (2 - 1) x 0.5 + 0.2 = 0.7 s. Ending takes two steps: spent emitters release the
// monitor, which sets kEMF_Ending, and the node and object go on a later tick, once the live
// particle count is 0.
TEST_F(EffectTest, FiniteEmittersEndOnceSpentAndTheirParticlesAreGone) {
    Template& t = MakeTemplate("FX_Spark", {Emitter(2, 0.2f, 0.5f), Group(5)});
    EffectMonitor* monitor = Spawn(t);
    ASSERT_NE(monitor, nullptr);
    const TypedHandle handle = monitor->GetHandle();
    goGameObject* object = monitor->Object();
    EXPECT_EQ(object->controller->kind, kGoControllerEffect);
    EXPECT_FLOAT_EQ(monitor->lifetime, 0.7f);
    EXPECT_NE(monitor->TestFlags(kEMF_AutoFinish), 0u);
    EXPECT_EQ(BlocksInUse(), 1u);
    EXPECT_TRUE(EffectHeap_Contains(object));

    Tick();
    EXPECT_EQ(monitor->TestFlags(kEMF_Ending), 0u) << "the emitter still has an emission to make";
    // The test counts the emissions itself: 2 of 2 makes the emitter spent.
    ClientOf(object, kFxClientTypeParticle, kFxKindEmitter)->emitter.emissions = 2;
    Tick();
    EXPECT_NE(monitor->TestFlags(kEMF_Ending), 0u) << "spent: released with no fade";
    // A multiplier of 0 brings the emission count, (loops + extra) x multiplier, to 0, so nothing
    // more comes out.
    EXPECT_EQ(ClientOf(object, kFxClientTypeParticle, kFxKindEmitter)->emitter.multiplier, 0);
    Tick();
    EXPECT_EQ(EffectMonitor::Resolve(handle), monitor) << "five particles still live";
    ClientOf(object, kFxClientTypeParticle, kFxKindParticleGroup)->group.liveCount = 0;
    Tick();
    EXPECT_EQ(EffectMonitor::Resolve(handle), nullptr);
    EXPECT_EQ(Released(), 1);
    EXPECT_EQ(BlocksInUse(), 0u) << "the block went back with the object";
    EXPECT_EQ(Clients(), 0u) << "the node is gone";
}

TEST_F(EffectTest, AnAnimationLongerThanTheParticlesEndsAtItsLastPlayer) {
    Anim().players = 2;
    Anim().clip = 3.0f;
    // The emitter starts with its one emission already made. Its life of 0.5 s is shorter than the
    // 3 s clip, so the animation sets the lifetime and kEMF_AutoFinish stays off.
    Template& t = MakeTemplate("FX_Anim", {Emitter(1, 0.5f, 0.0f, 1), ClientSpec{kFxClientTypeAnimation, 0}});
    EffectMonitor* monitor = Spawn(t);
    ASSERT_NE(monitor, nullptr);
    EXPECT_FLOAT_EQ(monitor->lifetime, 3.0f);
    EXPECT_EQ(monitor->livePlayers, 2);
    EXPECT_EQ(monitor->TestFlags(kEMF_AutoFinish), 0u) << "the animation decides";
    EXPECT_EQ(Anim().time, 0.0f);
    EXPECT_EQ(Anim().ticks, 1) << "one tick of 0 s puts the first pose in place";
    // An address with no player behind it, so the event handler must not read through it.
    auto* player = reinterpret_cast<anmPlayer*>(uintptr_t(0x1000));
    for (int i = 0; i < 3; ++i) Tick();
    EXPECT_EQ(monitor->TestFlags(kEMF_Ending), 0u) << "spent particles do not end it";
    // Setting a clip is not an end. The two end events then use up the two live players, whichever
    // end was passed, and the second one releases the monitor.
    monitor->OnPlayerEvent(player, kPlayerEventClipSet);
    monitor->OnPlayerEvent(player, kPlayerEventPassedEnd);
    EXPECT_EQ(monitor->TestFlags(kEMF_Ending), 0u);
    monitor->OnPlayerEvent(player, kPlayerEventPassedStart);
    EXPECT_NE(monitor->TestFlags(kEMF_Ending), 0u);
    const TypedHandle handle = monitor->GetHandle();
    Tick();
    EXPECT_EQ(EffectMonitor::Resolve(handle), nullptr);
}

TEST_F(EffectTest, KeepAliveNeverEndsByItself) {
    Template& t = MakeTemplate("FX_Loop", {Emitter(1, 0.5f, 0.0f, 1)});
    // With its emission already made, this emitter would let the effect finish on its own; the
    // flag holds it for 20 ticks of 0.1 s, well past its 0.5 s life. An explicit Release still
    // ends it.
    EffectMonitor* monitor = Spawn(t, kEMF_KeepAlive);
    ASSERT_NE(monitor, nullptr);
    const TypedHandle handle = monitor->GetHandle();
    for (int i = 0; i < 20; ++i) Tick();
    EXPECT_EQ(EffectMonitor::Resolve(handle), monitor);
    monitor->Release(0.0f);
    Tick();
    EXPECT_EQ(EffectMonitor::Resolve(handle), nullptr);
}

TEST_F(EffectTest, ReleaseDimsTheLightsOverTheInheritedClock) {
    goGameObject* grandparent = MakeObject("GO_Grand");
    goGameObject* parent = MakeObject("GO_Parent", grandparent);
    // Only the parent is given kGoFlagScaledTime here, yet both scales count, so the effect's
    // clock multiplies them up the chain.
    parent->timeScale = 2.0f;
    parent->flags |= kGoFlagScaledTime;
    grandparent->timeScale = 1.5f;
    Template& t = MakeTemplate("FX_Lamp", {Light(), Model(), Collision()});
    EffectSpawnDesc desc;
    desc.templateRecord = t.Parm();
    desc.transform.node.AttachToObject(parent, 0xFFFF);
    EffectMonitor* monitor = SpawnEffectMonitor(&desc, false);
    ASSERT_NE(monitor, nullptr);
    goGameObject* object = monitor->Object();
    EXPECT_EQ(object->Parent(), parent);
    EXPECT_EQ(object->timeGroup, kEffectClock);
    EXPECT_NE(object->flags & kGoFlagScaledTime, 0u);
    const TypedHandle handle = monitor->GetHandle();
    monitor->Release(2.0f);
    EXPECT_FALSE(ClientOf(object, kFxClientTypeCollision, 0)->collision);
    // 0.1 s frames x 2 x 1.5: 0.3 s of fade a frame.
    const float expected[] = {1.0f, 0.85f, 0.7f, 0.55f, 0.4f, 0.25f, 0.1f};
    for (float level : expected) {
        Tick();
        ASSERT_EQ(EffectMonitor::Resolve(handle), monitor);
        EXPECT_NEAR(ClientOf(object, kFxClientTypeLight, kFxKindLight)->light, level, 1e-5f);
    }
    // The elapsed time goes back to 0 and the whole 2 s run again, which is why seven more ticks
    // end at the same 0.1.
    monitor->Release(2.0f);
    EXPECT_EQ(monitor->fadeElapsed, 0.0f) << "a second release only restarts the fade";
    for (int i = 0; i < 7; ++i) Tick();
    EXPECT_NEAR(ClientOf(object, kFxClientTypeLight, kFxKindLight)->light, 0.1f, 1e-5f);
    Tick(); // level 0 and no particles: ended
    EXPECT_EQ(EffectMonitor::Resolve(handle), nullptr);
    EXPECT_EQ(BlocksInUse(), 0u);
}

TEST_F(EffectTest, SetIntensitySwitchesModelAndCollisionOnlyAtZeroAndOne) {
    Template& t = MakeTemplate("FX_Glow", {Emitter(-1, 1.0f, 1.0f), Light(), Collision()});
    EffectMonitor* monitor = Spawn(t);
    ASSERT_NE(monitor, nullptr);
    goGameObject* object = monitor->Object();
    FxClient* emitter = ClientOf(object, kFxClientTypeParticle, kFxKindEmitter);
    FxClient* light = ClientOf(object, kFxClientTypeLight, kFxKindLight);
    FxClient* collision = ClientOf(object, kFxClientTypeCollision, 0);
    struct Case {
        float x;
        bool collision;
    } cases[] = {{0.5f, true}, {0.0f, false}, {0.5f, false}, {1.0f, true}};
    // The cases depend on their order: 0.5 changes nothing, so collision stays on after the start
    // and stays off after 0, until 1 turns it back on.
    for (const Case& c : cases) {
        monitor->SetIntensity(c.x);
        EXPECT_EQ(emitter->emitter.intensity, c.x);
        EXPECT_EQ(light->light, c.x);
        EXPECT_EQ(collision->collision, c.collision) << c.x;
    }
    const float tint[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    monitor->SetTint(tint);
}

TEST_F(EffectTest, TheBudgetRefusesOrdinarySpawnsAndForcedOnesPassWhileBlocksRemain) {
    Template& t = MakeTemplate("FX_Any", {Emitter(-1, 1.0f, 1.0f)});
    // Before the third spawn 2 / 4 = 0.5 is under the budget; after it 3 / 4 = 0.75 reaches it and
    // ordinary spawns stop. A forced spawn ignores the budget but still needs a free block.
    for (int i = 0; i < 3; ++i) ASSERT_NE(Spawn(t), nullptr) << i;
    EXPECT_EQ(BlocksInUse(), 3u);
    EXPECT_EQ(Spawn(t), nullptr) << "three quarters full at a budget of 0.75";
    EXPECT_EQ(BlocksInUse(), 3u);
    EXPECT_NE(Spawn(t, 0, true), nullptr);
    EXPECT_EQ(Spawn(t, 0, true), nullptr) << "no block left";
    // A template taken out of the map cannot be built. The heap is emptied before the try, so the
    // null comes from the failed build and not from the budget.
    Template& missing = MakeTemplate("FX_Missing");
    Templates().erase(missing.Parm());
    ScriptNode_DeactivateAllDetached();
    Release();
    EXPECT_EQ(BlocksInUse(), 0u);
    EXPECT_EQ(Spawn(missing), nullptr) << "the template cannot be made";
    EXPECT_EQ(BlocksInUse(), 0u) << "the untouched block went back";
}

TEST_F(EffectTest, AnObjectDestroyedFromOutsideIsNeverTouchedAgain) {
    Template& t = MakeTemplate("FX_Lost", {Emitter(-1, 1.0f, 1.0f), Light()});
    EffectMonitor* monitor = Spawn(t, 0);
    ASSERT_NE(monitor, nullptr);
    const TypedHandle handle = monitor->GetHandle();
    MonitoredEffectList_Add(7, handle);
    monitor->SetFlags(kEMF_Monitored);
    Free(monitor->Object()); // its block goes back (poisoned under AddressSanitizer)
    EXPECT_EQ(EffectMonitor::Resolve(handle), nullptr) << "holders see no effect at once";
    // The handle is dead already, but the node itself lives until its next tick, so the monitor
    // can still be read here.
    EXPECT_EQ(monitor->Object(), nullptr);
    EXPECT_NE(monitor->TestFlags(kEMF_ObjectLost), 0u);
    EXPECT_EQ(MonitoredEffectList_Count(), 0);
    EXPECT_EQ(BlocksInUse(), 0u);
    Tick();
    EXPECT_EQ(Clients(), 0u) << "the node ended on its next tick";
    EXPECT_EQ(Released(), 1) << "the object was not freed a second time";
}

TEST_F(EffectTest, AutoFinishFollowsEmittersThatComeAndGoAnywhereInTheTree) {
    // The monitor keeps the emitter states it found; a list change below it or new hooks renew them.
    Template& t = MakeTemplate("FX_Changing", {Emitter(2, 0.2f, 0.5f)}, {{Emitter(2, 0.2f, 0.5f)}});
    EffectMonitor* monitor = Spawn(t);
    ASSERT_NE(monitor, nullptr);
    goGameObject* object = monitor->Object();
    auto* child = static_cast<goGameObject*>(object->clientLists[0]);
    ASSERT_NE(child, nullptr);
    // The root is spent at 2 of 2, so only the child's emitter now holds the end back.
    ClientOf(object, kFxClientTypeParticle, kFxKindEmitter)->emitter.emissions = 2;
    Tick();
    ASSERT_EQ(monitor->TestFlags(kEMF_Ending), 0u) << "the child's emitter still runs";

    // The child's emitter goes (a kept pointer would read freed memory) and one joins the root.
    FxClient* gone = ClientOf(child, kFxClientTypeParticle, kFxKindEmitter);
    // Taken off the Made list before it is deleted, so that later searches of the list do not meet
    // a freed client.
    std::erase(Made(), gone);
    delete gone;
    // Built with the object as owner and with no emission made: 3 are due, so the effect has to
    // run on. Made then lists it like the others.
    auto* joined = new FxClient(ParmOf(kFxClientTypeParticle, kFxKindEmitter), object);
    joined->emitter = Emitter(3, 0.2f, 0.5f).emitter;
    Made().push_back(joined);
    Tick();
    ASSERT_EQ(monitor->TestFlags(kEMF_Ending), 0u) << "the emitter that joined runs";
    joined->emitter.emissions = 3;
    Tick();
    EXPECT_NE(monitor->TestFlags(kEMF_Ending), 0u) << "every emitter now in the tree is spent";

    // New hooks hand out other states: the old ones are not read again.
    Template& loop = MakeTemplate("FX_Running", {Emitter(5, 0.2f, 0.5f)});
    EffectMonitor* looping = Spawn(loop);
    ASSERT_NE(looping, nullptr);
    Tick();
    ASSERT_EQ(looping->TestFlags(kEMF_Ending), 0u);
    EffectClientHooks hooks = Hooks();
    // The new hook reports no state for an emitter. The effect had 5 emissions due and none made,
    // so its end can come only from the hooks being asked anew.
    hooks.emitter = [](goClient*, fxEmitterView*) { return false; };
    EffectClients_Install(&hooks);
    Tick();
    EXPECT_NE(looping->TestFlags(kEMF_Ending), 0u) << "no emitter state is known any more";
}

TEST_F(EffectTest, SeekToPlacesAnimationAndEmitters) {
    Anim().players = 1;
    Anim().clip = 5.0f;
    // The emitters' lives are (3 - 1) x 1 + 0.5 = 2.5 s, then 1 s, then 0.5 s, as a period of 0
    // adds nothing. SeekTo takes a fraction of the monitor's 5 s, so 0.05 means 0.25 s for the
    // clip and the emitters alike.
    Template& t = MakeTemplate("FX_Seek", {ClientSpec{kFxClientTypeAnimation, 0}, Emitter(3, 0.5f, 1.0f),
                                           Emitter(1, 1.0f, 0.0f), Emitter(2, 0.5f, 0.0f)});
    EffectMonitor* monitor = Spawn(t);
    ASSERT_NE(monitor, nullptr);
    ASSERT_FLOAT_EQ(monitor->lifetime, 5.0f) << "the clip outlasts the particles";
    goGameObject* object = monitor->Object();
    std::vector<FxClient*> emitters;
    for (FxClient* c : Made())
        if (c->owner == object && c->ClientType() == kFxClientTypeParticle) emitters.push_back(c);
    ASSERT_EQ(emitters.size(), 3u);
    struct Case {
        float x;
        float animTime;
        uint32_t emissions; // of the first emitter: life 2.5 s, seeks to x x 5 / 2.5
        float remaining;
        float secondRemaining; // life 1 s
    } cases[] = {
        {0.05f, 0.25f, 0, 0.25f, 0.75f},
        {0.3f, 1.5f, 0, 0.0f, 0.0f}, // 1.5 s: 1 s past the duration, not past the period
        {0.5f, 2.5f, 2, 1.0f, 0.0f}, // all 2.5 s: two periods past
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        // A wrong count set on purpose: it shows whether the seek writes the count anew.
        emitters[0]->emitter.emissions = 7;
        monitor->SeekTo(c.x);
        EXPECT_NEAR(Anim().time, c.animTime, 1e-5f);
        // At 0.3 the 1.5 s lie exactly one period past the 0.5 s duration, where rounding could
        // tip the count either way, so it is not checked.
        if (c.x != 0.3f) EXPECT_EQ(emitters[0]->emitter.emissions, c.emissions);
        EXPECT_NEAR(emitters[0]->emitter.remaining, c.remaining, 1e-5f);
        EXPECT_NEAR(emitters[1]->emitter.remaining, c.secondRemaining, 1e-5f);
    }
    EXPECT_EQ(emitters[0]->emitter.emissions, 2u);
    // The third has no period: its life is its duration, and the end of it is as far as it goes.
    emitters[2]->emitter.remaining = 9.0f;
    monitor->SeekTo(1.0f);
    EXPECT_EQ(emitters[2]->emitter.remaining, 0.0f);
    EXPECT_EQ(emitters[2]->emitter.emissions, 0u);
}

TEST_F(EffectTest, PhotoModeHidesAndShowsTheModels) {
    Template& t = MakeTemplate("FX_Photo", {Model(), Group(1)}, {{Model()}});
    // kEMF_HideInPhotoMode marks the particle group at spawn, before photo mode is on, while the
    // models change on the tick after the mode does, in the child object as well.
    EffectMonitor* monitor = Spawn(t, kEMF_HideInPhotoMode | kEMF_KeepAlive);
    ASSERT_NE(monitor, nullptr);
    goGameObject* object = monitor->Object();
    EXPECT_NE(ClientOf(object, kFxClientTypeParticle, kFxKindParticleGroup)->group.state &
                  kFxGroupHideInPhotoMode,
              0);
    goGameObject* child = static_cast<goGameObject*>(object->clientLists[0]);
    ASSERT_NE(child, nullptr);
    PhotoMode().active = true;
    PhotoMode().dynamic = false;
    Tick();
    EXPECT_EQ(ClientOf(object, kFxClientTypeModel, kFxKindModel)->photo, 0);
    EXPECT_EQ(ClientOf(child, kFxClientTypeModel, kFxKindModel)->photo, 0);
    EXPECT_NE(monitor->TestFlags(kEMF_PhotoHidden), 0u);
    PhotoMode().active = false;
    Tick();
    EXPECT_EQ(ClientOf(child, kFxClientTypeModel, kFxKindModel)->photo, 1);
    EXPECT_EQ(monitor->TestFlags(kEMF_PhotoHidden), 0u);
}

// Three ways of releasing a monitor from outside, each tried on a monitor of its own, because a
// second release would find kEMF_Ending already set and prove nothing.
TEST_F(EffectTest, TheGameObjectCodeAndTheMonitoredListReachTheMonitor) {
    Template& t = MakeTemplate("FX_Held", {Emitter(-1, 1.0f, 1.0f), Light()});
    EffectMonitor* a = Spawn(t);
    EffectMonitor* b = Spawn(t);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Handle lists of creatures resolve and release through the game-object seam.
    EffectMonitorHandleList list{};
    list.entries[0].monitor = a->GetHandle();
    list.count = 1;
    list.ReleaseAll();
    EXPECT_NE(a->TestFlags(kEMF_Ending), 0u);
    // The monitored list: the flag is cleared first, the monitor released with no fade.
    MonitoredEffectList_Add(3, b->GetHandle());
    b->SetFlags(kEMF_Monitored);
    MonitoredEffectList_ReleaseForObject(3);
    EXPECT_EQ(b->TestFlags(kEMF_Monitored), 0u);
    EXPECT_NE(b->TestFlags(kEMF_Ending), 0u);
    // The Lua destroy request holds the object's controller part.
    EffectMonitor* c = Spawn(t);
    ASSERT_NE(c, nullptr);
    EffectMonitor_Release(c->Object()->controller, 0.0f);
    EXPECT_NE(c->TestFlags(kEMF_Ending), 0u);
    Tick();
    EXPECT_EQ(BlocksInUse(), 0u);
}

// kEMF_KeepAlive stops an effect from finishing by itself but not from being shut down. Made must
// be empty at the end, which covers the clients of the child objects too.
TEST_F(EffectTest, ShutdownEndsEveryMonitorAndFreesEveryBlock) {
    Template& t = MakeTemplate("FX_Many", {Emitter(-1, 1.0f, 1.0f)}, {{Emitter(-1, 1.0f, 1.0f)}});
    TypedHandle handles[3];
    for (TypedHandle& h : handles) {
        EffectMonitor* m = Spawn(t, kEMF_KeepAlive, true);
        ASSERT_NE(m, nullptr);
        h = m->GetHandle();
    }
    ScriptNode_DeactivateAllDetached();
    Release();
    for (TypedHandle h : handles) EXPECT_EQ(EffectMonitor::Resolve(h), nullptr);
    EXPECT_EQ(BlocksInUse(), 0u);
    EXPECT_TRUE(Made().empty()) << "children were freed with their effect";
}

} // namespace
} // namespace fxtest
