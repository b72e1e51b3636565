// Kept level items coming back after their level is rebuilt: a breakable's state written into
// the level's stream and given back to the breakable of the same identity as the stream is read,
// and a material item found again by its GUID in the level's package, its animation with it.
#include "anim/anm_client.h"
#include "anim/anm_server.h"
#include "app/services/world/save_capture_services.h"
#include "app/streaming/level_capture.h"
#include "core/memory/heap_stack.h"
#include "core/system/save_bit_stream.h"
#include "core/text/hash_id_tree.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_save_marks.h"
#include "gameobjects/kinds/go_breakable.h"
#include "gameobjects/tests/go_package_fixture.h"
#include "render/dx11/dx_shader.h"
#include "render/ren/materials/ren_custom_targets.h"
#include "render/ren/materials/ren_material.h"
#include "render/ren/materials/ren_material_server.h"
#include "render/ren/materials/tests/ren_material_package_fixture.h"
#include "render/ren/materials/tests/ren_material_records.h"
#include "save/level_save_slot.h"
#include "save/level_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Both fixtures free this same slot in TearDown, so a test has to place its level here and nowhere
// else.
constexpr uint32_t kSlot = 3;

// The slot table is set up first, because LevelSaveSlot_Place needs a slot to fill. A failed
// ASSERT_TRUE leaves only this helper, not the test that called it.
void PlaceInSlot(wadContext* wad) {
    ASSERT_TRUE(LevelSaveSlots_Init(Mem_GetRootHeap()));
    LevelSaveSlot_Place(kSlot, wad, -1, 41);
}

// Walks the level's path tree from its first node and compares exact names, so the first match
// wins. The walk ends at the tree's Nil node, not at a null pointer, and an unknown name gives
// nullptr.
goGameObject* ObjectNamed(wadContext* wad, const char* name) {
    for (HashIdNode* n = HashIdTree_First(&wad->objectsByPath); n != HashIdTree_Nil(); n = HashIdTree_Next(n))
        if (std::strcmp(static_cast<goGameObject*>(n->value)->GetName(), name) == 0)
            return static_cast<goGameObject*>(n->value);
    return nullptr;
}

/// The slot's lists through the level stream and back, as a rebuilt level reads them.
bool WriteAndReadBack(LevelSaveSlot* slot) {
    // 4096 words make a 16 KiB buffer, static to keep it off the stack. Bits of an earlier call
    // may remain in it, which is harmless as the reader is limited to the bytes just written.
    static uint32_t words[4096];
    SaveBitWriter out(words, sizeof words);
    if (!SaveLists_Write(slot, out)) return false;
    const uint32_t bytes = out.Finish();
    // The slot is emptied between writing and reading, so whatever the lists hold afterwards came
    // from the stream. Item pointers taken before this call must not be used after it.
    LevelSaveSlot_Reset(slot);
    SaveBitReader in(words, bytes);
    return SaveLists_Read(slot, in);
}

// Owns the breakables bound to the package's objects and installs the hooks through which
// SaveLists_Read hands each saved state to its breakable. The test therefore makes no resolve call
// of its own after the read, unlike the material tests below.
class BreakableRestoreTest : public gotest::GoServerTest {
protected:
    void SetUp() override {
        GoServerTest::SetUp();
        LevelRestore_InstallStreamHooks();
    }
    void TearDown() override {
        for (auto& b : breakables_) {
            // The object outlives its breakable here, so its controller pointer is cleared before
            // the breakable is deleted. Otherwise the base TearDown would work on objects that
            // point at freed memory.
            if (b->gameObject != nullptr) b->gameObject->controller = nullptr;
            b.reset();
        }
        LevelSaveSlot_Free(kSlot);
        // The hooks are global, so they are taken out again before the next test runs.
        LevelStream_InstallHooks(nullptr);
        GoServerTest::TearDown();
    }
    // The returned pointer stays valid while more breakables are bound: the vector may move its
    // unique_ptr elements, but not the breakables they own.
    goBreakable* Bind(goGameObject* object) {
        breakables_.push_back(std::make_unique<goBreakable>(object));
        breakables_.back()->Init(object, 0, nullptr);
        return breakables_.back().get();
    }
    std::vector<std::unique_ptr<goBreakable>> breakables_;
};

