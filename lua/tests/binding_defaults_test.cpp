// The bound data types as scripts build and test them: New's default values and init tables
// over them, the struct and pointer box tests, Is<Field> by the field's width, keyed-list
// search over breadth-first trees, and the modules published into _LOADED.
#include "core/reflection/half_float.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema.h"
#include "framework/script/code_side_classes.h"
#include "framework/script/data_type_classes.h"
#include "lua/binding/lua_dc_methods.h"
#include "lua/lua_api.h"
#include "lua/lua_binding.h"
#include "lua/lua_box.h"
#include "lua/lua_dc_accessors.h"
#include "lua/lua_root_namespaces.h"
#include "lua/lua_server.h"
#include "lua/tests/lua_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The static local runs the lambda on the first call only, so every test in the process shares one
// registration, whichever test comes first. The types are registered last, once the schema and its
// field index are in place.
void RegisterOnce() {
    static const bool done = [] {
        LuaCodeSideClasses_Register();
        dc::InstallSchema();
        dc::BuildFieldIndex();
        LuaDataTypes_Register();
        return true;
    }();
    (void)done;
}

class BoundTypesTest : public ::testing::Test, protected luatest::BareVM {
protected:
    // The process-wide registration comes first; the rest is repeated for each test, because
    // TearDown closes the VM and unregisters the root namespaces. The modules go in last, since
    // they need an open L.
    void SetUp() override {
        RegisterOnce();
        LuaRootNamespaces_Register();
        LuaRegisterGameClasses();
        OpenVM();
        LuaRegisterCodeSideModules(L);
    }
    // Undoes SetUp in reverse: the VM closes while the root namespaces are still registered.
    void TearDown() override {
        CloseVM();
        LuaRootNamespaces_Unregister();
    }

    // The record of the struct box a script leaves in global "x".
    const unsigned char* Made(const std::string& script, const char* type) {
        // Storing the box in global "x" keeps it from the garbage collector while the test reads
        // the record. The next call overwrites "x", so a returned pointer is only good until then.
        EXPECT_EQ(RunScript("x = " + script + "; return x ~= nil"), "true") << script;
        lua_getglobal(L, "x");
        const LuaClassDesc* desc = LuaDataTypes_Find(type, kLuaClassDcStruct);
        void* block = lua_touserdata(L, -1);
        // The block outlives the pop because global "x" still refers to it.
        lua_pop(L, 1);
        EXPECT_NE(desc, nullptr);
        // The record follows a header of kLuaDcStructHeader bytes inside the block. If the script
        // left no userdata, lua_touserdata gives null and so does this method; the EXPECTs above
        // do not stop the test, so a caller may see that null.
        return block == nullptr ? nullptr : static_cast<const unsigned char*>(block) + kLuaDcStructHeader;
    }
};

// A missing field is reported but still returned as null, since an ASSERT cannot be used in a
// function that returns a value. Nested fields are named by their path, such as "TweenIn::Time".
const dc::FieldDesc* Field(const char* type, const char* name) {
    const dc::FieldDesc* field = dc::FindField(dc::FindType(type), name);
    EXPECT_NE(field, nullptr) << type << " " << name;
    return field;
}

// Reads at most 8 bytes into a zeroed value, so a narrower field arrives zero-extended: a 4-byte
// -1 reads as 0xFFFFFFFF and not as 64 set bits. Expected values must be cut to the same width
// before comparing.
uint64_t Bits(const unsigned char* record, const dc::FieldDesc* field) {
    uint64_t value = 0;
    std::memcpy(&value, record + field->offset, std::min<size_t>(field->size, 8));
    return value;
}

// The copy through memcpy avoids any alignment or aliasing trouble with a float inside a byte
// buffer.
float F32(const unsigned char* record, const dc::FieldDesc* field) {
    float value;
    std::memcpy(&value, record + field->offset, sizeof(value));
    return value;
}

// A default as the record stores it: f float, h half float, i integer of the field's width,
// s text, n name hash.
struct Default {
    // The schema's name, with "::" before a nested type. The test derives both the script path and
    // the bound name from it.
    const char* type;
    const char* field;
    char kind;
    // Used by the kinds f, h and i. A double cannot hold INT64_MAX exactly and rounds it up to
    // 2^63, which the integer case has to catch.
    double number;
    // Used by the kinds s and n, null for the others.
    const char* text;
};

