// "SCR_DecayFX" over the game's particle-spawn registry: each target and its effect object make
// one pair while the node runs, a target already in a pair takes no second one, an object without
// an id never gets in, and the stop takes the pairs out and writes the spawn parameters through
// the registry's material hook. The creatures and effect objects are the effect fixture's, the
// ones the registry sees are given ids in a pool of their own.
#include "app/services/creatures/effect_services.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/typed_handle.h"
#include "gameplay/weapons/fx_registry/fx_object_registry.h"
#include "script/effects/effect_nodes.h"
#include "script/effects/effect_play.h"
#include "script/tests/effect_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <vector>

namespace decay_registry_test {
namespace {

using namespace fxtest;

// A decay node is run over the real spawn registry, with doubles for the creatures, attachments,
// resource lookup and material writes. StartDecay spawns a node; its targets and their effect
// objects enter the registry as pairs, ticks send the progress to the material hook, and the
// node's stop removes the pairs. The tests compare the registry's entries with the ids behind the
// node's monitors, and the recorded writes with the move's clock. The doubles share one static
// state, reached through W(), which is emptied before and after each test.
constexpr int32_t kDecayPool = 43;

// One call of the registry's material hook, kept in call order. The immediate flag lets the tests
// tell the stop's writes from those of a running node.
struct Write {
    uint64_t object;
    uint64_t parameter;
    float value;
    bool immediate;
};

// The two maps are inverses of each other and must be filled together, as Body does; the play
// services look a creature up from its object and an object from its creature.
struct DecayWorld {
    std::map<const goGameObject*, scripttest::Creature*> creatures;
    std::map<const scripttest::Creature*, goGameObject*> objects;
    std::vector<goGameObject*> attachments;
    const svrClientParm* resource = nullptr;
    std::vector<Write> writes;
};
// The service hooks are lambdas without captures and cannot reach the fixture, so their state
// lives in this function's static.
DecayWorld& W() {
    static DecayWorld world;
    return world;
}

// The fixture's effect objects, each with an id as the game's spawned objects have.
goGameObject* CreateWithId(const svrClientParm* record) {
    goGameObject* object = Create(record);
    if (object != nullptr) EXPECT_TRUE(GameObjectPool_Register(object, kDecayPool, nullptr));
    return object;
}

class DecayRegistryTest : public EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        W() = DecayWorld{};
        ASSERT_TRUE(GameObjectPool_CreateWithId(kDecayPool));
        static constexpr EffectObjectFactory kFactory{&CreateWithId, &Free};
        EffectObjects_Install(&kFactory);
        FxObjectRegistry_Reset();
        FxObjectWorld world;
        world.setMaterialFloat = [](uint64_t object, uint64_t parameter, float value, bool immediate) {
            W().writes.push_back({object, parameter, value, immediate});
            return true;
        };
        FxObjectRegistry_InstallWorld(&world);

        EffectPlayServices play{};
        // A creature that was not entered gets a null object here, because operator[] inserts an
        // empty entry for it.
        play.objectOf = [](goSoldier* c) { return W().objects[scripttest::World::Of(c)]; };
        play.creatureOf = [](goGameObject* o) -> goSoldier* {
            auto it = W().creatures.find(o);
            return it != W().creatures.end() ? it->second->Token() : nullptr;
        };
        EffectPlay_Install(&play);
        EffectNodeServices nodes{};
        // Writes at most capacity pointers and returns the number written, so attachments beyond
        // the caller's array are dropped.
        nodes.attachmentObjects = [](goSoldier*, goGameObject** out, int32_t capacity) {
            int32_t n = 0;
            for (goGameObject* o : W().attachments)
                if (n < capacity) out[n++] = o;
            return n;
        };
        nodes.findDecayResource = [](goSoldier*, uint64_t, wadContext** package) {
            *package = nullptr;
            return W().resource;
        };
        // Adds the app's registry functions to the table that already holds the two doubles, so it
        // has to run before the table is installed.
        EffectServices_FillRegistry(&nodes);
        EffectNodes_Install(&nodes);
        ASSERT_TRUE(SCR_DecayFX_Register("SCR_DecayFX"));

