// Compass state: markers and their pools, the pending and committed flags with the level hook,
// the save block, and Reset.
#include "gameplay/compass/tests/compass_fixture.h"
#include "lua/hooks/lua_hooks.h"
#include "lua/tests/lua_test_support.h"

#include <cstring>
#include <memory>

namespace {

using compasstest::CompassFixture;
using questtest::Id;

/// The strip fixture with a level script whose compass hooks note their calls in `calls`.
class CompassSystemTest : public testing::Test {
protected:
    // The order matters. The script heap must exist before the client that runs on it, and the
    // script has to define both hooks before a test can trigger them. Lua memory is started first
    // of all, ahead of the heap.
    void SetUp() override {
        luatest::StartMemory();
        heap = std::make_unique<luatest::TestHeap>(1 << 20);
        level = std::make_unique<luatest::TestClient>(&heap->heap);
        level->Attach(luatest::AnyContext());
        // Run answers an empty string on success, so a script error shows up as the failed
        // assertion's text. The hooks append to one Lua string, which lets a test check the number
        // and the order of calls with a single comparison.
        ASSERT_EQ(level->Run("calls = '' "
                             "function EVT_COMPASS_ACQUIRED() calls = calls .. 'acquired;' end "
                             "function HandleWithinCompassMarkerRadius(level, id, inside) "
                             "  calls = calls .. 'radius ' .. tostring(inside) .. ';' end"),
                  "");
        fixture.Install();
        // The lambda captures nothing and reaches the running test through Current(). It must
        // therefore not be called before Current() is set a few lines down. The package is
        // answered as null because these tests supply only a client.
        Compass_Host().firstLevel = [](LuaClientBase** client, wadContext** package) {
            *client = Current()->level.get();
            *package = nullptr;
            return true;
        };
        Current() = this;
    }
    // Googletest makes a new test object for each test, so the static pointer must not outlive the
    // object it points to.
    void TearDown() override { Current() = nullptr; }
    // Answers a reference to the function's static pointer, so SetUp and TearDown can assign
    // through the call.
    static CompassSystemTest*& Current() {
        static CompassSystemTest* current = nullptr;
        return current;
    }
    // The string is not cleared between calls within a test, so expectations grow: "radius true;"
    // first, then "radius true;radius false;".
    std::string Calls() { return level->Eval("calls"); }
    // Compares whole entries, so "hide" does not count "hideAll". The log runs from the start of
    // the test unless the test clears fixture.hud, which the tests do before counting only what
    // follows.
    int Count(const std::string& entry) {
        int n = 0;
        for (const std::string& e : fixture.hud) n += e == entry;
        return n;
    }

