// Blackboards from scripts (sizes, one per object, pickling and its refusals), the child walks
// and name lookups, the save flags, and the local position and scale requests.
#include "gameobjects/go_blackboard_map.h"
#include "gameobjects/go_save_marks.h"
#include "lua/api/lua_blackboard.h"
#include "lua/api/lua_game_object_names.h"
#include "lua/api/lua_hierarchy_requests.h"
#include "lua/api/lua_local_requests.h"
#include "lua/api/tests/api_test_support.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using apitest::ApiTest;
using apitest::ExpectRow;
using apitest::Row;

class HierarchyTest : public ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        BlackboardMap_Get().Clear();
    }
    void TearDown() override {
        BlackboardMap_Get().Clear();
        // Children before their parents.
        while (!children_.empty()) {
            GameObjectPool_Unregister(children_.back()->object.get());
            children_.pop_back();
        }
        ApiTest::TearDown();
    }
    /// A child object of the parent, registered in the level pool (unless `registered` is false).
    goGameObject* ChildOf(goGameObject* parent, const char* name, bool registered = true) {
        auto made = std::make_unique<apitest::TestObject>();
        made->record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
        std::snprintf(made->record.name, sizeof made->record.name, "%s", name);
        made->record.nameHash = StringHash64NoCase(name);
        made->record.placement[0] = made->record.placement[4] = made->record.placement[8] = 1.0f;
        made->object = std::make_unique<goGameObject>(reinterpret_cast<const svrClientParm*>(&made->record),
                                                      parent, nullptr);
        goGameObject* object = made->object.get();
        if (registered) EXPECT_TRUE(GameObjectPool_Register(object, apitest::kLevelPool, nullptr));
        children_.push_back(std::move(made));
        return object;
    }
    std::vector<std::unique_ptr<apitest::TestObject>> children_;
};

// Blackboards

std::string Entry(uint64_t key, uint8_t fill) {
    std::string e(32, char(fill));
    for (int i = 0; i < 8; ++i) e[i] = char(key >> (8 * i));
    return e;
}

std::string Pickled(const std::vector<std::string>& entries, uint64_t count) {
    std::string s(8, '\0');
    for (int i = 0; i < 8; ++i) s[i] = char(count >> (8 * i));
    for (const std::string& e : entries) s += e;
    return s;
}

TEST_F(HierarchyTest, SetBlackboardSizeMakesOneBlackboardPerObject) {
    goGameObject* shrine = Spawn("goShrine");
    EXPECT_EQ(LuaBlackboard_CapacityFor(7), 10u);
    EXPECT_EQ(LuaBlackboard_CapacityFor(1), 1u);
    EXPECT_EQ(RunScoped("goShrine:SetBlackboardSize(0)"),
              "error: Blackboard must have at least one element (goShrine)");
    EXPECT_EQ(RunScoped("goShrine:SetBlackboardSize(65537)"),
              "error: Blackboard size 65537 too large, at most 65536 elements (goShrine)");
    EXPECT_FALSE(BlackboardMap_Get().Contains(GameObjectId_Of(shrine))) << "refused sizes register nothing";
    // The second call finds the first registration still queued.
    EXPECT_EQ(RunScoped("goShrine:SetBlackboardSize(7)\ngoShrine:SetBlackboardSize(7)"),
              "error: Object 'goShrine' already has a blackboard!");
    BlackboardPair* pair = BlackboardMap_Get().Find(GameObjectId_Of(shrine));
    ASSERT_NE(pair, nullptr) << "the first registration ran when the scope ended";
    EXPECT_EQ(pair->own->dictionary.SlotCount(), 10u);
    EXPECT_EQ(pair->shared->dictionary.SlotCount(), 10u);
    EXPECT_EQ(RunScoped("goShrine:SetBlackboardSize(3)"),
              "error: Object 'goShrine' already has a blackboard!");
    // The block outlives a full collection: the registry keeps it.
    lua_gc(L, LUA_GCCOLLECT, 0);
    pair->own->dictionary.Insert(42, BlackboardValue{{1, 2, 3}, 7});
    EXPECT_EQ(pair->own->dictionary.Find(42)->link, 7u);
}