        Template& t = MakeTemplate("FX_Decay", {Emitter(-1, 1.0f, 1.0f), Light()});
        W().resource = t.Parm();
        // Room for every effect: the heap's budget is not what is tested here.
        EffectHeap_Release();
        ASSERT_TRUE(EffectHeap_Create(kBlockSize, kBlockSize * 8, 1.0f));
    }
    void TearDown() override {
        // Nodes stop first, while the registry and hooks they use on their way out are still in
        // place. W() is emptied last because those hooks read it.
        ScriptNode_DeactivateAllDetached();
        Release();
        for (TypedHandle h : handles) TypedHandle_Release(h);
        EffectNodes_Install(nullptr);
        EffectPlay_Install(nullptr);
        FxObjectRegistry_InstallWorld(nullptr);
        FxObjectRegistry_Reset();
        EffectTest::TearDown();
        GameObjectPool_ReleaseId(kDecayPool, false);
        W() = DecayWorld{};
    }
    // A target is kept by its handle, as the game's objects have them.
    goGameObject* Handled(const char* name) {
        // Makes an object with a typed handle but no pool id, the case the registry has to refuse.
        // The handle is stored so that tear-down can release it.
        goGameObject* object = MakeObject(name);
        TypedHandle h = 0;
        GameObject_MakeTypedHandle(&h, object);
        handles.push_back(h);
        return object;
    }
    // Adds a pool id to a handled object, which makes it eligible for a pair.
    goGameObject* WithId(const char* name) {
        goGameObject* object = Handled(name);
        EXPECT_TRUE(GameObjectPool_Register(object, kDecayPool, nullptr));
        return object;
    }
    scripttest::Creature& Body(uint64_t id, goGameObject* object) {
        scripttest::Creature& c = MakeCreature(id);
        W().creatures[object] = &c;
        W().objects[&c] = object;
        return c;
    }
    // Builds the decay record and a one-second definition, then spawns the node on the creature.
    // The fade range of 0 to 1 makes the fade progress equal to the elapsed fraction of the move.
    goScript* StartDecay(scripttest::Creature& c, uint8_t flags) {
        DecayFX& d = records.emplace_back();
        d.EffectName = StringHash64NoCase("FX_Decay");
        for (uint16_t& h : d.EffectTint) h = 0x3C00;
        d.AttachmentEffectEmissionModulate = 0.5f;
        d.PercentFadeStart = 0.0f;
        d.PercentFadeEnd = 1.0f;
        d.Flags = flags;
        ActionDecayFX fields{};
        fields.Decay = &d;
        scripttest::Definition& def = definitions.emplace_back(scripttest::Def("SCR_DecayFX", 0.0f, 1.0f));
        // The definition stores the action's fields without its first 24 bytes, so the source is
        // moved on by 24 and the length shortened by the same amount; changing one without the
        // other would read past the struct or cut off its end.
        std::memcpy(def.fields, reinterpret_cast<const uint8_t*>(&fields) + 24, sizeof fields - 24);
        return scripttest::ScriptNodeTest::Spawn(c, def);
    }
    // The casts are unchecked, so the node must be one that runs SCR_DecayFX.
    static SCR_DecayFX* Helper(goScript* node) {
        return static_cast<SCR_DecayFX*>(static_cast<ms::script::Helper*>(ScriptNode_Helper(node)));
    }
    // Goes from the node's monitor handle to the id of the effect object it drives. A monitor that
    // has ended no longer resolves and gives 0, so callers check for nonzero before comparing.
    static uint64_t EffectId(goScript* node, int32_t i) {
        EffectMonitor* monitor = EffectMonitor::Resolve(Helper(node)->monitors[i]);
        return monitor != nullptr ? GameObjectId_Of(monitor->Object()) : 0;
    }
    // Asks by id, and the lookup matches either side of a pair, so an effect object counts as a
    // member just as its target does.
    static bool Member(const goGameObject* object) {
        FxObjectEntry entry;
        return FxObjectRegistry_FindBudget(GameObjectId_Of(object), false, &entry);
    }

    std::vector<TypedHandle> handles;
    // Nodes keep pointing at their record while they run. A deque leaves existing elements where
    // they are when another is appended; a vector could move the first node's record when the
    // second is made.
    std::deque<DecayFX> records;
    std::deque<scripttest::Definition> definitions;
};

