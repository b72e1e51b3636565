// Registered clients found by name: the upper-case hash of the name (bytes of 0x80 and above as
// they are) plus the kind, in the current package first and then in the other loaded ones.
#include "core/text/string_hash.h"
#include "resources/tests/resources_test_support.h"
#include "sound/banks.h"
#include "sound/tests/server_memory.h"

namespace {

// The sound tests' memory first: a process starts its memory once, and the others of this binary
// need the root heap's room for "WwiseHeap".
class FindByNameTest : public restest::PackageTest {
protected:
    void SetUp() override {
        sound::wwise::testing::StartServerMemory();
        PackageTest::SetUp();
    }
};

TEST_F(FindByNameTest, CaseFoldsOnlyLettersAndGoesPastTheCurrentPackage) {
    wadContext* current = MakeContext("WAD_Current");
    wadContext* other = MakeContext("WAD_Other");
    ASSERT_TRUE(current != nullptr && other != nullptr);
    {
        svrImmediateScope immediate;
        ASSERT_TRUE(wads->Activate(current));
        ASSERT_TRUE(wads->Activate(other));
    }
    // "Chime\xE9" hashes the 0xE9 byte unchanged; "snd_chime" upper-cases to the stored hash.
    int chime = 0, accented = 0, otherKind = 0;
    const uint64_t upper = StringHash64NoCase("SND_CHIME");
    ASSERT_EQ(upper, StringHash64("SND_CHIME"));
    ASSERT_TRUE(other->registry->AddHash(upper + 1, &chime));
    ASSERT_TRUE(other->registry->AddHash(upper + 2, &otherKind));
    ASSERT_TRUE(other->registry->AddHash(StringHash64("CHIME\xE9") + 1, &accented));

    wads->PushContext(current); // the current package holds none of them
    EXPECT_EQ(Registry_FindByName("snd_chime", 1), &chime);
    EXPECT_EQ(Registry_FindByName("SND_Chime", 1), &chime);
    EXPECT_EQ(Registry_FindByName("SND_CHIME", 2), &otherKind) << "the kind is part of the key";
    EXPECT_EQ(Registry_FindByName("chime\xE9", 1), &accented);
    EXPECT_EQ(Registry_FindByName("CHIME\xC9", 1), nullptr) << "0xE9 is not folded to 0xC9";
    EXPECT_EQ(Registry_FindByName("", 1), nullptr);
    EXPECT_EQ(Registry_FindByName(nullptr, 1), nullptr);
    // A key of the current package wins over the others'.
    int own = 0;
    ASSERT_TRUE(current->registry->AddHash(upper + 1, &own));
    EXPECT_EQ(Registry_FindByName("snd_chime", 1), &own);
    wads->PopContext();
}

} // namespace
