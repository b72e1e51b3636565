// The install-group table: the list file's lines, language rows, the remapped pair and the
// install-status queries.
#include "filesystem/tests/file_test_support.h"
#include "resources/install_groups.h"
#include "resources/tests/resources_test_support.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Fills one process-wide install-group table and checks what its query functions answer. Rows come
// either from a list file written under the test root and parsed by InstallGroups_Load, or
// straight from a name array given to InstallGroups_Build. A row has a state of its own plus a
// statusRow, the row whose state is reported for it; the install order and the selection are lists
// of row numbers laid over the table. The table outlives a test, so SetUp empties it first.
class InstallGroupsTest : public filetest::FileSystemTest {
protected:
    void SetUp() override {
        svrtest::StartMemory();
        FileSystemTest::SetUp();
        Start();
        InstallGroups_Build(nullptr, 0);
    }
    void WriteList(const std::string& text) {
        std::filesystem::create_directories(RootPath("exec/wad"));
        filetest::WriteBytes(RootPath("exec/wad/drellow-groups.txt"), text);
    }
    static std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (int32_t i = 0; i < InstallGroups_Count(); ++i) names.emplace_back(InstallGroups_Row(i)->name);
        return names;
    }
};

TEST_F(InstallGroupsTest, EachNonEmptyLineIsARowAndLanguageCodesMarkLanguageRows) {
    // Either a carriage return or a line feed can end a line, and the empty lines that \r\n and
    // \r\r leave behind give no row. Four names remain, in rows 0 to 3 without gaps.
    WriteList("en\r\n\r\nLevelA\nLevelB\r\rFR\n\n");
    ASSERT_TRUE(InstallGroups_Load());
    EXPECT_EQ(Names(), (std::vector<std::string>{"en", "LevelA", "LevelB", "FR"}));
    struct Expect {
        int32_t isLanguage, languageIndex, statusRow;
    };
    // Upper-case FR counts as a language too, with index 2. Rows that are no language hold -1, and
    // with no remapped pair listed each statusRow is the row's own number.
    const Expect expected[] = {{1, 1, 0}, {0, -1, 1}, {0, -1, 2}, {1, 2, 3}};
    for (int32_t i = 0; i < 4; ++i) {
        const InstallGroup* row = InstallGroups_Row(i);
        EXPECT_EQ(row->isLanguage, expected[i].isLanguage) << i;
        EXPECT_EQ(row->languageIndex, expected[i].languageIndex) << i;
        EXPECT_EQ(row->statusRow, expected[i].statusRow) << i;
        EXPECT_EQ(row->state, 0);
        EXPECT_EQ(row->progress, 0);
    }
    EXPECT_EQ(InstallGroups_FindByLanguage(2), 3);
    EXPECT_EQ(InstallGroups_FindByLanguage(0), -1);
    EXPECT_EQ(InstallGroups_FindByName("levela"), 1);
    EXPECT_TRUE(InstallGroups_IsLanguage(0));
    EXPECT_FALSE(InstallGroups_IsLanguage(1));
    EXPECT_EQ(InstallGroups_Row(4), nullptr);

    // A file that cannot be opened leaves the table as it was.
    std::filesystem::remove(RootPath("exec/wad/drellow-groups.txt"));
    EXPECT_FALSE(InstallGroups_Load());
    EXPECT_EQ(InstallGroups_Count(), 4);
    // An empty file empties it.
    WriteList("");
    EXPECT_TRUE(InstallGroups_Load());
    EXPECT_EQ(InstallGroups_Count(), 0);
}

TEST_F(InstallGroupsTest, LongListsAndNamesAreCut) {
    std::string text;
    for (int i = 0; i < 70; ++i) text += "Group" + std::to_string(i) + "\n";
    // 71 lines go in. The x line takes row 0, Group0 to Group62 fill rows 1 to 63, and Group63 to
    // Group69 are dropped; the 80-character name keeps 63 characters.
    WriteList(std::string(80, 'x') + "\r\n" + text);
    restest::LogCapture log;
    ASSERT_TRUE(InstallGroups_Load());
    ASSERT_EQ(InstallGroups_Count(), kInstallGroupCapacity);
    EXPECT_EQ(std::string(InstallGroups_Row(0)->name), std::string(63, 'x'));
    EXPECT_STREQ(InstallGroups_Row(63)->name, "Group62");
    EXPECT_TRUE(log.Contains("more than 64 groups"));
}

TEST_F(InstallGroupsTest, LinesHoldingANulByteAreLeftOut) {
    // The length is passed because a string built from the literal alone would end at the first
    // NUL. The lines take 3 + 4 + 9 + 7 = 23 bytes, and the second and third are the two left out.
    WriteList(std::string("en\n\0\0\0\nLevel\0B\r\nLevelC\n", 23));
    restest::LogCapture log;
    ASSERT_TRUE(InstallGroups_Load());
    EXPECT_EQ(Names(), (std::vector<std::string>{"en", "LevelC"}));
    EXPECT_TRUE(log.Contains("2 line(s) holding a NUL byte"));
}

