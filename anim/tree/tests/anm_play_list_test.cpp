// Play lists: entry binding and names, the advance rules (timed removal, finished children,
// changes), rebinding to a reloaded set, node data through the directory range, the post-process
// walk, and drivers read through the game object's controller.
#include "anim/anm_named_driver.h"
#include "anim/tree/anm_driver_names.h"
#include "anim/tree/tests/driver_world.h"
#include "anim/tree/tests/tree_fixture.h"
#include "core/text/hash_id_tree.h"
#include "core/text/string_hash.h"
#include "framework/server/tests/svr_test_support.h"
#include "gameobjects/go_controller.h"
#include "gameobjects/go_game_object.h"
#include "platform/time/frame_clock.h"

#include <cstring>
#include <string>

namespace {

using namespace anim_test;
using namespace tools::anim;

SetEntry Clip(const char* name, float duration = 1.0f) {
    return SetEntry{.name = name, .duration = duration};
}

// Group 0 is "A" with two entries and two node data blocks, group 1 is "B" with one entry and no
// node data. The tests address both by index, so the push order matters. The block looked up by
// name is the second one, which a lookup that just returned the first record would miss.
SetDesc TwoGroups() {
    SetDesc d;
    d.animators.push_back({.kind = 1, .valueBytes = 4});
    SetGroup a{.name = "A", .entries = {Clip("a0"), Clip("a1")}};
    a.nodeData.push_back({"FirstBlock", {1, 2, 3, 4}});
    a.nodeData.push_back({"SteeringControllerNodeData", {9, 8, 7, 6}});
    d.groups.push_back(a);
    d.groups.push_back({.name = "B", .entries = {Clip("b0")}});
    return d;
}

// Binds the list to the group but leaves it outside the tree; callers attach it themselves with
// AddChildBack, either under the animator or under another list.
anmPlayList* NewList(TreeFixture& f, const anmAnimGroup* group) {
    anmPlayList* list = f.animator->CreatePlayList(0);
    EXPECT_NE(list, nullptr);
    list->SetEntry(group);
    return list;
}

TEST(AnmPlayList, NamesNodeDataAndStateBlocks) {
    TreeFixture f(TwoGroups());
    anmPlayList* list = f.animator->CreatePlayList(0);
    ASSERT_NE(list, nullptr);
    // Before SetEntry there is no group to ask, so the name is a fixed placeholder and a node data
    // lookup gives null, even for a block name that group "A" does have.
    EXPECT_STREQ(list->GetName(), "<null fs>");
    EXPECT_EQ(list->FindNodeData(StringHash32NoCase("FirstBlock")), nullptr);
    ASSERT_NE(list->stateBlock, nullptr);
    EXPECT_EQ(list->stateBlockSize, kAnmStateBlockBytes);
    list->SetEntry(f.Group(0));
    EXPECT_STREQ(list->GetName(), "A");
    EXPECT_TRUE(f.context.HasOwner(f.Group(0)->owner));
    // The group's directory range: the second record by its name, the first match.
    const auto* block =
        static_cast<const uint8_t*>(list->FindNodeData(StringHash32NoCase("SteeringControllerNodeData")));
    ASSERT_NE(block, nullptr);
    // 9 is the first byte of {9, 8, 7, 6}; a hit on "FirstBlock" would read 1 here.
    EXPECT_EQ(block[0], 9);
    EXPECT_EQ(list->FindNodeData(StringHash32NoCase("Missing")), nullptr);
    f.animator->AddChildBack(list);

    anmBaseDrivenBlendNode* driven = f.animator->NewPlayList<anmBaseDrivenBlendNode>(0u, f.animator);
    ASSERT_NE(driven, nullptr);
    EXPECT_EQ(driven->stateBlockSize, kAnmDrivenStateBlockBytes);
    // The sync tables start with 255 in these byte fields but 0.0 in the segment starts, so
    // zeroing the whole state block is not enough to initialise it.
    EXPECT_EQ(driven->SyncTables()->segmentIndex[47], 255);
    EXPECT_EQ(driven->SyncTables()->resyncCounter, 255);
    EXPECT_EQ(driven->SyncTables()->segmentStart[0], 0.0f);
    f.animator->AddChildBack(driven);
}

TEST(AnmPlayList, AdvanceCountsDownAndReleasesFinishedPlayersOnly) {
    FrameClock_Init();
    TreeFixture f(TwoGroups());
    anmPlayList* list = NewList(f, f.Group(0));
    f.animator->AddChildBack(list);
    anmPlayList* inner = NewList(f, f.Group(1));
    list->AddChildBack(inner);
    EXPECT_TRUE(list->Advance(0.0f, 0)) << "the first hash differs from none";
    // Advance reports whether something changed since the previous call. Nothing was touched in
    // between, so a second call in a row returns false.
    EXPECT_FALSE(list->Advance(0.0f, 0));
    inner->weight = 0.5f;
    EXPECT_TRUE(list->Advance(0.0f, 0)) << "a child's scalar changed";
    anmPlayer* player = f.animator->CreatePlayer(f.Entry(0, 0));
    list->AddChildBack(player);

    // Finished children: the play list stays, the player goes, both in the same advance.
    inner->flags |= kAnmNodeFinished;
    // Both children carry the same flag into one Advance, so only the kind of node can decide
    // which is removed. The checks after it go through the list and do not touch the player
    // pointer again.
    player->flags |= kAnmNodeFinished;
    list->Advance(0.0f, 0);
    EXPECT_EQ(list->GetChildCount(), 1);
    EXPECT_EQ(anmNode::NodeAt(list->GetFirstChild()), inner);

    // A life that reaches exactly 0 ends the same advance (the client's frame step is 0 here).
    list->flags |= kAnmNodeTimed;
    // With a step of 0 the life stays at 0 − 0 = 0, so expiry must include zero; a strict "below
    // 0" test would leave the node timed. On expiry the timed flag is exchanged for the finished
    // flag.
    list->remainingLife = 0.0f;
    list->Advance(0.0f, 0);
    EXPECT_TRUE(list->HasFlags(kAnmNodeFinished));
    EXPECT_FALSE(list->HasFlags(kAnmNodeTimed));
}

TEST(AnmPlayList, RebindToAnUnloadedEntryBindsTheFirstAndStillRebindsChildren) {
    SetDesc d = TwoGroups();
    d.groups[1].streamFlags = kAnmGroupStreamable;
    d.groups[1].owner = 77;
    d.groups[1].fileSize = 64;
    // The fallback group needs an owner other than 77, or the last Rebind below would match again
    // instead of finding nothing to do.
    d.groups[0].owner = 5;
    TreeFixture f(d);
    anmPlayList* list = NewList(f, f.Group(1));
    f.animator->AddChildBack(list);
    anmPlayList* child = NewList(f, f.Group(1));
    list->AddChildBack(child);
    EXPECT_TRUE(list->FindByOwner(77));
    EXPECT_TRUE(list->Rebind(f.built.Set(), 99)) << "another owner: nothing to do";
    // The slot holds the only, unloaded record of owner 77: no replacement.
    EXPECT_FALSE(list->Rebind(f.built.Set(), 77));
    // The false result does not mean that nothing happened: the list has moved to the set's first
    // group, and the child was rebound in the same call.
    EXPECT_EQ(list->entry, f.Group(0));
    EXPECT_EQ(child->entry, f.Group(0));
    EXPECT_TRUE(list->Rebind(f.built.Set(), 77)) << "bound to another owner's record now";
}

TEST(AnmPlayList, SpreadPlayersSharesOnePositionBetweenNeighbours) {
    TreeFixture f(TwoGroups());
    anmPlayList* list = NewList(f, f.Group(0));
    f.animator->AddChildBack(list);
    anmPlayer* p[3];
    for (anmPlayer*& player : p) {
        player = f.animator->CreatePlayer(f.Entry(0, 0));
        list->AddChildBack(player);
    }
    // The second argument is a position along the row of players: 0.75 × (3 − 1) = 1.5, halfway
    // between players 1 and 2, so each gets 0.5 and player 0 gets 0. The first argument arrives as
    // the player's time.
    list->SpreadPlayers(0.5f, 0.75f);
    EXPECT_EQ(p[0]->weight, 0.0f);
    EXPECT_FLOAT_EQ(p[1]->weight, 0.5f);
    EXPECT_FLOAT_EQ(p[2]->weight, 0.5f);
    EXPECT_FLOAT_EQ(p[2]->time, 0.5f);
}

// A node that records its post-process call.
class RecordingList : public anmPlayList {
public:
    RecordingList(anmDataAnimator* animator, std::string* out, char id)
        : anmPlayList(kAnmNodePostProcess, animator), log(out), name(id) {}
    // Appends one letter per call, so the finished string is the visiting order. The pose is
    // ignored, which lets the test pass a pointer that is not a real pose.
    void PostProcess(anmPose*) override { *log += name; }
    std::string* log;
    char name;
};

TEST(AnmPlayList, PostProcessWalkGoesChildrenFirst) {
    TreeFixture f(TwoGroups());
    std::string log;
    auto* a = f.animator->NewPlayList<RecordingList>(f.animator, &log, 'a');
    auto* b = f.animator->NewPlayList<RecordingList>(f.animator, &log, 'b');
    auto* c = f.animator->NewPlayList<RecordingList>(f.animator, &log, 'c');
    f.animator->AddChildBack(a);
    a->AddChildBack(b);
    b->AddChildBack(c); // no children of its own: not visited
    a->AddChildBack(f.animator->CreatePlayer(f.Entry(0, 0)));
    f.animator->PostProcessWalk(nullptr);
    EXPECT_EQ(log, "");
    // The address of the string serves only as a non-null pose; the call before it showed that a
    // null pose visits no node.
    f.animator->PostProcessWalk(reinterpret_cast<anmPose*>(&log));
    // b has a child and is visited before its parent a; c is childless and leaves no letter.
    EXPECT_EQ(log, "ba");
}

TEST(AnmPlayList, PostProcessControllersStopBelowFinishedOrTimedAncestors) {
    TreeFixture f(TwoGroups());
    auto* outer = f.animator->NewPlayList<anmMatrixArrayPlayList>(0u, f.animator);
    auto* controller = f.animator->NewPlayList<anmPostProcessControllerNode>(0u, f.animator);
    f.animator->AddChildBack(outer);
    outer->AddChildBack(controller);
    // Starts away from 1 so that the reset done by a successful Update shows.
    controller->weight = 0.25f;
    EXPECT_TRUE(controller->Update());
    EXPECT_EQ(controller->weight, 1.0f);
    outer->flags |= kAnmNodeTimed;
    EXPECT_FALSE(controller->Update());
}

// A built-in id is the index into the name table, so inserting or moving a name shifts the ids
// after it. The fixed positions checked here catch that.
TEST(AnmDrivers, TheBuiltInTableKeepsItsOrder) {
    EXPECT_STREQ(kAnmBuiltInDriverNames[0], "AIDampingPadDirection");
    EXPECT_STREQ(kAnmBuiltInDriverNames[83], "Driver");
    EXPECT_STREQ(kAnmBuiltInDriverNames[144], "ZiplineType");
    EXPECT_EQ(anmDriver_BuiltInId(StringHash64NoCase("test")), 134) << "upper-case hashes";
    EXPECT_EQ(anmDriver_BuiltInId(StringHash64NoCase("CharacterSpeed")), 48);
    EXPECT_EQ(anmDriver_BuiltInId(StringHash64NoCase("MyOwnDriver")), -1);
    // Looking up each hash must give back its own index, which also rules out duplicates: two
    // equal hashes could not both return their own.
    for (int32_t i = 0; i < kAnmBuiltInDriverCount; ++i)
        EXPECT_EQ(anmDriver_BuiltInId(kAnmBuiltInDriverHashes[i]), i) << kAnmBuiltInDriverNames[i];
}

// Answers built-in ids with (id, 0, 0, 0) and, for hash 500, overrides the first component.
class TestController : public goGameObjectController {
public:
    bool GetDriverInput(int32_t index, goDriverInput* value) override {
        // Echoes the id as a float, so a test can tell which id was asked for.
        value->values[0] = float(index);
        value->value = 2.0f;
        ++byId;
        return true;
    }
    bool GetDriverInputByHash(uint64_t hash, goDriverInput* value) override {
        ++byHash;
        if (hash != 500) return false;
        // Touches values[1] alone, so whatever was put in values[0] earlier stays visible in the
        // merged result.
        value->values[1] = 42.0f;
        return true;
    }
    int byId = 0, byHash = 0;
};

TEST(AnmDrivers, ReadsGoThroughTheController) {
    DriverWorld world;
    TreeFixture f(TwoGroups());
    anmNamedDriverTable drivers(&world.pool);
    f.client->drivers = &drivers;
    anmPlayList* list = NewList(f, f.Group(0));
    f.animator->AddChildBack(list);
    const uint64_t builtIn = StringHash64NoCase("CharacterSpeed");

    anmDriverBinding speed{}, named{}, unknown{};
    list->BindDriver(&speed, builtIn);
    list->BindDriver(&named, 500);
    EXPECT_EQ(speed.named, 0);
    EXPECT_EQ(speed.record, nullptr);
    EXPECT_EQ(named.named, 1);
    ASSERT_NE(named.record, nullptr);
    EXPECT_EQ(named.record->holds, 1);
    named.record->value[0] = 7.0f;
    // The table is taken away for this one bind and put back afterwards, as the later reads and
    // the release need it.
    f.client->drivers = nullptr;
    list->BindDriver(&unknown, 501); // no table: a named binding without a record
    f.client->drivers = &drivers;

    goDriverInput v{};
    EXPECT_FALSE(list->ReadDriver(speed, builtIn, &v)) << "no game object, no controller";
    EXPECT_EQ(v.values[0], 0.0f);

    goGameObject* parent = world.Make("parent", nullptr);
    goGameObject* object = world.Make("object", parent);
    TestController own, parents;
    own.Bind(object, kGoControllerProp);
    parents.Bind(parent, kGoControllerProp);
    f.client->gameObject = object;

    ASSERT_TRUE(list->ReadDriver(speed, builtIn, &v));
    // 48 is the built-in id of "CharacterSpeed", echoed by the controller.
    EXPECT_EQ(v.values[0], 48.0f);
    EXPECT_EQ(v.value, 2.0f);
    EXPECT_EQ(own.byHash, 1) << "the hash query may still change a built-in value";
    // A client driver of a built-in name is still read through the controller.
    anmDriverBinding shadow{};
    list->BindDriver(&shadow, builtIn);
    ASSERT_TRUE(list->ReadDriver(shadow, builtIn, &v));
    EXPECT_EQ(v.values[0], 48.0f);

    ASSERT_TRUE(list->ReadDriver(named, 500, &v));
    // The result is merged from two sources: 7 comes from the driver's record, 42 from the
    // controller's answer to the hash query.
    EXPECT_EQ(v.values[0], 7.0f);
    EXPECT_EQ(v.values[1], 42.0f);
    EXPECT_EQ(v.flags, kAnmDriverValueNamed);
    EXPECT_FALSE(list->ReadDriver(unknown, 501, &v)) << "no record and no answer";

    // Clears the counts of the earlier reads, so the checks below see just the one made with the
    // parent flag set.
    own.byId = parents.byId = 0;
    f.client->flags |= kAnmClientParentDrivers;
    ASSERT_TRUE(list->ReadDriver(speed, builtIn, &v));
    EXPECT_EQ(parents.byId, 1);
    EXPECT_EQ(own.byId, 0);

    list->ReleaseDriver(&named, 500);
    // Releasing drops the hold from 1 to 0, but the record can still be found in the table.
    EXPECT_EQ(drivers.Peek(500)->holds, 0);
    // The controllers are locals that go out of scope before the world holding their objects, so
    // they are unbound first.
    own.Unbind();
    parents.Unbind();
    f.client->gameObject = nullptr;
}

} // namespace