TEST_F(DecayRegistryTest, EachTargetAndItsEffectArePairedWhileTheNodeRunsAndLeaveAtItsStop) {
    goGameObject* brute = WithId("GO_Brute");
    goGameObject* ring = WithId("GO_Ring");
    goGameObject* nameless = Handled("GO_Charm"); // no id: never a member
    W().attachments = {ring, nameless};
    scripttest::Creature& c = Body(51, brute);
    // With a duration of 1, the clock's time can be read directly as the move's progress.
    move.clock.duration = 1.0f;

    goScript* node = StartDecay(c, 0);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(Helper(node)->targetCount, 3) << "the creature and both attachments";
    const FxObjectRegistry& registry = FxObjectRegistry_Get(false);
    ASSERT_EQ(registry.count, 2) << "the object without an id takes no pair";
    // Pairs stand in target order, the creature before its attachments, so the entry index also
    // serves as the monitor index in the loop below.
    EXPECT_EQ(registry.entries[0].object, GameObjectId_Of(brute));
    EXPECT_EQ(registry.entries[1].object, GameObjectId_Of(ring));
    for (int32_t i = 0; i < 2; ++i) {
        ASSERT_NE(EffectId(node, i), 0u);
        EXPECT_EQ(registry.entries[i].second, EffectId(node, i)) << "the effect object measures the pair";
        FxObjectEntry entry;
        EXPECT_TRUE(FxObjectRegistry_FindBudget(EffectId(node, i), false, &entry)) << "a member as second";
    }
    EXPECT_TRUE(Member(brute) && Member(ring));
    EXPECT_FALSE(Member(nameless));

    // A second decay of the same creature finds its target in a pair already.
    goScript* again = StartDecay(c, kCreatureOnly);
    // The pair count stays at 2 because the creature is already a member, yet the second node
    // still gets its own monitor and effect.
    ASSERT_NE(again, nullptr);
    ASSERT_NE(Helper(again)->monitors[0], 0u) << "its effect still plays";
    EXPECT_EQ(registry.count, 2);

    // The progress reaches each member's mesh as a reference x 255 and a range of 255.
    move.clock.time = 0.5f;
    // At time 0.5 of 1 the progress is 0.5, so the reference becomes 0.5 x 255 = 127.5.
    Tick();
    int32_t references = 0;
    for (const Write& w : W().writes) {
        if (w.object != GameObjectId_Of(brute)) continue;
        EXPECT_FALSE(w.immediate);
        if (w.parameter == FxObjectRegistry_ReferenceHash()) {
            ++references;
            EXPECT_FLOAT_EQ(w.value, 127.5f);
        } else {
            EXPECT_EQ(w.parameter, FxObjectRegistry_RangeHash());
            EXPECT_FLOAT_EQ(w.value, 255.0f);
        }
    }
    EXPECT_EQ(references, 2) << "one write for each node decaying the creature";

    // The stop takes out the pairs of its targets, with the raw reference and its narrow range.
    W().writes.clear();
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    Tick();
    // The creature's pair goes with the first node, although the second still runs on the same
    // creature: pairs are taken out by target and not counted per node.
    EXPECT_EQ(registry.count, 0);
    EXPECT_FALSE(Member(brute) || Member(ring));
    // The stop's writes are immediate: a reference of -1, not multiplied by 255, and a range of
    // 0.1 x 255 = 25.5. The node still running writes 0.5 x 255 = 127.5 and 255 without that flag,
    // so the two lists separate the sources.
    std::vector<float> raw, scaled;
    for (const Write& w : W().writes)
        if (w.object == GameObjectId_Of(brute)) (w.immediate ? raw : scaled).push_back(w.value);
    EXPECT_EQ(raw, (std::vector<float>{-1.0f, 0.1f * 255.0f}));
    EXPECT_EQ(scaled, (std::vector<float>{127.5f, 255.0f})) << "the other node still drives it";

    // The other node's stop finds nothing left to take out.
    ScriptNode_Deactivate(again, kScriptNodeDestroyNow);
    Tick();
    EXPECT_EQ(registry.count, 0);
}

TEST_F(DecayRegistryTest, AFullRegistryTakesNoPairAndAnotherEntryStaysThroughTheStop) {
    goGameObject* brute = WithId("GO_Brute");
    scripttest::Creature& c = Body(52, brute);
    // Starting at 1 and shifting by 40 gives distinct nonzero ids. They fill all places but one.
    for (uint64_t i = 1; i < uint64_t(kFxObjectRegistryCapacity); ++i) FxObjectRegistry_AddObject(i << 40);
    ASSERT_EQ(FxObjectRegistry_Get(false).count, kFxObjectRegistryCapacity - 1);

    goScript* first = StartDecay(c, kCreatureOnly);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(FxObjectRegistry_Get(false).count, kFxObjectRegistryCapacity) << "the last place";
    ScriptNode_Deactivate(first, kScriptNodeDestroyNow);
    Tick();
    EXPECT_EQ(FxObjectRegistry_Get(false).count, kFxObjectRegistryCapacity - 1) << "only its own pair goes";
    EXPECT_FALSE(Member(brute));

    // The next value in the same series takes the place the first node gave back, so the registry
    // is full before the second node starts.
    FxObjectRegistry_AddObject(uint64_t(kFxObjectRegistryCapacity) << 40);
    goScript* second = StartDecay(c, kCreatureOnly);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(Helper(second)->monitors[0], 0u) << "the effect plays without a pair";
    // An unchanged count shows that a full registry drops the new pair and evicts no older entry.
    EXPECT_EQ(FxObjectRegistry_Get(false).count, kFxObjectRegistryCapacity);
    EXPECT_FALSE(Member(brute));
    ScriptNode_Deactivate(second, kScriptNodeDestroyNow);
    Tick();
}

} // namespace
} // namespace decay_registry_test
