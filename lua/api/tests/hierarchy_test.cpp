// Blackboards from scripts (sizes, one per object, pickling and its refusals), the child walks
// and name lookups, the save flags, and the local position and scale requests.
#include "gameobjects/go_blackboard_map.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_controller.h"
#include "gameobjects/go_save_marks.h"
#include "gameobjects/kinds/go_clone_pose.h"
#include "gameobjects/seams.h"
#include "lua/api/lua_blackboard.h"
#include "lua/api/object/lua_game_object_names.h"
#include "lua/api/object/lua_hierarchy_requests.h"
#include "lua/api/object/lua_local_requests.h"
#include "lua/api/tests/api_test_support.h"

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using apitest::ApiTest;
using apitest::ExpectRow;
using apitest::Row;

// Fixture for scripts that walk object trees. The base fixture supplies Spawn, Run and RunScoped;
// this class adds objects built with a parent, which it owns itself in children_, and empties the
// shared blackboard map on both sides of each test. Run is used where an effect or error must show
// at once, RunScoped where a queued request has to run when the scope ends.
class HierarchyTest : public ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        // The map is reached through a global getter, so entries would otherwise carry over from
        // one test to the next.
        BlackboardMap_Get().Clear();
    }
    void TearDown() override {
        // Emptied first, while the child objects are still registered and alive.
        BlackboardMap_Get().Clear();
        // Children before their parents.
        while (!children_.empty()) {
            // A child needs its parent's pointer when it is built, so it always sits behind its
            // parent in children_. Taking from the back therefore removes goA1 before goA. Each
            // child leaves the pool before pop_back frees it.
            GameObjectPool_Unregister(children_.back()->object.get());
            children_.pop_back();
        }
        ApiTest::TearDown();
    }
    /// A child object of the parent, registered in the level pool (unless `registered` is false).
    goGameObject* ChildOf(goGameObject* parent, const char* name, bool registered = true) {
        auto made = std::make_unique<apitest::TestObject>();
        // The type word packs two values: type 1 in the low bits and the instance sub-kind, moved
        // up by kSvrKindShift.
        made->record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
        std::snprintf(made->record.name, sizeof made->record.name, "%s", name);
        // The hash covers the whole argument, while the line above cuts the name to the record's
        // field, so test names have to fit that field for the two to agree.
        made->record.nameHash = StringHash64NoCase(name);
        // Elements 0, 4 and 8 are the diagonal of a 3 by 3 block, so the child starts unrotated
        // and at scale 1.
        made->record.placement[0] = made->record.placement[4] = made->record.placement[8] = 1.0f;
        // The object is built from a pointer to the record. Both live in one TestObject, so they
        // are kept and freed together.
        made->object = std::make_unique<goGameObject>(reinterpret_cast<const svrClientParm*>(&made->record),
                                                      parent, nullptr);
        goGameObject* object = made->object.get();
        if (registered) EXPECT_TRUE(GameObjectPool_Register(object, apitest::kLevelPool, nullptr));
        // The move hands over only the owning pointer. The TestObject stays where it is, so the
        // raw pointer taken above remains good for the caller.
        children_.push_back(std::move(made));
        return object;
    }
    // Kept in creation order, which TearDown depends on.
    std::vector<std::unique_ptr<apitest::TestObject>> children_;
};

// Blackboards

std::string Entry(uint64_t key, uint8_t fill) {
    // One pickled entry is 32 bytes: the key in the first 8, lowest byte first, then 24 bytes of
    // fill. Entry(4, 1) is 04, seven zero bytes, then 24 times 01.
    std::string e(32, char(fill));
    for (int i = 0; i < 8; ++i) e[i] = char(key >> (8 * i));
    return e;
}

// Builds the 8-byte count, lowest byte first, followed by the entries. The count is passed
// separately from the entries so that a test can make the two disagree.
std::string Pickled(const std::vector<std::string>& entries, uint64_t count) {
    std::string s(8, '\0');
    for (int i = 0; i < 8; ++i) s[i] = char(count >> (8 * i));
    for (const std::string& e : entries) s += e;
    return s;
}

TEST_F(HierarchyTest, SetBlackboardSizeMakesOneBlackboardPerObject) {
    goGameObject* shrine = Spawn("goShrine");
    // The slot count is not simply the size asked for: 7 gives 10 slots, while 1 stays 1 and, in
    // the next test, 2 stays 2.
    EXPECT_EQ(LuaBlackboard_CapacityFor(7), 10u);
    EXPECT_EQ(LuaBlackboard_CapacityFor(1), 1u);
    // Accepted sizes run from 1 to 65536, and the two calls here sit just outside either end.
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
    // Each object gets two tables, own and shared, and both are sized from the same request: 7
    // asked, 10 slots each.
    EXPECT_EQ(pair->own->dictionary.SlotCount(), 10u);
    EXPECT_EQ(pair->shared->dictionary.SlotCount(), 10u);
    EXPECT_EQ(RunScoped("goShrine:SetBlackboardSize(3)"),
              "error: Object 'goShrine' already has a blackboard!");
    // The block outlives a full collection: the registry keeps it.
    lua_gc(L, LUA_GCCOLLECT, 0);
    // Writing to the table and reading it back after the collection uses the block's memory, so
    // this also checks that the pointers in the pair still hold.
    pair->own->dictionary.Insert(42, BlackboardValue{{1, 2, 3}, 7});
    EXPECT_EQ(pair->own->dictionary.Find(42)->link, 7u);
}