TEST_F(HierarchyTest, PickledBlackboardsRoundTripAndBadStringsAreRefused) {
    goGameObject* shrine = Spawn("goShrine");
    EXPECT_EQ(Run("return #goShrine:GetPickledBlackboard()"), "0") << "no blackboard: the empty string";
    EXPECT_EQ(Run("goShrine:UnpickleBlackboard('junk')"), "") << "no blackboard: nothing happens";
    ASSERT_EQ(RunScoped("goShrine:SetBlackboardSize(2)"), "");
    BlackboardTable* own = BlackboardMap_Get().Find(GameObjectId_Of(shrine))->own;
    ASSERT_EQ(own->dictionary.SlotCount(), 2u);
    own->dictionary.Insert(5, BlackboardValue{{9}, 11});
    own->dictionary.Insert(0, BlackboardValue{{8}, 12});
    own->dictionary.Insert(2, BlackboardValue{{7}, 13});
    // The key-0 entry first, then the slots in order (5 mod 2 = 1 behind 2 mod 2 = 0).
    ASSERT_EQ(Run("saved = goShrine:GetPickledBlackboard()\nreturn #saved"), "104");
    EXPECT_EQ(
        Run("return string.byte(saved, 1) .. ',' .. string.byte(saved, 9) .. ',' .. string.byte(saved, 41) "
            ".. ',' .. string.byte(saved, 73)"),
        "3,0,2,5");
    EXPECT_EQ(Run("goShrine:UnpickleBlackboard('')"), "");
    EXPECT_EQ(own->dictionary.Count(), 0u);
    EXPECT_EQ(own->dictionary.hasZeroKey, 0);
    EXPECT_EQ(Run("goShrine:UnpickleBlackboard(saved)\nreturn goShrine:GetPickledBlackboard() == saved"),
              "true");
    EXPECT_EQ(own->dictionary.Find(5)->link, 11u);
    EXPECT_EQ(own->dictionary.Find(0)->link, 12u);

    const struct {
        std::string text;
        const char* why;
    } refused[] = {
        {std::string(7, '\0'), "length is not 8 + 32 n"},
        {Pickled({Entry(1, 0)}, 1) + "x", "length is not 8 + 32 n"},
        {Pickled({Entry(1, 0)}, 2), "count does not match the length"},
        {Pickled({Entry(0, 0), Entry(1, 0), Entry(2, 0), Entry(3, 0)}, 4),
         "more entries than the blackboard holds"},
        {Pickled({Entry(1, 0), Entry(2, 0), Entry(3, 0)}, 3), "more entries than the blackboard holds"},
        {Pickled({Entry(1, 0), Entry(0, 0)}, 2), "the key-0 entry is not the first"},
        {Pickled({Entry(0, 0), Entry(0, 0)}, 2), "the key-0 entry is not the first"},
        {Pickled({Entry(4, 0), Entry(4, 1)}, 2), "a key is given twice"},
    };
    for (const auto& c : refused) {
        lua_pushlstring(L, c.text.data(), c.text.size());
        lua_setglobal(L, "bad");
        EXPECT_EQ(Run("goShrine:UnpickleBlackboard(bad)"),
                  std::string("error: UnpickleBlackboard: ") + c.why + " (goShrine)");
        EXPECT_EQ(Run("return goShrine:GetPickledBlackboard() == saved"), "true")
            << c.why << ": left unchanged";
    }
}

