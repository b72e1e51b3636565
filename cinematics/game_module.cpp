/*
 * Answers the script interpreter's calls to natives and game variables, and steps the cinematic
 * effects once a frame. A call goes through CallFunction to GameModule_FindNative, which sorts and
 * indexes the table on first need, then to the row's function; the arguments are popped afterwards
 * and their strings released. GameModule_Reset sets up the pool and hooks on its first run and
 * resets running effects each time, and GameModule_Shutdown undoes this. Script strings carry a
 * one-byte reference count in front of their text. The save functions pack the screen fade, trophy
 * progress and level timers into one fixed little-endian block.
 */
#include "cinematics/game_module.h"
#include "cinematics/video/movie.h"

#include "anim/anm_client.h"
#include "cinematics/alpha_fades.h"
#include "cinematics/anim_syncs.h"
#include "cinematics/anim_track_table.h"
#include "cinematics/lifecycle_syncs.h"
#include "cinematics/pad_anims.h"
#include "cinematics/screen_fade.h"
#include "cinematics/script_anims.h"
#include "cinematics/script_timers.h"
#include "cinematics/trophies.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_pool.h"
#include "core/system/assert.h"
#include "core/system/byte_order.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameobjects/anm_player_events.h"
#include "gameobjects/go_pool.h"
#include "platform/store/store.h"
#include "platform/time/frame_clock.h"
#include "resources/wad_context.h"
#include "save/save_stream.h"
#include "ui/text_object.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace {

// The longest variable name GameModule_GetVariableByName takes, without its terminator.
constexpr size_t kNameMax = 63;

struct ModuleTables {
    sliNativeEntry* natives;
    size_t nativeCount;
    const sliVariableEntry* variables;
    size_t variableCount;
    // True once the natives are hashed, sorted and indexed. It says nothing of the variables,
    // which are never sorted here.
    bool sorted;
};

GameModule g_module;
ModuleTables g_tables{};
// Made by the first-time reset and destroyed at shutdown; null outside that span, or when the heap
// had no room.
MemPool* g_notificationPool = nullptr;
void (*g_stepObserver)(eGameModuleStep) = nullptr;

// The natives this module can give until the level-script natives bring their table.

