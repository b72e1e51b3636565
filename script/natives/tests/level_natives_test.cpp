// The level-script natives' table: 309 distinct hashes sorted once, the game module's call rules
// over it, the bodies built here, the families still to come answering neutral results.
#include "script/natives/level_natives.h"

#include "cinematics/game_module.h"
#include "core/text/string_hash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace {

eLevelNativeFamily g_lastFamily = eLevelNativeFamily::kCount;
int g_calls = 0;

struct Interp : sliInterpreter {
    Interp() {
        top = 0;
        argumentCount = 0;
    }
    void Push(uint64_t value, uint8_t type) { stack[top++] = {value, type}; }
};

int32_t Call(const char* name, Interp& interp, uint64_t* result) {
    return GameModule_Instance().CallFunction(&interp, StringHash32NoCase(name), result);
}

TEST(LevelNatives, TableHas309DistinctHashesSortedAtInstall) {
    LevelNatives_Install();
    size_t count = 0;
    const sliNativeEntry* table = LevelNatives_Table(&count);
    ASSERT_EQ(count, kLevelNativeCount);
    std::set<uint32_t> hashes;
    for (size_t i = 0; i < count; ++i) {
        hashes.insert(table[i].nameHash);
        EXPECT_EQ(table[i].nameHash, StringHash32NoCase(table[i].name)) << table[i].name;
        if (i > 0) EXPECT_LT(table[i - 1].nameHash, table[i].nameHash);
        ASSERT_NE(table[i].function, nullptr);
        EXPECT_EQ(GameModule_FindNative(table[i].nameHash), &table[i]);
    }
    EXPECT_EQ(hashes.size(), kLevelNativeCount);
    // The fades and counters keep their modules' bodies.
    size_t fades = 0;
    const sliNativeEntry* fade = GameModule_FadeNatives(&fades);
    for (size_t i = 0; i < fades; ++i)
        EXPECT_EQ(GameModule_FindNative(StringHash32NoCase(fade[i].name))->function, fade[i].function)
            << fade[i].name;
}

TEST(LevelNatives, CallsConstantsNeutralFamiliesAndMisses) {
    LevelNatives_Install();
    LevelNatives_SetUnbuiltHook([](eLevelNativeFamily family) {
        g_lastFamily = family;
        ++g_calls;
    });
    struct Case {
        const char* name;
        int32_t type;
        uint64_t value;
        eLevelNativeFamily family; // kCount: built here
    } cases[] = {
        {"GetSlotCount", kSliInt, 20, eLevelNativeFamily::kCount},
        {"CanRender4K", kSliBool, 0, eLevelNativeFamily::kCount},
        {"IsSignedInToVNL", kSliBool, 0, eLevelNativeFamily::kCount},
        {"Vanto4KRendering", kSliBool, 0, eLevelNativeFamily::kCount},
        {"GetRefFloat", kSliFloat, 0, eLevelNativeFamily::kCount},
        {"VFSGetEnumName", kSliString, 0, eLevelNativeFamily::kCount},
        {"StartTimer", kSliInt, 0, eLevelNativeFamily::kCount},          // a behaviour host without a client
        {"EventFieldString", kSliString, 0, eLevelNativeFamily::kCount}, // no event: a null string
        {"HideMeterBar", kSliInt, 0, eLevelNativeFamily::kCount},        // no player: nothing to hide
        {"ExecuteBanter", kSliBool, 0, eLevelNativeFamily::kBanter},
    };
    for (const Case& c : cases) {
        Interp interp;
        interp.Push(0x1234, kSliInt); // an argument
        interp.Push(1, kSliInt);      // the count
        uint64_t result = 0xDEAD;
        g_lastFamily = eLevelNativeFamily::kCount;
        EXPECT_EQ(Call(c.name, interp, &result), c.type) << c.name;
        EXPECT_EQ(result, c.value) << c.name << ": the slot is zeroed before the call";
        EXPECT_EQ(interp.top, 0) << c.name << ": count and argument popped";
        EXPECT_EQ(g_lastFamily, c.family) << c.name;
    }
    // A hash no native has: 8, the slot and the stack untouched.
    Interp interp;
    interp.Push(0, kSliInt);
    uint64_t result = 0xDEAD;
    EXPECT_EQ(GameModule_Instance().CallFunction(&interp, StringHash32NoCase("NoSuchNative"), &result),
              kSliNotHandled);
    EXPECT_EQ(result, 0xDEADu);
    EXPECT_EQ(interp.top, 1);
    // A count above the stack: 8, untouched.
    interp.stack[0] = {5, kSliInt};
    EXPECT_EQ(Call("GetSlotCount", interp, &result), kSliNotHandled);
    EXPECT_EQ(result, 0xDEADu);
    LevelNatives_SetUnbuiltHook(nullptr);
    EXPECT_FALSE(LevelNatives_Bind("NoSuchNative", nullptr));
}

} // namespace