TEST_F(HierarchyTest, ABlackboardsBlockGoesWithItsObject) {
    goGameObject* shrine = Spawn("goShrine");
    goGameObject* bell = Spawn("goBell");
    ASSERT_EQ(RunScoped("goBell:SetBlackboardSize(4)"), "");
    const uint64_t bellId = GameObjectId_Of(bell);
    ASSERT_TRUE(BlackboardMap_Get().Contains(bellId));
    Destroy(bell);
    // The next blackboard made drops the block and the map entry of the object that went.
    ASSERT_EQ(RunScoped("goShrine:SetBlackboardSize(4)"), "");
    EXPECT_FALSE(BlackboardMap_Get().Contains(bellId));
    EXPECT_TRUE(BlackboardMap_Get().Contains(GameObjectId_Of(shrine)));
    lua_gc(L, LUA_GCCOLLECT, 0);
}

// Child walks and name lookups

TEST_F(HierarchyTest, ChildrenAndDescendantsComeInReverseOrder) {
    goGameObject* shrine = Spawn("goShrine");
    goGameObject* a = ChildOf(shrine, "goA");
    ChildOf(a, "goA1");
    ChildOf(a, "goA2");
    ChildOf(shrine, "goB");
    ChildOf(shrine, "goLoose", false); // no id: its box is nil, so a table entry is empty
    ChildOf(shrine, "goC");
    const char* names = "local out = {}\n"
                        "for i = 1, %d do local o = t[i]; out[#out + 1] = o and o:GetName() or '-' end\n"
                        "return table.concat(out, ' ')";
    char script[256];
    std::snprintf(script, sizeof script, names, 5);
    EXPECT_EQ(Run(std::string("t = goShrine.Children\n") + script), "goC - goB goA -");
    std::snprintf(script, sizeof script, names, 7);
    EXPECT_EQ(Run(std::string("t = goShrine.Descendants\n") + script), "goC - goB goA2 goA1 goA -");
    EXPECT_EQ(Run("return goShrine.Child:GetName()"), "goA");
    EXPECT_EQ(Run("return goShrine.Children[1].Child"), "nil");
}

TEST_F(HierarchyTest, CollectingMoreThan256ChildrenRaises) {
    goGameObject* shrine = Spawn("goShrine");
    for (int i = 0; i < 256; ++i) ChildOf(shrine, "goPebble", false);
    EXPECT_EQ(Run("return #goShrine.Children"), "0") << "256 fit (boxes of objects without ids are nil)";
    ChildOf(shrine, "goPebble", false);
    EXPECT_EQ(Run("return goShrine.Children"), "error: Too many game objects to collect from goShrine.");
    EXPECT_EQ(Run("return goShrine.Descendants"), "error: Too many game objects to collect from goShrine.");
}

