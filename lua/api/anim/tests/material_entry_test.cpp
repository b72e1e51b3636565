// "MaterialEntry" over a real material of a test object: "Value" read and write per kind and
// size, the refused kinds and sizes, the texture name lookup's error, box identity and equality,
// a box whose object went, and the material methods' lookups and requests.
#include "lua/api/anim/lua_material_entry.h"
#include "lua/api/anim/lua_material_methods.h"
#include "lua/api/tests/api_test_support.h"

#include "render/ren/materials/ren_material.h"
#include "tools/material_record.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

using tools::MaterialParameterDesc;

// Parameters in the order of the constant block (floats):
//   0 flag (kind 0) | 1 amount (kind 1, 4) | 2-3 pair (kind 1, 8) | 4-6 triple (kind 1, 12)
//   8-11 quad (kind 1, 16) | 12-14 tint (kind 2) | 15 count (kind 3) | 16-21 block (kind 4, 24)
//   22-23 short block (kind 4, 8) | 24-28 odd (kind 1, 20) | 29 ramp (kind 7) | 30 albedo (kind 8)
tools::MaterialRecordDesc ShrineMaterial() {
    // Each initialiser gives name, kind, a field left at 0, size in bytes and byte offset, so
    // block at offset 64 starts at float 16. A parameter's place in this list is the index that
    // the layout test uses: block is 7, ramp 10, albedo 11.
    tools::MaterialRecordDesc d;
    d.flags = kMatFlagPerObject;
    d.name = "MTL_Shrine";
    d.parameters = {
        {"flag", kMatEntryBoolean, 0, 4, 0},        {"amount", kMatEntryNumber, 0, 4, 4},
        {"pair", kMatEntryNumber, 0, 8, 8},         {"triple", kMatEntryNumber, 0, 12, 16},
        {"quad", kMatEntryNumber, 0, 16, 32},       {"tint", kMatEntryColour, 0, 12, 48},
        {"count", kMatEntryInteger, 0, 4, 60},      {"block", kMatEntryTexTransform, 0, 24, 64},
        {"short", kMatEntryTexTransform, 0, 8, 88}, {"odd", kMatEntryNumber, 0, 20, 96},
        {"ramp", kMatEntryTexture1D, 0, 4, 116},    {"albedo", kMatEntryTexture2D, 0, 4, 120},
    };
    // The texture parameters are bound by their index in the list above, 10 for ramp and 11 for
    // albedo.
    d.bindings = {{.kind = 5, .parameter = 10}, {.kind = 5, .parameter = 11}};
    d.constants.assign(32, 0.0f);
    // Each float holds its own index, so a value read back tells which offset it came from: quad
    // starts at byte 32, float 8, and reads 8, 9, 10.
    for (int i = 0; i < 32; ++i) d.constants[i] = float(i);
    d.constants[0] = 0.0f;
    // The count entry is read as an integer, so its slot gets the bit pattern of 7 and not the
    // float 15. The length is given because the literal holds zero bytes.
    std::memcpy(&d.constants[15], "\x07\x00\x00\x00", 4);
    return d;
}

// Method calls number their arguments from the one after the object, as Lua's own errors do.
class MaterialEntryTest : public apitest::ApiTest {
protected:
    void SetUp() override {
        LuaMaterialMethods_Register(); // before the class is filled
        ApiTest::SetUp();
        LuaMaterialEntryClassInit();
        shrine = Spawn("shrine");
        record = tools::MaterialRecordBytes(ShrineMaterial());
        definition = renMaterialClientParm_Create(record.data(), uint32_t(record.size()), Guid{});
        ASSERT_NE(definition, nullptr);
        uint32_t alignment = 64;
        const uint32_t size = renMaterial::AllocationSize(definition, false, 64, &alignment);
        // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded
        // up to the next 64: 100 becomes 163 and then 128, while 128 stays 128.
        block = std::aligned_alloc(64, (size + 63) & ~63u);
        material = new (block) renMaterial(definition, shrine, false, false);
        material->clientIndex = 0; // what the object's start gives its clients
    }
    void TearDown() override {
        // The material was made by placement new, so its destructor is called by hand before the
        // block is freed. The definition goes after the material that was built from it, and the
        // base tear-down comes last because the material was also given the object.
        material->~renMaterial();
        std::free(block);
        renMaterialRecord_Destroy(definition);
        ApiTest::TearDown();
    }
    // The prefix leaves the box in the local e, so whatever uses it must be appended to the same
    // chunk. The trailing space keeps the two parts from running together.
    std::string Entry(const char* name) {
        return std::string("local e = shrine:GetMaterialEntry('MTL_Shrine', '") + name + "') ";
    }