TEST_F(HierarchyTest, PickledBlackboardsRoundTripAndBadStringsAreRefused) {
    goGameObject* shrine = Spawn("goShrine");
    EXPECT_EQ(Run("return #goShrine:GetPickledBlackboard()"), "0") << "no blackboard: the empty string";
    EXPECT_EQ(Run("goShrine:UnpickleBlackboard('junk')"), "") << "no blackboard: nothing happens";
    ASSERT_EQ(RunScoped("goShrine:SetBlackboardSize(2)"), "");
    // This pointer is read again after the board has been emptied and refilled, so unpickling must
    // work on the existing table and not replace it.
    BlackboardTable* own = BlackboardMap_Get().Find(GameObjectId_Of(shrine))->own;
    ASSERT_EQ(own->dictionary.SlotCount(), 2u);
    // Keys 5 and 2 take the two slots. Key 0 is kept outside them, which is how a board with 2
    // slots holds three entries.
    own->dictionary.Insert(5, BlackboardValue{{9}, 11});
    own->dictionary.Insert(0, BlackboardValue{{8}, 12});
    own->dictionary.Insert(2, BlackboardValue{{7}, 13});
    // The key-0 entry first, then the slots in order (5 mod 2 = 1 behind 2 mod 2 = 0).
    ASSERT_EQ(Run("saved = goShrine:GetPickledBlackboard()\nreturn #saved"), "104");
    // Lua counts bytes from 1. Byte 1 is the low byte of the count (3), and the entries start at
    // 9, 41 and 73, each 32 further on, where the low byte of the key stands: 0, then 2, then 5.
    EXPECT_EQ(
        Run("return string.byte(saved, 1) .. ',' .. string.byte(saved, 9) .. ',' .. string.byte(saved, 41) "
            ".. ',' .. string.byte(saved, 73)"),
        "3,0,2,5");
    EXPECT_EQ(Run("goShrine:UnpickleBlackboard('')"), "");
    EXPECT_EQ(own->dictionary.Count(), 0u);
    // Key 0 is marked by a flag of its own, so the flag is checked as well as the count.
    EXPECT_EQ(own->dictionary.hasZeroKey, 0);
    // The strings can be compared byte for byte because entries are written in a fixed order,
    // whatever order they were inserted in.
    EXPECT_EQ(Run("goShrine:UnpickleBlackboard(saved)\nreturn goShrine:GetPickledBlackboard() == saved"),
              "true");
    EXPECT_EQ(own->dictionary.Find(5)->link, 11u);
    EXPECT_EQ(own->dictionary.Find(0)->link, 12u);

    // Each string breaks one rule. Seven bytes cannot hold the count, and 41 bytes is one past 8 +
    // 32. With 2 slots, three non-zero keys are too many, with or without a key-0 entry in front.
    // Key 0 is accepted only as the first entry, so a second one is refused for its place. The two
    // entries for key 4 differ in their fill, which shows that duplicates are judged by key alone.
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
        // The strings contain zero bytes, so they are pushed with their length and passed through
        // a global instead of being written into the script text.
        lua_pushlstring(L, c.text.data(), c.text.size());
        lua_setglobal(L, "bad");
        EXPECT_EQ(Run("goShrine:UnpickleBlackboard(bad)"),
                  std::string("error: UnpickleBlackboard: ") + c.why + " (goShrine)");
        // The board must still pickle to the saved bytes after a refusal, so a string has to be
        // checked in full before any entry is replaced. A failure found halfway through loading
        // would show here.
        EXPECT_EQ(Run("return goShrine:GetPickledBlackboard() == saved"), "true")
            << c.why << ": left unchanged";
    }
}

TEST_F(HierarchyTest, ABlackboardsBlockGoesWithItsObject) {
    goGameObject* shrine = Spawn("goShrine");
    goGameObject* bell = Spawn("goBell");
    ASSERT_EQ(RunScoped("goBell:SetBlackboardSize(4)"), "");
    // The id is taken while the bell exists, because the map is keyed by id and the object is gone
    // when the entry is looked up later.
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
    // The script reads a fixed number of positions instead of using #t, because the unregistered
    // child leaves a hole and Lua's length is not dependable for a table with holes. A hole or a
    // position past the end prints as a dash.
    const char* names = "local out = {}\n"
                        "for i = 1, %d do local o = t[i]; out[#out + 1] = o and o:GetName() or '-' end\n"
                        "return table.concat(out, ' ')";
    char script[256];
    std::snprintf(script, sizeof script, names, 5);
    // The four children sit at positions 1 to 4, last added first. The dash at 2 is goLoose, and
    // the one at 5 is the position past the end.
    EXPECT_EQ(Run(std::string("t = goShrine.Children\n") + script), "goC - goB goA -");
    std::snprintf(script, sizeof script, names, 7);
    // Depth first, parent before child, the tree reads goA, goA1, goA2, goB, goLoose, goC. The
    // table holds exactly the reverse, so descendants come before their own parent. The seventh
    // position is past the end.
    EXPECT_EQ(Run(std::string("t = goShrine.Descendants\n") + script), "goC - goB goA2 goA1 goA -");
    // Child is the first child added, which is the last one in the Children table.
    EXPECT_EQ(Run("return goShrine.Child:GetName()"), "goA");
    EXPECT_EQ(Run("return goShrine.Children[1].Child"), "nil");
}

