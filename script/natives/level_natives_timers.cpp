// Timers, shuffle decks, random choices, sorts, array copies, arithmetic and game time. The
// level timers are the game module's sixteen and a behaviour host's timer is its client's entity
// timer (cinematics/script_timers.h: one a client, named by the client's handle, so a client
// that goes with a timer pending is never reached).
#include "cinematics/script_timers.h"
#include "core/math/ranmar.h"
#include "core/text/string_hash.h"
#include "platform/time/frame_clock.h"
#include "script/natives/level_native_args.h"
#include "script/natives/level_native_bodies.h"
#include "script/natives/level_natives.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <strings.h>

namespace {

// Decks and the generator state below are shared by all scripts; LevelNatives_ResetDecks puts both
// back together.
ShuffleDeck g_decks[kShuffleDeckCount];
// One state serves every deck, so reshuffling one deck also changes the order the next reshuffle
// of another will get.
uint32_t g_deckState = kShuffleInitialState;
// Written by NZeroTime just before it loses the old scale; starts at normal speed.
float g_lastNonZeroScale = 1.0f;
// Null until LevelNatives_SetSlowdownHook installs a function; NSlowdown does nothing until then.
void (*g_slowdown)(float, float) = nullptr;

// Hashes without regard to case. Null and empty text give 0, which SlotForName takes to mean
// "unnamed" and does not search for.
uint64_t NameHash(const char* text) {
    return text != nullptr && text[0] != '\0' ? StringHash64NoCase(text) : 0;
}

// --- level timers ----------------------------------------------------------------------------

/// The slot a name starts or finds: its own, else the first free, else the last.
int32_t SlotForName(uint64_t hash) {
    // The search for the name must come before the search for a free slot, or restarting a named
    // timer could leave two slots with one name. Flags of 0 mark a slot as free. With all sixteen
    // taken and no match, the last slot is returned and a new start replaces its timer.
    LevelTimer* timers = LevelTimers();
    if (hash != 0)
        for (int32_t i = 0; i < kLevelTimerCount; ++i)
            if (timers[i].nameHash == hash) return i;
    for (int32_t i = 0; i < kLevelTimerCount; ++i)
        if (timers[i].flags == 0) return i;
    return kLevelTimerCount - 1;
}

/// The slot a timer argument names: an int 1..16 or a name; -1 for anything else.
int32_t TimerSlot(const NativeArgs& a, int32_t k) {
    // A name that no timer has can come back as a free slot, so callers that change a timer test
    // its flags first.
    if (a.IsString(k)) return SlotForName(NameHash(a.String(k)));
    if (a.Tag(k) != kSliInt) return -1;
    const int32_t n = a.Int(k);
    // Scripts count from 1 and the array from 0: timer 1 is slot 0 and 16 is slot 15, while 0 and
    // 17 give -1.
    return n >= 1 && n <= kLevelTimerCount ? n - 1 : -1;
}

/// A behaviour host's timer: the calling client's record, else the first free; seconds <= 0
/// frees it. The timer id, or 0 (none freed, no client, or all 16 taken).
int32_t BehaviourStartTimer(sliInterpreter* interp, float seconds) {
    const EntityTimer* t = EntityTimer_Set(Native_BehaviourClient(interp), seconds);
    return t != nullptr ? t->timerId : 0;
}

// Starts a timer and returns its number. On a level host, a known name restarts its own slot and
// an unnamed timer takes a free one; a behaviour host goes to its client's single timer instead.
int32_t NStartTimer(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const NativeArgs a(interp);
    const float seconds = a.Float(0);
    if (!Native_IsLevelHost(interp)) return NativeIntResult(result, BehaviourStartTimer(interp, seconds));
    const uint64_t hash = NameHash(a.String(1));
    const int32_t slot = SlotForName(hash);
    LevelTimer& t = LevelTimers()[slot];
    t.total = seconds;
    t.remaining = seconds;
    // Assigned rather than or-ed, so a restarted timer loses its paused and shown flags.
    t.flags = kLevelTimerRunning;
    t.nameHash = hash;
    // Returned counting from 1, the form TimerSlot accepts, so a script can pass it straight to
    // the stop, pause and query natives.
    return NativeIntResult(result, slot + 1);
}

// A behaviour host's argument is not read, since its client has just one timer.
int32_t NStopTimer(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    if (!Native_IsLevelHost(interp)) {
        EntityTimer_RemoveForEntity(Native_BehaviourClient(interp));
        return kSliInt;
    }
    const int32_t slot = TimerSlot(NativeArgs(interp), 0);
    // The whole record is replaced, not just the flags, so that no old name stays behind for
    // SlotForName to match.
    if (slot >= 0 && LevelTimers()[slot].flags != 0) LevelTimers()[slot] = LevelTimer{};
    return kSliInt;
}

// One body for PauseTimer and UnPauseTimer, chosen at compile time by the template argument.
template <bool Pause> int32_t NPauseTimer(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    if (!Native_IsLevelHost(interp)) {
        bhvrClient* client = Native_BehaviourClient(interp);
        Pause ? EntityTimer_Pause(client) : EntityTimer_Resume(client);
        return kSliInt;
    }
    const int32_t slot = TimerSlot(NativeArgs(interp), 0);
    if (slot < 0) return kSliInt;
    LevelTimer& t = LevelTimers()[slot];
    // A free slot must stay at 0: the paused flag alone would make SlotForName count it as taken.
    if (t.flags == 0) return kSliInt;
    // Changes the paused bit only, so a timer on display stays on display. The cast is needed
    // because the bit operations widen to int.
    t.flags = Pause ? uint8_t(t.flags | kLevelTimerPaused) : uint8_t(t.flags & ~kLevelTimerPaused);
    return kSliInt;
}

int32_t NQueryTimer(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    if (!Native_IsLevelHost(interp)) return kSliFloat; // 0.0 there by rule
    const int32_t slot = TimerSlot(NativeArgs(interp), 0);
    // Gives the time left, not the total; a number outside 1..16 reads as 0.0.
    return NativeFloatResult(result, slot >= 0 ? LevelTimers()[slot].remaining : 0.0f);
}

// Chooses the one level timer on display. The argument 0 just hides whatever is shown, and
// behaviour hosts have no say here.
int32_t NDisplayTimer(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    if (!Native_IsLevelHost(interp)) return kSliInt;
    const NativeArgs a(interp);
    const bool clearOnly = a.Tag(0) == kSliInt && a.Int(0) == 0;
    const int32_t slot = clearOnly ? -1 : TimerSlot(a, 0);
    if (!clearOnly && slot < 0) return kSliInt; // a number no timer has: nothing
    LevelTimer* timers = LevelTimers();
    // Every slot is cleared before one is marked, which keeps at most one timer shown.
    for (int32_t i = 0; i < kLevelTimerCount; ++i) timers[i].flags &= uint8_t(~kLevelTimerShown);
    // A free slot is not marked, because the shown flag would make it look taken; naming one still
    // hides the timer shown before.
    if (slot >= 0 && timers[slot].flags != 0) timers[slot].flags |= kLevelTimerShown;
    return kSliInt;
}

// --- decks -----------------------------------------------------------------------------------

int32_t NSetupShuffle(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const NativeArgs a(interp);
    const int32_t deck = a.Int(0), minimum = a.Int(1), maximum = a.Int(2);
    // Counted in 64 bits, as the full int range would overflow 32. Both ends are included: 3 to 5
    // gives 3 values. A range that is reversed or larger than the deck leaves the old deck
    // untouched.
    const int64_t count = int64_t{maximum} - minimum + 1;
    if (deck < 0 || deck >= kShuffleDeckCount || count < 1 || count > kShuffleDeckValues) return kSliInt;
    ShuffleDeck& d = g_decks[deck];
    d.minimum = minimum;
    d.maximum = maximum;
    d.position = static_cast<int32_t>(count); // the next draw reshuffles
    return kSliInt;
}

// Deals the deck's values one by one, each once per pass, and reshuffles when the position has run
// off the end. A deck set up as 3 to 5 starts at position 3 of 3, so its first draw shuffles, and
// the next three results are 3, 4 and 5 in some order.
int32_t NShuffle(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const int32_t deck = NativeArgs(interp).Int(0);
    if (deck < 0 || deck >= kShuffleDeckCount) return kSliInt;
    ShuffleDeck& d = g_decks[deck];
    const int64_t wide = int64_t{d.maximum} - d.minimum + 1;
    // The bounds are checked again because LevelNatives_Decks lets other code write to the deck. A
    // range that does not fit is treated as a single value, which keeps the indexes below inside
    // the array.
    const int32_t count = wide >= 1 && wide <= kShuffleDeckValues ? static_cast<int32_t>(wide) : 1;
    if (d.position < 0 || d.position >= count) {
        d.values[0] = 0;
        // Builds the permutation while filling it: value i goes to a random place j in 0..i, and
        // whatever was at j moves to the end. When j equals i the first assignment copies a stale
        // value, which the second overwrites at once.
        for (int32_t i = 1; i < count; ++i) {
            g_deckState = g_deckState * 1103515245u + 12345u;
            // Uses the upper half of the state, since the low bits of such a generator repeat
            // after short periods.
            const int32_t j = static_cast<int32_t>((g_deckState >> 16) % static_cast<uint32_t>(i + 1));
            d.values[i] = d.values[j];
            d.values[j] = i;
        }
        // Shifts 0..count-1 up to the deck's minimum. The sum is unsigned so that it wraps instead
        // of overflowing a signed int.
        for (int32_t i = 0; i < count; ++i)
            d.values[i] = static_cast<int32_t>(uint32_t(d.values[i]) + uint32_t(d.minimum));
        d.position = 0;
    }
    return NativeIntResult(result, d.values[d.position++]);
}

// --- choices and arithmetic ------------------------------------------------------------------

int32_t NChooseAvailable(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const NativeArgs a(interp);
    int32_t chosen[8];
    int32_t count = 0;
    for (int32_t k = 0; k < a.Count() && count < 8; ++k)
        if (a.Bool(k)) chosen[count++] = k;
    if (count == 0) return NativeIntResult(result, -1);
    // With one candidate no random number is drawn, so the global sequence does not advance.
    if (count == 1) return NativeIntResult(result, chosen[0]);
    // The clamp keeps the index inside the filled part of chosen whichever way the generator
    // treats its upper bound.
    const int32_t pick = std::clamp(Ranmar_GlobalRandInt(0, count), 0, count - 1);
    return NativeIntResult(result, chosen[pick]);
}

int32_t NRandom(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const NativeArgs a(interp);
    return NativeFloatResult(result, Ranmar_RandomRange(a.Float(0), a.Float(1)));
}

// The upper limit is applied last and so wins when the limits cross: x 3, low 5, high 2 gives 2. A
// NaN x fails the first comparison and becomes low.
int32_t NClamp(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const NativeArgs a(interp);
    const float x = a.Float(0), low = a.Float(1), high = a.Float(2);
    const float t = x > low ? x : low;
    return NativeFloatResult(result, high <= t ? high : t);
}
// A comparison with NaN is false, so if either argument is NaN the second one is returned; NMin
// does the same.
int32_t NMax(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const NativeArgs a(interp);
    return NativeFloatResult(result, a.Float(0) > a.Float(1) ? a.Float(0) : a.Float(1));
}
int32_t NMin(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const NativeArgs a(interp);
    return NativeFloatResult(result, a.Float(0) < a.Float(1) ? a.Float(0) : a.Float(1));
}
int32_t NSqrt(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    return NativeFloatResult(result, std::sqrt(NativeArgs(interp).Float(0)));
}
// Writes the cell directly, so the whole 64-bit hash is stored although the type tag is int. Null
// or empty text gives 0.
int32_t NHash(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    *result = NameHash(NativeArgs(interp).String(0));
    return kSliInt;
}

// --- sorts and copies ------------------------------------------------------------------------

/// Floats in a total order (NaN above everything), so the sort's comparison stays consistent.
int64_t FloatOrder(uint64_t cell) {
    // The float sits in the low 32 bits of the cell.
    const float f = std::bit_cast<float>(static_cast<uint32_t>(cell));
    if (f != f) return INT64_MAX;
    // Folds -0.0 into 0.0 so that the two compare equal.
    const int32_t bits = std::bit_cast<int32_t>(f == 0.0f ? 0.0f : f);
    // The bit patterns of negative floats grow as the value falls, so they are mirrored below
    // zero: 1.0 maps to 1065353216, -1.0 to -1065353216 and -2.0 to -1073741824.
    return bits >= 0 ? int64_t{bits} : int64_t{INT32_MIN} - bits;
}
// A null string cell compares as empty text, since strcasecmp must not be given null.
const char* CellText(uint64_t cell) {
    const char* text = reinterpret_cast<const char*>(static_cast<uintptr_t>(cell));
    return text != nullptr ? text : "";
}
/// The three-way comparison of two key cells by the array's element type.
int32_t CompareKeys(uint64_t a, uint64_t b, int32_t type) {
    switch (type) {
    case kSliFloat: {
        const int64_t x = FloatOrder(a), y = FloatOrder(b);
        // Subtracting the two tests yields -1, 0 or 1 without the overflow that subtracting the
        // values could cause.
        return (x > y) - (x < y);
    }
    case kSliInt: {
        const int32_t x = static_cast<int32_t>(a), y = static_cast<int32_t>(b);
        return (x > y) - (x < y);
    }
    case kSliBool:
        // The operands are swapped because the tests ask for zero: a true and b false gives 1 - 0
        // = 1, so false sorts below true. All non-zero cells count as equal.
        return int32_t{b == 0} - int32_t{a == 0};
    case kSliString: {
        const int c = strcasecmp(CellText(a), CellText(b));
        return (c > 0) - (c < 0);
    }
    default:
        return 0;
    }
}

// Carries each key's old position through the sort, so the other arrays can be put in the same
// order afterwards.
struct SortItem {
    uint64_t key;
    int32_t index;
};

// Reads the count, the key array and then the arrays that follow the keys' order. An invalid extra
// array is passed over; an invalid key array or a count out of range ends the call with nothing
// moved.
int32_t NSort(sliInterpreter* interp, bool down) {
    const NativeArgs a(interp);
    const int32_t count = a.Int(0);
    const NativeArray keys = a.Array(1);
    if (!keys.Valid() || count <= 0 || count > kNativeSortMax) return kSliInt;
    uint64_t* others[kSliStackDepth];
    int32_t otherCount = 0;
    // The shortest valid array sets the length, so none is indexed past its end: count 10 with 8
    // keys and 6 cells in another array sorts the first 6 of each.
    int32_t n = std::min<int32_t>(count, static_cast<int32_t>(keys.count));
    for (int32_t k = 2; k < a.Count(); ++k) {
        const NativeArray other = a.Array(k);
        if (!other.Valid()) continue;
        n = std::min<int32_t>(n, static_cast<int32_t>(other.count));
        others[otherCount++] = other.cells;
    }
    (void)LevelNatives_Sort(keys.cells, keys.type, others, otherCount, n, down);
    return kSliInt;
}
int32_t NSortUp(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    return NSort(interp, false);
}
int32_t NSortDown(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    return NSort(interp, true);
}

// Arguments from the third on are pairs of destination and source; a last one without a partner is
// ignored. Each pair copies the same index range, and a pair that does not fit is skipped without
// stopping the others.
int32_t NCopyArrays(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const NativeArgs a(interp);
    const int32_t start = a.Int(0), count = a.Int(1);
    if (start < 0 || count <= 0) return kSliInt;
    for (int32_t k = 2; k + 1 < a.Count(); k += 2) {
        const NativeArray dst = a.Array(k), src = a.Array(k + 1);
        // Cells of another type would turn numbers into string references.
        if (!dst.Valid() || !src.Valid() || dst.type != src.type) continue;
        // The sum is made in 64 bits so a large count cannot overflow. Start 2, count 5,
        // destination 6 and source 4 end at 4, so cells 2 and 3 are copied.
        const int64_t end = std::min<int64_t>({int64_t{start} + count, dst.count, src.count});
        for (int64_t i = start; i < end; ++i) {
            const uint64_t old = dst.cells[i];
            dst.cells[i] = src.cells[i];
            // A copied string cell is one more reference to its text, so the new string is
            // retained and the overwritten one dropped. An unchanged cell needs neither, and cells
            // of other types hold no reference.
            if (dst.type == kSliString && old != dst.cells[i]) {
                sliString_Retain(reinterpret_cast<char*>(static_cast<uintptr_t>(dst.cells[i])));
                sliString_Drop(reinterpret_cast<char*>(static_cast<uintptr_t>(old)));
            }
        }
    }
    return kSliInt;
}

// --- game time -------------------------------------------------------------------------------

int32_t NTimeZone(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const NativeArgs a(interp);
    const int32_t group = a.Int(0);
    if (group < 0 || group >= kTimeGroupCount) return kSliInt;
    const float scale = a.Float(1);
    // Written as a negated test so that NaN also falls to 0.001. The floor keeps a time group from
    // being stopped or run backwards by this native.
    TimeGroupScales[group] = !(scale >= 0.001f) ? 0.001f : scale > 1000.0f ? 1000.0f : scale;
    return kSliInt;
}

int32_t NSlowdown(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const NativeArgs a(interp);
    if (g_slowdown != nullptr) g_slowdown(a.Float(0), a.Float(1));
    return kSliInt;
}

// Stops or restarts global time. At scale 0.5, true remembers 0.5 and sets 0; a later false sets
// 1.0, not 0.5, and the remembered value stays.
int32_t NZeroTime(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const float previous = GlobalTimeScale;
    GlobalTimeScale = NativeArgs(interp).Bool(0) ? 0.0f : 1.0f;
    // A second stop in a row finds 0 here and must not overwrite the remembered scale.
    if (previous != 0.0f) g_lastNonZeroScale = previous;
    return kSliInt;
}

sliNativeEntry g_timerBodies[] = {
    {"StartTimer", &NStartTimer, "i_f...", 0},
    {"StopTimer", &NStopTimer, "i_i|i_s", 0},
    {"PauseTimer", &NPauseTimer<true>, "i_i|i_s", 0},
    {"UnPauseTimer", &NPauseTimer<false>, "i_i|i_s", 0},
    {"QueryTimer", &NQueryTimer, "f_i|f_s", 0},
    {"DisplayTimer", &NDisplayTimer, "i_i|i_s", 0},
    {"SetupShuffle", &NSetupShuffle, "i_iii", 0},
    {"Shuffle", &NShuffle, "i_i", 0},
    {"ChooseAvailable", &NChooseAvailable, "i_b...", 0},
    {"Random", &NRandom, "f_ff", 0},
    {"Clamp", &NClamp, "f_fff", 0},
    {"Max", &NMax, "f_ff", 0},
    {"Min", &NMin, "f_ff", 0},
    {"Sqrt", &NSqrt, "f_f", 0},
    {"Hash", &NHash, "i_s", 0},
    {"SortUp", &NSortUp, "i_i...", 0},
    {"SortDown", &NSortDown, "i_i...", 0},
    {"CopyArrays", &NCopyArrays, "i_ii...", 0},
    {"TimeZone", &NTimeZone, "i_if", 0},
    {"Slowdown", &NSlowdown, "i_ff", 0},
    {"ZeroTime", &NZeroTime, "i_b", 0},
};

} // namespace

