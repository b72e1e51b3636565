// The effect nodes on the effect fixture: the break event against a full queue, the
// material-effect ray's axes, the character-effect ramp, the emissive ramps, the decay
// progress and targets, the camera aim of kFAlignToReticle and the anim driver of kFDrivenAnim.
#include "script/effects/effect_nodes.h"
#include "script/effects/effect_play.h"
#include "script/tests/effect_fixture.h"

#include "gameobjects/server/evt_server.h"

#include <cstring>
#include <deque>
#include <string>

namespace fxtest {
namespace {

// Holds what the service callbacks below read and what they record. The lambdas capture nothing,
// so they reach it through N(), and a test sets its inputs and reads its results in the same
// place. SetUp and TearDown both assign a fresh value, so nothing carries over from one test to
// the next.
struct NodesWorld {
    std::map<const goGameObject*, scripttest::Creature*> creatures;
    std::map<const scripttest::Creature*, goGameObject*> objects;
    std::vector<goGameObject*> attachments;
    std::map<uint64_t, const svrClientParm*> resources;
    std::vector<std::string> log;
    // Indexed by group offset plus region. Groups lie 128 apart (group 2 starts at 256) and the
    // character-effect test uses regions 0 to 31, so the last cell it writes is 7 * 128 + 31 =
    // 927. The extra 32 cells keep index 1024, the upper clamp in that test, inside the array.
    float fx[8 * 128 + 32] = {};
    float emissive = 0.25f;
    std::vector<float> fades;
    std::map<const goGameObject*, std::pair<float, float>> reference;
    int referenceWrites = 0;
    std::vector<std::pair<goGameObject*, goGameObject*>> registry;
    Mat44 camera = Mat44_Identity();
    bool hit = false;
    Vec4 hitPoint = Vec4_Zero();
    float playTime = 0.0f, playClip = 0.0f;
    std::vector<EffectMfxTrigger> triggers;
};
NodesWorld& N() {
    static NodesWorld world;
    return world;
}

EffectPlayServices PlayServices() {
    EffectPlayServices s{};
    // Looks up with find, so an object without a creature gives null and leaves no entry behind.
    // objectOf below uses the index operator instead, which gives null for an unknown creature but
    // also adds an empty entry for it.
    s.creatureOf = [](goGameObject* o) -> goSoldier* {
        auto it = N().creatures.find(o);
        return it != N().creatures.end() ? it->second->Token() : nullptr;
    };
    s.objectOf = [](goSoldier* c) { return N().objects[scripttest::World::Of(c)]; };
    s.objectIdOf = [](goSoldier* c) { return scripttest::World::Of(c)->id; };
    s.findResident = [](uint64_t hash, wadContext** package) -> const svrClientParm* {
        *package = nullptr;
        auto it = N().resources.find(hash);
        return it != N().resources.end() ? it->second : nullptr;
    };
    // Sides count from 1: side 1 is attachments[0]. Side 0, a negative side or one past the list
    // gives null. The test for side >= 1 has to come first, because the cast to size_t would turn
    // a negative side into a huge number.
    s.attachmentObject = [](goSoldier*, uint64_t, int32_t side) -> goGameObject* {
        return side >= 1 && size_t(side) <= N().attachments.size() ? N().attachments[size_t(side) - 1]
                                                                   : nullptr;
    };
    return s;
}

EffectNodeServices NodeServices() {
    EffectNodeServices s{};
    s.cameraWorld = [](Mat44* out) {
        *out = N().camera;
        return true;
    };
    // The hit point is written on a miss too, so only the return value says whether it counts. The
    // camera test relies on that: it clears hit, leaves hitPoint as it was and expects the end of
    // the ray to be used.
    s.castRay = [](const Vec4&, const Vec4&, Vec4* hit) {
        *hit = N().hitPoint;
        return N().hit;
    };
    s.hasAttachmentSystem = [](goSoldier*) { return true; };
    s.detachAttachmentsOf = [](goSoldier*, goGameObject* child) {
        N().log.push_back(std::string("detach ") + child->GetName());
    };
    s.enableAttachmentSystem = [](goSoldier*, bool on) {
        N().log.push_back(on ? "system on" : "system off");
    };
    s.executeMfxTrigger = [](const EffectMfxTrigger& t) { N().triggers.push_back(t); };
    s.getFxParam = [](goGameObject*, int32_t offset, int32_t region) { return N().fx[offset + region]; };
    // Clamps to 0..1 as it stores, so a cell that a test filled with -1 can only still read -1 if
    // no write reached it.
    s.setFxParam = [](goGameObject*, int32_t offset, int32_t region, float value) {
        N().fx[offset + region] = std::clamp(value, 0.0f, 1.0f);
    };
    s.emissiveScale = [](goSoldier*) { return N().emissive; };
    s.setFadeForThrowables = [](goSoldier*, float value) { N().fades.push_back(value); };
    // Writes at most capacity objects and returns how many it wrote, not how many there are.
    // Attachments past the capacity are dropped without notice.
    s.attachmentObjects = [](goSoldier*, goGameObject** out, int32_t capacity) {
        int32_t n = 0;
        for (goGameObject* o : N().attachments)
            if (n < capacity) out[n++] = o;
        return n;
    };
    // A value of -2 means "leave this half alone". The call is counted and the object gets its map
    // entry even then, so referenceWrites counts calls, and reference.count(object) tells whether
    // the object was ever addressed at all.
    s.setParticleSpawnReference = [](goGameObject* o, float reference, float range, bool raw) {
        ++N().referenceWrites;
        auto& r = N().reference[o];
        if (reference != -2.0f) r.first = reference;
        if (range != -2.0f) r.second = raw ? range : range;
    };
    // Matches an object on either side of a pair, while registryRemove below erases only the pairs
    // that have it as their first member. An object registered second therefore stays known until
    // its partner is removed.
    s.registryHas = [](const goGameObject* o) {
        for (auto& p : N().registry)
            if (p.first == o || p.second == o) return true;
        return false;
    };
    s.registryCount = [] { return int32_t(N().registry.size()); };
    s.registryAdd = [](goGameObject* a, goGameObject* b) { N().registry.emplace_back(a, b); };
    s.registryRemove = [](goGameObject* a) {
        std::erase_if(N().registry, [a](auto& p) { return p.first == a; });
    };
    s.findDecayResource = [](goSoldier*, uint64_t hash, wadContext** package) -> const svrClientParm* {
        *package = nullptr;
        auto it = N().resources.find(hash);
        return it != N().resources.end() ? it->second : nullptr;
    };
    s.animationProgress = [](goSoldier*, float* time, float* clip) {
        *time = N().playTime;
        *clip = N().playClip;
        return true;
    };
    return s;
}

class EffectNodesTest : public EffectTest {
protected:
    // The base fixture comes first, then an empty world, then the services and last the node types
    // that the tests spawn by name. Each registration is asserted, because without its type a
    // later Start would fail for a reason that has nothing to do with the test.
    void SetUp() override {
        EffectTest::SetUp();
        N() = NodesWorld{};
        const EffectPlayServices play = PlayServices();
        EffectPlay_Install(&play);
        const EffectNodeServices nodes = NodeServices();
        EffectNodes_Install(&nodes);
        ASSERT_TRUE(SCR_PlayEffect_Register("SCR_PlayFX"));
        ASSERT_TRUE(SCR_SendBreakEvent_Register("SCR_SendBreakEvent"));
        ASSERT_TRUE(SCR_MFXTrigger_Register("SCR_MFXTrigger"));
        ASSERT_TRUE(SCR_CharacterFX_Register("SCR_CharacterFX"));
        ASSERT_TRUE(SCR_SetCharacterEmissiveScale_Register("SCR_SetCharacterEmissiveScale"));
        ASSERT_TRUE(SCR_DecayFX_Register("SCR_DecayFX"));
    }
    // Ends what still runs while the services and the world are in place, because a stop can call
    // back into them: the decay node's stop, for one, resets the spawn reference and the registry.
    // Only after that are the handles released, the services removed and the maps emptied.
    void TearDown() override {
        ScriptNode_DeactivateAllDetached();
        Release();
        for (TypedHandle h : handles) TypedHandle_Release(h);
        EffectNodes_Install(nullptr);
        EffectPlay_Install(nullptr);
        N() = NodesWorld{};
        EffectTest::TearDown();
    }
    // Makes an object that has a typed handle. The handle is kept in the fixture and released in
    // TearDown, so a test must not release it itself.
    goGameObject* Handled(const char* name, goGameObject* parent = nullptr) {
        goGameObject* object = MakeObject(name, parent);
        TypedHandle h = 0;
        GameObject_MakeTypedHandle(&h, object);
        handles.push_back(h);
        return object;
    }
    // Enters the pair in both maps, so that creatureOf and objectOf agree. With only one of them
    // filled, a node could find the creature of an object but not the way back.
    scripttest::Creature& Body(uint64_t id, goGameObject* object) {
        scripttest::Creature& c = MakeCreature(id);
        N().creatures[object] = &c;
        N().objects[&c] = object;
        return c;
    }
    /// A definition that lives as long as the test (a node reads it while it runs).
    template <class Fields> const scripttest::Definition& Node(const char* type, const Fields& fields) {
        scripttest::Definition& d = definitions.emplace_back(scripttest::Def(type, 0.0f, 1.0f));
        // The first 24 bytes of the action struct are left out, and d.fields starts with what
        // follows them. Fields must be at least 24 bytes long, since the size is unsigned and
        // would wrap below that; at exactly 24 nothing is copied. What is left must also fit into
        // d.fields.
        std::memcpy(d.fields, reinterpret_cast<const uint8_t*>(&fields) + 24, sizeof(Fields) - 24);
        return d;
    }
    // Casts to the common Helper base first and then down to T. Nothing checks T at run time, so
    // it has to be the helper class that the node's type really creates.
    template <class T> static T* HelperOf(goScript* node) {
        return static_cast<T*>(static_cast<ms::script::Helper*>(ScriptNode_Helper(node)));
    }
    // Every node started here also goes into the started list, and that list is how EndNodes finds
    // the nodes to stop.
    goScript* Start(scripttest::Creature& c, const scripttest::Definition& d) {
        return scripttest::ScriptNodeTest::Spawn(c, d, &started);
    }
    /// Ends the nodes while the records they read are still in scope.
    void EndNodes() {
        // Deactivating comes first, the Tick then lets the stops run, and only then is the list
        // cleared. A test whose node points at a local record, such as an MFXTrigger or a PlayFX,
        // must call this before it returns: TearDown runs after those locals are gone.
        ScriptNodeList_DeactivateAll(&started, kScriptNodeDestroyNow);
        Tick();
        ScriptNodeList_Clear(&started);
    }

