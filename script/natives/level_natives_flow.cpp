// Game-flow natives: restarts, quits, the pause reason and the shell through the game flow's
// hooks; the checkpoint request of a level entity; the save slots' header questions, saves and
// loads; new game plus and the beaten difficulties. The save data owns the slot table and the
// pending request, the options record the progress flags; the app's game flow and streaming
// tables answer through the hooks it installs (a missing hook answers neutral, counted).
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/health/creature_death.h"
#include "gameobjects/creatures/health/creature_health.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/player/player_controller.h"
#include "platform/language/language_list.h"
#include "platform/options/options_record.h"
#include "platform/save/save_data.h"
#include "platform/time/date_time.h"
#include "resources/wad_context.h"
#include "save/game_state.h"
#include "save/save_game.h"
#include "script/entity/entity_system.h"
#include "script/entity_server.h"
#include "script/natives/level_native_args.h"
#include "script/natives/level_native_bodies.h"
#include "script/natives/level_natives.h"
#include "ui/death_tips.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <strings.h>

namespace {

// Value-initialised, so each hook is null until LevelNatives_SetFlowHooks copies a table over it.
// A native has to go through Flow or test the hook itself before calling it.
LevelNativeFlowHooks g_flowHooks{};
// NCheckPoint writes lastEntity here but only reads referenceTime; that one is set through the
// reference LevelNatives_CheckpointBook hands out.
LevelNativeCheckpointBook g_checkpoint{};
// The result cell receives the address of this buffer, so it must outlive the call. The next
// GetSlotPlayTime overwrites the text, whatever slot it asks for.
char g_playTime[32];
// One byte more than the header's title, so a title that fills its whole field still gets a
// terminator.
char g_title[sizeof(SaveSlotHeader::title) + 1];
char g_saveTime[kTimeTextBytes];

/// Calls the hook, or counts the missing owner.
template <class Hook, class... Args> void Flow(Hook hook, Args... args) {
    // A hook's return value is dropped here. Natives that need an answer test the hook and report
    // the missing owner themselves.
    if (hook != nullptr)
        hook(args...);
    else
        LevelNatives_ReportUnbuilt(eLevelNativeFamily::kGameFlow);
}

// A native returns the type tag of its result, while the value goes through the result cell.
// Natives like this one have nothing to answer and leave the cell untouched.
int32_t NPrepareToRestart(sliInterpreter*, uint64_t*, const sliNativeEntry*) {
    Flow(g_flowHooks.prepareToRestart);
    return kSliInt;
}
int32_t NGameRestart(sliInterpreter*, uint64_t*, const sliNativeEntry*) {
    Flow(g_flowHooks.restartIfNotPrepared);
    return kSliInt;
}
// Bound under two script names, GameQuit and QuitGame, so a change here reaches both.
int32_t NGameQuit(sliInterpreter*, uint64_t*, const sliNativeEntry*) {
    Flow(g_flowHooks.quitToMainMenu);
    return kSliInt;
}
// The exit code is fixed at compile time by the table below: ExitGame asks with 1, LaunchDemoExec
// with 2. The script gets 0 even when no hook took the request.
template <int32_t Code> int32_t NExit(sliInterpreter*, uint64_t* result, const sliNativeEntry*) {
    Flow(g_flowHooks.requestExit, Code);
    return NativeIntResult(result, 0);
}
template <bool On> int32_t NGamePause(sliInterpreter*, uint64_t*, const sliNativeEntry*) {
    Flow(g_flowHooks.setScriptPause, On);
    return kSliInt;
}
int32_t NStartGame(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    // Only a save slot loads; any other number would be a new game by accident.
    const int32_t slot = NativeArgs(interp).Int(0, -1);
    // The upper bound comes from the save data at the time of the call. The fallback of -1 fails
    // this test, so a call without a usable number does nothing.
    if (slot >= 0 && slot < SaveData_GetSlotCount()) Flow(g_flowHooks.startGame, slot);
    return kSliInt;
}
int32_t NStartNewGame(sliInterpreter*, uint64_t*, const sliNativeEntry*) {
    // The same hook serves loads and new games; -1 is the value that asks for a new game, which is
    // why NStartGame must never let it through.
    Flow(g_flowHooks.startGame, -1);
    return kSliInt;
}
int32_t NShellSetup(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const int32_t mode = NativeArgs(interp).Int(0, -1);
    // Only 0 and 1 are modes. Other numbers, the -1 fallback included, leave the shell as it is
    // instead of being read as true.
    if (mode == 0 || mode == 1) Flow(g_flowHooks.setShellMode, mode == 1);
    return kSliInt;
}
int32_t NFailure(sliInterpreter*, uint64_t*, const sliNativeEntry*) {
    // The player's next update clears it and tells the UI (event 310).
    if (goPlayer* player = goPlayer_Current()) player->playerFlags |= kPlayerFlagAnnounceFailure;
    return kSliInt;
}
// Records a beaten difficulty as one bit of the progress flags and asks for the options to be
// saved. A non-zero argument skips the bit, but the first-unlock phase and the save request still
// happen.
int32_t NUnlock(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    OptionsLive& options = Options_Live();
    // Must run before the bit is set below, since it asks whether none of the low four bits was
    // set so far. Beating difficulty 2 first finds 0, sets the phase, then stores 1 << 2 = 4; the
    // next Unlock finds 4 and leaves the phase alone.
    if ((options.progressFlags & 0xF) == 0) Flow(g_flowHooks.setGameVariable, "uiPhase", kFirstUnlockUiPhase);
    const int32_t difficulty = Difficulty_Get();
    // The range test also protects the shift: a negative difficulty would make it undefined, and
    // one past the count would set a bit that belongs to no difficulty.
    if (NativeArgs(interp).Int(0) == 0 && difficulty >= 0 && difficulty < kDifficultyCount)
        options.progressFlags |= uint64_t{1} << difficulty;
    SaveData_RequestOptionsSave();
    return kSliInt;
}

// A missing hook answers "not alive", so without it no checkpoint is requested. Unlike the other
// hooks, its absence is not counted.
bool PlayerAlive() {
    return g_flowHooks.playerAlive != nullptr && g_flowHooks.playerAlive();
}

// Finds the level entity on whose behalf the script runs; a script with any other host gets null
// and so cannot request a checkpoint.
EntityClient* CheckpointCaller(const sliInterpreter* interp) {
    if (!Native_IsLevelHost(interp)) return nullptr;
    // A context decides alone: if its entity is null the answer is null, and the current entity is
    // not tried. The cast drops const because the checkpoint book and Entity_GetContext are given
    // a plain pointer.
    if (const bhvrExprContext* context = NativeContext(interp))
        return const_cast<EntityClient*>(static_cast<const EntityClient*>(context->entity));
    return Entity_CurrentEntity();
}

// Passes a checkpoint request on after two time limits, one for all callers and one for a repeated
// caller. A refusal is silent: the script gets the same return either way.
int32_t NCheckPoint(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    EntityClient* entity = CheckpointCaller(interp);
    if (entity == nullptr || !PlayerAlive()) return kSliInt;
    const float now = Entity_GetClock();
    // Holds back every caller for the first second after the reference time. With a reference of
    // 100.0, a call at 100.5 is dropped and one at 101.0 goes on.
    if (now - g_checkpoint.referenceTime < 1.0f) return kSliInt;
    // The same entity must leave five seconds after the last checkpoint, while another entity may
    // ask at once. With the last one at 100.0, a repeat at 104.0 is dropped (100 > 99) and one at
    // 105.0 passes (100 > 100 fails).
    if (entity == g_checkpoint.lastEntity && SaveGame_Bookkeeping().lastCheckpointTime > now - 5.0f)
        return kSliInt;
    // Noted before the request is made, so the entity counts as the last caller even if the save
    // data does not take the request.
    g_checkpoint.lastEntity = entity;
    const EntityContext* context = Entity_GetContext(entity);
    const char* package = context != nullptr ? Entity_PackageName(context->ownerPackage) : nullptr;
    int32_t index = -1;
    // Without a package name or the hook the index stays -1 and the request is still sent; the gap
    // is only counted.
    if (package != nullptr && g_flowHooks.packageIndex != nullptr)
        index = g_flowHooks.packageIndex(package);
    else
        LevelNatives_ReportUnbuilt(eLevelNativeFamily::kGameFlow);
    // The save data takes it only while no checkpoint is pending.
    SaveData_RequestCheckpoint(NativeArgs(interp).Int(0), index, 1);
    return kSliInt;
}

// A slot outside the table reads as no save.
bool InTable(int32_t slot) {
    // Guards the calls that index the slot table with a number from a script or from the current
    // slot, either of which may be -1.
    return slot >= 0 && slot < SaveData_GetSlotCount();
}

int32_t NIsSlotValid(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const int32_t slot = NativeArgs(interp).Int(0);
    if (!SaveData_SlotTableLoaded()) return NativeBoolResult(result, false);
    // A negative slot stands for the checkpoint and not for a table entry. It is still answered
    // only after the table has loaded, because of the test above.
    if (slot < 0) return NativeBoolResult(result, SaveGame_CheckpointAvailable());
    return NativeBoolResult(result, SaveData_IsSlotValid(slot));
}

int32_t NGetSlotPlayTime(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const int32_t slot = NativeArgs(interp).Int(0);
    // On refusal the tag is returned without writing the result cell, so the script keeps whatever
    // the cell held on entry. The other slot text natives do the same.
    if (!InTable(slot) || !SaveData_SlotTableLoaded()) return kSliString;
    LevelNatives_FormatPlayTime(static_cast<uint32_t>(SaveData_SlotHeaderAt(slot).playTime), g_playTime);
    *result = reinterpret_cast<uintptr_t>(g_playTime);
    return kSliString;
}

// Works on a local copy of the header, and lets SaveData_GetSlotHeader decide whether there is one
// to read instead of testing the table itself.
int32_t NGetSlotTitle(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const int32_t slot = NativeArgs(interp).Int(0);
    SaveSlotHeader header{};
    if (!InTable(slot) || !SaveData_GetSlotHeader(slot, &header)) return kSliString;
    // The precision stops the read at the size of the field, as the stored title need not end in a
    // zero byte.
    std::snprintf(g_title, sizeof g_title, "%.*s", static_cast<int>(sizeof header.title), header.title);
    *result = reinterpret_cast<uintptr_t>(g_title);
    return kSliString;
}

/// The header of a valid slot of the loaded table, or null.
const SaveSlotHeader* ValidHeader(int32_t slot) {
    // The order matters: range and loaded table are checked before the slot's validity is asked or
    // its header is taken. The caller gets a pointer into the table, not a copy, so it should be
    // used at once and not kept.
    if (!InTable(slot) || !SaveData_SlotTableLoaded() || !SaveData_IsSlotValid(slot)) return nullptr;
    return &SaveData_SlotHeaderAt(slot);
}

int32_t NGetSlotSaveTime(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const SaveSlotHeader* header = ValidHeader(NativeArgs(interp).Int(0));
    // A header whose time cannot be formatted is treated like no save at all, so the script never
    // gets the buffer of an earlier call.
    if (header == nullptr || !Time_FormatDateTime(g_saveTime, header->saveTime)) return kSliString;
    *result = reinterpret_cast<uintptr_t>(g_saveTime);
    return kSliString;
}
int32_t NGetSlotDifficulty(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const SaveSlotHeader* header = ValidHeader(NativeArgs(interp).Int(0));
    // The name is handed out directly from Difficulty_Name, so no buffer of this file is involved.
    if (header == nullptr) return kSliString;
    *result = reinterpret_cast<uintptr_t>(Difficulty_Name(header->difficulty)); // "?" outside 0-3
    return kSliString;
}
int32_t NSaveGame(sliInterpreter*, uint64_t*, const sliNativeEntry*) {
    const int32_t slot = SaveData_GetCurrentSlot();
    // The slot is the one set earlier through SetCurrentSlot, not an argument. With none chosen,
    // or one outside the table, nothing is written and the script is not told.
    if (InTable(slot)) SaveGame_Write(true, slot, 1);
    return kSliInt;
}
int32_t NLoadSaveGame(sliInterpreter*, uint64_t*, const sliNativeEntry*) {
    const int32_t slot = SaveData_GetCurrentSlot();
    // Follows the same rule as SaveGame: the current slot must lie in the table, otherwise the
    // call does nothing.
    if (InTable(slot)) SaveGame_Load(slot, true);
    return kSliInt;
}
int32_t NSavePrefs(sliInterpreter*, uint64_t*, const sliNativeEntry*) {
    SaveData_RequestOptionsSave();
    return kSliInt;
}
int32_t NEnableAutoSave(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    SaveGame_EnableAutoSave(NativeArgs(interp).Bool(0));
    return kSliInt;
}

// Looks through the existing saves for one made at the new game plus progress and unlocks the mode
// from it. It answers true only for the call that does the unlocking; once the options carry the
// flag it returns false without a search.
int32_t NAttemptFirstTimeNewGamePlusInit(sliInterpreter*, uint64_t* result, const sliNativeEntry*) {
    if (Options_Live().newGamePlus || !SaveData_SlotTableLoaded()) return NativeBoolResult(result, false);
    int32_t slots[kSaveSlotCount];
    // The array has room for every slot, and only the first n entries are filled; the rest are
    // uninitialised and must not be read.
    const int32_t n = SaveData_ListSlots(false, slots);
    for (int32_t i = 0; i < n; ++i) {
        // The header word at 308 holds the progress a save was made at.
        if (InTable(slots[i]) && SaveData_SlotHeaderAt(slots[i]).questTextId == kNewGamePlusProgress) {
            // The first match is enough, so the loop ends here and later saves are not looked at.
            NewGamePlus_Unlock();
            return NativeBoolResult(result, true);
        }
    }
    return NativeBoolResult(result, false);
}
int32_t NGetNewGamePlusAvailable(sliInterpreter*, uint64_t* result, const sliNativeEntry*) {
    // Tells whether the mode is unlocked in the options. GetNewGamePlus below asks the game flow
    // instead, so the two can differ.
    return NativeBoolResult(result, Options_Live().newGamePlus);
}
int32_t NGetNewGamePlus(sliInterpreter*, uint64_t* result, const sliNativeEntry*) {
    // The missing hook is counted first, then the return below tests it again to answer false. The
    // value-returning natives of this file share this pattern.
    if (g_flowHooks.newGamePlus == nullptr) LevelNatives_ReportUnbuilt(eLevelNativeFamily::kGameFlow);
    return NativeBoolResult(result, g_flowHooks.newGamePlus != nullptr && g_flowHooks.newGamePlus());
}
int32_t NSetNewGamePlus(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    Flow(g_flowHooks.setNewGamePlus, NativeArgs(interp).Bool(0));
    return kSliInt;
}

int32_t NGetLevelId(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const char* name = NativeArgs(interp).String(0);
    // The missing owner is counted even when the name is unusable. Either gap makes the answer -1.
    if (g_flowHooks.levelId == nullptr) LevelNatives_ReportUnbuilt(eLevelNativeFamily::kGameFlow);
    return NativeIntResult(
        result, name != nullptr && g_flowHooks.levelId != nullptr ? g_flowHooks.levelId(name) : -1);
}
int32_t NGetCineNumber(sliInterpreter*, uint64_t* result, const sliNativeEntry*) {
    uint64_t value = 0;
    // A variable nobody handles reads as 0, whatever the lookup may have left in the cell.
    if (LevelData_GetVariable("CompletedCineNumber", &value, 0) == kSliNotHandled) value = 0;
    return NativeIntResult(result, static_cast<int32_t>(value));
}

int32_t NGetRealm(sliInterpreter*, uint64_t* result, const sliNativeEntry*) {
    uint64_t value = 0;
    if (LevelData_GetVariable("_GBL_CurrentRealm", &value, 0) == kSliNotHandled) value = 0;
    const int32_t realm = static_cast<int32_t>(value);
    // Without the hook there is no text to give, so the result cell is left alone and only the
    // string tag is returned.
    if (g_flowHooks.realmName == nullptr) {
        LevelNatives_ReportUnbuilt(eLevelNativeFamily::kGameFlow);
        return kSliString;
    }
    *result = reinterpret_cast<uintptr_t>(
        g_flowHooks.realmName(realm >= 1 && realm < kLevelNativeRealmCount ? realm : 0));
    return kSliString;
}

// Level jumps and streamed packages. Scripts name packages only: a path separator or ".." is
// refused (logged) before streaming sees the name.

constexpr size_t kPackageNameMax = 31;

// Accepts 1 to 31 characters without "..", slashes, a colon or control characters; the native's
// name is only for the log. "a/b" is refused for its slash, and a name of 32 characters for its
// length.
bool PlainPackageName(const char* name, const char* native) {
    const size_t length = name != nullptr ? std::strlen(name) : 0;
    bool plain = length > 0 && length <= kPackageNameMax && std::strstr(name, "..") == nullptr;
    // Stops at the first bad character. The cast to unsigned keeps bytes above 0x7F from comparing
    // as negative, so they pass the control-character test.
    for (size_t i = 0; plain && i < length; ++i)
        plain = name[i] != '/' && name[i] != '\\' && name[i] != ':' &&
                static_cast<unsigned char>(name[i]) >= 0x20;
    if (!plain)
        tb::DebugPrintf("%s: \"%.64s\" is not a package name; passed over\n", native,
                        name != nullptr ? name : "");
    return plain;
}

/// A wanted-list entry: an optional "~", the package name, then anything after ':' ignored.
bool PlainWantedEntry(const char* entry, const char* native) {
    // A null entry, such as an argument that is not a string, is refused without a log line,
    // unlike the refusals further down.
    if (entry == nullptr) return false;
    const char* name = entry[0] == '~' ? entry + 1 : entry;
    const char* colon = std::strchr(name, ':');
    char plain[kPackageNameMax + 1];
    // Measures the name alone: "~Abc:xyz" gives length 3, and "Abc" is what gets checked.
    const size_t length = colon != nullptr ? static_cast<size_t>(colon - name) : std::strlen(name);
    // Has to come before the copy, as the buffer holds 31 characters and a terminator. The uncut
    // name is at least this long too, so PlainPackageName is sure to refuse it and write the log
    // line.
    if (length > kPackageNameMax) return PlainPackageName(name, native); // logged
    std::memcpy(plain, name, length);
    plain[length] = '\0';
    return PlainPackageName(plain, native);
}

// No player, or a player without a creature, counts as not dead, so LevelWads and LoadCheck still
// work before a player exists.
bool PlayerDeadOrDying() {
    const goPlayer* player = goPlayer_Current();
    const goSoldier* creature = player != nullptr ? player->creature : nullptr;
    return creature != nullptr && creature->IsDeadOrDying();
}

// Checks that can fail come first, so a refused name, a missing hook or an unknown level leaves
// streaming as it was. After that the steps run in a fixed order, and the level only becomes
// current once its name is on the wanted list.
int32_t NJumpToWad(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const char* name = NativeArgs(interp).String(0);
    if (!PlainPackageName(name, "JumpToWad")) return kSliInt;
    if (g_flowHooks.findOrAddLevel == nullptr) {
        LevelNatives_ReportUnbuilt(eLevelNativeFamily::kGameFlow);
        return kSliInt;
    }
    const int32_t id = g_flowHooks.findOrAddLevel(name);
    // A negative id means the level could not be found or added, and nothing has been reset yet at
    // this point.
    if (id < 0) return kSliInt;
    Flow(g_flowHooks.clearStreamingBusy);
    Flow(g_flowHooks.resetForJump);
    // Streaming takes a list set outside an immediate scope at its next update: the clients it
    // attaches and detaches wait for the jump to be set up.
    const char* const wanted[1] = {name};
    // The array lives on this function's stack, so the hook may use the pointer only during the
    // call.
    Flow(g_flowHooks.setWantedLevels, 1, wanted);
    Flow(g_flowHooks.setCurrentLevel, id);
    return kSliInt;
}

// The entry names a level of that name: no case, up to its first ':', a leading '~' ignored.
bool EntryNames(const char* entry, const char* level) {
    const char* name = entry[0] == '~' ? entry + 1 : entry;
    const char* colon = std::strchr(name, ':');
    const size_t length = colon != nullptr ? static_cast<size_t>(colon - name) : std::strlen(name);
    // Comparing the lengths first keeps a prefix from matching: "~ABC:x" names "abc", but "Abcd"
    // does not.
    return length == std::strlen(level) && strncasecmp(name, level, length) == 0;
}

// Turns the script's names into a new wanted list, adding the caller's own level if the list
// leaves it out. The list goes to streaming only after the player, the caller's package and the
// streaming lock have all been asked.
int32_t NLevelWads(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const NativeArgs a(interp);
    // The extra element is for the caller's own level, which may be added after the script has
    // already filled the maximum.
    const char* names[kLevelWadsNameMax + 1] = {};
    int32_t count = 0;
    for (int32_t k = 0; k < a.Count(); ++k) {
        if (count == kLevelWadsNameMax) {
            tb::DebugPrintf("LevelWads: more than %d names; the rest are passed over\n", kLevelWadsNameMax);
            break;
        }
        // The entry is stored as written, with its "~" and anything after the colon; only the
        // check looks at the bare name. Refused entries leave no gap in the list.
        if (PlainWantedEntry(a.String(k), "LevelWads")) names[count++] = a.String(k);
    }
    // A list whose every name was refused would unload everything but the caller's level.
    if (PlayerDeadOrDying() || (count == 0 && a.Count() > 0)) return kSliInt;
    const bool levelHost = Native_IsLevelHost(interp);
    const wadContext* package = nullptr;
    if (levelHost) {
        const bhvrExprContext* context = NativeContext(interp);
        package = Entity_GetWadContext(context != nullptr ? static_cast<const EntityClient*>(context->entity)
                                                          : Entity_CurrentEntity());
    }
    if (levelHost && g_flowHooks.levelNameOfPackage != nullptr) {
        const char* own = g_flowHooks.levelNameOfPackage(package);
        // With no level name for the package there is nothing to add, so it counts as already
        // named.
        bool named = own == nullptr;
        for (int32_t k = 0; k < count && !named; ++k) named = EntryNames(names[k], own);
        if (!named) names[count++] = own;
    }
    // The package is looked up only for a level host, so other callers skip this test.
    if (package != nullptr && g_flowHooks.levelWadsExcluded != nullptr &&
        g_flowHooks.levelWadsExcluded(package))
        return kSliInt;
    // A missing lock hook counts as unlocked and is not reported.
    if (g_flowHooks.streamingLocked != nullptr && g_flowHooks.streamingLocked()) return kSliInt;
    Flow(g_flowHooks.setWantedLevels, count, static_cast<const char* const*>(names));
    return kSliInt;
}

// Unlike LevelWads, this takes no ':' suffix: a name with a colon is refused. Names past the
// maximum are dropped without a log line, and 0 is the answer whenever nothing could be asked.
int32_t NLoadCheck(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const NativeArgs a(interp);
    const char* names[kLevelWadsNameMax] = {};
    int32_t count = 0;
    for (int32_t k = 0; k < a.Count() && count < kLevelWadsNameMax; ++k) {
        const char* name = a.String(k);
        // The "~" is skipped only for the check; the hook receives the name with it.
        if (name != nullptr && PlainPackageName(name[0] == '~' ? name + 1 : name, "LoadCheck"))
            names[count++] = name;
    }
    if (PlayerDeadOrDying() || count == 0) return NativeIntResult(result, 0);
    if (g_flowHooks.requestLoadCheck == nullptr) {
        LevelNatives_ReportUnbuilt(eLevelNativeFamily::kGameFlow);
        return NativeIntResult(result, 0);
    }
    return NativeIntResult(result, g_flowHooks.requestLoadCheck(count, names));
}

// The region of the package the player's data come from (64 bits); 0 without one.
int32_t NGetRegionHash(sliInterpreter*, uint64_t* result, const sliNativeEntry*) {
    const goPlayer* player = goPlayer_Current();
    const wadContext* package =
        player != nullptr && player->creature != nullptr ? player->creature->objectDataContext : nullptr;
    uint64_t region = 0;
    // The package is looked up by the hash of its name, ignoring case. If the lookup fails the
    // region is set back to 0, as the hook had its address and may have written to it.
    if (package != nullptr && g_flowHooks.regionOfPackage == nullptr)
        LevelNatives_ReportUnbuilt(eLevelNativeFamily::kGameFlow);
    else if (package != nullptr && !g_flowHooks.regionOfPackage(StringHash64NoCase(package->name), &region))
        region = 0;
    *result = region;
    return kSliInt;
}

int32_t NHDRRendering(sliInterpreter*, uint64_t* result, const sliNativeEntry*) {
    if (g_flowHooks.hdrOutput == nullptr) LevelNatives_ReportUnbuilt(eLevelNativeFamily::kGameFlow);
    return NativeBoolResult(result, g_flowHooks.hdrOutput != nullptr && g_flowHooks.hdrOutput());
}
int32_t NSetRender4K(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    Flow(g_flowHooks.requestRender4K, NativeArgs(interp).Bool(0));
    return kSliInt;
}
int32_t NSetShaderCacheEnable(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    Flow(g_flowHooks.setShaderCacheMode, NativeArgs(interp).Bool(0) ? 2u : 3u);
    return kSliInt;
}

// The death tips: the script's int arrays are read and filled in place, never past their count.

int32_t NDeathTips(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const NativeArgs a(interp);
    const NativeArray tips = a.Array(0);
    // The fixed arguments must have exactly these types or nothing is selected. Arguments 7 and 8
    // are left out of the check, so a script may omit them.
    const bool forms =
        a.IsString(2) && a.Tag(3) == kSliInt && a.Tag(4) == kSliInt && a.IsString(5) && a.Tag(6) == kSliInt;
    if (!forms || !tips.Valid() || tips.type != kSliInt) return NativeIntResult(result, 0);
    // The smallest of the three limits wins: a script that asks for 10 tips with an array of 4
    // cells gets at most 4. This bound keeps both the local array and the script's array from
    // being overrun.
    const int32_t capacity = std::min({a.Int(1), static_cast<int32_t>(tips.count), kDeathTipHistoryCapacity});
    if (capacity <= 0) return NativeIntResult(result, 0);
    DeathTipQuery query;
    query.text1 = a.String(2);
    query.number = a.Int(3);
    query.hash1 = a.Raw(4); // whole cells: a move hash is 64 bits
    query.text2 = a.String(5);
    query.hash2 = a.Raw(6);
    query.text3 = a.String(7);
    query.text4 = a.String(8);
    int32_t ids[kDeathTipHistoryCapacity];
    const int32_t n = DeathTips_Select(ids, capacity, query);
    // The ids are selected into a local array because a script cell is wider than an int32. Going
    // through uint32 leaves the upper half of the cell zero, so -1 is stored as 0xFFFFFFFF.
    for (int32_t i = 0; i < n; ++i) tips.cells[i] = static_cast<uint32_t>(ids[i]);
    return NativeIntResult(result, n);
}
int32_t NMarkDeathTipsSeen(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const NativeArgs a(interp);
    const NativeArray ids = a.Array(0);
    if (!ids.Valid() || ids.type != kSliInt) return NativeIntResult(result, 0);
    // Limits the count as DeathTips does, so no cell past the script's array is read. A count of 0
    // or less marks nothing, and the answer is 0 in every case.
    const int32_t count = std::min({a.Int(1), static_cast<int32_t>(ids.count), kDeathTipHistoryCapacity});
    if (count > 0) DeathTips_MarkSeen(ids.cells, count, std::min(a.Int(2), kDeathTipHistoryCapacity));
    return NativeIntResult(result, 0);
}

// The player's last death, from its soldier's last hit.

const goSoldier* PlayerSoldier() {
    const goPlayer* player = goPlayer_Current();
    return player != nullptr ? player->creature : nullptr;
}
int32_t NGetDeathCreature(sliInterpreter*, uint64_t* result, const sliNativeEntry*) {
    const goGameObject* killer = CreatureDeath_LastAttacker(PlayerSoldier());
    // Skipping two characters below is only allowed after the length test. A name of exactly two
    // characters passes it and yields an empty string.
    const char* name = killer != nullptr ? killer->GetName() : nullptr;
    // The name without its "go": a shorter name has nothing left.
    if (name == nullptr || name[0] == '\0' || name[1] == '\0') return kSliString;
    return NativeNewStringResult(result, name + 2);
}
int32_t NGetDeathEncounter(sliInterpreter*, uint64_t* result, const sliNativeEntry*) {
    const goGameObject* killer = CreatureDeath_LastAttacker(PlayerSoldier());
    const PlayerDeathReportHooks& hooks = PlayerDeathReportHooks_Installed();
    const char* encounter = nullptr;
    int32_t wave = -1;
    // Any gap, from no killer to a lookup that finds nothing, ends in the same fixed text, so the
    // script always gets a string here, unlike from GetDeathCreature.
    if (killer == nullptr || hooks.findEncounter == nullptr ||
        !hooks.findEncounter(GameObjectId_Of(killer), &encounter, &wave) || encounter == nullptr)
        encounter = "No_Encounter_Found";
    return NativeNewStringResult(result, encounter);
}
int32_t NGetDeathMoveHash(sliInterpreter*, uint64_t* result, const sliNativeEntry*) {
    const goSoldier* soldier = PlayerSoldier();
    *result = soldier != nullptr ? soldier->lastHit[kHitRecordLast].surfaceSource : 0; // 64 bits
    return kSliInt;
}

// The option flags that have an owner.
int32_t NUserPrefsFound(sliInterpreter*, uint64_t* result, const sliNativeEntry*) {
    // Either is enough: options that were applied, or options that were written.
    return NativeBoolResult(result, SaveData_OptionsApplied() || SaveData_OptionsWritten());
}
int32_t NLangBootSelectScreen(sliInterpreter*, uint64_t* result, const sliNativeEntry*) {
    return NativeBoolResult(result, LanguageList_BootSelect());
}
int32_t NHasConfirmedDataCollection(sliInterpreter*, uint64_t* result, const sliNativeEntry*) {
    return NativeBoolResult(result, Options_Live().dataCollectionAnswered);
}

int32_t NGetLatestSlot(sliInterpreter*, uint64_t* result, const sliNativeEntry*) {
    int32_t slots[kSaveSlotCount];
    const int32_t n = SaveData_SlotTableLoaded() ? SaveData_ListSlots(false, slots) : 0;
    // The answer is the first slot listed, so "latest" rests on the order SaveData_ListSlots
    // gives. It is -1 while the table is not loaded or holds no listed save.
    return NativeIntResult(result, n > 0 ? slots[0] : -1);
}

int32_t NGetCurrentSlot(sliInterpreter*, uint64_t* result, const sliNativeEntry*) {
    return NativeIntResult(result, SaveData_GetCurrentSlot());
}
int32_t NSetCurrentSlot(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    // The number is passed on unchecked; SaveGame and LoadSaveGame test it against the table when
    // they use it.
    SaveData_SetCurrentSlot(NativeArgs(interp).Int(0));
    return kSliInt;
}

// Each signature gives the result type, then after the underscore one letter per argument: "b_i"
// answers a bool and takes an int. "..." allows further arguments, so those bodies must check
// count and types themselves. Signature and body have to change together.
const sliNativeEntry g_flowBodies[] = {
    {"CheckPoint", &NCheckPoint, "i_...", 0},
    {"IsSlotValid", &NIsSlotValid, "b_i", 0},
    {"GetSlotPlayTime", &NGetSlotPlayTime, "s_i", 0},
    {"GetSlotTitle", &NGetSlotTitle, "s_i", 0},
    {"GetLatestSlot", &NGetLatestSlot, "i", 0},
    {"GetCurrentSlot", &NGetCurrentSlot, "i", 0},
    {"SetCurrentSlot", &NSetCurrentSlot, "i_i", 0},
    {"PrepareToRestart", &NPrepareToRestart, "i", 0},
    {"GameRestart", &NGameRestart, "i", 0},
    {"GameQuit", &NGameQuit, "i", 0},
    {"QuitGame", &NGameQuit, "i", 0},
    {"ExitGame", &NExit<1>, "i", 0},
    {"LaunchDemoExec", &NExit<2>, "i", 0},
    {"GamePause", &NGamePause<true>, "i", 0},
    {"GameUnpause", &NGamePause<false>, "i", 0},
    {"StartGame", &NStartGame, "i_i", 0},
    {"StartNewGame", &NStartNewGame, "i", 0},
    {"ShellSetup", &NShellSetup, "i_i", 0},
    {"Unlock", &NUnlock, "i_i", 0},
    {"Failure", &NFailure, "i", 0},
    {"GetSlotSaveTime", &NGetSlotSaveTime, "s_i", 0},
    {"GetSlotDifficulty", &NGetSlotDifficulty, "s_i", 0},
    {"SaveGame", &NSaveGame, "i", 0},
    {"LoadSaveGame", &NLoadSaveGame, "i", 0},
    {"SavePrefs", &NSavePrefs, "i", 0},
    {"EnableAutoSave", &NEnableAutoSave, "i_b", 0},
    {"AttemptFirstTimeNewGamePlusInit", &NAttemptFirstTimeNewGamePlusInit, "b", 0},
    {"GetNewGamePlusAvailable", &NGetNewGamePlusAvailable, "b", 0},
    {"GetNewGamePlus", &NGetNewGamePlus, "b", 0},
    {"SetNewGamePlus", &NSetNewGamePlus, "i_b", 0},
    {"GetLevelId", &NGetLevelId, "i_s", 0},
    {"JumpToWad", &NJumpToWad, "i_s", 0},
    {"LevelWads", &NLevelWads, "i_s...", 0},
    {"LoadCheck", &NLoadCheck, "i_s...", 0},
    {"GetRegionHash", &NGetRegionHash, "i", 0},
    {"HDRRendering", &NHDRRendering, "b", 0},
    {"SetRender4K", &NSetRender4K, "i_b", 0},
    {"SetShaderCacheEnable", &NSetShaderCacheEnable, "i_b", 0},
    {"GetCineNumber", &NGetCineNumber, "i", 0},
    {"GetRealm", &NGetRealm, "s", 0},
    {"GetDeathCreature", &NGetDeathCreature, "s", 0},
    {"GetDeathEncounter", &NGetDeathEncounter, "s", 0},
    {"GetDeathMoveHash", &NGetDeathMoveHash, "i", 0},
    {"DeathTips", &NDeathTips, "i_...", 0},
    {"MarkDeathTipsSeen", &NMarkDeathTipsSeen, "i_...", 0},
    {"UserPrefsFound", &NUserPrefsFound, "b", 0},
    {"LangBootSelectScreen", &NLangBootSelectScreen, "b", 0},
    {"HasConfirmedDataCollection", &NHasConfirmedDataCollection, "b", 0},
};

} // namespace

// The table has static storage, so the pointer stays good for the whole run.
const sliNativeEntry* LevelNatives_FlowBodies(size_t* count) {
    *count = std::size(g_flowBodies);
    return g_flowBodies;
}

void LevelNatives_SetFlowHooks(const LevelNativeFlowHooks& hooks) {
    // Replaces the whole table at once: a hook left null in the new one is gone, even if it was
    // installed before.
    g_flowHooks = hooks;
}

const LevelNativeFlowHooks& LevelNatives_FlowHooks() {
    return g_flowHooks;
}

// Returned by mutable reference, so a write by the caller directly changes the limits NCheckPoint
// applies.
LevelNativeCheckpointBook& LevelNatives_CheckpointBook() {
    return g_checkpoint;
}

void LevelNatives_FormatPlayTime(uint32_t seconds, char (&out)[32]) {
    // Hours are neither padded nor capped: 3725 seconds become "1:02:05". The largest 32-bit value
    // gives "1193046:28:15", which still fits the 32 bytes.
    std::snprintf(out, sizeof out, "%u:%02u:%02u", seconds / 3600, seconds % 3600 / 60, seconds % 60);
}