// Each row builds a record with New() and no argument, then compares the stored bytes at the
// field's schema offset. The script's view of the values is checked only at the end, so a wrong
// accessor cannot hide a wrong default.
TEST_F(BoundTypesTest, NewStartsFromEachTypesDefaults) {
    const Default cases[] = {
        {"tCamera", "AngleOfView", 'f', 54.4321, nullptr},
        {"tCamera", "FStop", 'f', 8, nullptr},
        {"tCamera", "FocusDistance", 'f', 5, nullptr},
        {"tCamera", "StateFilter", 'i', 4094, nullptr},
        {"tCamera", "ID", 'i', 24, nullptr},
        {"tCamera", "TweenIn::Time", 'f', -1, nullptr},
        {"tCamera", "TweenIn::LengthIn", 'f', 1, nullptr},
        {"tCamera", "TargetFilter", 'i', 2, nullptr},
        {"tCamera", "Yaw", 'f', 0, nullptr},
        {"tBranch", "HitFlags", 'i', double(INT64_MAX), nullptr},
        {"tBranch", "PhaseValidity", 'i', 32767, nullptr},
        {"tBranch", "JoystickIntent", 'h', 0.7998046875, nullptr},
        {"tBranch", "Off", 'h', 1, nullptr},
        {"tBranch", "IgnoreFlags::IgnoreFlags", 'i', 16383, nullptr},
        {"tBranch", "MoveID", 'i', -1, nullptr},
        {"tCreature", "FX::IceFreezing::Freezing::ShakingOutSoundName", 's', 0, "SND_medusa-stoned-shakeout"},
        {"tCreature", "FX::LifeCycleFreezing::Freezing::UnfreezingSoundName", 's', 0, "SND_FLEECE_LP"},
        {"tCreature", "FX::Light::Tint::R", 'f', 1, nullptr},
        {"tCreature", "HealthMeter::Initial", 'f', 100, nullptr},
        {"tCreature", "HealthMeter::Max::Base", 'f', 10000, nullptr},
        {"tCreature", "HealthMeter::Min::LogEase", 'f', 4, nullptr},
        {"tCreature", "Joints::ZeroJoint", 'n', 0, "zeroJoint"},
        {"tCreature", "GOName", 'i', 0, nullptr},
        {"tSoldier", "DeathParameters::TemplateSymbol", 's', 0, ""},
        {"tSoldier", "DeathParameters::DeathEffectIndex", 'i', -1, nullptr},
        {"tSoldier", "InRangePromptName", 's', 0, "PB_R1BtnStatic"},
        {"tArrow", "Collision::BlockImpulse::Duration", 'h', 0.25, nullptr},
        {"tActionBeamAttack", "SourceJointDirection::Z", 'h', 1, nullptr},
        {"tThrowOutStatus", "Attachment", 'n', 0, "ATT_Axe"},
        {"tCreatureFX::tLight", "Tint::R", 'f', 1, nullptr},
    };
    for (const Default& c : cases) {
        // A nested type is bound under its inner name inside the outer type's namespace.
        std::string path = std::string("tweaks.") + c.type;
        // Only the first "::" is replaced, so one level of nesting is handled:
        // "tweaks.tCreatureFX::tLight" becomes "tweaks.tCreatureFX.tLight".
        if (const size_t at = path.find("::"); at != std::string::npos) path.replace(at, 2, ".");
        // Takes what follows the last colon, so "tCreatureFX::tLight" is looked up as "tLight",
        // while Field below still needs the full schema name.
        const char* bound = std::strrchr(c.type, ':') != nullptr ? std::strrchr(c.type, ':') + 1 : c.type;
        const unsigned char* record = Made(path + ".New()", bound);
        const dc::FieldDesc* field = Field(c.type, c.field);
        // Both helpers have already reported the failure; skipping the row lets the remaining rows
        // run.
        if (record == nullptr || field == nullptr) continue;
        SCOPED_TRACE(std::string(c.type) + "." + c.field);
        switch (c.kind) {
        case 'f':
            // The expected value is narrowed to float first. 54.4321 has no exact binary form, so
            // its double and its float differ and a comparison in double would fail.
            EXPECT_EQ(F32(record, field), static_cast<float>(c.number));
            break;
        case 'h':
            // Compared as bits, not as numbers. In the range 0.5 to 1 a half float steps by
            // 1/2048, so 0.7998046875, which is 1638/2048, is the nearest one to 0.8.
            EXPECT_EQ(Bits(record, field), HalfFromFloat(static_cast<float>(c.number)));
            break;
        case 'i': {
            const unsigned bits = field->size * 8;
            // Shifting a 64-bit value by 64 is undefined, hence the separate branch for 8-byte
            // fields. For a 4-byte field the mask is 0xFFFFFFFF, which turns an expected -1 into
            // what Bits returns.
            const uint64_t mask = bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
            // The table's double(INT64_MAX) is really 2^63, one past the largest int64_t, and
            // casting it would be undefined. Anything from 9.2e18 up is therefore taken to mean
            // INT64_MAX.
            const int64_t expected = c.number >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(c.number);
            EXPECT_EQ(Bits(record, field), static_cast<uint64_t>(expected) & mask);
            break;
        }
        case 's': {
            // A text field stores a pointer to its characters, so the 8 bytes read are turned back
            // into that pointer.
            const char* text = reinterpret_cast<const char*>(Bits(record, field));
            ASSERT_NE(text, nullptr);
            EXPECT_STREQ(text, c.text);
            break;
        }
        case 'n':
            // The record keeps only the hash of the name, so the expected text is hashed the same
            // way, ignoring case.
            EXPECT_EQ(Bits(record, field), StringHash64NoCase(c.text));
            break;
        }
    }
    // Scripts read the same values.
    RunCases({{"return tweaks.tCamera.New().AngleOfView == tweaks.tCamera.New({}).AngleOfView", "true"},
              {"return math.floor(tweaks.tCamera.New(nil).AngleOfView * 10000 + 0.5)", "544321"}});
}