    CompassFixture fixture;
    // Members are destroyed in reverse order of declaration, so the client goes before the heap it
    // was built on. Keep heap declared above level.
    std::unique_ptr<luatest::TestHeap> heap;
    std::unique_ptr<luatest::TestClient> level;
    // A reference to the one process-wide instance, not a copy: what a test writes here is what
    // the free Compass and CompassGraph functions work with.
    CompassSystem& compass = CompassSystem::Instance();
};

// Returned by value. Callers take c_str() inside the full expression that uses it, where the
// temporary is still alive; storing that pointer for later would leave it dangling.
std::string Marker(int i) {
    return "Marker_" + std::to_string(i);
}

TEST_F(CompassSystemTest, ASeventhMarkerOfAKindIsRefusedUntilOneIsHidden) {
    for (int i = 1; i <= 7; ++i) compass.ShowMarker(Id(Marker(i).c_str()), Id("MAIN"));
    EXPECT_EQ(compass.CountMarkersOfKind(kCompassKindMain), 6);
    EXPECT_FALSE(compass.IsMarkerShown(Id("Marker_7")));
    // Hiding any one marker frees room for the kind, not just the latest: Marker_2 goes, the count
    // falls from 6 to 5, and Marker_7 fits.
    compass.HideMarker(Id("Marker_2"));
    compass.ShowMarker(Id("Marker_7"), Id("MAIN"));
    EXPECT_TRUE(compass.IsMarkerShown(Id("Marker_7")));
    // An id that is no graph node shows nothing.
    compass.ShowMarker(Id("NotANode"), Id("SIDE"));
    EXPECT_FALSE(compass.IsMarkerShown(Id("NotANode")));
}

TEST_F(CompassSystemTest, SideAndOtherMarkersShareSixSlotsAndTheSeventhIsRefused) {
    for (int i = 1; i <= 4; ++i) compass.ShowMarker(Id(Marker(i).c_str()), Id("SIDE"));
    // An unknown class name is accepted as the "other" kind. Four side markers leave two slots, so
    // Marker_5 and Marker_6 get in while Marker_7 and Marker_8 are refused: 4 + 2 = 6.
    for (int i = 5; i <= 8; ++i) compass.ShowMarker(Id(Marker(i).c_str()), Id("NoSuchClass")); // kind 3
    EXPECT_EQ(compass.CountMarkersOfKind(kCompassKindSide), 4);
    EXPECT_EQ(compass.CountMarkersOfKind(kCompassKindOther), 2);
    EXPECT_FALSE(compass.IsMarkerShown(Id("Marker_7")));
    for (const CompassPoolSlot& slot : compass.sidePool) EXPECT_EQ(slot.inUse, 1);
    for (const CompassPoolSlot& slot : compass.mainPool) EXPECT_EQ(slot.inUse, 0);
}

TEST_F(CompassSystemTest, ShowingAShownMarkerHidesItAndStartsAfresh) {
    compass.ShowMarker(Id("Goal"), Id("Script"));
    CompassMarker* marker = compass.FindMarker(Id("Goal"));
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->flags, kCompassMarkerNew | kCompassMarkerVisible | kCompassMarkerRefresh);
    EXPECT_EQ(marker->guide[0], 50.0f);
    EXPECT_GT(marker->pathLength, 0);
    // Spoils the three values a fresh start must set again: the New flag is dropped, the display
    // position moved off its 50 and the path emptied. Without this, a second ShowMarker that did
    // nothing would pass the checks below.
    marker->flags = kCompassMarkerVisible;
    marker->display[0] = -3.0f;
    marker->pathLength = 0;
    fixture.hud.clear();
    compass.ShowMarker(Id("Goal"), Id("Script"));
    // Looked up again, because the second ShowMarker removes the marker and adds it anew, so the
    // earlier pointer need not refer to the current entry.
    marker = compass.FindMarker(Id("Goal"));
    EXPECT_EQ(marker->flags & kCompassMarkerNew, kCompassMarkerNew);
    EXPECT_EQ(marker->display[0], 50.0f);
    EXPECT_GT(marker->pathLength, 0) << "the path is computed again";
    EXPECT_EQ(Count("release icon_script"), 1);
    EXPECT_EQ(Count("spawn icon_script"), 1);
    // Still one: the old entry gave up its slot before the new one took it. The Script class
    // counts as the side kind.
    EXPECT_EQ(compass.CountMarkersOfKind(kCompassKindSide), 1);
    // A marker with a radius takes the class's radius icon.
    compass.ShowMarker(Id("Marker_R"), Id("Script"));
    EXPECT_EQ(Count("spawn icon_radius"), 1);
}