TEST_F(HierarchyTest, NameLookupsMatchByHashOrPatternDepthFirst) {
    goGameObject* shrine = Spawn("goShrine");
    goGameObject* a = ChildOf(shrine, "goBellFrame");
    ChildOf(a, "goBellTongue");
    ChildOf(shrine, "goShrineBell");
    ChildOf(shrine, "GO_Rope");
    const struct {
        const char* script;
        const char* result;
    } cases[] = {
        {"return goShrine:FindSingleGOByName('shrinebell'):GetName()",
         "goShrineBell"},                                                         // by hash: case ignored
        {"return goShrine:FindSingleGOByName('Bell')", ""},                       // no value
        {"return goShrine:FindSingleGOByName('bell*'):GetName()", "goBellFrame"}, // first depth first
        {"return goShrine:FindSingleGOByName('*tongue'):GetName()", "goBellTongue"},
        {"return goShrine:FindSingleGOByName('_rope'):GetName()", "GO_Rope"},
        {"return goShrine:FindSingleGOByName(1)", ""}, // a number reads as its text
        {"return goShrine:FindSingleGOByName({})",
         "error: bad argument #1 to 'FindSingleGOByName' (string expected, got table)"},
        {"local t = goShrine:FindGOsByName('*bell*') return #t .. t[1]:GetName() .. t[2]:GetName() .. "
         "t[3]:GetName()",
         "3goBellFramegoBellTonguegoShrineBell"},
        {"return #goShrine:FindGOsByName('Shrine*')", "1"},
        {"return #goShrine:FindGOsByName('x*')", "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.script), c.result) << c.script;
}

// Save flags

TEST_F(HierarchyTest, SaveFlagsActAtOnceAndKeepToTheLevelPools) {
    goGameObject* shrine = Spawn("goShrine");
    goGameObject* engine = Spawn("goEngine", apitest::kEnginePool);
    EXPECT_EQ(Run("goEngine:SetSaveRequired()"), "");
    EXPECT_EQ(engine->saveWordB, 0u) << "pools below 18 are never saved";
    EXPECT_EQ(Run("goShrine:SetSaveRequired()"), "");
    EXPECT_EQ(shrine->saveWordB & 0x7Fu, 3u) << "bits 0 and 1";
    EXPECT_EQ(Run("goShrine:ClearSaveRequired()"), "");
    EXPECT_EQ(shrine->saveWordB & 0x7Fu, 0u);
    EXPECT_EQ(Run("goShrine:SetInhibitSave() goShrine:SetSaveRequired()"), "");
    EXPECT_EQ(shrine->saveWordB & 0x7Fu, 0u) << "inhibited";
    EXPECT_EQ(Run("goShrine:ClearInhibitSave() goShrine:SetSaveRequired()"), "");
    EXPECT_EQ(shrine->saveWordB & 0x7Fu, 3u);
    goGameObject* a = ChildOf(shrine, "goA");
    goGameObject* a1 = ChildOf(a, "goA1");
    EXPECT_EQ(Run("goShrine:InhibitSaveRecursive()"), "");
    for (goGameObject* o : {shrine, a, a1}) EXPECT_TRUE(GoSave_IsExcluded(o)) << o->GetName();
    EXPECT_EQ(shrine->saveWordB & 0x7Fu, 0u) << "its marks forgotten";
}

// Local position and scale

TEST_F(HierarchyTest, LocalScaleKeepsTheRotationTheRowsGive) {
    const struct {
        const char* what;
        Vec4 x, y, z;
        Vec4 scale;
        Vec4 wantX, wantY, wantZ;
    } cases[] = {
        {"identity", Vec4_UnitX(), Vec4_UnitY(), Vec4_UnitZ(), Vec4_Set(2, 2, 2, 9), Vec4_Set(2, 0, 0, 0),
         Vec4_Set(0, 2, 0, 0), Vec4_Set(0, 0, 2, 0)},
        {"90 degrees about z", Vec4_Set(0, 1, 0, 0), Vec4_Set(-1, 0, 0, 0), Vec4_UnitZ(),
         Vec4_Set(3, 1, 2, 0), Vec4_Set(0, 3, 0, 0), Vec4_Set(-1, 0, 0, 0), Vec4_Set(0, 0, 2, 0)},
        {"scaled rows", Vec4_Set(0, 5, 0, 0), Vec4_Set(-5, 0, 0, 0), Vec4_Set(0, 0, 5, 0),
         Vec4_Set(1, 1, 1, 0), Vec4_Set(0, 1, 0, 0), Vec4_Set(-1, 0, 0, 0), Vec4_Set(0, 0, 1, 0)},
        // The x axis along -z: the third angle is 0, the first comes from the y and z rows.
        {"x along -z", Vec4_Set(0, 0, -1, 0), Vec4_Set(0, 1, 0, 0), Vec4_Set(1, 0, 0, 0),
         Vec4_Set(2, 2, 2, 0), Vec4_Set(0, 0, -2, 0), Vec4_Set(0, 2, 0, 0), Vec4_Set(2, 0, 0, 0)},
    };
    for (const auto& c : cases) {
        Mat44 m = Mat44_FromRows(c.x, c.y, c.z, Vec4_Set(4, 5, 6, 1));
        LuaLocalRequest_RescaleAxes(&m, c.scale);
        ExpectRow(m.r[0], Vec4_GetX(c.wantX), Vec4_GetY(c.wantX), Vec4_GetZ(c.wantX), c.what);
        ExpectRow(m.r[1], Vec4_GetX(c.wantY), Vec4_GetY(c.wantY), Vec4_GetZ(c.wantY), c.what);
        ExpectRow(m.r[2], Vec4_GetX(c.wantZ), Vec4_GetY(c.wantZ), Vec4_GetZ(c.wantZ), c.what);
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(Vec4_GetW(m.r[r]), 0.0f) << c.what << ": the fourth float is dropped";
        ExpectRow(m.r[3], 4, 5, 6, c.what);
    }
}

TEST_F(HierarchyTest, LocalRequestsWriteTheLocalMatrixOfLiveWholeObjectsOnly) {
    goGameObject* shrine = Spawn("goShrine");
    goGameObject* loose = Spawn("goLoose", -1);
    RequestQueue* queue = LuaNewFrameRequestQueue();
    ASSERT_NE(queue, nullptr);
    queue->Push(SetLocalPositionRequest(shrine, Vec4_Set(1, 2, 3, 0.5f)));
    queue->Push(SetLocalScaleRequest(shrine, Vec4_Set(2, 3, 4, 7)));
    EXPECT_EQ(SetLocalPositionRequest(loose, Vec4_Zero()).target, 0u) << "no registered handle";
    SetLocalPositionRequest sub(shrine, Vec4_Set(9, 9, 9, 1));
    sub.target |= uint64_t(1) << kGoIdKindShift; // names a sub-object
    queue->Push(sub);
    RequestContext context;
    queue->ExecuteAll(&context);
    ExpectRow(Row(shrine, 3), 1, 2, 3, "translation");
    EXPECT_EQ(Vec4_GetW(Row(shrine, 3)), 0.5f) << "the fourth float of a position reaches the row";
    ExpectRow(Row(shrine, 0), 2, 0, 0, "x");
    ExpectRow(Row(shrine, 2), 0, 0, 4, "z");
    EXPECT_TRUE((shrine->saveWordA & kGoSavePlacementChanged) != 0) << "noted for saving";
    // A target that went by the time the scope runs changes nothing.
    RequestQueue* later = LuaNewFrameRequestQueue();
    const SetLocalPositionRequest gone(shrine, Vec4_Set(7, 7, 7, 1));
    later->Push(gone);
    Destroy(shrine);
    later->ExecuteAll(&context);
}

TEST_F(HierarchyTest, AMoveSystemRequestStartsFromItsDefaults) {
    RequestQueue* queue = LuaNewFrameRequestQueue();
    ModifyMoveSystemRequest* move = queue->Push(ModifyMoveSystemRequest());
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->target, 0u);
    EXPECT_EQ(move->participantCount, 0);
    for (const ModifyMoveParticipant& p : move->participants) {
        EXPECT_EQ(p.handle, 0u);
        EXPECT_EQ(p.weight, -1.0f);
    }
    EXPECT_TRUE(Mat44_IsIdentity(move->sync.frame));
    EXPECT_EQ(move->sync.index, -1);
    EXPECT_EQ(move->synchronised, 0);
    EXPECT_EQ(queue->head->request, move) << "on an empty queue the new link is head and tail";
    EXPECT_EQ(queue->tail, queue->head);
    static int ran = 0;
    LuaModifyMoveSystem_SetExecutor([](const ModifyMoveSystemRequest& r) { ran += r.commandValue; });
    move->commandValue = 5;
    RequestContext context;
    queue->ExecuteAll(&context);
    LuaModifyMoveSystem_SetExecutor(nullptr);
    EXPECT_EQ(ran, 5);
}

} // namespace
