// The hand: construction (hidden joints, the Side flag, the initial mode and the UI creature's
// sheathed axe), SelectGrip and the owner's weapon, AttachToJoint, the per-frame joint choice
// and visibility, and the set-change answers.
#include "gameplay/weapons/hand.h"

#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/tests/attachment_test_support.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "gameobjects/typed_handle.h"
#include "gameplay/pickups/reticle.h"
#include "gameplay/weapons/hand_seams.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace gotest;
using attachment::tHand;

// The owner's joints.
constexpr const char* kJoints[] = {"JOHand", "JOBack", "JOHead", "JOHair"};
// These indices have to follow the order of kJoints, because the findJoint double returns the
// array position as the joint number.
constexpr int32_t kHand = 0, kBack = 1, kHead = 2, kHair = 3;

// State shared between the seam doubles and the tests. The hooks are lambdas without captures, so
// they can reach test state only through something static such as Current.
struct Doubles {
    // One flag byte per joint, in kJoints order. Bit 0 is the one the doubles treat as visible;
    // the other set bits, 0x42, are there to be carried along unchanged.
    uint8_t visibility[4] = {0x43, 0x43, 0x43, 0x43};
    std::vector<std::string> calls;
    static Doubles& Current() {
        static Doubles d;
        return d;
    }
};

// Joints and modes are compared by this hash, which ignores case, so the findJoint double has to
// hash kJoints the same way the entries do.
uint64_t H(const char* name) {
    return StringHash64NoCase(name);
}

class UiController final : public goCreatureController {
public:
    int32_t GetKind() override { return kCreatureControllerUI; }
};

// Builds one soldier with a four-joint skeleton and an attachment system, and routes the joint and
// weapon seams to Doubles. Tests describe a hand with Entry, create it with Hold, then look at the
// item through JointOf and Shown.
class HandTest : public CreatureWorld {
protected:
    void SetUp() override {
        // Set before the base SetUp, which builds the world's records, and cleared right after it
        // so that later fixtures do not inherit the axe template.
        s_extraRecords = [](tools::WadWriter& w) { w.ClientParm("TPL_HandAxe", G(0x9A0), TemplateRecord()); };
        CreatureWorld::SetUp();
        s_extraRecords = nullptr;
        // The doubles are static and outlive a test, so visibility and the call log start afresh
        // here.
        Doubles::Current() = Doubles{};
        // Starts from a copy of the installed hooks, so those not replaced below keep working. The
        // untouched copy in saved_ is what TearDown puts back.
        goObjectSeamHooks hooks = goObjectSeams_Installed();
        saved_ = hooks;
        // The search begins just behind the given joint: -1 starts at joint 0, and passing the
        // last hit would continue to the next match. An unknown hash gives -1.
        hooks.findJoint = [](const anmSkeleton*, uint64_t hash, int32_t after) {
            for (int32_t i = after + 1; i < 4; ++i)
                if (H(kJoints[i]) == hash) return i;
            return -1;
        };
        hooks.jointVisibility = [](const anmSkeleton*, int32_t j) {
            return Doubles::Current().visibility[j];
        };
        // Touches bit 0 alone: 0x43 becomes 0x42 when hidden and 0x43 again when shown.
        hooks.setJointVisible = [](anmSkeleton*, int32_t j, bool on) {
            uint8_t& v = Doubles::Current().visibility[j];
            v = on ? uint8_t(v | 1) : uint8_t(v & ~1);
        };
        hooks.propagateVisibility = [](anmSkeleton*, int32_t j) {
            Doubles::Current().calls.push_back("propagate " + std::to_string(j));
        };
        goObjectSeams_Install(&hooks);
        WeaponHandSeamHooks hand{};
        hand.markHeld = [](goCreature*, int16_t id, bool held) {
            Doubles::Current().calls.push_back("slot " + std::to_string(id) + (held ? " held" : " free"));
        };
        // The blend is logged as tenths, cut to a whole number, so a blend of 0.2 is written as 2
        // and the log can be compared as plain strings.
        hand.equippedAnim = [](goCreature*, uint64_t, float blend, bool on) {
            Doubles::Current().calls.push_back(std::string("equipped ") + (on ? "on " : "off ") +
                                               std::to_string(int(blend * 10)));
        };
        WeaponHandSeams_Install(&hand);
        Pools({"goSoldier"}, 4);
        owner = MakeSoldier("Hero");
        ASSERT_NE(owner, nullptr);
        skeleton_.object = owner->gameObject;
        // Identity matrices and no parents: each joint hangs straight off the model, so a joint's
        // local matrix is also its place in the model.
        skeleton_.locals.assign(4, Mat44_Identity());
        skeleton_.parents.assign(4, -1);
        owner->gameObject->skeleton = &skeleton_;
        system = std::make_unique<attachment::AttachmentSystem>(owner);
        owner->attachmentSystem = system.get();
    }
    // The hands go first, because their destructors still restore joint visibility through the
    // skeleton and the hooks. Only then are the owner's pointers cleared, the system destroyed and
    // the seams put back.
    void TearDown() override {
        hands.clear();
        owner->attachmentSystem = nullptr;
        owner->gameObject->skeleton = nullptr;
        system.reset();
        WeaponHandSeams_Install(nullptr);
        goObjectSeams_Install(&saved_);
        CreatureWorld::TearDown();
    }