float ArgFloat(const sliInterpreter* interp, int32_t i) {
    // CallFunction has already taken the count off the stack, so the arguments are the top
    // argumentCount values: with top 7 and 3 arguments, argument 0 is stack[4]. The index is not
    // checked here, so a native must compare argumentCount first.
    const sliValue& v = interp->stack[interp->top - interp->argumentCount + i];
    const uint32_t bits = static_cast<uint32_t>(v.value);
    // An integer argument is converted by value, so a script may pass 2 for 2.0. A float is the
    // low 32 bits taken as they are, and other types count as 0.
    if (v.type == kSliInt) return static_cast<float>(static_cast<int32_t>(bits));
    if (v.type != kSliFloat) return 0.0f;
    float f = 0.0f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
// The float's bits go in the low half and the high half stays zero: 1.0f becomes 0x3F800000.
// ArgFloat undoes the same packing.
uint64_t FloatResult(float f) {
    uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}
int32_t NativeFadeOut(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    // With too few arguments no fade starts; the call still counts as handled, and the result
    // stays the 0 CallFunction put there.
    if (interp->argumentCount < 4) return kSliInt;
    Fade_BeginFadeOut(ArgFloat(interp, 0), ArgFloat(interp, 1), ArgFloat(interp, 2), ArgFloat(interp, 3));
    return kSliInt;
}
int32_t NativeFadeIn(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    if (interp->argumentCount < 1) return kSliFloat;
    *result = FloatResult(Fade_BeginFadeIn(ArgFloat(interp, 0), 0.0f));
    return kSliFloat;
}
int32_t NativeMasterFadeOut(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    if (interp->argumentCount < 4) return kSliInt;
    MasterFade_BeginFadeOut(ArgFloat(interp, 0), ArgFloat(interp, 1), ArgFloat(interp, 2),
                            ArgFloat(interp, 3));
    return kSliInt;
}
int32_t NativeMasterFadeIn(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    if (interp->argumentCount < 1) return kSliFloat;
    *result = FloatResult(MasterFade_BeginFadeIn(ArgFloat(interp, 0), 0.0f));
    return kSliFloat;
}
// Not const: GameModule_SortTables fills in the hashes, 0 until then, and reorders the rows in
// place when this table is the installed one.
sliNativeEntry g_fadeNatives[] = {
    {"FadeOut", &NativeFadeOut, "i_ffff", 0},
    {"FadeIn", &NativeFadeIn, "f_f", 0},
    {"MasterFadeOut", &NativeMasterFadeOut, "i_ffff", 0},
    {"MasterFadeIn", &NativeMasterFadeIn, "f_f", 0},
};

sliNativeEntry* Natives(size_t* count) {
    // Lets a sort that comes before any install work on the fade natives instead of a null table.
    if (g_tables.natives == nullptr) {
        g_tables.natives = g_fadeNatives;
        g_tables.nativeCount = std::size(g_fadeNatives);
    }
    *count = g_tables.nativeCount;
    return g_tables.natives;
}

/// Halving search without a branch on the comparison: the interpreter's names come in no
/// order the predictor could learn.
template <class Row> const Row* Bisect(const Row* rows, size_t count, uint32_t hash) {
    if (count == 0) return nullptr;
    const Row* base = rows;
    for (size_t n = count; n > 1;) {
        const size_t half = n / 2;
        // Keeps the last row not above the hash within base and the n rows from it. For 40 in 10
        // 20 30 40 50, base moves to 30 (n 3), then to 40 (n 2), and stays there as 50 is greater
        // (n 1).
        base = base[half].nameHash <= hash ? base + half : base;
        n -= half;
    }
    // Equality is tested only here: a hash below the first row ends on row 0 and one in a gap on
    // the row before it, and both answer null.
    return base->nameHash == hash ? base : nullptr;
}

// A direct index over the sorted natives, built with the sort: the interpreter's calls find
// their row in one or two probes instead of a halving search. Static storage; a table too large
// for it is searched by halving.
constexpr uint32_t kNativeIndexSlots = 1024;
// Can't be mistaken for a row number, since at most 512 rows are ever indexed.
constexpr uint16_t kNativeIndexEmpty = 0xFFFF;
uint16_t g_nativeIndex[kNativeIndexSlots];
bool g_nativeIndexBuilt = false;

uint32_t NativeIndexSlot(uint32_t hash) {
    // The shift by 22 leaves 10 bits and so matches the 1024 slots; change one and the other must
    // follow. Hash 1 lands in slot 632.
    return (hash * 2654435761u) >> 22; // the top 10 bits of a multiplicative mix
}

void BuildNativeIndex(const sliNativeEntry* rows, size_t count) {
    // Keeping the index at most half full leaves empty slots, and those are what end a probe for
    // an unknown name. With 513 rows no index is built and lookups use Bisect.
    g_nativeIndexBuilt = count <= kNativeIndexSlots / 2;
    if (!g_nativeIndexBuilt) return;
    for (uint16_t& slot : g_nativeIndex) slot = kNativeIndexEmpty;
    for (size_t i = 0; i < count; ++i) {
        uint32_t slot = NativeIndexSlot(rows[i].nameHash);
        while (g_nativeIndex[slot] != kNativeIndexEmpty) slot = (slot + 1) & (kNativeIndexSlots - 1);
        // A taken slot sends the row to the next free one, wrapping from 1023 to 0.
        // GameModule_FindNative must step in the same way to reach it.
        g_nativeIndex[slot] = static_cast<uint16_t>(i);
    }
}

void Observe(eGameModuleStep step) {
    if (g_stepObserver != nullptr) g_stepObserver(step);
}

void ReleaseArgument(const sliValue& value) {
    if (value.type != kSliString) return;
    char* text = reinterpret_cast<char*>(static_cast<uintptr_t>(value.value));
    // A string argument may also point to text outside the script heap, such as a literal. That
    // has no count byte in front, so it must not be released.
    if (text != nullptr && sliStringHeap_Owns(text)) sliString_Release(text);
}

bool MovieCoversScreen() {
    return Movie_CoversScreen();
}

// The save block's layout.
constexpr uint32_t kSaveFadeBytes = 24;
// The fade part is three colour floats, two frame numbers and the state, 6 times 4 bytes; two
// bytes of progress for each trophy follow, then the timers.
constexpr uint32_t kSaveProgressOffset = kSaveFadeBytes;
constexpr uint32_t kSaveTimersOffset = kSaveProgressOffset + kTrophyCount * 2;
static_assert(kSaveTimersOffset + kLevelTimerCount * kLevelTimerSavedBytes == kGameModuleSaveBytes);

uint32_t FloatBits(float f) {
    uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}
/// A saved float: one that is not finite is taken as 0 (and counted).
float SavedFloat(const uint8_t* p, int32_t* cleared) {
    const uint32_t bits = LoadLe32(p);
    float f = 0.0f;
    std::memcpy(&f, &bits, sizeof f);
    if (std::isfinite(f)) return f;
    ++*cleared;
    return 0.0f;
}
// Frame numbers outside 0 to kFadeMaxFrames become 0 and are counted, as SavedFloat does for its
// values.
int32_t SavedFrames(const uint8_t* p, int32_t* cleared) {
    const int32_t frames = static_cast<int32_t>(LoadLe32(p));
    if (frames >= 0 && frames <= kFadeMaxFrames) return frames;
    ++*cleared;
    return 0;
}

} // namespace