TEST_F(BreakableRestoreTest, ABreakablesSavedStateComesBackToTheObjectOfItsIdentity) {
    const char* names[] = {"GO_Pot", "GO_Jar", "GO_Urn", "GO_Vase"};
    wadContext* wad = LoadAndConstruct(LevelPackage([&](tools::WadWriter& w) {
        w.BeginChildren().ClientParm("CXT_Pots", gotest::G(0x200), gotest::ContextRecord());
        // Each object gets a GUID of its own, 0x211, 0x221, 0x231 and 0x241 for the four names,
        // apart from the context's 0x200.
        for (uint32_t i = 0; i < std::size(names); ++i)
            w.ClientParm(names[i], gotest::G(0x211 + 16 * i), gotest::InstanceRecord(names[i]));
        w.EndChildren();
    }));
    ASSERT_NE(wad, nullptr);
    PlaceInSlot(wad);
    LevelSaveSlot* slot = LevelSaveSlot_Get(kSlot);
    goGameObject* objects[std::size(names)] = {};
    goBreakable* pots[std::size(names)] = {};
    for (uint32_t i = 0; i < std::size(names); ++i) {
        objects[i] = ObjectNamed(wad, names[i]);
        ASSERT_NE(objects[i], nullptr) << names[i];
        EXPECT_EQ(SaveIdentity_FindObject(wad, SaveIdentity_OfObject(objects[i])), objects[i])
            << names[i] << " is found by its identity";
        pots[i] = Bind(objects[i]);
    }
    // An identity that no object has and a missing level both give nullptr.
    EXPECT_EQ(SaveIdentity_FindObject(wad, 0x1234), nullptr);
    EXPECT_EQ(SaveIdentity_FindObject(nullptr, SaveIdentity_OfObject(objects[0])), nullptr);

    // Broken and hidden; disposed; broken but made by a level entity (its entity saves it);
    // broken, then kept out of saves once its item was made.
    pots[0]->stateFlags = kBreakableBroken | kBreakableHidden;
    pots[1]->stateFlags = kBreakableDisposed;
    pots[2]->stateFlags = kBreakableBroken | kBreakableFromLevelEntity;
    pots[3]->stateFlags = kBreakableBroken;
    for (goGameObject* object : objects) SaveCaptureServices_SyncBreakable(object);
    // The three items belong to pots 0, 1 and 3.
    ASSERT_EQ(SaveList_Count(&slot->breakableList), 3u) << "the level entity's breakable has no item";
    // Items of breakables that were saved and since passed to a level entity or out of saves.
    pots[2]->stateFlags = kBreakableBroken;
    // Without the level entity flag the same breakable does get an item, the fourth.
    SaveCaptureServices_SyncBreakable(objects[2]);
    ASSERT_EQ(SaveList_Count(&slot->breakableList), 4u);
    // The flag returns only after the item exists, so the stream carries a state that this
    // breakable must not take. The exclusion mark on object 3 below sets up the same case through
    // the object's save word.
    pots[2]->stateFlags = kBreakableFromLevelEntity;
    objects[3]->saveWordA |= kGoSaveExcludedA;

    // The level is rebuilt: every breakable intact, other flags kept.
    constexpr uint8_t kOther = kBreakablePhysicsDriven;
    // Wipes the broken, hidden and disposed flags, so any found after the read were restored.
    // kOther is set on all four to show that restoring adds to the flags and does not replace
    // them.
    for (goBreakable* b : pots) {
        b->stateFlags = uint8_t((b->stateFlags & kBreakableFromLevelEntity) | kOther);
        b->savedBits = 0;
    }
    ASSERT_TRUE(WriteAndReadBack(slot));
    // All four items stay in the list, including the two whose state is not applied.
    EXPECT_EQ(SaveList_Count(&slot->breakableList), 4u);

    // One row for each pot. Broken and hidden together give saved bits 0b101, disposed gives
    // 0b010. The last two rows keep just the flags set before the read, without
    // kBreakableSavedStateHeld, because their items are passed over.
    struct Expected {
        uint8_t flags;
        uint8_t savedBits;
    } expected[] = {
        {kOther | kBreakableBroken | kBreakableHidden | kBreakableSavedStateHeld, 0b101},
        {kOther | kBreakableDisposed | kBreakableSavedStateHeld, 0b010},
        {kOther | kBreakableFromLevelEntity, 0},
        {kOther, 0},
    };
    for (uint32_t i = 0; i < std::size(names); ++i) {
        EXPECT_EQ(pots[i]->stateFlags, expected[i].flags) << names[i];
        EXPECT_EQ(pots[i]->savedBits, expected[i].savedBits) << names[i];
    }
}