    // Short form of an attach mode: the names are hashed by Entry, and the scale is 1 unless a
    // test gives another.
    struct Mode {
        const char* name;
        uint32_t flags;
        const char* joint;
        float scale = 1.0f;
    };
    /// An entry with the modes; in-hand "JOHand", out-hand as given.
    dc::tAttachments_tHand* Entry(std::vector<Mode> modes, const char* outHand = "JOBack",
                                  uint64_t initial = 0, uint32_t modeFlags = 1) {
        // The mode lists live in a deque because the entry keeps a pointer into its list. Adding
        // further lists at the end leaves references to the earlier ones valid.
        auto& list = modes_.emplace_back();
        for (const Mode& m : modes) {
            dc::tAttachments_tHand_tAttachMode mode{};
            mode.ModeName = H(m.name);
            mode.ModeFlags = m.flags;
            mode.JointName = H(m.joint);
            mode.Scale = m.scale;
            // Every mode gets the same height offset, so a test can tell whether a mode's offset
            // was applied by finding 0.5 or 0 in the item's matrix.
            mode.OffsetY = 0.5f;
            list.push_back(mode);
        }
        dc::tAttachments_tHand& e = entries_.emplace_back();
        e = dc::tAttachments_tHand{};
        // The list is complete at this point. Pushing another mode later could move its storage
        // and leave the entry with a dangling pointer; changing a mode in place is fine.
        e.AttachModes.Set(list.empty() ? nullptr : list.data(), uint32_t(list.size()));
        e.InHandJoint = "JOHand";
        e.OutHandJoint = outHand;
        e.InitialMode = initial;
        e.ModeFlags = modeFlags;
        // With -1 no pickup slot belongs to the hand, so changing its weapon logs no slot calls.
        // Tests that want them set a real id.
        e.ParentPickupId = -1;
        return &e;
    }
    // One axe reserved in the package's pool and taken out of it, unnamed and inactive.
    goGameObject* AcquirePooledAxe() {
        // The acquire call below is given a name but no package, so this scope object has to stay
        // alive until the return.
        Current current(wad);
        const auto* axeTemplate =
            static_cast<const svrClientParm*>(wadContext::LookupByName(wad, "TPL_HandAxe"));
        EXPECT_EQ(goSpawnPool_Reserve(goSpawnPoolSet_Of(wad, true), axeTemplate, 1), 1);
        return goSpawnPool_AcquireByName("TPL_HandAxe");
    }
    // The fixture owns the hand. The returned pointer is good until hands.clear(), which is how
    // tests run the hand's destructor at a chosen moment.
    tHand* Hold(const dc::tAttachments_tHand* entry, goGameObject* item) {
        hands.push_back(std::make_unique<tHand>(system.get(), nullptr, entry, item, -1));
        return hands.back().get();
    }
    // Folds the parent link into one number: -2 when the item does not hang on the owner, -1 when
    // it hangs on the owner but not on a joint, otherwise the joint index.
    int32_t JointOf(const goGameObject* item) const {
        const goTransformNode& node = item->transform.node;
        if (node.parent != owner->gameObject) return -2;
        return node.kind == kTransformParentObject ? node.joint : -1;
    }
    // Visibility is read from the item's model client type, so it is separate from whether the
    // object is active.
    bool Shown(const goGameObject* item) const {
        return goGameObject_IsClientTypeEnabled(item, kGoClientTypeModel, true);
    }

