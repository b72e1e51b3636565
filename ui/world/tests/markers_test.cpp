/*
 * Drives marker entries and free-standing defs against the fixture's fake world and checks what
 * they ask of it. A test writes definitions into world.defs, adds entries to an element by key,
 * and changes world state that the hooks read on their next call. Nothing runs by itself: frames
 * pass only when a test calls WriteOutput or one of the frame passes. Results are read from the
 * entry's own fields and from the FakeObject behind its icon, which stays readable after release.
 */
#include "ui/world/tests/world_fixture.h"

using namespace mpicon;

using namespace worldtest;

namespace {

class Markers : public WorldTest {};

TEST_F(Markers, AddEntryTwiceGivesTheSameEntryAndAPadChangeRefreshesItsGlyph) {
    tMPIcon d = Def();
    d.Button = 3;
    world.defs[1] = d;
    UIMarkerElement* e = Element();
    UIMarkerEntry* first = UIMarkerElement_AddEntry(e, 1, 0, kMPIconNoButton);
    ASSERT_NE(first, nullptr);
    // Creation may apply the glyph itself, so the count is taken here and the checks below look at
    // the change, not at a fixed number.
    const int glyphs = Fake(first->iconObject)->glyphs;
    EXPECT_EQ(UIMarkerElement_AddEntry(e, 1, 0, kMPIconNoButton), first);
    EXPECT_EQ(Fake(first->iconObject)->glyphs, glyphs) << "same pad: nothing rebuilt";
    // The padState hook hands out world.pad as it stands at the call, so the next AddEntry sees a
    // different pad and must apply the glyph once more to the entry it already has.
    world.pad.keyboardMouse = true;
    EXPECT_EQ(UIMarkerElement_AddEntry(e, 1, 0, kMPIconNoButton), first);
    EXPECT_EQ(Fake(first->iconObject)->glyphs, glyphs + 1);
    EXPECT_EQ(Entries(e).size(), 1u);
}

TEST_F(Markers, ButtonsResolveThroughTheRemapOnlyOnPadsAndOverridesStandUnchanged) {
    world.remap[3] = 5;
    // No case defines button 7. This mapping is here to catch an override sent through the remap:
    // the last case would then give 9 instead of 7.
    world.remap[7] = 9;
    struct Case {
        uint8_t defined, override;
        bool keyboard;
        uint8_t resolved;
    } cases[] = {
        {kMPIconNoButton, kMPIconNoButton, false, kMPIconNoButton},
        {kMPIconNoButton, kMPIconNoButton, true, kMPIconNoButton},
        {3, kMPIconNoButton, false, 5},
        {3, kMPIconNoButton, true, 3},
        {3, 7, false, 7},
    };
    // The key goes up before use, so the five cases take keys 11 to 15. With a new element per
    // case as well, no case can get back an entry resolved under an earlier pad.
    uint64_t key = 10;
    for (const Case& c : cases) {
        tMPIcon d = Def();
        d.Button = c.defined;
        world.defs[++key] = d;
        world.pad.keyboardMouse = c.keyboard;
        UIMarkerEntry* entry = UIMarkerElement_AddEntry(Element(), key, 0, c.override);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->resolvedButton, c.resolved) << int(c.defined) << " override " << int(c.override);
    }
}

TEST_F(Markers, FadeRatesStartRemoveAndFadeOut) {
    // Def() sets FadeRate to -1, so still has no fade: it starts at alpha 1 and goes at once when
    // removed. Only fading takes the gradual path.
    tMPIcon still = Def(), fading = Def();
    fading.FadeRate = 2;
    world.defs[1] = still;
    world.defs[2] = fading;
    UIMarkerElement* e = Element();
    UIMarkerEntry* a = UIMarkerElement_AddEntry(e, 1, 0, kMPIconNoButton);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->alpha, 1.0f);
    UIMarkerElement_RemoveEntry(e, 1);
    EXPECT_EQ(UIMarkerElement_FindEntry(e, 1), nullptr) << "a negative fade rate removes at once";

    UIMarkerEntry* b = UIMarkerElement_AddEntry(e, 2, 0, kMPIconNoButton);
    ASSERT_NE(b, nullptr);
    // The placement at creation wrote one frame of fade.
    b->alpha = 0;
    const Mat44 m = Mat44_Identity();
    // A step is 1/60 s, so a rate of 2 adds 1/30 per write and 30 writes go from 0 to 1. Rounding
    // in the sum is why the check allows a small difference.
    for (int i = 0; i < 30; ++i) UIMarkerEntry_WriteOutput(e, b, m, 1, 1);
    EXPECT_NEAR(b->alpha, 1.0f, 1e-5f) << "half a second at 2 per second";
    // With a positive fade rate, removal only marks the entry as closing. It must stay findable
    // until its alpha has run down.
    UIMarkerElement_RemoveEntry(e, 2);
    ASSERT_EQ(UIMarkerElement_FindEntry(e, 2), b);
    EXPECT_EQ(b->closing, 1);
    // 29 writes take off 29/30 and leave about 0.033, so the frame pass run after each of them
    // must not remove the entry yet.
    for (int i = 0; i < 29; ++i) {
        UIMarkerEntry_WriteOutput(e, b, m, 1, 1);
        UIMarker_FramePass();
    }
    ASSERT_EQ(UIMarkerElement_FindEntry(e, 2), b) << "still fading";
    UIMarkerEntry_WriteOutput(e, b, m, 1, 1);
    EXPECT_LE(b->alpha, 1e-5f);
    // Thirty subtractions of 1/30 may leave a tiny remainder. Alpha is set to exactly 0 so that
    // the removal below doesn't depend on rounding.
    b->alpha = 0;
    UIMarker_FramePass();
    EXPECT_EQ(UIMarkerElement_FindEntry(e, 2), nullptr) << "the frame pass removes it at alpha 0";
}

