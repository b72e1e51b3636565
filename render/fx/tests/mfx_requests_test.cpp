/*
 * Runs material-effect requests from the switch tree up to the active effects, then the audio
 * filter. TreeBlock and GlobalBlock lay out package data in memory, and their View gives the
 * bounds that a walk must respect. The request tests file an mfxRequest, run mfx_Update and watch
 * the outcome through hook functions that write to file-level counters and lists. Queue, tables
 * and hooks are module-wide state, so the fixtures install them in SetUp and take them out in
 * TearDown. In the audio tests a queued trigger is taken in by AudioFilter_Update, after which
 * AudioFilter_ShouldPlay answers from the held entries.
 */
#include "render/fx/mfx/audio_filter.h"
#include "render/fx/mfx/fx_action_defaults.h"
#include "render/fx/mfx/mfx_requests.h"

#include "framework/containers/breadth_first_keys.h"
#include "framework/schema/schema_types.h"
#include "resources/wad_data_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// A package block of switch nodes and actions that point into it.
struct TreeBlock {
    dc::tMFXSwitch nodes[8]{};
    // A node has room for four children and, below, eight payload entries. Link and Act write
    // straight into these rows, so a test has to stay within them.
    dc::tMFXSwitch* children[8][4]{};
    dc::tFXAct_SoundEvent actions[16]{};
    dc::tFXAction* payloads[8][8]{};
    dc::tFXLocation locations[8]{};

    // The bounds run from the block's first byte to one past its last, so whatever a test declares
    // outside the struct counts as outside the package.
    WadDataView View() const {
        return {reinterpret_cast<const uint8_t*>(this), reinterpret_cast<const uint8_t*>(this + 1)};
    }
    dc::tMFXSwitch* Node(int n, int16_t index) {
        nodes[n].Index = index;
        return &nodes[n];
    }
    // Stores raw addresses of this block's own nodes, and the node refers to the row itself, so a
    // later write to children changes the tree. A filled block has to stay where it is: a copy
    // would still point into the source.
    void Link(int parent, std::vector<int> kids) {
        for (size_t i = 0; i < kids.size(); ++i) children[parent][i] = &nodes[kids[i]];
        nodes[parent].Switch.Set(children[parent], uint32_t(kids.size()));
    }
    // Actions `first` .. of the node, each {type, inheritance}.
    void Act(int n, int first, std::vector<std::pair<uint8_t, uint8_t>> kinds) {
        // The nodes share one pool of 16 actions, and `first` keeps their ranges apart: Act(1, 8,
        // ...) with two kinds fills actions 8 and 9 and payload slots 0 and 1 of node 1.
        for (size_t i = 0; i < kinds.size(); ++i) {
            actions[first + i].ActType = kinds[i].first;
            actions[first + i].InheritanceType = kinds[i].second;
            payloads[n][i] = &actions[first + i];
        }
        nodes[n].Payload.Action.Set(payloads[n], uint32_t(kinds.size()));
    }
    // The cast restores the array's element type, because the subtraction needs the stride of
    // tFXAct_SoundEvent and not that of its base. It holds only for pointers into actions.
    int IndexOf(const dc::tFXAction* action) const {
        return action == nullptr ? -1 : int(static_cast<const dc::tFXAct_SoundEvent*>(action) - actions);
    }
};

// Gives the action indexes in slot order and leaves empty slots out, so one vector comparison
// checks both which actions were kept and in what order.
std::vector<int> Collected(const TreeBlock& tree, const MfxResult& result) {
    std::vector<int> out;
    for (const dc::tFXAction* a : result.actions)
        if (a != nullptr) out.push_back(tree.IndexOf(a));
    return out;
}

// The InheritanceType values the merge knows. An action with another value, such as the 7 in the
// merge cases, is skipped.
constexpr uint8_t kOverride = 0, kAdd = 1, kRemove = 2;