    goSoldier* owner = nullptr;
    std::unique_ptr<attachment::AttachmentSystem> system;
    std::vector<std::unique_ptr<tHand>> hands;
    std::deque<std::vector<dc::tAttachments_tHand_tAttachMode>> modes_;
    // A deque again, since hands and tests hold entry pointers while more entries are added.
    std::deque<dc::tAttachments_tHand> entries_;
    goObjectSeamHooks saved_{};
    anmSkeleton skeleton_;
};

TEST_F(HandTest, ConstructionHidesJointsAndSetsTheSideFlagAndTheDestructorRestoresThem) {
    struct Case {
        uint8_t side;
        uint32_t flag;
    };
    // Side 1 gives 0x100 and side 2 gives 0x200; side 0 falls in with 2. The mask 0x300 checks
    // that the other bit of the pair stays clear.
    for (const Case c : {Case{1, 0x100u}, Case{2, 0x200u}, Case{0, 0x200u}}) {
        dc::tAttachments_tHand* entry = Entry({});
        // The third name matches no joint and must be passed over without disturbing the other
        // two. The array lives only for this pass of the loop, so the hand that uses it is
        // destroyed before the pass ends.
        const uint64_t hidden[] = {H("JOHead"), H("JOHair"), H("NoSuchJoint")};
        entry->HideJoints.Set(const_cast<uint64_t*>(hidden), 3);
        entry->Side = c.side;
        Doubles::Current() = Doubles{};
        tHand* hand = Hold(entry, Make("Axe"));
        EXPECT_EQ(hand->goGameObjectController::flags & 0x300u, c.flag) << int(c.side);
        EXPECT_EQ(hand->tAttachment::flags, attachment::kHandInitialState);
        EXPECT_EQ(hand->goGameObjectController::kind, kGoControllerWeapon);
        EXPECT_EQ(hand->inHandJoint, kHand);
        EXPECT_EQ(hand->outHandJoint, kBack);
        EXPECT_EQ(Doubles::Current().visibility[kHead] & 1, 0);
        EXPECT_EQ(Doubles::Current().visibility[kHair] & 1, 0);
        // A joint that is not on the list keeps its visible bit.
        EXPECT_EQ(Doubles::Current().visibility[kHand] & 1, 1);
        hands.clear();
        EXPECT_EQ(Doubles::Current().visibility[kHead] & 1, 1) << "restored";
        EXPECT_EQ(Doubles::Current().visibility[kHair] & 1, 1);
        // Each change is passed on to the joints below, once on hiding and once on restoring, both
        // times in list order. The unknown joint adds no call.
        EXPECT_EQ(Doubles::Current().calls,
                  (std::vector<std::string>{"propagate 2", "propagate 3", "propagate 2", "propagate 3"}));
    }
}

