/*
 * Gives scripts named access to game state: options, flow flags, player and vehicle values,
 * languages, credits and urns. A name is hashed without regard to case and looked up by binary
 * search in a table that is hashed and sorted on first use, and the row's accessor then reads or
 * writes one 64-bit slot. Reads start from a zeroed slot, so an accessor that declines to answer
 * leaves 0, false or a null string. The accessor returns the value's kind, and an unknown name or
 * a null slot returns kGameVarMissing. Text built here lives in shared static buffers, so a
 * returned string can change on a later access.
 */
#include "app/flow/game_variables.h"

#include "app/boot/boot_options.h"
#include "app/boot/version.h"
#include "app/flow/game_flow.h"
#include "app/flow/game_flow_neighbours.h"
#include "app/flow/game_start.h"
#include "app/flow/pause_manager.h"
#include "app/frame/frame_update.h"
#include "app/window/window.h"
#include "cinematics/trophies.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "platform/language/language_list.h"
#include "platform/options/display_settings.h"
#include "platform/options/options_record.h"
#include "platform/save/save_data.h"
#include "platform/store/achievements.h"
#include "platform/time/frame_clock.h"
#include "save/game_state.h"
#include "ui/lams_text.h"
#include "ui/subtitles.h"
#include "ui/ui_messages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

using GameVarCtx = const GameVariableContext*;

constexpr int32_t kUrnCount = 11;
// One bit for each urn: (1 << 11) - 1 is 0x7FF, bits 0 to 10.
constexpr uint32_t kAllUrns = (1u << kUrnCount) - 1;
// The same number is used for the game module's trophy flag and for the store's achievement.
constexpr int32_t kUrnAchievement = 31;
constexpr int32_t kUiEventUrnCollected = 352;
constexpr int32_t kMessageLineCount = 8;
constexpr int32_t kStatisticCount = 27;
constexpr size_t kLineBufferSize = 512;
constexpr size_t kCreditsSize = 4096;
// The last index a read accepts, so 0 to 49 are looked up and 50 reads as false.
constexpr int32_t kTrophyBound = 49;

/// What the variables keep themselves.
struct GameVarOwnState {
    bool controls2d;
    bool showIntro;
    // Stored and returned as written; nothing here gives its values a meaning.
    int32_t uiPhase;
    // Copies of the credits texts: a script's string goes when its call returns.
    char publisherCredits[kCreditsSize];
    char teamCredits[kCreditsSize];
    // Tells a text that was never set, or was set to null, from an empty one: the first reads as
    // null, the second as "".
    bool publisherCreditsSet;
    bool teamCreditsSet;
    // Holds up to 511 characters and the terminator. It bridges the gap between a text lookup and
    // the copy into a heap block, and is itself the answer when no block can be had.
    char lineBuffer[kLineBufferSize];
    char timeBuffer[32];
    char versionBuffer[32];
};
// The values are positional, so a new field must be added here and in GameVariables_Reset, which
// repeats this list. showIntro starts true, which makes "skipIntro" read false.
constinit GameVarOwnState g_gameVarOwn{false, true, 0, {}, {}, false, false, {}, {}, {}};

// Slot access.
int32_t VarIn(const uint64_t* v) {
    return GameVar_ToInt(*v);
}
bool VarInBool(const uint64_t* v) {
    // Tests the whole slot, not just the low 32 bits that VarIn takes, so any non-zero content
    // counts as true.
    return *v != 0;
}
void VarOut(uint64_t* v, int32_t x) {
    *v = GameVar_FromInt(x);
}
void VarOutFloat(uint64_t* v, float x) {
    *v = GameVar_FromFloat(x);
}
void VarOutBool(uint64_t* v, bool x) {
    *v = x ? 1 : 0;
}
void VarOutString(uint64_t* v, const char* text) {
    *v = GameVar_FromString(text);
}
int32_t VarClamp100(int32_t x) {
    // Out-of-range script values are pulled to the nearest end: 130 is stored as 100 and -5 as 0.
    return std::clamp(x, 0, 100);
}