TEST_F(CompassSystemTest, CommittedFlagsLagOneCommitAndTheHookFiresWhileTheCommittedFlagIsFalse) {
    compass.SetHaveCompass();
    EXPECT_FALSE(compass.HaveCompass());
    compass.SetHaveCompass(); // still false when read: raised again
    EXPECT_EQ(Calls(), "acquired;acquired;");
    compass.CommitFlags();
    EXPECT_TRUE(compass.HaveCompass());
    // The committed flag is now true, so this call raises no hook and the string stays at two
    // entries.
    compass.SetHaveCompass();
    EXPECT_EQ(Calls(), "acquired;acquired;");

    compass.ShowMarker(Id("Goal"), Id("Script"));
    compass.Show();
    EXPECT_FALSE(compass.IsMarkerFlagSet(Id("Goal")));
    EXPECT_FALSE(compass.IsCompassEnabled());
    compass.CommitFlags();
    EXPECT_TRUE(compass.IsMarkerFlagSet(Id("Goal")));
    EXPECT_TRUE(compass.IsCompassEnabled());
    compass.HideMarker(Id("Goal"));
    compass.Hide();
    compass.SetDesignerForcedVisibility(true);
    // Still set although the marker was hidden above: readers see the committed copy until the
    // next CommitFlags.
    EXPECT_TRUE(compass.IsMarkerFlagSet(Id("Goal")));
    compass.CommitFlags();
    EXPECT_FALSE(compass.IsMarkerFlagSet(Id("Goal")));
    EXPECT_FALSE(compass.IsCompassEnabled());
    EXPECT_TRUE(compass.IsDesignerForcedVisible());
    EXPECT_EQ(Count("hideAll"), 1);
}

TEST_F(CompassSystemTest, AnEmptyBlockIsItsThirtyTwoByteHeader) {
    uint8_t block[64];
    // The fill pattern tells bytes the writer sets from bytes it leaves alone, both inside the
    // header and just past it.
    std::memset(block, 0xEE, sizeof(block));
    EXPECT_EQ(compass.WriteSaveBlock(block), 32u);
    const uint64_t a = std::min(Id("G2"), Id("Gate"));
    const uint64_t b = std::max(Id("G2"), Id("Gate"));
    // The unnamed elements start as zero, so bytes 24 to 27 are expected to be 0. Byte 0 is the
    // format, bytes 4 to 7 stay untouched, and the player's edge follows at 8 and 16 with the
    // smaller id first.
    uint8_t expected[32] = {1, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE};
    std::memcpy(expected + 8, &a, 8);
    std::memcpy(expected + 16, &b, 8);
    std::memset(expected + 28, 0xEE, 4); // reserved bytes are left as they are
    EXPECT_EQ(std::memcmp(block, expected, 32), 0);
    EXPECT_EQ(block[32], 0xEE);
}

TEST_F(CompassSystemTest, ASaveRestoresScriptMarkersClosedNodesAndTheRingAndStaysHiddenUntilShown) {
    compass.ShowMarker(Id("Marker_1"), Id("MAIN"));
    compass.ShowMarker(Id("Marker_2"), Id("MAIN"));
    compass.ShowMarker(Id("Goal"), Id("Script"));
    compass.SetMarkerVisible(Id("Goal"), false);
    ASSERT_TRUE(CompassGraph_SetGatewayOpen(Id("W1"), false) &&
                CompassGraph_SetGatewayOpen(Id("Gate"), false));
    for (uint8_t i = 0; i < 6; ++i) { // six records in a ring of four: the last four remain
        // With ringNext starting at 0, 'e' and 'f' overwrite slots 0 and 1, leaving the slots as
        // e, f, c, d and ringNext at 2. The oldest record is then the one at ringNext, 'c'.
        std::memset(compass.ring[compass.ringNext], 'a' + i, kCompassRingRecordBytes);
        compass.ringNext = (compass.ringNext + 1) % kCompassRingRecords;
        compass.ringCount = std::min(compass.ringCount + 1, kCompassRingRecords);
    }
    compass.SetHaveCompass();
    compass.Show();
    compass.CommitFlags();
    uint8_t block[kCompassBlockMaxBytes] = {};
    const uint64_t size = compass.WriteSaveBlock(block);
    // Header, three markers of 48 bytes, two closed ids of 8 and four records of 64: 448 bytes.
    // The history thus begins at 32 + 144 + 16 = 192.
    ASSERT_EQ(size, 32u + 3 * 48 + 2 * 8 + 4 * 64);
    EXPECT_EQ(block[24], 1);
    EXPECT_EQ(block[32 + 3 * 48 + 16], 'c') << "the ring is written oldest first";

    // Starts from fresh state so that what is found afterwards comes from the block. The graph is
    // built before the read because a marker can only be shown for an id that is a graph node.
    compass.Construct();
    CompassGraph_Build();
    CompassGraph_UpdateActiveRegions();
    compass.ReadSaveBlock(block, size);
    EXPECT_FALSE(compass.IsMarkerShown(Id("Marker_1"))) << "quest markers come back with the quests";
    EXPECT_FALSE(compass.IsMarkerShown(Id("Marker_2")));
    ASSERT_TRUE(compass.IsMarkerShown(Id("Goal")));
    EXPECT_EQ(compass.FindMarker(Id("Goal"))->flags & kCompassMarkerVisible, 0);
    EXPECT_FALSE(CompassGraph_IsNodeOpen(Id("W1")));
    EXPECT_FALSE(CompassGraph_IsNodeOpen(Id("Gate")));
    EXPECT_EQ(compass.ringCount, 4u);
    // Reading puts the oldest record in slot 0, so the ring comes back in time order rather than
    // in the slot order it had when saved.
    EXPECT_EQ(compass.ring[0][0], 'c');
    EXPECT_EQ(compass.ring[3][0], 'f');
    compass.CommitFlags();
    EXPECT_TRUE(compass.HaveCompass());
    EXPECT_FALSE(compass.IsCompassEnabled()) << "hidden until a script shows it";
    compass.Show();
    compass.CommitFlags();
    EXPECT_TRUE(compass.IsCompassEnabled());
}