TEST_F(Markers, CommandsByNameInAnyCase) {
    tMPIcon plain = Def(), kept = Def();
    kept.NeverHide = 1;
    world.defs[1] = plain;
    world.defs[2] = plain;
    world.defs[3] = kept;
    UIMarkerElement* e = Element();
    for (uint64_t k : {1, 2, 3}) ASSERT_NE(UIMarkerElement_AddEntry(e, k, 0, kMPIconNoButton), nullptr);
    // Key 0 addresses all entries of the element, where the later command with key 2 reaches one.
    UIMarkerElement_Command(e, MPIcon_ActionFromName("MP_ICON_VIS_OFF"), 0, 0);
    // The indexes below rely on list order matching the order of adding: all[2] is key 3, the one
    // with NeverHide. The pointers hold only while their entries live, and all[1] goes with the
    // removal of key 2 further down.
    std::vector<UIMarkerEntry*> all = Entries(e);
    EXPECT_EQ(all[0]->enabled, 0);
    EXPECT_EQ(all[1]->enabled, 0);
    EXPECT_EQ(all[2]->enabled, 1) << "NeverHide";
    EXPECT_FALSE(Fake(all[0]->iconObject)->visible);
    // Hiding reaches the object at once, while enabling only sets the flag. An unchanged call
    // count proves that the show is left to the frame pass.
    const int calls = Fake(all[0]->iconObject)->visibleCalls;
    UIMarkerElement_Command(e, MPIcon_ActionFromName("MP_ICON_VIS_ON"), 0, 0);
    EXPECT_EQ(all[0]->enabled, 1);
    EXPECT_EQ(Fake(all[0]->iconObject)->visibleCalls, calls) << "enabling shows nothing at once";
    UIMarker_FramePass();
    EXPECT_TRUE(Fake(all[0]->iconObject)->visible) << "the next update shows it";

    // The numbers are fixed action codes that callers pass on to UIMarkerElement_Command. A name
    // that isn't known gives -1.
    EXPECT_EQ(MPIcon_ActionFromName("mp_icon_off"), 0);
    EXPECT_EQ(MPIcon_ActionFromName("Mp_Icon_Fade_Out"), 6);
    EXPECT_EQ(MPIcon_ActionFromName("MP_ICON_BLINK"), -1);
    UIMarkerElement_Command(e, MPIcon_ActionFromName("mp_icon_off"), 2, 0);
    EXPECT_EQ(UIMarkerElement_FindEntry(e, 2), nullptr);
    UIMarkerElement_Command(nullptr, 0, 0, 0); // a null element does nothing
}