// Shared accessor bodies.
template <int32_t kValue, int32_t kKind> int32_t VarConstant(GameVarCtx, uint8_t isGet, uint64_t* v, int32_t) {
    // A write is accepted and dropped: the caller still gets the kind, not kGameVarMissing, so
    // scripts that set such a row carry on.
    if (isGet) VarOut(v, kValue);
    return kKind;
}
template <int32_t kKind> int32_t VarNothing(GameVarCtx, uint8_t, uint64_t*, int32_t) {
    // The slot is left alone, so a read returns the zero that AccessGameVar put there: 0 for an
    // int row, a null pointer for a string row.
    return kKind;
}
// Clamping applies to writes alone; a read returns the field as it stands, even if other code
// stored a value outside 0 to 100.
int32_t VarIntField(int32_t& field, uint8_t isGet, uint64_t* v, bool clamp) {
    if (isGet)
        VarOut(v, field);
    else
        field = clamp ? VarClamp100(VarIn(v)) : VarIn(v);
    return kGameVarInt;
}
int32_t VarBoolField(bool& field, uint8_t isGet, uint64_t* v) {
    if (isGet)
        VarOutBool(v, field);
    else
        field = VarInBool(v);
    return kGameVarBool;
}
// For flags kept as bytes. A write stores exactly 0 or 1, whatever non-zero value the script
// passed.
int32_t VarByteField(uint8_t& field, uint8_t isGet, uint64_t* v) {
    if (isGet)
        VarOutBool(v, field != 0);
    else
        field = VarInBool(v) ? 1 : 0;
    return kGameVarBool;
}

/// A menu or screen flag whose change asks the window for the cursor or gives it back.
void VarSetCursorFlag(uint8_t& flag, bool on) {
    // Requests go out on a change only. A script that sets the same flag twice must not ask for
    // the cursor twice, since clearing the flag gives it back once.
    if ((flag != 0) == on) return;
    flag = on ? 1 : 0;
    Window_AddCursorRequest(on);
}

// A read tests the row's own bit, but a write sets or clears bits 0 and 1 together, so "hintsOn"
// and "tutorialsOn" switch as a pair. With flags at 4, writing true gives 7 and writing false
// gives 4 again; the higher bits survive.
int32_t VarHintBits(int32_t bit, uint8_t isGet, uint64_t* v) {
    uint8_t& flags = Options_Live().hintFlags;
    if (isGet)
        VarOutBool(v, (flags & (1u << bit)) != 0);
    else
        flags = static_cast<uint8_t>(VarInBool(v) ? (flags | 3u) : (flags & ~3u));
    return kGameVarBool;
}

/// The first parameter of the kind: a read rounds its value, a write stores it and, unless the
/// background mute holds, sends it.
int32_t VarVolume(uint8_t kind, uint8_t isGet, uint64_t* v) {
    SoundParameterTable* table = FlowNeighbour_SoundParameters();
    SoundParameterEntry* entry = nullptr;
    // The table may be null, which the loop condition tests before it reads the count. The search
    // ends at the first match, so a later entry of the same kind is never used.
    for (int32_t i = 0; table != nullptr && i < table->count && entry == nullptr; ++i)
        if (table->entries[i].kind == kind) entry = &table->entries[i];
    if (isGet) {
        // Adding 0.5 before the truncating cast rounds to nearest for volumes of 0 or more: 72.6
        // reads as 73 and 72.4 as 72. Without an entry the volume reads as 0.
        VarOut(v, entry != nullptr ? static_cast<int32_t>(entry->value + 0.5f) : 0);
        return kGameVarInt;
    }
    if (entry == nullptr) return kGameVarInt;
    // The new volume goes into the table even under the mute, so it is there to be used once the
    // mute ends; only the sending is skipped.
    entry->value = static_cast<float>(VarIn(v));
    if (!table->muted) {
        FlowNeighbour_Note(eFlowCall::kSoundRtpc, kind);
        FlowNeighbour_SoundParameter(*entry, entry->value);
    }
    return kGameVarInt;
}

/// Line `line` of text `id` (Lams_GetTextLine; -1: one empty line); null when there is no such
/// text or line. A line before the last comes as a copy, which moves into a block of the "Text"
/// heap (the script string's count byte before it) before the next lookup overwrites it.
const char* VarMessageLine(int32_t id, int32_t line) {
    const char* text = nullptr;
    // The call returns how many lines the text has and sets the pointer for the requested one.
    // Both are needed below: the count decides whether the line is the last.
    const int32_t lines = Lams_GetTextLine(id, line, &text);
    if (text == nullptr || line < 0 || line >= lines) return nullptr;
    if (line == lines - 1) return text; // the table's own, terminated
    const size_t length = strnlen(text, kLineBufferSize - 1);
    // Copied to the static buffer before the allocation, so the source is not needed after this
    // point. Lines over 511 characters are cut.
    std::memcpy(g_gameVarOwn.lineBuffer, text, length);
    g_gameVarOwn.lineBuffer[length] = '\0';
    // Two bytes more than the text: the count byte in front and the terminator behind. For "abc"
    // the block has 5 bytes, with the letters at 1 to 3 and the returned pointer at 1.
    char* block = FlowNeighbour_TextAlloc(length + 2);
    // Without a block the static buffer is returned; the next line copied through here overwrites
    // it.
    if (block == nullptr) return g_gameVarOwn.lineBuffer;
    block[0] = '\0';
    // One byte past the length, so that the terminator is copied too.
    std::memcpy(block + 1, g_gameVarOwn.lineBuffer, length + 1);
    return block + 1;
}