// A field with a null flag names, through nullField, the separate field that holds the flag. The
// first loop expects each such flag to be 1 in a new record; the second expects six types to start
// with every byte zero.
TEST_F(BoundTypesTest, NullFlagsStartSetAndTheEmptyTypesStartZero) {
    // The numbers are how many flagged fields each type has. Without them the test would pass if
    // the schema lost its flags and the loop checked nothing.
    for (const auto& [type, expected] : {std::pair{"tCamera", 52}, std::pair{"tDeathParameters", 7}}) {
        const unsigned char* record = Made(std::string("tweaks.") + type + ".New()", type);
        const dc::TypeDesc* desc = dc::FindType(type);
        ASSERT_NE(desc, nullptr);
        int flags = 0;
        for (int32_t i = 0; i < desc->fieldCount; ++i) {
            // A type's fields lie side by side in the global table, starting at firstField.
            const dc::FieldDesc& field = dc::g_FieldTable[desc->firstField + i];
            // A negative index means the field has no null flag.
            if (field.nullField < 0) continue;
            ++flags;
            // nullField indexes the whole field table, so firstField is not added to it here.
            EXPECT_EQ(record[dc::g_FieldTable[field.nullField].offset], 1) << type << "." << field.name;
        }
        EXPECT_EQ(flags, expected) << type;
    }
    for (const char* type :
         {"tVector3", "tColor", "tRGBA16", "tPosition", "tMFXSwitches", "tCollisionEntity"}) {
        const unsigned char* record = Made(std::string("tweaks.") + type + ".New()", type);
        // Keeps at least one byte under the check even for a type whose schema size is zero.
        const size_t size = std::max<size_t>(dc::FindType(type)->size, 1);
        EXPECT_EQ(std::count(record, record + size, 0), static_cast<long>(size)) << type;
    }
}