TEST_F(Markers, GroupsHoldEightSubIconsSortedHigherFirstAndLaidOutAlongTheirDirection) {
    tMPIcon group = Def();
    group.SupportsSubIcons = 1;
    group.SubIconsExpandDirection[0] = 0x3C00; // (1, 0)
    group.SubIconScale = 0.5f;
    world.defs[1] = group;
    // Sort indexes of the nine children with keys 10 to 18. The first three are out of order on
    // purpose: 5, 9, 1 must end up as 9, 5, 1, followed by the zeros.
    const int32_t order[] = {5, 9, 1, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 9; ++i) {
        tMPIcon sub = Def();
        sub.SubIconSortIndex = order[i];
        world.defs[10 + i] = sub;
    }
    UIMarkerElement* e = Element();
    UIMarkerEntry* g = UIMarkerElement_AddEntry(e, 1, 0, kMPIconNoButton);
    ASSERT_NE(g, nullptr);
    for (int i = 0; i < 9; ++i) {
        ASSERT_NE(UIMarkerElement_AddEntry(e, 10 + i, 0, kMPIconNoButton), nullptr);
        UIMarkerElement_PairEntries(e, 10 + i, 1);
    }
    // Eight children fill the group. Key 18, the ninth, keeps its entry but stays plain, with kind
    // 0.
    ASSERT_EQ(g->subIconCount, 8);
    EXPECT_EQ(UIMarkerElement_FindEntry(e, 18)->kind, 0) << "the ninth is refused";
    EXPECT_EQ(g->subIcons[0]->definition->SubIconSortIndex, 9);
    EXPECT_EQ(g->subIcons[1]->definition->SubIconSortIndex, 5);
    EXPECT_EQ(g->subIcons[2]->definition->SubIconSortIndex, 1);

    Mat44 at = Mat44_Identity();
    // Matrices use row vectors, so row 3 is the translation: the group stands at x 1, y 2.
    at.r[3] = Vec4_Set(1, 2, 0, 1);
    UIMarkerEntry_WriteOutput(e, g, at, 2, 1);
    // Slot 1 lies one step from the group. The step is the direction (1, 0) times the scale 2
    // passed to WriteOutput, so x is 1 + 2 = 3.
    const FakeObject* second = Fake(g->subIcons[1]->iconObject);
    EXPECT_FLOAT_EQ(Vec4_GetX(second->local.r[3]), 1 + 2) << "one step of 2 (the group's scale) along x";
    EXPECT_FLOAT_EQ(Vec4_GetX(second->local.r[0]), 1) << "scale 2 x SubIconScale 0.5";

    // Key 11 is the child with sort index 9, so this takes out slot 0 and not the last one.
    UIMarkerElement_PairEntries(e, 11, 0);
    EXPECT_EQ(g->subIconCount, 7);
    EXPECT_EQ(UIMarkerElement_FindEntry(e, 11)->kind, 0) << "paired with 0: dissolved";
}

TEST_F(Markers, RemovalsByKeyZeroAndGroupsWithAndWithoutChildren) {
    tMPIcon group = Def();
    group.SupportsSubIcons = 1;
    world.defs[1] = group;
    world.defs[2] = Def();
    world.defs[3] = Def();
    UIMarkerElement* e = Element();
    UIMarkerEntry* g = UIMarkerElement_AddEntry(e, 1, 0, kMPIconNoButton);
    UIMarkerEntry* a = UIMarkerElement_AddEntry(e, 2, 0, kMPIconNoButton);
    UIMarkerElement_AddEntry(e, 3, 0, kMPIconNoButton);
    UIMarkerElement_PairEntries(e, 2, 1);
    // Kind 2 marks an entry that is a child of a group, and 0 a plain one.
    ASSERT_EQ(a->kind, 2);
    // Removing the group gives its entry back to the pool, so g can't be read afterwards. The fake
    // icon lives in world.objects and can.
    FakeObject* groupIcon = Fake(g->iconObject);
    UIMarkerElement_RemoveEntries(e, 1, false);
    EXPECT_TRUE(groupIcon->released);
    ASSERT_EQ(Entries(e).size(), 2u);
    EXPECT_EQ(a->kind, 0) << "the child stays as a plain entry";
    EXPECT_EQ(a->group, nullptr);

    // The same key can be added again once its entry is gone. The old g is dead, so the pointer is
    // taken anew.
    g = UIMarkerElement_AddEntry(e, 1, 0, kMPIconNoButton);
    UIMarkerElement_PairEntries(e, 2, 1);
    UIMarkerElement_RemoveEntries(e, 1, true);
    ASSERT_EQ(Entries(e).size(), 1u) << "the child goes with its group";
    EXPECT_EQ(Entries(e)[0]->key, 3u);
    // Key 0 removes everything left on the element, here only key 3.
    UIMarkerElement_RemoveEntries(e, 0, true);
    EXPECT_TRUE(Entries(e).empty());
    EXPECT_EQ(UI_FrameState().markerEntries.freeCount, kUiMarkerPoolBlocks) << "every block back";
}