TEST_F(CompassSystemTest, ABlockOfAnotherFormatOrWithWrongCountsGivesTheCompassAndNoMarkers) {
    compass.ShowMarker(Id("Goal"), Id("Script"));
    compass.CommitFlags();
    uint8_t good[kCompassBlockMaxBytes] = {};
    const uint64_t size = compass.WriteSaveBlock(good);
    ASSERT_EQ(size, 32u + 48);
    // Each case spoils one thing in a valid 80-byte block. A count of 2 would need 32 + 96 = 128
    // bytes, and 31 is one byte less than the header.
    struct Case {
        const char* what;
        uint8_t format;
        uint64_t length;
        uint8_t markerCount;
    } cases[] = {
        {"format 0", 0, size, 1},          {"one byte short", 1, size - 1, 1},
        {"one byte long", 1, size + 1, 1}, {"a count past the end", 1, size, 2},
        {"no header", 1, 31, 1},
    };
    for (const Case& c : cases) {
        uint8_t block[kCompassBlockMaxBytes] = {};
        std::memcpy(block, good, size);
        block[0] = c.format;
        block[26] = c.markerCount;
        compass.Construct();
        CompassGraph_Build();
        compass.ReadSaveBlock(block, c.length);
        compass.CommitFlags();
        EXPECT_FALSE(compass.IsMarkerShown(Id("Goal"))) << c.what;
        // The test never calls SetHaveCompass, so the compass comes from how the reader treats a
        // block it rejects.
        EXPECT_TRUE(compass.HaveCompass()) << c.what;
        EXPECT_FALSE(compass.IsDesignerForcedVisible()) << c.what;
    }
}

