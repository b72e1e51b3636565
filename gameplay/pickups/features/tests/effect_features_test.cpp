/*
 * Plays effect lists, a screen effect and a rumble through pickup features and checks what was
 * started, with which parameters, and what was stopped. Playing and stopping effects go to hooks
 * that only record into the fixture's Calls, while screen effect and rumble run through the real
 * blend entries, with a recording kind registered on their channel. Which package a definition's
 * Heap code names is settled by a resolver the fixture controls. A goPlayer possesses the soldier,
 * and the list and screen features are built on that controller.
 */
#include "gameplay/pickups/features/effect_features.h"

#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/tests/attachment_test_support.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/seams.h"
#include "gameobjects/tests/go_test_support.h"
#include "gameplay/pickups/pickups_host.h"
#include "render/fx/fx_seams.h"
#include "render/fx/tests/blend_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace pickup;

constexpr uint64_t kBlade = 0xB1ADE;
constexpr int32_t kChannel = 7;

struct Calls {
    std::vector<const void*> played;
    std::vector<uint64_t> stopped;
    // Handles count up from 100, so a stopped handle tells which play call it came from.
    uint64_t next = 100;
};
// The hooks capture nothing and reach the running test's record through this pointer, so it is
// valid only between SetUp and TearDown.
Calls* g_calls = nullptr;
// Only its address is used, as a non-null package pointer for tests whose play hook ignores the
// package.
int g_package = 0;
wadContext* g_resolved = nullptr; // what Heap code 0 names

// The post effect the screen feature names, in the test package.
void FrostRecord(tools::WadWriter& w) {
    // The record carries the channel that RecordingKind registers for, which is how a blend
    // started from it reaches that kind.
    dc::tEffectParm record = fxtest::Record(kChannel);
    tools::ByteVector bytes(sizeof record);
    std::memcpy(bytes.data(), &record, sizeof record);
    w.DataPackage("PKG_Frost", {{"FSE_Frost", 39, bytes, {}, {}}});
}

class EffectFeaturesTest : public gotest::CreatureWorld {
protected:
    void SetUp() override {
        s_extraRecords = &FrostRecord;
        gotest::CreatureWorld::SetUp();
        s_extraRecords = nullptr;
        g_calls = &calls_;
        fxBlendEntryPool_Construct();
        fxBlendEntryPool_Init();
        // Starts from the usual doubles and replaces just the play hook, so every other seam keeps
        // its test behaviour.
        goSeamHooks seams = gotest::Doubles();
        seams.playOnGameObject = [](uint64_t* handle, goGameObject*, const void* effect, wadContext*) {
            g_calls->played.push_back(effect);
            *handle = g_calls->next++;
            return true;
        };
        goSeams_Install(&seams);
        fxPlayHandle_InstallStop([](uint64_t* handle) { g_calls->stopped.push_back(*handle); });
        PickupsHost pickups{};
        pickups.viewOf = [](const void*) {
            return WadDataView{reinterpret_cast<const uint8_t*>(1),
                               reinterpret_cast<const uint8_t*>(UINTPTR_MAX)};
        };
        PickupsHost_Install(pickups);
        // Code 0 gives whatever g_resolved holds at that moment and any other code gives null;
        // tests set Heap to 5 to get a definition whose package cannot be found.
        goAttachmentSet_SetSpawnWadResolver(
            [](int32_t code, const void*, wadContext*) { return code == 0 ? g_resolved : nullptr; });
        g_resolved = reinterpret_cast<wadContext*>(&g_package);
        Pools({"goSoldier", "attachment::tSet"}, 4);
        soldier_ = MakeSoldier("GO_Holder");
        ASSERT_NE(soldier_, nullptr);
        system_ = std::make_unique<attachment::AttachmentSystem>(soldier_);
        soldier_->attachmentSystem = system_.get();
        controller_.Possess(soldier_);
    }
    void TearDown() override {
        // Possession links controller and soldier both ways, so both ends are cut, and the soldier
        // drops its attachment system before that is destroyed.
        controller_.creature = nullptr;
        soldier_->brain = nullptr;
        soldier_->attachmentSystem = nullptr;
        {
            // The attachment system is destroyed with the test package current, as it is when the
            // blade is attached and dropped.
            Current current(wad);
            system_.reset();
        }
        kind_.reset();
        goAttachmentSet_SetSpawnWadResolver(nullptr);
        PickupsHost_Install(PickupsHost{});
        fxPlayHandle_InstallStop(nullptr);
        goSeams_Install(nullptr);
        g_calls = nullptr;
        gotest::CreatureWorld::TearDown();
    }
    void AttachBlade() {
        const dc::tAttachments* set = defs_.Make({{.name = "Blade", .type = 1, .attachName = kBlade}});
        Current current(wad);
        // A failed ASSERT leaves just this helper and not the calling test, which would go on
        // without a blade.
        ASSERT_NE(gotest::AddHandMadeList(system_.get(), set, {nullptr}, nullptr), nullptr);
    }
    void DropBlade() {
        Current current(wad);
        system_->DestroyAttachments(false);
    }
    // Keeps the parameters a blend was started with.
    class RecordingKind : public fxtest::TestKind {
    public:
        using fxtest::TestKind::TestKind;
        blender::State* CreateState(const fxBlenderTarget& target, const dc::tActionEffect* action,
                                    int32_t luaIndex) override {
            // The action is copied whole because it belongs to the caller; the tests read it after
            // the blend has been started.
            if (action != nullptr) parameters = *action;
            return fxtest::TestKind::CreateState(target, action, luaIndex);
        }
        dc::tActionEffect parameters{};
    };
    // kind_ keeps ownership and the table gets a bare pointer, so the returned pointer is good
    // until TearDown.
    RecordingKind* Kind() {
        kind_ = std::make_unique<RecordingKind>(kChannel, 0);
        EXPECT_TRUE(fxBlenderTable_Register(kind_.get()));
        return kind_.get();
    }

