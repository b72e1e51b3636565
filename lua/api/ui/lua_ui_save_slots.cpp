// The save slots as the load, save and new-game menus see them: queries over the save-data
// service's slot headers (bounded by SaveSlot_Describe there), and the save-game writer's and
// loader's own calls. A slot outside 0-19 is an empty one.
#include "lua/api/ui/lua_ui.h"
#include "lua/api/ui/lua_ui_menu_functions.h"

#include "core/system/debug_output.h"
#include "lua/api/lua_api_args.h"
#include "lua/lua_api.h"
#include "lua/lua_engine_module.h"
#include "platform/options/options_record.h"
#include "platform/save/save_data.h"
#include "save/game_state.h"
#include "save/profile.h"
#include "save/save_game.h"
#include "ui/lams_text.h"

#include <cstdio>
#include <ctime>

namespace {

// Answers the menus' questions about save slots and starts saves, loads and new games for them.
// Queries go through SlotHeader, which reads a header only for a slot that passes its checks, and
// give scripts empty text where there is none. SaveGame and LoadSaveGame act on the slot
// remembered here, so a script calls SetCurrentSlot first; without that they use slot 0. The
// remaining actions take their slots as arguments and leave this value alone.
constinit int32_t g_currentSlot = 0;
constexpr int32_t kUiEvtResetIntoNewGamePlus = 906;

// The tests run left to right and stop at the first failure, so the range check shields the later
// calls from a bad index and the header is not requested until the table is loaded. On false,
// callers must not use the header.
bool SlotHeader(int32_t slot, SaveSlotHeader* header) {
    return slot >= 0 && slot < kSaveSlotCount && SaveData_SlotTableLoaded() && SaveData_IsSlotValid(slot) &&
           SaveData_GetSlotHeader(slot, header);
}

int32_t SlotArgument(lua_State* L, int arg) {
    return LuaCheckInt32(L, arg);
}

} // namespace