// The script string heap is the text heap.

bool sliStringHeap_Owns(const void* text) {
    // The address tested is the count byte before the text, because the heap block starts there
    // and not at the text.
    const HeapZone* heap = TextHeap();
    return heap != nullptr && text != nullptr &&
           HeapZone_Contains(heap, static_cast<const uint8_t*>(text) - 1);
}

namespace {
// Raised by sliString_Alloc and lowered by sliString_Free alone, so strings kept for good stay in
// the count.
int32_t g_liveStrings = 0;
}

// The block holds the count byte, the text and a terminator: length 5 takes 7 bytes, with the
// count at 0, the text at 1 to 5 and the zero at 6. The text bytes are left unset for the caller
// to fill.
char* sliString_Alloc(uint32_t length) {
    // Without this limit the two added bytes would wrap the size: a length of UINT32_MAX - 1 would
    // ask for 0 bytes.
    if (length > UINT32_MAX - 2) return nullptr;
    const uint32_t bytes = length + 2;
    // Short strings come from the heap's own pool: the common script string costs no search.
    auto* block = bytes <= kTextScriptStringBytes
                      ? static_cast<char*>(TextPools_Alloc(eTextPool::kScriptStrings))
                      : nullptr;
    // Reached by strings too long for the pool and also by short ones when the pool gives nothing.
    if (block == nullptr) block = static_cast<char*>(TextHeap_Alloc(bytes, 4));
    if (block == nullptr) return nullptr;
    ++g_liveStrings;
    // A new string starts with no references; whoever keeps it must raise the count before
    // sliString_Release can free it.
    block[0] = 0;
    block[length + 1] = '\0';
    return block + 1;
}

void sliString_Free(char* text) {
    if (text == nullptr) return;
    char* block = text - 1;
    --g_liveStrings;
    // The address decides, not the length: a short string may have come from the heap when the
    // pool was full. The count is not looked at, so this is for strings nobody holds any more.
    if (TextPools_Owns(eTextPool::kScriptStrings, block))
        TextPools_Free(eTextPool::kScriptStrings, block);
    else
        TextHeap_Free(block);
}

int32_t sliString_LiveCount() {
    return g_liveStrings;
}

