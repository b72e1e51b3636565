// Spawned props into Object items: what a capture takes and which objects it refuses. The respawn
// itself runs on the sample level (app/tests/level_capture_run_test.cpp). Enemy and Reactive items
// respawn through the hooks: the machine their template's kind asks for, the wave rule, the owner
// key and the registration.
#include "save/object_respawn.h"

#include "core/text/string_hash.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"
#include "gameobjects/tests/go_test_support.h"
#include "resources/wad_context.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The pool that stands for the level: the creature tests give their level this number as its
// wadId, and bound creatures are looked up in it by slot.
constexpr int32_t kLevelPool = 21;

class ObjectRespawnTest : public gotest::GameObjectTest {
protected:
    void SetUp() override {
        GameObjectTest::SetUp();
        ASSERT_TRUE(SaveItems_Init(Mem_GetRootHeap()));
        ASSERT_TRUE(GameObjectPool_CreateWithId(kLevelPool));
        std::strcpy(templ_.name, "TPL_Crate");
    }
    void TearDown() override {
        ObjectRespawn_InstallHooks(nullptr);
        GameObjectTest::TearDown();
        GameObjectPool_ReleaseId(kLevelPool, false);
    }
    // Makes an object and points its instance record at the fixture's template. The record is the
    // last one in records_ because Make has just added it. The props share one template, so a
    // change to templ_ shows in each prop that was given it.
    goGameObject* Prop(const char* name, bool withTemplate = true) {
        goGameObject* object = Make(name, nullptr, 0);
        if (withTemplate) const_cast<goInstanceRecord&>(records_.back()->record).templateRecord = &templ_;
        return object;
    }
    goTemplateRecord templ_{};
};

TEST_F(ObjectRespawnTest, APropIsCapturedWithItsTemplatePlacementSlotAndRestingAnimation) {
    goGameObject* prop = Prop("GO_Crate");
    // The second value is the slot asked for; the capture must find the same 9 again as the
    // object's slot.
    goSpawnRequest request{0, 9};
    ASSERT_TRUE(GameObjectPool_Register(prop, kLevelPool, &request));
    prop->transform.local.r[3] = Vec4_Set(2.0f, -1.0f, 8.0f, 1.0f);
    // The placement was written straight into the local matrix, so the node is touched after the
    // write and before the capture reads it.
    prop->transform.node.Touch();

    Object_SaveListItem* item = Object_SaveListItem_Capture(prop, 6, 0xBEEFu);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->templateHash, StringHash64NoCase("tpl_crate")) << "the name hash ignores case";
    EXPECT_EQ(item->spawnId, 6);
    EXPECT_EQ(item->ownerKey, 0xBEEFu);
    EXPECT_EQ(item->objectSlot, 9);
    EXPECT_EQ(item->transform.x, 2.0f);
    EXPECT_EQ(item->transform.z, 8.0f);
    // Without an animation client the item keeps its resting values: index -1, time 0 and rate 1.
    // A respawn that sees index -1 starts no animation.
    EXPECT_EQ(item->animIndex, -1) << "no animation client";
    EXPECT_EQ(item->animTime, 0.0f);
    EXPECT_EQ(item->animRate, 1.0f);
    EXPECT_EQ(item->animMode, 0);
    EXPECT_EQ(item->despawnAtEnd, 0);
    EXPECT_EQ(item->controllerKind, 0);
    SaveItems_Release(item);

    goGameObject* loose = Prop("GO_Loose");
    item = Object_SaveListItem_Capture(loose, -1, 0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->objectSlot, -1) << "an unregistered prop asks for no slot";
    SaveItems_Release(item);
}

TEST_F(ObjectRespawnTest, PropsThatCannotComeBackAreNotCaptured) {
    EXPECT_EQ(Object_SaveListItem_Capture(nullptr, 0, 0), nullptr);
    EXPECT_EQ(Object_SaveListItem_Capture(Prop("GO_NoTemplate", false), 0, 0), nullptr);
    // The template is still there but its name is empty. An item keeps only the hash of the name,
    // so such a prop could not be matched to a template later.
    templ_.name[0] = '\0';
    EXPECT_EQ(Object_SaveListItem_Capture(Prop("GO_Nameless"), 0, 0), nullptr) << "nothing to look it up by";
    std::strcpy(templ_.name, "TPL_Crate");

    Object_SaveListItem* item = Object_SaveListItem_Capture(Prop("GO_Crate"), 0, 0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Respawn(nullptr, nullptr), nullptr) << "no level";
    SaveItems_Release(item);
}