// Hours are not wrapped into days: 3661 seconds gives 1:01:01 and 360000 gives 100:00:00. The
// largest 32-bit count still fits the buffer.
void LuaUI_FormatPlayTime(uint32_t seconds, char (&out)[32]) {
    std::snprintf(out, sizeof out, "%u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

// Uses the machine's local time zone, in month/day/year order. tm counts months from 0 and years
// from 1900, hence the + 1 and + 1900. A time that cannot be converted gives an empty string.
void LuaUI_FormatSaveTime(int64_t secondsSince1970, char (&out)[32]) {
    const std::time_t time = static_cast<std::time_t>(secondsSince1970);
    std::tm local{};
    if (localtime_r(&time, &local) == nullptr) {
        out[0] = '\0';
        return;
    }
    // A real date fits; a year past 9999 is cut at the buffer's end.
    if (std::snprintf(out, sizeof out, "%d/%d/%d/%02d:%02d:%02d", local.tm_mon + 1, local.tm_mday,
                      local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec) < 0)
        out[0] = '\0';
}

// Indices 0 to 3 map to text ids 3604 to 3607. If the lookup finds nothing or gives empty text,
// the English name is used; an index outside the range gives "?".
const char* LuaUI_DifficultyName(int32_t index) {
    static constexpr const char* kFallbacks[] = {"Easy", "Normal", "Hard", "Very Hard"};
    if (index < 0 || index > 3) return "?";
    const char* text = nullptr;
    if (Lams_LookupText(3604 + index, &text) > 0 && text != nullptr && text[0] != '\0') return text;
    return kFallbacks[index];
}

int32_t LuaUI_CurrentSlot() {
    return g_currentSlot;
}

namespace lua_ui_menu {

int GetSlotTitle(lua_State* L) {
    SaveSlotHeader header{};
    // lua_pushstring makes its own copy, so the title may come from a header that lives only in
    // this call.
    lua_pushstring(L, SlotHeader(SlotArgument(L, 1), &header) ? header.title : "");
    return 1;
}

int GetSlotPlayTime(lua_State* L) {
    SaveSlotHeader header{};
    // Starts empty so that a slot without a readable header still returns a string, not nil.
    char text[32] = "";
    if (SlotHeader(SlotArgument(L, 1), &header))
        LuaUI_FormatPlayTime(static_cast<uint32_t>(header.playTime), text);
    lua_pushstring(L, text);
    return 1;
}

int GetSlotDifficulty(lua_State* L) {
    SaveSlotHeader header{};
    lua_pushstring(L, SlotHeader(SlotArgument(L, 1), &header) ? LuaUI_DifficultyName(header.difficulty) : "");
    return 1;
}

int GetSlotSaveTime(lua_State* L) {
    SaveSlotHeader header{};
    char text[32] = "";
    if (SlotHeader(SlotArgument(L, 1), &header)) LuaUI_FormatSaveTime(header.saveTime, text);
    lua_pushstring(L, text);
    return 1;
}

// Returns the same three numbers, 0, 0 and -1, for every slot; the argument is only checked to be
// a number.
int GetSlotDrellowDownloadProgress(lua_State* L) {
    (void)SlotArgument(L, 1);
    lua_pushnumber(L, 0);
    lua_pushnumber(L, 0);
    lua_pushnumber(L, -1);
    return 3;
}

// True for any slot whose header can be read; no download state is consulted.
int IsSlotDrellowDownloaded(lua_State* L) {
    SaveSlotHeader header{};
    lua_pushboolean(L, SlotHeader(SlotArgument(L, 1), &header));
    return 1;
}

int IsSlotValid(lua_State* L) {
    const int32_t slot = SlotArgument(L, 1);
    // A negative slot asks about the save being played; past 19 there is none.
    lua_pushboolean(L, slot < kSaveSlotCount && SaveSlots_IsValid(slot));
    return 1;
}

int IsAutoSaveSlot(lua_State* L) {
    // Taken as unsigned: a negative slot is not an automatic one.
    lua_pushboolean(L, SaveData_IsAutoSlot(SlotArgument(L, 1)));
    return 1;
}

// Returns an array of slot numbers counted from 1, empty while the slot table is not loaded. An
// omitted argument counts as false.
int GetSaveGames(lua_State* L) {
    int32_t slots[kSaveSlotCount];
    const int32_t count =
        SaveData_SlotTableLoaded() ? SaveData_ListSlots(lua_toboolean(L, 1) != 0, slots) : 0;
    lua_createtable(L, count, 0);
    for (int32_t i = 0; i < count; ++i) {
        lua_pushnumber(L, slots[i]);
        // The number just pushed is on top, so the array sits at -2; lua_rawseti pops the number
        // and leaves the array on top for the next turn.
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

// Like GetSaveGames, but each element is a table of the slot's details.
int GetSaveGameInfo(lua_State* L) {
    int32_t slots[kSaveSlotCount];
    const int32_t count =
        SaveData_SlotTableLoaded() ? SaveData_ListSlots(lua_toboolean(L, 1) != 0, slots) : 0;
    lua_createtable(L, count, 0);
    // Counts the tables stored, apart from i, so a skipped slot leaves no hole: if the second of
    // three headers cannot be read, the others land at 1 and 2.
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
        SaveSlotHeader header{};
        if (!SlotHeader(slots[i], &header)) continue;
        char saveTime[32], playTime[32];
        LuaUI_FormatSaveTime(header.saveTime, saveTime);
        LuaUI_FormatPlayTime(static_cast<uint32_t>(header.playTime), playTime);
        // Makes room for the 14 named fields set below; the size is a hint, so it affects
        // allocation only.
        lua_createtable(L, 0, 14);
        // Expects the slot's table on top of the stack and leaves it there, since lua_setfield
        // pops the value.
        const auto number = [L](const char* key, double value) {
            lua_pushnumber(L, value);
            lua_setfield(L, -2, key);
        };
        number("slot", slots[i]);
        lua_pushboolean(L, slots[i] < kSaveAutoSlotCount);
        lua_setfield(L, -2, "autoSave");
        // Bypasses number(), which would carry the 64-bit time through a double.
        LuaPushLargeInteger(L, static_cast<uint64_t>(header.saveTime));
        lua_setfield(L, -2, "dateTime");
        lua_pushstring(L, saveTime);
        lua_setfield(L, -2, "dateTimeString");
        number("difficulty", header.difficulty);
        lua_pushstring(L, LuaUI_DifficultyName(header.difficulty));
        lua_setfield(L, -2, "difficultyString");
        number("playTime", header.playTime);
        number("newGamePlus", header.newGamePlus);
        lua_pushstring(L, playTime);
        lua_setfield(L, -2, "playTimeString");
        number("Drellow", header.requiredChunk);
        number("realmLams", header.realmTextId);
        number("regionLams", header.regionTextId);
        number("questLams", header.questTextId);
        number("imageID", header.imageId);
        // Pops the finished slot table into the outer array, which must be back on top before the
        // next slot.
        lua_rawseti(L, -2, ++n);
    }
    return 1;
}

int GetFreeManualSlot(lua_State* L) {
    // -1 tells the script that no slot can be offered while the table is not loaded.
    lua_pushnumber(L, SaveData_SlotTableLoaded() ? SaveSlots_GetFreeManualSlot() : -1);
    return 1;
}

int SetCurrentSlot(lua_State* L) {
    // Stored without a range check; SaveGame and LoadSaveGame test it when they use it.
    g_currentSlot = SlotArgument(L, 1);
    return 0;
}

int GetCurrentSlot(lua_State* L) {
    lua_pushnumber(L, g_currentSlot);
    return 1;
}

// The script gets no result: a refused slot is only logged, and the writer's own answer is
// dropped.
int SaveGame(lua_State*) {
    if (g_currentSlot < 0 || g_currentSlot >= kSaveSlotCount) {
        tb::DebugPrintf("UI.SaveGame: slot %d is not a save slot; nothing written\n", g_currentSlot);
        return 0;
    }
    (void)SaveGame_Write(true, g_currentSlot, 0);
    return 0;
}

int LoadSaveGame(lua_State*) {
    if (g_currentSlot < 0 || g_currentSlot >= kSaveSlotCount) {
        tb::DebugPrintf("UI.LoadSaveGame: slot %d is not a save slot; nothing loaded\n", g_currentSlot);
        return 0;
    }
    // Passes true as the second argument, where StartGame passes false for its load.
    SaveGame_Load(g_currentSlot, true);
    return 0;
}

// One argument selects between two actions: 0 to 19 loads that slot, and a negative number starts
// a new game. From 20 up the call is logged and refused.
int StartGame(lua_State* L) {
    const int32_t slot = SlotArgument(L, 1);
    if (slot >= kSaveSlotCount) {
        tb::DebugPrintf("UI.StartGame: slot %d is not a save slot\n", slot);
        return 0;
    }
    if (slot >= 0) {
        SaveGame_Load(slot, false);
        return 0;
    }
    // Does nothing if no startNewGame callback is installed.
    if (const auto start = LuaUiServicesInstalled().startNewGame) start();
    return 0;
}

// A manual save goes only to a manual slot (10-19); anything else is refused with a log.
int MakeManualSaveGame(lua_State* L) {
    const int32_t slot = SlotArgument(L, 1);
    // The separate test for negatives is needed because SaveData_IsAutoSlot does not count them as
    // automatic.
    if (SaveData_IsAutoSlot(slot) || slot >= kSaveSlotCount || slot < 0) {
        tb::DebugPrintf("UI.MakeManualSaveGame: slot %d is not a manual slot\n", slot);
        return 0;
    }
    SaveData_WriteManualSlot(slot);
    return 0;
}

// The destination comes first and the source second, though the log prints them the other way
// round. The source may be any slot, the destination only a manual one: 12 from 3 is copied, 3
// from 12 is refused.
int CopySaveGameToManualSave(lua_State* L) {
    const int32_t to = SlotArgument(L, 1);
    const int32_t from = SlotArgument(L, 2);
    if (to < kSaveAutoSlotCount || to >= kSaveSlotCount || from < 0 || from >= kSaveSlotCount) {
        tb::DebugPrintf("UI.CopySaveGameToManualSave: %d to %d is not a slot to a manual slot\n", from, to);
        return 0;
    }
    SaveGame_CopySlot(to, from);
    return 0;
}

int EnableAutoSave(lua_State* L) {
    // Calling this without an argument turns automatic saving off, as Lua treats a missing value
    // as false.
    SaveGame_EnableAutoSave(lua_toboolean(L, 1) != 0);
    return 0;
}

// The options record is written by a later save-data step.
int SavePrefs(lua_State*) {
    SaveData_RequestOptionsSave();
    return 0;
}

int UserPrefsFound(lua_State* L) {
    // Either is enough: options were applied, or they have been written.
    lua_pushboolean(L, SaveData_OptionsApplied() || SaveData_OptionsWritten());
    return 1;
}

// The profile's own path (its folder and the content code, nothing of the script's) and writer.
int SaveProfile(lua_State*) {
    (void)Profile_SaveNow();
    return 0;
}

// Returns nothing to the script, whether the request was made or skipped because a save is in
// progress.
int SoftSavePlayerState(lua_State*) {
    // The request itself is refused while a soft save (or anything above it) is pending.
    if (!SaveGame_Bookkeeping().saveInProgress) SaveData_RequestSoftSave();
    return 0;
}

int GetNewGamePlusAvailable(lua_State* L) {
    lua_pushboolean(L, Options_Live().newGamePlus);
    return 1;
}

int UpdateNewGamePlusAvailable(lua_State*) {
    NewGamePlus_CheckUnlock();
    return 0;
}

int ResetIntoNewGamePlus(lua_State* L) {
    const int32_t mode = SlotArgument(L, 1);
    // The callback runs before the event is posted. The event goes out even with no callback
    // installed, and the mode is passed on without a range check.
    if (const auto reset = LuaUiServicesInstalled().resetIntoNewGamePlus) reset(mode);
    UI_PostEvent(kUiEvtResetIntoNewGamePlus);
    return 0;
}

} // namespace lua_ui_menu