char* sliString_New(const char* text) {
    // Null text gives an empty string, so a null result means that the allocation failed or the
    // text was too long.
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    if (length > UINT32_MAX - 2) return nullptr;
    char* out = sliString_Alloc(static_cast<uint32_t>(length));
    if (out != nullptr && length != 0) std::memcpy(out, text, length);
    return out;
}

void sliStringHeap_InstallText() {
    // Static, so the table outlives this call for as long as the installed pointer is used.
    static constexpr sliStringHeap kText = {
        [](const void* text) { return sliStringHeap_Owns(text); },
        [](uint32_t length) { return sliString_Alloc(length); },
        [](char* text) { sliString_Release(text); },
    };
    sliStringHeap_Install(&kText);
}

void sliString_Release(char* text) {
    if (text == nullptr) return;
    auto* count = reinterpret_cast<uint8_t*>(text - 1);
    // A count that has reached 255 no longer tells how many holders there are, so it is never
    // lowered and the string is never freed.
    if (*count == 255) return; // saturated: kept for good
    if (*count == 0) {
        // A native's new string the interpreter never counted: kept, never wrapped to 255.
        static bool logged = false;
        if (!logged) tb::DebugPrintf("GameModule: a script string popped with no reference is kept\n");
        logged = true;
        return;
    }
    // A count of 2 drops to 1 and the string lives on; 1 drops to 0 and the block is freed.
    if (--*count == 0) sliString_Free(text);
}

// The module.

int32_t GameModule::GetVariable(const sliContext* context, uint32_t nameHash, uint64_t* out, int32_t index) {
    const sliVariableEntry* row = GameModule_FindVariable(nameHash);
    if (row == nullptr || out == nullptr) return kSliNotHandled;
    *out = 0;
    // The accessor serves both directions: 1 asks it to read into the slot, and 0 in SetVariable
    // asks it to take the value from there. Its return value is the type of the variable.
    return row->accessor(context, 1, out, index);
}

int32_t GameModule::SetVariable(const sliContext* context, uint32_t nameHash, uint64_t value, int32_t index) {
    const sliVariableEntry* row = GameModule_FindVariable(nameHash);
    if (row == nullptr) return kSliNotHandled;
    // The accessor gets the address of this function's own copy, so anything it writes there does
    // not reach the caller.
    return row->accessor(context, 0, &value, index);
}

int32_t GameModule::CallFunction(sliInterpreter* interp, uint32_t nameHash, uint64_t* result) {
    const sliNativeEntry* native = GameModule_FindNative(nameHash);
    if (native == nullptr || interp == nullptr || result == nullptr) return kSliNotHandled;
    // The count sits on top of its arguments: both must lie inside the stack.
    const int32_t top = interp->top;
    // The count is read as a signed 32-bit value before widening, so a negative one stays negative
    // and is refused below. A top outside the stack gives -1 without touching the array.
    const int64_t n =
        top >= 1 && top <= kSliStackDepth ? int64_t{static_cast<int32_t>(interp->stack[top - 1].value)} : -1;
    if (n < 0 || n > top - 1) {
        tb::DebugPrintf("GameModule: native '%s' called with %lld arguments on a stack of %d; not handled\n",
                        native->name, static_cast<long long>(n), top);
        return kSliNotHandled;
    }
    // Both must be set before the native runs, since ArgFloat finds its arguments from them. For a
    // stack of a, b, 2 the top goes from 3 to 2 and the count is 2.
    interp->top = top - 1;
    interp->argumentCount = static_cast<int32_t>(n);
    *result = 0;
    const int32_t type = native->function(interp, result, native);
    // Arguments are popped only after the call, so their strings live while the native reads them.
    // The loop counts with n because a nested call on this interpreter would overwrite
    // argumentCount. The native must leave top where it found it.
    for (int64_t i = 0; i < n; ++i) ReleaseArgument(interp->stack[--interp->top]);
    return type;
}