    Calls calls_;
    goSoldier* soldier_ = nullptr;
    goPlayer controller_;
    std::unique_ptr<attachment::AttachmentSystem> system_;
    std::unique_ptr<RecordingKind> kind_;
    gotest::SetDefs defs_;
};

// Effects wait for the throwable they attach to; once started they are not retried, and a
// later activation plays them only when ready at that moment.
TEST_F(EffectFeaturesTest, AnEffectListWaitsForItsThrowable) {
    // onBody names no attachment and could play at once, yet the list waits as a whole: nothing is
    // played until onBlade's throwable is there too.
    dc::tPlayFX onBody{}, onBlade{};
    onBlade.AttachName = kBlade;
    dc::tPlayFX* entries[] = {&onBody, &onBlade};
    dc::tPlayFXList list{};
    list.List.Set(entries, 2);
    dc::tPlayFxFeature d{};
    d.Type = kFeaturePlayFx;
    d.Effects = &list;
    PlayFxFeature f(&controller_, &d);

    EXPECT_TRUE(f.Activate());
    EXPECT_EQ(f.Update(kFeatureOn), 1);
    EXPECT_TRUE(calls_.played.empty()) << "the blade is not carried";
    AttachBlade();
    f.Update(kFeatureOn);
    ASSERT_EQ(calls_.played.size(), 2u);
    EXPECT_EQ(calls_.played[1], &onBlade);
    f.Update(kFeatureOn);
    EXPECT_EQ(calls_.played.size(), 2u) << "played once";
    EXPECT_TRUE(f.Deactivate());
    // The two plays were given 100 and 101, and Deactivate stops both in the order they were
    // started.
    EXPECT_EQ(calls_.stopped, (std::vector<uint64_t>{100, 101}));
    EXPECT_EQ(f.list.count, 0);

    DropBlade();
    // That the list has been started once is remembered across Deactivate. This activation finds
    // no blade, so its one chance is gone and attaching the blade afterwards changes nothing.
    EXPECT_TRUE(f.Activate());
    AttachBlade();
    f.Update(kFeatureOn);
    EXPECT_EQ(calls_.played.size(), 2u) << "started before: no retry";
    f.Deactivate();
    EXPECT_TRUE(f.Activate());
    // 2 from the first run plus 2 now: with the blade already carried, the list plays inside
    // Activate without waiting for an Update.
    EXPECT_EQ(calls_.played.size(), 4u) << "ready at activation";
    d.Heap = 5; // a code that names no package
    f.Deactivate();
    EXPECT_TRUE(f.Activate());
    EXPECT_EQ(calls_.played.size(), 4u);
}

TEST_F(EffectFeaturesTest, AListLongerThanTheHandlesPlaysTheFirstSixteenAndTheDestructorStopsThem) {
    // None of the 20 effects names an attachment, so all are ready at activation and only the
    // number of handles limits them.
    std::vector<dc::tPlayFX> effects(20);
    std::vector<dc::tPlayFX*> entries;
    for (dc::tPlayFX& e : effects) entries.push_back(&e);
    dc::tPlayFXList list{};
    list.List.Set(entries.data(), uint32_t(entries.size()));
    dc::tPlayFxFeature d{};
    d.Type = kFeaturePlayFx;
    d.Effects = &list;
    {
        PlayFxFeature f(&controller_, &d);
        f.Activate();
        EXPECT_EQ(calls_.played.size(), 16u);
        // The four effects left over are dropped for good: an Update does not start them even
        // though the feature is still on.
        f.Update(kFeatureOn);
        EXPECT_EQ(calls_.played.size(), 16u);
    }
    // Deactivate was not called, so these 16 stops come from the destructor; without them the
    // effects would outlive their feature.
    EXPECT_EQ(calls_.stopped.size(), 16u);
    // With no controller there is nobody to play on; the feature still turns on and stays on, so
    // it does not block its pickup.
    PlayFxFeature orphan(nullptr, &d);
    EXPECT_TRUE(orphan.Activate());
    EXPECT_EQ(orphan.Update(kFeatureOn), 1);

    // A list the definition's package does not hold is not read.
    static const dc::tPlayFxFeature* s_only;
    s_only = &d;
    PickupsHost narrow{};
    // The view covers exactly the bytes of the definition, so the definition itself may be read
    // while the list it points to lies outside.
    narrow.viewOf = [](const void*) {
        const auto* at = reinterpret_cast<const uint8_t*>(s_only);
        return WadDataView{at, at + sizeof(*s_only)};
    };
    PickupsHost_Install(narrow);
    calls_.played.clear();
    PlayFxFeature outside(&controller_, &d);
    EXPECT_TRUE(outside.Activate());
    EXPECT_TRUE(calls_.played.empty());
}