// A key of the init table replaces one default and leaves the others as New set them.
TEST_F(BoundTypesTest, InitTablesWriteOverTheDefaultsByFullFlatOrNestedName) {
    const dc::FieldDesc* lengthIn = Field("tTween", "LengthIn");
    const dc::FieldDesc* lengthOut = Field("tTween", "LengthOut");
    // "Nothing" names no field of the type and is passed over without an error, since Made expects
    // the script to succeed.
    const unsigned char* tween = Made("tweaks.tTween.New({LengthIn = 2, Nothing = 5})", "tTween");
    EXPECT_EQ(F32(tween, lengthIn), 2.0f);
    EXPECT_EQ(F32(tween, lengthOut), 1.0f);

    const dc::FieldDesc* inLength = Field("tCamera", "TweenIn::LengthIn");
    const dc::FieldDesc* inTime = Field("tCamera", "TweenIn::Time");
    const dc::FieldDesc* angle = Field("tCamera", "AngleOfView");
    // The flat key joins the names along the path, the nested form gives a table for the inner
    // struct. Both reach TweenIn::LengthIn, and TweenIn::Time keeps its -1, so the nested table is
    // merged into the inner struct and does not replace it.
    for (const char* script :
         {"tweaks.tCamera.New({TweenInLengthIn = 3})", "tweaks.tCamera.New({TweenIn = {LengthIn = 3}})"}) {
        const unsigned char* camera = Made(script, "tCamera");
        EXPECT_EQ(F32(camera, inLength), 3.0f) << script;
        EXPECT_EQ(F32(camera, inTime), -1.0f) << script;
        EXPECT_EQ(F32(camera, angle), 54.4321f) << script;
    }
}

// The tests for a struct box and a pointer box are kept apart: each answers null for the other
// kind, even when the record type is the same.
TEST_F(BoundTypesTest, StructAndPointerTestsTakeOnlyTheirOwnBoxes) {
    dc::tCamera engineCamera{};
    LuaPushDcPointer(L, &engineCamera);
    lua_setglobal(L, "p");
    ASSERT_EQ(RunScript("s = tweaks.tCamera.New(); v = tweaks.tVector3.New(); return 1"), "1");
    // From here the stack holds the struct box at 1, the pointer box at 2 and the vector's struct
    // box at 3.
    lua_getglobal(L, "s");
    lua_getglobal(L, "p");
    lua_getglobal(L, "v");
    const LuaClassDesc* cameraPointer = LuaDcPointerClass<dc::tCamera>();
    EXPECT_NE(LuaTestDcStruct<dc::tCamera>(L, 1), nullptr);
    EXPECT_EQ(LuaTestDcPointer<dc::tCamera>(L, 1), nullptr);
    EXPECT_EQ(LuaTestDcStruct<dc::tCamera>(L, 2), nullptr);
    EXPECT_EQ(LuaTestDcPointer<dc::tCamera>(L, 2), &engineCamera);
    EXPECT_EQ(LuaTestPointerOfClass(L, 2, cameraPointer), &engineCamera);
    EXPECT_EQ(LuaTestPointerOfClass(L, 1, cameraPointer), nullptr);
    // The box at 3 holds a tVector3, so asking for a tColor fails in both forms: the class
    // decides, not the contents.
    EXPECT_EQ(LuaToDcPointer<dc::tColor>(L, 3), nullptr);
    EXPECT_EQ(LuaTestDcStruct<dc::tColor>(L, 3), nullptr);

    // ToSelf resolves both boxes; a light userdata holding a valid-looking tag passes nothing.
    lua_pushvalue(L, 2);
    // ToSelf reads index 1, so a copy of the pointer box goes to the bottom. The stack is now
    // pointer, struct, pointer, vector.
    lua_insert(L, 1);
    EXPECT_EQ(LuaStructBinding<dc::tCamera>::ToSelf(L), &engineCamera);
    EXPECT_EQ(LuaTestSelfPointerOfClass(L, cameraPointer), &engineCamera);
    // Index 3 is the original pointer box after the insert. The light userdata points at that
    // box's own block, so the tag behind it is genuine and only the Lua type of the value tells
    // the two apart.
    lua_pushlightuserdata(L, lua_touserdata(L, 3));
    lua_replace(L, 1);
    EXPECT_EQ(LuaStructBinding<dc::tCamera>::ToSelf(L), nullptr);
    lua_newtable(L);
    lua_replace(L, 1);
    EXPECT_EQ(LuaStructBinding<dc::tCamera>::ToSelf(L), nullptr);
    lua_settop(L, 0);

    // Engine code hands a filled struct box to a script; the script reads it as its own.
    dc::tTween* tween = LuaStructBinding<dc::tTween>::PushNewStruct(L);
    // The defaults are filled in here by an explicit call; the script then reads LengthIn as 1,
    // while LengthOut is overwritten next.
    LuaDcDefault(tween);
    // The bytes 00 00 40 40 are the little-endian float 0x40400000, which is 3.0.
    std::memcpy(reinterpret_cast<unsigned char*>(tween) + Field("tTween", "LengthOut")->offset,
                "\0\0\x40\x40", 4);
    lua_setglobal(L, "t");
    RunCases({{"return t.LengthOut", "3"},
              {"return t.LengthIn", "1"},
              {"return rawequal(t, tweaks.tTween.New())", "false"}});
}

