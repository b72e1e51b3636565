// What the frame hands the material effects: the soldiers' switches and surface overrides that
// switch computation reads, and character actions run as hit-intensity entries on the source or
// the target.
#include "app/frame/material_fx_frame.h"

#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/go_pool.h"
#include "lua/api/audio/material_fx_actions.h"
#include "render/fx/mfx/fx_action_defaults.h"
#include "render/fx/mfx/mfx_requests.h"
#include "render/fx/mfx/mfx_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace gotest;

namespace material_fx_frame_test {
namespace {

constexpr int32_t kPool = 31;
constexpr uint64_t kStone = 0x5701, kMoss = 0x3055, kSand = 0x5A4D;

struct Raised {
    goGameObject* object;
    MaterialFxAction action;
};
// The applyIntensity hook captures nothing, so its results land in this namespace-level list. It
// must be cleared before each check.
std::vector<Raised> g_raised;

// Adds an object pool and recording effect hooks to the creature world, so requests can name real
// objects by id and the raised actions can be read back.
class MaterialFxFrameTest : public CreatureWorld {
protected:
    void SetUp() override {
        CreatureWorld::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so this one has to
        // check for it and stop as well.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(GameObjectPool_CreateWithId(kPool));
        Pools({"goSoldier", "tFlyingSystem"}, 2);
        MaterialFxFrame_Install();
        MaterialFxOps fx;
        // A fixed draw keeps the results repeatable.
        fx.random = [] { return 0.5f; };
        fx.applyIntensity = [](goGameObject* object, const MaterialFxAction& action, const PlacementDesc&) {
            g_raised.push_back({object, action});
        };
        MaterialFxOps_Set(&fx);
        mfx_SetFrame(1.0f / 30, false);
        mfx_Reset();
        g_raised.clear();
    }
    void TearDown() override {
        mfx_Reset();
        mfx_SetTables(nullptr, {nullptr, nullptr}, nullptr, {nullptr, nullptr});
        mfx_SetHooks(nullptr);
        mfx_SetGlobalPackage(nullptr);
        MaterialFxOps_Set(nullptr);
        MaterialFx_SetQueue(nullptr);
        // Objects leave the pool while it still exists; the pool id is released after that, and
        // the base world goes last.
        for (goGameObject* object : registered_) GameObjectPool_Unregister(object);
        registered_.clear();
        GameObjectPool_ReleaseId(kPool, false);
        CreatureWorld::TearDown();
    }
    // Returns the id that requests carry as source or target, and remembers the object so that
    // TearDown can take it out of the pool.
    uint64_t Register(goGameObject* object) {
        EXPECT_TRUE(GameObjectPool_Register(object, kPool, nullptr));
        registered_.push_back(object);
        return GameObjectId_Of(object);
    }
    std::vector<goGameObject*> registered_;
};

// Zero marks an empty switch slot. The others keep their order, so a caller can also check the
// sorting.
std::vector<int16_t> SwitchesOf(const mfxRequest& request) {
    std::vector<int16_t> out;
    for (int16_t id : request.switches)
        if (id != 0) out.push_back(id);
    return out;
}

TEST_F(MaterialFxFrameTest, SwitchComputationReadsTheSoldiersSwitchesAndTheStruckOnesOverrides) {
    goSoldier* struck = MakeSoldier("Struck");
    goSoldier* striker = MakeSoldier("Striker");
    ASSERT_NE(struck, nullptr);
    ASSERT_NE(striker, nullptr);
    struck->mfxSwitches[0] = 701;
    // A pair reads as from, to. The hit's stone does not match pair 0 (sand to moss) and becomes
    // sand at pair 1 (stone to sand). A second pass, or the pairs in the other order, would end at
    // moss.
    struck->mfxOverrides[0][0] = kSand;
    struck->mfxOverrides[0][1] = kMoss;
    struck->mfxOverrides[1][0] = kStone;
    struck->mfxOverrides[1][1] = kSand;
    struck->mfxOverrideCount = 2;
    // Given out of order, so that the expected 701, 702, 703 shows a sort and not just an append.
    striker->mfxSwitches[0] = 703;
    striker->mfxSwitches[1] = 702;
    striker->mfxOverrides[0][0] = kStone; // the striker's own overrides are not applied
    striker->mfxOverrides[0][1] = kMoss;
    striker->mfxOverrideCount = 1;
    const uint64_t struckId = Register(struck->gameObject);
    const uint64_t strikerId = Register(striker->gameObject);
    const uint64_t propId = Register(Make("Prop"));

    mfxRequest hit{};
    hit.target = struckId;
    hit.source = strikerId;
    hit.material = kStone;
    mfx_ComputeSwitches(&hit);
    EXPECT_EQ(hit.material, kSand) << "one pass over the pairs in order: the sand a later pair gives stays";
    EXPECT_EQ(SwitchesOf(hit), (std::vector<int16_t>{701, 702, 703}))
        << "both soldiers' non-zero switches, sorted; no character-type switch (not even 575)";

    // Objects that are no soldier add nothing and keep the surface.
    mfxRequest prop{};
    prop.target = propId;
    prop.source = propId;
    prop.material = kStone;
    mfx_ComputeSwitches(&prop);
    EXPECT_EQ(prop.material, kStone);
    EXPECT_TRUE(SwitchesOf(prop).empty());

    // An override count beyond the record is held to it.
    struck->mfxOverrideCount = 99;
    // The source stays zero here, so the override can come only from the struck soldier.
    mfxRequest again{};
    again.target = struckId;
    again.material = kStone;
    mfx_AddCreatureSwitches(&again);
    EXPECT_EQ(again.material, kSand);
}

// A master table whose root runs one character action for every request.
struct CharacterTree {
    // The switch, the action and the pointer array sit in one object, so that the pointers between
    // them fall inside the byte range View returns. A copy would still point into the original, so
    // the tree has to be used where it was built.
    dc::tMFXSwitch root{};
    dc::tFXAct_CharacterFX action{};
    dc::tFXAction* actions[1] = {};
    CharacterTree() {
        action.ActType = kActCharacterFX;
        action.InheritanceType = 1;
        // An _IsNull flag of 1 makes a field count as unset, whatever value it holds.
        action.LODDistance_IsNull = 1;
        actions[0] = &action;
        root.Payload.Action.Set(actions, 1);
    }
    WadDataView View() const {
        // The end is one past the object, so the range covers every member.
        return {reinterpret_cast<const uint8_t*>(this), reinterpret_cast<const uint8_t*>(this + 1)};
    }
};

// Drives the whole path: a queued request, the update that walks the master table, the character
// action, and the intensity entry that reaches the recording hook.
TEST_F(MaterialFxFrameTest, CharacterActionsRaiseTheChosenObjectsParameters) {
    goGameObject* source = Make("Blade");
    goGameObject* target = Make("Victim");
    const uint64_t sourceId = Register(source), targetId = Register(target);
    // Builds a request between the two registered objects. Its position has w 1 and its direction
    // w 0.
    auto request = [&](int16_t kind) {
        mfxRequest r{};
        r.vectors[0] = Vec4_Set(0.0f, 1.0f, 0.0f, 1.0f);
        r.vectors[1] = Vec4_Set(0.0f, 1.0f, 0.0f, 0.0f);
        r.source = sourceId;
        r.target = targetId;
        r.joint = -1;
        // The request's kind travels as a switch id in the first slot.
        r.switches[0] = kind;
        return r;
    };

    // One row holds a function that fills a fresh action, followed by the values the raised entry
    // must carry.
    struct Case {
        const char* what;
        void (*fill)(dc::tFXAct_CharacterFX* a);
        bool onTarget;
        uint8_t mode, group;
        uint32_t mask;
        bool self;
        uint8_t throwables;
        float intensity;
    };
    const Case cases[] = {
        {"every field set",
         [](dc::tFXAct_CharacterFX* a) {
             // Mask and region are both set, and the expected mask is the full 0x30, not the 0x10
             // that region 4 alone would give.
             a->Target = 1, a->Mode = 1, a->Layer = 2, a->RegionMask = 0x30, a->RegionID = 4;
             a->ApplyOnObject = 1, a->Attachment = 1, a->Value = 0.4f;
         },
         true, 1, 2, 0x30, true, 1, 0.4f},
        {"unset fields: the source, set mode, the one region as the mask",
         [](dc::tFXAct_CharacterFX* a) {
             a->Target_IsNull = a->Mode_IsNull = a->RegionMask_IsNull = a->ApplyOnObject_IsNull = 1;
             a->Attachment_IsNull = a->Value_IsNull = 1;
             // With the mask unset, region 9 becomes the mask 1 << 9, which is 0x200.
             a->Layer = 5, a->RegionID = 9;
         },
         false, 0, 5, 1u << 9, false, 0, 0.0f},
        {"no mask and no region: no parameters",
         [](dc::tFXAct_CharacterFX* a) {
             // An entry is still raised in this case. Only its mask and group are zero, while the
             // intensity of 1 goes through.
             a->RegionMask_IsNull = a->RegionID_IsNull = a->Layer_IsNull = 1;
             a->Value = 1.0f;
         },
         false, 0, 0, 0, false, 0, 1.0f},
    };
    for (const Case& c : cases) {
        // A new tree for each row, so no flag or value set by an earlier row carries over.
        CharacterTree tree;
        c.fill(&tree.action);
        mfx_SetTables(nullptr, {nullptr, nullptr}, &tree.root, tree.View());
        g_raised.clear();
        // The counter runs on across rows and tests, so only its growth is compared.
        const uint32_t before = MaterialFxFrame_Stats().characterActions;
        mfx_QueueRequest(request(kMfxOneShot));
        mfx_Update(1.0f / 30, false);
        ASSERT_EQ(g_raised.size(), 1u) << c.what;
        EXPECT_EQ(MaterialFxFrame_Stats().characterActions - before, 1u) << c.what;
        const MaterialFxAction& a = g_raised[0].action;
        EXPECT_EQ(g_raised[0].object, c.onTarget ? target : source) << c.what;
        EXPECT_EQ(a.kind, kMfxHitIntensity) << c.what;
        EXPECT_EQ(a.mode, c.mode) << c.what;
        EXPECT_EQ(a.group, c.group) << c.what;
        EXPECT_EQ(a.mask, c.mask) << c.what;
        EXPECT_EQ(a.self, c.self) << c.what;
        EXPECT_EQ(a.throwablesFilter, c.throwables) << c.what;
        EXPECT_FLOAT_EQ(a.intensity, c.intensity) << c.what;
        // The tree ends with this pass of the loop, so the tables must let go of it first.
        mfx_SetTables(nullptr, {nullptr, nullptr}, nullptr, {nullptr, nullptr});
    }

    // A target that is gone leaves the placement unresolved: nothing is raised.
    CharacterTree tree;
    mfx_SetTables(nullptr, {nullptr, nullptr}, &tree.root, tree.View());
    g_raised.clear();
    mfxRequest orphan = request(kMfxOneShot);
    // Flipping bit 20 gives an id that no longer names the registered target. The action itself
    // would act on the source, which is still there, so this shows that a lost target alone is
    // enough to stop it.
    orphan.target = targetId ^ (uint64_t{1} << 20);
    mfx_QueueRequest(orphan);
    mfx_Update(1.0f / 30, false);
    EXPECT_TRUE(g_raised.empty());
}

} // namespace
} // namespace material_fx_frame_test