// Installs the three functions that material items use to find a material, read its animation and
// apply it again, and removes them before the slot and the package fixture go.
class MaterialRestoreTest : public rentest::MaterialPackageTest {
protected:
    void SetUp() override {
        MaterialPackageTest::SetUp();
        // Static, because the installed pointer is used long after SetUp has returned.
        static constexpr MaterialSaveHooks kHooks{&SaveCaptureServices_FindMaterial,
                                                  &SaveCaptureServices_MaterialAnimation,
                                                  &SaveCaptureServices_ApplyMaterialAnimation};
        MaterialSave_InstallHooks(&kHooks);
    }
    void TearDown() override {
        MaterialSave_InstallHooks(nullptr);
        LevelSaveSlot_Free(kSlot);
        MaterialPackageTest::TearDown();
    }
};

TEST_F(MaterialRestoreTest, AMaterialItemFindsItsMaterialAgainByItsGuid) {
    const tools::WadGuid psGuid = tools::MakeGuid(0x2000, 1, 0, 2); // the pixel shader's record
    tools::WadWriter w;
    w.BeginScope("WAD_R_Lake", 2u << 20, 8)
        .BeginChildren()
        .WadParm("WAD_R_Lake", tools::MakeGuid(0x1000, 1, 2, 3), 7, 4, {{10, 1, 0, 2}, {10, 0, 2, 2}});
    w.ClientParm("", {}, restest::Record(10, 0, 0, true)).EndChildren();
    w.BeginContext("WAD_R_Lake");
    rentest::WriteMaterialWithShaders(w, "Water", "MAT_Water", rentest::MaterialBytes{}.Build());
    w.EndScope();
    Write("R_Lake", w);
    wadContext* wad = LoadSync("R_Lake");
    ASSERT_NE(wad, nullptr);
    auto* water = static_cast<renMaterialClientParm*>(wadContext::LookupByName(wad, "MAT_Water"));
    ASSERT_NE(water, nullptr);
    renMaterial* shared = water->sharedInstance;
    ASSERT_NE(shared, nullptr);
    PlaceInSlot(wad);
    LevelSaveSlot* slot = LevelSaveSlot_Get(kSlot);

    // The water, and a client whose GUID names a shader record, not a material.
    Material_SaveListItem* item = Material_Add(slot, shared);
    ASSERT_NE(item, nullptr);
    // This item is made from the w word of the shader's GUID alone. It is appended after the
    // water's item, and the checks on back[0] and back[1] rely on that order.
    auto* stranger = new Material_SaveListItem(psGuid.w);
    ASSERT_NE(stranger, nullptr);
    slot->materialList.Append(stranger);
    Material_CaptureAnim(item);
    EXPECT_EQ(item->animRate, 1.0f) << "a material without animation keeps the neutral state";
    // This material has no animation to capture, so the values are written into the item by hand.
    // They differ from the neutral state and show that the stream carries them; 2.5 and 0.25 are
    // exact in binary, so they can be compared for equality.
    item->animTime = 2.5f;
    item->animParamA = 0.25f;
    item->animMode = 3;
    item->playing = 1;

    ASSERT_TRUE(WriteAndReadBack(slot));
    ASSERT_EQ(SaveList_Count(&slot->materialList), 2u);
    // Materials are looked up in the pushed context, so the level's package has to be on top
    // during the resolve. The same call after the pop finds 0.
    wads->PushContext(wad);
    EXPECT_EQ(Material_ResolveAll(slot), 1u);
    wads->PopContext();
    // The list is walked again because the items read back are new objects, not the ones added
    // above.
    std::vector<Material_SaveListItem*> back;
    slot->materialList.ForEach(
        [&](SaveListItem* i) { back.push_back(static_cast<Material_SaveListItem*>(i)); });
    EXPECT_EQ(back[0]->material, shared);
    EXPECT_EQ(back[0]->resolved, 1u);
    EXPECT_EQ(back[0]->animTime, 2.5f);
    EXPECT_EQ(back[0]->animParamA, 0.25f);
    EXPECT_EQ(back[0]->animMode, 3u);
    EXPECT_EQ(back[0]->playing, 1u);
    EXPECT_EQ(back[1]->material, nullptr) << "a shader record is no material";
    EXPECT_EQ(back[1]->resolved, 0u);

    EXPECT_EQ(Material_ResolveAll(slot), 0u) << "outside the level's package nothing is found";
    Destroy(wad);
}