// The frame pass replaces a mash entry when the player's setting asks for a hold icon, and this
// removes entries while the list is being walked. A next pointer saved before the replacement
// would lead into a freed block, so the test puts the group's child right there.
TEST_F(Markers, TheMashRecreationInTheFramePassKeepsTheWalkOnLiveEntries) {
    tMPIcon mash = Def(100);
    mash.IsMashButton = 1;
    mash.MashToHoldIconName = 200;
    mash.SupportsSubIcons = 1;
    world.defs[1] = mash;
    world.defs[2] = Def(300);
    world.defs[3] = Def(400);
    UIMarkerElement* e = Element();
    ASSERT_NE(UIMarkerElement_AddEntry(e, 1, 0, kMPIconNoButton), nullptr);
    ASSERT_NE(UIMarkerElement_AddEntry(e, 2, 0, kMPIconNoButton), nullptr);
    UIMarkerEntry* last = UIMarkerElement_AddEntry(e, 3, 0, kMPIconNoButton);
    UIMarkerElement_PairEntries(e, 2, 1); // the group's child is the walk's saved next entry
    FakeObject* lastIcon = Fake(last->iconObject);
    // Taken before the pass, so that a rise shows the walk got past the replaced group and its
    // child as far as the last entry.
    const int calls = lastIcon->visibleCalls;
    // Read through the mashToHoldSetting hook. With it set, key 1 has to be rebuilt from
    // MashToHoldIconName, 200, instead of icon 100.
    world.mash = 1;
    UIMarker_FramePass();
    UIMarkerEntry* remade = UIMarkerElement_FindEntry(e, 1);
    ASSERT_NE(remade, nullptr);
    EXPECT_EQ(Fake(remade->iconObject)->name, 200u) << "the hold icon";
    EXPECT_EQ(UIMarkerElement_FindEntry(e, 2), nullptr) << "the child went with its group";
    EXPECT_GT(lastIcon->visibleCalls, calls) << "the entry after them was still updated";
    EXPECT_EQ(Entries(e).size(), 2u);
}

TEST_F(Markers, FullPoolsGiveNoEntryAndNoDef) {
    world.defs[1] = Def();
    UIMarkerElement* e = Element();
    // No entry exists yet, so none points into the map when it is emptied.
    world.defs.clear();
    for (uint64_t k = 1; k <= kUiMarkerPoolBlocks; ++k) world.defs[k] = Def();
    for (uint64_t k = 1; k <= kUiMarkerPoolBlocks; ++k)
        ASSERT_NE(UIMarkerElement_AddEntry(e, k, 0, kMPIconNoButton), nullptr);
    world.defs[999] = Def();
    // Both orders of work are accepted: either no icon is spawned once the pool is found empty, or
    // the one spawned last has been released.
    const size_t objects = world.objects.size();
    EXPECT_EQ(UIMarkerElement_AddEntry(e, 999, 0, kMPIconNoButton), nullptr);
    EXPECT_TRUE(world.objects.back().released || world.objects.size() == objects) << "its icon given back";
    const float at[4] = {0, 0, -5, 1};
    EXPECT_EQ(UIMarkerDef_Create(999, at), nullptr) << "a def needs an entry too";
    // The def pool must be full again after the failure: a def block taken before its entry failed
    // has to be returned.
    EXPECT_EQ(UI_FrameState().markerDefs.freeCount, kUiMarkerPoolBlocks);
}

TEST_F(Markers, TheWorldMarkerSwitchHidesEntriesAndKeepsThem) {
    world.defs[1] = Def();
    UIMarkerElement* e = Element();
    UIMarkerEntry* entry = UIMarkerElement_AddEntry(e, 1, 0, kMPIconNoButton);
    UIMarker_FramePass();
    EXPECT_TRUE(Fake(entry->iconObject)->visible);
    // The switches are global state. The fixture's SetUp resets them, so a test may leave them
    // changed.
    Marker_Switches().worldMarkers = false;
    UIMarker_FramePass();
    EXPECT_FALSE(Fake(entry->iconObject)->visible);
    EXPECT_EQ(UIMarkerElement_FindEntry(e, 1), entry);
    Marker_EnableAll();
    UIMarker_FramePass();
    EXPECT_TRUE(Fake(entry->iconObject)->visible);
}

TEST_F(Markers, FreeStandingDefsAreLinkedPlacedAndDestroyed) {
    tMPIcon d = Def();
    d.WhereVis = kBoth;
    world.defs[5] = d;
    // Ten units straight ahead of the test camera, which looks down -z from the origin.
    const float at[4] = {0, 0, -10, 1};
    UIMarkerDef* def = UIMarkerDef_Create(5, at);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->flag, 1);
    EXPECT_EQ(def->value, -1.0f);
    EXPECT_EQ(Fake(def->entry->iconObject)->placed, 1) << "placed once at creation";
    UIMarkerDef_Link(def);
    EXPECT_EQ(UIMarkerDef_First(), def);
    // This pass reaches a def through the linked list, so the second placement depends on the Link
    // call above.
    MarkerPlacement_FramePass();
    EXPECT_EQ(Fake(def->entry->iconObject)->placed, 2);
    // Destroying the def takes its entry along, so the icon pointer has to be saved first.
    FakeObject* icon = Fake(def->entry->iconObject);
    UIMarkerDef_Destroy(def);
    EXPECT_TRUE(icon->released);
    EXPECT_EQ(UIMarkerDef_First(), nullptr);
    EXPECT_EQ(UI_FrameState().markerDefs.freeCount, kUiMarkerPoolBlocks);
}

} // namespace