    goGameObject* shrine = nullptr;
    tools::ByteVector record;
    renMaterialClientParm* definition = nullptr;
    void* block = nullptr;
    renMaterial* material = nullptr;
};

// The rows share one material and run in order, so a write stays visible to later rows: amount
// must be read as 1 before the row that stores 0.25. Vector kinds always show three components.
// Pair has two floats and reads z as 0, while quad has four and shows the first three. Error texts
// count the box as argument 1 and the assigned value as argument 2.
TEST_F(MaterialEntryTest, ReadsAndWritesEachKindBySize) {
    const struct {
        const char* entry;
        const char* script; // after `local e = ...`
        const char* expected;
    } cases[] = {
        {"flag", "return e.Value", "false"},
        {"flag", "e.Value = 'yes' return e.Value", "true"},
        {"amount", "return e.Value", "1"},
        {"amount", "e.Value = 0.25 return e.Value", "0.25"},
        {"amount", "e.Value = {} return e.Value", "0"}, // not a number: 0
        {"pair", "return e.Value", "(+2.000 +3.000 +0.000)"},
        {"pair", "e.Value = Vector.New(5, 6, 7) return e.Value", "(+5.000 +6.000 +0.000)"},
        {"triple", "e.Value = Vector.New(5, 6, 7) return e.Value", "(+5.000 +6.000 +7.000)"},
        {"quad", "return e.Value", "(+8.000 +9.000 +10.000)"},
        {"tint", "return e.Value", "(+12.000 +13.000 +14.000)"},
        {"count", "return e.Value", "7"},
        {"count", "e.Value = -3 return e.Value", "-3"},
        {"block", "local t = e.Value return tostring(t[1]) .. tostring(t[2])",
         "(+16.000 +17.000 +18.000)(+19.000 +20.000 +21.000)"},
        // Fewer than five numbers: the rest are 0.
        {"block", "e.Value = {1, 2} local t = e.Value return tostring(t[1]) .. tostring(t[2])",
         "(+1.000 +2.000 +0.000)(+0.000 +0.000 +0.000)"},
        {"pair", "e.Value = 4",
         "error: Failed to unbox argument 2 as a 'Vector' during method call -- got a 'number' instead"},
        {"block", "e.Value = 4", "error: bad argument #2 to '?' (table expected, got number)"},
        {"short", "return e.Value", "error: Unexpected material entry size 8"},
        {"short", "e.Value = {1}", "error: Unexpected material entry size 8"},
        {"odd", "return e.Value", "error: Unexpected material entry size 20"},
        {"odd", "e.Value = Vector.New()", "error: Unexpected material entry size 20"},
        {"ramp", "return e.Value", "error: Querying material entry of type 'kTexture1D' is not supported"},
        {"ramp", "e.Value = 'x'", "error: Setting material entry of type 'kTexture1D' is not supported"},
        {"albedo", "return e.Value", "error: Querying material entry of type 'kTexture2D' is not supported"},
        {"albedo", "e.Value = 'Moss'", "error: Couldn't find texture 'Moss' in wad context '<null>'"},
        {"albedo", "e.Value = {}", "error: bad argument #2 to '?' (string expected, got table)"},
    };
    for (const auto& c : cases) {
        // For a bad argument error, whose text starts right after the 7 characters of "error: ",
        // the quoted function name is replaced: "#2 to 'abc' (table expected" becomes "#2 to '?'
        // (table expected". Other results are compared as they come.
        std::string got = Run(Entry(c.entry) + c.script);
        // Lua names the setter by whatever its stack says; only the message matters here.
        if (const size_t at = got.find(" to '"); at != std::string::npos && got.find("bad argument") == 7)
            got = got.substr(0, at) + " to '?'" + got.substr(got.find("' (", at) + 1);
        EXPECT_EQ(got, c.expected) << c.entry << ": " << c.script;
    }
    // A size-8 write leaves the float behind it.
    float after = 0.0f;
    // Pair covers bytes 8 to 15, so byte 16 is float 4, where triple begins.
    std::memcpy(&after, static_cast<const uint8_t*>(material->currentBlock->constants) + 16, 4);
    EXPECT_NE(after, 0.0f);
}