// A pooled item comes out of its pool unnamed and inactive: the hand names it in its package's
// pool (so scripts get it as itself), gives it a handle and the carried mark, and activates it so
// its model draws; the hand's end gives it all back. An object the entry does not name is not the
// hand's to hand over.
TEST_F(HandTest, TheHandHandsItsPooledItemToItsServerAndBackToThePool) {
    goGameObject* axe = AcquirePooledAxe();
    ASSERT_NE(axe, nullptr);
    // Id 0 means unnamed. Together with the inactive check this fixes the starting state, so the
    // name and activation seen later must come from the hand.
    ASSERT_EQ(GameObjectId_Of(axe), 0u);
    ASSERT_FALSE(axe->IsActive());
    dc::tAttachments_tHand* entry = Entry({});
    // This name is what makes the item the hand's to hand over; the last part of the test leaves
    // it out and gets no id, mark or handle.
    entry->GOName = "TPL_HandAxe";
    tHand* hand = Hold(entry, axe);
    const uint64_t id = GameObjectId_Of(axe);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(GameObjectId_ResolveWhole(id), axe);
    EXPECT_TRUE(axe->IsActive()) << "activated at once, not queued";
    EXPECT_NE(axe->flags & 0x2u, 0u);
    // Copied out because the hand is about to be destroyed, and the test still needs the value to
    // show that it no longer resolves.
    const TypedHandle handle = hand->itemHandle;
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(TypedHandle_GetOwner(handle), axe);
    EXPECT_EQ(JointOf(axe), kHand) << "and held as before";

    {
        // The destructor gives the item back to its package's pool, so the package is made current
        // around it.
        Current current(wad);
        hands.clear();
    }
    EXPECT_EQ(GameObjectId_Resolve(id), nullptr) << "unnamed again in its pool";
    EXPECT_EQ(TypedHandle_GetOwner(handle), nullptr);
    EXPECT_FALSE(axe->IsActive()) << "at once: the next hand may take it from the pool";
    {
        Current current(wad);
        // The pool was reserved with one axe, so a count of 1 means that axe is back.
        EXPECT_EQ(goSpawnPool_FreeCount(StringHash64NoCase("TPL_HandAxe"), wad), 1u);
    }

    goGameObject* loose = Make("Loose");
    tHand* nameless = Hold(Entry({}), loose);
    EXPECT_EQ(GameObjectId_Of(loose), 0u);
    EXPECT_EQ(loose->flags & 0x2u, 0u);
    EXPECT_EQ(nameless->itemHandle, 0u);
}

TEST_F(HandTest, TheInitialModeAttachesAndAUiCreatureSheathesTheEquippedAxe) {
    // Sheathed stands first on purpose: the plain hand must end at index 1 and the UI hand at
    // index 0, although both entries name the equipped mode as their initial one.
    const std::vector<Mode> modes = {{"AttachMode_AxeSheathed", 0x0, "JOBack", 0.5f},
                                     {"AttachMode_AxeEquipped", 0x2001, "JOHand", 1.0f}};
    goGameObject* axe = Make("Axe");
    tHand* hand = Hold(Entry(modes, "JOBack", H("AttachMode_AxeEquipped")), axe);
    EXPECT_EQ(hand->modeIndex, 1);
    EXPECT_EQ(JointOf(axe), kHand);
    EXPECT_FLOAT_EQ(Mat44_Get(axe->transform.local, 3, 1), 0.5f) << "the mode's offset";

    UiController ui;
    // The brain has to be in place before the hand is built, since the constructor makes the
    // choice. It is cleared straight after because ui is a local and the owner outlives it.
    owner->brain = &ui;
    goGameObject* shown = Make("UiAxe");
    tHand* uiHand = Hold(Entry(modes, "JOBack", H("AttachMode_AxeEquipped")), shown);
    owner->brain = nullptr;
    EXPECT_EQ(uiHand->modeIndex, 0);
    EXPECT_EQ(uiHand->modeFlags, 0u);
    EXPECT_EQ(JointOf(shown), kBack);
    EXPECT_FLOAT_EQ(Mat44_Get(shown->transform.local, 0, 0), 0.5f) << "its scale applied";
    // The mode carries an offset of 0.5, yet the matrix shows 0: on this path only the scale is
    // taken from the mode.
    EXPECT_FLOAT_EQ(Mat44_Get(shown->transform.local, 3, 1), 0.0f) << "a pure scale";

    // No initial mode: the in-hand joint with scale 1.
    goGameObject* plain = Make("Plain");
    Hold(Entry({}), plain);
    EXPECT_EQ(JointOf(plain), kHand);
    EXPECT_FLOAT_EQ(Mat44_Get(plain->transform.local, 0, 0), 1.0f);
}