GameModule& GameModule_Instance() {
    return g_module;
}

namespace {

// Holds no state of its own and only passes player events on, so the one static object can serve
// all players.
class AnimEndObserver final : public anmPlayerEndCallback {
public:
    void OnPlayerEvent(anmPlayer* player, int32_t event) override { AnimEnd_OnPlayerEvent(player, event); }
};

AnimEndObserver g_animEnd;

} // namespace

anmPlayerEndCallback& GameModule::AnimEndCallback() {
    return g_animEnd;
}

// The rows are kept by pointer and later sorted in place, so they must be writable and outlive
// their use here. Null brings the fade natives back.
void GameModule_InstallNatives(sliNativeEntry* rows, size_t count) {
    g_tables.natives = rows != nullptr ? rows : g_fadeNatives;
    g_tables.nativeCount = rows != nullptr ? count : std::size(g_fadeNatives);
    // Forces a new sort and index at the next lookup; the old index holds row numbers of the
    // previous table.
    g_tables.sorted = false;
}

void GameModule_InstallNativesWithFades(const sliNativeEntry* rows, size_t count) {
    // Static storage: the engine's heaps, which the global operators reach, must be empty at exit.
    constexpr size_t kCapacity = 64;
    static sliNativeEntry combined[kCapacity];
    size_t used = 0;
    // The fades go in first, so rows that do not fit are dropped from the caller's end: with 4
    // fades, 70 rows leave 60 kept.
    for (const sliNativeEntry& fade : g_fadeNatives) combined[used++] = fade;
    const size_t room = kCapacity - used;
    if (rows != nullptr && count > room)
        tb::DebugPrintf("GameModule: %zu natives beside the fades, %zu kept\n", count, room);
    for (size_t i = 0; rows != nullptr && i < count && used < kCapacity; ++i) combined[used++] = rows[i];
    GameModule_InstallNatives(combined, used);
}

const sliNativeEntry* GameModule_FadeNatives(size_t* count) {
    *count = std::size(g_fadeNatives);
    return g_fadeNatives;
}

// Rows must arrive with their hashes filled in and in strictly ascending order, as Bisect depends
// on it. They are kept by pointer, and null removes the table.
void GameModule_InstallVariables(const sliVariableEntry* rows, size_t count) {
    g_tables.variables = rows;
    g_tables.variableCount = rows != nullptr ? count : 0;
}

void GameModule_SortTables() {
    size_t count = 0;
    sliNativeEntry* natives = Natives(&count);
    for (size_t i = 0; i < count; ++i) natives[i].nameHash = StringHash32NoCase(natives[i].name);
    std::sort(natives, natives + count,
              [](const sliNativeEntry& a, const sliNativeEntry& b) { return a.nameHash < b.nameHash; });
    // After the sort equal hashes are neighbours, so comparing each row with the one before finds
    // any clash.
    for (size_t i = 1; i < count; ++i)
        TB_ASSERT(natives[i - 1].nameHash != natives[i].nameHash, "natives '%s' and '%s' share a name hash",
                  natives[i - 1].name, natives[i].name);
    const sliVariableEntry* variables = g_tables.variables;
    for (size_t i = 1; i < g_tables.variableCount; ++i)
        TB_ASSERT(variables[i - 1].nameHash < variables[i].nameHash,
                  "game variables '%s' and '%s' are not in ascending hash order", variables[i - 1].name,
                  variables[i].name);
    // Must follow the sort, because the index stores row positions.
    BuildNativeIndex(natives, count);
    g_tables.sorted = true;
}

const sliNativeEntry* GameModule_FindNative(uint32_t nameHash) {
    if (!g_tables.sorted) GameModule_SortTables();
    if (!g_nativeIndexBuilt) return Bisect(g_tables.natives, g_tables.nativeCount, nameHash);
    // Walks from the hash's home slot until the full hash matches or an empty slot shows that the
    // name is unknown.
    for (uint32_t slot = NativeIndexSlot(nameHash);; slot = (slot + 1) & (kNativeIndexSlots - 1)) {
        const uint16_t row = g_nativeIndex[slot];
        if (row == kNativeIndexEmpty) return nullptr;
        if (g_tables.natives[row].nameHash == nameHash) return &g_tables.natives[row];
    }
}