TEST(MaterialEffectTree, WalkCollectsPayloadsDownTheMatchingPathAndTheLastLocation) {
    TreeBlock tree;
    tree.Node(0, 0);
    tree.Node(1, 30);
    tree.Node(2, 1200);
    tree.Node(3, 30);   // a later sibling with the same index: never reached
    tree.Node(4, -550); // sign-bit index: never matches
    // Node 4 comes first so that the walk has to pass it: -550 is in the request's list too, and
    // only the rule on negative indexes keeps it from matching.
    tree.Link(0, {4, 1, 3});
    tree.Link(1, {2});
    tree.Act(0, 0, {{kActSoundEvent, kAdd}});
    tree.Act(1, 1, {{kActParticleFX, kAdd}});
    tree.Act(2, 2, {{kActDecal, kAdd}});
    // Action 3 belongs to the second sibling alone, so its absence from the result shows that the
    // first match ended the search among the children.
    tree.Act(3, 3, {{kActDecal, kAdd}});
    tree.nodes[0].Payload.FXLocation = &tree.locations[0];
    tree.nodes[2].Payload.FXLocation = &tree.locations[2];
    const int16_t switches[10] = {-550, 0, 0, 0, 0, 0, 0, 0, 30, 1200};
    MfxResult result;
    EXPECT_TRUE(mfx_WalkSwitchTree(&tree.nodes[0], tree.View(), switches, &result));
    EXPECT_EQ(Collected(tree, result), (std::vector<int>{0, 1, 2})) << "root, then 30, then 1200";
    EXPECT_EQ(result.location, &tree.locations[2]) << "the deeper location replaces the root's";

    // A node outside the package block is not read.
    dc::tMFXSwitch outside{};
    outside.Index = 1200;
    // Takes the place of node 1's only child. Its index 1200 would match, so it is the address
    // check that stops the walk here. The walk still returns true, with the two actions gathered
    // above.
    tree.children[1][0] = &outside;
    MfxResult clipped;
    EXPECT_TRUE(mfx_WalkSwitchTree(&tree.nodes[0], tree.View(), switches, &clipped));
    EXPECT_EQ(Collected(tree, clipped), (std::vector<int>{0, 1}));
}

TEST(MaterialEffectTree, ACyclicTreeStopsAtTheDepthCap) {
    TreeBlock tree;
    tree.Node(0, 0);
    tree.Node(1, 30);
    tree.Link(0, {1});
    tree.Link(1, {1}); // its own child
    // An override does not displace another from its own payload, so each pass through node 1 adds
    // an entry instead of replacing the last one. That is why the count can show the loop filling
    // every slot.
    tree.Act(1, 0, {{kActSoundEvent, kOverride}});
    const int16_t switches[10] = {30};
    MfxResult result;
    // The false return tells a walk that was cut off from one that finished; the actions gathered
    // until then stay in the result.
    EXPECT_FALSE(mfx_WalkSwitchTree(&tree.nodes[0], tree.View(), switches, &result));
    EXPECT_EQ(result.Count(), kMfxResultActions) << "each visit placed its action again, up to the six slots";
}

TEST(MaterialEffectTree, MergeRules) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint8_t, uint8_t>> parent, child;
        std::vector<int> expected; // action indexes: parent's from 0, child's from 8
    };
    // In the first case seven adds meet six slots: 0 to 3 come from the parent, then 8 and 9, and
    // 10 finds no room. The repeated types 0 and 1 stay side by side, because an add does not
    // replace its own type. In the remove case the parent leaves 0, 1, 2; taking out 0 moves 2
    // into its slot and gives 2, 1, so removal does not keep the order.
    const Case cases[] = {
        {"seven adds: the seventh dropped",
         {{0, kAdd}, {1, kAdd}, {2, kAdd}, {3, kAdd}},
         {{4, kAdd}, {0, kAdd}, {1, kAdd}},
         {0, 1, 2, 3, 8, 9}},
        {"override replaces the parent's action of the same type",
         {{kActParticleFX, kAdd}, {kActSoundEvent, kAdd}},
         {{kActSoundEvent, kOverride}},
         {0, 8}},
        {"two overrides of one payload do not replace each other",
         {},
         {{kActSoundEvent, kOverride}, {kActSoundEvent, kOverride}},
         {8, 9}},
        {"remove moves the last action into the freed slot",
         {{kActParticleFX, kAdd}, {kActSoundEvent, kAdd}, {kActDecal, kAdd}},
         {{kActParticleFX, kRemove}},
         {2, 1}},
        {"remove with nothing of its type does nothing",
         {{kActDecal, kAdd}},
         {{kActParticleFX, kRemove}},
         {0}},
        {"unknown inheritance is dropped", {{kActDecal, kAdd}}, {{kActDecal, 7}}, {0}},
    };
    for (const Case& c : cases) {
        TreeBlock t;
        t.Act(0, 0, c.parent);
        t.Act(1, 8, c.child);
        MfxResult result;
        // Both merges go into one result, the parent's first, as on a walk down the tree. The
        // fourth argument identifies the payload the actions come from, which lets an override
        // replace a parent's action yet spare its own siblings, as in the case that ends with 8,
        // 9.
        mfx_MergeActions(&result, t.payloads[0], uint32_t(c.parent.size()), &t.nodes[0].Payload, t.View());
        mfx_MergeActions(&result, t.payloads[1], uint32_t(c.child.size()), &t.nodes[1].Payload, t.View());
        EXPECT_EQ(Collected(t, result), c.expected) << c.name;
    }
}