// Is<Field> turns its argument into an integer and compares only as many low bits as the field is
// wide.
TEST_F(BoundTypesTest, IsComparesTheLowBitsOfTheFieldsWidth) {
    dc::tCamera camera{};
    // CameraType is one byte. 258 is 0x102 and -254 ends in the byte 0x02, so both match 2; 2.9 is
    // cut to 2, and a numeric string is converted first.
    reinterpret_cast<unsigned char*>(&camera)[Field("tCamera", "CameraType")->offset] = 2;
    LuaPushDcPointer(L, &camera);
    lua_setglobal(L, "cam");
    dc::tBranch branch{};
    // A two-byte value with both bytes set: 0x10102 matches once its upper bits are dropped, while
    // 2 matches only the low byte and must fail.
    const uint16_t pad = 0x0102;
    std::memcpy(reinterpret_cast<unsigned char*>(&branch) + Field("tBranch", "PadDown")->offset, &pad, 2);
    LuaPushDcPointer(L, &branch);
    lua_setglobal(L, "br");
    RunCases({
        {"return cam:IsCameraType(2)", "true"},
        {"return cam:IsCameraType(258)", "true"},
        {"return cam:IsCameraType(3)", "false"},
        {"return cam:IsCameraType(2.9)", "true"},
        {"return cam:IsCameraType('2.9')", "true"},
        {"return cam:IsCameraType(-254)", "true"},
        {"return cam:IsCameraType(1e300)", "false"},
        {"return br:IsPadDown(0x10102)", "true"},
        {"return br:IsPadDown(2)", "false"},
        {"return cam:IsCameraType('two')", "bad argument #1 to 'IsCameraType' (number expected, got string)"},
    });
}

// The search runs over a sorted tree laid out breadth-first, where the children of slot i are 2i+1
// and 2i+2, and returns the slot of the key or -1.
TEST(EytzingerFindKeyTest, FindsEveryKeyWithUnsignedComparesAndStopsAtAnEmptySlot) {
    std::vector<uint64_t> sorted;
    // 1023 keys make a full tree of ten levels. Adding i << 62 puts many keys at 2^63 or above,
    // where a signed comparison would order them wrongly.
    for (uint64_t i = 0; i < 1023; ++i)
        sorted.push_back(i * 0x0123456789abcdefULL + (i << 62)); // top bits vary
    std::sort(sorted.begin(), sorted.end());
    // A repeated key would have two valid slots, and the check of the returned index needs exactly
    // one.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    sorted.resize(std::min<size_t>(sorted.size(), 1023));
    std::vector<int32_t> order(sorted.size());
    // order[i] is the place in the sorted list of the key that goes into tree slot i. With three
    // keys, slots 0, 1 and 2 take the sorted keys 1, 0 and 2.
    BreadthFirst_Layout(static_cast<int32_t>(sorted.size()), order.data());
    std::vector<uint64_t> tree(sorted.size());
    for (size_t i = 0; i < tree.size(); ++i) tree[i] = sorted[size_t(order[i])];
    std::vector<uint64_t> entries(tree.size() * 2);
    // An entry is two words, value then key, so the keys sit at the odd positions; the values stay
    // zero.
    for (size_t i = 0; i < tree.size(); ++i) entries[2 * i + 1] = tree[i];
    const auto count = static_cast<int32_t>(tree.size());
    for (size_t i = 0; i < tree.size(); ++i)
        ASSERT_EQ(EytzingerFindKey(entries.data(), tree[i], count), int32_t(i));
    // sorted[0] is 0 and no key is 1, so this search runs off the bottom of the tree.
    EXPECT_EQ(EytzingerFindKey(entries.data(), sorted[0] + 1, count), -1);
    // A negative count is treated as an empty tree, and below it a null entry pointer also gives
    // -1.
    EXPECT_EQ(EytzingerFindKey(entries.data(), sorted[5], -4), -1);
    EXPECT_EQ(EytzingerFindKey(nullptr, sorted[5], count), -1);

    // An empty slot inside the tree hides what lies under it, and a search that reaches it stops.
    const size_t hole = 3;
    // The left child of slot 3 is slot 7, which can be reached only through slot 3.
    const uint64_t under = tree[2 * hole + 1];
    // A key with all bits set marks an empty slot.
    entries[2 * hole + 1] = ~uint64_t{0};
    EXPECT_EQ(EytzingerFindKey(entries.data(), under, count), -1);
    // Slot 2 is the root's right child, so the way to it never meets the emptied slot.
    EXPECT_EQ(EytzingerFindKey(entries.data(), tree[2], count), 2);
}

