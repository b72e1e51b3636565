// The predicates that read a creature's own records: its movement state, data group, move state,
// move items and tags, index bytes, velocities, aim and partner, and the level's markers,
// variables, counters, attribute checks and the creature's script hooks.
#include "gameobjects/creatures/ai/fight/tests/fight_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

using fighttest::Action;
using fighttest::Instr;
using fighttest::Leaf;
using fighttest::World;

namespace {

// One fixture creature (self, at the origin facing -z) and its target, with every record the
// table reads set to something a wrong read would miss.
struct Fixture {
    // Must stay the first member: the handles below are initialised by calling Add on it, in
    // declaration order. Self becomes handle 1 and target handle 2.
    World w;
    TypedHandle self = w.Add(0, 0, 0);
    TypedHandle target = w.Add(0, 0, -4);
    Fixture() {
        AICreatureFacts& s = w[self].facts;
        s.movementState = 4; // falling
        s.dataGroup = 0x5E17;
        // The two vectors point different ways, so a read of the second one would give yaw 0, the
        // facing, instead of the -90 expected from the first.
        const float first[4] = {1, 0, 0, 0.75f}, held[4] = {0, 0, -1, 0};
        std::memcpy(s.moveVector[0], first, sizeof first);
        std::memcpy(s.moveVector[1], held, sizeof held);
        AICreatureFacts& t = w[target].facts;
        t.movementState = 3; // jumping
        t.dataGroup = 0xAB;
        t.moveItemCount = 2;
        t.moveItemKeys[0] = 0x111, t.moveItemKeys[1] = 0x222;
        t.moveItemKeys[2] = 0x333; // past the count: not an item
        // Self's move set stays 0 while the target's is nonzero. An instruction asking for 0 would
        // therefore match if self were read by mistake.
        w[target].moves.moveSet = 0xC0DE;
    }
    // Evaluates one instruction with self as the acting creature and the fixture's target. Tests
    // for a missing target call bhvrExpr_EvalCondition directly with another handle.
    bool Holds(const Instr& i) { return bhvrExpr_EvalCondition(i.get(), w.S(self), &target); }
};

TEST(AIRecordPredicates, ReadSelfAndTargetRecords) {
    Fixture f;
    // Each row pairs one instruction with the answer expected from the fixture's records. Self is
    // in state 4 and the target in 3, so entries 5 and 6 give opposite answers to the same
    // question, while the range 3 to 6 takes in both. The sector 350..10 runs through 0 and so
    // contains the move point, which 80..100 does not.
    struct Case {
        const char* what;
        Instr instr;
        bool holds;
    } cases[] = {
        {"self movement state 3 (falling is 4)", Instr(5, kAIOpEq, 1), false},
        {"target movement state 3", Instr(6, kAIOpEq, 1), true},
        {"target movement state 3 to 6", Instr(8, kAIOpEq, 1), true},
        {"self movement state 3 to 6", Instr(29, kAIOpEq, 1), true},
        {"target data group", Instr(16, kAIOpEq, 1).At<uint64_t>(16, 0xAB), true},
        {"another data group", Instr(16, kAIOpEq, 1).At<uint64_t>(16, 0x5E17), false},
        // The first move vector points along +x: a quarter turn, negative toward +x.
        {"move vector yaw -90", Instr(50, kAIOpEq, -90), true},
        {"move state w", Instr(79, kAIOpEq, 0.75f), true},
        // Sector about y from +x toward +z: the move point lies at 0 degrees.
        {"move point in 350..10",
         Instr(80, kAIOpEq, 1)
             .At<uint8_t>(8, 0)
             .At<uint8_t>(9, 1)
             .At<uint16_t>(10, fighttest::Half(350))
             .At<uint16_t>(12, fighttest::Half(10)),
         true},
        {"move point in 80..100",
         Instr(80, kAIOpEq, 1)
             .At<uint8_t>(8, 0)
             .At<uint8_t>(9, 1)
             .At<uint16_t>(10, fighttest::Half(80))
             .At<uint16_t>(12, fighttest::Half(100)),
         false},
        {"target move item key", Instr(51, kAIOpEq, 1).At<uint64_t>(16, 0x222), true},
        {"a key past the item count", Instr(51, kAIOpEq, 1).At<uint64_t>(16, 0x333), false},
        {"target move set", Instr(70, kAIOpEq, 1).At<uint64_t>(16, 0xC0DE), true},
        {"self's move set is not asked", Instr(70, kAIOpEq, 1).At<uint64_t>(16, 0), false},
    };
    for (Case& c : cases) EXPECT_EQ(f.Holds(c.instr), c.holds) << c.what;

    // Ground (1) and water (7) are outside 3 to 6; no target: no move items, no group.
    f.w[f.self].facts.movementState = 1;
    // 7 lies just past the upper end of the range, so an off-by-one bound would show here.
    f.w[f.target].facts.movementState = 7;
    EXPECT_FALSE(f.Holds(Instr(29, kAIOpEq, 1)));
    EXPECT_FALSE(f.Holds(Instr(8, kAIOpEq, 1)));
    TypedHandle gone = 99;
    Instr key(51, kAIOpEq, 1);
    // The real target does carry this key, so a false answer can come from nothing but the
    // unresolved handle.
    key.At<uint64_t>(16, 0x111);
    EXPECT_FALSE(bhvrExpr_EvalCondition(key.get(), f.w.S(f.self), &gone));
    // The wanted group is left at 0. Treating a missing target as a creature of group 0 would make
    // this match.
    Instr group(16, kAIOpEq, 1);
    EXPECT_FALSE(bhvrExpr_EvalCondition(group.get(), f.w.S(f.self), &gone)) << "group 0 is no match";
    Instr set(70, kAIOpEq, 1);
    EXPECT_FALSE(bhvrExpr_EvalCondition(set.get(), f.w.S(f.self), &gone)) << "no target: no move set";
}

TEST(AIRecordPredicates, ActionsRestrictedToADataGroup) {
    Fixture f;
    AIDecisionHooks d{};
    // Answers with the group of whichever creature is asked about: 0x5E17 for self and 0xAB for
    // the target. The action marked 0xAB would be collected if the filter asked about the target
    // instead of self.
    d.dataGroup = [](goSoldier* s) { return World::Of(s)->facts.dataGroup; };
    AIDecisionHooks_Install(&d);
    Action any(1.0f), mine(1.0f), theirs(1.0f);
    mine.Set<uint64_t>(kAIActionDataGroup, 0x5E17);
    theirs.Set<uint64_t>(kAIActionDataGroup, 0xAB);
    Leaf leaf({any.get(), mine.get(), theirs.get()});
    // Empty, and World has set the global count to 0, so no cooldown entry can account for an
    // action being left out.
    goAICooldownList own{};
    AIEligibleList list;
    float total = 0;
    AIDecision_CollectEligible(&own, &list, &total, leaf.get(), f.w.S(f.self), &f.target, 3, 10, 10);
    // Stops the test on a different count, because the next check reads both entries.
    ASSERT_EQ(list.count, 2);
    // Accepts both orders: the test fixes which actions are eligible, not how the list arranges
    // them.
    EXPECT_TRUE((list.entries[0].action == any.get() && list.entries[1].action == mine.get()) ||
                (list.entries[0].action == mine.get() && list.entries[1].action == any.get()));
    // World's destructor leaves the decision hooks installed, so they are taken down here. If the
    // assertion above ends the test early, the next World's constructor resets them.
    AIDecisionHooks_Install(nullptr);
}

// The level's records, through hooks that answer from the test's tables.
struct Level {
    // Static because the hook lambdas capture nothing. The values carry over from one test to the
    // next, so a test sets what it relies on before evaluating.
    static inline uint64_t marker = 0;
    static inline std::string variable;
    static inline int32_t value = 0;
    static inline const void* status = nullptr;
    static inline goSoldier* inZone = nullptr; // the one creature whose marker is in zone 0x20E
    // The unused parameter makes the caller have a World first. Built the other way round, World's
    // constructor would replace the hook table and drop these hooks.
    explicit Level(World&) {
        // Starts from a copy of the installed table, so World's own hooks, such as resolve and
        // facts, keep working beside the ones set here.
        AIPredHooks h = AIPredHooks_Installed();
        h.hasMarker = [](goSoldier*, uint64_t id) { return id == marker; };
        h.markerHasEntity = [](goSoldier* s, uint64_t zone) { return s == inZone && zone == 0x20Eu; };
        // Compares the text of the name, not its address; a name that differs reads 0, just like a
        // variable whose value is 0.
        h.levelVariable = [](goSoldier*, const char* name) { return name == variable ? value : 0; };
        h.playerCounter = [](uint64_t hash) { return hash == 0xC0u ? value : 0; };
        h.attributeConditions = [](goSoldier*, const void* record) { return record == status; };
        h.attributeValue = [](goSoldier*, uint64_t id) { return id == 0xD1u ? 1.25f : 0.0f; };
        // Builds a std::string from the name, which needs a non-null pointer. The row without a
        // hook name therefore expects false to be decided before this call.
        h.scriptCondition = [](goSoldier*, const char* hook) { return std::string(hook) == "IsReady"; };
        h.scriptValue = [](goSoldier*, const char* hook, float* out) {
            // Returning false reports that the creature has no such value and leaves the output
            // untouched; the predicate is then expected to read 0.
            if (std::string(hook) != "Rage") return false;
            *out = 2.5f;
            return true;
        };
        AIPredHooks_Install(&h);
    }
};

TEST(AIRecordPredicates, MarkersVariablesCountersAttributesAndScripts) {
    Fixture f;
    Level level(f.w);
    Level::marker = 0x77, Level::variable = "Wave", Level::value = 3;
    // Two objects with equal contents but different addresses. The attribute hook compares
    // addresses, so kStatus is met and kOther is not.
    static const int kStatus = 0, kOther = 0;
    Level::status = &kStatus;
    Level::inZone = f.w.S(f.self);
    // The offset of a parameter depends on the entry: self's marker id lies at byte 8, the
    // target's at byte 16. The row for entry 39 without a record expects true although the hook
    // would answer false for null, so that case has to be settled before the hook is asked.
    struct Case {
        const char* what;
        Instr instr;
        bool holds;
    } cases[] = {
        {"self marker at byte 8", Instr(18, kAIOpEq, 1).At<uint64_t>(8, 0x77), true},
        {"self marker, another id", Instr(18, kAIOpEq, 1).At<uint64_t>(8, 0x78), false},
        {"target marker at byte 16", Instr(17, kAIOpEq, 1).At<uint64_t>(16, 0x77), true},
        {"self's marker in the zone at byte 16", Instr(37, kAIOpEq, 1).At<uint64_t>(16, 0x20E), true},
        {"self's marker, another zone", Instr(37, kAIOpEq, 1).At<uint64_t>(16, 0x20F), false},
        {"the target's marker is in no zone", Instr(36, kAIOpEq, 1).At<uint64_t>(16, 0x20E), false},
        {"level variable 3", Instr(40, kAIOpEq, 3).At<const char*>(8, "Wave"), true},
        {"unknown variable reads 0", Instr(40, kAIOpEq, 0).At<const char*>(8, "Gone"), true},
        {"counter 3 > 2", Instr(42, kAIOpGt, 2).At<uint64_t>(8, 0xC0), true},
        {"missing counter reads 0", Instr(42, kAIOpEq, 0).At<uint64_t>(8, 0xC1), true},
        {"attribute status met", Instr(39, kAIOpEq, 1).At<const void*>(8, &kStatus), true},
        {"attribute status not met", Instr(39, kAIOpEq, 1).At<const void*>(8, &kOther), false},
        {"no attribute status holds", Instr(39, kAIOpEq, 1), true},
        {"driver value 1.25 >= 1.25", Instr(41, kAIOpGe, 1.25f).At<uint64_t>(8, 0xD1), true},
        {"script condition", Instr(90, kAIOpEq, 1).At<const char*>(8, "IsReady"), true},
        {"missing script hook", Instr(90, kAIOpEq, 1).At<const char*>(8, "IsGone"), false},
        {"no hook name", Instr(90, kAIOpEq, 1), false},
        {"script value", Instr(91, kAIOpEq, 2.5f).At<const char*>(8, "Rage"), true},
        {"missing value hook reads 0", Instr(91, kAIOpEq, 0).At<const char*>(8, "Calm"), true},
    };
    for (Case& c : cases) EXPECT_EQ(f.Holds(c.instr), c.holds) << c.what;
    TypedHandle gone = 99;
    Instr targetMarker(17, kAIOpEq, 1);
    // The marker hook says yes to this id for whichever creature is asked about, so the false
    // below shows that a missing target ends the check.
    targetMarker.At<uint64_t>(16, 0x77);
    EXPECT_FALSE(bhvrExpr_EvalCondition(targetMarker.get(), f.w.S(f.self), &gone));
    // Moves the marker from self to the target. The instruction for entry 36 that failed in the
    // table now holds, which shows that it asks about the target.
    Level::inZone = f.w.S(f.target);
    EXPECT_TRUE(f.Holds(Instr(36, kAIOpEq, 1).At<uint64_t>(16, 0x20E))) << "the target's marker asked";
    Instr targetZone(36, kAIOpEq, 1);
    targetZone.At<uint64_t>(16, 0x20E);
    EXPECT_FALSE(bhvrExpr_EvalCondition(targetZone.get(), f.w.S(f.self), &gone));
    // The pointer leads into this test's World, which is destroyed on return, while the static
    // lives on.
    Level::inZone = nullptr;
}

// The controller's records: requirement lists (12-byte records; the test double passes one
// whose state byte is set), the resource condition and the throwable held in hand.
struct Controller {
    // Logs requirement queries in call order. Tests compare the whole log, so it shows who was
    // asked, in which mode, and where a list stopped.
    static inline std::vector<std::pair<goSoldier*, bool>> asked; // creature, perform
    static inline int32_t amount = 0;                             // of resource 0x5E50
    static inline float held = -1.0f;                             // < 0: none in hand
    explicit Controller(World&) {
        // Only the log is reset here; amount and held keep what was last set, so a test that
        // changes held puts it back.
        asked.clear();
        AIPredHooks h = AIPredHooks_Installed();
        h.meetsRequirement = [](goSoldier* s, const AIRequirement& r, bool perform) {
            // Logged before the answer is given, so a failing requirement appears in the log too.
            asked.emplace_back(s, perform);
            return r.mode != 0;
        };
        h.resourceCondition = [](goSoldier*, const void* record) {
            uint64_t key;
            int32_t range[2];
            std::memcpy(&key, record, sizeof key);
            std::memcpy(range, static_cast<const uint8_t*>(record) + 8, sizeof range);
            // Both bounds are inclusive. The record starts at byte 8 of the instruction, so its
            // key and bounds at 0, 8 and 12 are the instruction's bytes 8, 16 and 20.
            return key == 0x5E50 && range[0] <= amount && amount <= range[1];
        };
        h.heldThrowableDistance = [](goSoldier*, float* out) {
            if (held < 0.0f) return false;
            *out = held;
            return true;
        };
        AIPredHooks_Install(&h);
    }
};

// A pickup's record holds a 16-bit pickup, a slot's an 8-bit slot: the same bytes read apart.
TEST(AIRecordPredicates, RequirementRecordsReadByKind) {
    // Read as a pickup, 34 12 is the little-endian index 0x1234, FE the minimum -2 and 05 the
    // maximum. Read as a slot, 34 alone is the index, 12 the minimum and FE the maximum, with 05
    // ignored. The AA bytes after the mode would show up if it were read wider than one byte.
    alignas(4) const uint8_t record[12] = {0x34, 0x12, 0xFE, 0x05, 0x01, 0, 0, 0x80, 3, 0xAA, 0xAA, 0xAA};
    const AIRequirement pickup = AIPred_ReadRequirement(record, false);
    EXPECT_EQ(pickup.index, 0x1234);
    EXPECT_EQ(pickup.minimum, -2);
    EXPECT_EQ(pickup.maximum, 5);
    const AIRequirement slot = AIPred_ReadRequirement(record, true);
    EXPECT_EQ(slot.index, 0x34);
    EXPECT_EQ(slot.minimum, 0x12);
    EXPECT_EQ(slot.maximum, -2);
    // The mask at bytes 4 to 7 and the mode at byte 8 do not move with the kind of record.
    for (const AIRequirement& r : {pickup, slot}) {
        EXPECT_EQ(r.mask, 0x80000001u);
        EXPECT_EQ(r.mode, 3);
    }
}

TEST(AIRecordPredicates, RequirementListsResourcesAndHeldThrowables) {
    Fixture f;
    Controller controller(f.w);
    // Two 12-byte records told apart by byte 8, the mode the hook tests: 1 in the first passes, 0
    // in the second fails. kFailPass holds them in the opposite order.
    alignas(4) static const uint8_t kPassFail[24] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0,
                                                     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    alignas(4) static const uint8_t kFailPass[24] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                     0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    // Puts the record pointer at 16, the count at 24 and the any flag at 28. The auto return type
    // turns the reference from At into a copy, so the caller does not get a reference to the dead
    // temporary. The records themselves must outlive the instruction.
    auto list = [](uint8_t index, const uint8_t* records, uint32_t count, uint8_t any) {
        return Instr(index, kAIOpEq, 1)
            .At<const void*>(16, records)
            .At<uint32_t>(24, count)
            .At<uint8_t>(28, any);
    };
    goSoldier* self = f.w.S(f.self);
    goSoldier* target = f.w.S(f.target);
    struct Case {
        const char* what;
        Instr instr;
        bool holds;
        // The exact queries expected, so stopping early is checked as well as the result. Over
        // kPassFail, "any" is settled by the first record and logs one query; over kFailPass it
        // needs the second and logs two. The boolean is false for entries 61 and 62, and true for
        // 63 and 64, which ask whether the creature can perform the requirement.
        std::vector<std::pair<goSoldier*, bool>> asked;
    } cases[] = {
        {"target meets all: the second fails",
         list(61, kPassFail, 2, 0),
         false,
         {{target, false}, {target, false}}},
        {"all stops at the first failure", list(62, kFailPass, 2, 0), false, {{self, false}}},
        {"any stops at the first pass", list(62, kPassFail, 2, 1), true, {{self, false}}},
        {"any: the second passes", list(63, kFailPass, 2, 1), true, {{target, true}, {target, true}}},
        {"self can perform the first", list(64, kPassFail, 1, 0), true, {{self, true}}},
        {"an empty list is false", list(62, kPassFail, 0, 0), false, {}},
        {"no list is false", Instr(61, kAIOpEq, 1), false, {}},
    };
    for (Case& c : cases) {
        // Without this the log would still hold the queries of earlier rows and the comparison
        // would fail.
        Controller::asked.clear();
        EXPECT_EQ(f.Holds(c.instr), c.holds) << c.what;
        EXPECT_EQ(Controller::asked, c.asked) << c.what;
    }
    TypedHandle gone = 99;
    Controller::asked.clear();
    // The one record passes and the any flag is set, so nothing but the missing target can make
    // this false. The empty log below shows that no creature was asked in its place.
    EXPECT_FALSE(bhvrExpr_EvalCondition(list(61, kPassFail, 1, 1).get(), self, &gone)) << "no target";
    EXPECT_TRUE(Controller::asked.empty());

    // The resource record lies in the instruction itself: key at 8, minimum and maximum after it.
    Controller::amount = 3;
    auto resource = [](uint64_t key, int32_t minimum, int32_t maximum) {
        return Instr(65, kAIOpEq, 1).At<uint64_t>(8, key).At<int32_t>(16, minimum).At<int32_t>(20, maximum);
    };
    // An amount of 3 sits exactly on the maximum and still counts. The next two checks miss by
    // range, 4 to 9, and by key.
    EXPECT_TRUE(f.Holds(resource(0x5E50, 1, 3)));
    EXPECT_FALSE(f.Holds(resource(0x5E50, 4, 9)));
    EXPECT_FALSE(f.Holds(resource(0x5E51, 1, 3)));

    // 92 keeps its stored boolean kind: the low byte of the distance's bit pattern is compared.
    EXPECT_TRUE(f.Holds(Instr(92, kAIOpEq, 0))) << "none in hand reads 0";
    Controller::held = 0.1f; // bits 0x3DCCCCCD: low byte neither 0 nor 1
    EXPECT_FALSE(f.Holds(Instr(92, kAIOpEq, 0)));
    EXPECT_FALSE(f.Holds(Instr(92, kAIOpEq, 1)));
    EXPECT_TRUE(f.Holds(Instr(92, kAIOpNe, 0)));
    // Back to nothing in hand, since the static would otherwise carry 0.1 into later tests.
    Controller::held = -1.0f;
}

// The motion record's ground distance, the main view's direction and the player's stick
// samples.
struct Motion {
    // Separate from ground, because having no record and having a record that found no ground are
    // different answers from the hook, though both are expected to read -1.
    static inline bool hasRecord = false;
    static inline float ground = -1.0f;
    static inline bool hasView = false;
    static inline float view[3] = {};
    static inline bool gap = false;
    explicit Motion(World&) {
        AIPredHooks h = AIPredHooks_Installed();
        h.groundDistance = [](goSoldier*, float* out) {
            if (hasRecord) *out = ground;
            return hasRecord;
        };
        h.mainViewForward = [](float out[3]) {
            if (hasView) std::memcpy(out, view, sizeof view);
            return hasView;
        };
        h.playerSampleGap = [] { return gap; };
        AIPredHooks_Install(&h);
    }
};

TEST(AIRecordPredicates, GroundDistanceCameraYawAndStickRelease) {
    Fixture f;
    Motion motion(f.w);
    // Entry 59 with its threshold at byte 8. A height of 2 passes for 1.5 and fails for 3, yet 0
    // and -1 pass although they are below the threshold given, so this is not a plain comparison.
    auto ground = [&](float atLeast) { return f.Holds(Instr(59, kAIOpEq, 1).At<float>(8, atLeast)); };
    struct Case {
        const char* what;
        bool hasRecord;
        float ground, atLeast;
        bool holds;
    } cases[] = {
        {"no motion record reads -1", false, 5, 1.5f, true},
        {"no ground found reads -1", true, -1, 1.5f, true},
        {"2 above the ground, at least 1.5", true, 2, 1.5f, true},
        {"2 above the ground, at least 3", true, 2, 3, false},
        {"on the ground", true, 0, 3, true},
    };
    for (const Case& c : cases) {
        Motion::hasRecord = c.hasRecord, Motion::ground = c.ground;
        EXPECT_EQ(ground(c.atLeast), c.holds) << c.what;
    }

    // Self faces -z; the view's pitch is dropped before the angle is taken.
    const Instr yaw0(106, kAIOpEq, 0), yaw135(106, kAIOpEq, 135);
    EXPECT_TRUE(f.Holds(yaw0)) << "no view reads 0";
    Motion::hasView = true;
    // Flattened, this is (0, -1), the same way self faces, hence 0 degrees. With the pitch kept,
    // the angle would be 45.
    Motion::view[0] = 0, Motion::view[1] = -1, Motion::view[2] = -1; // looking down ahead
    EXPECT_TRUE(f.Holds(yaw0));
    // Flattened, this is (1, 1) against the facing (0, -1): the cosine is -0.707, so 135 degrees.
    // Turning x to -1 below mirrors the view and must give the same angle.
    Motion::view[0] = 1, Motion::view[1] = 0.3f, Motion::view[2] = 1;
    EXPECT_TRUE(f.Holds(yaw135));
    Motion::view[0] = -1;
    EXPECT_TRUE(f.Holds(yaw135)) << "unsigned either side";
    Motion::hasView = false;

    EXPECT_FALSE(f.Holds(Instr(107, kAIOpEq, 1)));
    Motion::gap = true;
    EXPECT_TRUE(f.Holds(Instr(107, kAIOpEq, 1)));
    Motion::gap = false;
}

// The AI's navigation, the traversal record and the traverse path node the creature is on.
struct Movement {
    static inline bool hasAI = false;
    static inline AINavPath nav{};
    static inline bool hasRecord = false;
    static inline uint8_t flags = 0;
    static inline float kept[3] = {};
    static inline uint32_t linkFlags = 0;
    explicit Movement(World&) {
        // Clears what an earlier test left, except the kept direction, which the traversal hook
        // hands out only when hasRecord is set.
        hasAI = false, nav = AINavPath{}, hasRecord = false, flags = 0, linkFlags = 0;
        AIPredHooks h = AIPredHooks_Installed();
        h.aiNavPath = [](goSoldier*, AINavPath* out) {
            if (hasAI) *out = nav;
            return hasAI;
        };
        h.traversalRecord = [](goSoldier*, uint8_t* out, float direction[3]) {
            // The comma joins both writes under the one condition, so without a record neither the
            // flags nor the direction is touched.
            if (hasRecord) *out = flags, std::memcpy(direction, kept, sizeof kept);
            return hasRecord;
        };
        // The names as the traverse paths spell them: No Entry 1, Axe on Back 2.
        h.traverseLinkFlag = [](goSoldier*, const char* name) {
            const std::string n = name;
            return (n == "No Entry" && (linkFlags & 1) != 0) || (n == "Axe on Back" && (linkFlags & 2) != 0);
        };
        AIPredHooks_Install(&h);
    }
    // Motion has no destructor, so its view flag is cleared here and a later test starts without a
    // view.
    ~Movement() { Motion::hasView = false; }
};

TEST(AIRecordPredicates, PathPointReachTraversalRecordAndLinkFlags) {
    Fixture f;
    Motion motion(f.w);
    // Built after Motion, whose hooks it copies from the installed table, so both sets are active.
    // Entry 106 needs that: it chooses between the view and the traversal record.
    Movement movement(f.w);
    // The AI stands at (1, 0, 1); its path point is 3 ahead of it.
    auto nav = [](bool position, bool point, float reach) {
        Movement::hasAI = true;
        // The AI's position differs from the creature's own place at the origin. From there the
        // path point would be about 2.24 away, so a distance of 3 shows that the recorded position
        // is used.
        Movement::nav = AINavPath{uint8_t(position), uint8_t(point), {1, 0, 1}, {1, 0, -2}, reach};
    };
    const Instr inReach(33, kAIOpEq, 1), distance3(34, kAIOpEq, 3), distance0(34, kAIOpEq, 0);
    struct Case {
        const char* what;
        bool ai, position, point;
        float reach;
        bool inReach, atThree;
    } cases[] = {
        {"no AI controller", false, true, true, 4, true, false},
        {"no reach radius: every point in reach", true, true, true, 0, true, true},
        {"reach 4 around a point 3 away", true, true, true, 4, true, true},
        {"reach 3: the squared distance must be below", true, true, true, 3, false, true},
        {"reach 2", true, true, true, 2, false, true},
        {"no path point", true, true, false, 2, true, false},
        {"no recorded position", true, false, true, 2, true, false},
    };
    for (const Case& c : cases) {
        // The nav lambda can only switch the AI on, so each row switches it off first.
        Movement::hasAI = false;
        if (c.ai) nav(c.position, c.point, c.reach);
        // Missing data counts as in reach: no AI, no radius, no point or no position. With all
        // present, the radius squared must exceed 9, so 4 passes with 16 while 3 and 2 fail.
        EXPECT_EQ(f.Holds(inReach), c.inReach) << c.what;
        EXPECT_EQ(f.Holds(distance3), c.atThree) << c.what;
        EXPECT_EQ(f.Holds(distance0), !c.atThree) << c.what << ": 0 without a point or position";
    }

    // Entry 95 is bit 1 of the record's flag byte; with it set, 106 measures against the
    // record's direction instead of the view's.
    const Instr free(95, kAIOpEq, 1), yaw0(106, kAIOpEq, 0), yaw90(106, kAIOpEq, 90),
        yaw180(106, kAIOpEq, 180);
    Motion::hasView = true;
    // The view gives 180 degrees and the kept direction below, along +x, gives 90, so the angle
    // tells which of the two was used.
    Motion::view[0] = 0, Motion::view[1] = 0, Motion::view[2] = 1; // the view looks back at self
    Movement::kept[0] = 1, Movement::kept[1] = 0, Movement::kept[2] = 0;
    struct Flags {
        bool record;
        uint8_t flags;
        bool free;
        // A reference to one of the instructions declared above, which outlive the table.
        const Instr& yaw;
    } flagCases[] = {
        {false, 0, false, yaw180}, {true, 0x1, false, yaw180}, {true, 0x8, false, yaw180},
        {true, 0x2, true, yaw90},  {true, 0xFF, true, yaw90},
    };
    for (const Flags& c : flagCases) {
        Movement::hasRecord = c.record, Movement::flags = c.flags;
        // 0x1 and 0x8 set other bits and must not count, whereas 0xFF includes the bit asked for.
        EXPECT_EQ(f.Holds(free), c.free) << int(c.flags);
        EXPECT_TRUE(f.Holds(c.yaw)) << int(c.flags);
    }
    Motion::hasView = false;
    EXPECT_TRUE(f.Holds(yaw90)) << "the kept direction needs no view";
    // The record is still there and still has a direction, but without the bit that direction is
    // ignored.
    Movement::flags = 0;
    EXPECT_TRUE(f.Holds(yaw0)) << "no view and no kept direction read 0";

    // Entry 97 asks for the flag named at byte 8; no name, no flag.
    Movement::linkFlags = 2;
    const char* axe = "Axe on Back";
    const char* noEntry = "No Entry";
    EXPECT_TRUE(f.Holds(Instr(97, kAIOpEq, 1).At(8, axe)));
    EXPECT_FALSE(f.Holds(Instr(97, kAIOpEq, 1).At(8, noEntry)));
    // The parameter is a null name. The hook would build a std::string from it, so the predicate
    // has to answer false before asking.
    EXPECT_FALSE(f.Holds(Instr(97, kAIOpEq, 1).At<const char*>(8, nullptr)));
}

// Each creature's partner as the partner hook answers it (self's by default).
struct Partners {
    // Slot 0 is self's partner, slot 1 the answer for any other creature; null means no partner.
    static inline goSoldier* of[2] = {};
    static inline goSoldier* selfSoldier = nullptr;
    explicit Partners(Fixture& f) {
        of[0] = of[1] = nullptr;
        selfSoldier = f.w.S(f.self);
        AIPredHooks h = AIPredHooks_Installed();
        h.partner = [](goSoldier* s) { return of[s == selfSoldier ? 0 : 1]; };
        AIPredHooks_Install(&h);
    }
};

TEST(AIRecordPredicates, MoveTagsIndexBytesVelocitiesAimAndPartner) {
    Fixture f;
    // 66 and 67: the move data's tags XOR the override word, against self's mask at 8 and the
    // target's at 12 (a mask read from the wrong offset or either word alone gives another answer).
    AICreatureFacts& s = f.w[f.self].facts;
    AICreatureFacts& t = f.w[f.target].facts;
    AIMoveFacts& sm = f.w[f.self].moves;
    AIMoveFacts& tm = f.w[f.target].moves;
    // Bit 2 is set only in the tags and stays, bit 0 only in the override and is added, bit 1 in
    // both and cancels. Combining the words with OR would wrongly keep bit 1.
    sm.moveTags = 0b0110, sm.moveTagOverride = 0b0011; // effective 0b0101
    tm.moveTags = 0b1000, tm.moveTagOverride = 0b1000; // effective 0
    auto flags = [&](uint8_t index, uint32_t at8, uint32_t at12) {
        return f.Holds(Instr(index, kAIOpEq, 1).At<uint32_t>(8, at8).At<uint32_t>(12, at12));
    };
    struct Tags {
        const char* what;
        uint8_t index;
        uint32_t at8, at12;
        bool holds;
    } tags[] = {
        {"a tag of the data kept", 66, 0b0100, 0, true},
        {"a tag the override sets", 66, 0b0001, 0, true},
        {"a tag the override clears", 66, 0b0010, 0, false},
        {"self's mask is at 8", 66, 0, 0b0101, false},
        {"the target's tag cleared by its override", 67, 0, 0b1000, false},
        {"the target's mask is at 12", 67, 0b1000, 0, false},
    };
    for (const Tags& c : tags) EXPECT_EQ(flags(c.index, c.at8, c.at12), c.holds) << c.what;
    // With nothing left to cancel it, the target's tag counts, and the mask that failed in the
    // table now matches.
    tm.moveTagOverride = 0;
    EXPECT_TRUE(flags(67, 0, 0b1000));
    TypedHandle gone = 99;
    Instr targetTags(67, kAIOpEq, 1);
    // A mask of all ones would match any tag at all, so false here means that no target was found.
    targetTags.At<uint32_t>(12, ~0u);
    EXPECT_FALSE(bhvrExpr_EvalCondition(targetTags.get(), f.w.S(f.self), &gone));

    // 68 and 69: the first index byte unless it is unset (255), then the fallback; plus one.
    struct Index {
        int32_t first, fallback, number;
    } indexes[] = {{3, 7, 4}, {0, 7, 1}, {255, 7, 8}, {255, 255, 256}};
    for (const Index& c : indexes) {
        s.indexByte = t.indexByte = c.first;
        s.fallbackIndexByte = t.fallbackIndexByte = c.fallback;
        EXPECT_TRUE(f.Holds(Instr(68, kAIOpEq, float(c.number)))) << c.first << " " << c.fallback;
        EXPECT_TRUE(f.Holds(Instr(69, kAIOpEq, float(c.number)))) << c.first << " " << c.fallback;
    }
    // A missing target reads -1, which no index byte can produce, since the lowest, 0, gives 1.
    Instr noTarget(69, kAIOpEq, -1);
    EXPECT_TRUE(bhvrExpr_EvalCondition(noTarget.get(), f.w.S(f.self), &gone));

    // 76: support − (velocity − carried) along y with a motion record, else vy.
    s.velocity[1] = 3;
    // The three speeds differ and none is 0, so leaving one out shows: without the carried part
    // the result would be -2 instead of -1.5.
    sm.supportVelocity[1] = 1, sm.carriedVelocity[1] = 0.5f;
    struct Speed {
        const char* what;
        bool record;
        float value;
    } speeds[] = {{"without a motion record: vy", false, 3}, {"1 - (3 - 0.5)", true, -1.5f}};
    for (const Speed& c : speeds) {
        sm.hasMotionRecord = c.record ? 1 : 0;
        EXPECT_TRUE(f.Holds(Instr(76, kAIOpEq, c.value))) << c.what;
    }

    // 77: the angle from the facing (-z) to the kept aim direction, less 90.
    struct Aim {
        float x, y, z, elevation;
    } aims[] = {{0, 0, -1, -90}, {0, 1, 0, 0}, {0, -1, -1, -45}, {0, 0, 1, 90}, {0, 0, 0, -90}};
    for (const Aim& c : aims) {
        sm.aimDirection[0] = c.x, sm.aimDirection[1] = c.y, sm.aimDirection[2] = c.z;
        EXPECT_TRUE(f.Holds(Instr(77, kAIOpEq, c.elevation))) << c.x << " " << c.y << " " << c.z;
    }

    // 103: a partner whose group matches (0: any); the link keeps no object references or flag
    // words, so a pointer or mask asked for never matches.
    Partners partners(f);
    const Instr anyPartner(103, kAIOpEq, 1);
    EXPECT_FALSE(f.Holds(anyPartner)) << "no partner";
    Partners::of[0] = f.w.S(f.target);
    // Its value does not matter; only its non-null address is put into the instruction.
    const int object = 0;
    // The group is compared with the partner's, 0xAB; self's own 0x5E17 is refused. The reference
    // and mask rows leave the group at 0, which accepts any partner, so their false answers come
    // from the extra field.
    struct Partner {
        const char* what;
        Instr instr;
        bool holds;
    } links[] = {
        {"any partner", Instr(103, kAIOpEq, 1), true},
        {"its data group", Instr(103, kAIOpEq, 1).At<uint64_t>(16, 0xAB), true},
        {"another data group", Instr(103, kAIOpEq, 1).At<uint64_t>(16, 0x5E17), false},
        {"an object reference at 8", Instr(103, kAIOpEq, 1).At<const void*>(8, &object), false},
        {"an object reference at 24", Instr(103, kAIOpEq, 1).At<const void*>(24, &object), false},
        {"a 64-bit mask", Instr(103, kAIOpEq, 1).At<uint64_t>(32, 1), false},
        {"a 32-bit mask at 40", Instr(103, kAIOpEq, 1).At<uint32_t>(40, 1), false},
        {"a 32-bit mask at 44", Instr(103, kAIOpEq, 1).At<uint32_t>(44, 1), false},
    };
    for (Partner& c : links) EXPECT_EQ(f.Holds(c.instr), c.holds) << c.what;

    // 71: invulnerable, or moving under flag 0x20000 against anyone but its partner.
    const Instr shielded(71, kAIOpEq, 1);
    // The invulnerable row also makes self the partner, so invulnerability has to win over the
    // partner exemption. 0x10000 is the neighbouring flag and must not shield.
    struct Shield {
        const char* what;
        uint8_t invulnerable;
        uint32_t moveFlags;
        bool selfIsPartner;
        bool holds;
    } shields[] = {
        {"neither", 0, 0x10000, false, false},
        {"invulnerable", 1, 0, true, true},
        {"shielding move against a stranger", 0, 0x20000, false, true},
        {"shielding move against its partner", 0, 0x20000, true, false},
    };
    for (const Shield& c : shields) {
        t.invulnerable = c.invulnerable, tm.moveFlags = c.moveFlags;
        // Slot 1 answers for the target. Self's partner in slot 0 is still the target in all rows,
        // so the stranger row would fail if self's partner were asked about instead.
        Partners::of[1] = c.selfIsPartner ? f.w.S(f.self) : nullptr;
        EXPECT_EQ(f.Holds(shielded), c.holds) << c.what;
    }
}

TEST(AIRecordPredicates, MoveValuesOfACreatureWithoutThem) {
    Fixture f;
    AIMoveFacts& sm = f.w[f.self].moves;
    AIMoveFacts& tm = f.w[f.target].moves;
    // These values are chosen to give other answers than the ones expected below, should the
    // record be used after all.
    sm.moveTags = tm.moveTags = ~0u;
    sm.hasMotionRecord = 1, sm.supportVelocity[1] = 5;
    sm.aimDirection[1] = 1;
    tm.moveFlags = 0x20000;
    f.w[f.self].facts.velocity[1] = 3;
    // Operands are the readings without a move record. If the records were used, entries 66, 67,
    // 70 and 71 would hold instead of reading 0, entry 76 would give 5 - 3 = 2 instead of 3, and
    // entry 77 would give 0 for an upward aim instead of -90.
    const Instr cases[] = {Instr(66, kAIOpEq, 0).At<uint32_t>(8, ~0u),
                           Instr(67, kAIOpEq, 0).At<uint32_t>(12, ~0u),
                           Instr(70, kAIOpEq, 0).At<uint64_t>(16, 0xC0DE),
                           Instr(71, kAIOpEq, 0),
                           Instr(76, kAIOpEq, 3),
                           Instr(77, kAIOpEq, -90)};
    // A record the hook half wrote before it failed reads as none: what the creature's own facts
    // give (76's vy, 77's zero aim), never the half-written values.
    AIPredHooks h = AIPredHooks_Installed();
    // Fills the output completely before failing, so a caller that ignores the return value would
    // pick up plausible data.
    h.moveFacts = [](goSoldier* s, AIMoveFacts* out) {
        *out = World::Of(s)->moves;
        return false;
    };
    AIPredHooks_Install(&h);
    for (const Instr& c : cases) EXPECT_TRUE(f.Holds(c)) << "failing hook, entry " << int(c.bytes[0]);
    // A null hook must give the same readings as a failing one, so the same instructions are
    // evaluated again.
    h.moveFacts = nullptr;
    AIPredHooks_Install(&h);
    for (const Instr& c : cases) EXPECT_TRUE(f.Holds(c)) << "no hook, entry " << int(c.bytes[0]);
}

} // namespace
