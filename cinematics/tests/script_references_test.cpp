// Script names: text references resolved in the grammar's order, objects found by name, script
// events sent by target name, and the small helpers.
#include "cinematics/level_data_module.h"
#include "cinematics/script_references.h"
#include "cinematics/tests/cine_test_support.h"
#include "core/text/string_hash.h"
#include "tools/msgs_txt_writer.h"
#include "ui/lams_text.h"

#include <string>

namespace {

using cinetest::CineTest;
using cinetest::Log;
using cinetest::TheWorld;

// Exercises the name-based script calls against a small fixed world: three game variables served
// by the handlers below, one level variable, one message table and two game objects. SetUp
// registers all of it globally, together with neighbour hooks that either answer from the globals
// here or append a line to the shared log. The tests then compare return values, object state and
// those log lines. A test that needs a running entity sets TheWorld().levelEntity itself, because
// without it the lookup by name finds nothing.
alignas(16) char g_levelStorage[16];
// Only the address matters, as the identity of a level; no wadContext is ever constructed in the
// storage.
wadContext* const kLevel = reinterpret_cast<wadContext*>(g_levelStorage);

// The value shows which index arrived: a negative index, meaning none was given, counts as 0, so
// "hp" reads 100 and "HP[3]" reads 103. A write stores nothing but still reports the type.
int32_t Hp(const sliContext*, uint8_t isGet, uint64_t* value, int32_t index) {
    if (isGet) *value = uint64_t(100 + (index < 0 ? 0 : index));
    return kSliInt;
}
// Answers 2 whatever the index, which makes "count[idx]" select the one element that SetUp changes
// to 7.
int32_t Idx(const sliContext*, uint8_t isGet, uint64_t* value, int32_t) {
    if (isGet) *value = 2;
    return kSliInt;
}
// A float travels as its bit pattern in the 64-bit word, and the returned type tells the caller
// how to read it. That type is also what makes "count[speed]" fail.
int32_t Speed(const sliContext*, uint8_t isGet, uint64_t* value, int32_t) {
    if (isGet) *value = 0x3F800000; // 1.0f
    return kSliFloat;
}

goGameObject* g_own = nullptr;
goGameObject* g_hero = nullptr;
// Counts calls of the registry hook, so a test can tell a match on the entity's own name from a
// lookup.
int g_registryAsks = 0;

class ScriptReferences : public CineTest {
protected:
    void SetUp() override {
        CineTest::SetUp();
        // The hash ignores case, which is how "HP[3]" reaches this row.
        rows_[0] = {"hp", &Hp, "int", 8, StringHash32NoCase("hp")};
        rows_[1] = {"idx", &Idx, "int", 0, StringHash32NoCase("idx")};
        rows_[2] = {"speed", &Speed, "float", 0, StringHash32NoCase("speed")};
        // Hash order has nothing to do with the order written above, so the rows are put in
        // ascending nameHash order before they are installed.
        std::sort(
            std::begin(rows_), std::end(rows_),
            [](const sliVariableEntry& a, const sliVariableEntry& b) { return a.nameHash < b.nameHash; });
        GameModule_InstallVariables(rows_, std::size(rows_));
        GameModule_SortTables();
        // Both finders answer null, so no asset supplies level data and "count" exists only
        // through the AddVariable call below.
        static const sliDataAssetFinders noAssets{[](wadContext*) -> const void* { return nullptr; },
                                                  []() -> const void* { return nullptr; }};
        sliDataModules_SetAssetFinders(&noAssets);
        ASSERT_TRUE(LevelDataModule::AttachLevel(kLevel));
        ASSERT_TRUE(LevelDataModule::AddVariable(kLevel, "count", 4, kSliInt, 1));
        sliContext context{0, kLevel};
        // Element 2 becomes 7 while plain "count" still reads 1. The two values must differ, or
        // the indexed cases could pass by reading the wrong element.
        LevelDataModule_Instance().SetVariable(&context, StringHash32NoCase("count"), 7, 2);
        text_ = tools::MsgsTxt_Build({{1203, "", "first\nsecond"}});
        // The size includes the terminating zero that std::string keeps behind its data.
        ASSERT_TRUE(Lams_LoadText(text_.data(), text_.size() + 1, nullptr));

        g_own = Make("goLever");
        g_hero = Make("goHero");
        g_registryAsks = 0;
        // Starts from the shared doubles and replaces just the hooks these tests observe. The
        // hooks are lambdas without captures, so whatever they touch has to be global.
        CineNeighbourHooks hooks = cinetest::Doubles();
        // Knows "mood" and nothing else, so ":mood" resolves to 5 and ":calm" comes back as not
        // handled.
        hooks.behaviourValue = [](const char* name, uint64_t* out, int32_t) {
            if (std::string(name) != "mood") return int32_t(kSliNotHandled);
            *out = 5;
            return int32_t(kSliInt);
        };
        hooks.levelEntityObject = [] { return g_own; };
        hooks.levelEntityRegistry = []() -> wadContext* {
            ++g_registryAsks;
            return nullptr;
        };
        hooks.playerObject = [] { return g_hero; };
        // Logs the name exactly as it was asked for, which shows the "go" prefix being added:
        // "*Bridge" arrives as "goBridge". The null answer means no event is queued for it.
        hooks.findStarObject = [](const char* goName) -> goGameObject* {
            Log().push_back(std::string("find ") + goName);
            return nullptr;
        };
        // Logs target, event number, first argument and extra value in that order, so sending 78
        // with 4 and a final 9 to the hero gives "queue goHero 78 4 9".
        hooks.queueObjectEvent = [](goGameObject* target, uint64_t extra, uint64_t a, uint64_t, uint64_t,
                                    uint16_t id) {
            Log().push_back(std::string("queue ") + target->GetName() + " " + std::to_string(id) + " " +
                            std::to_string(a) + " " + std::to_string(extra));
            return true;
        };
        CineNeighbours_Install(&hooks);
    }
    // Withdraws the global registrations while the fixture still exists, because the installed
    // rows and the loaded text are its own members.
    void TearDown() override {
        Lams_UnloadTextTable();
        LevelDataModule::FreeAll();
        sliDataModules_SetAssetFinders(nullptr);
        GameModule_InstallVariables(nullptr, 0);
        CineTest::TearDown();
    }
    sliVariableEntry rows_[3];
    std::string text_;
};

// Nested references resolve from the inside out: in "hp[count[idx]]", idx gives 2, count[2] gives
// 7 and hp[7] gives 107. A message number with no text still counts as handled and yields an empty
// string, unlike an unknown variable name, which is not handled. The letter after a message number
// picks one line of the text, in either case.
TEST_F(ScriptReferences, TheGrammarIsTriedInItsOrder) {
    struct Case {
        const char* text;
        int32_t type;
        // Compared only for handled rows without a string; for kSliNotHandled rows the 0 is just a
        // filler.
        uint64_t value;     // ints and floats
        const char* string; // strings
    } cases[] = {
        {"hp", kSliInt, 100, nullptr},
        {"HP[3]", kSliInt, 103, nullptr},
        {"speed", kSliFloat, 0x3F800000, nullptr},
        {"count", kSliInt, 1, nullptr}, // a level variable when no game variable has the name
        {"count[2]", kSliInt, 7, nullptr},
        {"count[idx]", kSliInt, 7, nullptr}, // the index an integer reference gives
        {"hp[count[idx]]", kSliInt, 107, nullptr},
        {"count[speed]", kSliNotHandled, 0, nullptr}, // a float is no index
        {"count[a.b]", kSliNotHandled, 0, nullptr},
        {"MSG:1203", kSliString, 0, "first\nsecond"},
        {"MSG:1203b", kSliString, 0, "second"},
        {"MSG:1203A", kSliString, 0, "first"},
        {"MSG:-1", kSliString, 0, ""},
        {"MSG:999", kSliString, 0, ""},
        {":mood", kSliInt, 5, nullptr},
        {"::mood", kSliInt, 5, nullptr},
        {":calm", kSliNotHandled, 0, nullptr},
        {"hud:hp", kSliNotHandled, 0, nullptr}, // an interface value, never the game variable
        {"hud:state:hp", kSliNotHandled, 0, nullptr},
        {"a.b", kSliNotHandled, 0, nullptr},
        {"nothing", kSliNotHandled, 0, nullptr},
        {"count[2", kSliNotHandled, 0, nullptr}, // no pair of brackets: the whole text is the name
        {"x[x[x[x[x[x[x[x[x[x[1]]]]]]]]]]", kSliNotHandled, 0, nullptr},
    };
    for (const Case& c : cases) {
        uint64_t out = 0;
        EXPECT_EQ(LevelScript_ResolveText(c.text, &out), c.type) << c.text;
        // A string result is a pointer carried in the same 64-bit word, so it is cast back and
        // compared as text.
        if (c.string != nullptr)
            EXPECT_STREQ(reinterpret_cast<const char*>(uintptr_t(out)), c.string) << c.text;
        else if (c.type != kSliNotHandled)
            EXPECT_EQ(out, c.value) << c.text;
        // Holds after failed and nested rows too: the resolver must clear its current text on
        // every way out, not just on success.
        EXPECT_EQ(LevelScript_ResolvingText(), nullptr);
    }
}

TEST_F(ScriptReferences, ObjectsAndEventTargetsByName) {
    EXPECT_EQ(LevelScript_FindGameObject("Lever"), nullptr) << "no running entity";
    TheWorld().levelEntity = true;
    // The name is given without its prefix and in another case, yet it still matches "goLever".
    EXPECT_EQ(LevelScript_FindGameObject("LEVER"), g_own);
    // A null name stands for the running entity's own object.
    EXPECT_EQ(LevelScript_FindGameObject(nullptr), g_own);
    EXPECT_EQ(g_registryAsks, 0) << "the entity's own name needs no lookup";
    // Any other name goes to the registry once, and the registry's null answer ends the search.
    EXPECT_EQ(LevelScript_FindGameObject("Gate"), nullptr);
    EXPECT_EQ(g_registryAsks, 1);

    // Three routes by target: "entity" goes out as a plain event, "*hero" is queued straight on
    // the player object, and "*" with another name is searched for first.
    LevelScript_SendEvent("entity", 77, 1, 2, 3, 9);
    LevelScript_SendEvent("*hero", 78, 4, 0, 0, 9);
    LevelScript_SendEvent("*Bridge", 79, 0, 0, 0, 0);
    TheWorld().paused = true;
    LevelScript_SendEvent("Entity", 80, 0, 0, 0, 0);
    // Four sends leave three lines, since the one made while paused logs nothing.
    EXPECT_EQ(Log(), (std::vector<std::string>{"event 77 1 2 -1", "queue goHero 78 4 9", "find goBridge"}))
        << "no sender; the gate shut while paused";
}

TEST_F(ScriptReferences, ParentingKeepsTheWorldPlacementOrTakesTheAuthoredOffset) {
    // The parent is turned and moved away from the origin, so keeping the world placement and
    // keeping the local one give different matrices.
    goGameObject* parent = Make("goParent", nullptr, 0, gotest::Placement(0.5f, 10, 0, 0));
    goGameObject* child = Make("goChild", nullptr, 0, gotest::Placement(0, 0, 5, 0));
    goGameObject* snapped = Make("goSnapped", nullptr, 0, gotest::Placement(0, 0, 5, 0));
    const Mat44 where = gotest::Placement(1.0f, 1, 2, 3);
    // Moves both objects off the placement they were made with, so the authored offset can be told
    // from the current one.
    for (goGameObject* o : {child, snapped}) {
        o->transform.local = where;
        o->transform.node.Touch();
    }
    Mat44 world, parentWorld;
    EXPECT_TRUE(Go_ParentObject(child, parent, kParentNoJoint, false)) << "\"Parent\"";
    EXPECT_EQ(child->Parent(), parent);
    // The world matrix is unchanged although the parent is not at the origin, so the local matrix
    // must have been recomputed against the parent.
    child->transform.GetWorldMatrix(&world);
    gotest::ExpectNear(world, where);
    EXPECT_FALSE(Go_ParentObject(child, parent, kParentNoJoint, false)) << "already there";

    EXPECT_TRUE(Go_ParentObject(snapped, parent, kParentNoJoint, true)) << "\"ParentNoOffset\"";
    gotest::ExpectNear(snapped->transform.local, gotest::Placement(0, 0, 5, 0));
    snapped->transform.GetWorldMatrix(&world);
    parent->transform.GetWorldMatrix(&parentWorld);
    Mat44 expected;
    // The product goes into the middle argument: the authored local placement combined with the
    // parent's world matrix.
    Mat44::Mul(gotest::Placement(0, 0, 5, 0), expected, parentWorld);
    gotest::ExpectNear(world, expected);

    EXPECT_TRUE(Go_ParentObject(child, nullptr, kParentNoJoint, false)) << "\"Unparent\"";
    EXPECT_EQ(child->Parent(), nullptr);
    EXPECT_FALSE(Go_ParentObject(child, nullptr, kParentNoJoint, false));
    // Five calls on these two objects made three changes; the two that returned false wrote no
    // record.
    EXPECT_EQ(LinesStarting("save"),
              (std::vector<std::string>{"save goChild 17 -1", "save goSnapped 17 -1", "save goChild 17 -1"}))
        << "one record a change";

    // By name: the running entity's own object under the hero, which takes its authored offset.
    TheWorld().levelEntity = true;
    // Moves the lever away from identity, so that taking the authored offset below has a visible
    // effect.
    g_own->transform.local = where;
    LevelScript_Parent("Gate", "Lever", false);
    // The part after the bar names a joint. If it cannot be found the call does nothing, rather
    // than falling back to the object itself.
    LevelScript_Parent("Hero|Hand", "Lever", false);
    EXPECT_EQ(g_own->Parent(), nullptr) << "no parent, or a joint the hero's skeleton lacks";
    LevelScript_Parent("hero", "Lever", false);
    EXPECT_EQ(g_own->Parent(), g_hero);
    gotest::ExpectNear(g_own->transform.local, Mat44_Identity());
    // Exactly one record so far, so the two failed attempts above saved nothing.
    EXPECT_EQ(LinesStarting("save goLever"), (std::vector<std::string>{"save goLever 18 -1"}));
    // A null parent name detaches the object.
    LevelScript_Parent(nullptr, "Lever", false);
    EXPECT_EQ(g_own->Parent(), nullptr);
}

TEST_F(ScriptReferences, AnchorsInsideTheSphereUntilTheCallbackStops) {
    // Static because the hook below is a lambda without captures and still has to reach the array.
    static goGameObject* owners[4];
    owners[0] = Make("goNear");
    owners[1] = Make("goOff");
    owners[2] = Make("goInactive");
    owners[3] = Make("goFar");
    for (goGameObject* o : owners) o->stateFlags |= kSvrStateActive;
    owners[2]->stateFlags &= uint8_t(~kSvrStateActive);
    CineNeighbourHooks hooks = cinetest::Doubles();
    hooks.nextEntityAnchor = [](int32_t* cursor, EntityAnchorView* out) {
        // One row for each rule: inside, disabled, inactive owner, exactly at the radius of 2, and
        // a second anchor of the first owner. The table is built on the first call, so owners must
        // be filled before a query runs.
        static const EntityAnchorView anchors[] = {{{1, 0, 0}, owners[0], true},
                                                   {{0, 1, 0}, owners[1], false},
                                                   {{0, 0, 1}, owners[2], true},
                                                   {{2, 0, 0}, owners[3], true},
                                                   {{0, 0, -1}, owners[0], true}};
        // The caller holds the cursor; the hook advances it by one per anchor and answers false
        // once the rows run out.
        if (*cursor >= int32_t(std::size(anchors))) return false;
        *out = anchors[(*cursor)++];
        return true;
    };
    CineNeighbours_Install(&hooks);
    static std::vector<std::string> seen;
    seen.clear();
    EntityAnchorQuery query{{0, 0, 0},
                            2.0f,
                            [](goGameObject* o, void*) -> uint8_t {
                                seen.push_back(o->GetName());
                                return 0;
                            },
                            nullptr};
    EntityAnchor_ForEachInRadius(query);
    // The same owner appears twice because the search reports anchors and does not merge them by
    // object.
    EXPECT_EQ(seen, (std::vector<std::string>{"goNear", "goNear"}))
        << "disabled, inactive and at the radius: out";
    seen.clear();
    query.callback = [](goGameObject* o, void*) -> uint8_t {
        seen.push_back(o->GetName());
        return 1;
    };
    EntityAnchor_ForEachInRadius(query);
    EXPECT_EQ(seen.size(), 1u) << "an answer of 1 stops the search";
}

TEST_F(ScriptReferences, Helpers) {
    EXPECT_EQ(Fnv1Hash32(""), 0x811c9dc5u);
    // FNV-1 multiplies before it xors. FNV-1a does the reverse and gives another value for "a", so
    // this pins the order.
    EXPECT_EQ(Fnv1Hash32("a"), 0x050c5d7eu);
    EXPECT_EQ(Fnv1Hash32("zerojoint._lifecycle"), Fnv1Hash32("zerojoint._lifecycle"));
    // Zero has a defined answer of 32. For 0x00010000 the highest set bit is 16, leaving 31 - 16 =
    // 15 zeros above it.
    for (auto [v, n] : {std::pair{0u, 32}, {1u, 31}, {0x80000000u, 0}, {0x00010000u, 15}})
        EXPECT_EQ(CountLeadingZeros32(v), n) << v;
    EXPECT_STREQ(LevelScript_MakeObjectName("Bridge"), "goBridge");
    EXPECT_EQ(LevelScript_MakeObjectName(""), nullptr);
    // Long names are cut rather than refused: the 63 characters are the "go" prefix and 61 of the
    // 80 x's.
    EXPECT_EQ(std::strlen(LevelScript_MakeObjectName(std::string(80, 'x').c_str())), 63u);
    EXPECT_STREQ(Go_GetNameOrNull(nullptr), "<null>");
    EXPECT_STREQ(Go_GetNameOrNull(g_own), "goLever");
}

} // namespace