template <int32_t kLine> int32_t VarMsgLetter(GameVarCtx, uint8_t isGet, uint64_t* v, int32_t index) {
    // The array index is the text's id and the line comes from the row, so msg_C with index 500
    // asks for the third line of text 500.
    if (isGet) VarOutString(v, VarMessageLine(index, kLine));
    return kGameVarString;
}

/// The position of `id` in a language list (the id itself when it is not listed).
int32_t VarLanguagePosition(int32_t id, int32_t (*count)(), int32_t (*at)(int32_t)) {
    // With ids 5, 9 and 2 in the list, id 9 gives position 1. An id that is not listed comes back
    // unchanged, so the result is not always a valid position.
    for (int32_t i = 0; i < count(); ++i)
        if (at(i) == id) return i;
    return id;
}

int32_t VarCredits(char* storage, bool& set, uint8_t isGet, uint64_t* v) {
    if (isGet) {
        VarOutString(v, set ? storage : nullptr);
        return kGameVarString;
    }
    // The slot holds a raw pointer, which must be null or point to terminated text for the length
    // of this call.
    const char* text = GameVar_ToString(*v);
    // Writing null unsets the credits but leaves the old characters in storage; the flag alone
    // keeps them from being read.
    set = text != nullptr;
    if (text == nullptr) return kGameVarString;
    const size_t length = std::strlen(text);
    if (length >= kCreditsSize)
        tb::DebugPrintf("GameVariables: credits text of %zu characters cut to %zu\n", length, kCreditsSize - 1);
    // The "%s" format keeps percent signs in the credits from being taken as conversions, and the
    // size limit always leaves room for the terminator.
    std::snprintf(storage, kCreditsSize, "%s", text);
    return kGameVarString;
}

bool VarPlayer(FlowPlayerVariables* out) {
    *out = FlowPlayerVariables{};
    // Zero would look like a real level id, so "none" is set before the query. The "playerLevelID"
    // row takes only values of 0 or more.
    out->levelScriptId = -1;
    return FlowNeighbour_PlayerVariables(out);
}

int32_t VarPlayerByte(uint8_t* FlowPlayerVariables::*field, uint8_t isGet, uint64_t* v) {
    FlowPlayerVariables player;
    // Order matters: the member is a pointer into the player's data and is tested only once a
    // player has answered. Without a player or a pointer, a read gives false and a write is
    // dropped.
    const bool has = VarPlayer(&player) && player.*field != nullptr;
    if (isGet)
        VarOutBool(v, has && *(player.*field) != 0);
    else if (has)
        *(player.*field) = VarInBool(v) ? 1 : 0;
    return kGameVarBool;
}

int32_t VarUrnsAcquired(uint8_t isGet, uint64_t* v, int32_t index) {
    FlowPlayerVariables player;
    const bool has = VarPlayer(&player);
    uint32_t& urns = Options_Live().urns;
    // AccessGameVar does not check the index against the row's bound of 16, so this test keeps the
    // shifts in range: indices 11 to 15 are refused here and leave the slot alone.
    if (index < 0 || index >= kUrnCount) return kGameVarBool;
    if (isGet) {
        // The bits are in the options record, yet a read still answers false while there is no
        // player.
        VarOutBool(v, has && (urns & (1u << index)) != 0);
        return kGameVarBool;
    }
    // A collected urn stays collected.
    if (!has || !VarInBool(v) || (urns & (1u << index)) != 0) return kGameVarBool;
    // Everything from here on runs once for each newly collected urn, as repeated writes returned
    // above. Index 3 turns a mask of 1 into 9.
    urns |= 1u << index;
    // The mask drops bits above the eleven urns, so stray high bits neither block nor cause the
    // unlock.
    if ((urns & kAllUrns) == kAllUrns && GameFlow_State().achievementsActive != 0 &&
        !Trophy_IsUnlocked(kUrnAchievement)) {
        // The flag "trophy" reads is the game module's, store or not; the store (when one runs)
        // gets the achievement now or, kept by the store, when its statistics arrive.
        Trophy_Unlock(kUrnAchievement);
        // The store keeps its own record, so it is asked separately from the game module's flag.
        if (!Store_IsAchievementUnlocked(kUrnAchievement)) Store_UnlockAchievement(kUrnAchievement);
    }
    // Stored at the next save-data step, so a crash before the next save keeps the urn.
    SaveData_RequestOptionsSave();
    FlowNeighbour_Note(eFlowCall::kProfileChanged);
    FlowNeighbour_PostUiEvent(kUiEventUrnCollected, uint64_t(index)); // words (0, urn, 0, 0)
    return kGameVarBool;
}