TEST_F(MaterialEntryTest, BoxesAreNewEqualByValueAndDieWithTheirObject) {
    // Material and entry names match without regard to case, so both lookups reach the same entry.
    // Each lookup makes its own box, which is why == holds and rawequal does not.
    EXPECT_EQ(Run(Entry("amount") + "local f = shrine:GetMaterialEntry('mtl_shrine', 'AMOUNT') "
                                    "return tostring(e == f) .. tostring(rawequal(e, f)) .. tostring(e)"),
              "truefalse<unknown> <unknown>");
    // The same material is not enough for equality; the entry has to match too.
    EXPECT_EQ(Run(Entry("amount") + "return e == shrine:GetMaterialEntry('MTL_Shrine', 'pair')"), "false");
    // The box goes into a global because the local e ends with its chunk, and the next chunks need
    // the same box.
    EXPECT_EQ(Run(Entry("amount") + "held = e"), "");
    // Only the registration goes here, while the object's memory stays. The held box must then
    // fail to unbox, for reading and for writing alike.
    GameObjectPool_Unregister(shrine);
    const std::string dead = "Failed to unbox argument 1 as a 'MaterialEntry' during method call";
    EXPECT_NE(Run("return held.Value").find(dead), std::string::npos);
    EXPECT_NE(Run("held.Value = 1").find(dead), std::string::npos);
    // The object is registered again so that the fixture does not tear down with it missing from
    // the pool.
    EXPECT_TRUE(GameObjectPool_Register(shrine, apitest::kLevelPool, nullptr));
}

// GetMaterialEntry raises an error that names the missing material or entry, while
// FindMaterialEntry gives nil for both. An argument of the wrong type raises in either one.
TEST_F(MaterialEntryTest, LookupsRaiseOrHandOnNothing) {
    const struct {
        const char* script;
        const char* expected;
    } cases[] = {
        {"return shrine:GetMaterialEntry('MTL_Other', 'amount')",
         "error: Material 'MTL_Other' could not be found on game object 'shrine'"},
        {"return shrine:GetMaterialEntry('MTL_Shrine', 'nope')",
         "error: Material entry 'nope' could not be found on material 'MTL_Shrine' or is not animatable"},
        {"return shrine:GetMaterialEntry('MTL_Shrine', {})",
         "error: bad argument #2 to 'GetMaterialEntry' (string expected, got table)"},
        {"return shrine:FindMaterialEntry('MTL_Other', 'amount')", "nil"},
        {"return shrine:FindMaterialEntry('MTL_Shrine', 'nope')", "nil"},
        {"return shrine:FindMaterialEntry({}, 'nope')",
         "error: bad argument #1 to 'FindMaterialEntry' (string expected, got table)"},
        {"return shrine:CheckMaterialFullyStreamed()", "true"}, // nothing streamed
        {"return shrine:SetMaterialSwap(4)", ""},               // a number reads as a string
        {"return shrine:SetMaterialSwap()",
         "error: bad argument #1 to 'SetMaterialSwap' (string expected, got no value)"},
        {"return shrine:StartMaterialAnim('Glow')",
         "error: Tried to play material animation 'Glow' on game object 'shrine' which has no animations"},
    };
    for (const auto& c : cases) EXPECT_EQ(RunScoped(c.script), c.expected) << c.script;
}

TEST(MaterialEntryLayout, TextureSlotIsTheFirstBindingOfTheEntry) {
    tools::MaterialRecordDesc d = ShrineMaterial();
    // Parameter 10 is bound twice, at slots 1 and 2, so the expected 1 shows that the first match
    // wins. Parameter 11 sits at slot 0, and parameter 3 has no binding, which gives -1.
    d.bindings = {{.kind = 5, .parameter = 11}, {.kind = 5, .parameter = 10}, {.kind = 5, .parameter = 10}};
    const tools::ByteVector bytes = tools::MaterialRecordBytes(d);
    renMaterialClientParm* definition =
        renMaterialClientParm_Create(bytes.data(), uint32_t(bytes.size()), Guid{});
    ASSERT_NE(definition, nullptr);
    EXPECT_EQ(MaterialEntry_TextureSlot(definition, 10), 1);
    EXPECT_EQ(MaterialEntry_TextureSlot(definition, 11), 0);
    EXPECT_EQ(MaterialEntry_TextureSlot(definition, 3), -1);
    MaterialEntryLayout layout{};
    // Index 7 is block, declared with 24 bytes at offset 64.
    EXPECT_TRUE(MaterialEntry_Layout(definition, 7, &layout));
    EXPECT_EQ(layout.size, 24);
    EXPECT_EQ(layout.offset, 64);
    // The twelve parameters have indices 0 to 11, so 12 is the first one past the end. It and -1
    // are refused through the return value.
    EXPECT_FALSE(MaterialEntry_Layout(definition, 12, &layout));
    EXPECT_FALSE(MaterialEntry_Layout(definition, -1, &layout));
    renMaterialRecord_Destroy(definition);
}

} // namespace