    std::vector<TypedHandle> handles;
    // A deque, because adding at the end does not move the elements already there. Node hands out
    // references that running nodes go on reading, and a vector would invalidate them whenever it
    // grew.
    std::deque<scripttest::Definition> definitions;
    ScriptNodeList started = [] {
        ScriptNodeList list;
        PtrList_Init(&list);
        return list;
    }();
};

// Two children and one free slot: one child's event fills the last slot and the other finds the
// queue full. Both are detached all the same, which gives three log entries, two "detach" lines
// and then "system off", and the node still finishes.
TEST_F(EffectNodesTest, BreakEventLetsGoOfEveryChildAndFinishesOnAFullQueue) {
    goGameObject* object = Handled("GO_Brute");
    MakeObject("GO_Axe", object);
    MakeObject("GO_Shield", object);
    scripttest::Creature& c = Body(31, object);
    evtServer* events = evtServer_Create();
    ASSERT_NE(events, nullptr);
    // Sets the count directly instead of posting events to fill the queue. The slots below it hold
    // nothing meaningful, so only the last one may be looked at afterwards.
    events->pendingCount = kEvtPendingCapacity - 1; // room for one of the two
    goScript* node = Start(c, Node("SCR_SendBreakEvent", ActionScript{}));
    ASSERT_NE(node, nullptr);
    Tick();
    EXPECT_EQ(events->pendingCount, kEvtPendingCapacity);
    EXPECT_EQ(events->pending[kEvtPendingCapacity - 1].event.number, 10044);
    EXPECT_EQ(N().log.size(), 3u);
    EXPECT_EQ(N().log.back(), "system off") << "the full queue does not stop the node";
    EXPECT_NE(node->flags & kScriptNodeFinished, 0);
    evtServer_Destroy();
}

// Directions 0 to 2 give the joint's rows and 3 and 5 the negated x and z rows, so they turn with
// the joint. The two world directions stay on y. A number outside the list, 200 here, gives the
// same result as world down, (0, -1, 0).
TEST(EffectRay, AxesFollowTheJointButWorldUpAndDownDoNot) {
    // A joint turned 90 degrees about z: its x row is world y.
    const Mat44 joint = Mat44_FromRows(Vec4_Set(0, 1, 0, 0), Vec4_Set(-1, 0, 0, 0), Vec4_Set(0, 0, 1, 0),
                                       Vec4_Set(1, 2, 3, 1));
    struct Case {
        uint8_t direction;
        float x, y, z;
    } cases[] = {{0, 0, 1, 0},
                 {1, -1, 0, 0},
                 {2, 0, 0, 1},
                 {3, 0, -1, 0},
                 {5, 0, 0, -1},
                 {kAlongWorldYUp, 0, 1, 0},
                 {kAlongWorldYDown, 0, -1, 0},
                 {200, 0, -1, 0}};
    MFXTrigger t{};
    t.OffsetX = 1.0f; // one along the joint's x: world +y
    t.CollisionRayStartOffset = 0.5f;
    t.CollisionRayLength = 2.0f;
    for (const Case& c : cases) {
        const Vec4 axis = Effect_RayAxis(joint, c.direction);
        EXPECT_NEAR(Vec4_GetX(axis), c.x, 1e-6f) << int(c.direction);
        EXPECT_NEAR(Vec4_GetY(axis), c.y, 1e-6f) << int(c.direction);
        EXPECT_NEAR(Vec4_GetZ(axis), c.z, 1e-6f) << int(c.direction);
    }
    Vec4 start, end;
    // Traced on y: the joint is at 2, the offset of 1 along its x row adds 1, and the start offset
    // of 0.5 goes along the ray's own axis, so the ray starts at 3.5. The length is measured from
    // that start, not from the offset point, so it ends at 3.5 + 2 = 5.5.
    Effect_AxisRay(joint, joint.r[3], Effect_RayAxis(joint, kAlongWorldYUp), t, &start, &end);
    EXPECT_NEAR(Vec4_GetY(start), 2.0f + 1.0f + 0.5f, 1e-6f);
    EXPECT_NEAR(Vec4_GetY(end), 3.5f + 2.0f, 1e-6f) << "straight up from the offset point";
    EXPECT_NEAR(Vec4_GetX(end), 1.0f, 1e-6f);
}

// Length and category are both set, so the missing joint is the only thing left that can hold the
// trigger back. Without those two lines the test would pass for the wrong reason.
TEST_F(EffectNodesTest, MfxTriggerNeedsALengthACategoryAndAJoint) {
    goGameObject* object = Handled("GO_Brute");
    scripttest::Creature& c = Body(32, object);
    MFXTrigger t{};
    t.CollisionRayLength = 1.0f;
    t.CollideWithEnvironment = 1;
    ActionMFXTrigger fields{};
    fields.Trigger = &t;
    const scripttest::Definition& d = Node("SCR_MFXTrigger", fields);
    ASSERT_NE(Start(c, d), nullptr);
    Tick();
    EXPECT_TRUE(N().triggers.empty()) << "an object without a skeleton has no joint to cast from";
    EndNodes();
}

TEST_F(EffectNodesTest, CharacterFxRampsOnClockTwoAndAppliesAtOnceWithoutATime) {
    goGameObject* object = Handled("GO_Brute");
    scripttest::Creature& c = Body(33, object);
    // Clock 2 moves on by a quarter second a Tick, so the ramp of 1 second takes four steps after
    // the first execute. The steps are exact in binary, which keeps the sums free of rounding.
    TimeGroupSteps[2] = 0.25f;
    N().fx[MaterialFxGroupOffset(2) + 4] = 0.25f;
    ActionCharacterFX add{};
    add.Layer = 2; // blood
    add.Mode = 1;
    add.RegionID = 4;
    add.Value = 0.5f;
    add.ApplyTime = 1.0f;
    // Mode 1 adds to the value found at the start, so the target is 0.25 + 0.5 = 0.75. Ticks 1 to
    // 3 stand at 0, 0.25 and 0.5 seconds, giving 0.25, 0.375 and 0.5. The next three pass the end
    // at 1 second, and the value has to hold at 0.75 and not run on.
    goScript* node = Start(c, Node("SCR_CharacterFX", add));
    ASSERT_NE(node, nullptr);
    EXPECT_FLOAT_EQ(N().fx[256 + 4], 0.25f) << "nothing before the first execute";
    Tick();
    EXPECT_FLOAT_EQ(N().fx[256 + 4], 0.25f) << "the first execute starts at 0";
    Tick();
    Tick();
    EXPECT_FLOAT_EQ(N().fx[256 + 4], 0.5f) << "half way to 0.25 + 0.5";
    Tick();
    Tick();
    Tick();
    EXPECT_FLOAT_EQ(N().fx[256 + 4], 0.75f);
    // Layer 7 with region 31 is the last valid cell; layer 8 and region 32 are just outside and
    // must write nothing, so the -1 stays. Mode 5 ends at 0 because setFxParam clamps a negative
    // result: adding, for instance, would give -1 + 0.8 = -0.2.
    struct Case {
        uint8_t layer, mode;
        int32_t region;
        float expected;
    } cases[] = {{0, 0, 0, 0.8f}, {7, 0, 31, 0.8f}, {3, 5, 1, 0.0f}, {8, 0, 0, -1.0f}, {1, 0, 32, -1.0f}};
    for (const Case& k : cases) {
        // Marks every cell with -1, which setFxParam can never store. There is no Tick in this
        // loop, so the value must already be there when Start returns, and nodes from earlier
        // rounds get no chance to write over the marks.
        std::fill(std::begin(N().fx), std::end(N().fx), -1.0f);
        ActionCharacterFX set{};
        set.Layer = k.layer;
        set.Mode = k.mode;
        set.RegionID = k.region;
        set.Value = 0.8f;
        set.ApplyTime = 0.0f;
        ASSERT_NE(Start(c, Node("SCR_CharacterFX", set)), nullptr);
        // Layer 8 has no cell of its own, so its case looks at layer 7 instead and checks that the
        // layer was not simply pulled back into range.
        const int32_t at =
            std::clamp(MaterialFxGroupOffset(std::min<int32_t>(k.layer, 7)) + k.region, 0, 8 * 128);
        EXPECT_FLOAT_EQ(N().fx[at], k.expected) << int(k.layer) << " " << k.region;
    }
}

// The ramp goes from the 0.25 read at the start to 1.25, a span of 1. Unlike the character-effect
// ramp, the first Tick already stands at 0.25 seconds, so the four fades are 0.5, 0.75, 0.5 and
// 0.25. Full scale is never reached, since easing out begins to win at half time.
TEST_F(EffectNodesTest, EmissiveTakesTheSmallerRampAndComesBackAtTheStop) {
    goGameObject* object = Handled("GO_Brute");
    scripttest::Creature& c = Body(34, object);
    TimeGroupSteps[2] = 0.25f;
    move.clock.duration = 1.0f; // shorter than ease in + out
    ActionSetCharacterEmissiveScale fields{};
    fields.EmissiveScale = 1.25f;
    fields.EaseInTime = 1.0f;
    fields.EaseOutTime = 1.0f;
    goScript* node = Start(c, Node("SCR_SetCharacterEmissiveScale", fields));
    ASSERT_NE(node, nullptr);
    for (int i = 0; i < 4; ++i) Tick();
    ASSERT_EQ(N().fades.size(), 4u);
    const float expected[] = {0.25f, 0.5f, 0.25f, 0.0f}; // min(in, out) at 0.25, 0.5, 0.75, 1.0
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(N().fades[size_t(i)], 0.25f + 1.0f * expected[i], 1e-6f) << i;
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    Tick();
    EXPECT_FLOAT_EQ(N().fades.back(), 0.25f) << "the start value";
}

class DecayTest : public EffectNodesTest {
protected:
    // Makes the decay effect and enters it under its name hash, where findDecayResource looks.
    // Call it before the node starts: the effects are already playing when Start returns.
    const Template& Decay() {
        Template& t = MakeTemplate("FX_Decay", {Emitter(-1, 1.0f, 1.0f), Light()});
        N().resources[StringHash64NoCase("FX_Decay")] = t.Parm();
        return t;
    }
    // The scale is above the limit on purpose, and the fade window from 0.25 to 0.75 lies inside
    // the move, so that times before, within and after it can all be tested. The caller's local
    // must outlive the node, which keeps only a pointer to it.
    DecayFX Record(uint8_t flags) {
        DecayFX d{};
        d.EffectName = StringHash64NoCase("FX_Decay");
        for (uint16_t& h : d.EffectTint) h = 0x3C00;
        d.EffectScale = 20.0f; // clamped to 10
        d.AttachmentEffectEmissionModulate = 0.5f;
        d.PercentFadeStart = 0.25f;
        d.PercentFadeEnd = 0.75f;
        d.Flags = flags;
        return d;
    }
};

TEST_F(DecayTest, BackwardsProgressOverTheWindowAndEverythingBackAtTheStop) {
    Decay();
    goGameObject* object = Handled("GO_Brute");
    scripttest::Creature& c = Body(35, object);
    DecayFX decay = Record(kCreatureOnly | kAnimateAlphaBackward);
    ActionDecayFX fields{};
    fields.Decay = &decay;
    move.clock.duration = 1.0f;
    goScript* node = Start(c, Node("SCR_DecayFX", fields));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(BlocksInUse(), 1u) << "the creature only";
    ASSERT_EQ(N().registry.size(), 1u);
    EXPECT_EQ(N().registry[0].first, object);
    EffectMonitor* monitor = EffectMonitor::Resolve(HelperOf<SCR_DecayFX>(node)->monitors[0]);
    ASSERT_NE(monitor, nullptr);
    EXPECT_NEAR(Mat44_Get(monitor->Object()->transform.local, 0, 0), 10.0f, 1e-6f);
    // Backwards progress is 1 - (time - 0.25) / 0.5, held within 0..1. Time 0 lies before the
    // window and gives 1, 0.5 gives 1 - 0.5 = 0.5, 0.75 gives 0, and 1.0 lies past the window and
    // stays at 0.
    const float times[] = {0.0f, 0.5f, 0.75f, 1.0f};
    const float expected[] = {1.0f, 0.5f, 0.0f, 0.0f};
    for (int i = 0; i < 4; ++i) {
        move.clock.time = times[i];
        Tick();
        EXPECT_NEAR(N().reference[object].first, expected[i], 1e-6f) << i;
        EXPECT_FLOAT_EQ(N().reference[object].second, 1.0f);
    }
    const int writes = N().referenceWrites;
    // The clock was not moved, so progress is the same as on the last Tick. The count would rise
    // even for a write of equal values, which is how a needless call would show up here.
    Tick();
    EXPECT_EQ(N().referenceWrites, writes) << "no write while it holds still";
    // The stop puts the spawn reference back to -1 with a range of 0.1 and takes the object out of
    // the registry. The effect's block comes free one Tick later, which is why the block count is
    // only checked after the second Tick.
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    Tick();
    EXPECT_FLOAT_EQ(N().reference[object].first, -1.0f);
    EXPECT_FLOAT_EQ(N().reference[object].second, 0.1f);
    EXPECT_TRUE(N().registry.empty());
    Tick();
    EXPECT_EQ(BlocksInUse(), 0u) << "released with no fade";
}

TEST_F(DecayTest, SixTargetsAtMostAndNoAlphaWritesTheRangeOnce) {
    Decay();
    goGameObject* object = Handled("GO_Brute");
    scripttest::Creature& c = Body(36, object);
    // Six attachments and the creature make seven candidates for six places. The creature takes
    // the first place, so attachments[5] is the one left out.
    for (int i = 0; i < 6; ++i) N().attachments.push_back(Handled(("GO_Ring" + std::to_string(i)).c_str()));
    DecayFX decay = Record(kNoAlphaFullEmission);
    ActionDecayFX fields{};
    fields.Decay = &decay;
    // Room for every target: the budget is not what is tested here.
    EffectHeap_Release();
    ASSERT_TRUE(EffectHeap_Create(kBlockSize, kBlockSize * 8, 1.0f));
    goScript* node = Start(c, Node("SCR_DecayFX", fields));
    ASSERT_NE(node, nullptr);
    SCR_DecayFX* helper = HelperOf<SCR_DecayFX>(node);
    EXPECT_EQ(helper->targetCount, 6) << "the creature and five attachments";
    EXPECT_EQ(BlocksInUse(), 6u);
    // Uses count and not the index operator, which would create the very entry whose absence is
    // being checked.
    EXPECT_EQ(N().reference.count(N().attachments[5]), 0u);
    // Three Ticks and still six calls, one for each target. The reference of 0 is the map entry's
    // initial value, untouched because a -2 was passed for it; only the range was set, to 1.
    for (int i = 0; i < 3; ++i) Tick();
    EXPECT_EQ(N().referenceWrites, 6) << "once for each target";
    EXPECT_FLOAT_EQ(N().reference[object].first, 0.0f) << "the reference is left as it is";
    EXPECT_FLOAT_EQ(N().reference[object].second, 1.0f);
    EXPECT_EQ(N().reference.count(N().attachments[5]), 0u) << "the seventh is ignored";
    EndNodes();
}

TEST_F(EffectNodesTest, PlayFxTurnsTowardsTheCameraAimEveryTick) {
    Template& t = MakeTemplate("FX_Beam", {Emitter(-1, 1.0f, 1.0f)});
    N().resources[StringHash64NoCase("FX_Beam")] = t.Parm();
    goGameObject* object = Handled("GO_Caster");
    object->transform.local.r[3] = Vec4_Set(0.0f, 0.0f, 10.0f, 1.0f);
    object->transform.node.Touch();
    scripttest::Creature& c = Body(37, object);
    PlayFX record = PlayFX_Default();
    record.GOName = StringHash64NoCase("FX_Beam");
    record.Flags = kFInheritTime | kFAttached | kFAlignToReticle;
    // A camera at the origin looking along +x: its z row is -x.
    N().camera = Mat44_FromRows(Vec4_Set(0, 0, 1, 0), Vec4_Set(0, 1, 0, 0), Vec4_Set(-1, 0, 0, 0),
                                Vec4_Set(0, 0, 0, 1));
    N().hit = true;
    N().hitPoint = Vec4_Set(5.0f, 0.0f, 10.0f, 1.0f);
    ActionPlayFX fields{};
    fields.ArgData = &record;
    fields.VisibilityFlags = kVDefault;
    // A negative range means no limit. It is needed here, because PlayServices supplies no player
    // to measure a distance from.
    fields.PlayRange = -1.0f;
    for (float& f : fields.Tint) f = 1.0f;
    goScript* node = Start(c, Node("SCR_PlayFX", fields));
    ASSERT_NE(node, nullptr);
    EffectMonitor* monitor = EffectMonitor::Resolve(HelperOf<SCR_PlayEffect>(node)->handle.monitor);
    ASSERT_NE(monitor, nullptr);
    Mat44 world;
    monitor->Object()->transform.GetWorldMatrix(&world);
    EXPECT_NEAR(Mat44_Get(world, 2, 0), -1.0f, 1e-5f) << "z away from the hit";
    EXPECT_NEAR(Mat44_Get(world, 1, 1), 1.0f, 1e-5f);
    EXPECT_NEAR(Mat44_Get(world, 3, 2), 10.0f, 1e-5f) << "the position is kept";
    // With no hit the aim point lies 100 along the view, at (100, 0, 0). The effect stands at (0,
    // 0, 10), so the direction away from the aim is (-100, 0, 10), divided by its length of about
    // 100.5. That gives -0.995 for x and 0.0995 for z.
    N().hit = false; // the aim point is the ray's end, (100, 0, 0)
    Tick();
    monitor->Object()->transform.GetWorldMatrix(&world);
    const float length = std::sqrt(100.0f * 100.0f + 10.0f * 10.0f);
    EXPECT_NEAR(Mat44_Get(world, 2, 0), -100.0f / length, 1e-5f);
    EXPECT_NEAR(Mat44_Get(world, 2, 2), 10.0f / length, 1e-5f);
    EXPECT_NEAR(Mat44_Get(world, 3, 2), 10.0f, 1e-5f);
    EndNodes();
}

// The effect's clip is scaled to the creature's: at 0.5 of 2 seconds the creature is a quarter
// through, so the effect's 4-second clip stands at 1. The effect is played through a handle, with
// no play node, so the driver has to end with the effect itself.
TEST_F(EffectNodesTest, DrivenAnimFollowsTheCreaturesClipAndGoesWithTheEffect) {
    Template& t = MakeTemplate("FX_Swipe", {Emitter(-1, 1.0f, 1.0f), ClientSpec{kFxClientTypeAnimation, 0}});
    N().resources[StringHash64NoCase("FX_Swipe")] = t.Parm();
    goGameObject* object = Handled("GO_Caster");
    Body(38, object);
    Anim().clip = 4.0f;
    N().playTime = 0.5f;
    N().playClip = 2.0f;
    PlayFX record = PlayFX_Default();
    record.GOName = StringHash64NoCase("FX_Swipe");
    record.Flags = kFInheritTime | kFDrivenAnim;
    const uint32_t clients = Clients();
    fxPlayHandle handle{};
    fxPlayHandle::PlayOnGameObject(&handle, object, &record, nullptr, nullptr);
    ASSERT_NE(EffectMonitor::Resolve(handle.monitor), nullptr);
    EXPECT_EQ(Clients(), clients + 2) << "the monitor's node and the driver";
    Tick();
    EXPECT_FLOAT_EQ(Anim().time, 1.0f) << "4 x 0.5 / 2";
    fxPlayHandle::Stop(&handle);
    Tick();
    Tick();
    EXPECT_EQ(BlocksInUse(), 0u);
    EXPECT_EQ(Clients(), clients) << "the driver goes with the effect";
}

} // namespace
} // namespace fxtest