int32_t VarUrnsEnabled(uint8_t isGet, uint64_t* v, int32_t index) {
    FlowPlayerVariables player;
    // Unlike the acquired urns, these bits are in the player's own data, so without a player there
    // is nothing to read or change.
    if (!VarPlayer(&player) || player.urnsEnabled == nullptr || index < 0 || index >= kUrnCount) return kGameVarBool;
    // A 16-bit mask has room for the eleven urns; the casts undo the promotion to int.
    const uint16_t bit = static_cast<uint16_t>(1u << index);
    if (isGet) {
        VarOutBool(v, (*player.urnsEnabled & bit) != 0);
        return kGameVarBool;
    }
    *player.urnsEnabled = static_cast<uint16_t>(VarInBool(v) ? (*player.urnsEnabled | bit) : (*player.urnsEnabled & ~bit));
    // Sent after the mask is updated, on every accepted write, including one that leaves the bit
    // as it was.
    FlowNeighbour_Note(eFlowCall::kPlayerApplySettings);
    return kGameVarBool;
}

/// The vehicle rows leave the slot alone without a player, mount or controller.
template <int32_t kWhat> int32_t VarVehicle(GameVarCtx, uint8_t isGet, uint64_t* v, int32_t) {
    FlowPlayerVariables player;
    // The rows are read-only. Even when nothing is stored the kind must match the row, so the
    // boosting row returns bool and the others float.
    if (!isGet || !VarPlayer(&player) || !player.hasVehicle) return kWhat == 1 ? kGameVarBool : kGameVarFloat;
    switch (kWhat) {
    case 0:
        VarOutFloat(v, player.vehicleHealth);
        break;
    case 1:
        // Vehicles of other types leave the zeroed slot alone and so read as not boosting.
        if (player.vehicleType == 1) VarOutBool(v, player.vehicleBoosting);
        return kGameVarBool;
    case 2:
        VarOutFloat(v, player.vehicleMaxHealth);
        break;
    default:
        VarOutFloat(v, player.vehicleSpeed);
        break;
    }
    return kGameVarFloat;
}

int32_t VarTimePlayed(GameVarCtx, uint8_t isGet, uint64_t* v, int32_t) {
    if (!isGet) return kGameVarString;
    const uint32_t total = PlayTime_Seconds();
    const uint32_t hours = total / 3600;
    // Hours appear only when there are any, and the leading part is not padded: 125 seconds gives
    // "2:05" and 3725 gives "1:02:05".
    if (hours > 0)
        std::snprintf(g_gameVarOwn.timeBuffer, sizeof g_gameVarOwn.timeBuffer, "%u:%02u:%02u", hours, total / 60 % 60, total % 60);
    else
        std::snprintf(g_gameVarOwn.timeBuffer, sizeof g_gameVarOwn.timeBuffer, "%u:%02u", total / 60, total % 60);
    // The slot points into the shared buffer, so the next read of this variable rewrites the text
    // that an earlier caller still holds.
    VarOutString(v, g_gameVarOwn.timeBuffer);
    return kGameVarString;
}

int32_t VarTrophy(GameVarCtx, uint8_t isGet, uint64_t* v, int32_t index) {
    if (isGet)
        VarOutBool(v, index >= 0 && index <= kTrophyBound && Trophy_IsUnlocked(index));
    else if (VarInBool(v))
        Trophy_Unlock(index);
    return kGameVarInt;
}

int32_t VarSpeechLanguage(GameVarCtx, uint8_t isGet, uint64_t* v, int32_t) {
    if (isGet) {
        // Scripts deal in positions of the language list, not in language ids; reads and writes
        // convert at this boundary.
        VarOut(v, VarLanguagePosition(Language_GetSpeech(), &LanguageList_SpeechCount, &LanguageList_SpeechAt));
        return kGameVarInt;
    }
    const int32_t position = VarIn(v);
    // A position outside the list is ignored, which also covers an empty list, where no position
    // is valid.
    if (position < 0 || position >= LanguageList_SpeechCount()) return kGameVarInt;
    const int32_t id = LanguageList_SpeechAt(position);
    // Writing back the language already in use sends no voice folder change.
    if (id != Language_GetSpeech()) {
        FlowNeighbour_Note(eFlowCall::kVoiceLanguage, id);
        Language_SetSpeech(id);
    }
    return kGameVarInt;
}

int32_t VarTextLanguage(GameVarCtx, uint8_t isGet, uint64_t* v, int32_t) {
    if (isGet) {
        VarOut(v, VarLanguagePosition(Language_GetText(), &LanguageList_TextCount, &LanguageList_TextAt));
        return kGameVarInt;
    }
    const int32_t position = VarIn(v);
    if (position < 0 || position >= LanguageList_TextCount()) return kGameVarInt;
    const int32_t id = LanguageList_TextAt(position);
    // Returning early keeps the text from being marked as changed when a script writes the current
    // language again.
    if (id == Language_GetText()) return kGameVarInt;
    Language_MarkTextChanged();
    Language_SetText(id);
    return kGameVarInt;
}