// The kind decides how many bytes a record has, so the end of the package has to be tested against
// that size and not just the common part.
TEST(MaterialEffectTree, AnActionWhoseKindsRecordIsCutShortByThePackageEndIsDropped) {
    struct Case {
        uint8_t kind;
        size_t whole; // the record the kind is read as
    };
    const Case cases[] = {{kActParticleFX, sizeof(dc::tFXAct_ParticleFX)},
                          {kActSoundFX, sizeof(dc::tFXAct_SoundFX)},
                          {kActSoundEvent, sizeof(dc::tFXAct_SoundEvent)},
                          {kActDecal, sizeof(dc::tFXAct_Decal)},
                          {kActCharacterFX, sizeof(dc::tFXAct_CharacterFX)},
                          {9, sizeof(dc::tFXAction)}}; // an unknown kind is only its common part
    // Raw bytes let the package end be put at any byte; the alignment lets them be read as an
    // action record.
    alignas(16) uint8_t block[256] = {};
    auto* action = reinterpret_cast<dc::tFXAction*>(block);
    // The list lies outside the view given to the merge, and whole records are still accepted: it
    // is the record's own bytes that are held against the package end.
    const dc::tFXAction* const list[1] = {action};
    for (const Case& c : cases) {
        ASSERT_LE(c.whole, sizeof block);
        action->ActType = c.kind;
        action->InheritanceType = kAdd;
        // One byte short, then exact. For kind 9 the short size is below the common part and is
        // skipped, so that kind is tried at its full size only.
        for (const size_t bytes : {c.whole - 1, c.whole}) {
            if (bytes < sizeof(dc::tFXAction)) continue;
            MfxResult result;
            mfx_MergeActions(&result, list, 1, block, WadDataView{block, block + bytes});
            EXPECT_EQ(result.actions[0] != nullptr, bytes == c.whole)
                << int(c.kind) << " in " << bytes << " bytes";
        }
    }
}

// "MFX_Global" with a material map, an inheritance tuple and weapon rows.
struct GlobalBlock {
    dc::tMFXGlobal global{};
    uint64_t materials[2]{};
    dc::tMFXSwitchTuple inherit[1]{};
    dc::tHitFlagsToSwitch weapons[2]{};
    WadDataView View() const {
        return {reinterpret_cast<const uint8_t*>(this), reinterpret_cast<const uint8_t*>(this + 1)};
    }
    // One map entry takes two words, the value before its key, so material 0xAB leads to switch
    // 30. The tuple makes 1201 inherit from 1200. The order of the weapon rows matters, as the
    // first that shares a bit with the mask wins: 0x5 meets 0x4 and gives 700, although the second
    // row would fit too.
    GlobalBlock() {
        materials[0] = 30;   // the value
        materials[1] = 0xAB; // the key
        global.MFXMaterialToIndicesMap.Set(materials, 1);
        inherit[0] = {1201, 1200};
        global.MFXSwitchInheritanceList.Set(inherit, 1);
        weapons[0] = {0x4, 700};
        weapons[1] = {0x1, 701};
        global.MFXWeaponToWeaponTypes.Set(weapons, 2);
    }
};

TEST(MaterialEffectTree, InheritedSwitchIsWalkedFirstAndTheOwnSwitchOverrides) {
    TreeBlock tree;
    tree.Node(0, 0);
    tree.Node(1, 1200);
    tree.Node(2, 1201);
    tree.Link(0, {1, 2});
    tree.Act(1, 0, {{kActSoundEvent, kOverride}, {kActDecal, kAdd}});
    tree.Act(2, 8, {{kActSoundEvent, kOverride}});
    GlobalBlock g;
    mfxRequest request{};
    request.switches[9] = 1201;
    MfxResult result;
    // The pass for 1200 gathers sound 0 and decal 1, then the pass for 1201 overrides the sound in
    // the first slot with 8, giving 8, 1. In the opposite order the inherited sound would replace
    // the request's own.
    mfx_ResolveRequest(request, &tree.nodes[0], tree.View(), &g.global, g.View(), &result);
    EXPECT_EQ(Collected(tree, result), (std::vector<int>{8, 1}))
        << "1201's sound replaces 1200's, 1200's decal stays";
    EXPECT_EQ(request.switches[9], 1201) << "the request keeps its own list";
}