// Sorts the keys in place and moves the cells of the other arrays along. Keys 30, 10, 20 sorted up
// take their old positions 1, 2, 0, so cells A, B, C become B, C, A. Each array must hold at least
// count cells. Cells only change places, so string references need no counting. std::sort is not
// stable: equal keys may change order, but the other arrays still follow them.
bool LevelNatives_Sort(uint64_t* keys, int32_t keyType, uint64_t* const* others, int32_t otherCount,
                       int32_t count, bool down) {
    if (keys == nullptr || count <= 0 || count > kNativeSortMax) return false;
    SortItem items[kNativeSortMax];
    for (int32_t i = 0; i < count; ++i) items[i] = {keys[i], i};
    if (keyType == kSliInt) {
        // The common case without the type switch in the comparison.
        if (down)
            std::sort(items, items + count, [](const SortItem& x, const SortItem& y) {
                return static_cast<int32_t>(x.key) > static_cast<int32_t>(y.key);
            });
        else
            std::sort(items, items + count, [](const SortItem& x, const SortItem& y) {
                return static_cast<int32_t>(x.key) < static_cast<int32_t>(y.key);
            });
    } else {
        // Both directions use a strict comparison, as std::sort requires; equal keys must give
        // false either way.
        std::sort(items, items + count, [keyType, down](const SortItem& x, const SortItem& y) {
            const int32_t c = CompareKeys(x.key, y.key, keyType);
            return down ? c > 0 : c < 0;
        });
    }
    for (int32_t i = 0; i < count; ++i) keys[i] = items[i].key;
    uint64_t moved[kNativeSortMax];
    for (int32_t k = 0; k < otherCount; ++k) {
        uint64_t* cells = others[k];
        // The key array is already in order, and applying the old positions to it again would
        // scramble it.
        if (cells == nullptr || cells == keys) continue;
        // Gathered in a buffer first, because writing in place would overwrite cells still to be
        // read.
        for (int32_t i = 0; i < count; ++i) moved[i] = cells[items[i].index];
        std::memcpy(cells, moved, sizeof(uint64_t) * static_cast<size_t>(count));
    }
    return true;
}

const sliNativeEntry* LevelNatives_TimerBodies(size_t* count) {
    *count = std::size(g_timerBodies);
    return g_timerBodies;
}

// Hands out the live array, so a write here changes what NShuffle deals next.
ShuffleDeck* LevelNatives_Decks() {
    return g_decks;
}
// A reference to the live state: together with the decks it fixes all later draws.
uint32_t& LevelNatives_DeckState() {
    return g_deckState;
}
// A zeroed deck has the range 0 to 0 and position 0, so drawing from it before SetupShuffle gives
// 0.
void LevelNatives_ResetDecks() {
    std::memset(g_decks, 0, sizeof g_decks);
    g_deckState = kShuffleInitialState;
}

float LevelNatives_LastNonZeroTimeScale() {
    return g_lastNonZeroScale;
}

// Holds one hook at a time; a new one replaces the old, and null turns NSlowdown off.
void LevelNatives_SetSlowdownHook(void (*hook)(float, float)) {
    g_slowdown = hook;
}
