// The "UI" slot functions over headers written to a save container and read back from it.
#include "lua/api/ui/lua_ui.h"

#include "framework/script/code_side_classes.h"
#include "framework/script/lua_class_desc.h"
#include "lua/lua_api.h"
#include "platform/save/save_data.h"
#include "platform/save/tests/save_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Adds a Lua state with the "UI" table to the save container fixture. The time zone is pinned to
// UTC because the expected save times are fixed strings.
class UiSaveSlotsTest : public savetest::SaveFixture {
protected:
    void SetUp() override {
        // The base fixture comes up first and goes down last, so the save data outlives the Lua
        // state that queries it.
        savetest::SaveFixture::SetUp();
        const char* tz = std::getenv("TZ");
        // Kept apart from the text because an unset variable and an empty one must be restored
        // differently.
        hadTz_ = tz != nullptr;
        savedTz_ = hadTz_ ? tz : "";
        setenv("TZ", "UTC", 1);
        tzset();
        LuaCodeSideClasses_Register();
        LuaUiApi_Register();
        LuaUiMenu_Reset();
        L = luaL_newstate();
        luaL_openlibs(L);
        lua_newtable(L);
        for (uint32_t i = 0; i < g_LuaClassUI.m_staticFunctionCount; ++i) {
            lua_pushcfunction(L, g_LuaClassUI.m_staticFunctions[i].function);
            lua_setfield(L, -2, g_LuaClassUI.m_staticFunctions[i].name);
        }
        lua_setglobal(L, "UI");
    }
    void TearDown() override {
        lua_close(L);
        LuaUiMenu_Reset();
        if (hadTz_)
            setenv("TZ", savedTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        savetest::SaveFixture::TearDown();
    }
    // "" when the chunk ran, else its error.
    std::string Run(const char* chunk) {
        std::string error;
        // Either step failing leaves its message on top of the stack, where it is copied before
        // the stack is emptied.
        if (luaL_loadstring(L, chunk) != 0 || lua_pcall(L, 0, 0, 0) != 0) error = lua_tostring(L, -1);
        lua_settop(L, 0);
        return error;
    }
    // Writes the headers (committed or not), flushes, and opens the container afresh, so the
    // slot table the functions see is the one read from the file.
    void WriteAndReopen() {
        // Leaves three cases behind: slot 3 is a committed automatic save, slot 12 a committed
        // manual save, and slot 10 has a header without its commit. An ASSERT failing here leaves
        // just this helper, not the test that called it.
        Open();
        SaveSlotHeader autoSave = savetest::MakeHeader(1, 10, 10, 10);
        std::strcpy(autoSave.title, "Old Quarry");
        // Older than the manual save's time, which is what puts slot 12 ahead of slot 3 in the
        // lists.
        autoSave.saveTime = 1600000000;
        SaveSlotHeader manual = savetest::MakeHeader(2, 10, 10, 10);
        std::strcpy(manual.title, "Hollow Reach");
        manual.saveTime = 1700000000; // 2023-11-14 22:13:20 UTC
        manual.difficulty = 2;
        manual.playTime = 3725;
        // This and the fields below get values different from one another, so that a mix-up
        // between them would show in the info table, where this one appears as `Drellow`.
        manual.requiredChunk = 3;
        manual.realmTextId = 41;
        manual.regionTextId = 42;
        manual.questTextId = 43;
        manual.imageId = 7;
        manual.newGamePlus = 1;
        SaveSlotHeader torn = savetest::MakeHeader(3, 10, 10, 10);
        std::strcpy(torn.title, "Never Committed");
        ASSERT_TRUE(SaveData_WriteSlotHeader(autoSave, 3) && SaveData_CommitSlot(3));
        ASSERT_TRUE(SaveData_WriteSlotHeader(manual, 12) && SaveData_CommitSlot(12));
        ASSERT_TRUE(SaveData_WriteSlotHeader(torn, 10)); // its mark never written: an empty slot
        Flush();
        // The reset drops what is held in memory, so the services are set again before the second
        // Open. Without the reopening, the queries could be answered from the headers just
        // written, not from the file.
        SaveData_Reset();
        SaveData_SetServices(savetest::RecordingServices());
        Open();
        ASSERT_TRUE(SaveData_SlotTableLoaded());
    }
    lua_State* L = nullptr;

private:
    bool hadTz_ = false;
    std::string savedTz_;
};

// The second argument of the asserts is the value found, so a mismatch shows up in the error text
// from Run. Slot 10 reads as empty and is also the free manual slot returned, since a header
// without its mark does not occupy it. Play time 3725 reads as 1:02:05 and difficulty 2 as Hard.
TEST_F(UiSaveSlotsTest, SlotQueriesReadTheContainersHeaders) {
    WriteAndReopen();
    EXPECT_EQ(Run("assert(UI.GetSlotTitle(12) == 'Hollow Reach', UI.GetSlotTitle(12))\n"
                  "assert(UI.GetSlotPlayTime(12) == '1:02:05', UI.GetSlotPlayTime(12))\n"
                  "assert(UI.GetSlotSaveTime(12) == '11/14/2023/22:13:20', UI.GetSlotSaveTime(12))\n"
                  "assert(UI.GetSlotDifficulty(12) == 'Hard', UI.GetSlotDifficulty(12))\n"
                  "assert(UI.GetSlotTitle(3) == 'Old Quarry' and UI.GetSlotDifficulty(3) == 'Easy')\n"
                  "assert(UI.IsSlotValid(12) and UI.IsSlotValid(3) and UI.IsSlotDrellowDownloaded(12))\n"
                  // Written without its mark, outside the table, or never written: empty.
                  "for _, s in ipairs({10, 25, 4}) do\n"
                  "  assert(not UI.IsSlotValid(s) and UI.GetSlotTitle(s) == '' and UI.GetSlotPlayTime(s) == "
                  "'', s)\n"
                  "  assert(not UI.IsSlotDrellowDownloaded(s), s)\n"
                  "end\n"
                  "assert(UI.GetFreeManualSlot() == 10, UI.GetFreeManualSlot())\n"),
              "");
}

// Passing true leaves out the automatic saves, so just slot 12 remains. An info table must have
// exactly 14 keys: the 13 in `want` plus `dateTime`, which is only checked for being there. A
// field added to the table therefore has to be added here too, or the count fails.
TEST_F(UiSaveSlotsTest, ListsAndInfoTablesComeNewestFirstWithEveryField) {
    WriteAndReopen();
    EXPECT_EQ(Run("local all, manual = UI.GetSaveGames(false), UI.GetSaveGames(true)\n"
                  "assert(#all == 2 and all[1] == 12 and all[2] == 3, table.concat(all, ','))\n"
                  "assert(#manual == 1 and manual[1] == 12)\n"
                  "local info = UI.GetSaveGameInfo(false)\n"
                  "assert(#info == 2 and info[1].slot == 12 and info[2].slot == 3)\n"
                  "assert(info[2].autoSave == true and info[2].playTimeString == '0:00:00')\n"
                  "local i = info[1]\n"
                  "local want = {slot = 12, autoSave = false, dateTimeString = '11/14/2023/22:13:20',\n"
                  "  difficulty = 2, difficultyString = 'Hard', playTime = 3725, newGamePlus = 1,\n"
                  "  playTimeString = '1:02:05', Drellow = 3, realmLams = 41, regionLams = 42,\n"
                  "  questLams = 43, imageID = 7}\n"
                  "local keys = 0\n"
                  "for k in pairs(i) do keys = keys + 1 end\n"
                  "assert(keys == 14, keys)\n"
                  "for k, v in pairs(want) do assert(i[k] == v, k .. ' = ' .. tostring(i[k])) end\n"
                  "assert(i.dateTime ~= nil, 'dateTime')\n"
                  "assert(#UI.GetSaveGameInfo(true) == 1)\n"),
              "");
}

} // namespace
