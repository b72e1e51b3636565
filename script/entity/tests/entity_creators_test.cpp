// The creators and the actors' actions: name prefixes, creature kinds, the saved records byte
// for byte, animation indices, the placement's scale, over-long object names, the feature
// switches with their save marks and the children.
#include "script/entity/tests/entity_marker_fixture.h"

#include "cinematics/alpha_fades.h"
#include "cinematics/visibility.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_save_marks.h"
#include "gameobjects/go_zone_flags.h"
#include "save/save_list.h"
#include "script/entity/entity_actions.h"
#include "script/entity/entity_creators.h"
#include "tools/anim_set_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace entity_test;

// The test's creature tweaks: {kind, flags, word} by id.
struct Tweak {
    uint64_t id;
    CreatureTweakFacts facts;
};
// The fields of an object item that the tests compare, copied inside the hook so that the checks
// do not depend on how long the item lives. The hook fills it by position, so the member order
// matters.
struct ObjectFacts {
    uint64_t templateHash, controllerData, ownerKey;
    int16_t pushPullData, animIndex;
    uint8_t controllerKind, despawnAtEnd;
    float animRate, animTime;
    CompactTransform transform;
};
// One respawn request seen by a hook. For creatures `kind` tells whether `enemy` and `restore` or
// `reactive` were filled; for objects the facts, owner key included, are in `object`. The other
// members keep their initial values.
struct Made {
    eSaveItemKind kind;
    int32_t spawnId;
    uint64_t ownerKey;
    int32_t restore;
    EnemySaveRecord enemy;
    CreatureSaveState reactive;
    ObjectFacts object;
    EntityClient* entity;
};
// Everything the hooks saw during one test, in call order, together with the tweaks they answer
// from.
struct CreatorLog {
    std::vector<Tweak> tweaks;
    // Ids are noted whether or not a tweak is found, so an empty list proves that no lookup took
    // place.
    std::vector<uint64_t> lookedUp;
    std::vector<uint64_t> waves;
    std::vector<Made> made;
    std::vector<int32_t> seams;
    // What both respawn hooks return. It stays null in these tests, so a creator's null result
    // does not tell a refusal from a respawn; the tests look at `made` for that.
    goGameObject* answer = nullptr;
};
// The hooks are plain function pointers and cannot capture, so they reach the log through this
// function.
CreatorLog& Log() {
    static CreatorLog log;
    return log;
}

// Filled by position: tweak lookup, tweak facts, creature respawn, object respawn, wave start, one
// unused hook and the seam report. The two wave-table hooks that follow in the struct stay null
// here.
const EntityCreatorHooks kHooks = {
    [](uint64_t id, wadContext*) -> const void* {
        Log().lookedUp.push_back(id);
        for (const Tweak& t : Log().tweaks)
            if (t.id == id) return &t;
        return nullptr;
    },
    [](const void* asset, CreatureTweakFacts* out) {
        *out = static_cast<const Tweak*>(asset)->facts;
        return true;
    },
    [](SaveListItem* item, EntityClient* entity, wadContext*) {
        Made m{};
        m.kind = item->ItemKind();
        m.spawnId = item->GetSpawnId();
        m.entity = entity;
        // The item kind decides the downcast. Whatever is not an enemy is read as a reactive item,
        // so object items must go through the other hook.
        if (m.kind == eSaveItemKind::kEnemy) {
            auto* e = static_cast<Enemy_SaveListItem*>(item);
            m.ownerKey = e->ownerKey;
            m.restore = e->unbound;
            m.enemy = e->record;
        } else {
            auto* r = static_cast<Reactive_SaveListItem*>(item);
            m.ownerKey = r->ownerKey;
            m.reactive = r->creatureState;
        }
        Log().made.push_back(m);
        return Log().answer;
    },
    [](SaveListItem* item, EntityClient* entity, wadContext*) {
        Made m{};
        m.kind = item->ItemKind();
        m.spawnId = item->GetSpawnId();
        m.entity = entity;
        const auto* o = static_cast<Object_SaveListItem*>(item);
        // Listed in the member order of ObjectFacts; a change on one side needs the same change on
        // the other.
        m.object = {o->templateHash,   o->controllerData, o->ownerKey, o->pushPullData, o->animIndex,
                    o->controllerKind, o->despawnAtEnd,   o->animRate, o->animTime,     o->transform};
        Log().made.push_back(m);
        return Log().answer;
    },
    [](uint64_t id, EntityClient*) {
        Log().waves.push_back(id);
        return true;
    },
    nullptr,
    [](int32_t which) { Log().seams.push_back(which); },
};