const sliVariableEntry* GameModule_FindVariable(uint32_t nameHash) {
    return g_tables.variables != nullptr ? Bisect(g_tables.variables, g_tables.variableCount, nameHash)
                                         : nullptr;
}

int32_t GameModule_GetVariableByName(const char* name, uint64_t* out, int32_t index) {
    // The scan stops after 64 characters, so a text with no terminator in reach is refused, not
    // read on. A name of 63 characters passes and one of 64 does not.
    if (name == nullptr || strnlen(name, kNameMax + 1) > kNameMax) return kSliNotHandled;
    return g_module.GetVariable(nullptr, StringHash32NoCase(name), out, index);
}

void GameModule_Reset(bool firstTime) {
    const CineNeighbourHooks& n = CineNeighbours();
    if (firstTime) {
        sliModules_Register(kSliLevelEntityModules, 0, &g_module);
        sliModules_Register(kSliInterfaceModules, 0, &g_module);
        bhvrExpr_RegisterGameModule(&g_module, 0);
        sliStringHeap_InstallText();
        GameModule_SortTables();
        // A pool still there from an earlier first-time reset is kept, not replaced and leaked.
        if (g_notificationPool == nullptr)
            g_notificationPool =
                Mem_CreatePool(Mem_GetCurrentHeap(), kAnimEndRecordBytes, kAnimEndRecordCount, 0, 8, 0, 0);
        if (g_notificationPool == nullptr)
            tb::DebugPrintf("GameModule: no room for the %u animation-end records\n", kAnimEndRecordCount);
        // The hook is set only when the table got its room. Neither failure here stops the reset.
        if (!AnimTrackTable_Get().Init())
            tb::DebugPrintf("GameModule: no room for the %u animation tracking entries\n", kAnimTrackEntries);
        else
            anmClient_SetGoneHook(&AnimEnd_ForgetAnimClient);
    }
    // The store's achievement states are taken again after every reset.
    Trophies_Reset();
    Fade_ResetScreen();
    AlphaFade_FinishAll();
    AnimSync_ClearAll();
    PadAnim_ClearAll();
    LifecycleSync_ClearAll();
    DelayedShow_FlushAll();
    if (n.resetProps != nullptr)
        n.resetProps();
    else
        CineSeam(eCineSeam::kPropPool);
    GameModule_ClearLevelTimers();
}

void GameModule_Shutdown() {
    // The hook goes first, so that an animation client that disappears during or after the
    // teardown no longer calls into it.
    anmClient_SetGoneHook(nullptr);
    AnimEnds_ClearAll();
    LifecycleSync_ClearAll();
    // The animation-end records are cleared above, before the pool made for them goes. The null
    // left below lets a later first-time reset make a new one.
    if (g_notificationPool != nullptr) Mem_DestroyPool(g_notificationPool);
    g_notificationPool = nullptr;
    AnimTrackTable_Destroy();
    DelayedShow_ClearAll();
    EntityTimer_ClearAll();
    GameModule_ClearLevelTimers();
    AlphaFades_ClearAll();
    AnimSync_ClearAll(false);
    PadAnim_ClearAll();
    Fades_ResetAll();
    Trophies_Reset();
}