TEST_F(HierarchyTest, CollectingMoreThan256ChildrenRaises) {
    goGameObject* shrine = Spawn("goShrine");
    // The children are unregistered, so no pool space is used. The limit counts the objects
    // walked, not the boxes made: the table has length 0 here, yet one more child makes the call
    // fail.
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
    // The script leaves out the first two letters of a name: 'shrinebell' finds goShrineBell and
    // '_rope' finds GO_Rope. Text without a star must match the whole remaining name, so 'Bell'
    // finds nothing although three names contain it. The search covers descendants only: 'Shrine*'
    // gives 1, for goShrineBell, and goShrine itself is not counted. FindGOsByName returns matches
    // in depth-first order, not reversed as Children and Descendants are.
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

// Sound emitters: clients of the sound type, sub-kind 2, that the sound server names.

TEST_F(HierarchyTest, SoundEmitterLookupsWalkTheEmittersInListOrder) {
    goGameObject* shrine = Spawn("goShrine");
    // Static because the hook below is a lambda without captures, turned into a plain function
    // pointer, and such a lambda cannot reach ordinary locals. It is cleared so that a repeated
    // run does not start with pointers to clients already freed.
    static std::map<const goClient*, const char*> names;
    names.clear();
    // Declared before the clients so that it is destroyed after them: each client is built from a
    // pointer to its parm.
    std::vector<std::unique_ptr<goAttachmentClientParm>> parms;
    std::vector<std::unique_ptr<goAttachmentClient>> clients;
    const auto add = [&](const char* name, uint8_t subKind = kGoClientSubKindMain) {
        parms.push_back(std::make_unique<goAttachmentClientParm>());
        parms.back()->typeWord = kGoClientTypeSound | (uint32_t(subKind) << kSvrKindShift);
        parms.back()->animChannelFirst = 0xFFFF;
        clients.push_back(std::make_unique<goAttachmentClient>(parms.back().get(), shrine));
        // Counted after the push, so the indices run from 1 and no two clients share one.
        clients.back()->clientIndex = static_cast<int16_t>(clients.size()); // its sub-object id's index
        names[clients.back().get()] = name;
        return clients.back().get();
    };
    goSeamHooks hooks{};
    // The hook's answer decides what counts as an emitter. A null pointer, for an unknown client
    // or one added with nullptr, means it is none; an empty string means an emitter that has no
    // name, which is still listed.
    hooks.emitterName = [](const goClient* c) {
        const auto at = names.find(c);
        return at != names.end() ? at->second : nullptr;
    };
    goSeams_Install(&hooks);
    EXPECT_EQ(Run("return #goShrine.SoundEmitters"), "0") << "none yet";
    goClient* chime = add("Chime");
    add(nullptr);       // a sound client that is no emitter
    // This one does have a name, so only its sub-kind keeps it out of the results.
    add("Listener", 1); // another sub-kind
    goClient* chimeLow = add("ChimeLow");
    goClient* unnamed = add(""); // an emitter without a name
    // The box a script got back, as the client it stands for.
    const auto got = [&](const std::string& script) -> goClient* {
        const int base = lua_gettop(L);
        if (luaL_loadstring(L, script.c_str()) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
            ADD_FAILURE() << lua_tostring(L, -1);
            lua_settop(L, base);
            return nullptr;
        }
        // Converted before the stack is cut back, while the stack still keeps the box from being
        // collected.
        goClient* client = LuaToObjectArg(L, -1);
        lua_settop(L, base);
        return client;
    };
    EXPECT_EQ(got("return goShrine:FindSingleSoundEmitterByName('chime*')"), chime)
        << "the first in list order";
    EXPECT_EQ(got("return goShrine:FindSingleSoundEmitterByName('CHIMELOW')"), chimeLow) << "case ignored";
    EXPECT_EQ(got("return goShrine:FindSingleSoundEmitterByName('*')"), chime);
    EXPECT_EQ(Run("return goShrine:FindSingleSoundEmitterByName('Listener')"), "")
        << "not an emitter: no value";
    EXPECT_EQ(Run("return goShrine:FindSingleSoundEmitterByName()"),
              "error: bad argument #1 to 'FindSingleSoundEmitterByName' (string expected, got no value)");
    // Five clients were added, but the one the hook gives no name for and the one with sub-kind 1
    // are left out.
    EXPECT_EQ(Run("return #goShrine.SoundEmitters"), "3");
    EXPECT_EQ(got("return goShrine.SoundEmitters[1]"), chime);
    EXPECT_EQ(got("return goShrine.SoundEmitters[2]"), chimeLow);
    EXPECT_EQ(got("return goShrine.SoundEmitters[3]"), unnamed);
    EXPECT_EQ(Run("return goShrine.SoundEmitters[1] == goShrine:FindSingleSoundEmitterByName('Chime')"),
              "true")
        << "one box per emitter";
    // The clients go while the shrine and the hook are both still in place. The hook table is a
    // local of this test, so it is uninstalled before the test returns.
    clients.clear();
    goSeams_Install(nullptr);
}

// Save flags

TEST_F(HierarchyTest, SaveFlagsActAtOnceAndKeepToTheLevelPools) {
    goGameObject* shrine = Spawn("goShrine");
    goGameObject* engine = Spawn("goEngine", apitest::kEnginePool);
    // Run is enough in this test, with no scope end to wait for, since these calls change the
    // object directly and queue nothing.
    EXPECT_EQ(Run("goEngine:SetSaveRequired()"), "");
    EXPECT_EQ(engine->saveWordB, 0u) << "pools below 18 are never saved";
    EXPECT_EQ(Run("goShrine:SetSaveRequired()"), "");
    // Only the low seven bits are compared, so the checks do not depend on what the higher bits of
    // the word hold.
    EXPECT_EQ(shrine->saveWordB & 0x7Fu, 3u) << "bits 0 and 1";
    EXPECT_EQ(Run("goShrine:ClearSaveRequired()"), "");
    EXPECT_EQ(shrine->saveWordB & 0x7Fu, 0u);
    EXPECT_EQ(Run("goShrine:SetInhibitSave() goShrine:SetSaveRequired()"), "");
    EXPECT_EQ(shrine->saveWordB & 0x7Fu, 0u) << "inhibited";
    // Lifting the inhibition is followed by a fresh SetSaveRequired, because the request made
    // while inhibited left no mark behind.
    EXPECT_EQ(Run("goShrine:ClearInhibitSave() goShrine:SetSaveRequired()"), "");
    EXPECT_EQ(shrine->saveWordB & 0x7Fu, 3u);
    goGameObject* a = ChildOf(shrine, "goA");
    goGameObject* a1 = ChildOf(a, "goA1");
    // The shrine enters this call with its save bits at 3, so the last check can see them being
    // dropped. The exclusion covers the object it is called on as well as its child and
    // grandchild.
    EXPECT_EQ(Run("goShrine:InhibitSaveRecursive()"), "");
    for (goGameObject* o : {shrine, a, a1}) EXPECT_TRUE(GoSave_IsExcluded(o)) << o->GetName();
    EXPECT_EQ(shrine->saveWordB & 0x7Fu, 0u) << "its marks forgotten";
}

// Local position and scale

TEST_F(HierarchyTest, LocalScaleKeepsTheRotationTheRowsGive) {
    // The scale replaces the length of each row instead of multiplying it: rows of length 5 with
    // scale 1 come out with length 1. Each component applies to its whole row, so with x at (0, 1,
    // 0) and scale (3, 1, 2) the x row becomes (0, 3, 0). The 9 in the first case is the fourth
    // float of a scale, which has no effect.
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
        // The fourth row is a translation of (4, 5, 6), checked at the end of the loop to be
        // untouched by the rescaling.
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
    // Pool -1 leaves this object unregistered, so a request built for it has no handle to store.
    goGameObject* loose = Spawn("goLoose", -1);
    RequestQueue* queue = LuaNewFrameRequestQueue();
    ASSERT_NE(queue, nullptr);
    queue->Push(SetLocalPositionRequest(shrine, Vec4_Set(1, 2, 3, 0.5f)));
    // The scale is queued after the position and must rewrite only the first three rows, so the
    // translation set before it is still there afterwards.
    queue->Push(SetLocalScaleRequest(shrine, Vec4_Set(2, 3, 4, 7)));
    EXPECT_EQ(SetLocalPositionRequest(loose, Vec4_Zero()).target, 0u) << "no registered handle";
    SetLocalPositionRequest sub(shrine, Vec4_Set(9, 9, 9, 1));
    // The extra bit turns the object's handle into that of something below it. This request runs
    // last, so if it were applied to the whole object the translation would read 9, 9, 9 and not
    // 1, 2, 3.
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
    // A request stores a handle, not a pointer, and looks it up when it runs. That is why it can
    // be queued first and still be run after the shrine has been destroyed.
    const SetLocalPositionRequest gone(shrine, Vec4_Set(7, 7, 7, 1));
    later->Push(gone);
    Destroy(shrine);
    later->ExecuteAll(&context);
}

TEST_F(HierarchyTest, AMoveSystemRequestStartsFromItsDefaults) {
    RequestQueue* queue = LuaNewFrameRequestQueue();
    // Push returns a pointer to the copy held in the queue. The test fills in that copy further
    // down, after pushing.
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
    // Static so that the executor, a lambda without captures, can add to it.
    static int ran = 0;
    LuaModifyMoveSystem_SetExecutor([](const ModifyMoveSystemRequest& r) { ran += r.commandValue; });
    // Set on the queued request after the push. The executor reading 5 shows that the returned
    // pointer and the request that runs are the same one.
    move->commandValue = 5;
    RequestContext context;
    queue->ExecuteAll(&context);
    LuaModifyMoveSystem_SetExecutor(nullptr);
    EXPECT_EQ(ran, 5);
}

TEST_F(HierarchyTest, TheMoveSyncSetupReturnsToItsDefaults) {
    ModifyMoveSystemRequest request;
    // Every field is first given a value unlike its default, so the checks cannot pass on what the
    // constructor left there.
    request.sync.frame = Mat44_FromRows(Vec4_UnitY(), Vec4_UnitX(), Vec4_UnitZ(), Vec4_Set(1, 2, 3, 1));
    int reference = 0;
    request.sync.reference = &reference;
    request.sync.index = 4;
    // The reserved bytes are filled with a pattern because the reset has to clear them too, not
    // just the named fields.
    for (uint8_t& b : request.sync.reserved) b = 0xAB;
    MoveParams_InitDefaults(&request.sync);
    EXPECT_TRUE(Mat44_IsIdentity(request.sync.frame));
    EXPECT_EQ(request.sync.reference, nullptr);
    EXPECT_EQ(request.sync.index, -1);
    for (uint8_t b : request.sync.reserved) EXPECT_EQ(b, 0);
}

} // namespace