class EntityCreators : public EntityZones {
protected:
    void SetUp() override {
        EntityZones::SetUp();
        Log() = CreatorLog{};
        EntityCreatorHooks_Install(&kHooks);
        // The items come from the save-item pools: made in this test's heap unless they exist.
        ownPools_ = SaveItems_FreeBlocks(eSaveItemKind::kObject) == 0;
        if (ownPools_) ASSERT_TRUE(SaveItems_Init(Mem_GetCurrentHeap()));
    }
    void TearDown() override {
        // Shut down ahead of the base fixture, because the pools were made in the heap that was
        // current during the test.
        if (ownPools_) SaveItems_Shutdown();
        EntityCreatorHooks_Install(nullptr);
        EntityActionHooks_Install(nullptr);
        // The log is static and its records hold raw pointers to this test's entities, so nothing
        // of it may be carried into the next test.
        Log() = CreatorLog{};
        EntityZones::TearDown();
    }
    EntityClient* Creator(uint16_t kind, std::vector<Property> properties) {
        EntitySpec spec;
        spec.kind = kind;
        spec.properties = std::move(properties);
        return Make(context, spec);
    }
    // True when SetUp made the save-item pools itself. Only then does TearDown shut them down;
    // pools that were already there are left alone.
    bool ownPools_ = false;
};

// Reads a word by byte offset, for places in a record that the tests know only by position. The
// copy keeps the read valid whatever the offset's alignment and the type stored there.
uint32_t U32At(const void* record, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(record) + at, 4);
    return v;
}

// Enemy prefixes count only in upper case: GEN_ makes nothing and WAV_ starts a wave, while their
// lower-case forms are ordinary tweak names. The object prefixes IO_ and BRK_ work in either case.
TEST_F(EntityCreators, TweakNamePrefixesSteerTheEnemyAndObjectCreators) {
    // The hash ignores case, so these two tweaks would also be found for GEN_X and WAV_X. When
    // those rows make no creature, the prefix is the reason and not a missing tweak.
    Log().tweaks.push_back({StringHash64NoCase("gen_x"), {3, 0, 0}});
    Log().tweaks.push_back({StringHash64NoCase("wav_x"), {3, 0, 0}});
    EntityClient* e = Creator(kEntity_EnemyCreator, {});
    struct Case {
        const char* name;
        bool wave;     // a wave starts
        bool creature; // a creature item is respawned
    };
    // The empty name is the row that neither starts a wave nor makes a creature for want of any
    // name at all.
    const Case enemies[] = {
        {"GEN_X", false, false}, {"WAV_X", true, false}, {"gen_x", false, true},
        {"wav_x", false, true},  {"", false, false},
    };
    for (const Case& c : enemies) {
        Log().waves.clear();
        Log().made.clear();
        EXPECT_EQ(EntityClient_CreateEnemy(e, Mat44_Identity(), c.name, 0, 0, 0, 0), nullptr) << c.name;
        ASSERT_EQ(Log().waves.size(), c.wave ? 1u : 0u) << c.name;
        if (c.wave)
            EXPECT_EQ(Log().waves[0], StringHash64NoCase(c.name)) << "the whole name, prefix included";
        EXPECT_EQ(Log().made.size(), c.creature ? 1u : 0u) << c.name;
    }

    struct ObjectCase {
        const char* tweak;
        uint8_t kind;
    };
    // IO_ gives controller kind 2, BRK_ gives 1 and any other name here 0. A missing tweak name is
    // allowed: the object is still made, with kind 0 and controller data 0.
    const ObjectCase objects[] = {{"IO_Chest", 2}, {"io_chest", 2}, {"BRK_Pot", 1},
                                  {"brk_pot", 1},  {"Lamp", 0},     {nullptr, 0}};
    EntityClient* o = Creator(kEntity_ObjectCreator, {});
    for (const ObjectCase& c : objects) {
        const char* what = c.tweak != nullptr ? c.tweak : "(none)";
        Log().made.clear();
        (void)EntityClient_CreateObject(o, Mat44_Identity(), c.tweak, 9, 4, "Prop", nullptr, 1.0f, 0.0f,
                                        false, 1.0f);
        // Fatal on purpose, since the next line indexes the first record.
        ASSERT_EQ(Log().made.size(), 1u) << what;
        const ObjectFacts& item = Log().made[0].object;
        EXPECT_EQ(item.controllerKind, c.kind) << what;
        EXPECT_EQ(item.controllerData, c.tweak != nullptr ? StringHash64NoCase(c.tweak) : 0u);
        // The template is looked up by the object name with "go" put in front, so "Prop" becomes
        // "goProp".
        EXPECT_EQ(item.templateHash, StringHash64NoCase("goProp"));
        EXPECT_EQ(item.ownerKey, 9u);
        EXPECT_EQ(item.pushPullData, 4);
        // No animation name was given, which is stored as -1 because 0 is a valid index.
        EXPECT_EQ(item.animIndex, -1);
    }
}