// The screen effect is held with the record's tweens until the feature goes; then it fades out
// with its tween-out.
TEST_F(EffectFeaturesTest, AScreenEffectIsHeldUntilDeactivated) {
    RecordingKind* kind = Kind();
    static const char kName[] = "Frost";
    // The screen effect is looked up by name, so here code 0 must lead to the real test package
    // and not to the bare address.
    g_resolved = wad;
    // Checks the lookup by itself first, with the name as the definition gives it, so that a later
    // failure points at the feature and not at the package.
    ASSERT_NE(fxFindBlenderClient(kName, wad), nullptr);
    dc::tPlayScreenFxFeature d{};
    d.Type = kFeaturePlayScreenFx;
    d.Name = kName;
    // The two tweens differ in their first value, Time, so a mix-up of in and out would show in
    // the checks below.
    d.ApplyTween = {0.5f, 0.0f, 0.0f, 1.0f, 1.0f};
    d.RemoveTween = {0.75f, 0.0f, 0.0f, 1.0f, 1.0f};
    PlayScreenFxFeature f(&controller_, &d);
    EXPECT_TRUE(f.Activate());
    ASSERT_NE(f.key, 0u);
    // The feature keeps just a key, and the entry is found again through it; a key of 0 means that
    // nothing was started.
    fxBlendEntry* entry = fxtest::ActiveEntryOf(kind, f.key);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->holdMode, kHold_Forever);
    EXPECT_EQ(entry->sourceTag, kScreenFxOwnerKind);
    EXPECT_FLOAT_EQ(kind->parameters.TweenIn.Time, 0.5f);
    EXPECT_FLOAT_EQ(kind->parameters.TweenOut.Time, 0.75f);
    EXPECT_LT(kind->parameters.Duration, 0.0f) << "unlimited";
    EXPECT_TRUE(f.Deactivate());
    // Deactivate does not remove the entry at once. It stays valid and moves to its fade-out, so
    // the pointer taken above can still be read.
    EXPECT_EQ(entry->phase, kPhase_FadeOut);

    d.Heap = 5;
    PlayScreenFxFeature none(&controller_, &d);
    EXPECT_TRUE(none.Activate());
    EXPECT_EQ(none.key, 0u) << "no package: nothing started";
}

// The rumble: a timed blend of Duration with Weight fed; Activate answers true so the feature
// does not hold its pickup in the turning-on state.
TEST_F(EffectFeaturesTest, ARumbleStartsATimedBlendWithItsWeight) {
    RecordingKind* kind = Kind();
    // The rumble points straight at its effect record, so no name lookup and no Heap code are
    // involved.
    dc::tEffectParm effect = fxtest::Record(kChannel);
    dc::tTriggerRumbleFeature d{};
    d.Type = kFeatureTriggerRumble;
    d.Effect = &effect;
    d.Duration = 1.5f;
    d.Weight = 0.4f;
    TriggerRumbleFeature f(&d, soldier_);
    EXPECT_TRUE(f.Activate());
    fxBlendEntry* entry = fxtest::ActiveEntryOf(kind, f.key);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->sourceTag, kRumbleOwnerKind);
    EXPECT_FLOAT_EQ(kind->parameters.Duration, 1.5f);
    // The weight goes to the entry as a pending value and is not part of the action the kind was
    // given, so it is checked on the entry.
    EXPECT_FLOAT_EQ(entry->pendingWeight, 0.4f);
    EXPECT_TRUE(f.Deactivate());
    // A null effect starts nothing and leaves the key at 0, but Activate still answers true, so
    // the pickup goes on without a rumble.
    d.Effect = nullptr;
    TriggerRumbleFeature none(&d, soldier_);
    EXPECT_TRUE(none.Activate());
    EXPECT_EQ(none.key, 0u);
}

} // namespace
