// The move system: playing branches (the running-list limit, multiple-moves, fork, nothing and
// navigation branches, the move-position cache), the queue (its limit, stopExisting, requests
// queued inside a play), the snapshot, the per-frame step (hit immunity, freezing, stun, aim
// damping, clip clocks), and the refusals that keep bad data and an empty pool harmless.
#include "gameplay/movement/tests/move_test_support.h"

#include "anim/anm_anim_set.h"
#include "anim/anm_client.h"
#include "core/memory/frame_allocator.h"
#include "core/memory/mem_pool.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/typed_handle.h"
#include "gameplay/movement/branches/branch_records.h"
#include "gameplay/movement/branches/branch_select.h"
#include "gameplay/movement/move_command.h"
#include "tools/anim_set_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <cmath>

namespace {

using namespace mvtest;

// The table is indexed by branch type, so entry 13 gives 24 bytes and entry 14 gives 424, the
// largest. Copies of a record take their length from this function, so a wrong entry would cut a
// record short or read past its end.
TEST(MoveCommand, EveryBranchTypeHasItsRecordSize) {
    const uint32_t sizes[] = {256, 280, 280, 288, 264, 272, 408, 280, 256,
                              360, 312, 272, 264, 24,  424, 256, 264, 280};
    for (uint32_t type = 0; type < 18; ++type)
        EXPECT_EQ(ms::MoveCommand_SizeOfKind(type), sizes[type]) << type;
    // A type past the table answers 0 bytes instead of indexing beyond it. 18 is the first such
    // value, and 0xFFFFFFFF would slip through if the bound were compared as a signed number. The
    // queue relies on the 0 to refuse a branch of unknown type.
    for (uint32_t type : {18u, 19u, 255u, 0xFFFFFFFFu})
        EXPECT_EQ(ms::MoveCommand_SizeOfKind(type), 0u) << type;
    // Ties two record structs to the sizes used for raw copies: a field added to either one stops
    // the build here instead of being left out of the copy.
    static_assert(sizeof(dc::tBranch) == 256 && sizeof(dc::tBranchMultipleMoves) == 280);
}

// The copied length is measured rather than asked for. The target is filled with the unwritten
// marker, the copy runs, and the leading bytes that no longer hold the marker are counted.
TEST(MoveCommand, CopiesTakeTheSizeOfTheSourcesKindAndAFilledBufferReadsUnwritten) {
    alignas(8) uint8_t src[ms::kMoveCommandBytes];
    alignas(8) uint8_t dst[ms::kMoveCommandBytes];
    // Kind 13 is the shortest record and kind 14 the longest, while 18 has no record. Its copy
    // writes nothing, so the target must still read as unwritten.
    const struct {
        uint8_t kind;
        uint32_t copied;
    } cases[] = {{13, 24}, {14, 424}, {0, 256}, {18, 0}};
    for (const auto& c : cases) {
        // The source pattern must differ from the unwritten marker, otherwise the count below
        // would stop inside the copied bytes.
        std::memset(src, 0x11, sizeof src);
        // Byte 12 of a command holds its kind, and the copy takes its length from there. The
        // target's own kind plays no part.
        src[12] = c.kind;
        ms::MoveCommand_Fill(dst);
        EXPECT_FALSE(ms::MoveCommand_IsWritten(dst));
        EXPECT_EQ(ms::MoveCommand_CopyTo(dst, src), dst);
        // Stops at the first byte that still holds the marker, or at the buffer's end. For kind 13
        // bytes 0 to 23 are overwritten and byte 24 is not, which gives 24.
        uint32_t copied = 0;
        while (copied < sizeof dst && dst[copied] != ms::kMoveCommandUnwritten) ++copied;
        EXPECT_EQ(copied, c.copied) << int(c.kind);
        EXPECT_EQ(ms::MoveCommand_IsWritten(dst), c.copied > 0) << int(c.kind);
    }
    int owner = 0;
    src[12] = 13;
    // The owner's address replaces the first pointer-sized bytes of the copy, so those bytes of
    // the source do not reach the target.
    ms::MoveCommand_CopyWithOwner(dst, src, &owner);
    const void* stored = nullptr;
    // Read back with memcpy because the buffer is an array of bytes, and reading it through a
    // pointer of another type would break the aliasing rules.
    std::memcpy(&stored, dst, sizeof stored);
    EXPECT_EQ(stored, &owner);
    // Clearing gives kind 0, which is itself a kind with a 256-byte record. A kind of 0 alone
    // therefore does not tell that a command is empty.
    ms::MoveCommand_ClearKind(dst);
    EXPECT_EQ(ms::MoveCommand_Kind(dst), 0);
    const uint8_t bits[] = {0, 33, 31};
    // Bit numbers wrap at 32. Clearing bits 0, 1 and 31 takes 0x1, 0x2 and 0x80000000 out of the
    // full mask and leaves 0x7FFFFFFC.
    EXPECT_EQ(ms::MaskClearBits(0xFFFFFFFFu, bits, 3), 0x7FFFFFFCu) << "33 is bit 1";

    // The groups all three share are 1 and 3; group 35 is bit 3.
    ms::ActiveItem items[] = {{0b1011, 1, 0x1}, {0b1110, 35, 0}, {0b1010, 2, 0}};
    // The three masks are ANDed: 1011 & 1110 & 1010 = 1010. An item whose own group is one of
    // those bits gets 0x80 added to its flags, so the first keeps its 0x1 and becomes 0x81. Group
    // 2 is missing from the first and third masks, so the third item stays at 0.
    ms::ActiveItems_MarkCommonGroups(items, 3);
    EXPECT_EQ(items[0].flags, 0x81u);
    EXPECT_EQ(items[1].flags, 0x80u);
    EXPECT_EQ(items[2].flags, 0u);
    // With a count of 0 the list must not be read at all, not even to start the common mask from
    // its first item.
    ms::ActiveItems_MarkCommonGroups(nullptr, 0);
}

// The buffer is eight bytes longer than a command, so a fill that runs too far shows up in the
// tail. The fill itself is checked in debug builds only, while the tail check holds in each build.
TEST(MoveCommand, DebugScribbleMarksAGoneCommandAndTheAfter4FormKeepsTheFirstWord) {
    alignas(8) uint8_t command[ms::kMoveCommandBytes + 8];
    for (bool after4 : {false, true}) {
        std::memset(command, 0x11, sizeof command);
        after4 ? ms::DebugScribble424After4(command) : ms::DebugScribble424(command);
#ifndef NDEBUG
        for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(command[i], after4 ? 0x11 : 0xAB) << after4;
        for (uint32_t i = 4; i < ms::kMoveCommandBytes; ++i) ASSERT_EQ(command[i], 0xAB) << i;
        // The form that starts after four bytes leaves the command reading as written, though the
        // rest of it is filled. The written test therefore depends on the first word, and a
        // command scribbled this way cannot be recognised by it.
        EXPECT_EQ(ms::MoveCommand_IsWritten(command), after4);
#endif
        for (uint32_t i = ms::kMoveCommandBytes; i < sizeof command; ++i)
            ASSERT_EQ(command[i], 0x11) << "no overrun";
    }
}

// A move's animation name is either a rule word such as replace_cycle_, which names no clip, or a
// name looked up in the creature's set. The two paths fill the same rule, and the cases separate
// them by ruleOnly and animIndex.
TEST(MoveCommand, TheReplaceRuleReadsTheReplaceNamesOrTheNamedAnimationsLayerFlags) {
    // The order of the groups fixes the indices expected below: walk 0, wave 1, lean 2, nod 3. A
    // single group is found by the group's name, so the moves ask for lean and not lean_0, and it
    // takes up one index.
    tools::anim::SetDesc desc;
    desc.groups = {
        {.name = "Plain", .entries = {{.name = "walk"}, {.name = "wave", .flags = 0x100}}},
        {.name = "Lean", .flags = kAnmGroupSingle | 0x40000000u, .entries = {{.name = "lean_0"}}},
        {.name = "Nod", .flags = kAnmGroupSingle | 0x200u, .entries = {{.name = "nod_0", .flags = 0}}}};
    tools::anim::BuiltSet built = tools::anim::BuildSet(desc);
    const anmAnimSet* set = built.Set();
    dc::tMove entry{};
    // Differs from 1.0 so that the cases show which path ran: a missing animation answers with a
    // duration of 1, the others with the move's own 0.75.
    entry.Duration.Set(0.75f);
    const struct Case {
        const char* anim; // null: no name
        int32_t index;
        float duration;
        uint8_t ruleOnly, replace, multiple, cycle, flag30;
    } cases[] = {
        {"replace_", -1, 0.75f, 1, 1, 0, 0, 0},
        {"replace_cycle_", -1, 0.75f, 1, 1, 0, 1, 0},
        {"replace_multiple_", -1, 0.75f, 1, 1, 1, 0, 0},
        {nullptr, -1, 0.75f, 1, 0, 0, 0, 0},
        {"missing", -1, 1.0f, 0, 0, 0, 0, 0},
        {"walk", 0, 0.75f, 0, 0, 0, 0, 0},
        {"wave", 1, 0.75f, 0, 1, 0, 0, 0}, // its own layer bit
        {"lean", 2, 0.75f, 0, 0, 0, 0, 1}, // a single group's flags: bit 30, no layer bit
        {"nod", 3, 0.75f, 0, 1, 0, 0, 0},  // the group's layer bit over the entry's none
    };
    // An index of -1 has two meanings that only ruleOnly tells apart. With 1 the move names no
    // clip by design, with 0 it names one that the set does not hold.
    for (const Case& c : cases) {
        // A hash of 0 stands for a move without an animation name. That counts as rule only, but
        // asks for no replacing.
        entry.AnimName = c.anim != nullptr ? StringHash64NoCase(c.anim) : 0;
        ms::MoveReplaceRule rule;
        rule.flag30 = rule.cycle = 7; // every field is written
        EXPECT_EQ(ms::MoveReplace_Init(&rule, set, &entry), &rule);
        const std::string what = c.anim != nullptr ? c.anim : "(none)";
        EXPECT_EQ(rule.animIndex, c.index) << what;
        EXPECT_FLOAT_EQ(rule.duration, c.duration) << what;
        EXPECT_EQ(rule.animData, 0) << what;
        EXPECT_EQ(rule.ruleOnly, c.ruleOnly) << what;
        EXPECT_EQ(rule.replace, c.replace) << what;
        EXPECT_EQ(rule.multiple, c.multiple) << what;
        EXPECT_EQ(rule.cycle, c.cycle) << what;
        EXPECT_EQ(rule.flag30, c.flag30) << what;
    }
    // Without a set (a creature with no animation client) a named animation is missing.
    entry.AnimName = StringHash64NoCase("walk");
    ms::MoveReplaceRule rule;
    // The cast picks the overload that takes a creature, since a bare nullptr would fit the one
    // that takes a set as well.
    ms::MoveReplace_Init(&rule, static_cast<const goSoldier*>(nullptr), &entry);
    EXPECT_EQ(rule.animIndex, -1);
    EXPECT_FLOAT_EQ(rule.duration, 1.0f);
}

using MoveSystemTest = MoveWorld;

// Reaching the end does two separate things: it posts one level event, and it sets a stop request
// unless the move's flags hold it. A held move stays at progress 1, so the event must not be
// posted again on its later updates.
TEST_F(MoveSystemTest, TheEndIsAnnouncedOnceAndAHeldMoveIsNotAskedToStop) {
    static int32_t ended = 0;
    static uint32_t nameLow = 0;
    ended = 0;
    // The installed hooks are copied, one entry is replaced, and the saved copy goes back at the
    // end. Without that, tests run later in the same process would still call this lambda.
    goObjectSeamHooks hooks = goObjectSeams_Installed();
    const goObjectSeamHooks saved = hooks;
    hooks.postLevelEvent = [](int32_t event, uint32_t a, uint32_t, uint32_t, goGameObject*) {
        if (event == ms::kLevelEventMoveEnded) {
            ++ended;
            nameLow = a;
        }
    };
    goObjectSeams_Install(&hooks);
    // The lambdas capture nothing, so the case's ragdoll state reaches them through a static.
    static bool ragdolling = false;
    ms::MovementSeamHooks moves = ms::MovementSeams_Installed();
    moves.ragdollActive = [](goSoldier*) { return ragdolling; };
    ms::MovementSeams_Install(&moves);
    // The plain hold flag holds by itself. The ragdoll form holds only while the ragdoll runs, so
    // limp is asked to stop and sprawl is not. A running ragdoll does not hold a move without
    // either flag, as swing shows.
    struct Case {
        const char* name;
        uint32_t flags;
        bool ragdoll; // the creature's ragdoll runs
        bool stops;
    } cases[] = {{"swing", 0, true, true},
                 {"hold", ms::kFHoldUntilCancelled, false, false},
                 {"limp", ms::kFHoldUntilCancelledOnlyIfRagdoll, false, true},
                 {"sprawl", ms::kFHoldUntilCancelledOnlyIfRagdoll, true, false}};
    for (const Case& c : cases) {
        ended = 0;
        ragdolling = c.ragdoll;
        ASSERT_TRUE(Play(data.Branch(data.Move(c.name, 1.0f, c.flags))));
        ms::MoveInstance* m = system->FindInstanceByMoveName(Name(c.name));
        ASSERT_NE(m, nullptr);
        // Puts the move at its end directly, which makes its progress 1 on the first update. Two
        // more updates then show that the event is not repeated.
        m->time = m->duration;
        for (int frame = 0; frame < 3; ++frame) (void)ms::MoveInstance_Update(m);
        EXPECT_EQ(ended, 1) << c.name << ": once while the progress stays at 1";
        EXPECT_EQ(nameLow, uint32_t(Name(c.name))) << c.name;
        // The instance's update only sets the request bit and does not free the instance, so the
        // pointer may still be read here.
        EXPECT_EQ((m->flags & ms::kMoveInstanceStopRequested) != 0, c.stops) << c.name;
        EXPECT_EQ(ms::MoveInstance_IsHeld(m), !c.stops) << c.name;
        // Ends the held moves too. The hold flags keep a move from being asked to stop at its end,
        // but an explicit stop still works.
        system->StopMove(m, 0);
    }
    goObjectSeams_Install(&saved);
}

// A stopped move hands its animation's end to a hook. The hook learns whether to feather out,
// which animation index to use, how long to blend, and whether the blend is forced.
TEST_F(MoveSystemTest, AStoppedLoopingMoveFeathersOutTowardTheNextMove) {
    tools::anim::SetDesc desc;
    desc.groups = {{.name = "Plain", .entries = {{.name = "cycle"}, {.name = "swing"}}},
                   {.name = "Lean", .flags = kAnmGroupSingle | 0x40000000u, .entries = {{.name = "lean_0"}}}};
    tools::anim::BuiltSet built = tools::anim::BuildSet(desc);
    anmClient client(nullptr, const_cast<anmAnimSet*>(built.Set()));
    // The client lives on this test's stack while the creature belongs to the fixture, so the slot
    // is set back to null before the test returns.
    soldier->gameObject->clientLists[1] = &client;
    neighbours().clips[Name("cycle")] = ms::MoveClip{1.0f, 0.0f, true};
    neighbours().clips[Name("lean")] = ms::MoveClip{1.0f, 0.0f, true};
    neighbours().clips[Name("swing")] = ms::MoveClip{1.0f, 0.0f, false};
    static std::vector<std::pair<const dc::tMove*, ms::MoveAnimationEnd>> ends;
    ends.clear();
    ms::MovementSeamHooks hooks = ms::MovementSeams_Installed();
    hooks.endMoveAnimation = [](goSoldier*, const dc::tMove* move, const ms::MoveAnimationEnd& end) {
        ends.push_back({move, end});
    };
    ms::MovementSeams_Install(&hooks);

    // The blend time is the next move's override if that is not negative, else the stopped move's
    // own feather, else its tween. With 0.25 and 0.375 an override of 0.5 gives 0.5, an override
    // of -1 gives 0.25, and a feather of -1 without an override gives 0.375.
    struct Case {
        const char* what;
        const char* anim;
        float feather, tween; // the stopped move's FeatherTweenOut and TweenTime
        uint32_t flags;       //
        float nextOverride;   // the next move's MoveFeatherTweenOutOverride; NaN: stopped, no next move
        bool featherOut;      //
        int32_t index;        //
        float blend;          //
        bool forced;          //
    } cases[] = {
        {"its own feather", "cycle", 0.25f, 0.375f, 0, NAN, true, 0, 0.25f, true},
        {"its tween without one", "cycle", -1.0f, 0.375f, 0, NAN, true, 0, 0.375f, true},
        {"the next move's override", "cycle", 0.25f, 0.375f, 0, 0.5f, true, 0, 0.5f, true},
        {"a negative override", "cycle", 0.25f, 0.375f, 0, -1.0f, true, 0, 0.25f, true},
        {"bit 23 alone", "cycle", 0.25f, 0.375f, ms::kFFeatherOutUnforced, NAN, true, 0, 0.25f, true},
        {"bit 23 and the group's bit 30", "lean", 0.25f, 0.375f, ms::kFFeatherOutUnforced, NAN, true, 2,
         0.25f, false},
        {"no looping clip", "swing", 0.25f, 0.375f, 0, NAN, false, -1, 0.0f, true},
        {"an animation the set lacks", "gone", 0.25f, 0.375f, 0, NAN, false, -1, 0.0f, true},
    };
    for (const Case& c : cases) {
        // The clip loops here, so the only thing that keeps this move from feathering is that the
        // set has no such animation. Looping alone is not enough.
        if (c.anim == std::string("gone")) neighbours().clips[Name("gone")] = ms::MoveClip{1.0f, 0.0f, true};
        dc::tMove* move = data.Move(c.what, 1.0f, c.flags, c.anim);
        move->FeatherTweenOut.Set(c.feather);
        move->TweenTime.Set(c.tween);
        ASSERT_TRUE(Play(data.Branch(move))) << c.what;
        ms::MoveInstance* m = system->FindInstanceByMoveName(Name(c.what));
        ASSERT_NE(m, nullptr) << c.what;
        // Drops whatever the play itself reported, so that the first entry left belongs to the
        // move being stopped.
        ends.clear();
        // NaN marks the cases that stop the move directly. It is tested with isnan because NaN
        // compares unequal to itself, and because -1 is already used as a real, ignored override.
        if (std::isnan(c.nextOverride)) {
            system->StopMove(m, 0);
        } else {
            // Here the stop comes from inside the next play. That is the only time the system
            // knows a next move, and so the only time its override can count.
            dc::tMove* next = data.Move("next", 1.0f, 0, "swing");
            next->MoveFeatherTweenOutOverride.Set(c.nextOverride);
            ASSERT_TRUE(Play(data.Branch(next), m)) << c.what;
        }
        ASSERT_FALSE(ends.empty()) << c.what;
        const ms::MoveAnimationEnd& end = ends.front().second;
        EXPECT_EQ(ends.front().first, move) << c.what;
        EXPECT_EQ(end.featherOut, c.featherOut) << c.what;
        EXPECT_EQ(end.animIndex, c.index) << c.what;
        EXPECT_FLOAT_EQ(end.blendTime, c.blend) << c.what;
        // The blend is unforced only when two things agree: the move's kFFeatherOutUnforced flag
        // and bit 30 on the animation's group. The flag on the cycle animation, whose group lacks
        // the bit, still gives a forced blend.
        EXPECT_EQ(end.forced, c.forced) << c.what;
        EXPECT_EQ(system->nextMove, nullptr) << c.what << ": only while the play stops moves";
        system->StopAllMoves();
    }
    // Must come before the local client is destroyed, or the creature would keep a pointer to a
    // dead object.
    soldier->gameObject->clientLists[1] = nullptr;
}

// Starting a move without a looping clip rewrites the system's state word. A looping clip leaves
// the word as it is, so walking or idling does not disturb what an earlier move set.
TEST_F(MoveSystemTest, TheStartIsAnnouncedAndAMoveWithoutALoopingClipStartsTheStateWordAfresh) {
    static uint32_t started[3];
    static int32_t starts = 0;
    goObjectSeamHooks hooks = goObjectSeams_Installed();
    const goObjectSeamHooks saved = hooks;
    hooks.postLevelEvent = [](int32_t event, uint32_t a, uint32_t b, uint32_t c, goGameObject*) {
        if (event != ms::kLevelEventMoveStarted) return;
        ++starts;
        // The event carries 32-bit arguments, so the 64-bit move name travels as a low and a high
        // half, followed by the instance's serial.
        started[0] = a, started[1] = b, started[2] = c;
    };
    goObjectSeams_Install(&hooks);
    neighbours().clips[Name("cycle")] = ms::MoveClip{1.0f, 0.0f, true};
    // The starting words 0xFEFF and 0xFFFF differ only in bit 0x100, and both end as 0x087F. What
    // the bit changes is the instance, which takes it over as its own flag. With
    // kFKeepsStateOnStart the bits 0xC000 survive as well, which gives 0xC87F.
    struct Case {
        const char* what;
        const char* anim;   // "cycle" loops
        uint32_t before;    // the move system's state word
        uint32_t moveFlags; //
        uint32_t after;     //
        bool tookKeep;      // the instance's flag 0x100
    } cases[] = {
        {"no keep state", nullptr, 0xFEFF, 0, 0x087F, false},
        {"the keep state taken over", nullptr, 0xFFFF, 0, 0x087F, true},
        {"bit 15 keeps 0xD000", nullptr, 0xFFFF, ms::kFKeepsStateOnStart, 0xC87F, true},
        {"a looping clip changes nothing", "cycle", 0xFFFF, 0, 0xFFFF, false},
    };
    for (const Case& c : cases) {
        starts = 0;
        // Set before each play, because the play before it has already rewritten the word.
        system->stateFlags = c.before;
        dc::tMove* move = data.Move(c.what, 1.0f, c.moveFlags, c.anim);
        ASSERT_TRUE(Play(data.Branch(move))) << c.what;
        ms::MoveInstance* m = system->FindInstanceByMoveName(Name(c.what));
        ASSERT_NE(m, nullptr) << c.what;
        EXPECT_EQ(system->stateFlags, c.after) << c.what;
        EXPECT_EQ((m->flags & ms::kMoveInstanceTookPendingKeep) != 0, c.tookKeep) << c.what;
        // Each case without an animation name has no looping clip, and the instance remembers that
        // in its own flag.
        EXPECT_EQ((m->flags & ms::kMoveInstanceNoLoop) != 0, c.anim == nullptr) << c.what;
        EXPECT_EQ(starts, 1) << c.what;
        EXPECT_EQ(started[0], uint32_t(Name(c.what))) << c.what;
        EXPECT_EQ(started[1], uint32_t(Name(c.what) >> 32)) << c.what;
        EXPECT_EQ(started[2], m->serial) << c.what << ": the request's identifier";
        system->StopMove(m, 0);
    }
    system->stateFlags = 0;
    goObjectSeams_Install(&saved);
}

// Three sources compete for each start value: the arguments of the call, the request's branch and
// the move's record. The cases give each source a different number, so the result shows which one
// won.
TEST(MoveAnimation, TheStartTakesTheRequestsOverridesOverTheMovesValues) {
    mvtest::MoveData data;
    dc::tMove* move = data.Move("swing");
    move->TweenTime.Set(0.25f);
    move->PhaseMatch.Set(0.75f);
    move->EasingCurve = 2;
    move->AllowMultipleInstances = 1;
    // Tween: an inherited one (1.5) beats the override (0.125), which beats the move's 0.25, and
    // mode 1 without an override gives 0. Start: the given position, if not negative, beats the
    // request's StartPos, which beats the last argument, 0.5. A given 0 therefore wins over 0.375.
    struct Case {
        const char* what;
        int32_t mode;
        float tweenOverride;
        bool inherit;
        float startPos; // given
        float ownStart; // the request's StartPos
        // -2 asks for the move's own PhaseMatch, which is why the third case yields 0.75. The
        // other values, -1 included, are passed on as they are.
        float phase;    // PhaseMatchOverride
        float tween, start, phaseOut;
    } cases[] = {
        {"no overrides", 0, -1.0f, false, -1.0f, -1.0f, -1.0f, 0.25f, 0.5f, -1.0f},
        {"mode 1 has no tween", 1, -1.0f, false, 0.2f, 0.0f, 0.5f, 0.0f, 0.2f, 0.5f},
        {"the request's tween", 1, 0.125f, false, -1.0f, 0.375f, -2.0f, 0.125f, 0.375f, 0.75f},
        {"an inherited tween", 0, 0.125f, true, 0.0f, 0.375f, 0.0f, 1.5f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        dc::tBranch* b = data.Branch(move);
        b->TweenTimeOverride.Set(c.tweenOverride);
        b->InheritTweenTime = c.inherit ? 1 : 0;
        b->StartPos.Set(c.ownStart);
        b->PhaseMatchOverride.Set(c.phase);
        const ms::MoveAnimationStart a =
            ms::MoveInstance_StartAnimation(c.mode, b, move, 1.5f, c.startPos, 0.5f);
        EXPECT_FLOAT_EQ(a.tween, c.tween) << c.what;
        EXPECT_FLOAT_EQ(a.start, c.start) << c.what;
        EXPECT_FLOAT_EQ(a.phase, c.phaseOut) << c.what;
        EXPECT_EQ(a.easing, 2) << c.what;
        EXPECT_EQ(a.multiple, 1) << c.what;
        EXPECT_FALSE(a.special) << c.what;
    }
    // Navigation and locomotion requests override the easing and the multiple instances.
    BranchNavigation navigation;
    navigation.Move = move;
    navigation.Type = ms::kTNavigation;
    // For the easing override 0 means none, so the move's curve 2 comes back once it is set to 0
    // below.
    navigation.EasingCurveOverride = 4;
    navigation.Flags = 0x80000000u;
    ms::MoveAnimationStart a = ms::MoveInstance_StartAnimation(0, &navigation, move, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(a.easing, 4);
    EXPECT_TRUE(a.special) << "the request's top flag bit";
    navigation.EasingCurveOverride = 0;
    EXPECT_EQ(ms::MoveInstance_StartAnimation(0, &navigation, move, 0.0f, 0.0f, 0.0f).easing, 2);
    BranchLocomotion locomotion;
    locomotion.Move = move;
    locomotion.Type = ms::kTLocomotion;
    // Here 0 is a real override that forbids multiple instances, unlike the easing above. The
    // value for none is 255, which the signed field holds as -1.
    locomotion.AllowMultipleInstancesOverride = 0;
    EXPECT_EQ(ms::MoveInstance_StartAnimation(0, &locomotion, move, 0.0f, 0.0f, 0.0f).multiple, 0);
    locomotion.AllowMultipleInstancesOverride = int8_t(-1); // 255: none
    EXPECT_EQ(ms::MoveInstance_StartAnimation(0, &locomotion, move, 0.0f, 0.0f, 0.0f).multiple, 1);
}

// The track holds the distance covered at each frame. The matching segment is the one whose
// half-open range [start, end) contains the distance, and the start time is the interpolated frame
// divided by 30. For 2.0 that is the segment from 1 to 3, halfway in, so frame 1.5.
TEST(MoveAnimation, AMatchedDistanceStartsInsideTheSegmentThatHoldsItAt30FramesASecond) {
    const float track[] = {0.0f, 1.0f, 3.0f, 3.0f, 6.0f};
    const struct {
        float distance, start;
    } cases[] = {
        {0.0f, 0.0f},         {0.5f, 0.5f / 30.0f}, {2.0f, 1.5f / 30.0f},
        {3.0f, 3.0f / 30.0f}, // the empty segment [3, 3) holds nothing: the next one does
        {6.0f, -1.0f},        // past the last segment
        {-1.0f, -1.0f},       {NAN, -1.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(ms::MoveAnimation_MatchDistanceStart(track, 5, c.distance, -1.0f), c.start)
            << c.distance;
    // A single sample spans no segment, and a missing track has none either. Both return the
    // caller's fallback unchanged, even though the distance equals the only sample.
    EXPECT_FLOAT_EQ(ms::MoveAnimation_MatchDistanceStart(track, 1, 0.0f, 0.25f), 0.25f) << "no segment";
    EXPECT_FLOAT_EQ(ms::MoveAnimation_MatchDistanceStart(nullptr, 5, 0.0f, 0.25f), 0.25f);
}

// A pending branch raises a bit in the move's action state until it plays or is dropped. Dropping
// it early because the attachment state fails applies only to the creature the player controls.
TEST_F(MoveSystemTest, APendingBranchIsFlaggedAndThePlayersIsDroppedOnceItsAttachmentStateFails) {
    static uint32_t status = 0;
    ms::BranchTestHooks tests = ms::BranchTests_Installed();
    const ms::BranchTestHooks saved = tests;
    tests.statusBits = [](goSoldier*) { return status; };
    ms::BranchTests_Install(&tests);
    dc::tMove* move = data.Move("swing");
    dc::tBranch* next = data.Branch(data.Move("next"));
    next->IgnoreFlags.IgnoreFlags = 0xFFEu; // only bit 0 counts
    // Together with the mask above this asks for bit 0 to be set: status 1 and 3 pass, 0 fails.
    next->IgnoreFlags.ActiveFlags = 1;
    ASSERT_TRUE(Play(data.Branch(move)));
    ms::MoveInstance* m = system->FindInstanceByMoveName(Name("swing"));
    ASSERT_NE(m, nullptr);
    ms::MoveInstance_SetPendingBranch(m, next, 0.9f, 0);
    // Halfway is short of the 0.9 at which the branch would play, so the update flags the branch
    // and leaves it pending.
    m->time = 0.5f * m->duration;
    (void)ms::MoveInstance_Update(m);
    EXPECT_NE(m->actionState.stateFlags & ms::kActionStateBranchPending, 0u);

    // The status already fails here. The branch survives only because no player has possessed the
    // creature yet.
    status = 0;
    ms::MoveInstance_CheckPendingBranch(m);
    EXPECT_EQ(m->pendingBranch, next) << "a creature the player does not control keeps it";
    goPlayer player;
    player.Possess(soldier);
    status = 1;
    ms::MoveInstance_CheckPendingBranch(m);
    EXPECT_EQ(m->pendingBranch, next) << "the state passes";
    status = 0x3; // bit 1 is ignored
    ms::MoveInstance_CheckPendingBranch(m);
    EXPECT_EQ(m->pendingBranch, next);
    status = 0;
    ms::MoveInstance_CheckPendingBranch(m);
    EXPECT_EQ(m->pendingBranch, nullptr) << "the player's state no longer passes";
    EXPECT_EQ(m->actionState.stateFlags & ms::kActionStateBranchPending, 0u);
    // The player is a local object, so it lets go of the creature before going out of scope.
    player.Possess(nullptr);

    ms::MoveInstance_SetPendingBranch(m, next, 0.9f, 0);
    // An explicit clear must also hold over the next update, which would otherwise raise the
    // pending bit again.
    ms::MoveInstance_ClearPendingBranch(m);
    EXPECT_EQ(m->pendingBranch, nullptr);
    m->time = 0.6f * m->duration;
    (void)ms::MoveInstance_Update(m);
    EXPECT_EQ(m->actionState.stateFlags & ms::kActionStateBranchPending, 0u);
    // The hooks are shared by the process, so the saved ones go back for the tests that follow.
    ms::BranchTests_Install(&saved);
}

// The window is tested against the step from the previous progress to the current one, not against
// a single point. A long frame therefore cannot jump over the window unseen.
TEST_F(MoveSystemTest, TheJoystickBranchIsOpenWhileTheProgressStepMeetsItsWindow) {
    dc::tMove* move = data.Move("walk");
    dc::tBranch* joystick = data.Branch(data.Move("steer"));
    joystick->Event = ms::kENavigateJoystick;
    joystick->On.Set(0.25f);
    joystick->Off.Set(0.5f);
    dc::tBranch* other = data.Branch(data.Move("other"));
    other->On.Set(0.0f);
    // The other branch comes first and has an On of 0. It must not open the window, because it
    // does not carry the joystick event.
    data.SetBranches(move, {other, joystick});
    ASSERT_TRUE(Play(data.Branch(move)));
    ms::MoveInstance* m = system->FindInstanceByMoveName(Name("walk"));
    ASSERT_NE(m, nullptr);
    // With the window 0.25 to 0.5, the step 0.5 to 0.625 still counts as open because its previous
    // progress has not passed Off. The step from 0.625 has, and the step ending at 0.125 has not
    // reached On.
    const struct {
        float previous, progress;
        bool open;
    } cases[] = {{0.0f, 0.125f, false}, {0.125f, 0.25f, true}, {0.5f, 0.625f, true}, {0.625f, 0.75f, false}};
    for (const auto& c : cases) {
        // Both values are written directly, so the check runs on exactly this step without an
        // update in between.
        m->previousProgress = c.previous;
        m->progress = c.progress;
        EXPECT_EQ(ms::MoveInstance_JoystickBranchOpen(m), c.open) << c.previous << "->" << c.progress;
    }
}

// Targets are stored as raw handles and count only in the frame they were given. Asking for the
// handle returns the stored value, while asking for the creature also resolves it, so the two can
// disagree.
TEST_F(MoveSystemTest, TheTargetIsTheFirstHandleGivenThisFrameAndItsCreatureWhileItLives) {
    // The region is created only if none exists, and released at the end only if it was created
    // here. Another user's region is left alone.
    const bool ownRegion = FrameRegion_Current() == nullptr;
    if (ownRegion) ASSERT_TRUE(FrameRegion_Init(1u << 16));
    ASSERT_TRUE(Play(data.Branch(data.Move("walk"))));
    ms::MoveInstance* m = system->FindInstanceByMoveName(Name("walk"));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(ms::MoveInstance_GetTarget(m), 0u) << "never given";
    EXPECT_EQ(ms::MoveInstance_GetTargetCreature(m), nullptr);

    goSoldier* enemy = MakeSoldier("enemy", &creature);
    TypedHandle handle = 0;
    TypedHandle_CreateCreature(&handle, enemy->gameObject, enemy);
    ASSERT_NE(handle, 0u);
    const uint64_t given[] = {handle, 0x1234, 0x5678};
    ms::MoveInstance_SetTargets(m, given, 3);
    EXPECT_EQ(ms::MoveInstance_GetTarget(m), handle);
    EXPECT_EQ(ms::MoveInstance_GetTargetCreature(m), enemy);

    // Only in the frame it was given.
    FrameRegion_Swap();
    EXPECT_EQ(ms::MoveInstance_GetTarget(m), 0u);
    EXPECT_EQ(ms::MoveInstance_GetTargetCreature(m), nullptr);

    // An empty list given this frame names nobody, and a list longer than the instance keeps
    // holds its first entries.
    ms::MoveInstance_SetTargets(m, given, 0);
    EXPECT_EQ(ms::MoveInstance_GetTarget(m), 0u);
    // Three more than an instance can keep. The values start at 100, so the last one kept tells
    // exactly where the list was cut.
    uint64_t many[ms::kMoveInstanceTargets + 3];
    for (size_t i = 0; i < std::size(many); ++i) many[i] = 100 + i;
    ms::MoveInstance_SetTargets(m, many, int32_t(std::size(many)));
    EXPECT_EQ(m->targetCount, ms::kMoveInstanceTargets);
    EXPECT_EQ(m->targets[ms::kMoveInstanceTargets - 1], 100u + ms::kMoveInstanceTargets - 1);
    EXPECT_EQ(ms::MoveInstance_GetTarget(m), 100u);
    EXPECT_EQ(ms::MoveInstance_GetTargetCreature(m), nullptr) << "not a creature handle";

    // A released creature handle still reads as the handle, but no creature is behind it.
    ms::MoveInstance_SetTargets(m, given, 1);
    // A caller that needs a living target must ask for the creature. The handle alone stays
    // nonzero after the release.
    TypedHandle_Release(handle);
    EXPECT_EQ(ms::MoveInstance_GetTarget(m), handle);
    EXPECT_EQ(ms::MoveInstance_GetTargetCreature(m), nullptr);
    if (ownRegion) FrameRegion_Release();
}

// Eight running moves is the limit. A refused play must leave the primary move, the running list
// and the play timer as they were.
TEST_F(MoveSystemTest, ANinthPlayIsRefusedAndChangesNothing) {
    for (int i = 0; i < 8; ++i) {
        // Fork branches of replace-cycle moves keep each other running.
        dc::tMove* move = data.Move(("M" + std::to_string(i)).c_str(), 1.0f, 0, "replace_multiple_");
        ASSERT_TRUE(Play(data.Branch(move, ms::kTNormal, ms::kFBranchFork))) << i;
    }
    ASSERT_EQ(Running(), 8);
    // A value that a play would not leave behind, so a refusal that came after the timer's reset
    // would be noticed.
    system->timeSinceLastPlay = 3.0f;
    const ms::MoveInstance* primary = system->primaryMove;
    EXPECT_FALSE(Play(data.Branch(data.Move("ninth"))));
    EXPECT_EQ(Running(), 8);
    EXPECT_EQ(system->primaryMove, primary);
    EXPECT_EQ(system->timeSinceLastPlay, 3.0f) << "step 1 refuses before anything changes";
    EXPECT_EQ(system->GatherActiveMoves(), 8);
}

// The sub-branches play in order and a failing one does not stop those after it. Only the last
// one's result is returned.
TEST_F(MoveSystemTest, AMultipleMovesBranchPlaysEverySubBranchAndAnswersWithTheLast) {
    dc::tMove* b = data.Move("B", 1.0f, 0, "replace_multiple_");
    dc::tMove* c = data.Move("C", 1.0f, 0, "replace_multiple_");
    dc::tBranch* failing = data.Branch(data.Move("A"), ms::kTLuaDecision); // resolves to none
    dc::tBranch* multiple = data.Multiple({failing, data.Branch(b), data.Branch(c)});
    EXPECT_TRUE(Play(multiple));
    EXPECT_TRUE(system->IsPlayingMove(Name("B")));
    EXPECT_TRUE(system->IsPlayingMove(Name("C")));
    EXPECT_FALSE(system->IsPlayingMove(Name("A")));

    dc::tBranch* lastFails = data.Multiple({data.Branch(data.Move("D", 1.0f, 0, "replace_multiple_")),
                                            data.Branch(data.Move("E"), ms::kTLineTest)});
    // A caller may not read false as nothing started: D runs on although E failed after it.
    EXPECT_FALSE(Play(lastFails)) << "the result is the last sub-branch's";
    EXPECT_TRUE(system->IsPlayingMove(Name("D")));
}

// The rows pair each branch flag with the force-end argument. Forks keep the current move unless
// the end is forced, a nothing branch starts no move but can still end the current one, and a
// navigation branch ends it without starting another.
TEST_F(MoveSystemTest, ForkNothingAndNavigationBranchesEndTheCurrentMoveByTheirRules) {
    struct Case {
        uint32_t flags;
        bool forceEnd;
        bool currentRuns; // after the play
        bool started;
    };
    const Case cases[] = {
        {ms::kFBranchFork, false, true, true},
        {ms::kFBranchFork, true, false, true},
        {ms::kFBranchForkOnce, false, true, true},
        {ms::kFBranchForkOnce, true, false, true},
        {ms::kFBranchNothing, false, true, false},
        {ms::kFBranchNothing, true, false, false},
        {ms::kFBranchNavigation, false, false, false},
        {ms::kFBranchNavigation, true, false, false},
        {0, false, false, true},
    };
    for (const Case& c : cases) {
        system->StopAllMoves();
        // The current move is a replace move, so only the branch rules can stop it.
        ASSERT_TRUE(Play(data.Branch(data.Move("current", 1.0f, 0, "replace_multiple_"))));
        ms::MoveInstance* current = system->FindInstanceByMoveName(Name("current"));
        ASSERT_NE(current, nullptr);
        dc::tBranch* next =
            data.Branch(data.Move("next", 1.0f, 0, "replace_multiple_"), ms::kTNormal, c.flags);
        // The result is left unchecked because some rows start no move. What runs afterwards is
        // the thing under test.
        Play(next, current, c.forceEnd);
        EXPECT_EQ(system->IsPlayingMove(Name("current")), c.currentRuns)
            << std::hex << c.flags << " " << c.forceEnd;
        EXPECT_EQ(system->IsPlayingMove(Name("next")), c.started) << std::hex << c.flags << " " << c.forceEnd;
    }
}

// A branch can store where the current move stands, and a later branch can resume from there. The
// stored place applies to a move of the same name only, and is used up once it has been applied.
TEST_F(MoveSystemTest, TheCachedMovePositionStartsTheSameMoveWhereTheCacheWasTaken) {
    dc::tMove* walk = data.Move("walk", 2.0f);
    dc::tMove* other = data.Move("other", 2.0f);
    ASSERT_TRUE(Play(data.Branch(walk)));
    // Time and progress are set by hand and have to agree: 0.5 s of a 2 s move is 0.25.
    system->primaryMove->time = 0.5f; // a quarter in
    system->primaryMove->progress = 0.25f;
    dc::tBranch* cache = data.Branch(other);
    cache->CacheCurrentMovePos = 1;
    // The cache is taken from walk, the move passed as current, and not from the one this branch
    // starts.
    ASSERT_TRUE(Play(cache, system->primaryMove));
    EXPECT_EQ(system->cachedMoveName, Name("walk"));
    EXPECT_FLOAT_EQ(system->cachedMovePosition, 0.25f);

    dc::tBranch* toOther = data.Branch(data.Move("third", 2.0f));
    toOther->UseCachedMovePos = 1;
    ASSERT_TRUE(Play(toOther));
    EXPECT_FLOAT_EQ(system->primaryMove->progress, 0.0f) << "another move name starts at its own position";
    EXPECT_EQ(system->cachedMoveName, Name("walk")) << "and the cache stays";

    dc::tBranch* back = data.Branch(walk);
    back->UseCachedMovePos = 1;
    ASSERT_TRUE(Play(back));
    // The stored fraction is turned back into time with the new instance's duration: 0.25 of 2 s
    // is 0.5 s. The cached name then returns to 0, so a second play would start normally.
    EXPECT_FLOAT_EQ(system->primaryMove->progress, 0.25f);
    EXPECT_FLOAT_EQ(system->primaryMove->time, 0.5f);
    EXPECT_EQ(system->cachedMoveName, 0u);
}

// A request carries its own copy of the branch record. A branch whose type has no record size
// cannot be copied and is refused before it reaches the queue.
TEST_F(MoveSystemTest, TheQueueHoldsFourAndRefusesBranchesWithoutARecordSize) {
    dc::tBranch* branch = data.Branch(data.Move("queued"));
    ms::QueuedMoveRequest request;
    ASSERT_TRUE(ms::MakeRequest(&request, ms::kMoveSourceController, branch));
    EXPECT_EQ(request.startPos, -1.0f);
    EXPECT_EQ(request.branch[300], 0xAB) << "past the type's size the area stays filled";
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(system->QueueRequest(request)) << i;
    // The full queue reports false and keeps its four entries. A caller that ignores the result
    // loses the request.
    EXPECT_FALSE(system->QueueRequest(request)) << "a fifth entry would write past the queue";
    EXPECT_EQ(system->queueCount, 4);

    dc::tBranch* bad = data.Branch(data.Move("bad"));
    bad->Type = 18;
    ms::QueuedMoveRequest refused;
    EXPECT_FALSE(ms::MakeRequest(&refused, ms::kMoveSourceController, bad));
    EXPECT_FALSE(Play(bad));
    EXPECT_EQ(Running(), 0);
    // Takes all four waiting requests out of the queue in one call.
    system->ProcessRequests();
    EXPECT_EQ(system->queueCount, 0);
}

// Moves with a replace name can run side by side, so without stopExisting two instances of this
// move would remain.
TEST_F(MoveSystemTest, StopExistingStopsTheOlderRunningMoveOfThatMove) {
    dc::tMove* loop = data.Move("loop", 1.0f, 0, "replace_multiple_");
    ASSERT_TRUE(Play(data.Branch(loop)));
    ms::MoveInstance* older = system->primaryMove;
    // The serial is saved because the older instance goes back to its pool when it stops. Its
    // address may no longer be read and can be handed out again, so the instances are compared by
    // serial.
    const uint32_t olderId = older->serial;
    ms::QueuedMoveRequest request;
    ASSERT_TRUE(ms::MakeRequest(&request, ms::kMoveSourceController, data.Branch(loop)));
    request.stopExisting = 1;
    ASSERT_TRUE(system->QueueRequest(request));
    system->ProcessRequests();
    EXPECT_EQ(Running(), 1);
    ASSERT_NE(system->primaryMove, nullptr);
    EXPECT_NE(system->primaryMove->serial, olderId) << "the newer one runs on";
    EXPECT_EQ(system->FindInstanceByRequestId(olderId), nullptr);
}

// The queue plays from its own copy of the record, but an instance's origin must name the caller's
// record, which outlives the queue entry.
TEST_F(MoveSystemTest, AQueuedMultipleMovesBranchsInstancesNameTheRecordsTheyWerePlayedFrom) {
    dc::tBranch* sub = data.Branch(data.Move("sub", 1.0f, 0, "replace_multiple_"));
    dc::tBranch* multiple = data.Multiple({sub});
    // With a move of its own the multiple branch starts that one besides its sub-branch, which
    // makes two running instances, one for each record.
    multiple->Move = data.Move("own", 1.0f, 0, "replace_multiple_");
    ms::QueuedMoveRequest request;
    ASSERT_TRUE(ms::MakeRequest(&request, ms::kMoveSourceController, multiple));
    ASSERT_TRUE(system->QueueRequest(request));
    system->ProcessRequests();
    ASSERT_EQ(Running(), 2);
    PooledListNode* head = &system->moveInstances.head;
    // The list is a ring closed by its head node. The walk starts after the head and ends on
    // coming back to it.
    for (PooledListNode* node = head->next; node != head; node = node->next) {
        const auto* running = static_cast<const ms::MoveInstance*>(node->value);
        ASSERT_NE(running->move, nullptr);
        // The queued copy is gone once the queue has played: neither instance may name it.
        EXPECT_EQ(running->origin, running->move->MoveName == Name("own") ? multiple : sub)
            << "a replace move was never pointed back at the record";
    }
}

// A call plays only the requests that were waiting when it began. If it also took those added on
// the way, a move that queues itself again would keep the call from ending.
TEST_F(MoveSystemTest, ARequestQueuedInsideAPlayWaitsForTheNextCall) {
    static ms::MoveSystem* s_system;
    static dc::tBranch* s_inner;
    s_system = system.get();
    s_inner = data.Branch(data.Move("inner", 1.0f, 0, "replace_multiple_"));
    ms::QueuedMoveRequest first;
    ASSERT_TRUE(ms::MakeRequest(&first, ms::kMoveSourceController,
                                data.Branch(data.Move("outer", 1.0f, 0, "replace_multiple_"))));
    ASSERT_TRUE(system->QueueRequest(first));
    neighbours().onResolve = [](const dc::tBranch* b) {
        // Reacts to the outer move only, so that resolving the inner one later does not queue a
        // further request.
        if (b->Move == nullptr || b->Move->MoveName != StringHash64NoCase("outer")) return;
        ms::QueuedMoveRequest again;
        ASSERT_TRUE(ms::MakeRequest(&again, ms::kMoveSourceController, s_inner));
        ASSERT_TRUE(s_system->QueueRequest(again));
    };
    system->ProcessRequests();
    EXPECT_TRUE(system->IsPlayingMove(Name("outer")));
    EXPECT_FALSE(system->IsPlayingMove(Name("inner"))) << "queued while the queue played";
    EXPECT_EQ(system->queueCount, 1);
    neighbours().onResolve = nullptr;
    // The per-frame update also works through the queue, so the waiting request needs no separate
    // call.
    system->Update();
    EXPECT_TRUE(system->IsPlayingMove(Name("inner")));
}

// The new instance's block must be obtained before the current move is stopped. In the other order
// an empty pool would leave the creature with no move at all.
TEST_F(MoveSystemTest, WithoutARunningMoveBlockPlayRefusesAndTheCurrentMoveRunsOn) {
    ASSERT_TRUE(Play(data.Branch(data.Move("current"))));
    ms::MoveInstance* current = system->primaryMove;
    // Takes blocks until the pool has none left, and keeps them so they can be given back below.
    std::vector<void*> taken;
    while (void* block = ClassPool_Alloc(ms::move::tMove::s_kind, wad)) taken.push_back(block);
    EXPECT_FALSE(Play(data.Branch(data.Move("next")), current));
    EXPECT_EQ(system->primaryMove, current);
    EXPECT_TRUE(system->IsPlayingMove(Name("current")));
    for (void* block : taken) ClassPool_Free(ms::move::tMove::s_kind, block);
    // The same play succeeds once blocks are free again, which shows that the empty pool was the
    // only reason for the refusal.
    EXPECT_TRUE(Play(data.Branch(data.Move("next")), current));
    EXPECT_FALSE(system->IsPlayingMove(Name("current")));
}

TEST_F(MoveSystemTest, StoppingAMoveFillsItsBranchCopyAndGivesItsBlockBack) {
    ASSERT_TRUE(Play(data.Branch(data.Move("short"))));
    ms::MoveInstance* instance = system->primaryMove;
    ASSERT_TRUE(system->StopMoveByName(Name("short")));
    EXPECT_EQ(system->GatherActiveMoves(), 0);
    EXPECT_EQ(system->primaryMove, nullptr);
    // The pool hands out the block freed last, so getting the same address back proves that the
    // stop returned it. The block is then freed again and must not be used.
    EXPECT_EQ(ClassPool_Alloc(ms::move::tMove::s_kind, wad), instance) << "its block went back to its pool";
    ClassPool_Free(ms::move::tMove::s_kind, instance);
    EXPECT_FALSE(system->StopMoveByName(Name("short")));
}

// A branch without a move of its own can name one by number. The bank supplies the move, while the
// asking branch still supplies its own start position: 0.5 of the 2 s move is 1 s.
TEST_F(MoveSystemTest, AMoveIdIsLookedUpInTheBankStackAndAMissingOneRefuses) {
    dc::tBranch* entry = data.Branch(data.Move("banked", 2.0f));
    neighbours().bank[7] = entry;
    dc::tBranch* byId = data.Branch(nullptr);
    byId->MoveID = 7;
    byId->StartPos.Set(0.5f);
    ASSERT_TRUE(Play(byId));
    EXPECT_TRUE(system->IsPlayingMove(Name("banked")));
    EXPECT_FLOAT_EQ(system->primaryMove->time, 1.0f) << "the id's branch gives its start position";
    // No bank entry has this number and the branch has no move to fall back on, so the play is
    // refused.
    byId->MoveID = 8;
    EXPECT_FALSE(Play(byId));
}

// The flag matters only at the moment of starting: the same move is refused while the creature is
// unseen and accepted once it is visible.
TEST_F(MoveSystemTest, AMoveThatMayNotStartOffScreenIsRefusedUnseen) {
    neighbours().visible = false;
    EXPECT_FALSE(Play(data.Branch(data.Move("shy", 1.0f, ms::kFNoOffscreenMoves))));
    EXPECT_EQ(Running(), 0);
    neighbours().visible = true;
    EXPECT_TRUE(Play(data.Branch(data.Move("shy", 1.0f, ms::kFNoOffscreenMoves))));
}

// The snapshot is the list other code reads about the running moves. It is rebuilt on each gather,
// so an entry pointer is good only until the next one.
TEST_F(MoveSystemTest, TheSnapshotFollowsTheClipAndMarksThePrimaryAndItsJoystickWindow) {
    dc::tMove* walk = data.Move("walk", 1.0f, ms::kFNavigationMove, "walk_clip");
    // The clip is 2 s long while the move says 1 s. The clip's length wins, so the steps of 0.25 s
    // below advance the progress by 0.125 each.
    neighbours().clips[Name("walk_clip")] = {2.0f, 1.0f, true};
    dc::tBranch* joystick = data.Branch(data.Move("turn"));
    joystick->Event = ms::kENavigateJoystick;
    joystick->On.Set(0.25f);
    joystick->Off.Set(0.5f);
    data.SetBranches(walk, {joystick});
    ASSERT_TRUE(Play(data.Branch(walk)));
    const ms::ActiveMoveInfo* info = Snapshot(Name("walk"));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->duration, 2.0f);
    EXPECT_EQ(info->flags & (ms::kSnapshotPrimary | ms::kSnapshotNavigation),
              ms::kSnapshotPrimary | ms::kSnapshotNavigation);
    EXPECT_EQ(info->flags & ms::kSnapshotJoystickOpen, 0);
    Step(0.25f);
    std::vector<float> progress;
    std::vector<bool> open;
    // Eight frames cover the clip once and the ninth shows the wrap. A time that equals the length
    // is kept as progress 1 and wraps only when the next step passes it.
    for (int frame = 0; frame < 9; ++frame) {
        system->Update();
        system->GatherActiveMoves();
        info = Snapshot(Name("walk"));
        ASSERT_NE(info, nullptr) << "a looping clip runs on";
        progress.push_back(info->progress);
        open.push_back((info->flags & ms::kSnapshotJoystickOpen) != 0);
    }
    EXPECT_FLOAT_EQ(progress[0], 0.125f);
    EXPECT_FLOAT_EQ(progress[3], 0.5f);
    EXPECT_FLOAT_EQ(progress[7], 1.0f) << "at the clip's length, not past it";
    EXPECT_FLOAT_EQ(progress[8], 0.125f) << "the loop wrapped once past the length";
    // Open while progress >= On and not (previous > Off): 0.25, 0.375, 0.5, then 0.625 with
    // previous 0.5.
    EXPECT_EQ(open, (std::vector<bool>{false, true, true, true, true, false, false, false, false}));
    float time = -1.0f;
    EXPECT_TRUE(ms::MoveSystem_CurrentMoveTime(system.get(), &time));
    EXPECT_FLOAT_EQ(time, info->time);
}

// A duration of 0 is treated as finished instead of being divided by. The move can still be seen
// in the snapshot once, and the next update ends it.
TEST_F(MoveSystemTest, AMoveWithoutDurationIsCompleteAndAFinishedMoveEnds) {
    ASSERT_TRUE(Play(data.Branch(data.Move("instant", 0.0f))));
    const ms::ActiveMoveInfo* info = Snapshot(Name("instant"));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->progress, 1.0f);
    EXPECT_EQ(info->nextProgress, 1.0f);
    system->Update();
    EXPECT_FALSE(system->IsPlayingMove(Name("instant")));
    EXPECT_FALSE(system->HasPrimaryMove());
    // A value the function would not produce here, to show that it leaves the output alone when no
    // move runs.
    float time = 5.0f;
    EXPECT_FALSE(ms::MoveSystem_CurrentMoveTime(system.get(), &time));
    EXPECT_EQ(time, 5.0f);
}

// Three steps of 0.2 bring the move to 0.2, 0.4 and 0.6. The branch waits through the first two
// and is due on the third, the first to reach 0.5.
TEST_F(MoveSystemTest, APendingBranchPlaysWhenItsProgressComes) {
    ASSERT_TRUE(Play(data.Branch(data.Move("first", 1.0f))));
    ms::MoveInstance_SetPendingBranch(system->primaryMove, data.Branch(data.Move("second", 1.0f)), 0.5f, 0);
    Step(0.2f);
    system->Update();
    system->Update();
    EXPECT_TRUE(system->IsPlayingMove(Name("first")));
    system->Update(); // progress 0.6 reaches the pending 0.5
    system->Update();
    EXPECT_TRUE(system->IsPlayingMove(Name("second")));
    EXPECT_FALSE(system->IsPlayingMove(Name("first")));
}

// Each attacker has one entry with a remaining time. Adding the attacker again keeps the longer
// time and takes no second entry, so 11, 12 and the six from 13 to 18 fill exactly eight.
TEST_F(MoveSystemTest, HitImmunityKeepsTheLongerTimeAndEndsOnTheFrameItReachesZero) {
    EXPECT_TRUE(system->AddHitImmunity(11, 0.5f));
    EXPECT_TRUE(system->AddHitImmunity(11, 0.25f));
    EXPECT_TRUE(system->AddHitImmunity(12, 0.25f));
    for (uint64_t attacker = 13; attacker < 19; ++attacker)
        EXPECT_TRUE(system->AddHitImmunity(attacker, 1.0f));
    EXPECT_FALSE(system->AddHitImmunity(99, 1.0f)) << "eight are listed";
    Step(0.25f);
    // One step of 0.25 s brings 12 to zero and leaves 11 with 0.25 s. If the shorter second call
    // had replaced the time of 11, both would end on this frame.
    system->Update();
    EXPECT_FALSE(system->HasHitImmunity(12)) << "its time reached 0";
    EXPECT_TRUE(system->HasHitImmunity(11));
    EXPECT_TRUE(system->HasHitImmunity(18)) << "the last entry moved into the gap";
    system->Update();
    EXPECT_FALSE(system->HasHitImmunity(11));
    // Eight entries less the two that have ended.
    EXPECT_EQ(system->hitImmunityCount, 6);
}

// Freezing stops both the stun drain and the moves' clocks, though updates keep coming. A pending
// stop of all moves is carried out by the next update, clears its own bit and leaves moves with
// kFDontCancel running.
TEST_F(MoveSystemTest, AFrozenSystemNeitherDrainsStunNorAdvancesAndAStopAllSparesDontCancel) {
    EXPECT_EQ(system->stunMeter.max, 50.0f) << "the reset took the move set's stun values";
    system->stunMeter.Adjust(30.0f);
    ASSERT_TRUE(Play(data.Branch(data.Move("keep", 4.0f, ms::kFDontCancel, "replace_multiple_"))));
    ASSERT_TRUE(Play(data.Branch(data.Move("drop", 4.0f, 0, "replace_multiple_"))));
    system->Freeze();
    Step(1.0f);
    // Three whole seconds pass, far more than the half-second drain delay, so the unchanged meter
    // and time come from the freeze alone.
    for (int i = 0; i < 3; ++i) system->Update();
    EXPECT_EQ(system->stunMeter.value, 30.0f);
    EXPECT_EQ(system->FindInstanceByMoveName(Name("keep"))->time, 0.0f);
    system->Unfreeze();
    system->stateFlags |= ms::kMoveSystemStopAllPending;
    system->Update(); // the delay (0.5 s) runs out within the second: 10 a second drained
    EXPECT_FLOAT_EQ(system->stunMeter.value, 20.0f);
    EXPECT_TRUE(system->IsPlayingMove(Name("keep")));
    EXPECT_FALSE(system->IsPlayingMove(Name("drop")));
    EXPECT_EQ(system->stateFlags & ms::kMoveSystemStopAllPending, 0u);
}

// The snapshot lists pointers to running records. A walk that stops moves must rebuild it before
// returning, since the stopped records have gone back to their pool.
TEST_F(MoveSystemTest, AStopWalkOverTheRunningListLeavesTheSnapshotOfWhatStillRuns) {
    for (const char* name : {"first", "second"})
        ASSERT_TRUE(Play(data.Branch(data.Move(name, 4.0f, 0, "replace_multiple_"))));
    ASSERT_TRUE(Play(data.Branch(data.Move("keep", 4.0f, ms::kFDontCancel, "replace_multiple_"))));
    ASSERT_EQ(system->GetRunningMoveCount(), 3);
    ms::MoveInstanceList::StopAll(system.get());
    ASSERT_EQ(system->GetRunningMoveCount(), 1) << "the stopped moves' entries would name freed records";
    EXPECT_EQ(system->activeList.items[0]->moveName, Name("keep"));
    // Unlike the list's own walk above, this call does not spare kFDontCancel, so the last move
    // ends too.
    system->StopAllMoves();
    EXPECT_EQ(system->GetRunningMoveCount(), 0);
}

// The frame's walk steps the moves that ran as it started, in start order, though a step may
// stop a later one or start another: the stopped one is skipped, the started one waits.
TEST_F(MoveSystemTest, TheFramesWalkStepsTheMovesRunningAtItsStartWhateverAStepStopsOrStarts) {
    static std::vector<uint64_t> stepped;
    static ms::MoveSystem* walked = nullptr;
    static const dc::tBranch* started = nullptr;
    static bool acted = false;
    stepped.clear();
    walked = system.get();
    started = data.Branch(data.Move("started", 4.0f, 0, "replace_multiple_"));
    acted = false;
    for (const char* name : {"first", "second", "third"})
        ASSERT_TRUE(Play(data.Branch(data.Move(name, 4.0f, 0, "replace_multiple_"))));
    ms::MoveActionPass pass{};
    pass.run = [](ms::MoveInstance* m, int32_t which) {
        // The pass is called more than once for each move, told apart by this number. Recording a
        // single value gives one entry for each move and step.
        if (which != 1) return;
        stepped.push_back(m->move->MoveName);
        // Acts once, on the first move's step. On the next frame the same step only records, so
        // the second update shows the settled order.
        if (acted || m->move->MoveName != Name("first")) return;
        acted = true;
        // Removes the move the walk would visit next. Without a guard against this, the walk would
        // go on from a freed record.
        walked->StopMove(walked->FindInstanceByMoveName(Name("second")), 0);
        ASSERT_TRUE(walked->PlayMove(false, nullptr, started, -1.0f, 0.0f, -1.0f, false));
    };
    ms::MoveInstance_InstallActionPass(&pass);
    system->Update();
    // Second was stopped before its turn and is skipped. Started exists by now, but was not
    // running when the walk began, so it is first stepped on the next update, after third.
    EXPECT_EQ(stepped, (std::vector<uint64_t>{Name("first"), Name("third")}));
    stepped.clear();
    system->Update();
    EXPECT_EQ(stepped, (std::vector<uint64_t>{Name("first"), Name("third"), Name("started")}));
    // The pass is a local object, so it is taken out again before the test ends.
    ms::MoveInstance_InstallActionPass(nullptr);
    EXPECT_EQ(Running(), 3);
}

// The source is compared with each instance's origin in start order, and the first match that may
// be cancelled is stopped. Calling again stops the next match, until only spared moves are left.
TEST_F(MoveSystemTest, AStopFromASourceStopsOnlyTheFirstCancellableMovePlayedFromIt) {
    const dc::tBranch* source = data.Branch(data.Move("source", 4.0f));
    const dc::tBranch* other = data.Branch(data.Move("other", 4.0f));
    for (const char* name : {"kept", "first", "second", "stranger"}) {
        const uint32_t flags = std::string(name) == "kept" ? ms::kFDontCancel : 0;
        ASSERT_TRUE(Play(data.Branch(data.Move(name, 4.0f, flags, "replace_multiple_"))));
        // The origin is overwritten by hand, so that moves played from different branches count as
        // played from one source.
        system->FindInstanceByMoveName(Name(name))->origin = std::string(name) == "stranger" ? other : source;
    }
    ASSERT_EQ(system->GetRunningMoveCount(), 4);
    EXPECT_TRUE(ms::MoveInstanceList::StopFromSource(system.get(), source));
    EXPECT_TRUE(system->IsPlayingMove(Name("kept"))) << "kFDontCancel is spared";
    EXPECT_FALSE(system->IsPlayingMove(Name("first")));
    EXPECT_TRUE(system->IsPlayingMove(Name("second"))) << "only the first is stopped";
    EXPECT_EQ(system->GetRunningMoveCount(), 3) << "the snapshot follows the stop";
    EXPECT_TRUE(ms::MoveInstanceList::StopFromSource(system.get(), source));
    EXPECT_FALSE(ms::MoveInstanceList::StopFromSource(system.get(), source)) << "none left but the spared";
    // A null source matches nothing and is not read as any source.
    EXPECT_FALSE(ms::MoveInstanceList::StopFromSource(system.get(), nullptr));
    EXPECT_TRUE(system->IsPlayingMove(Name("stranger")));
    EXPECT_TRUE(system->IsPlayingMove(Name("kept")));
    system->StopAllMoves();
}

// The damping approaches the requested value exponentially with the frame's length. Splitting half
// a second into 15, 30 or 72 steps therefore ends at the same value.
TEST_F(MoveSystemTest, AimDampingReachesTheSameValueAtTheSameTimeAtAnyFrameRate) {
    std::vector<float> reached;
    for (const float hz : {30.0f, 60.0f, 144.0f}) {
        system->target.currentDamping = 0.0f;
        system->target.snap = 0;
        Step(1.0f / hz);
        for (int frame = 0; frame < int(hz / 2); ++frame) { // half a second
            // Asked for again on each frame, because the update puts the request back to its
            // default once it has been used.
            system->target.requestedDamping = 1.0f;
            system->Update();
        }
        reached.push_back(system->target.currentDamping);
    }
    // The closed form of the approach from 0 to 1 over half a second, about 0.958. The small
    // tolerance covers the rounding that adds up over the steps.
    const float expected = 1.0f - std::exp(-6.3216324f * 0.5f);
    for (float value : reached) EXPECT_NEAR(value, expected, 2e-5f);
    EXPECT_FLOAT_EQ(system->target.requestedDamping, 0.25f) << "the request falls back to the default";
    system->target.requestedDamping = 0.75f;
    system->target.snap = 1;
    system->Update();
    EXPECT_EQ(system->target.currentDamping, 0.75f) << "the snap byte jumps";
    EXPECT_EQ(system->target.snap, 0);
}

// At 60 frames a second each step leaves about nine tenths of the value, so it would pass below
// the smallest normal float after roughly 830 frames. From there it must become exactly 0, as
// arithmetic on subnormal numbers can be very slow.
TEST_F(MoveSystemTest, AimDampingDecayingToZeroLandsOnZeroInsteadOfSubnormals) {
    system->target.currentDamping = 1.0f;
    system->target.snap = 0;
    Step(1.0f / 60.0f);
    for (int frame = 0; frame < 1200; ++frame) { // 20 s, past the normal range's end
        system->target.requestedDamping = 0.0f;
        system->Update();
        ASSERT_NE(std::fpclassify(system->target.currentDamping), FP_SUBNORMAL) << "frame " << frame;
    }
    EXPECT_EQ(system->target.currentDamping, 0.0f);
}

// Attack sources are looked up in two ways, by the id they were given and by their place in the
// list. The id stays with its record, while the place changes when an earlier one is removed.
TEST_F(MoveSystemTest, AttackSourcesContextsAndCollisionSpheres) {
    int records[3];
    const int32_t a = system->RegisterAttackSource(&records[0]);
    const int32_t b = system->RegisterAttackSource(&records[1]);
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(system->RegisterAttackSource(nullptr), -1);
    // A second system takes the next number from the same counter, so an id of one system does not
    // also name a source of the other.
    ms::MoveSystem other(soldier);
    EXPECT_EQ(other.RegisterAttackSource(&records[2]), b + 1) << "ids come from one counter";
    system->UnregisterAttackSource(a);
    EXPECT_EQ(system->FindAttackSource(a), nullptr);
    // After the removal the second record has moved up to place 0, while the id of the removed one
    // finds nothing.
    EXPECT_EQ(system->GetAttackSource(0), &records[1]);

    combat.Context = 77;
    // The two highest values both stand for the creature's own context, here 77. Another value,
    // such as 5, is returned as given.
    EXPECT_EQ(system->GetContext(~uint64_t(0)), 77u);
    EXPECT_EQ(system->GetContext(~uint64_t(0) - 1), 77u);
    EXPECT_EQ(system->GetContext(5), 5u);

    dc::tCollisionSphere sphere{};
    sphere.ID = 4;
    sphere.PartFlags = 0x4 | 0x20;
    dc::tCollisionSphere* spheres[] = {&sphere};
    combat.CollisionSphereList.Set(spheres, 1);
    EXPECT_EQ(system->GetCollisionSphereFlags(9, false), 3u) << "unlisted";
    EXPECT_EQ(system->GetCollisionSphereFlags(4, false), 0x24u);
    // Mirroring turns 0x4 into 0x8 and leaves 0x20 alone, so 0x24 becomes 0x28.
    EXPECT_EQ(system->GetCollisionSphereFlags(4, true), 0x28u) << "bits 4 and 8 swapped when mirrored";

    // The creature's part filter and a running move's: a part holding all of either's bits is
    // filtered out; a filter of 0 or a move that set none filters nothing.
    ASSERT_TRUE(Play(data.Branch(data.Move("guarding", 4.0f, 0, "replace_multiple_"))));
    ms::MoveInstance* running = system->primaryMove;
    ASSERT_NE(running, nullptr);
    struct Case {
        uint32_t creatureFilter;
        int32_t moveFilter;
        uint32_t expected;
    };
    // The part has 0x24. Filter 0x4 is fully contained and hides it, while 0x6 also asks for 0x2
    // and does not. In the last case the creature's 0x1 misses but the move's 0x24 matches, and
    // one match is enough. For a move, -1 means that no filter was set.
    for (const Case& c : {Case{0, -1, 0x24u}, Case{0x4, -1, 0u}, Case{0x6, -1, 0x24u}, Case{0, 0x20, 0u},
                          Case{0, 0x21, 0x24u}, Case{0, 0, 0x24u}, Case{0x1, 0x24, 0u}}) {
        system->partMask = c.creatureFilter;
        running->actionState.partMask = c.moveFilter;
        EXPECT_EQ(system->GetCollisionSphereFlags(4, false), c.expected)
            << std::hex << c.creatureFilter << " " << c.moveFilter;
    }
}

// The fired marks are kept as bits in 64-bit words. Branches from number 256 on are left out, so a
// marked one still reads as not fired, and code that relies on the mark cannot tell that it ran.
TEST_F(MoveSystemTest, OnlyTheFirst256BranchesCountAsFired) {
    ASSERT_TRUE(Play(data.Branch(data.Move("many"))));
    ms::MoveInstance* instance = system->primaryMove;
    ms::MoveInstance_MarkBranchFired(instance, 255);
    ms::MoveInstance_MarkBranchFired(instance, 256);
    // A number far past the marks has to be ignored as well. Turned into a word index, it would
    // write well outside the instance.
    ms::MoveInstance_MarkBranchFired(instance, 100000);
    EXPECT_TRUE(ms::MoveInstance_BranchFired(instance, 255));
    EXPECT_FALSE(ms::MoveInstance_BranchFired(instance, 256));
    // Branch 255 falls into word 3, bit 63, since 3 * 64 + 63 = 255. The exact comparison also
    // shows that the two later calls changed nothing in this word.
    EXPECT_EQ(instance->firedBranches[3], uint64_t(1) << 63);
}

} // namespace