// A script passes a name, which is hashed without regard to case and searched for in the record's
// map.
TEST_F(BoundTypesTest, FindSearchesTheKeyedListByUpperCasedName) {
    // Three groups under "Left", "Right" and "12"; the tree holds them by unsigned key order.
    dc::tRagdollParameterGroup groups[3]{};
    const char* names[3] = {"Left", "Right", "12"};
    // The pairs compare by hash first, so sorting them gives the unsigned key order the tree
    // needs.
    std::vector<std::pair<uint64_t, dc::tRagdollParameterGroup*>> sorted;
    for (int i = 0; i < 3; ++i) sorted.push_back({StringHash64NoCase(names[i]), &groups[i]});
    std::sort(sorted.begin(), sorted.end());
    // Mirrors the map's entry: the value first, then the key. The initializer places the sorted
    // entries 1, 0, 2 breadth-first and ends with an empty slot.
    struct Entry {
        dc::tRagdollParameterGroup* value;
        uint64_t key;
    } entries[4] = {{sorted[1].second, sorted[1].first},
                    {sorted[0].second, sorted[0].first},
                    {sorted[2].second, sorted[2].first},
                    {nullptr, ~uint64_t{0}}};
    dc::tCreatureRagdollParameters ragdoll{};
    dc::Map<uint64_t, dc::tRagdollParameterGroup*> list;
    list.Set(entries, 4);
    const uint32_t offset = Field("tCreatureRagdollParameters", "AlternativeGroup")->offset;
    // The map object itself is copied into the record at the field's offset, which is why the copy
    // is repeated after the later Set.
    std::memcpy(reinterpret_cast<unsigned char*>(&ragdoll) + offset, &list, sizeof(list));
    LuaPushDcPointer(L, &ragdoll);
    lua_setglobal(L, "rag");
    // A record has one box per class in the VM, so these globals can be compared by rawequal with
    // what the finder returns. "12" is no Lua identifier and gets the name "twelve".
    for (int i = 0; i < 3; ++i) {
        LuaPushDcPointer(L, &groups[i]);
        lua_setglobal(L, names[i][0] == '1' ? "twelve" : names[i]);
    }
    EXPECT_EQ(LuaDcFindEntry(list, StringHash64NoCase("RIGHT")), &groups[1]);
    // The number 12 is found under the hash of the text "12".
    RunCases({
        {"return rawequal(rag:FindAlternativeGroupEntry('left'), Left)", "true"},
        {"return rawequal(rag:FindAlternativeGroupEntry('LEFT'), Left)", "true"},
        {"return rawequal(rag:FindAlternativeGroupEntry('Right'), Right)", "true"},
        {"return rawequal(rag:FindAlternativeGroupEntry(12), twelve)", "true"},
        {"return rag:FindAlternativeGroupEntry('Middle')", "nil"},
    });

    // A negative count from package data reads as an empty list.
    list.Set(entries, uint32_t(-3));
    std::memcpy(reinterpret_cast<unsigned char*>(&ragdoll) + offset, &list, sizeof(list));
    float numbers[1] = {7};
    dc::Array<float> angles;
    // The count becomes 0xFFFFFFFF, which is -1 as a signed number. The length must read 0 and
    // entry 1 nil although a number lies behind the pointer.
    angles.Set(numbers, uint32_t(-1));
    dc::tCollision collision{};
    std::memcpy(reinterpret_cast<unsigned char*>(&collision) +
                    Field("tCollision", "ImpulseCameraOverrideAngleList")->offset,
                &angles, sizeof(angles));
    LuaPushDcPointer(L, &collision);
    lua_setglobal(L, "col");
    RunCases({
        {"return rag:FindAlternativeGroupEntry('left')", "nil"},
        {"return col:GetImpulseCameraOverrideAngleListLength()", "0"},
        {"return col:GetImpulseCameraOverrideAngleListEntry(1)", "nil"},
    });
}