// Follows an animation all the way round: set on the shared instance, captured into the item, sent
// through the stream, replaced on the instance, then put back by the resolve.
TEST_F(MaterialRestoreTest, AMaterialsAnimationComesBackWithIt) {
    auto* animation = new anmServer; // the server table deletes it
    // Registered before LoadSync, since the package holds records for this server.
    animation->Register();
    rentest::MaterialBytes glowing;
    glowing.flags = kMatFlagAnimated;
    tools::WadWriter w;
    w.BeginScope("WAD_R_Lamp", 2u << 20, 8)
        .BeginChildren()
        .WadParm("WAD_R_Lamp", tools::MakeGuid(0x1000, 1, 2, 4), 7, 6,
                 {{10, 1, 0, 2}, {10, 0, 2, 2}, {kAnmServerId, 0, 4, 2}});
    w.ClientParm("", {}, restest::Record(10, 0, 0, true));
    w.ClientParm("", {}, restest::Record(kAnmServerId, 0, 0, true)).EndChildren();
    w.BeginContext("WAD_R_Lamp");
    rentest::WriteMaterialWithShaders(w, "Lamp", "MAT_Lamp", glowing.Build(), [](tools::WadWriter& m) {
        m.ClientParm("ANM_Lamp", tools::MakeGuid(0x2000, 1, 0, 4), rentest::GlowSetRecord());
    });
    w.EndScope();
    Write("R_Lamp", w);
    wadContext* wad = LoadSync("R_Lamp");
    ASSERT_NE(wad, nullptr);
    auto* lamp = static_cast<renMaterialClientParm*>(wadContext::LookupByName(wad, "MAT_Lamp"));
    ASSERT_NE(lamp, nullptr);
    renMaterial* shared = lamp->sharedInstance;
    ASSERT_NE(shared, nullptr);
    ASSERT_NE(shared->animationClient, nullptr) << "the shared instance plays the definition's set";
    PlaceInSlot(wad);
    LevelSaveSlot* slot = LevelSaveSlot_Get(kSlot);

    // In order: animation, play time 1.5, a pair of floats, speed 0.5, playback rate 2, mode 2 and
    // active 1. The state set later differs in animation, time, speed, rate and mode, so a restore
    // that did nothing would show.
    const renMaterialAnimState playing{StringHash64NoCase("pulse"), 1.5f, {1.0f, 0.0f}, 0.5f, 2.0f, 2, 1};
    {
        svrImmediateScope immediate;
        ASSERT_TRUE(shared->SetAnimState(playing));
    }
    Material_SaveListItem* item = Material_Add(slot, shared);
    ASSERT_NE(item, nullptr);
    // The item carries only what it captured, so this comes after the state is set and before the
    // lists are written.
    Material_CaptureAnim(item);
    ASSERT_TRUE(WriteAndReadBack(slot));
    // The level runs on: another animation at another time.
    {
        svrImmediateScope immediate;
        ASSERT_TRUE(shared->SetAnimState({StringHash64NoCase("glow"), 0.25f, {1.0f, 0.0f}, 1.0f, 1.0f, 1, 1}));
    }
    wads->PushContext(wad);
    {
        svrImmediateScope immediate;
        // The resolve both finds the material and applies the item's animation to it, so it runs
        // in the immediate scope as the SetAnimState calls do, with the level's context pushed.
        EXPECT_EQ(Material_ResolveAll(slot), 1u);
    }
    wads->PopContext();
    renMaterialAnimState back{};
    // Read from the shared instance and not from the item, which proves that the state reached the
    // material.
    ASSERT_TRUE(shared->GetAnimState(&back));
    EXPECT_EQ(back.animationId, playing.animationId);
    EXPECT_EQ(back.playTime, 1.5f);
    EXPECT_EQ(back.speed, 0.5f);
    EXPECT_EQ(back.playbackRate, 2.0f);
    EXPECT_EQ(back.mode, 2u);
    EXPECT_EQ(back.active, 1);
    Destroy(wad);
}

} // namespace