// The hooks are plain functions without state of their own, so they count in globals, which SetUp
// zeroes for each test of the fixture.
int g_executed = 0;
int g_stopped = 0;
// The placement can be null, so its contents are checked only when one is handed over. The checks
// run inside mfx_Update, in whichever test calls it.
void CountExecute(const MfxResult&, const mfxRequest&, MfxPlacement* persistent) {
    ++g_executed;
    if (persistent != nullptr) {
        EXPECT_EQ(persistent->code, kMfxPersistentPlacement);
        EXPECT_EQ(persistent->settings[0], 15.0f);
        EXPECT_EQ(persistent->settings[1], 4.0f);
    }
}
void CountStop(mfxActiveEffect&) {
    ++g_stopped;
}

class MaterialEffectRequests : public ::testing::Test {
protected:
    void SetUp() override {
        tree.Node(0, 0);
        tree.Node(1, 30);
        tree.Link(0, {1});
        tree.Act(1, 0, {{kActSoundEvent, kAdd}});
        MfxHooks hooks;
        hooks.execute = &CountExecute;
        hooks.stopActive = &CountStop;
        mfx_SetHooks(&hooks);
        mfx_SetTables(&g.global, g.View(), &tree.nodes[0], tree.View());
        // Requests are refused while the frame time is zero or the frame is paused, so a running
        // frame has to be set before a test can file one. This also undoes a paused frame left by
        // an earlier test.
        mfx_SetFrame(1.0f / 30, false);
        mfx_Reset();
        // Zeroed last, so that a hook run by the calls above would not be counted.
        g_executed = g_stopped = 0;
    }
    // The reset comes first, while hooks and tables are still in place. The tables are then taken
    // out because they lie in this fixture's members, which are destroyed after this returns.
    void TearDown() override {
        mfx_Reset();
        mfx_SetHooks(nullptr);
        mfx_SetTables(nullptr, {nullptr, nullptr}, nullptr, {nullptr, nullptr});
    }
    // A request with the same source and key as an active effect refreshes it, and another key
    // starts a separate one. The value field plays no part in that match.
    static mfxRequest Sustained(uint16_t key) {
        mfxRequest r{};
        r.source = 0x11;
        r.material = 0xAB; // switch 30
        r.key = key;
        r.switches[0] = kMfxSustained;
        return r;
    }
    TreeBlock tree;
    GlobalBlock g;
};

TEST_F(MaterialEffectRequests, SustainedEffectLivesWhileRefreshedAndGoesAfterOneMissedFrame) {
    mfx_QueueRequest(Sustained(1));
    mfx_Update(1.0f / 30, false);
    EXPECT_EQ(g_executed, 1);
    ASSERT_EQ(mfx_ActiveCount(), 1);
    // The request was filed with kMfxSustained in slot 0 and no 30. The material's switch has
    // since been looked up and added, and the ascending sort puts the zeros first and these two
    // last.
    EXPECT_EQ(mfx_ActiveAt(0).current.switches[8], 30) << "material switch, sorted";
    EXPECT_EQ(mfx_ActiveAt(0).current.switches[9], kMfxSustained);
    for (int frame = 0; frame < 3; ++frame) {
        mfxRequest again = Sustained(1);
        // Pass 0 files 1 over the original 0, pass 1 files 2 over 1, so current and previous stay
        // one apart.
        again.value = uint32_t(frame + 1);
        mfx_QueueRequest(again);
        EXPECT_EQ(mfx_QueuedRequests(), 0) << "a refresh is not queued";
        mfx_Update(1.0f / 30, false);
        ASSERT_EQ(mfx_ActiveCount(), 1);
        EXPECT_EQ(mfx_ActiveAt(0).current.value, uint32_t(frame + 1));
        EXPECT_EQ(mfx_ActiveAt(0).previous.value, uint32_t(frame)) << "current became previous";
    }
    EXPECT_EQ(g_executed, 1) << "refreshes run nothing again";
    mfx_QueueRequest(Sustained(2)); // another key: a new effect, the first one misses its refresh
    mfx_Update(1.0f / 30, false);
    ASSERT_EQ(mfx_ActiveCount(), 1);
    EXPECT_EQ(mfx_ActiveAt(0).current.key, 2) << "the unrefreshed one was removed, the last moved in";
    EXPECT_EQ(g_stopped, 1);
    // Nothing is filed this time, so key 2 misses its refresh as well.
    mfx_Update(1.0f / 30, false);
    EXPECT_EQ(mfx_ActiveCount(), 0);
}