// What the creature hooks were asked.
struct CreatureSpawns {
    int32_t kind = 1;
    goGameObject* result = nullptr;
    int calls = 0;
    uint64_t templateHash = 0, ownerKey = 0;
    bool createElement = false;
    std::string machine;
    const void* data = nullptr;
    float position[3] = {};
};
CreatureSpawns g_spawns;

class CreatureRespawnTest : public ObjectRespawnTest {
protected:
    void SetUp() override {
        ObjectRespawnTest::SetUp();
        // Unbound creatures are registered in pool 0 instead of the level's pool, so that pool
        // must exist as well.
        ASSERT_TRUE(GameObjectPool_CreateWithId(0));
        level_.wadId = kLevelPool;
        g_spawns = CreatureSpawns{};
        static const ObjectRespawnHooks hooks = {
            nullptr,
            nullptr,
            [](uint64_t, wadContext*) { return g_spawns.kind; },
            [](const Mat44& world, uint64_t templateHash, uint64_t ownerKey, bool createElement,
               const char* machine, const void* data) {
                ++g_spawns.calls;
                g_spawns.templateHash = templateHash;
                g_spawns.ownerKey = ownerKey;
                g_spawns.createElement = createElement;
                // The name is copied into a string, while the data pointer below is kept as it is,
                // because the tests compare its address with that of the item's own record.
                g_spawns.machine = machine;
                g_spawns.data = data;
                g_spawns.position[0] = Vec4_GetX(world.r[3]);
                g_spawns.position[1] = Vec4_GetY(world.r[3]);
                g_spawns.position[2] = Vec4_GetZ(world.r[3]);
                return g_spawns.result;
            },
        };
        ObjectRespawn_InstallHooks(&hooks);
    }
    void TearDown() override {
        // Items made by the tests are collected in items_ and given back here, before the base
        // fixture is torn down, so a failed assertion in a test does not leave them behind.
        for (SaveListItem* item : items_) SaveItems_Release(item);
        ObjectRespawnTest::TearDown();
        GameObjectPool_ReleaseId(0, false);
    }
    static Mat44 At(float x, float y, float z) {
        Mat44 world = Mat44_Identity();
        world.r[3] = Vec4_Set(x, y, z, 1.0f);
        return world;
    }
    // Builds an enemy item with owner key 0x77 and the given slot. Its record is zeroed by the
    // init call's rules and then given only a template hash, which is what the respawn looks the
    // template up by.
    Enemy_SaveListItem* Enemy(int32_t slot) {
        EnemySaveRecord record;
        EnemySaveRecord_Init(&record);
        record.state.templateHash = StringHash64NoCase("CRT_Guard");
        auto* item = new Enemy_SaveListItem(0, 4, At(3.0f, 0.5f, -2.0f), record, 0x77u, slot);
        items_.push_back(item);
        return item;
    }
    wadContextParm parm_{};
    wadContext level_{&parm_};
    std::vector<SaveListItem*> items_;
};

// The same kind can give different answers for the two item types: 7 makes an Enemy1 for an enemy
// item and a Reactive for a reactive one, while 5 serves only reactive items, and 1 and 8 only
// enemy items. Kinds 0 and -1 give an enemy item no machine, and then nothing may be spawned.
TEST(CreatureRespawnMachine, TheTemplatesKindChoosesTheMachine) {
    struct Case {
        int32_t kind;
        bool reactive;
        const char* machine;
    } const cases[] = {
        {1, false, "Enemy1"},  {4, false, "Enemy1"}, {7, false, "Enemy1"}, {8, false, "Vehicle"},
        {5, false, nullptr},   {0, false, nullptr},  {-1, false, nullptr}, {5, true, "Reactive"},
        {7, true, "Reactive"}, {8, true, nullptr},   {1, true, nullptr},
    };
    for (const Case& c : cases) {
        const char* machine = CreatureRespawn_Machine(c.kind, c.reactive);
        // A null machine is turned into "-" on both sides, so a refusal is compared and printed as
        // text like the other answers.
        EXPECT_STREQ(machine != nullptr ? machine : "-", c.machine != nullptr ? c.machine : "-")
            << "kind " << c.kind << (c.reactive ? " reactive" : " enemy");
    }
}

