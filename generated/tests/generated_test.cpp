#include "generated/data_kinds.h"
#include "generated/header_constants.h"
#include "generated/key_codes.h"
#include "generated/name_ids.h"
#include "generated/startup.h"

#include "core/text/string_hash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

TEST(StartupTable, TheMainThreadFirstTheBootBeforeTheModulesAndTheSchemaLast) {
    size_t count = 0;
    const StartupStep* steps = Startup_Steps(&count);
    ASSERT_GE(count, 4u);
    auto index = [&](const char* name) {
        for (size_t i = 0; i < count; ++i)
            if (std::strcmp(steps[i].name, name) == 0) return static_cast<int>(i);
        return -1;
    };
    EXPECT_EQ(index("Thread_RegisterMain"), 0);
    EXPECT_LT(index("DxAdapterSettings_Init"), index("EarlyBoot"));
    // The store object's callbacks are registered before the early boot starts the client.
    EXPECT_LT(index("Store_Construct"), index("EarlyBoot"));
    EXPECT_LT(index("EarlyBoot"), index("DataKinds_Register"));
    EXPECT_LT(index("DataKinds_Register"), index("dc::InstallSchema"));
    // The schema and its data types' classes come after every module's rows, so classes that
    // modules register hold the lower ids of the shared class list.
    EXPECT_LT(index("dc::InstallSchema"), index("LuaDataTypes_Register"));
    EXPECT_EQ(index("LuaDataTypes_Register"), static_cast<int>(count) - 1);
    for (size_t i = 0; i < count; ++i) EXPECT_NE(steps[i].run, nullptr) << steps[i].name;
}

TEST(DataKinds, FortyFiveDistinctKindsInTheirOrder) {
    size_t count = 0;
    const DataKindRow* rows = DataKinds_Rows(&count);
    ASSERT_EQ(count, kDataKindRowCount);
    EXPECT_STREQ(rows[0].name, "goGameObject::HandleList");
    EXPECT_EQ(rows[0].alignment, 8u);
    EXPECT_STREQ(rows[44].name, "tFire");
    EXPECT_EQ(rows[44].alignment, 16u);
    // Kinds are found by their upper-cased name id: no two may share one.
    std::set<uint64_t> ids;
    for (size_t i = 0; i < count; ++i) {
        EXPECT_TRUE(rows[i].alignment == 8 || rows[i].alignment == 16) << rows[i].name;
        EXPECT_TRUE(ids.insert(StringHash64NoCase(rows[i].name)).second) << rows[i].name;
        EXPECT_EQ(rows[i].size == 0, rows[i].slot == nullptr) << rows[i].name;
        EXPECT_NE(rows[i].owner, nullptr);
    }
    EXPECT_EQ(StringHash64NoCase("HFSMplayer"), StringHash64NoCase("hfsmPlayer"));
    int32_t built = static_cast<int32_t>(count) - DataKinds_Missing();
    EXPECT_GE(built, 0);
}

TEST(NameIds, BuildTimeIdsEqualRunTimeHashes) {
    using namespace name_ids;
    const char* tags[] = {"fxtag",     "notransitiontag", "ignoreikfxtag",
                          "grab left", "grab right",      "allow branch"};
    const uint32_t expected[] = {
        header_constants::kAnimTagListFirst[0],  header_constants::kAnimTagListFirst[1],
        header_constants::kAnimTagListFirst[2],  header_constants::kAnimTagListSecond[2],
        header_constants::kAnimTagListSecond[3], header_constants::kAnimTagListThird[0]};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(StringHash32(tags[i]), expected[i]) << tags[i];
    std::string text = "WAD_R_Perm";
    EXPECT_EQ(StringHash64NoCase(text.c_str()), "WAD_R_Perm"_id64nc);
    EXPECT_EQ(StringHash32NoCase("wad_r_perm"), "WAD_R_PERM"_id32);
}

TEST(KeyCodes, EveryCodeRoundTripsUnlessASecondPairNamesItsKey) {
    using namespace key_codes;
    for (uint32_t code = 0; code < 98; ++code) {
        const int32_t vk = VirtualKeyFromKeyCode(code);
        if (code == 81 || code == 86) {
            EXPECT_EQ(vk, 0) << code;
            continue;
        }
        ASSERT_GE(vk, 0);
        EXPECT_EQ(KeyCodeFromVirtualKey(static_cast<uint8_t>(vk)), code) << code;
    }
    int named = 0;
    for (int vk = 0; vk < 256; ++vk) named += KeyCodeFromVirtualKey(static_cast<uint8_t>(vk)) != kNoKey;
    EXPECT_EQ(named, 96);
}

} // namespace