TEST_F(CompassSystemTest, ABlockOfAnotherFormatKeepsItsClosedNodesAndItsHistory) {
    // Header (with a marker count the reader must not take), two closed ids, two history records:
    // another format puts no markers before its closed ids.
    const uint64_t ids[2] = {Id("W1"), Id("Gate")};
    // The full block is 32 + 2 * 8 + 2 * 64 = 176 bytes. Cutting 1 byte from format 2 loses the
    // closed ids as well as the history; cutting 129 leaves 47, one byte short of the second
    // closed id, and neither id is kept.
    struct Case {
        const char* what;
        uint8_t format;
        uint64_t cut; // bytes taken off the end
        bool closedKept;
        uint32_t ringKept;
    } cases[] = {
        {"format 0: no history", 0, 0, true, 0},
        {"format 2", 2, 0, true, 2},
        {"format 2, cut short", 2, 1, false, 0},
        {"format 0, closed ids cut", 0, 2 * 64 + 1, false, 0},
    };
    for (const Case& c : cases) {
        uint8_t block[kCompassBlockMaxBytes] = {};
        block[0] = c.format;
        block[1] = 2;
        // If the reader took this count, it would look for the closed ids 48 bytes further on, at
        // 80, inside the history.
        block[26] = 1;
        block[27] = 2;
        std::memcpy(block + 32, &ids[0], 8);
        std::memcpy(block + 40, &ids[1], 8);
        std::memset(block + 48, 'x', 64);
        std::memset(block + 112, 'y', 64);
        compass.Construct();
        CompassGraph_Build();
        compass.ReadSaveBlock(block, 176 - c.cut);
        compass.CommitFlags();
        EXPECT_EQ(CompassGraph_IsNodeOpen(ids[0]), !c.closedKept) << c.what;
        EXPECT_EQ(CompassGraph_IsNodeOpen(ids[1]), !c.closedKept) << c.what;
        ASSERT_EQ(compass.ringCount, c.ringKept) << c.what;
        if (c.ringKept == 2) {
            EXPECT_EQ(compass.ring[0][0], 'x') << c.what;
            // The last byte of the second record is byte 175 of the block, so this shows that both
            // records were copied to their full length.
            EXPECT_EQ(compass.ring[1][63], 'y') << c.what;
        }
        EXPECT_EQ(compass.markers.dictionary.Count(), 0u) << c.what;
        EXPECT_TRUE(compass.HaveCompass()) << c.what;
        EXPECT_FALSE(compass.IsDesignerForcedVisible()) << c.what;
        // Opens the nodes again so that a case expecting them open does not inherit closed ones
        // from the case before.
        for (const uint64_t id : ids) (void)CompassGraph_SetGatewayOpen(id, true);
    }
}

TEST_F(CompassSystemTest, ResetHidesEveryMarkerAndGivesTheHudObjectsBack) {
    compass.ShowMarker(Id("Goal"), Id("Script"));
    compass.ShowMarker(Id("Marker_1"), Id("MAIN"));
    compass.SetHaveCompass();
    // A made-up address that is only compared, never followed. It has to be non-null so that the
    // null check after Reset means something.
    compass.endArrows[0] = reinterpret_cast<goGameObject*>(uintptr_t(0x50));
    compass.flags |= kCompassShown | kCompassInitialised;
    // Changed after Install, so the squared length of 16 expected below can only come from Reset
    // reading the setting again.
    fixture.globals->MaximumEdgeLengthForOpenArea = 4.0f;
    fixture.hud.clear();
    compass.Reset();
    EXPECT_EQ(compass.markers.dictionary.Count(), 0u);
    EXPECT_EQ(compass.pending.Count(), 0u) << "the pending flags, haveCompass included";
    EXPECT_EQ(compass.endArrows[0], nullptr);
    EXPECT_EQ(compass.flags & (kCompassShown | kCompassInitialised), 0);
    EXPECT_EQ(compass.flags & (kCompassGraphBuilt | kCompassOpenAreaTest),
              kCompassGraphBuilt | kCompassOpenAreaTest);
    EXPECT_EQ(compass.openAreaLengthSq, 16.0f);
    EXPECT_EQ(Count("release icon_script"), 1);
    EXPECT_EQ(Count("release icon_main"), 1);
    for (const CompassPoolSlot& slot : compass.mainPool) EXPECT_EQ(slot.inUse, 0);
    EXPECT_NE(compass.edge[0] | compass.edge[1], 0u) << "the player is located again";
}