namespace {

// Parenting

Vec4 WorldAt(goGameObject* object) {
    Mat44 world;
    // The world matrix includes the placement of the owners above. Its fourth row is the position.
    object->transform.GetWorldMatrix(&world);
    return world.r[3];
}

void PlaceAt(goGameObject* object, float x, float y, float z) {
    // The position is relative to the owner, if there is one. The row is written directly into the
    // local matrix, so the node has to be touched by hand afterwards for the world matrix to
    // follow.
    object->transform.local.r[3] = Vec4_Set(x, y, z, 1);
    object->transform.node.Touch();
}

TEST_F(HierarchyTest, AddChildKeepsTheWorldPlacementOrResetsItForChildrenWithAndWithoutOwners) {
    goGameObject* shrine = Spawn("goShrine");
    PlaceAt(shrine, 10, 0, 0);
    goGameObject* old = Spawn("goOld");
    PlaceAt(old, 0, 5, 0);
    // Without reset the world position is kept and the local one is worked out again: a bell at
    // (1, 2, 3) moved under the shrine at (10, 0, 0) gets the local position (-9, 2, 3). With
    // reset the child lands on its new parent, so the old position and old owner no longer matter
    // and both cases give (10, 0, 0).
    const struct {
        bool owned;
        bool reset;
        float x, y, z; // the child's world position afterwards
    } cases[] = {
        {false, false, 1, 2, 3},
        {false, true, 10, 0, 0},
        {true, false, 1, 7, 3}, // (1, 2, 3) under the old owner at (0, 5, 0)
        {true, true, 10, 0, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        char name[32];
        std::snprintf(name, sizeof name, "goBell%d", n++);
        goGameObject* bell = c.owned ? ChildOf(old, name) : Spawn(name);
        PlaceAt(bell, 1, 2, 3);
        // The box is put into a global by hand, so one script text serves spawned bells and bells
        // made by ChildOf alike.
        LuaPushGameObjectHandle(L, bell);
        lua_setglobal(L, "bell");
        // The reset flag is the third argument, so the second has to be passed as nil to reach it.
        EXPECT_EQ(RunScoped(c.reset ? "goShrine:AddChild(bell, nil, 1)" : "goShrine:AddChild(bell)"), "");
        const std::string what = std::string(c.owned ? "owned" : "loose") + (c.reset ? ", reset" : "");
        EXPECT_EQ(bell->owner, shrine) << what;
        EXPECT_EQ(bell->Parent(), shrine) << what;
        ExpectRow(WorldAt(bell), c.x, c.y, c.z, what.c_str());
    }
    EXPECT_EQ(Run("return #goShrine.Children"), "4");
    EXPECT_EQ(Run("return goOld.Child"), "nil") << "the owned ones left their old owner";
    EXPECT_EQ(Run("goShrine:AddChild(1)"),
              "error: bad argument #1 to 'AddChild' (Expected child game object)");
    // Both messages say #1 but mean different arguments. In a call with a colon Lua does not count
    // the object itself, so the child is #1; here, with a dot, the 1 stands in the object's own
    // place.
    EXPECT_EQ(Run("goShrine.AddChild(1, goOld)"),
              "error: bad argument #1 to 'AddChild' (Expected parent game object)");
}

TEST_F(HierarchyTest, UnparentKeepsTheWorldPlacementAndRunsBeforeALaterAddChild) {
    goGameObject* shrine = Spawn("goShrine");
    PlaceAt(shrine, 10, 0, 0);
    // The missing parent is reported at the call itself, not when the queue runs.
    EXPECT_EQ(Run("goShrine:Unparent()"), "error: GameObject goShrine has no parent.");
    goGameObject* bell = ChildOf(shrine, "goShrineBell");
    PlaceAt(bell, 1, 2, 3);
    LuaPushGameObjectHandle(L, bell);
    lua_setglobal(L, "bell");
    EXPECT_EQ(RunScoped("bell:Unparent()"), "");
    EXPECT_EQ(bell->owner, nullptr);
    EXPECT_EQ(bell->Parent(), nullptr);
    // Under the shrine the local (1, 2, 3) gave the world position (11, 2, 3). With no owner left,
    // that same world position has to come from the local matrix alone.
    ExpectRow(WorldAt(bell), 11, 2, 3, "kept");
    EXPECT_EQ(Run("return goShrine.Child"), "nil");
    // Both run, in call order: the bell ends under the shrine again, where it was.
    ASSERT_EQ(RunScoped("goShrine:AddChild(bell)"), "");
    // Both requests wait for the end of the scope, so the bell still hangs under the shrine when
    // the script calls AddChild. That call must be queued all the same and run second: dropped or
    // run first, it would leave the bell without an owner.
    EXPECT_EQ(RunScoped("bell:Unparent()\ngoShrine:AddChild(bell)"), "");
    EXPECT_EQ(bell->owner, shrine);
    ExpectRow(WorldAt(bell), 11, 2, 3, "kept twice");
}

TEST_F(HierarchyTest, ClonePoseTakesOneOfTwoHundredSlots) {
    goClonePose_ConstructTable();
    // The table is constructed and reset before any object can ask for a slot, so the count starts
    // from 0.
    goClonePose_ResetTable();
    Spawn("goSource");
    // A number where an object is expected is ignored without an error, and no slot is taken.
    EXPECT_EQ(RunScoped("goSource:ClonePose(7)"), "") << "no source: nothing";
    EXPECT_EQ(goClonePose_InUse(), 0);
    std::string script;
    // Names run from goStatue0 to goStatue200, 201 in all, one more than there are slots. The
    // calls are gathered into one script so that they run in one scope.
    for (int i = 0; i < 201; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "goStatue%d", i);
        Spawn(name);
        script += std::string(name) + ":ClonePose(goSource)\n";
    }
    EXPECT_EQ(RunScoped(script), "");
    EXPECT_EQ(goClonePose_InUse(), 200) << "the 201st finds no slot";
    // The statue that got no slot is still an ordinary object that answers its methods.
    EXPECT_EQ(Run("return goStatue200:IsCreature()"), "false");
    objects_.clear(); // the objects let their slots go before the table does
    goClonePose_DestroyTable();
}

// Destruction

struct DestroySeen {
    goGameObject* ai = nullptr;
    goGameObject* vehicle = nullptr;
    goGameObject* arrow = nullptr;
    goGameObject* pending = nullptr;
    std::vector<std::string> calls;
};
DestroySeen g_seen;

void Note(const char* what, goGameObject* object) {
    g_seen.calls.push_back(std::string(what) + " " + object->GetName());
}

TEST_F(HierarchyTest, DestroyTakesTheFirstRuleThatApplies) {
    LuaGameObjectLifeServices life{};
    // The comma first records the call, then returns whether this is the object the rule is for.
    // Returning true ends the destruction there.
    life.removeAiCreature = [](goGameObject* o) { return Note("ai", o), o == g_seen.ai; };
    life.detachHeldThrowable = [](goGameObject* o) { Note("throwable", o); };
    life.vehicleDriven = [](goGameObject* o) { return o == g_seen.vehicle; };
    life.releaseArrow = [](goGameObject* o) { return o == g_seen.arrow; };
    life.spawnQueueMarkDestroyed = [](goGameObject* o) { return o == g_seen.pending; };
    LuaGameObjectLifeServices_Set(&life);
    g_seen = {};
    g_seen.ai = Spawn("goAi");
    g_seen.vehicle = Spawn("goSeat");
    // Only the driven vehicle listens for events, so the event entry in its list shows that
    // Destroy sent it a message and left the object in place.
    g_seen.vehicle->eventCallback = [](goGameObject* o, const bhvrEvent& e, void*) {
        g_seen.calls.push_back("event " + std::to_string(e.number) + " " + o->GetName());
    };
    g_seen.arrow = Spawn("goArrow");
    g_seen.pending = Spawn("goPending");
    goGameObject* effect = Spawn("goEffect");
    // A minimal controller of the effect kind. Having it bound is what makes Destroy treat the
    // object as an effect.
    struct Effect : goGameObjectController {
        explicit Effect(goGameObject* o) { Bind(o, kGoControllerEffect); }
    } controller(effect);
    goGameObject* plain = Spawn("goPlain");
    // The lists show the order of the steps. The AI service is asked first, and when it accepts,
    // the held throwable is not touched. For the others the throwable is detached before the
    // remaining rules are tried, even when the object is then kept. Only the plain object, which
    // matches no rule, loses its id.
    const struct {
        goGameObject* object;
        bool released;
        const char* calls;
    } cases[] = {
        {g_seen.ai, false, "ai goAi"},
        {g_seen.vehicle, false, "ai goSeat,throwable goSeat,event 108 goSeat"},
        {g_seen.arrow, false, "ai goArrow,throwable goArrow"},
        {effect, false, "ai goEffect,throwable goEffect"},
        {g_seen.pending, false, "ai goPending,throwable goPending"},
        {plain, true, "ai goPlain,throwable goPlain"},
    };
    for (const auto& c : cases) {
        g_seen.calls.clear();
        // Taken before the script runs, since afterwards the id may no longer lead to an object.
        const uint64_t id = GameObjectId_Of(c.object);
        EXPECT_EQ(RunScoped(std::string(c.object->GetName()) + ":Destroy()"), "");
        std::string calls;
        for (const std::string& s : g_seen.calls) calls += (calls.empty() ? "" : ",") + s;
        EXPECT_EQ(calls, c.calls) << c.object->GetName();
        EXPECT_EQ(GameObjectId_Resolve(id) == nullptr, c.released) << c.object->GetName();
    }
    // The controller is a local of this test while the effect object lives on, so the tie between
    // them is cut before the controller goes.
    controller.Unbind();
    EXPECT_STREQ(DestroyRequest(plain, "cannot get Lua stack in gold").callerContext,
                 "cannot get Lua stack in gold");
    LuaGameObjectLifeServices_Set(nullptr);
}

TEST_F(HierarchyTest, OnlyASpawnedObjectHasASpawner) {
    goGameObject* shrine = Spawn("goShrine");
    goGameObject* bell = Spawn("goBell");
    // Static so that the service function, a lambda without captures, can compare against them.
    static uint64_t s_bell = 0, s_shrine = 0;
    s_bell = GameObjectId_Of(bell);
    s_shrine = GameObjectId_Of(shrine);
    EXPECT_EQ(Run("return goBell:GetParentGameObjectForSpawnedGameObject()"),
              "error: invalid parent game object for spawned game object");
    LuaGameObjectLifeServices life{};
    // An id of 0 means nobody asked for the spawn. The shrine gets it and raises the same error as
    // when no service is installed.
    life.spawnRequester = [](uint64_t id) { return id == s_bell ? s_shrine : 0; };
    LuaGameObjectLifeServices_Set(&life);
    EXPECT_EQ(Run("return goBell:GetParentGameObjectForSpawnedGameObject() == goShrine"), "true");
    EXPECT_EQ(Run("return goShrine:GetParentGameObjectForSpawnedGameObject()"),
              "error: invalid parent game object for spawned game object");
    LuaGameObjectLifeServices_Set(nullptr);
}

} // namespace