// An executor that keeps one handle per sustained result; the update says whether the source lives.
uint64_t g_nextHandle = 0;
std::vector<uint64_t> g_stoppedHandles;
// Zero matches no source used here, since Sustained files 0x11, so effects live until a test sets
// this.
uint64_t g_goneSource = 0;
// Handles are numbered in the order the effects are resolved, so in the test below they equal the
// keys, 1 to 65.
void KeepOne(const MfxResult&, const mfxRequest&, MfxPlacement* persistent) {
    if (persistent != nullptr) EXPECT_TRUE(persistent->Keep(++g_nextHandle, false));
}
// A zero handle is an unused place in the placement and is passed over.
void RecordStop(mfxActiveEffect& effect) {
    for (uint64_t h : effect.placement.handles)
        if (h != 0) g_stoppedHandles.push_back(h);
}
// Returning false ends the effect in that same update, refreshed or not.
bool SourceLives(mfxActiveEffect& effect) {
    return effect.current.source != g_goneSource;
}

TEST_F(MaterialEffectRequests, KeptHandlesStopWithTheirSourceAndAFullTableKeepsNone) {
    MfxHooks hooks;
    hooks.execute = &KeepOne;
    hooks.stopActive = &RecordStop;
    hooks.updateActive = &SourceLives;
    mfx_SetHooks(&hooks);
    g_nextHandle = 0;
    g_stoppedHandles.clear();
    g_goneSource = 0;
    auto fileAll = [](uint16_t keys) {
        for (uint16_t k = 1; k <= keys; ++k) mfx_QueueRequest(Sustained(k));
    };
    // 64 entries in two frames (the queue holds 32), then a 65th: its handle stops at once.
    for (uint16_t k = 1; k <= kMfxActiveEffects; k += kMfxRequestQueue) {
        // In the first pass k is 1 and there is nothing to refresh. In the second k is 33: keys 1
        // to 32 are refreshed without taking queue space, which leaves room for 33 to 64. Without
        // the refresh the first half would expire.
        fileAll(uint16_t(k - 1)); // the earlier ones refreshed
        for (uint16_t j = k; j < k + kMfxRequestQueue; ++j) mfx_QueueRequest(Sustained(j));
        mfx_Update(1.0f / 30, false);
    }
    ASSERT_EQ(mfx_ActiveCount(), kMfxActiveEffects);
    EXPECT_TRUE(g_stoppedHandles.empty());
    // Every active effect has to be refreshed in this frame, or one could leave and make room for
    // key 65.
    fileAll(kMfxActiveEffects);
    mfx_QueueRequest(Sustained(kMfxActiveEffects + 1));
    mfx_Update(1.0f / 30, false);
    EXPECT_EQ(mfx_ActiveCount(), kMfxActiveEffects);
    // The executor has already made handle 65 when the table turns out to be full, so the handle
    // has to be stopped or it would have no owner.
    EXPECT_EQ(g_stoppedHandles, std::vector<uint64_t>{uint64_t(kMfxActiveEffects + 1)});
    for (int32_t i = 0; i < mfx_ActiveCount(); ++i) EXPECT_EQ(mfx_ActiveAt(i).placement.Kept(), 1);

    // The source goes: every entry of it is stopped in the update though still refreshed.
    g_stoppedHandles.clear();
    g_goneSource = Sustained(1).source;
    fileAll(kMfxActiveEffects);
    // The refresh alone would keep the effects, so it is the update hook's answer that ends them.
    // As many stops as entries shows that removing them during the pass skipped none.
    mfx_Update(1.0f / 30, false);
    EXPECT_EQ(mfx_ActiveCount(), 0);
    EXPECT_EQ(g_stoppedHandles.size(), size_t(kMfxActiveEffects));
}

TEST_F(MaterialEffectRequests, QueueHoldsThirtyTwoAndNothingIsFiledWhilePausedOrStill) {
    for (uint16_t i = 0; i < 33; ++i) {
        mfxRequest r = Sustained(i);
        r.switches[0] = 0; // one-shots: none becomes active
        mfx_QueueRequest(r);
    }
    EXPECT_EQ(mfx_QueuedRequests(), 32) << "the 33rd is dropped";
    mfx_Update(1.0f / 30, false);
    EXPECT_EQ(g_executed, 32);
    EXPECT_EQ(mfx_QueuedRequests(), 0);

    mfx_QueueRequest(Sustained(1));
    mfx_Update(1.0f / 30, false);
    ASSERT_EQ(mfx_ActiveCount(), 1);
    // mfx_QueueRequest goes by the frame last set, so each state is set before filing: first no
    // time, then paused with time given. Keys 2 and 3 are new, so if they were accepted they would
    // show up in the queue and not pass as refreshes.
    mfx_SetFrame(0.0f, false);
    mfx_QueueRequest(Sustained(2));
    mfx_SetFrame(1.0f / 30, true);
    mfx_QueueRequest(Sustained(3));
    EXPECT_EQ(mfx_QueuedRequests(), 0);
    mfx_Update(1.0f / 30, true);
    EXPECT_EQ(mfx_ActiveCount(), 0) << "pause releases every active effect";
}

