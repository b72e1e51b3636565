// Effect triggers over the four views with recording doubles: the weight and priority rules,
// combat-scaled triggers at factor 0, mode 4 blending without switching objects, views sharing a
// chain index (the main view, last in the list, wins), the sort by max weight, and packages that
// are no longer active.
#include "gameplay/camera/camera_effect_triggers.h"

#include "framework/schema/schema_types.h"
#include "gameobjects/tests/go_test_support.h"
#include "gameplay/camera/camera_view.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Blend {
    const dc::tEffectParm* record;
    float weight;
    int32_t priority;
    bool force;
};

struct Doubles {
    // Hits by the gathering view's camera x: one list per position.
    std::vector<std::pair<float, std::vector<collision::OverlapEntry>>> hitsAt;
    std::vector<Blend> blends;
    int switches = 0;
    std::vector<goGameObject*> lastOn, lastOff;
    static std::vector<goGameObject*> Of(const fxEffectTriggerSet& set) {
        return std::vector<goGameObject*>(set.objects, set.objects + set.count);
    }
    dc::tEffectParm records[3]{};
    wadContext* inactive = nullptr;
    uint64_t dictionaryKey = 0;
};
Doubles* g = nullptr;

wadContext* Package(int i) {
    return reinterpret_cast<wadContext*>(uintptr_t(0x1000 * i));
}
goGameObject* Object(int i) {
    return reinterpret_cast<goGameObject*>(uintptr_t(0x100 * i));
}

const fxEffectTriggerServices kDoubles = {
    [](const float point[4], collision::OverlapCollector* hits) {
        for (const auto& [x, list] : g->hitsAt)
            if (x == point[0])
                for (const collision::OverlapEntry& e : list) hits->entries[hits->count++] = e;
        return hits->count;
    },
    [](const camera::View&) { return false; },
    [](const camera::View&) { return true; },
    [](collision::OverlapCollector*) { return false; },
    [](wadContext*, const goGameObject*, uint64_t key) -> const void* {
        return key == g->dictionaryKey && key != 0 ? &g->dictionaryKey : nullptr;
    },
    [](wadContext* package, uint64_t key, wadContext** foundIn) -> const dc::tEffectParm* {
        *foundIn = package;
        return key >= 1 && key <= 3 ? &g->records[key - 1] : nullptr;
    },
    [](const wadContext* package) { return package != g->inactive; },
    [](const dc::tEffectParm* record, float weight, int32_t priority, bool force) {
        g->blends.push_back({record, weight, priority, force});
    },
    [](const void*, void (*add)(goGameObject*, void*), void* user) {
        add(Object(1), user);
        add(Object(2), user);
        add(Object(1), user); // once per set
    },
    [](const fxEffectTriggerSet& on, const fxEffectTriggerSet& off, const fxEffectTriggerSet&,
       const fxEffectTriggerSet&) {
        ++g->switches;
        g->lastOn = Doubles::Of(on);
        g->lastOff = Doubles::Of(off);
    },
};

collision::OverlapEntry Hit(uint64_t key, float maximum, int32_t priority, bool combat = false,
                            int package = 1) {
    collision::OverlapEntry e{};
    e.contextOwner = Package(package);
    e.key = key;
    e.word = uint32_t(priority);
    e.maximum = maximum;
    e.product = 1.0f;
    e.sum = 0.0f;
    e.copiedByte = combat ? 1 : 0;
    return e;
}

class EffectTriggerTest : public gotest::GameObjectTest {
protected:
    void SetUp() override {
        GameObjectTest::SetUp();
        g = &doubles;
        fxEffectTrigger_SetServices(&kDoubles);
        camera::View_Fade() = camera::ViewFade{};
        ASSERT_TRUE(camera::View::CreateDefaultViews());
        // Only the main view gathers unless a test enables others; each view at its own x.
        for (int i = 0; i < camera::kViewTableSize; ++i) {
            camera::GetView(i)->Enabled = i == 1;
            camera::GetView(i)->CameraMatrix.r[3] = Vec4_Set(float(10 * i), 0, 0, 1);
        }
        doubles.records[0].Priority = 40;
        doubles.records[1].Priority = 50;
    }
    void TearDown() override {
        camera::View::DestroyDefaultViews();
        fxEffectTrigger_SetServices(nullptr);
        fxEffectTrigger_RequestRefresh();
        g = nullptr;
        GameObjectTest::TearDown();
    }
    static void Refresh() {
        fxEffectTrigger_RequestRefresh();
        fxEffectTrigger_Update();
    }
    Doubles doubles;
};

