// Instance overrides: a table made by the package writer's layout, relocated as packages are,
// applied to a small object tree whose targets a lookup double finds by path key.
#include "gameobjects/go_instance_overrides.h"

#include "core/memory/global_operators.h"
#include "gameobjects/go_lod_group.h"
#include "gameobjects/server/go_server.h"
#include "gameobjects/tests/go_test_support.h"
#include "gameobjects/tests/override_table_builder.h"

#include <map>
#include <string>
#include <vector>

namespace {

using namespace gotest;

// Counts the CreateData calls, so a test can tell whether a parameters override reached this
// client and how often.
struct ParamClient : goClient {
    using goClient::goClient;
    bool CreateData(const dc::ValueRecord&) override {
        ++made;
        return true;
    }
    int made = 0;
};

// Targets by path key: the object's package, and the boot package on the fallback pass.
std::map<uint64_t, std::vector<svrClient*>> g_own, g_boot;
// The boot flag picks the map. A key without targets visits nothing, and a visit that returns
// false ends the walk over the clients listed under that key.
void Lookup(wadContext*, bool boot, uint64_t key, goOverrideVisit visit, void* user) {
    auto& map = boot ? g_boot : g_own;
    auto it = map.find(key);
    if (it == map.end()) return;
    for (svrClient* c : it->second)
        if (!visit(c, user)) return;
}

const Guid kRoot{0x100, 1, 1, 1}, kA{0xA, 1, 1, 1}, kB{0xB, 1, 1, 1}, kGroup{0x6, 1, 1, 1};

class OverridesTest : public GameObjectTest {
protected:
    void SetUp() override {
        GameObjectTest::SetUp();
        // Both maps are globals that hold raw pointers to the previous test's objects, so they are
        // emptied before a lookup can reach them.
        g_own.clear();
        g_boot.clear();
        goOverrides_SetLookup(&Lookup);
        // Starts from the shared doubles and replaces three of them. The lambdas capture nothing
        // and log through Calls(), so the tests can compare the order of effects as well as the
        // effects.
        goSeamHooks hooks = Doubles();
        hooks.skeletonSetJointLocal = [](anmSkeleton* s, int32_t joint, const Mat44& m) {
            // at() checks the index, so a joint the skeleton lacks would fail here instead of
            // writing past the matrices.
            s->locals.at(size_t(joint)) = m;
            Calls().push_back("joint " + std::to_string(joint));
        };
        hooks.modelVariant = [](goClient*, uint32_t key, int16_t value) {
            Calls().push_back("variant " + std::to_string(key) + " " + std::to_string(value));
        };
        hooks.renderNames = [](goGameObject*, const char* const* names, int32_t count) {
            for (int32_t i = 0; i < count; ++i) Calls().push_back(std::string("name ") + names[i]);
        };
        goSeams_Install(&hooks);
    }
    void TearDown() override {
        // Groups are cleared while their objects still exist, and the tables are freed only after
        // the objects, whose records point at them through registered. The pointers are null when
        // a test ends before Build has made the objects.
        for (goGameObject* o : {root, a, b})
            if (o != nullptr) goGameObject_ClearLodGroup(o);
        objects_.clear();
        for (svrClientParm* t : tables) Mem_GlobalFree(t);
        goOverrides_SetLookup(nullptr);
        GameObjectTest::TearDown();
    }
    /// The root object carries the table; A and B are its children, A with a skeleton of 4
    /// joints, B with a model client.
    void Build(const std::vector<OverrideGroupSpec>& groups) {
        const std::vector<uint8_t> bytes = OverrideTableBytes("", groups);
        // The byte vector dies with this call, so the root's record gets the relocated copy. It
        // goes into tables at once, which is where TearDown finds it to free it.
        tables.push_back(goServer_CopyRelocatedRecord(bytes.data(), uint32_t(bytes.size())));
        ASSERT_NE(tables.back(), nullptr);
        records_.push_back(std::make_unique<Record>("GO_Root"));
        records_.back()->record.id = kRoot;
        records_.back()->record.registered = tables.back();
        objects_.emplace_back(new goGameObject(records_.back()->Parm(), nullptr, nullptr));
        root = objects_.back().get();
        a = Child("GO_A", kA);
        b = Child("GO_B", kB);
        GiveSkeleton(a, std::vector<Mat44>(4, Mat44_Identity()), {-1, 0, 1, 2});
        modelParm.typeWord = 12u | (2u << kSvrKindShift);
        model = std::make_unique<goClient>(&modelParm, b);
        // A under root.A, B under root.group.B.
        g_own[GuidList_Hash(GuidList_Concat(GuidList_FromGuid(kRoot), kA))].push_back(a);
        // In the object tree B is a direct child of the root, but its key runs through kGroup, an
        // id that no object here carries. The lookup key and the parent chain are therefore two
        // separate ways to reach B.
        GuidList pathB = GuidList_Concat(GuidList_FromGuid(kRoot), kGroup);
        g_own[GuidList_Hash(GuidList_Concat(pathB, kB))].push_back(b);
    }
    goGameObject* Child(const char* name, const Guid& id) {
        records_.push_back(std::make_unique<Record>(name));
        records_.back()->record.id = id;
        objects_.emplace_back(new goGameObject(records_.back()->Parm(), root, nullptr));
        return objects_.back().get();
    }