TEST_F(HandTest, AModeWithoutHeldReadyBaresOnlyTheHandWhoseWeaponIsCurrent) {
    const std::vector<Mode> modes = {{"Sheathed", 0x0, "JOBack"}, {"Equipped", 0x2001, "JOHand"}};
    // Both hands share the same modes and differ in weapon and slot. Only the axe has a pickup id,
    // so any slot call in the log comes from it.
    dc::tAttachments_tHand* axeEntry = Entry(modes);
    axeEntry->WeaponName = H("Axe");
    axeEntry->ParentPickupId = 7;
    dc::tAttachments_tHand* bowEntry = Entry(modes);
    bowEntry->WeaponName = H("Bow");
    tHand* axe = Hold(axeEntry, Make("AxeObject"));
    tHand* bow = Hold(bowEntry, Make("BowObject"));

    axe->SelectGrip(H("Equipped"), false, true, false);
    EXPECT_EQ(owner->currentWeaponId, H("Axe"));
    EXPECT_TRUE(axe->IsHeldReady());
    // Sheathed lacks the held-ready flags, but the current weapon is the axe and not the bow, so
    // the owner must not be left bare-handed.
    bow->SelectGrip(H("Sheathed"), false, true, false);
    EXPECT_EQ(owner->currentWeaponId, H("Axe")) << "another hand leaves the weapon alone";
    // Now the hand's own weapon is current: the owner falls back to the bare weapon id, the axe
    // moves to previousWeaponId, and slot 7 is freed.
    axe->SelectGrip(H("Sheathed"), false, true, false);
    EXPECT_EQ(owner->currentWeaponId, kCreatureBareWeaponId);
    EXPECT_EQ(owner->previousWeaponId, H("Axe"));
    EXPECT_EQ(Doubles::Current().calls, (std::vector<std::string>{"slot 7 held", "slot 7 free"}));

    // An unknown name clears the mode index only. The flags keep the value from the last good
    // mode, here the 0 of Sheathed.
    axe->SelectGrip(H("NoSuchMode"), false, true, false);
    EXPECT_EQ(axe->modeIndex, -1);
    EXPECT_EQ(axe->modeFlags, 0u) << "nothing else changes";
}

// The item's animation reads the owner's driver inputs through the hand.
TEST_F(HandTest, TheHandAnswersDriverInputsWithItsOwnersController) {
    tHand* hand = Hold(Entry({}), Make("Axe"));
    AnimDriverSlot& slot = owner->animDrivers.slot[2];
    // The values become 1, 2, 3, 4 and second is 5, all different, so a mixed-up lane or field
    // would show: values[3] must be 4 and value must be 5.
    for (int i = 0; i < 4; ++i) slot.value[i] = float(i + 1);
    slot.second = 5.0f;
    goDriverInput in{};
    ASSERT_TRUE(hand->GetDriverInput(2, &in));
    EXPECT_FLOAT_EQ(in.values[3], 4.0f);
    EXPECT_FLOAT_EQ(in.value, 5.0f);
    EXPECT_FALSE(hand->GetPoint(-1, &in)) << "the owner's own refusal";
    goGameObjectController* controller = owner->gameObject->controller;
    // Taken away for one call, then put back before the fixture's teardown needs the owner whole
    // again.
    owner->gameObject->controller = nullptr;
    EXPECT_FALSE(hand->GetPoint(2, &in)) << "no owner controller";
    owner->gameObject->controller = controller;
}