int32_t VarVersion(GameVarCtx, uint8_t isGet, uint64_t* v, int32_t) {
    if (isGet) {
        std::snprintf(g_gameVarOwn.versionBuffer, sizeof g_gameVarOwn.versionBuffer, "%d.%d", ver::getMajorVersion(),
                      ver::getMinorVersion());
        // The text is in a static buffer that each read formats anew, so the pointer stays valid
        // but is not the caller's to free.
        VarOutString(v, g_gameVarOwn.versionBuffer);
    }
    return kGameVarString;
}

// Builds a table row around a lambda without captures, which converts to the plain accessor
// pointer; the casts to void silence warnings about unused parameters. Each path through a body
// must return a kind. Braces do not protect commas from the preprocessor, so a body must keep its
// commas inside parentheses, for example by declaring one variable per statement. The name's hash
// is left at 0 for SortGameVarRows to fill in.
#define GV_ROW(name, type, bound, body)                                                                        \
    {name, [](GameVarCtx context, uint8_t isGet, uint64_t* v, int32_t index) -> int32_t {                             \
         (void)context;                                                                                        \
         (void)isGet;                                                                                          \
         (void)v;                                                                                              \
         (void)index;                                                                                          \
         body                                                                                                  \
     },                                                                                                        \
     type, bound, 0}