// Spawned handles whose spawn has finished, and the releases in order.
std::vector<uint64_t> g_finishedHandles;
std::vector<std::pair<uint64_t, uint8_t>> g_released;
bool IsFinished(uint64_t handle, uint8_t) {
    return std::find(g_finishedHandles.begin(), g_finishedHandles.end(), handle) != g_finishedHandles.end();
}
// Keeps the kind beside the handle, so a test can see that the two stayed together when entries
// moved.
void NoteRelease(uint64_t handle, uint8_t kind) {
    g_released.emplace_back(handle, kind);
}

TEST_F(MaterialEffectRequests, FinishedSpawnsGiveTheirHandlesBackInTheNextUpdate) {
    MfxHooks hooks;
    hooks.spawnedFinished = &IsFinished;
    hooks.releaseSpawned = &NoteRelease;
    mfx_SetHooks(&hooks);
    g_finishedHandles.clear();
    g_released.clear();
    ASSERT_EQ(mfx_FreeSpawnedSlots(), kMfxSpawnedHandles);
    EXPECT_FALSE(mfx_NoteSpawned(0, 0)) << "nothing spawned, nothing kept";
    // The kind is the low bit of the handle: 1 goes with 1, 4 with 0.
    for (uint64_t h = 1; h <= 4; ++h) ASSERT_TRUE(mfx_NoteSpawned(h, uint8_t(h & 1)));
    EXPECT_EQ(mfx_PendingSpawned(), 4);
    mfx_Update(1.0f / 30, false);
    EXPECT_TRUE(g_released.empty()) << "nothing finished yet";

    // The first and the last finish: the last, moved into the first's place, is looked at too.
    g_finishedHandles = {1, 4};
    // The list holds 1, 2, 3, 4. Releasing 1 moves 4 to the front, where it is checked at once and
    // released too. Stepping on after the first removal would leave 4 for a later update.
    mfx_Update(1.0f / 30, false);
    EXPECT_EQ(g_released, (std::vector<std::pair<uint64_t, uint8_t>>{{1, 1}, {4, 0}}));
    EXPECT_EQ(mfx_PendingSpawned(), 2);
    EXPECT_EQ(mfx_FreeSpawnedSlots(), kMfxSpawnedHandles - 2);

    // Paused: the list waits.
    g_finishedHandles = {2, 3};
    mfx_SetFrame(1.0f / 30, true);
    mfx_Update(1.0f / 30, true);
    EXPECT_EQ(mfx_PendingSpawned(), 2);
    mfx_SetFrame(1.0f / 30, false);
    // The first running update after the pause releases both, so a pause delays a release but does
    // not lose it.
    mfx_Update(1.0f / 30, false);
    EXPECT_EQ(mfx_PendingSpawned(), 0);
    EXPECT_EQ(mfx_FreeSpawnedSlots(), kMfxSpawnedHandles);

    // A full list keeps no more; the slots given back take new handles.
    g_finishedHandles.clear();
    for (int32_t i = 0; i < kMfxSpawnedHandles; ++i) ASSERT_TRUE(mfx_NoteSpawned(uint64_t(100 + i), 0));
    EXPECT_FALSE(mfx_CanNoteSpawned());
    // A refused handle is not tracked, so the update does not release it: 999 is missing from the
    // total below, where the 4 stands for handles 1 to 4 from before.
    EXPECT_FALSE(mfx_NoteSpawned(999, 0));
    for (int32_t i = 0; i < kMfxSpawnedHandles; ++i) g_finishedHandles.push_back(uint64_t(100 + i));
    mfx_Update(1.0f / 30, false);
    EXPECT_EQ(mfx_PendingSpawned(), 0);
    EXPECT_EQ(g_released.size(), size_t(4 + kMfxSpawnedHandles)) << "each handle released once";
    EXPECT_TRUE(mfx_NoteSpawned(999, 0));
    // Finishing 999 as well empties the list again, the state this test needs at its own start.
    g_finishedHandles = {999};
    mfx_Update(1.0f / 30, false);
    EXPECT_EQ(mfx_FreeSpawnedSlots(), kMfxSpawnedHandles);
}