TEST_F(HandTest, TheCurrentModesTargetGroupIsRegisteredOnceAFrame) {
    dc::tAttachments_tHand* entry = Entry({{"Sheathed", 0x1, "JOBack"}, {"Equipped", 0x2001, "JOHand"}});
    // Entry has just added its list, so back() is this entry's. The change reaches the hand
    // because the entry points at the list and does not copy it.
    modes_.back()[1].TargetGroup = H("Foes");
    tHand* hand = Hold(entry, Make("Axe"));
    Reticle& reticle = Reticle_Get();
    // The reticle is shared by the whole process. It is cleared here so the count starts at 0, and
    // again at the end so the group does not leak into other tests.
    reticle.ClearTargetGroups();
    hand->SelectGrip(H("NoSuchMode"), false, true, false);
    hand->RegisterTargetGroup();
    EXPECT_EQ(reticle.TargetGroupCount(), 0) << "no mode, no group";
    hand->SelectGrip(H("Equipped"), false, true, false);
    hand->RegisterTargetGroup();
    // The second call stands for a repeat within the same frame; the count must remain 1.
    hand->RegisterTargetGroup();
    EXPECT_EQ(reticle.TargetGroupCount(), 1);
    EXPECT_TRUE(reticle.IsTargetGroupActive(H("Foes")));
    reticle.ClearTargetGroups();
}

TEST_F(HandTest, AttachingToTheJointItHangsOnChangesNothing) {
    goGameObject* axe = Make("Axe");
    tHand* hand = Hold(Entry({}), axe);
    ASSERT_EQ(JointOf(axe), kHand);
    // The generation moves when the node is changed, so an equal value proves the call returned
    // before touching the transform.
    const uint64_t generation = axe->transform.node.changeGeneration;
    const float offset[3] = {1.0f, 2.0f, 3.0f};
    // Same joint, different scale and offset: the joint alone decides, so the matrix keeps scale 1
    // and the 2 is ignored. A new scale takes effect only with a change of joint.
    hand->AttachToJoint(kHand, 2.0f, offset);
    EXPECT_EQ(axe->transform.node.changeGeneration, generation) << "no generation change";
    EXPECT_FLOAT_EQ(Mat44_Get(axe->transform.local, 0, 0), 1.0f) << "no re-baking";
    hand->AttachToJoint(kBack, 2.0f, offset);
    EXPECT_EQ(JointOf(axe), kBack);
    EXPECT_FLOAT_EQ(Mat44_Get(axe->transform.local, 3, 2), 3.0f);
    hand->AttachToJoint(-1, 1.0f, offset);
    EXPECT_EQ(JointOf(axe), -1) << "the model root";
    const uint64_t onRoot = axe->transform.node.changeGeneration;
    // The root counts as a place like any joint: asking for it twice is also a no-op, whatever the
    // scale.
    hand->AttachToJoint(-1, 4.0f, offset);
    EXPECT_EQ(axe->transform.node.changeGeneration, onRoot);
}