TEST_F(CreatureRespawnTest, AnEnemyComesBackWithItsRecordAtItsPlacementInItsSlot) {
    g_spawns.result = Make("GO_Guard");
    Enemy_SaveListItem* item = Enemy(9);
    uint64_t ownerKey = 0;
    // Passing a place for the owner key changes who handles it: the caller gets 0x77 and the spawn
    // gets 0 with createElement false. Otherwise both would make an element for the same creature.
    ASSERT_EQ(item->Respawn(&level_, &ownerKey), g_spawns.result);
    EXPECT_EQ(g_spawns.machine, "Enemy1");
    EXPECT_EQ(g_spawns.data, &item->record) << "the machine's initial data is the record";
    EXPECT_EQ(g_spawns.templateHash, StringHash64NoCase("CRT_Guard"));
    EXPECT_EQ(g_spawns.ownerKey, 0u) << "a caller that takes the owner key makes the element";
    EXPECT_FALSE(g_spawns.createElement);
    EXPECT_EQ(ownerKey, 0x77u);
    EXPECT_NEAR(g_spawns.position[0], 3.0f, 1e-3f);
    EXPECT_NEAR(g_spawns.position[2], -2.0f, 1e-3f);
    EXPECT_EQ(GameObjectPool_Lookup(kLevelPool, 9, true), g_spawns.result) << "registered in its saved slot";

    // Unbound: slot 0 of pool 0; the owner key goes to the spawn when nobody takes it.
    g_spawns.result = Make("GO_Guard2");
    Enemy_SaveListItem* unbound = Enemy(-1);
    // The unbound mark decides the pool and the slot here; the saved slot of -1 is not used to
    // find a place.
    unbound->unbound = 1;
    ASSERT_EQ(unbound->Respawn(&level_, nullptr), g_spawns.result);
    EXPECT_EQ(g_spawns.ownerKey, 0x77u);
    EXPECT_FALSE(g_spawns.createElement) << "the owner key's element";
    EXPECT_EQ(GameObjectPool_Lookup(0, 0, true), g_spawns.result);
}

TEST_F(CreatureRespawnTest, WaveCreaturesMissingTemplatesAndRefusedKindsSpawnNothing) {
    g_spawns.result = Make("GO_Guard");
    Enemy_SaveListItem* item = Enemy(-1);
    // A bound item with spawn id -1 counts as a wave's creature. The refusal comes before the
    // spawn hook is called, so the call count must stay 0; with spawn id 12 and the same binding
    // the item does respawn.
    item->SetBinding(3, 7);
    item->spawnId = -1;
    EXPECT_EQ(item->Respawn(&level_, nullptr), nullptr) << "its wave makes it again";
    EXPECT_EQ(g_spawns.calls, 0);
    item->spawnId = 12;
    EXPECT_EQ(item->Respawn(&level_, nullptr), g_spawns.result) << "a spawner entity's";
    EXPECT_EQ(g_spawns.calls, 1);

    EXPECT_EQ(item->Respawn(nullptr, nullptr), nullptr) << "no level";
    g_spawns.kind = -1;
    EXPECT_EQ(item->Respawn(&level_, nullptr), nullptr) << "no template";
    g_spawns.kind = 5;
    EXPECT_EQ(item->Respawn(&level_, nullptr), nullptr) << "a reactive template is no enemy";
    // The three refusals above must stop before the spawn hook, so the count is still 1 from the
    // spawner's creature.
    EXPECT_EQ(g_spawns.calls, 1);

    CreatureSaveState state;
    CreatureSaveState_Reset(&state);
    state.templateHash = StringHash64NoCase("CRT_Crab");
    auto* reactive = new Reactive_SaveListItem(2, At(1.0f, 0.0f, 1.0f), state, 0, 1);
    items_.push_back(reactive);
    // Kind 8 gives an enemy item the Vehicle machine but a reactive item none, so the item type is
    // part of the choice, not only the template.
    g_spawns.kind = 8;
    EXPECT_EQ(reactive->Respawn(&level_, nullptr), nullptr) << "a vehicle is no reactive creature";
    g_spawns.kind = 6;
    g_spawns.result = Make("GO_Crab");
    ASSERT_EQ(reactive->Respawn(&level_, nullptr), g_spawns.result);
    EXPECT_EQ(g_spawns.machine, "Reactive");
    EXPECT_EQ(g_spawns.data, &reactive->creatureState);
    // No place for the owner key was passed and the key is 0, so neither the caller nor an
    // existing key provides an element. This is the one case of the three tried in these tests
    // where createElement is true.
    EXPECT_TRUE(g_spawns.createElement) << "owner key 0: the spawn makes the element";

    ObjectRespawn_InstallHooks(nullptr);
    EXPECT_EQ(reactive->Respawn(&level_, nullptr), nullptr) << "nothing to find templates with";
}

} // namespace