bool SoldierOf(uint64_t object, int16_t switches[2], const uint64_t (**remap)[2], int32_t* count,
               uint64_t* type) {
    // Static, because the caller gets a pointer to the pairs and reads them after this function
    // has returned. A pair is the surface to replace, then its replacement.
    static const uint64_t pairs[1][2] = {{0x77, 0xAB}};
    if (object == 0x22) { // the target: remaps its surface to 0xAB
        switches[0] = 40;
        switches[1] = 0;
        *remap = pairs;
        *count = 1;
        *type = 0;
        return true;
    }
    if (object == 0x11) { // the source: a character type absent from the table
        switches[0] = 41;
        switches[1] = 42;
        *remap = nullptr;
        *count = 0;
        *type = 0x999;
        return true;
    }
    return false;
}

TEST_F(MaterialEffectRequests, SwitchComputation) {
    MfxHooks hooks;
    hooks.soldier = &SoldierOf;
    mfx_SetHooks(&hooks);
    mfxRequest r{};
    r.source = 0x11;
    r.target = 0x22;
    r.material = 0x77;
    r.weaponMask = 0x5;
    r.switches[0] = -5;
    mfx_ComputeSwitches(&r);
    // By origin: -5 was filed; the target turns 0x77 into 0xAB, which gives 30, and adds 40; the
    // source adds 41 and 42, and its unknown type kMfxNoCharacterType; mask 0x5 gives 700. Those
    // are seven switches, and zeros fill the other three places.
    const int16_t expected[10] = {-5, 0, 0, 30, 40, 41, 42, kMfxNoCharacterType, 700};
    std::vector<int16_t> got(r.switches, r.switches + 10), want(expected, expected + 10);
    // Only the expected list is sorted here: the computed one must already be in order for the two
    // to match.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << "creature, remapped material, 575, first weapon row sharing a bit; signed sort";

    mfxRequest ranged{};
    ranged.weaponMask = 0x1;
    // Mask 0x1 would give 701 through the second weapon row, so it is the 1500 that holds it back.
    ranged.switches[0] = 1500; // inside 650..2199: no weapon switch
    mfx_ComputeSwitches(&ranged);
    EXPECT_FALSE(mfx_HasSwitch(ranged, 701));

    mfxRequest full{};
    for (int i = 0; i < 10; ++i) full.switches[i] = int16_t(100 + i);
    mfx_AppendSwitch(&full, 7);
    EXPECT_FALSE(mfx_HasSwitch(full, 7)) << "a full list takes no more";
    // The kind is added to 2200, so 3 gives 2203. The 9 is out of range and falls back to 2200.
    EXPECT_EQ(mfx_CollisionKindSwitch(3), 2203);
    EXPECT_EQ(mfx_CollisionKindSwitch(9), 2200);
}

// ---- the audio filter --------------------------------------------------------------------------

struct FilterTable {
    dc::tMFXGlobal global{};
    dc::tMFXAudioFilteringParameters rows[2]{};
    WadDataView View() const {
        return {reinterpret_cast<const uint8_t*>(this), reinterpret_cast<const uint8_t*>(this + 1)};
    }
};

class MaterialEffectAudioFilter : public ::testing::Test {
protected:
    // The row differs from the defaults in both fields, so a looked-up value shows where it came
    // from, and a cooldown of 9 would give away the repeated row.
    void SetUp() override {
        table.global.DefaultAudioFilteringParameters.PerJointCooldown.Set(0.25f);
        table.global.DefaultAudioFilteringParameters.ImpulseThreshold.Set(1.0f);
        table.rows[0].MFXSwitch = 30;
        table.rows[0].PerJointCooldown.Set(0.5f);
        table.rows[0].ImpulseThreshold.Set(2.0f);
        table.rows[1].MFXSwitch = 30; // repeated: the first row stays
        table.rows[1].PerJointCooldown.Set(9.0f);
        table.global.MFXAudioFilteringParameters.Set(table.rows, 2);
        AudioFilter_LoadTable(&table.global, table.View());
        AudioFilter_SetResolver([](uint64_t object) { return object != 0; });
        // Both lists belong to the module and outlive a test, so they are emptied before and after
        // each one.
        mfx_ActiveFilters().Clear();
        mfx_FilterRequests().Clear();
    }
    void TearDown() override {
        AudioFilter_SetResolver(nullptr);
        AudioFilter_LoadTable(nullptr, table.View());
        mfx_ActiveFilters().Clear();
        mfx_FilterRequests().Clear();
    }
    // The default strength of 5 lies above both thresholds, 1.0 and 2.0, so a refusal at that
    // strength has another cause.
    static AudioFilterTrigger On(uint64_t object, int16_t surface, float strength = 5.0f) {
        AudioFilterTrigger t;
        t.object = object;
        t.surfaces[0] = surface;
        t.surfaceId = surface;
        t.strength = strength;
        return t;
    }
    FilterTable table;
};