void GameModule_Update() {
    Observe(eGameModuleStep::kMovie);
    Movie_Update();
    if (Store_Object().appId != 0) {
        Observe(eGameModuleStep::kStoreCallbacks);
        Store_RunCallbacks();
    }
    // Advances by one step a frame until the sync reports that it is done.
    if (!Trophy_SyncDone()) {
        Observe(eGameModuleStep::kAchievementSync);
        Trophy_SyncStep();
    }
    Observe(eGameModuleStep::kFades);
    Fades_Update(MovieCoversScreen(), Cine_FrameHeld());
    // The steps below share this one reading, so a pause that begins midway does not split them.
    const bool paused = Cine_GamePaused();
    // Here and below an empty table skips both the update and the observer, which therefore hears
    // only of steps that run.
    if (AlphaFade_Count() != 0) {
        Observe(eGameModuleStep::kAlphaFades);
        AlphaFades_Update(paused);
    }
    if (TransformBlend_Count() != 0) {
        Observe(eGameModuleStep::kTransformBlends);
        TransformBlends_Update(paused);
    }
    // Besides a non-empty table this needs time to have passed: with a step of 0 the syncs are
    // left as they are.
    if (AnimSync_Count() != 0 && TimeGroupSteps[0] != 0.0f) {
        Observe(eGameModuleStep::kAnimSyncs);
        AnimSync_Update();
    }
    if (PadAnim_Count() != 0) {
        Observe(eGameModuleStep::kPadAnimations);
        PadAnims_Update();
    }
    if (LifecycleSync_Count() != 0) {
        Observe(eGameModuleStep::kLifecycleSyncs);
        LifecycleSyncs_Update();
    }
    const float unpaused = TimeGroupSteps[kTimeGroupUnpaused];
    if (DelayedShow_Count() != 0) {
        Observe(eGameModuleStep::kDelayedShow);
        DelayedShow_Update(unpaused, paused);
    }
    if (EntityTimer_Count() != 0) {
        Observe(eGameModuleStep::kEntityTimers);
        EntityTimers_Update(unpaused);
    }
    if (AnimEnd_PendingCount() != 0) {
        Observe(eGameModuleStep::kAnimEnds);
        AnimEnds_Deliver();
    }
    // Asks for the pause again instead of using the earlier reading, so a pause set by a step
    // above already holds the level timers this frame.
    if (Cine_InGame() && !Cine_GamePaused()) {
        Observe(eGameModuleStep::kLevelTimers);
        LevelTimers_Update(TimeGroupSteps[0]);
    }
}

// Hands the memory range to the systems that may still point into it. A new table that keeps
// object addresses needs its own call here, or its entries could outlive the memory.
void Wad_PurgePendingReferences(const WadMemoryRange& range) {
    // Blends too: an entry keeps its object's address once resolved.
    AlphaFades_Purge(range);
    AnimSyncs_Purge(range);
    PadAnims_Purge(range);
    LifecycleSyncs_Purge(range);
    AnimEnds_Purge(range);
    ScriptTimers_Purge(range);
    Movie_StopIfIn(range);
}

MemPool* GameModule_NotificationPool() {
    return g_notificationPool;
}

void GameModule_SetStepObserver(void (*observer)(eGameModuleStep step)) {
    g_stepObserver = observer;
}

// Streaming counts as well as being in game, but either way at least one level must be loaded and
// the game not paused.
bool ScriptEventGate() {
    return (Cine_InGame() || Cine_LevelStreaming()) && Cine_LoadedLevelCount() != 0 && !Cine_GamePaused();
}

void GameModule_PostEvent(int32_t id, uint64_t a, uint64_t b, uint64_t c, goGameObject* sender) {
    const wadContext* package = sender != nullptr ? goGameObject_GetPackageContext(sender) : nullptr;
    // An event from a package on its way out is dropped. Without a sender the package is null, and
    // the event goes out with wad id -1.
    if (Cine_PackageUnloading(package)) return;
    const CineNeighbourHooks& n = CineNeighbours();
    if (n.postEvent == nullptr) {
        CineSeam(eCineSeam::kInterpreter);
        return;
    }
    n.postEvent(id, a, b, c, sender, package != nullptr ? package->wadId : -1);
}

