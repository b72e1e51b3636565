// A creature's saved-state record: its layout, the write and read round trip (bits 2 and 18 of the
// state come back cleared, a controller value of 10 is not kept, a collision mode beyond 9 reads
// as the collision reset), the placement window (only a reset before the next update places), an
// anchor that is gone (the player goes to the player start, another creature stays), Show and
// Hide, and the move state of an AI save item.
#include "gameobjects/creatures/soldier/creature_saved_state.h"

#include "gameobjects/creatures/soldier/creature_query_seams.h"
#include "gameobjects/creatures/tests/creature_test_support.h"

#include <cstring>

namespace {

using namespace gotest;

// Records are written from soldiers and read into others, and the hooks log their side effects in
// one global that SetUp renews. Reading applies the plain values at once but leaves a placement
// pending, as a flag on the soldier beside its stored record. A later placement call moves the
// soldier, unless the request was cleared in between. The tests follow that order, then break it
// at one point each to show which step decides.
struct Seen {
    std::vector<bool> markers;
    // 10 is the value a write does not keep, so tests that ignore the controller save none.
    uint8_t controllerValue = 10;
    int uiShows = 0;
};
Seen g_seen;

class SavedStateTest : public CreatureWorld {
protected:
    void SetUp() override {
        CreatureWorld::SetUp();
        g_seen = Seen{};
        CreatureQuerySeamHooks hooks{};
        hooks.setMarkersVisible = [](goGameObject*, bool on) { g_seen.markers.push_back(on); };
        hooks.getSavedValue = [](goCreatureController*) { return g_seen.controllerValue; };
        hooks.setSavedValue = [](goCreatureController*, uint8_t v) { g_seen.controllerValue = v; };
        hooks.uiShow = [](goSoldier*) { ++g_seen.uiShows; };
        CreatureQuerySeams_Install(&hooks);
        // Restore flags and the player start are global; left set, they would request or redirect
        // placements in the next test.
        CreatureGameFlow_Get() = CreatureGameFlow{};
    }
    void TearDown() override {
        CreatureQuerySeams_Install(nullptr);
        CreatureGameFlow_Get() = CreatureGameFlow{};
        CreatureWorld::TearDown();
    }
    // The placement goes to the game object. Tests that depend on the soldier's own position also
    // set localTransform.
    goSoldier* Soldier(const char* name, const Mat44& placement = Mat44_Identity()) {
        blocks_.push_back(std::make_unique<Block>());
        auto* s = new (blocks_.back()->bytes) goSoldier(Make(name, placement), nullptr);
        // Every soldier starts from the reset record, so a placement seen later stems from the
        // record the test read.
        SoldierSavedState_Reset(&s->savedState);
        return s;
    }
    struct Block {
        alignas(goSoldier) unsigned char bytes[sizeof(goSoldier)];
    };
    std::vector<std::unique_ptr<Block>> blocks_;
};

Mat44 At(float x, float y, float z) {
    Mat44 m = Mat44_Identity();
    m.r[3] = Vec4_Set(x, y, z, 1.0f);
    return m;
}

Vec4 WorldPosition(goSoldier* s) {
    Vec4 p;
    s->GetWorldPosition(&p);
    return p;
}

void ExpectAt(goSoldier* s, float x, float y, float z) {
    const Vec4 p = WorldPosition(s);
    EXPECT_NEAR(Vec4_GetX(p), x, 1e-4f);
    EXPECT_NEAR(Vec4_GetY(p), y, 1e-4f);
    EXPECT_NEAR(Vec4_GetZ(p), z, 1e-4f);
}

TEST(SoldierSavedStateLayout, AnchorIdAndTheResetRecord) {
    SoldierSavedState record{};
    record.anchorPool = 5;
    record.anchorIndex = 9;
    record.anchorArray = 1;
    // Bit 0 is set, the pool starts at bit 1, the array bit is bit 17 and the index starts at bit
    // 18. Here 1 | 9 × 2 = 19, then 19 << 16 | 5 = 1245189, and doubling plus one gives 2490379.
    EXPECT_EQ(SoldierSavedState_AnchorId(record), ((((1ull | 9ull * 2) << 16) | 5ull) << 1) | 1ull);
    SoldierSavedState_Reset(&record);
    // The mode occupies the top five bits of the 16-bit word, so it can hold 0 to 31; the flags
    // lie below it.
    EXPECT_EQ(record.flagsAndMode >> 11, 1) << "the reset record holds collision mode 1";
    EXPECT_EQ(record.transform.valid, 0);
}

TEST_F(SavedStateTest, WriteThenReadKeepsModeLayerAndValuesAndClearsStateBits2And18) {
    goSoldier* a = Soldier("Guard", At(1.0f, 2.0f, 3.0f));
    a->SetCollisionMode(3);
    a->defaultLayer = 7;
    // Bits 5 and 20 are there as controls: clearing the whole word would fail the check as well.
    a->stateWord = (1u << 2) | (1u << 18) | (1u << 5) | (1u << 20);
    a->savedValue = 0x55;
    a->savedFlag = 1;
    a->savedWord = 0xBEEF;
    a->localTransform = At(1.0f, 2.0f, 3.0f);
    g_seen.controllerValue = 10;
    SoldierSavedState record{};
    a->WriteSavedState(&record);
    EXPECT_EQ(record.flagsAndMode >> 11, 3);
    // Bit 7 marks a kept value and the bits below carry it: 0x80 | 3 further down restores 3.
    EXPECT_EQ(record.controllerValue & 0x80, 0) << "the value 10 is not kept";
    EXPECT_EQ(record.jointVisibility, 0x7F) << "no set: bit 7 clear";
    EXPECT_NEAR(record.transform.x, 1.0f, 1e-6f);
    EXPECT_EQ(record.transform.valid, 1);

    goSoldier* b = Soldier("Copy");
    goPlayer player; // a controller, so the kept value would be given to it
    b->brain = &player;
    // A marker value: had the read applied anything, 99 would be gone.
    g_seen.controllerValue = 99;
    b->ReadSavedState(record);
    // The player is a local while the soldier stays in blocks_, so the pointer must not outlive
    // this call.
    b->brain = nullptr;
    EXPECT_EQ(b->collisionMode, 3);
    EXPECT_EQ(b->defaultLayer, 7);
    EXPECT_EQ(b->stateWord, (1u << 5) | (1u << 20)) << "bits 2 and 18 come back cleared";
    EXPECT_EQ(b->savedValue, 0x55);
    EXPECT_EQ(b->savedFlag, 1);
    EXPECT_EQ(b->savedWord, 0xBEEF);
    EXPECT_EQ(g_seen.controllerValue, 99) << "a value of 10 is not applied";
    EXPECT_EQ(b->jointVisibilitySet, -1);

    // A kept controller value comes back.
    record.controllerValue = 0x80 | 3;
    b->brain = &player;
    b->ReadSavedState(record);
    b->brain = nullptr;
    EXPECT_EQ(g_seen.controllerValue, 3);
}

TEST_F(SavedStateTest, UnknownCollisionModesAndJointSetsOutsideTheDataReadSafely) {
    goSoldier* s = Soldier("Odd");
    SoldierSavedState record;
    SoldierSavedState_Reset(&record);
    // All five mode bits are set and no flags: 31 << 11 = 0xF800.
    record.flagsAndMode = uint16_t(31u << 11);
    // Bit 7 claims that a set is stored, with index 127. The 0x7F of a soldier without a set has
    // that bit clear.
    record.jointVisibility = 0x80 | 127;
    s->ReadSavedState(record);
    EXPECT_EQ(s->collisionMode, kCollisionModeReset);
    EXPECT_EQ(s->jointVisibilitySet, -1) << "an index the data context lacks applies nothing";
}

TEST_F(SavedStateTest, APlacementOnlyHappensWhenAResetComesBeforeTheNextUpdate) {
    goSoldier* s = Soldier("Walker");
    SoldierSavedState record;
    SoldierSavedState_Reset(&record);
    CompactTransform_Pack(&record.transform, At(4.0f, 0.0f, -6.0f));
    CreatureGameFlow_Get().restoreFlags[1] = 1;

    s->ReadSavedState(record);
    EXPECT_NE(s->soldierFlags & kSoldierFlagPlaceSaved, 0u);
    s->ClearPlacementRequest(); // the first update
    // The stored record is still there, but the request flag is gone, and the flag is what permits
    // the move.
    s->PlaceFromSavedState(s->savedState);
    ExpectAt(s, 0.0f, 0.0f, 0.0f);

    // Reading again renews the request that was cleared above.
    s->ReadSavedState(record);
    // While the placement is pending, a write gives the pending record back unchanged.
    s->localTransform = At(9.0f, 9.0f, 9.0f);
    SoldierSavedState written{};
    s->WriteSavedState(&written);
    // Had the write packed the current position, (9, 9, 9) would show up as a difference in these
    // bytes.
    EXPECT_EQ(std::memcmp(&written, &s->savedState, sizeof written), 0);
    s->PlaceFromSavedState(s->savedState);
    ExpectAt(s, 4.0f, 0.0f, -6.0f);
    EXPECT_EQ(s->collisionMode, 1);
}

TEST_F(SavedStateTest, AGoneAnchorSendsThePlayerToThePlayerStartAndLeavesOthersWhereTheyAre) {
    SoldierSavedState record;
    SoldierSavedState_Reset(&record);
    CompactTransform_Pack(&record.transform, At(1.0f, 0.0f, 0.0f));
    record.placementFlags = kSavedLinkParent | kSavedLinkParentId;
    record.anchorPool = 4000; // no such pool
    record.anchorIndex = 3;
    CreatureGameFlow_Get().playerStartSet = true;
    CreatureGameFlow_Get().playerStart = At(0.0f, 0.0f, 10.0f);

    goSoldier* hero = Soldier("Hero", At(2.0f, 0.0f, 2.0f));
    hero->localTransform = At(2.0f, 0.0f, 2.0f);
    goPlayer player;
    // A goPlayer as brain is what makes this soldier the player; the second soldier has none and
    // therefore stays put.
    hero->brain = &player;
    hero->ReadSavedState(record);
    EXPECT_NE(hero->soldierFlags & kSoldierFlagPlaceAnchored, 0u);
    hero->PlaceFromSavedState(hero->savedState);
    hero->brain = nullptr;
    // The saved transform is relative to its anchor, and the player start takes the anchor's
    // place: (0, 0, 10) plus the offset (1, 0, 0) gives (1, 0, 10).
    ExpectAt(hero, 1.0f, 0.0f, 10.0f);

    goSoldier* other = Soldier("Other");
    other->localTransform = At(2.0f, 0.0f, 2.0f);
    other->ReadSavedState(record);
    other->PlaceFromSavedState(other->savedState);
    ExpectAt(other, 2.0f, 0.0f, 2.0f);
}

TEST_F(SavedStateTest, HideTwiceDisablesOnceAndShowKeepsMarkersOfAPendingPlacement) {
    goSoldier* s = Soldier("Ghost");
    s->Hide();
    s->Hide();
    EXPECT_NE(s->stateWord & kCreatureStateHidden, 0u);
    EXPECT_EQ(g_seen.markers, std::vector<bool>{false}) << "the second Hide does nothing";
    // The pending placement is set by hand, without a record. Show then clears the hidden bit and
    // calls the UI hook, but skips the marker hook.
    s->soldierFlags |= kSoldierFlagPlaceSaved;
    s->Show();
    EXPECT_EQ(s->stateWord & kCreatureStateHidden, 0u);
    EXPECT_EQ(g_seen.uiShows, 1);
    EXPECT_EQ(g_seen.markers, std::vector<bool>{false}) << "a pending placement keeps its markers hidden";
    s->ClearPlacementRequest();
    // The soldier is no longer hidden, yet Show still turns the markers on. Unlike Hide, it does
    // not return early on a repeat, which is how markers held back by a placement get shown later.
    s->Show();
    EXPECT_EQ(g_seen.markers, (std::vector<bool>{false, true}));
}

TEST_F(SavedStateTest, AfterALevelLoadTheCarrierIsBoundAPendingPlacementAppliedAndMarkersShown) {
    goSoldier* s = Soldier("Loaded");
    int carrier = 0;
    // The look-up goes by the id 42, not by the slot, and only the address of carrier matters.
    SoldierLevelEntities()[5] = SoldierLevelEntityRecord{42, &carrier};
    SoldierSavedState record;
    SoldierSavedState_Reset(&record);
    CompactTransform_Pack(&record.transform, At(0.0f, 3.0f, 0.0f));
    CreatureGameFlow_Get().restoreFlags[0] = 1;
    s->ReadSavedState(record);
    s->PlaceAfterLevelLoad(42);
    // The entity table is global and the fixture does not reset it, so the slot is emptied here
    // before its pointer to a local goes stale.
    SoldierLevelEntities()[5] = SoldierLevelEntityRecord{};
    EXPECT_EQ(s->carrierEntity, &carrier);
    ExpectAt(s, 0.0f, 3.0f, 0.0f);
    EXPECT_EQ(g_seen.markers, std::vector<bool>{true});
    s->PlaceAfterLevelLoad(-1);
    EXPECT_EQ(s->carrierEntity, &carrier) << "-1 binds nothing new";
}

TEST_F(SavedStateTest, AISaveStateTakesTheMoveStateBits) {
    goSoldier* s = Soldier("Brute");
    CreatureSaveState state{};
    state.placement.flags = 0xFFFF;
    EXPECT_FALSE(s->FillAISaveState(&state)) << "no move system";
    // 0x1C covers bits 2 to 4, so 0xFFFF becomes 0xFFE3. The bits are cleared even though the call
    // returns false, so a refusal still changes the caller's state.
    EXPECT_EQ(state.placement.flags, 0xFFFF & ~0x1C);
}

} // namespace