TEST_F(InstallGroupsTest, TheRemappedGroupReportsTheStateOfItsPartner) {
    const char* withPair[] = {"en", kInstallGroupRemapB, "Other", kInstallGroupRemapA};
    InstallGroups_Build(withPair, 4);
    EXPECT_EQ(InstallGroups_GetStatusRow(3), 1);
    EXPECT_EQ(InstallGroups_GetStatusRow(2), 2);
    EXPECT_FALSE(InstallGroups_IsInstalled(3));
    InstallGroups_SetState(1, kInstallGroupStateInstalled, 100);
    EXPECT_TRUE(InstallGroups_IsInstalled(1));
    EXPECT_TRUE(InstallGroups_IsInstalled(3)) << "A counts as installed exactly when B is";
    // Writes A's own row: its progress becomes 5, yet IsInstalled(3) still follows B in row 1 and
    // stays true.
    InstallGroups_SetState(3, 1, 5);
    EXPECT_TRUE(InstallGroups_IsInstalled(3));
    EXPECT_EQ(InstallGroups_Row(3)->progress, 5);
    EXPECT_FALSE(InstallGroups_IsInstalled(-1));
    EXPECT_FALSE(InstallGroups_IsInstalled(4));
    InstallGroups_SetState(9, 3, 0); // outside: ignored

    const char* withoutB[] = {"en", kInstallGroupRemapA};
    InstallGroups_Build(withoutB, 2);
    EXPECT_EQ(InstallGroups_GetStatusRow(1), 1);

    // The install order names rows; rows outside the table are skipped.
    InstallGroups_Build(withPair, 4);
    InstallGroups_SetState(2, 2, 0);
    // Row 7 is outside a table of four, so the entry after it moves up: positions 0 and 1 give
    // rows 2 and 0, and position 2 has no row.
    const int32_t order[] = {2, 7, 0};
    InstallGroups_SetOrder(order, 3);
    EXPECT_EQ(InstallGroups_RowByOrder(0), 2);
    EXPECT_EQ(InstallGroups_StateByOrder(0), 2);
    EXPECT_EQ(InstallGroups_RowByOrder(1), 0);
    EXPECT_EQ(InstallGroups_RowByOrder(2), -1);
    EXPECT_EQ(InstallGroups_StateByOrder(2), 0);
}

TEST_F(InstallGroupsTest, AppendAndSelectStopAt64AndTheSecondNamesAnswerAsTheFirst) {
    const char* lines[] = {"en", "LevelA"};
    InstallGroups_Build(lines, 2);
    EXPECT_EQ(InstallGroups_FindByName("LEVELa"), 1) << "case is ignored";
    EXPECT_TRUE(InstallGroups_IsKnown(0));
    EXPECT_EQ(InstallGroups_FindByBuiltinIndex(1), 0);
    EXPECT_EQ(InstallGroups_OrderIndex(1), 1);
    EXPECT_EQ(InstallGroups_Record(1), InstallGroups_Row(1));

    InstallGroup record{};
    std::snprintf(record.name, sizeof record.name, "Extra");
    record.statusRow = 0; // reports the record in state 3, whatever its own state
    InstallGroups_ClearRecords();
    EXPECT_EQ(InstallGroups_Records(), InstallGroups_End());
    int32_t appended = 0;
    while (InstallGroups_Append(record)) ++appended;
    EXPECT_EQ(appended, kInstallGroupCapacity);
    EXPECT_EQ(InstallGroups_End() - InstallGroups_Records(), kInstallGroupCapacity);
    // The records are copies with statusRow 0, so installing row 0 alone is enough for position 5
    // to count as present.
    InstallGroups_SetState(0, kInstallGroupStateInstalled, 0);
    EXPECT_TRUE(InstallGroups_IsOrderedPresent(5));

    InstallGroups_ClearSelection();
    EXPECT_TRUE(InstallGroups_SelectionEmpty());
    int32_t selected = 0;
    while (InstallGroups_Select(selected)) ++selected;
    EXPECT_EQ(selected, kInstallGroupCapacity);
    // Row 0 exists, so here it is the full selection that refuses the index.
    EXPECT_FALSE(InstallGroups_Select(0)) << "a 65th index";
    EXPECT_EQ(InstallGroups_SelectionCount(), kInstallGroupCapacity);
    EXPECT_EQ(*InstallGroups_Selection(3), 3);
    EXPECT_EQ(InstallGroups_Selection(64), nullptr);
    EXPECT_EQ(InstallGroups_SelectedRecord(2), InstallGroups_Row(2));
    EXPECT_EQ(InstallGroups_SelectedState(0), kInstallGroupStateInstalled);
    const int32_t two[] = {4, 99};
    EXPECT_EQ(InstallGroups_SetSelection(two, 2), 1);
    EXPECT_EQ(InstallGroups_SelectedIndex(0), 4);
    // The selection holds one entry by now, so this refusal is due to the index: rows end at 63.
    EXPECT_FALSE(InstallGroups_Select(64)) << "outside the table";
}

} // namespace