// clang-format off
GameVariableEntry g_gameVarRows[] = {
    GV_ROW("availMsgArray", "int", 100, {
        if (isGet && index >= 0 && index < kAvailableMessageCount) VarOut(v, GameFlow_State().availableMessages[index]);
        return kGameVarInt; }),
    GV_ROW("availSpeechLanguage", "int", 100, {
        if (isGet && index >= 0 && index < 100) VarOut(v, LanguageList_SpeechAt(index));
        return kGameVarInt; }),
    GV_ROW("availTextLanguage", "int", 100, {
        if (isGet && index >= 0 && index < 100) VarOut(v, LanguageList_TextAt(index));
        return kGameVarInt; }),
    GV_ROW("brightness", "int", 0, { return VarIntField(Options_Live().brightness, isGet, v, true); }),
    GV_ROW("cameraInverted", "bool", 0, { return VarBoolField(Options_Live().cameraInvertVer, isGet, v); }),
    {"cheat", &VarConstant<0, kGameVarInt>, "int", 0, 0},
    GV_ROW("controls2d", "bool", 0, { return VarBoolField(g_gameVarOwn.controls2d, isGet, v); }),
    {"demo", &VarConstant<0, kGameVarInt>, "int", 0, 0},
    GV_ROW("difficulty", "int", 0, {
        if (isGet) VarOut(v, static_cast<int16_t>(FlowNeighbour_Difficulty()));
        else FlowNeighbour_Note(eFlowCall::kDifficultySet, VarIn(v));
        return kGameVarInt; }),
    GV_ROW("difficultyBeaten", "int", 0, {
        if (isGet) VarOut(v, Profile_GetDifficultyBeaten());
        return kGameVarInt; }),
    GV_ROW("disableWeaponSwitching", "bool", 0, { return VarPlayerByte(&FlowPlayerVariables::weaponSwitchLock, isGet, v); }),
    GV_ROW("extra", "int", 100, {
        if (index < 0 || index >= kExtraCount) return kGameVarInt;
        return VarIntField(GameFlow_State().extras[index], isGet, v, false); }),
    GV_ROW("fadeAlpha", "float", 0, {
        if (isGet) VarOutFloat(v, FlowNeighbour_FadeAlpha());
        return kGameVarFloat; }),
    GV_ROW("flightInverted", "bool", 0, { return VarBoolField(Options_Live().cameraInvertHor, isGet, v); }),
    GV_ROW("frameCount", "int", 0, {
        if (isGet) VarOut(v, static_cast<int32_t>(Frame_Number()));
        return kGameVarInt; }),
    GV_ROW("frameTime", "float", 0, {
        if (isGet) VarOutFloat(v, FrameStep);
        return kGameVarFloat; }),
    GV_ROW("gameProgress", "int", 0, { return VarIntField(GameFlow_State().gameProgress, isGet, v, false); }),
    {"genericDebug", &VarNothing<kGameVarInt>, "int", 32, 0},
    GV_ROW("hintsOn", "bool", 0, { return VarHintBits(0, isGet, v); }),
    GV_ROW("inPauseMenu", "bool", 0, {
        GameFlowState& flow = GameFlow_State();
        if (isGet) { VarOutBool(v, flow.inPauseMenu != 0); return kGameVarBool; }
        flow.pauseMenuFrames = 0;
        const bool on = VarInBool(v);
        flow.inPauseMenu = on ? 1 : 0;
        Window_AddCursorRequest(on);
        return kGameVarBool; }),
    GV_ROW("inPowerUpMenu", "bool", 0, { return VarByteField(GameFlow_State().inPowerUpMenu, isGet, v); }),
    GV_ROW("inScreen", "bool", 10, {
        if (index < 0 || index >= kScreenFlagCount) return kGameVarBool;
        uint8_t& flag = GameFlow_State().inScreen[index];
        if (isGet) VarOutBool(v, flag != 0);
        else VarSetCursorFlag(flag, VarInBool(v));
        return kGameVarBool; }),
    GV_ROW("inShell", "bool", 0, {
        if (isGet) VarOutBool(v, GameFlow_InShell());
        else GameFlow_SetInShellFlag(VarInBool(v));
        return kGameVarBool; }),
    GV_ROW("lightShadows", "bool", 0, { return VarPlayerByte(&FlowPlayerVariables::lightShadows, isGet, v); }),
    {"maxSoundMode", &VarConstant<0, kGameVarInt>, "int", 0, 0},
    {"movieVolume", &VarConstant<0, kGameVarInt>, "int", 0, 0},
    GV_ROW("msg", "string", 99999, {
        if (isGet) VarOutString(v, index == -1 ? "" : FlowNeighbour_LookupText(index));
        return kGameVarString; }),
    GV_ROW("msgDone", "int", 0, {
        if (isGet) VarOut(v, UI_MsgDone());
        else UI_SetMsgDone(VarIn(v));
        return kGameVarInt; }),
    GV_ROW("msgLine", "string", 8, {
        if (isGet && index >= 0 && index < kMessageLineCount) VarOutString(v, FlowNeighbour_UiLine(false, index));
        return kGameVarString; }),
    GV_ROW("msgStyle", "int", 0, {
        if (isGet) VarOut(v, UI_MsgStyle());
        return kGameVarInt; }),
    {"msg_A", &VarMsgLetter<0>, "string", 99999, 0},
    {"msg_B", &VarMsgLetter<1>, "string", 99999, 0},
    {"msg_C", &VarMsgLetter<2>, "string", 99999, 0},
    {"msg_D", &VarMsgLetter<3>, "string", 99999, 0},
    {"msg_E", &VarMsgLetter<4>, "string", 99999, 0},
    {"msg_F", &VarMsgLetter<5>, "string", 99999, 0},
    {"msg_G", &VarMsgLetter<6>, "string", 99999, 0},
    {"msg_H", &VarMsgLetter<7>, "string", 99999, 0},
    {"msg_I", &VarMsgLetter<8>, "string", 99999, 0},
    {"msg_J", &VarMsgLetter<9>, "string", 99999, 0},
    {"msg_K", &VarMsgLetter<10>, "string", 99999, 0},
    {"msg_L", &VarMsgLetter<11>, "string", 99999, 0},
    GV_ROW("musicVolume", "int", 0, { return VarVolume(0, isGet, v); }),
    GV_ROW("nAvailMsgs", "int", 0, {
        if (isGet) VarOut(v, GameFlow_State().availableMessageCount);
        return kGameVarInt; }),
    GV_ROW("nAvailSpeechLanguages", "int", 0, {
        if (isGet) VarOut(v, LanguageList_SpeechCount());
        return kGameVarInt; }),
    GV_ROW("nAvailTextLanguages", "int", 0, {
        if (isGet) VarOut(v, LanguageList_TextCount());
        return kGameVarInt; }),
    {"nWadNames", &VarConstant<0, kGameVarInt>, "int", 0, 0},
    GV_ROW("okToRestart", "bool", 0, {
        if (isGet) VarOutBool(v, FlowNeighbour_RestartPermission() > 0);
        return kGameVarBool; }),
    GV_ROW("playerHealth", "float", 0, {
        FlowPlayerVariables player;
        if (!VarPlayer(&player)) return kGameVarFloat;
        if (isGet) { if (player.health != nullptr) VarOutFloat(v, *player.health); }
        else FlowNeighbour_SetPlayerHealth(GameVar_ToFloat(*v));
        return kGameVarFloat; }),
    GV_ROW("playerLevelID", "int", 0, {
        FlowPlayerVariables player;
        if (isGet && context != nullptr && context->flags != 0 && VarPlayer(&player) && player.levelScriptId >= 0)
            VarOut(v, player.levelScriptId);
        return kGameVarInt; }),
    GV_ROW("playerMaxHealth", "float", 0, {
        FlowPlayerVariables player;
        if (isGet) VarOutFloat(v, VarPlayer(&player) ? player.maxHealth : 0.0f);
        return kGameVarFloat; }),
    GV_ROW("productCode", "string", 0, {
        if (isGet) VarOutString(v, BootOptions_Get().titleId);
        return kGameVarString; }),
    GV_ROW("progressBar", "int", 0, {
        if (isGet) VarOut(v, FlowNeighbour_ProgressBar());
        return kGameVarInt; }),
    {"randomInputs", &VarConstant<0, kGameVarInt>, "int", 0, 0},
    {"rumble", &VarConstant<1, kGameVarBool>, "bool", 0, 0},
    GV_ROW("screenOffsetX", "int", 0, { return VarIntField(Options_Live().screenOffsetX, isGet, v, true); }),
    GV_ROW("screenOffsetY", "int", 0, { return VarIntField(Options_Live().screenOffsetY, isGet, v, true); }),
    // The display settings' scale and user offset: the safe area and the options menu read them.
    GV_ROW("screenScale", "int", 0, {
        if (isGet) VarOut(v, ScreenScale_GetEffective());
        else ScreenScale_Set(VarClamp100(VarIn(v)));
        return kGameVarInt; }),
    GV_ROW("screenScaleUserOffset", "int", 0, {
        if (isGet) VarOut(v, ScreenScale_GetUserOffset());
        else ScreenScale_SetUserOffset(VarIn(v));
        return kGameVarInt; }),
    GV_ROW("sfxVolume", "int", 0, { return VarVolume(2, isGet, v); }),
    GV_ROW("skipIntro", "bool", 0, {
        if (isGet) VarOutBool(v, !g_gameVarOwn.showIntro);
        else g_gameVarOwn.showIntro = !VarInBool(v);
        return kGameVarBool; }),
    GV_ROW("karsundCredits", "string", 0, {
        return VarCredits(g_gameVarOwn.publisherCredits, g_gameVarOwn.publisherCreditsSet, isGet, v); }),
    {"soundMode", &VarConstant<0, kGameVarInt>, "int", 0, 0},
    {"speechLanguage", &VarSpeechLanguage, "int", 0, 0},
    GV_ROW("speechVolume", "int", 0, { return VarVolume(1, isGet, v); }),
    GV_ROW("statistic", "int", 100, {
        const int32_t* statistics = FlowNeighbour_Statistics();
        if (isGet && statistics != nullptr && index >= 0 && index < kStatisticCount) VarOut(v, statistics[index]);
        return kGameVarInt; }),
    // The interface's subtitles switch; the options record keeps it with the settings.
    GV_ROW("subTitlesOn", "bool", 0, {
        if (isGet) { VarOutBool(v, Subtitle_On()); return kGameVarBool; }
        Subtitle_SetOn(VarInBool(v));
        Options_Live().subtitles = VarInBool(v);
        return kGameVarBool; }),
    GV_ROW("teamCredits", "string", 0, { return VarCredits(g_gameVarOwn.teamCredits, g_gameVarOwn.teamCreditsSet, isGet, v); }),
    {"textLanguage", &VarTextLanguage, "int", 0, 0},
    {"timeElapsed", &VarNothing<kGameVarInt>, "int", 0, 0},
    {"timePlayed", &VarTimePlayed, "string", 0, 0},
    {"timeRemaining", &VarNothing<kGameVarString>, "string", 0, 0},
    GV_ROW("treasure", "bool", 100, {
        if (isGet && index >= 0 && index < 64) VarOutBool(v, ((Options_Live().progressFlags >> index) & 1) != 0);
        return kGameVarBool; }),
    GV_ROW("trophiesActive", "bool", 0, { return VarByteField(GameFlow_State().achievementsActive, isGet, v); }),
    {"trophy", &VarTrophy, "bool", 100, 0},
    GV_ROW("tutLine", "string", 8, {
        if (isGet && index >= 0 && index < kMessageLineCount) VarOutString(v, FlowNeighbour_UiLine(true, index));
        return kGameVarString; }),
    GV_ROW("tutorialsOn", "bool", 0, { return VarHintBits(1, isGet, v); }),
    GV_ROW("uiPhase", "int", 0, { return VarIntField(g_gameVarOwn.uiPhase, isGet, v, false); }),
    GV_ROW("urnsAcquired", "bool", 16, { return VarUrnsAcquired(isGet, v, index); }),
    GV_ROW("urnsEnabled", "bool", 16, { return VarUrnsEnabled(isGet, v, index); }),
    {"vehicleHealth", &VarVehicle<0>, "float", 0, 0},
    {"vehicleIsBoosting", &VarVehicle<1>, "bool", 0, 0},
    {"vehicleMaxHealth", &VarVehicle<2>, "float", 0, 0},
    {"vehicleSpeed", &VarVehicle<3>, "float", 0, 0},
    {"version", &VarVersion, "string", 0, 0},
    GV_ROW("wadName", "string", 1024, {
        if (isGet) VarOutString(v, nullptr);
        return kGameVarString; }),
};
// clang-format on
#undef GV_ROW
// Adding or removing a row without changing the count in the header stops the build here.
static_assert(std::size(g_gameVarRows) == kGameVariableCount);