namespace {

TEST_F(HierarchyTest, JointMethodsNeedASkeletonAndAnIndexInRange) {
    goGameObject* head = Spawn("goHead");
    Spawn("goRock");
    tools::anim::SkeletonDesc d;
    // Two joints: a root without a parent (-1) and one placed 1 along y below it. The range in the
    // messages, (0,2), leaves out its upper end, so 0 and 1 are accepted and 2 is refused.
    d.joints = {{"Top", -1}, {"Neck", 0, {0, 1, 0}}};
    apitest::TestSkeleton bones(head, d);
    // The callback name is the third argument after the object, which is the number the message
    // gives when it is missing. The second argument is less strict: a plain 7 in place of a vector
    // raises nothing.
    const struct {
        const char* script;
        const char* result;
    } cases[] = {
        {"goRock:ShowJoint(0)", "error: Game Object goRock has no joint skeleton."},
        {"goHead:HideJoint(2)", "error: Joint index 2 is out of range for game object goHead (0,2)"},
        {"goHead:HideJoint(-1)", "error: Joint index -1 is out of range for game object goHead (0,2)"},
        {"goHead:SetJointDirection(1, Vector.New(1, 0, 0))",
         "error: bad argument #3 to 'SetJointDirection' (string expected, got no value)"},
        {"goHead:HideJoint(1)", ""},
        {"goHead:SetJointDirection(1, 7, 'OnTurned')", ""},
        {"return goHead:IsModelShown()", "false"},
        {"goRock:HideBreakable()",
         "error: calling 'HideBreakable' on bad self (GameObject is not a breakable)"},
    };
    for (const auto& c : cases) EXPECT_EQ(RunScoped(c.script), c.result) << c.script;
}

// Blackboard boxes

TEST_F(HierarchyTest, APrivateBlackboardBoxHoldsTheObjectsIdUnderItsClass) {
    goGameObject* shrine = Spawn("goShrine");
    const uint64_t id = GameObjectId_Of(shrine);
    ASSERT_EQ(Run("board = goShrine:GetPrivateBlackboard()\nreturn type(board)"), "userdata");
    lua_getglobal(L, "board");
    // Reads the raw words of the box directly, so this test is tied to how a box is laid out in
    // memory.
    auto* body = static_cast<const LuaBoxBody*>(lua_touserdata(L, -1));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(LuaBox_Decode(body), &g_LuaClassPrivateBlackboard) << "the check word names the class";
    EXPECT_EQ(body->word1, id);
    // This pushes the box's metatable and the next line pushes the one registered for the class,
    // so positions -1 and -2 are the pair to compare.
    ASSERT_TRUE(lua_getmetatable(L, -1));
    lua_rawgetp(L, LUA_REGISTRYINDEX, &g_LuaClassPrivateBlackboard);
    EXPECT_TRUE(lua_rawequal(L, -1, -2)) << "the class metatable, built on first use";
    lua_settop(L, 0);
    // Two calls give two boxes that do not compare equal, so scripts cannot use == to tell whether
    // two boards belong to the same object. A wrong argument gives nil here, where GetBlackboard
    // below raises an error.
    const struct {
        const char* script;
        const char* result;
    } cases[] = {
        {"return goShrine:GetPrivateBlackboard() == goShrine:GetPrivateBlackboard()", "false"},
        {"return goShrine.GetPrivateBlackboard(7)", "nil"},
        {"return goShrine.GetPrivateBlackboard(nil)", "nil"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.script), c.result) << c.script;
    Destroy(shrine);
    // The script's global still holds its old box after the object is gone, so the method can be
    // called and has to cope with an id that leads nowhere.
    EXPECT_EQ(Run("return goShrine:GetPrivateBlackboard()"), "nil") << "the id no longer resolves";
}

void PushBoardName(lua_State* L, goGameObject* object) {
    // Leaves exactly one value on the stack, which becomes the result of GetBlackboard.
    lua_pushfstring(L, "board of %s", object->GetName());
}

TEST_F(HierarchyTest, GetBlackboardPushesTheBoxTheCreatureApiMakes) {
    Spawn("goShrine");
    // Without the service the method returns one nil, not an empty result, which the select('#')
    // case tells apart.
    const struct {
        bool service;
        const char* script;
        const char* result;
    } cases[] = {
        {false, "return goShrine:GetBlackboard()", "nil"},
        {false, "return select('#', goShrine:GetBlackboard())", "1"},
        {true, "return goShrine:GetBlackboard()", "board of goShrine"},
        {true, "return goShrine.GetBlackboard(7)", "error: Failed to unbox argument 1"},
    };
    for (const auto& c : cases) {
        LuaGameObjectLifeServices life{};
        if (c.service) life.pushBlackboard = &PushBoardName;
        LuaGameObjectLifeServices_Set(&life);
        // Only as many characters as the expected text has are compared, so anything that follows
        // it in an error message is not checked.
        EXPECT_EQ(Run(c.script).substr(0, std::strlen(c.result)), c.result) << c.script;
    }
    LuaGameObjectLifeServices_Set(nullptr);
}

// Dynamic parenting

const goGameObject* g_dynamic = nullptr;
bool IsDynamic(const goGameObject* object) {
    return object == g_dynamic;
}

TEST_F(HierarchyTest, DynamicParentingIsLookedForBelowTheAncestorOnly) {
    goGameObject* shrine = Spawn("goShrine");
    Spawn("goRock");
    goGameObject* frame = ChildOf(shrine, "goFrame");
    goGameObject* tongue = ChildOf(frame, "goTongue");
    // The scripts refer to these two by name, so their boxes are stored as globals here.
    for (goGameObject* o : {frame, tongue}) {
        LuaPushGameObjectHandle(L, o);
        lua_setglobal(L, o->GetName());
    }
    const char* kAsk = "return goTongue:IsDescendantDynamicallyParentedTo(goShrine)";
    // The search starts at the descendant and stops before the ancestor. From goTongue to goShrine
    // it looks at goTongue and goFrame; from goTongue to goFrame it looks at goTongue alone, so a
    // mark on goFrame gives false there. If the ancestor is never met the call raises an error,
    // and an object does not count as its own descendant.
    const struct {
        const goGameObject* dynamic;
        const char* script;
        const char* result;
    } cases[] = {
        {nullptr, kAsk, "false"},
        {frame, kAsk, "true"},
        {tongue, kAsk, "true"},  // the descendant itself counts
        {shrine, kAsk, "false"}, // the ancestor does not
        {tongue, "return goTongue:IsDescendantDynamicallyParentedTo(goFrame)", "true"},
        {frame, "return goTongue:IsDescendantDynamicallyParentedTo(goFrame)", "false"},
        {nullptr, "return goShrine:IsDescendantDynamicallyParentedTo(goTongue)",
         "error: Passed descendant (goShrine) isn't actually a descendant of the parent."},
        {nullptr, "return goTongue:IsDescendantDynamicallyParentedTo(goRock)",
         "error: Passed descendant (goTongue) isn't actually a descendant of the parent."},
        {nullptr, "return goTongue:IsDescendantDynamicallyParentedTo(goTongue)",
         "error: Passed descendant (goTongue) isn't actually a descendant of the parent."},
        {nullptr, "return goTongue:IsDescendantDynamicallyParentedTo(5)",
         "error: Failed to unbox argument 2"},
    };
    for (const auto& c : cases) {
        g_dynamic = c.dynamic;
        LuaGameObjectLifeServices life{};
        life.dynamicallyParented = &IsDynamic;
        LuaGameObjectLifeServices_Set(&life);
        EXPECT_EQ(Run(c.script).substr(0, std::strlen(c.result)), c.result) << c.script;
    }
    LuaGameObjectLifeServices_Set(nullptr);
    // The same mark gave true in the table above, so the false that follows can only come from the
    // missing service.
    g_dynamic = frame;
    EXPECT_EQ(Run(kAsk), "false") << "without the flag's service nothing is dynamically parented";
    g_dynamic = nullptr;
}

} // namespace