TEST_F(EffectTriggerTest, BlendsTakeTheirWeightAndPriorityAndCombatScaling) {
    collision::OverlapEntry summed = Hit(2, 0.25f, 7);
    summed.sum = 0.5f;
    summed.product = 0.5f;
    doubles.hitsAt = {{10.0f, {Hit(1, 0.9f, kEffectTriggerOwnPriority), summed, Hit(1, 0.6f, 3, true)}}};
    Refresh();
    // Sorted by increasing max weight: the summed one, the combat one, the own-priority one.
    ASSERT_EQ(doubles.blends.size(), 3u);
    EXPECT_EQ(doubles.blends[0].record, &doubles.records[1]);
    EXPECT_FLOAT_EQ(doubles.blends[0].weight, (0.5f + 0.25f) * 0.5f);
    EXPECT_EQ(doubles.blends[0].priority, 7);
    EXPECT_EQ(doubles.blends[1].weight, 0.0f) << "combat-scaled at factor 0 still starts, with weight 0";
    EXPECT_EQ(doubles.blends[1].priority, 3);
    EXPECT_FLOAT_EQ(doubles.blends[2].weight, 0.9f);
    EXPECT_EQ(doubles.blends[2].priority, 40) << "0x80000000: the record's own priority";
    EXPECT_FALSE(doubles.blends[2].force);

    // Between refreshes the entries are evaluated again each frame, with the current factor.
    camera::View_Fade().output = 0.5f;
    doubles.blends.clear();
    doubles.hitsAt.clear(); // no gathering without a refresh
    fxEffectTrigger_Update();
    ASSERT_EQ(doubles.blends.size(), 3u);
    EXPECT_FLOAT_EQ(doubles.blends[1].weight, 0.3f);
    // A package that is no longer active is skipped; its entries stay.
    doubles.inactive = Package(1);
    doubles.blends.clear();
    fxEffectTrigger_Update();
    EXPECT_TRUE(doubles.blends.empty());
    EXPECT_EQ(fxEffectTrigger_Slot(0)->count, 3);
}

TEST_F(EffectTriggerTest, AWorldUiMainViewBlendsButSwitchesNoObject) {
    doubles.dictionaryKey = 9;
    doubles.hitsAt = {{10.0f, {Hit(9, 1.0f, 0), Hit(1, 0.5f, 0)}}};
    Refresh();
    EXPECT_EQ(doubles.switches, 1);
    EXPECT_EQ(doubles.lastOn, (std::vector<goGameObject*>{Object(1), Object(2)})) << "max weight 1: on";
    EXPECT_TRUE(doubles.lastOff.empty());
    EXPECT_EQ(doubles.blends.size(), 1u);

    camera::GetView(1)->Kind = 4;
    doubles.blends.clear();
    fxEffectTrigger_Update();
    EXPECT_EQ(doubles.switches, 1) << "no object switched in mode 4";
    EXPECT_EQ(fxEffectTrigger_OnSet().count, 0);
    EXPECT_EQ(doubles.blends.size(), 1u) << "blends still start";
}

TEST_F(EffectTriggerTest, ViewsSharingAChainIndexKeepTheMainViewsTriggers) {
    camera::GetView(0)->Enabled = true; // chain index 0, earlier in the list than the main view
    camera::GetView(3)->Enabled = true;
    camera::GetView(3)->ChainIndex = 1;
    doubles.hitsAt = {{0.0f, {Hit(3, 0.1f, 0)}}, {10.0f, {Hit(1, 0.2f, 0)}}, {30.0f, {Hit(2, 0.3f, 0)}}};
    fxEffectTrigger_RequestRefresh();
    fxEffectTrigger_RefreshIfPending();
    const fxEffectTriggerSlot* zero = fxEffectTrigger_Slot(0);
    ASSERT_EQ(zero->count, 1);
    EXPECT_EQ(zero->entries[0].blender, &doubles.records[0]) << "the main view's hit";
    ASSERT_EQ(fxEffectTrigger_Slot(1)->count, 1);
    EXPECT_EQ(fxEffectTrigger_Slot(1)->entries[0].blender, &doubles.records[1]);
    EXPECT_EQ(fxEffectTrigger_Slot(2), nullptr);
    // A view of a special kind (chain index 2) has no slot and gathers nothing.
    camera::GetView(2)->Enabled = true;
    camera::GetView(2)->Kind = 2;
    camera::GetView(2)->ChainIndex = 2;
    fxEffectTrigger_Refresh();
    EXPECT_EQ(fxEffectTrigger_Slot(0)->count, 1);
}

} // namespace