TEST_F(CompassSystemTest, SettingsAccessorsAnswerZeroWithoutTheRecord) {
    fixture.globals->FuzzRadius = 3.0f;
    EXPECT_EQ(CompassGlobals_FuzzRadius(), 3.0f);
    CompassFixture bare;
    // Has to be set before Install, which is what puts this fixture's settings, or their absence,
    // in place of the first one's.
    bare.withGlobals = false;
    bare.Install();
    EXPECT_EQ(GetCompassGlobals(), nullptr);
    EXPECT_EQ(CompassGlobals_FuzzRadius(), 0.0f);
    EXPECT_EQ(CompassGlobals_CurrentRealmVariable(), nullptr);
    EXPECT_FALSE(CompassGlobals_WantStraightPathDetection());
    EXPECT_EQ(CompassBar_ProximityObject(), nullptr) << "no record, no placer name";
    // Starts at a value that is not zero to show that the accessor writes the count even when it
    // answers null.
    uint32_t count = 7;
    EXPECT_EQ(CompassGlobals_AlwaysLoadedRegions(&count), nullptr);
    EXPECT_EQ(count, 0u);
}

} // namespace

namespace {

TEST_F(CompassSystemTest, WalkingIntoAMarkersRadiusHidesItsIconAndOutShowsItAgain) {
    compass.ShowMarker(Id("Marker_R"), Id("Script")); // radius 5 around (0, 0, 10)
    fixture.hud.clear();
    // Distance 3 from the marker, inside the radius of 5. The later stops are 5.1 away, just
    // outside, and 1 away, inside again.
    fixture.MovePlayer(0, 0, 7);
    Compass_UpdateFrame();
    EXPECT_EQ(Calls(), "radius true;");
    EXPECT_EQ(compass.FindMarker(Id("Marker_R"))->flags & kCompassMarkerVisible, 0);
    EXPECT_EQ(Count("hide"), 2) << "the icon and the slot's object";
    Compass_UpdateFrame();
    EXPECT_EQ(Calls(), "radius true;") << "no change, no call";
    fixture.MovePlayer(0, 0, 4.9f);
    Compass_UpdateFrame();
    EXPECT_EQ(Calls(), "radius true;radius false;");
    EXPECT_EQ(compass.FindMarker(Id("Marker_R"))->flags & (kCompassMarkerVisible | kCompassMarkerRefresh),
              kCompassMarkerVisible | kCompassMarkerRefresh);
    // Hiding a marker inside its radius leaves the radius first.
    fixture.MovePlayer(0, 0, 9);
    Compass_UpdateFrame();
    // The hook's last "radius false" comes from this call itself, with no frame update in between.
    compass.HideMarker(Id("Marker_R"));
    EXPECT_EQ(Calls(), "radius true;radius false;radius true;radius false;");
    EXPECT_FALSE(compass.insideRadius.dictionary.Contains(Id("Marker_R")));
}

TEST_F(CompassSystemTest, AHookThatHidesMarkersDuringTheRadiusChecksIsSafe) {
    // The hook hides the other markers at once, as the requests a script raises do when the
    // hook's request scope ends, while the checks walk the marker table.
    lua_pushcfunction(level->state, [](lua_State*) {
        for (const char* name : {"Goal", "Marker_1", "Marker_2"})
            CompassSystem::Instance().HideMarker(Id(name));
        return 0;
    });
    lua_setglobal(level->state, "HideOthers");
    // Replaces the hook from SetUp, so this test checks the compass state and not Calls().
    ASSERT_EQ(level->Run("function HandleWithinCompassMarkerRadius(level, id, inside) HideOthers() end"), "");
    for (const char* name : {"Marker_1", "Goal", "Marker_R", "Marker_2"})
        compass.ShowMarker(Id(name), Id("Script"));
    // Wide enough that distance alone does not keep Goal from being chosen as the proximity
    // marker.
    fixture.globals->InWorldMarkerIconsVisibleWithinRadius = 1000.0f;
    compass.Show();
    fixture.MovePlayer(0, 0, 7);
    Compass_UpdateFrame();
    EXPECT_FALSE(compass.IsMarkerShown(Id("Goal")));
    EXPECT_TRUE(compass.IsMarkerShown(Id("Marker_R")));
    EXPECT_TRUE(compass.insideRadius.dictionary.Contains(Id("Marker_R")));
    EXPECT_NE(compass.proximityMarker, Id("Goal")) << "a hidden marker never becomes the proximity marker";
}

} // namespace