// These free functions need no VM, so the test has no fixture and must do the registration itself.
TEST(BoundTypeMethods, EngineFormsCountFromZeroAndTakeHashes) {
    RegisterOnce();
    dc::tCamera camera{};
    reinterpret_cast<unsigned char*>(&camera)[Field("tCamera", "CameraType")->offset] = 2;
    const char* effects[2] = {"Shake", nullptr};
    dc::Array<const char*> list;
    list.Set(effects, 2);
    std::memcpy(reinterpret_cast<unsigned char*>(&camera) + Field("tCamera", "Effect")->offset, &list,
                sizeof(list));
    EXPECT_TRUE(IsCameraType(camera, 258));
    EXPECT_FALSE(IsCameraType(camera, 3));
    EXPECT_EQ(GetEffectLength(camera), 2u);
    EXPECT_STREQ(GetEffectEntry(camera, 0), "Shake");
    // Index 1 is inside the list and holds a null; index 2 is past its end. Both answer null, so
    // only the length tells them apart.
    EXPECT_EQ(GetEffectEntry(camera, 1), nullptr);
    EXPECT_EQ(GetEffectEntry(camera, 2), nullptr);

    dc::tMFXSwitches switches{};
    const int16_t values[6] = {1, -2, 3, 4, 5, 6};
    std::memcpy(&switches, values, sizeof(values));
    EXPECT_EQ(GetSwitchListLength(switches), 6u);
    // For numbers the function returns a pointer to the element, which leaves null free to mean
    // out of range.
    EXPECT_EQ(*GetSwitchListEntry(switches, 1), -2);
    EXPECT_EQ(GetSwitchListEntry(switches, 6), nullptr);

    dc::tRagdollParameterGroup group{};
    struct {
        dc::tRagdollParameterGroup* value;
        uint64_t key;
    } entry = {&group, StringHash64NoCase("Arm")};
    dc::Map<uint64_t, dc::tRagdollParameterGroup*> keyed;
    // One entry is a tree with only a root; a key that differs ends the search at once.
    keyed.Set(&entry, 1);
    dc::tCreatureRagdollParameters ragdoll{};
    std::memcpy(reinterpret_cast<unsigned char*>(&ragdoll) +
                    Field("tCreatureRagdollParameters", "AlternativeGroup")->offset,
                &keyed, sizeof(keyed));
    EXPECT_EQ(FindAlternativeGroupEntry(ragdoll, StringHash64NoCase("ARM")), &group);
    EXPECT_EQ(FindAlternativeGroupEntry(ragdoll, StringHash64NoCase("Leg")), nullptr);
}

TEST_F(BoundTypesTest, PublishModulesPutsEveryRootModuleInLoaded) {
    // Replaces the fixture's VM with a bare one. L is reassigned so that TearDown closes the new
    // state.
    lua_close(L);
    L = luaL_newstate(); // no libraries: _LOADED does not exist yet
    // This state did not come from OpenVM, so its memo tables are made by hand before anything is
    // published.
    LuaCreateMemoTables(L);
    LuaServer::PublishModules(L);
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    ASSERT_TRUE(lua_istable(L, -1));
    for (const char* name : {"engine", "tweaks"}) {
        lua_getfield(L, -1, name);
        EXPECT_TRUE(lua_istable(L, -1)) << name;
        // Brings _LOADED back to the top, where the next lua_getfield expects it.
        lua_pop(L, 1);
    }
    lua_getfield(L, -1, "tweaks");
    lua_getfield(L, -1, "tCamera");
    EXPECT_FALSE(lua_isnil(L, -1));
    lua_settop(L, 0);
    lua_getglobal(L, "tweaks"); // globals stay LuaRegisterCodeSideModules' business
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_settop(L, 0);
}

} // namespace
