// Showing and hiding game objects: the calls each client type gets, the own-hidden flag and the
// parent rule, pause-context particles, the save state and breakables.
#include "cinematics/tests/cine_test_support.h"
#include "cinematics/visibility.h"

namespace {

using cinetest::CineTest;
using cinetest::Log;
using cinetest::TheWorld;
using Calls = std::vector<std::string>;

// Adds nothing to CineTest; the name only gives these tests a suite of their own.
class VisibilityTest : public CineTest {};

// Eight active clients on one object, so each difference in the calls comes from the type alone.
// The second half builds on the first: the requests that the hide leaves queued are what the show
// has to cancel.
TEST_F(VisibilityTest, HideSwitchesEachTypeOffModelsAndMaterialsAtOnceAndShowBringsThemBack) {
    goGameObject* lantern = Make("GO_Lantern");
    goClient* material = AddClient(lantern, 10, 0, true);
    goClient* model = AddClient(lantern, 12, 0, true);
    goClient* decal = AddClient(lantern, 14, 0, true);
    goClient* particle = AddClient(lantern, 13, 0, true);
    goClient* light = AddClient(lantern, 9, 0, true);
    goClient* sound = AddClient(lantern, 11, 0, true);
    goClient* waypoint = AddClient(lantern, 6, 5, true); // sub-kind 5 keeps its state
    goClient* script = AddClient(lantern, 5, 0, true);   // not visibility-aware: left alone

    Go_SetVisible(lantern, false, false, 0);
    EXPECT_EQ(CallsOf(13), Calls{"queue-deactivate"});
    EXPECT_EQ(CallsOf(14), Calls{"queue-deactivate"});
    EXPECT_EQ(CallsOf(12), Calls{"deactivate"}) << "queued changes were asked for, models go at once";
    EXPECT_EQ(CallsOf(10), Calls{"deactivate"});
    EXPECT_EQ(CallsOf(9), Calls{"queue-deactivate"});
    EXPECT_EQ(CallsOf(11), Calls{"queue-deactivate"});
    EXPECT_TRUE(CallsOf(6).empty());
    EXPECT_TRUE(CallsOf(5).empty());
    // Only the two types deactivated at once are checked as off. The queued ones are still
    // running, which is why a cancel alone is enough to keep them active further down.
    EXPECT_FALSE(Active(model) || Active(material));
    EXPECT_TRUE(Active(waypoint) && Active(script));
    // The bit drops as soon as a deactivation is queued, so it tells the state an object is
    // heading for, not whether its clients have stopped.
    for (int type : {9, 10, 11, 12, 13, 14}) EXPECT_FALSE(MaskBit(lantern, type)) << type;
    // The hide order: particles, decals, models, materials, then lights ... sound.
    const Calls order{"13 queue-deactivate", "14 queue-deactivate", "12 deactivate",
                      "10 deactivate",       "9 queue-deactivate",  "11 queue-deactivate"};
    // CallsOf looks at one type at a time and can't show the order between types, so the whole log
    // is filtered here. Searching for "activate" also finds "deactivate" and both queued forms,
    // but not the save lines.
    Calls servers;
    for (const std::string& line : Log())
        if (line.find("activate") != std::string::npos) servers.push_back(line);
    EXPECT_EQ(servers, order);

    // Show at once: the queued deactivations are cancelled, the rest activated.
    Log().clear();
    Go_SetVisible(lantern, true, true, 0);
    EXPECT_EQ(CallsOf(13), Calls{"cancel"});
    EXPECT_EQ(CallsOf(14), Calls{"cancel"});
    EXPECT_EQ(CallsOf(12), Calls{"activate"});
    EXPECT_EQ(CallsOf(10), Calls{"activate"});
    EXPECT_EQ(CallsOf(9), Calls{"cancel"});
    // Decals, particles, lights and sounds got nothing but a cancel, so finding them active shows
    // that the hide had never switched them off.
    EXPECT_TRUE(Active(material) && Active(model) && Active(decal) && Active(particle) && Active(light) &&
                Active(sound));
    // Show sets the bits of the types it turns on itself; the others follow their clients.
    for (int type : {10, 12, 13, 14}) EXPECT_TRUE(MaskBit(lantern, type)) << type;
}

// The clients start inactive with no request pending, so there is nothing to cancel and each type
// shows its plain way of being turned on: models directly even though the at-once argument is
// false, decals and particles through the queue.
TEST_F(VisibilityTest, ShowingAQueuedObjectQueuesDecalsAndParticlesButNotModels) {
    goGameObject* o = Make("GO_Shrine");
    AddClient(o, 12);
    AddClient(o, 14);
    AddClient(o, 13);
    Go_SetVisible(o, true, false, 0);
    EXPECT_EQ(CallsOf(12), Calls{"activate"});
    EXPECT_EQ(CallsOf(14), Calls{"queue-activate"});
    EXPECT_EQ(CallsOf(13), Calls{"queue-activate"});
}

TEST_F(VisibilityTest, AnOwnHiddenObjectShownIsHiddenWithItsChildren) {
    goGameObject* parent = Make("GO_Parent");
    goGameObject* child = Make("GO_Child", parent);
    goClient* parentModel = AddClient(parent, 12, 0, true);
    goClient* childModel = AddClient(child, 12, 0, true);
    Go_SetShownFlag(parent, false);
    // Asks for a show, but the parent's own-hidden flag wins and turns it into a hide. The child's
    // own flag is clear, so its model can only go off because of the parent.
    Go_SetVisible(parent, true, true, 0);
    EXPECT_FALSE(Active(parentModel));
    EXPECT_FALSE(Active(childModel)) << "a hidden parent hides every descendant";
    // Only the caller's depth marks the save state, as hidden.
    EXPECT_EQ(LinesStarting("save"), Calls{"save GO_Parent 9 2"});

    // A child hidden on its own stays hidden when its parent is shown.
    Go_SetShownFlag(parent, true);
    // Both models are off from the first half, so the parent's coming back proves that the show
    // ran, and the child's staying off proves that its own flag stopped it there.
    Go_SetShownFlag(child, false);
    Go_SetVisible(parent, true, true, 0);
    EXPECT_TRUE(Active(parentModel));
    EXPECT_FALSE(Active(childModel));
}

TEST_F(VisibilityTest, UnderAHiddenParentSetShownOnlyChangesTheFlag) {
    goGameObject* parent = Make("GO_Parent");
    goGameObject* child = Make("GO_Child", parent);
    // Starts inactive, so that it can only become active through one of the SetShown calls below.
    goClient* childModel = AddClient(child, 12, 0, false);
    Go_SetShown(parent, false);
    // Clears the child's own flag but makes no client active, as the parent above is still hidden.
    // The cleared flag is what lets the later show of the parent reach this child.
    Go_SetShown(child, true);
    EXPECT_FALSE(OwnHidden(child));
    EXPECT_FALSE(Active(childModel)) << "the child follows its parent";
    EXPECT_FALSE(Go_IsParentChainVisible(child));
    Go_SetShown(parent, true);
    EXPECT_TRUE(Active(childModel)) << "showing the parent shows the child";

    // A parent whose record keeps its own visibility ends the walk: its children show.
    goGameObject* grandParent = Make("GO_Grand");
    // Three levels with only the top one hidden: the holder's own flag is clear, so the first
    // answer of false must come from walking past it to the grandparent.
    goGameObject* holder = Make("GO_Holder", grandParent);
    goGameObject* item = Make("GO_Item", holder);
    Go_SetShownFlag(grandParent, false);
    EXPECT_FALSE(Go_IsParentChainVisible(item));
    // No flag changes here; the record alone turns the answer round, because the walk now ends at
    // the holder and never reaches the hidden grandparent.
    TheWorld().records[holder] = goBreakableOrProp{6, 1, 0};
    EXPECT_TRUE(Go_IsParentChainVisible(item));
    goClient* itemModel = AddClient(item, 12);
    // The same call as for the child above, but with the chain now counted as visible it switches
    // the model on instead of changing only the flag.
    Go_SetShown(item, true);
    EXPECT_TRUE(Active(itemModel));
}

TEST_F(VisibilityTest, AnObjectUnderAPauseContextKeepsItsParticlesOffWhenShown) {
    goGameObject* menu = Make("GO_Menu");
    goGameObject* icon = Make("GO_Icon", menu);
    // The pause context is a client of the menu, not of the icon, so the icon has to find it
    // through its parent.
    TheWorld().pauseContext.push_back(AddClient(menu, 5));
    goClient* particle = AddClient(icon, 13, 0, true);
    // The second particle is inactive with an activation waiting. Leaving that request alone would
    // turn the particle on later, so it must be withdrawn, while the active one is deactivated
    // directly.
    goClient* queued = AddClient(icon, 13, 0, false, kSvrRequestActivate);
    EXPECT_TRUE(Go_ChainHasPauseContext(icon));
    Go_SetVisible(icon, true, true, 0);
    EXPECT_EQ(CallsOf(13), (Calls{"deactivate", "cancel"}));
    EXPECT_FALSE(Active(particle));
    EXPECT_EQ(queued->PendingRequest(), kSvrRequestNone);
    // The object was shown, yet the particle bit stays clear, in step with the clients that were
    // kept off.
    EXPECT_FALSE(MaskBit(icon, 13));
}

// Runs one client through each combination that matters and checks both the call it gets and the
// returned "changed" result.
TEST_F(VisibilityTest, SetClientsActiveFollowsModeFilterAndPendingRequests) {
    // Rows are filled by position. Modes are 0 nothing, 1 enable, 2 disable and 3 toggle; a filter
    // of -1 takes any sub-kind; pending is 1 for a queued activation and 2 for a queued
    // deactivation.
    struct Case {
        const char* what;
        int mode, type, filter;
        uint8_t subKind;
        bool active;
        uint8_t pending;
        const char* call; // "" for none
        bool changed;
    };
    // A pending request counts as the state the client is heading for. Enabling an inactive client
    // with a queued activation therefore does nothing and returns false, while enabling an active
    // one with a queued deactivation needs only a cancel, which does count as a change.
    const Case cases[] = {
        {"nothing", 0, 9, -1, 0, true, 0, "", false},
        {"enable inactive", 1, 9, -1, 0, false, 0, "activate", true},
        {"enable active", 1, 9, -1, 0, true, 0, "", false},
        {"enable with a queued deactivation", 1, 9, -1, 0, true, 2, "cancel", true},
        {"enable with a queued activation", 1, 9, -1, 0, false, 1, "", false},
        {"disable with a queued activation", 2, 9, -1, 0, false, 1, "cancel", true},
        {"toggle cancels any request", 3, 9, -1, 0, true, 2, "cancel", true},
        {"camera of another sub-kind", 2, 7, 3, 2, true, 0, "", false},
        {"camera of the sub-kind", 2, 7, 3, 3, true, 0, "deactivate", true},
        {"waypoint sub-kind 5", 2, 6, -1, 5, true, 0, "", false},
        {"waypoint sub-kind 5 asked by name", 2, 6, 5, 5, true, 0, "", false},
        {"script not visibility-aware", 2, 5, -1, 0, true, 0, "", false},
    };
    // Several rows use the same type and CallsOf reads the whole log, so each row clears it and
    // takes a fresh object; otherwise calls of earlier rows would be counted again.
    for (const Case& c : cases) {
        Log().clear();
        goGameObject* o = Make("GO_Case");
        AddClient(o, uint8_t(c.type), c.subKind, c.active, c.pending);
        EXPECT_EQ(Go_SetClientsActive(o, c.mode, c.type, true, c.filter), c.changed) << c.what;
        EXPECT_EQ(CallsOf(c.type), *c.call ? Calls{c.call} : Calls{}) << c.what;
    }
    // A visibility-aware script client is switched.
    goGameObject* o = Make("GO_Aware");
    // The same mode, type and filter as the last row of the table; being listed as
    // visibility-aware is the only thing that makes this client switch.
    TheWorld().visibilityAware.push_back(AddClient(o, 5, 0, true));
    Log().clear();
    EXPECT_TRUE(Go_SetClientsActiveNow(o, 2, 5, -1));
    EXPECT_EQ(CallsOf(5), Calls{"deactivate"});
}

TEST_F(VisibilityTest, ToggleFlipsEachClientAndTheMaskBit) {
    goGameObject* o = Make("GO_Half");
    goClient* on = AddClient(o, 15, 0, true);
    goClient* off = AddClient(o, 15, 0, false);
    // One active and one inactive client of the type leave the bit clear.
    EXPECT_FALSE(MaskBit(o, 15));
    // Clients flip by their own state, so the two swap and the type stays half active, while the
    // bit flips on its own from clear to set.
    EXPECT_TRUE(Go_SetClientsActiveQueued(o, 3, 15, -1));
    EXPECT_EQ(CallsOf(15), (Calls{"queue-deactivate", "queue-activate"}));
    EXPECT_EQ(on->PendingRequest(), kSvrRequestDeactivate);
    EXPECT_EQ(off->PendingRequest(), kSvrRequestActivate);
    EXPECT_TRUE(MaskBit(o, 15)) << "half active counts as not enabled, so the toggle enables";
}

TEST_F(VisibilityTest, EveryCallerShowRecordsTheSaveStateEvenWhenNothingChanges) {
    goGameObject* o = Make("GO_Twice");
    AddClient(o, 12, 0, true);
    // Brings the object to its shown state first; with the log cleared after it, the second show
    // is the one measured.
    Go_SetVisible(o, true, true, 0);
    Log().clear();
    TheWorld().levelEntity = true;
    Go_SetVisible(o, true, true, 0);
    EXPECT_EQ(Log(), Calls{"save GO_Twice 10 1"})
        << "no server calls for a shown object, the save state again";
    Log().clear();
    TheWorld().interfaceScript = true;
    // This hide is a real change, unlike the repeated show above, so the missing save line is due
    // to the interface script and not to there being nothing to do.
    Go_SetVisible(o, false, true, 0);
    EXPECT_TRUE(LinesStarting("save").empty()) << "an interface script's change is not saved";
}

TEST_F(VisibilityTest, ABreakableIsMarkedResetAndSyncedOnlyWhenItsStateChanges) {
    goGameObject* o = Make("GO_Crate");
    // The record starts with no flags, so the first hide is a change of state.
    TheWorld().records[o] = goBreakableOrProp{kBreakableKind, 0, 0};
    Go_SetVisible(o, false, true, 0);
    EXPECT_NE(TheWorld().records[o].flags & kBreakableHiddenFlag, 0);
    // A repeat of the hide, which must add no lines: the four expected below are one reset and
    // sync pair for the first hide and one for the show.
    Go_SetVisible(o, false, true, 0);
    Go_SetVisible(o, true, true, 0);
    EXPECT_EQ(TheWorld().records[o].flags & kBreakableHiddenFlag, 0);
    EXPECT_EQ(LinesStarting("breakable"), (Calls{"breakable reset GO_Crate", "breakable sync GO_Crate",
                                                 "breakable reset GO_Crate", "breakable sync GO_Crate"}));
}

} // namespace