    std::vector<svrClientParm*> tables;
    goGameObject *root = nullptr, *a = nullptr, *b = nullptr;
    svrMultiClientParm modelParm;
    std::unique_ptr<goClient> model;
};

TEST_F(OverridesTest, WithoutFullOnlyPosesAndNamesApplyAndAllApplyWithFull) {
    svrClientParm paramParm;
    paramParm.typeWord = 9u | (0u << kSvrKindShift);
    const std::string entryB = PathText({kGroup, kB});
    // The same pair, 9 and 0, that makes up paramParm's type word, so the datum and the client
    // agree on the kind.
    const uint16_t parameterKind[2] = {9, 0};
    const int16_t variant = -7;
    const goLodEntry lod{{0, 0, 0}, 1.0f, 0.0f, 50.0f, {}, 0};
    // A copy of lod that carries B's id. It is the second LOD entry in the table, which is why B
    // is expected at index 1 below.
    goLodEntry lodB = lod;
    char idText[kGuidTextSize];
    kB.ToString(idText);
    std::memcpy(lodB.id, idText, sizeof lodB.id);
    // B's path is spelled in two ways. The variant entry sits in the group with the empty path and
    // gives kGroup.kB itself; the parameters entry gives only kB and takes kGroup from its group.
    // Both lead to the key root.kGroup.kB. Joint 3 is the last of A's four joints, joint 4 the
    // first one outside.
    Build({{"",
            {{kGoOverridePose, PathText({kA}), PoseData(1, 2, 3, 0)},
             {kGoOverridePose, PathText({kA}), PoseData(4, 5, 6, 3)},
             {kGoOverridePose, PathText({kA}), PoseData(4, 5, 6, 4)}, // joint 4 of 4: skipped
             {2, PathText({kA}), {}},
             {kGoOverrideRenderNames, "", Bytes("Moss")},
             {kGoOverrideModelVariant, entryB, Bytes(variant), 77},
             {kGoOverrideLodEntry, "", Bytes(lod)},
             {kGoOverrideLodEntry, "", Bytes(lodB)}}},
           {PathText({kGroup}), {{kGoOverrideParameters, PathText({kB}), Bytes(parameterKind)}}}});
    ParamClient params(&paramParm, b);
    // The own map has only the object B under this key, so made can reach 1 only through the pass
    // over the boot map.
    g_boot[GuidList_Hash(GuidList_Concat(GuidList_Concat(GuidList_FromGuid(kRoot), kGroup), kB))].push_back(
        &params);

    Calls().clear();
    goGameObject_ApplyInstanceOverrides(root, false);
    // The pose for joint 0 leaves no "joint 0" in the log, because it goes into A's own transform
    // instead of the skeleton.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"joint 3", "name Moss"}));
    EXPECT_FLOAT_EQ(Vec4_GetY(a->transform.local.r[3]), 2.0f) << "joint 0 moves the object itself";
    EXPECT_EQ(params.made, 0);
    EXPECT_EQ(root->lodGroup, nullptr);

    Calls().clear();
    goGameObject_ApplyInstanceOverrides(root, true);
    // The table lists the render names before the variant, yet the variant is logged first, so
    // effects do not simply follow the order of the entries.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"joint 3", "variant 77 -7", "name Moss"}));
    EXPECT_EQ(params.made, 1) << "found in the boot package only";
    ASSERT_NE(root->lodGroup, nullptr);
    EXPECT_EQ(root->lodGroup->owner, root);
    EXPECT_EQ(root->lodGroup->count, 2);
    EXPECT_EQ(b->lodGroup, root->lodGroup);
    EXPECT_EQ(b->lodEntry, 1) << "B's id at the level below the owner";
    EXPECT_EQ(a->lodEntry, -1);

    goGameObject_ApplyInstanceOverrides(root, true);
    EXPECT_EQ(root->lodGroup->parent, nullptr) << "a second reset replaces the group, not nests it";
}

TEST_F(OverridesTest, TablesThatDoNotHoldWhatTheyAnnounceAreRefusedAndLodEntriesAreCapped) {
    std::vector<OverrideEntrySpec> many;
    const goLodEntry lod{{0, 0, 0}, 1.0f, 0.0f, 50.0f, {}, 0};
    for (int i = 0; i < 40; ++i) many.push_back({kGoOverrideLodEntry, "", Bytes(lod)});
    Build({{"", many}});
    goGameObject_ApplyInstanceOverrides(root, true);
    ASSERT_NE(root->lodGroup, nullptr);
    EXPECT_EQ(root->lodGroup->count, kGoLodEntryCapacity);

    // Counts past the end are refused while relocating; a pose datum that the copy ends inside
    // is refused by the check.
    const std::vector<uint8_t> good =
        OverrideTableBytes("", {{"", {{kGoOverridePose, "", PoseData(1, 2, 3, 0)}}}});
    // In good, the group starts at byte 24 and its only entry at 48, where the data offset is
    // stored and from where it counts. The table is 160 bytes long, so the last case writes 160 -
    // 8 - 48 = 104: the datum then starts at byte 152 and has 8 of its 64 bytes left.
    struct Damage {
        const char* what;
        size_t at;
        uint64_t value;
        size_t width;
        bool relocates;
    } damages[] = {
        {"entry count", 24, 1000, 4, false},
        {"group count", 14, 9, 2, false},
        {"pose datum at the end", 48, good.size() - 8 - 48, 8, true},
    };
    for (const Damage& d : damages) {
        std::vector<uint8_t> bytes = good;
        // Takes the low width bytes of the 64-bit value, which relies on little-endian byte order.
        std::memcpy(bytes.data() + d.at, &d.value, d.width);
        svrClientParm* copy = goServer_CopyRelocatedRecord(bytes.data(), uint32_t(bytes.size()));
        ASSERT_EQ(copy != nullptr, d.relocates) << d.what;
        if (copy == nullptr) continue;
        tables.push_back(copy);
        EXPECT_FALSE(goOverrideTable_Check(reinterpret_cast<const goOverrideTable*>(copy))) << d.what;
    }
    // A text without its terminator at the very end of the copy.
    std::vector<uint8_t> open = OverrideTableBytes("", {});
    const std::string tail = "0000";
    open.insert(open.end(), tail.begin(), tail.end());
    // The header's path offset counts from byte 24. The empty table is 32 bytes and 36 with the
    // tail, so the offset is 36 - 4 - 24 = 8: the text starts at byte 32 and runs to the last byte
    // without meeting a zero.
    const uint64_t offset = open.size() - tail.size() - 24;
    std::memcpy(open.data() + 16, &offset, 8);
    svrClientParm* copy = goServer_CopyRelocatedRecord(open.data(), uint32_t(open.size()));
    ASSERT_NE(copy, nullptr);
    tables.push_back(copy);
    EXPECT_FALSE(goOverrideTable_Check(reinterpret_cast<const goOverrideTable*>(copy)));
}

} // namespace