TEST_F(MaterialEffectAudioFilter, HoldSuppressesTheSameTriggerUntilItsTimeRunsOut) {
    EXPECT_EQ(mfx_AudioFilterCount(), 1);
    const AudioFilterTrigger hit = On(7, 30);
    ASSERT_TRUE(AudioFilter_ShouldPlay(hit));
    AudioFilter_QueueTrigger(hit);
    int held = 0;
    for (int frame = 0; frame < 10; ++frame) {
        // The update takes the request in and counts it down in the same call, so the first one
        // leaves 0.375. The step 0.125 is exact in binary, so the fourth lands on zero without a
        // remainder.
        AudioFilter_Update(0.125f);
        if (!AudioFilter_ShouldPlay(hit)) ++held;
    }
    EXPECT_EQ(held, 3) << "0.5 s held: 0.375, 0.25 and 0.125 remain, then it goes";
    EXPECT_TRUE(AudioFilter_ShouldPlay(On(8, 30))) << "another object is not held";
    // The hold on object 7 is gone by now, so only strength can refuse this: 1.5 is over the
    // default 1.0 but under the row's 2.0.
    EXPECT_FALSE(AudioFilter_ShouldPlay(On(7, 30, 1.5f))) << "below the surface's minimum strength";
    EXPECT_FALSE(AudioFilter_ShouldPlay(On(0, 30))) << "no object";
}

TEST_F(MaterialEffectAudioFilter, KeysPairsAndTheIntakeStop) {
    // All-zero or unknown ids: the default pair.
    EXPECT_EQ(AudioFilter_LookupPair(On(1, 0).surfaces).cooldown, 0.25f);
    EXPECT_EQ(AudioFilter_LookupPair(On(1, 99).surfaces).threshold, 1.0f);
    int16_t later[10] = {0, 99, 30};
    EXPECT_EQ(AudioFilter_LookupPair(later).cooldown, 0.5f) << "the first id the table holds";

    AudioFilterTrigger overridden = On(5, 30);
    overridden.overrideId = 12;
    AudioFilter_QueueTrigger(overridden);
    ASSERT_EQ(mfx_FilterRequests().Count(), 1);
    // The casts read the stored ids as signed, which lets the second one compare with -1.
    EXPECT_EQ(int16_t(mfx_FilterRequests().At(0).idA), 12);
    EXPECT_EQ(int16_t(mfx_FilterRequests().At(0).idB), -1) << "an override's key ignores the surface";
    // A zero step takes the request into the held list without using up its time.
    AudioFilter_Update(0.0f);

    // A pending repeat of a held key ends the intake: the new one after it is dropped.
    AudioFilter_QueueTrigger(On(1, 30));
    AudioFilter_QueueTrigger(overridden);
    AudioFilter_QueueTrigger(On(2, 30));
    // Object 1 is new and goes in, the repeat for 5 is found held and ends the pass, and 2 is not
    // reached. The queue is emptied all the same, so 2 is lost and not taken in a frame later.
    AudioFilter_Update(0.0f);
    const MfxActiveFilters& active = mfx_ActiveFilters();
    ASSERT_EQ(active.Count(), 2);
    EXPECT_EQ(active.At(0).source, 1u) << "sorted by object";
    EXPECT_EQ(active.At(1).source, 5u);
    EXPECT_TRUE(mfx_FilterRequests().IsEmpty());
}

TEST_F(MaterialEffectAudioFilter, ExpiredEntriesAreRemovedWithTheMovedOneExaminedAgain) {
    MfxActiveFilters& active = mfx_ActiveFilters();
    const float times[] = {0.05f, 1.0f, 0.05f, 0.05f};
    for (uint64_t i = 0; i < 4; ++i) ASSERT_TRUE(active.Push(MfxFilterEntry{i + 1, 0, 30, times[i]}));
    // The sources start as 1, 2, 3, 4. Removing 1 brings 4 to the front, removing 4 brings 3
    // there, and removing 3 leaves 2 with about 0.9 s. Moving on after each removal would let 4
    // survive this update.
    AudioFilter_Update(0.1f);
    ASSERT_EQ(active.Count(), 1) << "the entry moved into a freed index expires too";
    EXPECT_EQ(active.At(0).source, 2u);
}

} // namespace
