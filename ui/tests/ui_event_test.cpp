/*
 * Covers how interface events travel: broadcasts to the machines of active packages, sends
 * addressed by machine name, posts made only on a change, and values asked of a machine. The
 * fixture's machines write each delivery to Log() as package/machine, id and non-zero arguments,
 * so most tests compare whole logs and thereby check order as well as content. A line also names
 * the current package when it is not the receiver's own, which makes a wrong context visible.
 */
#include "ui/tests/ui_fixture.h"

#include "ui/ui_context.h"
#include "ui/ui_helpers.h"

using namespace uitest;
using Lines = std::vector<std::string>;

class UiEventTest : public UiTest {};

TEST_F(UiEventTest, ABroadcastReachesEveryMachineOfEveryActivePackageInOrderSkippingUnloadingOnes) {
    UI_PostEvent(333, 1);
    EXPECT_TRUE(Log().empty()) << "no package, no receiver";
    EXPECT_EQ(UIEvents_PostedCountOf(333), 1u) << "still counted";

    wadContext* a = Package("A");
    wadContext* b = Package("B");
    wadContext* c = Package("C");
    AddMachine(a, "hud");
    AddMachine(a, "menu");
    AddMachine(b, "hud");
    AddMachine(c, "map");
    c->wadFlags |= kWadFlagUnloadRequested;
    // C is made current although it gets no event, so a broadcast that failed to switch packages
    // would add "(current C)" to the lines, and one that failed to restore would fail the check
    // after it.
    wads->PushContext(c);

    UI_PostEvent(kUiEvtLoading, 2);
    EXPECT_EQ(Log(), (Lines{"A/hud 333 w1=2", "A/menu 333 w1=2", "B/hud 333 w1=2"}))
        << "each package current around its machines; the unloading one left out";
    EXPECT_EQ(wads->GetCurrentContext(), c) << "every push has its pop";
    wads->PopContext();
}

TEST_F(UiEventTest, AReceiverMayPostAndTearAPackageDownInsideABroadcast) {
    wadContext* a = Package("A");
    wadContext* b = Package("B");
    Machine* first = AddMachine(a, "first");
    Machine* second = AddMachine(a, "second");
    AddMachine(b, "other");
    first->onEvent = [&](const UIScriptEvent& e) {
        // Without this test the nested 501 would come back into the same handler and post itself
        // again without end.
        if (e.id != 500) return;
        UI_PostEvent(501);     // nested: every machine hears it before the outer post goes on
        UI_DestroyMachines(a); // the package's UI goes while the walk stands on its list
        // Reading second is valid even after its destruction, because the behaviour server only
        // sets a flag and the fixture's machineStore_ owns the object until the test is over.
        Log().push_back(second->destroyed ? "second destroyed early" : "second still there");
    };

    UI_PostEvent(500);
    EXPECT_EQ(Log(), (Lines{"A/first 500", "A/first 501", "A/second 501", "B/other 501", "deactivate first",
                            "deactivate second", "second still there", "B/other 500", "destroy first",
                            "destroy second"}))
        << "machines that left hear nothing more and go when the outer post ends";
    EXPECT_EQ(UI_MachineCount(a), 0);
    EXPECT_EQ(UI_List(a, eUiList::kMachines)->next, UI_List(a, eUiList::kMachines)) << "their nodes went too";
    Log().clear();
    UI_PostEvent(502);
    EXPECT_EQ(Log(), (Lines{"B/other 502"}));
}

TEST_F(UiEventTest, TheCounterAndThePromptButtonPostOnlyChanges) {
    Package("A");
    AddMachine(wadServer_Get()->FindContextByName("WAD_A"), "hud");
    BhvrEvent_SetCounter313(4);
    BhvrEvent_SetCounter313(4);
    UI_Reset();
    BhvrEvent_SetCounter313(4); // the reset leaves the counter alone
    // Traced: 7 posts on (w2=1), its repeat posts nothing, 9 posts 7 off and then 9 on, and -1
    // posts 9 off. An off line shows no w2 because the log leaves out zero arguments.
    UI_SetPromptButton(7, false);
    UI_SetPromptButton(7, false);
    UI_SetPromptButton(9, false);
    UI_SetPromptButton(-1, false);
    EXPECT_EQ(Log(), (Lines{"A/hud 313 w1=4", "A/hud 331", "A/hud 311 w1=7 w2=1", "A/hud 311 w1=7",
                            "A/hud 311 w1=9 w2=1", "A/hud 311 w1=9"}))
        << "the reset clears the subtitles (331); the old prompt goes (0) before the new one comes (1)";

    Log().clear();
    hooks_.buttonPromptsOff = [] { return true; };
    Install();
    UI_SetPromptButton(3, false);
    EXPECT_TRUE(Log().empty()) << "switched off: taken as none";
    UI_SetPromptButton(3, true);
    EXPECT_EQ(Log(), (Lines{"A/hud 311 w1=3 w2=1"})) << "forced";
}