constinit bool g_rowsSorted = false;

// Runs before the table is searched or handed out. Sorting moves the rows, so it must happen once,
// before anyone holds a pointer to one; there is no lock, so the first use must not race with
// another.
void SortGameVarRows() {
    if (g_rowsSorted) return;
    // The hashes must be filled in before the sort, which orders by them and not by name.
    for (GameVariableEntry& row : g_gameVarRows) row.nameHash = StringHash32NoCase(row.name);
    std::sort(std::begin(g_gameVarRows), std::end(g_gameVarRows),
              [](const GameVariableEntry& a, const GameVariableEntry& b) { return a.nameHash < b.nameHash; });
    g_rowsSorted = true;
}

int32_t AccessGameVar(const char* name, const GameVariableContext* context, uint64_t* value, int32_t index, uint8_t isGet) {
    // The lookup comes before the null test on the slot, so an unknown name is logged in either
    // case.
    const GameVariableEntry* row = GameVariables_Find(name);
    if (row == nullptr || value == nullptr) return kGameVarMissing;
    // Clears what an accessor may leave untouched, such as an array row given an index out of
    // range. A write keeps the slot, since it carries the input.
    if (isGet) *value = 0;
    return row->accessor(context, isGet, value, index);
}

} // namespace

// Rows come in hash order, not in the alphabetical order of the source. `count` must not be null.
const GameVariableEntry* GameVariables_Table(size_t* count) {
    SortGameVarRows();
    *count = std::size(g_gameVarRows);
    return g_gameVarRows;
}