void GameModule_EncodeSaveBlock(uint8_t out[kGameModuleSaveBytes]) {
    const ScreenFadeState& fade = ScreenFade();
    for (int32_t i = 0; i < 3; ++i) StoreLe32(out + 4 * i, FloatBits(fade.colour[i]));
    StoreLe32(out + 12, static_cast<uint32_t>(fade.currentFrame));
    StoreLe32(out + 16, static_cast<uint32_t>(fade.endFrame));
    StoreLe32(out + 20, static_cast<uint32_t>(fade.state));
    const uint16_t* progress = Trophy_Progress();
    for (int32_t i = 0; i < kTrophyCount; ++i) StoreLe16(out + kSaveProgressOffset + 2 * i, progress[i]);
    const LevelTimer* timers = LevelTimers();
    for (int32_t i = 0; i < kLevelTimerCount; ++i) {
        uint8_t* p = out + kSaveTimersOffset + kLevelTimerSavedBytes * i;
        // A timer's fields take 17 bytes: two floats, the flags at 8 and the name hash at 9. The
        // hash is therefore unaligned and goes through the byte-wise store, not a cast pointer.
        StoreLe32(p, FloatBits(timers[i].remaining));
        StoreLe32(p + 4, FloatBits(timers[i].total));
        p[8] = timers[i].flags;
        StoreLe64(p + 9, timers[i].nameHash);
    }
}

void GameModule_DecodeSaveBlock(const uint8_t block[kGameModuleSaveBytes]) {
    // Counts replaced values for a single log line at the end; a bad value does not refuse the
    // block.
    int32_t cleared = 0;
    ScreenFadeState& fade = ScreenFade();
    for (int32_t i = 0; i < 3; ++i) fade.colour[i] = SavedFloat(block + 4 * i, &cleared);
    fade.currentFrame = SavedFrames(block + 12, &cleared);
    fade.endFrame = SavedFrames(block + 16, &cleared);
    fade.state = static_cast<int32_t>(LoadLe32(block + 20));
    // The test relies on kFadeNone being the lowest state and kFadeIn the highest; a state added
    // outside them would be cleared on load.
    if (fade.state < kFadeNone || fade.state > kFadeIn) {
        ++cleared;
        fade.state = kFadeNone;
    }
    uint16_t* progress = Trophy_Progress();
    for (int32_t i = 0; i < kTrophyCount; ++i) progress[i] = LoadLe16(block + kSaveProgressOffset + 2 * i);
    LevelTimer* timers = LevelTimers();
    for (int32_t i = 0; i < kLevelTimerCount; ++i) {
        const uint8_t* p = block + kSaveTimersOffset + kLevelTimerSavedBytes * i;
        timers[i].remaining = SavedFloat(p, &cleared);
        timers[i].total = SavedFloat(p + 4, &cleared);
        timers[i].flags = p[8];
        timers[i].nameHash = LoadLe64(p + 9);
    }
    if (cleared != 0)
        tb::DebugPrintf("GameModule: the saved block held %d values no game makes; cleared\n", cleared);
}

bool GameModule_SaveState() {
    uint8_t block[kGameModuleSaveBytes];
    GameModule_EncodeSaveBlock(block);
    SaveData_WriteBytes(block, sizeof block);
    // The write's outcome is read from the stream, so an error set there before this call also
    // answers false.
    return SaveData_Stream().error == kSaveStreamOk;
}

bool GameModule_LoadState() {
    // The stream's error stays set for the rest of a load: a load already failing reads nothing.
    const bool failing = SaveData_Stream().error != kSaveStreamOk;
    uint8_t block[kGameModuleSaveBytes];
    if (!failing) SaveData_ReadBytes(block, sizeof block);
    // Decoding writes straight into the live fade, trophies and timers, so it waits until the
    // whole block has arrived; a failed load leaves them as they were.
    if (failing || SaveData_Stream().error != kSaveStreamOk) {
        tb::DebugPrintf("GameModule: the save holds no game-module block (%u bytes)\n", kGameModuleSaveBytes);
        return false;
    }
    GameModule_DecodeSaveBlock(block);
    return true;
}