TEST_F(HandTest, EachFrameTheFiltersChooseTheJointAndTheVisibility) {
    // One row sets the hand's mode flags, its out-hand joint, the entry flags and the show
    // filter's mask, then names the joint and visibility expected after one Update.
    struct Case {
        const char* why;
        uint32_t modeFlags;
        const char* outHand;
        uint8_t entryFlags;
        uint32_t showMask;
        int32_t joint;
        bool shown;
    };
    // Mode flag bit 0 keeps the item in the hand. For the show filter a shared bit is not enough:
    // 0x1 against a mask of all ones counts as unmatched, while 0x5 against 0x4 contains the whole
    // mask and matches.
    const Case cases[] = {
        {"in the hand", 0x1, "JOBack", 0, ~0u, kHand, true},
        {"out of the hand: the out-hand joint", 0x0, "JOBack", 0, ~0u, kBack, true},
        {"out of the hand with nowhere to go: hidden", 0x0, "", 0, ~0u, kHand, false},
        {"hidden by default, the show filter unmatched", 0x1, "JOBack", attachment::kFHideByDefault, ~0u,
         kHand, false},
        {"hidden by default, the show filter matched", 0x5, "JOBack", attachment::kFHideByDefault, 0x4, kHand,
         true},
    };
    for (const Case& c : cases) {
        system->filters[attachment::kShowFilter].mask = c.showMask;
        dc::tAttachments_tHand* entry = Entry({}, c.outHand, 0, c.modeFlags);
        entry->Flags = c.entryFlags;
        goGameObject* item = Make("Item");
        tHand* hand = Hold(entry, item);
        hand->Update(0, 0.016f);
        EXPECT_EQ(JointOf(item), c.joint) << c.why;
        EXPECT_EQ(Shown(item), c.shown) << c.why;
    }
    // An inactive hand is hidden; a borrowed object never is.
    system->filters[attachment::kShowFilter].mask = ~0u;
    goGameObject* item = Make("Inactive");
    tHand* inactive = Hold(Entry({}), item);
    inactive->tAttachment::flags &= ~attachment::kHandActive;
    inactive->Update(0, 0.016f);
    EXPECT_FALSE(Shown(item));
    goGameObject* lent = Make("Lent");
    ASSERT_TRUE(GameObjectPool_CreateWithId(44));
    ASSERT_TRUE(GameObjectPool_Register(lent, 44, nullptr));
    // The object is published as the system's throwable before the next hand is built. That hand
    // gets no item of its own, so its constructor borrows this one by id.
    system->throwable.object = GameObjectId_Of(lent);
    tHand* borrower = Hold(Entry({}), nullptr);
    EXPECT_TRUE(borrower->borrowed);
    EXPECT_EQ(borrower->object, lent);
    borrower->ApplyVisibility(false);
    ASSERT_TRUE(Shown(lent));
    borrower->ApplyVisibility(true);
    EXPECT_TRUE(Shown(lent)) << "a borrowed object is never hidden";
    // The borrowing hand ends while the id still resolves; only then are the throwable and the id
    // pool released.
    hands.clear();
    system->throwable.object = 0;
    GameObjectPool_ReleaseId(44, false);
}

TEST_F(HandTest, SetChangeAnswersComeOnTheThirdCallAndARemovedHandHides) {
    goGameObject* item = Make("Item");
    tHand* hand = Hold(Entry({}), item);
    // A braced list is evaluated from left to right, so the three calls run in the order written
    // and the third one is the first to agree.
    EXPECT_EQ(
        (std::vector<bool>{hand->KeepForSetChange(), hand->KeepForSetChange(), hand->KeepForSetChange()}),
        (std::vector<bool>{false, false, true}));
    // Rebinding sets the count back to 0, so a reused hand has to go through the waiting calls
    // again.
    hand->Rebind(nullptr, hand->entry, true);
    EXPECT_EQ(hand->settleCalls, 0);
    EXPECT_NE(hand->tAttachment::flags & attachment::kHandSecondarySet, 0u);
    // Retire does not agree to removal at once: it marks the hand, hides the item and answers
    // false.
    EXPECT_FALSE(hand->Retire());
    EXPECT_NE(hand->tAttachment::flags & attachment::kHandMarkedForRemoval, 0u);
    EXPECT_FALSE(Shown(item));
    hand->Update(0, 0.016f);
    EXPECT_FALSE(Shown(item)) << "a hand marked for removal stays hidden";

    // The equipped animation follows IsHeldReady once per change.
    dc::tAttachments_tHand* entry = Entry({{"Equipped", 0x2001, "JOHand"}, {"Sheathed", 0x0, "JOBack"}});
    entry->HandEquippedAnim = H("ANM_AxeHeld");
    tHand* axe = Hold(entry, Make("Axe"));
    Doubles::Current().calls.clear();
    axe->SelectGrip(H("Equipped"), false, true, false);
    axe->Update(0, 0.016f);
    axe->Update(0, 0.016f);
    axe->SelectGrip(H("Sheathed"), false, true, false);
    axe->Update(0, 0.016f);
    // Three updates but two calls: the second update finds the held-ready state unchanged and logs
    // nothing.
    EXPECT_EQ(Doubles::Current().calls, (std::vector<std::string>{"equipped on 2", "equipped off 2"}));
}

} // namespace