const GameVariableEntry* GameVariables_Find(const char* name) {
    SortGameVarRows();
    // Looks at one character more than the limit, enough to tell that a name is too long without
    // running through all of it. A null name counts as empty.
    const size_t length = name != nullptr ? strnlen(name, kGameVariableNameMax + 1) : 0;
    if (length == 0 || length > kGameVariableNameMax) {
        tb::DebugPrintf("GameVariables: a name of %s refused\n", length == 0 ? "no characters" : "over 63 characters");
        return nullptr;
    }
    // Ignoring case means "INSHELL" finds "inShell".
    const uint32_t hash = StringHash32NoCase(name);
    const GameVariableEntry* end = std::end(g_gameVarRows);
    const GameVariableEntry* row = std::lower_bound(
        std::cbegin(g_gameVarRows), end, hash, [](const GameVariableEntry& e, uint32_t key) { return e.nameHash < key; });
    // lower_bound gives the first row whose hash is not below the key, which may be a different
    // variable, so equality is tested too. The names themselves are not compared, so every row
    // needs a hash of its own.
    if (row == end || row->nameHash != hash) {
        tb::DebugPrintf("GameVariables: no variable '%s'\n", name);
        return nullptr;
    }
    return row;
}

int32_t GameVariable_Get(const char* name, const GameVariableContext* context, uint64_t* value, int32_t index) {
    return AccessGameVar(name, context, value, index, 1);
}

// Takes the input from `value`, which must be filled through the GameVar_From functions in the
// kind the row expects; no conversion between int and float takes place.
int32_t GameVariable_Set(const char* name, const GameVariableContext* context, uint64_t* value, int32_t index) {
    return AccessGameVar(name, context, value, index, 0);
}

void GameVariables_Reset() {
    // Resets just what is kept here; options, flow state and the sorted table stay. The static
    // text buffers are emptied too, so strings read from them earlier become empty.
    g_gameVarOwn = GameVarOwnState{false, true, 0, {}, {}, false, false, {}, {}, {}};
}

uint64_t GameVar_FromInt(int32_t value) {
    // Going through uint32_t keeps the upper half zero instead of extending the sign: -1 becomes
    // 0x00000000FFFFFFFF.
    return static_cast<uint32_t>(value);
}

uint64_t GameVar_FromFloat(float value) {
    uint32_t bits = 0;
    // Copies the bit pattern, not the number: 1.0 is stored as 0x3F800000, so reading the slot
    // with GameVar_ToInt gives 1065353216 and not 1.
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

int32_t GameVar_ToInt(uint64_t slot) {
    // Takes the low 32 bits and drops the rest, which restores negative numbers stored by
    // GameVar_FromInt.
    return static_cast<int32_t>(static_cast<uint32_t>(slot));
}

float GameVar_ToFloat(uint64_t slot) {
    const uint32_t bits = static_cast<uint32_t>(slot);
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

const char* GameVar_ToString(uint64_t slot) {
    return reinterpret_cast<const char*>(static_cast<uintptr_t>(slot));
}

uint64_t GameVar_FromString(const char* text) {
    // Stores the address alone and copies no text, so the string must outlive every use of the
    // slot. Null becomes 0, the same as an untouched slot.
    return reinterpret_cast<uintptr_t>(text);
}