// The tweak's kind picks the save item: 7 makes a reactive one and 3 an enemy, while kind 0 or an
// unknown id makes none. Creations through an entity also count against its "MaximumCount".
TEST_F(EntityCreators, CreatureKindsPickTheItemAndTheCreationSlotGates) {
    const uint64_t reactive = StringHash64NoCase("CRT_Deer");
    const uint64_t enemy = StringHash64NoCase("CRT_Guard");
    const uint64_t empty = StringHash64NoCase("CRT_Nothing");
    Log().tweaks = {
        {reactive, {7, 0, 0x1234}}, {enemy, {3, kCreatureTweakFlagPlacement, 0x55}}, {empty, {0, 0, 0}}};
    EntityClient* e = Creator(kEntity_EnemyCreator, {{"MaximumCount", Int(2)}});

    // This refused call goes through `e` and must not use up one of its two slots. If it did, the
    // second reactive creature at the end would already be refused and the log would hold 2 items
    // instead of 3.
    EXPECT_EQ(Entity_CreateCreature(e, Mat44_Identity(), 0, 0, 0, 0, 0, 0), nullptr) << "tweak id 0";
    EXPECT_EQ(Entity_CreateCreature(nullptr, Mat44_Identity(), empty, 0, 0, 0, 0, 1), nullptr) << "kind 0";
    EXPECT_EQ(Entity_CreateCreature(nullptr, Mat44_Identity(), 77, 0, 0, 0, 0, 1), nullptr) << "no tweak";
    EXPECT_TRUE(Log().made.empty());

    (void)Entity_CreateCreature(e, Mat44_Identity(), reactive, 5, 3, 11, 2, 0);
    ASSERT_EQ(Log().made.size(), 1u);
    EXPECT_EQ(Log().made[0].kind, eSaveItemKind::kReactive) << "kind 7";
    EXPECT_EQ(Log().made[0].spawnId, int32_t(e->entitySubId));
    EXPECT_EQ(Log().made[0].ownerKey, 5u);
    EXPECT_EQ(Log().made[0].entity, e);
    // The template hash is the tweak id, and the move word 0x1234 comes from the tweak's facts.
    // The controller data 11 and the soldier word 3 are the caller's arguments.
    EXPECT_EQ(Log().made[0].reactive.templateHash, reactive);
    EXPECT_EQ(Log().made[0].reactive.controllerData, 11u);
    EXPECT_EQ(Log().made[0].reactive.moveWord, 0x1234u);
    EXPECT_EQ(Log().made[0].reactive.soldierWord, 3);

    (void)Entity_CreateCreature(nullptr, Mat44_Identity(), enemy, 6, 1, 0, 4, 1);
    ASSERT_EQ(Log().made.size(), 2u);
    EXPECT_EQ(Log().made[1].kind, eSaveItemKind::kEnemy);
    // Without an entity there is no sub id to store, and 0xFFFF takes its place.
    EXPECT_EQ(Log().made[1].spawnId, 0xFFFF) << "no entity";
    EXPECT_EQ(Log().made[1].restore, 1);
    EXPECT_EQ(Log().made[1].enemy.state.moveWord, 0x55u);
    // Set because the guard's tweak carries kCreatureTweakFlagPlacement.
    EXPECT_EQ(Log().made[1].enemy.state.placement.flags & kCreatedPlacementTweakFlag,
              kCreatedPlacementTweakFlag);

    // "MaximumCount" 2: the entity's third creation is refused (the one above had no entity).
    (void)Entity_CreateCreature(e, Mat44_Identity(), reactive, 0, 0, 0, 0, 0);
    // The third item in the log but only the second made through `e`, so it still fits the limit
    // of 2.
    EXPECT_EQ(Log().made.size(), 3u);
    EXPECT_EQ(Entity_CreateCreature(e, Mat44_Identity(), reactive, 0, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(Log().made.size(), 3u);
}

// Compares the records as raw bytes, so a moved field, a changed width or an unwritten gap fails
// even when each named member reads back correctly.
TEST_F(EntityCreators, SavedRecordsFromAnEntityMatchTheirBytes) {
    const uint64_t tweak = StringHash64NoCase("CRT_Guard");
    const uint64_t move = StringHash64NoCase("MOV_Wake");
    Log().tweaks = {{tweak, {3, kCreatureTweakFlagPlacement, 0xA1B2C3D4}}};
    EntityClient* e = Creator(kEntity_EnemyCreator, {{"TweakName", Text("CRT_Guard")},
                                                     {"InitialMove", Text("MOV_Wake")},
                                                     {"Instance", Int(-2)},
                                                     {"Team", Int(6)}});
    ASSERT_NE(e, nullptr);

    // The expected bytes from the field table.
    auto put = [](std::vector<uint8_t>& b, uint32_t at, const void* v, size_t n) {
        std::memcpy(&b[at], v, n);
    };
    // The expected placement is a reset state plus two flags: one that goes with a created record
    // and one that follows from the tweak's placement flag.
    GoSavedState placement;
    GoSavedState_Reset(&placement);
    placement.flags |= kCreatedPlacementFlag | kCreatedPlacementTweakFlag;
    const uint32_t word = 0xA1B2C3D4, all = 0xFFFFFFFFu, slot = kEnemySlotEmpty;
    const int16_t instance = -2, none = -1;

    // Starting from zeros turns every byte not listed below into a check of its own: the record
    // must hold zero there.
    std::vector<uint8_t> enemy(416, 0);
    put(enemy, 0, &tweak, 8);
    put(enemy, 8, &move, 8);
    put(enemy, 16, &word, 4);
    put(enemy, 36, &placement, sizeof placement);
    put(enemy, 136, &all, 4);
    // The 64 slots fill bytes 140 to 395, and each must start as kEnemySlotEmpty rather than zero.
    for (uint32_t i = 0; i < 64; ++i) put(enemy, 140 + 4 * i, &slot, 4);
    put(enemy, 400, &instance, 2);
    // Offset 402 is not a multiple of four, so this word can only be placed bytewise, as `put`
    // does.
    put(enemy, 402, &all, 4);
    put(enemy, 406, &none, 2);
    // The entity's "Team" value, stored in a single byte.
    enemy[413] = 6;
    EnemySaveRecord record;
    // Filled with a pattern that is neither zero nor all ones, so any byte the initialiser forgets
    // to write shows up as a difference.
    std::memset(&record, 0xCC, sizeof record);
    EnemySaveRecord_InitFromEntity(&record, e);
    EXPECT_EQ(std::memcmp(&record, enemy.data(), enemy.size()), 0);
    // The comparison above only says that something differs; this loop names each offset, and its
    // failures do not stop the test.
    for (uint32_t at = 0; at < 416; ++at)
        if (reinterpret_cast<const uint8_t*>(&record)[at] != enemy[at]) ADD_FAILURE() << "enemy byte " << at;

    // The reactive record begins like the enemy one, up to and including the placement, but is 152
    // bytes long. It has no slot table and keeps the instance at byte 140.
    std::vector<uint8_t> reactive(152, 0);
    put(reactive, 0, &tweak, 8);
    put(reactive, 8, &move, 8);
    put(reactive, 16, &word, 4);
    put(reactive, 36, &placement, sizeof placement);
    put(reactive, 140, &instance, 2);
    put(reactive, 144, &none, 2);
    CreatureSaveState state;
    std::memset(&state, 0xCC, sizeof state);
    ReactiveSaveRecord_InitFromEntity(&state, e, nullptr);
    for (uint32_t at = 0; at < 152; ++at)
        if (reinterpret_cast<const uint8_t*>(&state)[at] != reactive[at])
            ADD_FAILURE() << "reactive byte " << at;

    // A template's first 128 bytes stand in for the two ids.
    CreatureSaveState templateRecord;
    // 42 and 43 differ from what the entity's own properties hash to, so the checks can tell which
    // source won.
    ReactiveSaveRecord_InitFromValues(&templateRecord, 42, 0, 43);
    ReactiveSaveRecord_InitFromEntity(&state, e, &templateRecord);
    EXPECT_EQ(state.templateHash, 42u);
    EXPECT_EQ(state.controllerData, 43u);
    // The instance lies at byte 140, beyond the 128 bytes taken from the template, so the entity's
    // -2 remains.
    EXPECT_EQ(state.soldierWord, -2) << "the entity's instance still";
}

TEST_F(EntityCreators, AWaveNameLooksNoTweakUpAndKeepsTheWordsUnset) {
    EntityClient* e = Creator(kEntity_EnemyCreator, {{"TweakName", Text("WAV_North")}});
    // This tweak is there to be found. The unset words below therefore come from skipping the
    // lookup, not from a lookup that failed.
    Log().tweaks = {{StringHash64NoCase("WAV_North"), {3, kCreatureTweakFlagPlacement, 7}}};
    EnemySaveRecord record;
    EnemySaveRecord_InitFromEntity(&record, e);
    EXPECT_TRUE(Log().lookedUp.empty());
    EXPECT_EQ(record.state.moveWord, 0xFFFFFFFFu);
    // The same word is all ones in the record of an ordinary creature, as the byte table of the
    // previous test has it.
    EXPECT_EQ(U32At(&record, 136), 0u);
    EXPECT_EQ(record.state.placement.flags & kCreatedPlacementTweakFlag, 0);
    // The hash covers the whole name, with the WAV_ prefix left on.
    EXPECT_EQ(record.state.templateHash, StringHash64NoCase("WAV_North"));
}

// A name of "!" and decimal digits is an index in itself and needs no animation set; any other
// name is searched for in the set. A name that cannot be resolved gives -1.
TEST_F(EntityCreators, AnimationIndicesByNumberAndTheirBadForms) {
    struct Case {
        const char* name;
        int32_t index;
    };
    // 32767 is the largest value the 16-bit index field can hold, so "!32768" is refused instead
    // of wrapping to a negative number. A sign, trailing text or missing digits also spoil the
    // whole name.
    const Case cases[] = {{"!3", 3},   {"!0", 0},   {"!32767", 32767}, {"!32768", -1}, {"!", -1},
                          {"!3a", -1}, {"!-1", -1}, {"", -1},          {nullptr, -1},  {"Walk", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(Entity_FindAnimIndex(nullptr, c.name, nullptr), c.index)
            << (c.name != nullptr ? c.name : "null");

    // By name: the groups in order, a streamed group not loaded skipped but counted.
    tools::anim::SetDesc desc;
    // Indices run on across the groups: "Idle" holds 0 and 1, "Far" holds 2, and "Move" holds 3
    // and 4. "walk" occurs at 2 and at 4, and the first is in a streamable group that is not
    // loaded, so 4 is the answer.
    desc.groups.push_back({.name = "Idle", .entries = {{.name = "idle_a"}, {.name = "idle_b"}}});
    desc.groups.push_back({.name = "Far", .streamFlags = kAnmGroupStreamable, .entries = {{.name = "walk"}}});
    desc.groups.push_back({.name = "Move", .entries = {{.name = "run"}, {.name = "walk"}}});
    tools::anim::BuiltSet set = tools::anim::BuildSet(desc);
    EXPECT_EQ(Entity_FindAnimIndex(set.Set(), "idle_b", nullptr), 1);
    EXPECT_EQ(Entity_FindAnimIndex(set.Set(), "WALK", nullptr), 4)
        << "the loaded group's, after the skipped one";
    EXPECT_EQ(Entity_FindAnimIndex(set.Set(), "jump", nullptr), -1);
    // The number form works the same way when a set is present.
    EXPECT_EQ(Entity_FindAnimIndex(set.Set(), "!1", nullptr), 1);

    EntityClient* o = Creator(kEntity_ObjectCreator, {});
    (void)EntityClient_CreateObject(o, Mat44_Identity(), nullptr, 0, 0, "Prop", "!3", 1.0f, 0.0f, false,
                                    1.0f);
    ASSERT_EQ(Log().made.size(), 1u);
    EXPECT_EQ(Log().made[0].object.animIndex, 3);
}

TEST_F(EntityCreators, ScaleMultipliesTheAxesAndOverLongNamesCreateNothing) {
    // A "MaximumCount" of 0 sets no limit: this one creator makes two objects in the test.
    EntityClient* o = Creator(kEntity_ObjectCreator, {{"MaximumCount", Int(0)}});
    const Mat44 world =
        Mat44_FromRows(Vec4_UnitX(), Vec4_UnitY(), Vec4_UnitZ(), Vec4_Set(3.0f, 4.0f, 5.0f, 1.0f));
    (void)EntityClient_CreateObject(o, world, nullptr, 0, 0, "Prop", nullptr, 2.0f, 0.5f, true, 2.0f);
    ASSERT_EQ(Log().made.size(), 1u);
    const ObjectFacts& item = Log().made[0].object;
    Mat44 back;
    CompactTransform_Unpack(&back, item.transform);
    // Unit axes scaled by 2 must come back with length 2. They get a tolerance because they have
    // been through the packed transform.
    EXPECT_NEAR(Vec4_GetX(Vec4_Length3(back.r[0])), 2.0f, 0.01f);
    EXPECT_NEAR(Vec4_GetX(Vec4_Length3(back.r[2])), 2.0f, 0.01f);
    // The scale must not reach the translation: x stays 3 and does not become 6.
    EXPECT_FLOAT_EQ(Mat44_Get(back, 3, 0), 3.0f);
    EXPECT_FLOAT_EQ(Mat44_Get(back, 3, 2), 5.0f);
    EXPECT_FLOAT_EQ(item.animRate, 2.0f);
    EXPECT_FLOAT_EQ(item.animTime, 0.5f);
    EXPECT_EQ(item.despawnAtEnd, 1);

    // With "go" in front, 61 letters make 63 characters, or 64 bytes with the terminator, and are
    // accepted. One letter more is refused.
    const std::string fits(61, 'a'), tooLong(62, 'a');
    Log().made.clear();
    (void)EntityClient_CreateObject(o, world, nullptr, 0, 0, fits.c_str(), nullptr, 1.0f, 0.0f, false, 1.0f);
    ASSERT_EQ(Log().made.size(), 1u);
    // The hash of the full name shows that the longest accepted name was not shortened either.
    EXPECT_EQ(Log().made[0].object.templateHash, StringHash64NoCase(("go" + fits).c_str()));
    EXPECT_EQ(
        EntityClient_CreateObject(o, world, nullptr, 0, 0, tooLong.c_str(), nullptr, 1.0f, 0.0f, false, 1.0f),
        nullptr);
    EXPECT_EQ(Log().made.size(), 1u) << "never cut into another name";
    // An empty object name is refused as well, although "go" alone would still give a string to
    // hash.
    EXPECT_EQ(EntityClient_CreateObject(o, world, nullptr, 0, 0, "", nullptr, 1.0f, 0.0f, false, 1.0f),
              nullptr);
}

TEST_F(EntityCreators, TheCreatorActionReadsItsPropertiesAtTheOwnersPlace) {
    goGameObject* owner = Object();
    // The x axis is given length 3 so that an owner's own scale can be told from the "Scale"
    // property.
    owner->transform.local = Mat44_FromRows(Vec4_Scale(Vec4_UnitX(), 3.0f), Vec4_UnitY(), Vec4_UnitZ(),
                                            Vec4_Set(1.0f, 2.0f, 3.0f, 1.0f));
    owner->transform.node.Touch();
    EntitySpec spec;
    spec.kind = kEntity_ObjectCreator;
    spec.properties = {{"GOName", Text("Prop")},
                       {"AnimName", Text("!1")},
                       {"Scale", Float(1.0f)},
                       {"TweakName", Text("IO_Box")},
                       {"MarkerID", Int(12)}};
    EntityClient* o = Make(context, spec, true, owner);
    // No object is passed, so the place checked below can only come from the owner.
    EntityClient_ApplyAction(o, nullptr);
    ASSERT_EQ(Log().made.size(), 1u);
    const ObjectFacts& item = Log().made[0].object;
    EXPECT_EQ(item.animIndex, 1);
    EXPECT_EQ(item.controllerKind, 2);
    // The "MarkerID" property ends up as the item's owner key.
    EXPECT_EQ(item.ownerKey, 12u);
    Mat44 back;
    CompactTransform_Unpack(&back, item.transform);
    // With "Scale" 1 the length must be 1; it would be 3 if the owner's axes were taken as they
    // are.
    EXPECT_NEAR(Vec4_GetX(Vec4_Length3(back.r[0])), 1.0f, 0.01f) << "axes normalised";
    EXPECT_FLOAT_EQ(Mat44_Get(back, 3, 1), 2.0f);
}

// --- actions -------------------------------------------------------------------------------

class EntityActions : public EntityCreators {
protected:
    // An object in the first pool whose changes get save marks. Objects in lower pools change
    // without being marked, so tests that expect a mark need this one.
    goGameObject* Savable(goGameObject* parent = nullptr) {
        goGameObject* object = parent != nullptr ? Child(parent) : Object();
        object->poolId = kGoSaveFirstLevelPool;
        return object;
    }
    void TearDown() override {
        // Children leave their parents before the objects go.
        for (auto it = links_.rbegin(); it != links_.rend(); ++it)
            goGameObject_RemoveClient(it->first, it->second);
        // Swapping with a temporary gives the storage back before the base teardown; clear() would
        // keep the capacity.
        std::vector<std::pair<goGameObject*, goGameObject*>>().swap(links_);
        EntityCreators::TearDown();
    }
    goGameObject* Child(goGameObject* parent) {
        goGameObject* child = Object();
        goGameObject_AddClient(parent, child); // a child object is a client of the parent's list 1
        links_.emplace_back(parent, child);
        return child;
    }
    // Parent and child pairs in the order they were linked. Undoing them back to front takes a
    // grandchild off its parent before that parent leaves the root.
    std::vector<std::pair<goGameObject*, goGameObject*>> links_;
    static bool Marked(const goGameObject* o) { return (o->saveWordB & kGoSaveChanged) != 0; }
};

TEST_F(EntityActions, AlphaOneAtOnceIsNoChangeAndLowPoolsAreNeverMarked) {
    EntityClient* vis = Creator(kEntity_VisController, {});
    EntityVisModes modes{};
    goGameObject* object = Savable();
    EntityClient_ApplyVisibility(vis, object, modes);
    EXPECT_FLOAT_EQ(Go_GetAlpha(object), 1.0f);
    EXPECT_FALSE(Marked(object)) << "alpha 1 at time 0 changes nothing";

    modes.alpha = 0.5f;
    EntityClient_ApplyVisibility(vis, object, modes);
    EXPECT_FLOAT_EQ(Go_GetAlpha(object), 0.5f);
    EXPECT_TRUE(Marked(object));
    // Only the switches aspect may be set. The entity's dirty bits sit one place higher than the
    // saved aspect bits, hence the shift down by one before the shift into the aspect field.
    EXPECT_EQ(object->saveWordB & kGoSaveAspectBits, (kEntityDirtySwitches >> 1) << kGoSaveAspectShift);

    goGameObject* low = Object();
    // One below the first saved pool: the alpha still changes, but no mark is set.
    low->poolId = kGoSaveFirstLevelPool - 1;
    EntityClient_ApplyVisibility(vis, low, modes);
    EXPECT_FLOAT_EQ(Go_GetAlpha(low), 0.5f);
    EXPECT_FALSE(Marked(low)) << "pool 17";
}

TEST_F(EntityActions, ChildrenTwoLevelsDownTakeTheSameValues) {
    EntityClient* vis = Creator(kEntity_VisController, {});
    goGameObject* root = Savable();
    goGameObject* child = Savable(root);
    // A chain of three, so that passing the value on to direct children only would fail the test.
    goGameObject* grandchild = Savable(child);
    EntityVisModes modes{};
    modes.alpha = 0.25f;
    EntityClient_ApplyVisibility(vis, root, modes);
    // The first call changes the root alone. The child's alpha must still be 1 here, or the checks
    // after the second call would prove nothing.
    EXPECT_FLOAT_EQ(Go_GetAlpha(child), 1.0f) << "without AffectChildren";
    modes.affectChildren = true;
    EntityClient_ApplyVisibility(vis, root, modes);
    EXPECT_FLOAT_EQ(Go_GetAlpha(child), 0.25f);
    EXPECT_FLOAT_EQ(Go_GetAlpha(grandchild), 0.25f);
    EXPECT_TRUE(Marked(grandchild));
}

TEST_F(EntityActions, ToggledTwiceTheCollisionBitIsBackAndUnbuiltSwitchesChangeNothing) {
    std::vector<int32_t> seams;
    // The hook cannot capture the local vector, so it writes through this static pointer. The
    // pointer is cleared at the end because the vector dies with the test.
    static std::vector<int32_t>* sink = nullptr;
    sink = &seams;
    static const EntityActionHooks hooks = {nullptr, nullptr, [](int32_t which) { sink->push_back(which); }};
    EntityActionHooks_Install(&hooks);
    EntityClient* vis = Creator(kEntity_VisController, {});
    goGameObject* object = Savable();
    // The state bit that the kVis_CameraVolume mode switches, four places above the start of the
    // enabled bits.
    const uint32_t collisionBit = 1u << (kGoStateEnabledShift + 4);
    const uint32_t before = object->state & collisionBit;
    EntityVisModes modes{};
    modes.mode[kVis_CameraVolume] = kGoClientsToggle;
    EntityClient_ApplyVisibility(vis, object, modes);
    EXPECT_NE(object->state & collisionBit, before);
    EntityClient_ApplyVisibility(vis, object, modes);
    EXPECT_EQ(object->state & collisionBit, before);

    EntityVisModes unbuilt{};
    unbuilt.mode[kVis_Collision] = kGoClientsDisable;
    unbuilt.mode[kVis_MovableWithPhysics] = kGoClientsEnable;
    // Cleared so that a mark left by the two toggles cannot be mistaken for one set by the next
    // call.
    object->saveWordB = 0;
    EntityClient_ApplyVisibility(vis, object, unbuilt);
    EXPECT_FALSE(Marked(object));
    // Each of the two switches reports its seam once, collision shape first.
    EXPECT_EQ(seams, (std::vector<int32_t>{kActionSeam_CollisionShape, kActionSeam_Bodies}));
    sink = nullptr;
}

TEST_F(EntityActions, AnAnimatorWithoutAnAnimationClientPlaysNothing) {
    EntityClient* animator = Creator(kEntity_Animator, {{"AnimName", Text("Walk")}});
    goGameObject* object = Savable();
    EntityClient_ApplyAction(animator, object);
    EXPECT_FALSE(Marked(object)) << "no animation client: nothing played";
    EntityClient_ApplyAction(animator, nullptr); // a null object: nothing
}

TEST_F(EntityActions, SmallOperationsOfTheModule) {
    goGameObject* object = Object();
    EXPECT_FALSE(Go_HasZoneCallbacks(object));
    object->state |= kGoStateZoneCallbacks;
    EXPECT_TRUE(Go_HasZoneCallbacks(object));
    EXPECT_FALSE(Go_HasZoneCallbacks(nullptr));
    UIMarkerElement* seven = MarkerOn(object, 7);
    ASSERT_NE(seven, nullptr);
    // Id 1 matches even without a marker element, and id 3 matches an element whose own id is 7.
    // An ordinary id has to be equal, as 7 and 8 show.
    EXPECT_TRUE(Entity_MarkerIdMatches(1, nullptr));
    EXPECT_TRUE(Entity_MarkerIdMatches(3, seven));
    EXPECT_TRUE(Entity_MarkerIdMatches(7, seven));
    EXPECT_FALSE(Entity_MarkerIdMatches(8, seven));
    EXPECT_EQ(Align_Up(16, 0), 0u);
    // The alignment comes first and the value second: 17 rounds up to 32, while 0 and 24 are
    // already multiples and stay as they are.
    EXPECT_EQ(Align_Up(16, 17), 32u);
    EXPECT_EQ(Align_Up(8, 24), 24u);
}

TEST(EntityTeamRelation, KindsAndTeamsAgainstThePlayersTeam) {
    struct Case {
        int32_t kind, team, player, relation;
    };
    // Equal teams give 4, for kind 0 as for kind 3, and kind 0 with another team gives -1. With
    // team -1 the kind makes the difference: kind 1 gives 2, kinds 2 and 4 give -1.
    const Case cases[] = {{2, -1, 1, -1}, {4, -1, 1, -1}, {0, 3, 1, -1}, {0, 1, 1, 4},
                          {1, -1, 1, 2},  {3, 9, 9, 4},   {0, 2, 9, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(Entity_TeamRelation(c.kind, c.team, c.player), c.relation) << c.kind << " " << c.team;
}

// A wave creature's death through the wave tables' hooks: the creature goes from the tables, one
// alive fewer, and a wave that counts deaths is done at its threshold.
EnemyWaveEntry g_wave{};
int g_forgotten = 0;
// Only its address matters: the lookup hook knows the wave creature by pointer, and `other` below
// has the same value but another address.
const int g_waveCreature = 0;

TEST(WaveCountDeath, AWaveCountingDeathsIsDoneAtItsThresholdAndOnlyWaveCreaturesCount) {
    static const EntityCreatorHooks hooks = {
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        [](const void* creature) { return creature == &g_waveCreature ? &g_wave : nullptr; },
        [](const void*) { ++g_forgotten; },
    };
    EntityCreatorHooks_Install(&hooks);
    struct Case {
        // The members used here are, in order: created, alive, whether deaths count, the death
        // threshold and done. In the first row alive drops from 3 to 2, so 5 - 2 = 3 are dead,
        // which reaches the threshold of 3.
        EnemyWaveEntry before;
        int32_t alive;
        bool done;
    } const cases[] = {
        {{5, 3, 1, 3, false}, 2, true},  // 5 made, 3 dead: the threshold
        {{5, 4, 1, 3, false}, 3, false}, // 2 dead
        {{5, 3, 0, 3, false}, 2, false}, // a wave that does not count deaths
        {{5, 3, 1, 0, false}, 2, false}, // no threshold
        {{5, 0, 1, 3, false}, 0, true},  // none alive left to lose
    };
    for (const Case& c : cases) {
        // The call changes the entry, so it works on a copy and the row keeps its starting values
        // for the messages.
        g_wave = c.before;
        g_forgotten = 0;
        EXPECT_TRUE(Wave_CountDeath(&g_waveCreature));
        // The last row starts with none alive and must stay at 0 instead of going to -1. Its 5
        // dead are past the threshold, so the wave is done.
        EXPECT_EQ(g_wave.alive, c.alive) << c.before.created << "/" << c.before.alive;
        EXPECT_EQ(g_wave.done, c.done) << c.before.created << "/" << c.before.alive;
        EXPECT_EQ(g_forgotten, 1) << "out of the lookup tables";
    }
    const int other = 0;
    g_forgotten = 0;
    EXPECT_FALSE(Wave_CountDeath(&other)) << "in no wave";
    EXPECT_FALSE(Wave_CountDeath(nullptr));
    // A creature in no wave, or a null one, must not touch the lookup tables.
    EXPECT_EQ(g_forgotten, 0);
    EntityCreatorHooks_Install(nullptr);
    EXPECT_FALSE(Wave_CountDeath(&g_waveCreature)) << "no wave tables";
}

} // namespace