TEST_F(UiEventTest, LoadingIsNotPostedWhileASkipRuns) {
    wadContext* a = Package("A");
    AddMachine(a, "hud");
    // Static so that the lambda, which captures nothing, can still read it.
    static bool skipping = true;
    hooks_.skipping = [] { return skipping; };
    Install();
    UI_PostLoading(1);
    skipping = false;
    UI_PostLoading(0);
    EXPECT_EQ(Log(), (Lines{"A/hud 333"})) << "the second, state 0";
}

TEST_F(UiEventTest, SendEventReachesNamedMachinesOfTheCurrentPackageFirst) {
    wadContext* a = Package("A");
    wadContext* b = Package("B");
    AddMachine(a, "Hud");
    AddMachine(a, "menu");
    AddMachine(b, "HUD");
    wads->PushContext(b);
    // Names match without regard to case: "hud" finds both "HUD" and "Hud" but not "menu". B comes
    // first because it was pushed as current, although A was activated earlier.
    UI_SendEvent("hud", 340, 5, 0, 0);
    EXPECT_EQ(Log(), (Lines{"B/HUD 340 w1=5", "A/Hud 340 w1=5"}));
    Log().clear();
    // The wildcard reaches every machine in activation order, so the current package B loses its
    // lead here.
    UI_SendEvent("*", 341, 0, 0, 0);
    EXPECT_EQ(Log(), (Lines{"A/Hud 341", "A/menu 341", "B/HUD 341"}));
    Log().clear();
    UI_SendEvent("nobody", 342, 0, 0, 0);
    EXPECT_TRUE(Log().empty());
    wads->PopContext();
}

TEST_F(UiEventTest, AMachineValueComesFromTheLuaUiFirstThenTheNamedMachine) {
    wadContext* a = Package("A");
    AddMachine(a, "Shop");
    static bool luaKnows = true;
    hooks_.luaUiQuery = [](const char* machine, const char*, const char*, void* out, int32_t) {
        if (!luaKnows || std::string(machine) != "shop") return false;
        *static_cast<int64_t*>(out) = 11;
        return true;
    };
    hooks_.queryVariable = [](svrClient*, const char*, const char* variable, void* out, int32_t) {
        *static_cast<int32_t*>(out) = std::string(variable) == "price" ? 22 : 0;
        return kUiValueI32;
    };
    Install();
    int64_t value = 0;
    EXPECT_EQ(UI_QueryMachineValue("shop", "open", "price", &value, 0), kUiValue64);
    EXPECT_EQ(value, 11);
    // This has to be off before fromMachine is passed in: the Lua hook writes eight bytes, and
    // that variable has room for four.
    luaKnows = false;
    int32_t fromMachine = 0;
    EXPECT_EQ(UI_QueryMachineValue("shop", "open", "price", &fromMachine, 0), kUiValueI32);
    EXPECT_EQ(fromMachine, 22);
    // The variable hook would answer for any name, so the empty result shows that a machine must
    // be found before it is asked.
    EXPECT_EQ(UI_QueryMachineValue("nobody", "open", "price", &fromMachine, 0), kUiValueNone);
}

TEST(UiEventNames, TheMachineRecordNameReplacesThePackagePrefix) {
    char name[64];
    UI_SMIRecordName("WAD_R_Hud", name);
    EXPECT_STREQ(name, "SMI_R_Hud");
    // The four-character prefix is swapped for another of four, so "SMI_" and 59 of the 80 x's
    // make 63 characters, and the terminator fills the 64-byte buffer.
    UI_SMIRecordName(("WAD_" + std::string(80, 'x')).c_str(), name);
    EXPECT_EQ(std::string(name).size(), 63u) << "cut to 63 characters";
}