namespace {

TEST_F(HandTest, TheHandJointPositionIsTheOverrideOrTheInHandJointInTheWorld) {
    // The two joints get different places, so the result shows which joint was read. No item is
    // needed for the question.
    skeleton_.locals[kHand].r[3] = Vec4_Set(0.5f, 1.0f, 0.0f, 1.0f);
    skeleton_.locals[kBack].r[3] = Vec4_Set(0.0f, 1.5f, -0.2f, 1.0f);
    tHand* hand = Hold(Entry({}), nullptr);
    Vec4 at = hand->GetHandJointPosition();
    EXPECT_FLOAT_EQ(Vec4_GetX(at), 0.5f);
    EXPECT_FLOAT_EQ(Vec4_GetLane(at, 1), 1.0f);
    // Once set, the override wins over the in-hand joint, and the height goes from 1.0 to 1.5.
    hand->overrideJoint = kBack;
    at = hand->GetHandJointPosition();
    EXPECT_FLOAT_EQ(Vec4_GetLane(at, 1), 1.5f);
    EXPECT_FLOAT_EQ(Vec4_GetLane(at, 2), -0.2f);
}

} // namespace

namespace {

// Letting go into the world keeps the item where it hangs, named and active, and out of its pool
// for good: the hand's end no longer touches it.
TEST_F(HandTest, AnItemLetGoIntoTheWorldStaysWhereItWasAndOutOfItsPool) {
    goGameObject* axe = AcquirePooledAxe();
    ASSERT_NE(axe, nullptr);
    // Both the joint and the owner are moved away from the origin. An item that merely lost its
    // parent and kept its local matrix would jump, and the comparison of world matrices would
    // catch it.
    skeleton_.locals[kHand].r[3] = Vec4_Set(0.5f, 1.0f, 0.0f, 1.0f);
    owner->gameObject->transform.local.r[3] = Vec4_Set(3.0f, 0.0f, -2.0f, 1.0f);
    // The row above was written directly into the matrix, so the node has to be told about the
    // change before world matrices are read.
    owner->gameObject->transform.node.Touch();
    dc::tAttachments_tHand* entry = Entry({});
    entry->GOName = "TPL_HandAxe";
    tHand* hand = Hold(entry, axe);
    ASSERT_EQ(JointOf(axe), kHand);
    const uint64_t id = GameObjectId_Of(axe);
    // Saved now because letting go clears the hand's own copy to 0.
    const TypedHandle handle = hand->itemHandle;
    Mat44 before;
    axe->transform.GetWorldMatrix(&before);

    hand->DetachToWorld();
    EXPECT_EQ(JointOf(axe), -2) << "no longer on the owner";
    EXPECT_EQ(axe->transform.node.parent, nullptr);
    Mat44 after;
    axe->transform.GetWorldMatrix(&after);
    for (int32_t row = 0; row < 4; ++row)
        for (int32_t column = 0; column < 4; ++column)
            EXPECT_FLOAT_EQ(Mat44_Get(after, row, column), Mat44_Get(before, row, column)) << row << column;
    EXPECT_EQ(hand->tAttachment::object, nullptr);
    EXPECT_EQ(hand->itemHandle, 0u);
    EXPECT_EQ(TypedHandle_GetOwner(handle), nullptr) << "the hand's reference went";
    EXPECT_EQ(axe->flags & 0x2u, 0u) << "no longer carried";

    hand->DetachToWorld(); // nothing left to let go of
    hand->Update(0, 0.016f);
    EXPECT_EQ(JointOf(axe), -2) << "the frame does not hang it back";
    {
        Current current(wad);
        hands.clear();
        // The hand has ended, yet the pool has no free axe: the hand gave up its claim when it let
        // go, so its destructor returned nothing.
        EXPECT_EQ(goSpawnPool_FreeCount(StringHash64NoCase("TPL_HandAxe"), wad), 0u);
    }
    EXPECT_EQ(GameObjectId_Resolve(id), axe) << "still named";
    EXPECT_TRUE(axe->IsActive());
}

} // namespace
