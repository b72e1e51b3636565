/*
 * Keeps a sorted table of named values in one static store, which the script natives and the C++
 * functions both reach through the same lookup. Init copies names and starting values from the
 * global record; limits, links and thresholds stay in the definitions and are read in place. A
 * change through SetValue clamps, stores, posts an event, recurses into linked counters and then
 * fires thresholds, while Load writes values directly and skips all of that. Init has to run
 * before Load or a lookup, and again when the database record changes, because a table built from
 * another record answers nothing.
 */
#include "gameplay/pickups/player_counters.h"

#include "cinematics/game_module.h"
#include "cinematics/sli_module.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameplay/pickups/pickup_db.h"
#include "ui/ui_event.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

constexpr int32_t kCounterMax = 256;

// The first count entries are in use and sorted by hash. The storage is fixed, so a pointer from
// PlayerCounters_Lookup stays usable until the next Init, which refills and sorts the rows in
// place.
struct CounterTable {
    PlayerCounter entries[kCounterMax];
    int32_t count = 0;
    const dc::tGlobal_tCounter* definitions = nullptr;
    uint32_t definitionCount = 0;
    const dc::tGlobal* global = nullptr; // the record the table was built from
    void (*post)(int32_t, uint64_t, uint64_t, uint64_t) = nullptr;
    // Shared by the whole recursion and zeroed at depth 0, so sibling links draw on one budget
    // instead of getting one each.
    int32_t changes = 0; // of the outside call running
};
CounterTable g_counters;

// Sign-extends for event arguments: -1 becomes 0xFFFFFFFFFFFFFFFF. IntResult differs, giving
// 0x00000000FFFFFFFF for script results.
uint64_t Word(int32_t value) {
    return uint64_t(int64_t{value});
}
// Sums are formed in 64 bits and pinned here, so INT32_MAX plus 1 stays INT32_MAX instead of
// wrapping to a negative value.
int32_t Saturated(int64_t value) {
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Arguments: a string is hashed without case (the empty string is 0), anything else is the hash.

const sliValue& Arg(const sliInterpreter* interp, int32_t i) {
    // The arguments are the last argumentCount entries below top: with top 10 and two arguments,
    // argument 0 is stack[8] and argument 1 is stack[9].
    return interp->stack[interp->top - interp->argumentCount + i];
}
uint64_t ArgHash(const sliInterpreter* interp) {
    const sliValue& v = Arg(interp, 0);
    if (v.type != kSliString) return v.value;
    const char* text = reinterpret_cast<const char*>(static_cast<uintptr_t>(v.value));
    return text != nullptr && *text != '\0' ? StringHash64NoCase(text) : 0;
}
int32_t ArgInt(const sliInterpreter* interp, int32_t i) {
    return int32_t(uint32_t(Arg(interp, i).value));
}
/// The counter of the first argument (with at least `args` arguments), or null.
PlayerCounter* Target(const sliInterpreter* interp, int32_t args) {
    // Tested before any argument is read: with too few, the index in Arg would land on stack[top],
    // past the arguments.
    if (interp->argumentCount < args) return nullptr;
    return PlayerCounters_Lookup(ArgHash(interp));
}
// Keeps the low 32 bits and leaves the upper half zero, so wider values passed in are cut to an
// int.
uint64_t IntResult(int64_t v) {
    return uint64_t(uint32_t(int32_t(v)));
}

// A string result's text, with the count byte before it that script strings carry.
constexpr char kEmptyString[2] = {0, 0};

// The natives that answer an int share this pattern: an unknown counter or too few arguments leave
// *r untouched, and the result type is returned all the same.
int32_t NGet(sliInterpreter* in, uint64_t* r, const sliNativeEntry*) {
    if (PlayerCounter* c = Target(in, 1)) *r = IntResult(c->value);
    return kSliInt;
}
int32_t NSet(sliInterpreter* in, uint64_t* r, const sliNativeEntry*) {
    if (PlayerCounter* c = Target(in, 2)) {
        // The answer is read back after the change, so a script sees the clamped value: setting
        // 150 on a counter with Max 100 answers 100.
        c->SetValue(ArgInt(in, 1));
        *r = IntResult(c->value);
    }
    return kSliInt;
}
int32_t NInc(sliInterpreter* in, uint64_t* r, const sliNativeEntry*) {
    if (PlayerCounter* c = Target(in, 2)) {
        c->AddValue(ArgInt(in, 1));
        *r = IntResult(c->value);
    }
    return kSliInt;
}
int32_t NMin(sliInterpreter* in, uint64_t* r, const sliNativeEntry*) {
    if (PlayerCounter* c = Target(in, 1)) *r = IntResult(c->Definition()->Min);
    return kSliInt;
}
int32_t NMax(sliInterpreter* in, uint64_t* r, const sliNativeEntry*) {
    if (PlayerCounter* c = Target(in, 1)) *r = IntResult(c->Definition()->Max);
    return kSliInt;
}
int32_t NCurrency(sliInterpreter* in, uint64_t* r, const sliNativeEntry*) {
    if (PlayerCounter* c = Target(in, 1)) *r = IntResult(int64_t(c->Definition()->CurrencyName));
    return kSliInt;
}
int32_t NCurrencyAdj(sliInterpreter* in, uint64_t* r, const sliNativeEntry*) {
    if (PlayerCounter* c = Target(in, 1)) *r = IntResult(c->Definition()->CurrencyAdj);
    return kSliInt;
}
const uint64_t* Children(const PlayerCounter& c, uint32_t* n) {
    return PickupDb_View().Elements(c.Definition()->Children, n);
}
// Null for an index outside the list, and also when the view does not resolve the record, so
// callers test the pointer even for an index below ThresholdCount.
const dc::tGlobal_tCounterThreshold* Threshold(const PlayerCounter& c, int32_t i) {
    uint32_t n = 0;
    dc::tGlobal_tCounterThreshold* const* list = PickupDb_View().Elements(c.Definition()->Threshold, &n);
    if (i < 0 || uint32_t(i) >= n) return nullptr;
    return PickupDb_View().Record<dc::tGlobal_tCounterThreshold>(list[i]);
}
int32_t ThresholdCount(const PlayerCounter& c) {
    uint32_t n = 0;
    (void)PickupDb_View().Elements(c.Definition()->Threshold, &n);
    return int32_t(n);
}
int32_t NChildrenCount(sliInterpreter* in, uint64_t* r, const sliNativeEntry*) {
    if (PlayerCounter* c = Target(in, 1)) {
        uint32_t n = 0;
        (void)Children(*c, &n);
        *r = IntResult(n);
    }
    return kSliInt;
}
int32_t NChild(sliInterpreter* in, uint64_t* r, const sliNativeEntry*) {
    if (PlayerCounter* c = Target(in, 2)) {
        uint32_t n = 0;
        const uint64_t* children = Children(*c, &n);
        const int32_t i = ArgInt(in, 1);
        if (i >= 0 && uint32_t(i) < n) *r = IntResult(int64_t(children[i]));
    }
    return kSliInt;
}
int32_t NThresholdCount(sliInterpreter* in, uint64_t* r, const sliNativeEntry*) {
    if (PlayerCounter* c = Target(in, 1)) *r = IntResult(ThresholdCount(*c));
    return kSliInt;
}
// An index of 0 or more answers that threshold's value. A negative index asks for the next goal
// instead: the first threshold in list order above the current value.
int32_t NThreshold(sliInterpreter* in, uint64_t* r, const sliNativeEntry*) {
    PlayerCounter* c = Target(in, 2);
    if (c == nullptr) return kSliInt;
    const int32_t i = ArgInt(in, 1);
    if (i >= 0) {
        if (const dc::tGlobal_tCounterThreshold* t = Threshold(*c, i)) *r = IntResult(t->Value);
        return kSliInt;
    }
    const int32_t n = ThresholdCount(*c);
    for (int32_t k = 0; k < n; ++k) {
        const dc::tGlobal_tCounterThreshold* t = Threshold(*c, k);
        // Strictly above, so a threshold just reached is passed over: with 10, 50, 100 and a value
        // of 50, index -1 answers 100. Past the last one, *r stays untouched.
        if (t != nullptr && t->Value > c->value) {
            *r = IntResult(t->Value);
            break;
        }
    }
    return kSliInt;
}
// Counter and threshold names have no text at run time (only their hashes ship): both answer
// the empty string so the interpreter always has a value to read.
int32_t NName(sliInterpreter*, uint64_t* r, const sliNativeEntry*) {
    *r = reinterpret_cast<uintptr_t>(kEmptyString + 1);
    return kSliString;
}

// The first argument may be a string or an integer in each row; ArgHash tells them apart by the
// value's type at run time.
sliNativeEntry g_natives[] = {
    {"GetCounter", &NGet, "i_s|i_i", 0},
    {"SetCounter", &NSet, "i_si|i_ii", 0},
    {"IncCounter", &NInc, "i_si|i_ii", 0},
    {"GetCounterMin", &NMin, "i_s|i_i", 0},
    {"GetCounterMax", &NMax, "i_s|i_i", 0},
    {"GetCounterCurrency", &NCurrency, "i_s|i_i", 0},
    {"GetCounterCurrencyAdj", &NCurrencyAdj, "i_s|i_i", 0},
    {"GetCounterChildrenCount", &NChildrenCount, "i_s|i_i", 0},
    {"GetCounterChild", &NChild, "i_si|i_ii", 0},
    {"GetCounterThresholdCount", &NThresholdCount, "i_s|i_i", 0},
    {"GetCounterThreshold", &NThreshold, "i_si|i_ii", 0},
    {"GetCounterName", &NName, "s_s|s_i", 0},
    {"GetCounterThresholdName", &NName, "s_si|s_ii", 0},
};

} // namespace

// No bounds check: the index is valid only for entries of the current table, which is what
// PlayerCounters_Lookup hands out.
const dc::tGlobal_tCounter* PlayerCounter::Definition() const {
    return &g_counters.definitions[definition];
}

void PlayerCounter::SetValue(int32_t newValue, int32_t depth) {
    const dc::tGlobal_tCounter* def = Definition();
    int32_t v = newValue;
    if (v < def->Min)
        v = def->Min;
    else if (def->Max != -1 && v > def->Max)
        v = def->Max;
    const int32_t old = value;
    // Also what ends a cycle of links once a counter in it sits at its clamp: no change means no
    // event and no further recursion.
    if (v == old) return;
    // Stored before the event and the links, so a cycle that leads back here works from the new
    // value.
    value = v;
    PlayerCounter_PostEvent(kLevelEvtCounterChanged, nameHash, Word(v), 0);
    // Links in a cycle that never reaches a clamp would not end, and links that fan out in a
    // cycle multiply: the depth and the changes of one outside call are both bounded.
    if (depth == 0) g_counters.changes = 0;
    // The change that exceeds the budget has already been stored and posted; only its links and
    // thresholds are dropped. The equality test below logs once per outside call, though further
    // changes may still arrive from loops higher up.
    if (++g_counters.changes > kCounterChangeBudget) {
        if (g_counters.changes == kCounterChangeBudget + 1)
            tb::DebugPrintf("PlayerCounters: a change of counter %016llx moved %d counters; stopped\n",
                            static_cast<unsigned long long>(nameHash), kCounterChangeBudget);
        return;
    }
    // Depth 0 to 31 may follow links. A counter at depth 32 still takes its value and posts its
    // event, but does not pass the change on.
    const bool deeper = depth < kCounterLinkDepth;
    // The clamped change is what travels, not the requested one. With Max 100 and a value of 95,
    // adding 10 moves this counter to 100, each linked child by 5, and a scaled link with
    // CurrencyAdj 2 by 10.
    const int64_t delta = int64_t{v} - old;
    uint32_t children = 0;
    const uint64_t* list = Children(*this, &children);
    for (uint32_t i = 0; i < children; ++i) {
        if (list[i] == 0) continue;
        PlayerCounter* child = PlayerCounters_Lookup(list[i]);
        if (child == nullptr) continue;
        // Tested only once a child is found, so a counter at the depth limit without live links
        // still reaches its thresholds. Returning here skips the scaled link and the thresholds
        // too.
        if (!deeper) {
            tb::DebugPrintf("PlayerCounters: the links of counter %016llx go deeper than %d; stopped\n",
                            static_cast<unsigned long long>(nameHash), kCounterLinkDepth);
            return;
        }
        child->SetValue(Saturated(child->value + delta), depth + 1);
    }
    if (def->CurrencyName != 0 && def->CurrencyAdj != 0) {
        if (PlayerCounter* scaled = PlayerCounters_Lookup(def->CurrencyName)) {
            if (!deeper) {
                tb::DebugPrintf("PlayerCounters: the links of counter %016llx go deeper than %d; stopped\n",
                                static_cast<unsigned long long>(nameHash), kCounterLinkDepth);
                return;
            }
            scaled->SetValue(Saturated(scaled->value + delta * def->CurrencyAdj), depth + 1);
        }
    }
    // Comes last, so the events of the linked counters precede this counter's threshold events.
    FireThresholds(depth);
}

void PlayerCounter::AddValue(int32_t delta) {
    SetValue(Saturated(int64_t{value} + delta));
}

// Posts even though nothing changed, so calling it twice fires the same thresholds twice. It
// starts a fresh budget because, like SetValue at depth 0, it is an outside call.
void PlayerCounter::CheckThresholds() {
    g_counters.changes = 0;
    FireThresholds(0);
}

void PlayerCounter::FireThresholds(int32_t depth) {
    const int32_t n = ThresholdCount(*this);
    for (int32_t k = 0; k < n; ++k) {
        const dc::tGlobal_tCounterThreshold* t = Threshold(*this, k);
        // Only an exact landing fires: going from 8 to 12 passes a threshold of 10 silently. The
        // member is read again on each pass, so if an advanced counter's links change this one,
        // later thresholds compare with the new value.
        if (t == nullptr || t->Value != value) continue;
        PlayerCounter_PostEvent(kLevelEvtCounterThreshold, uint64_t(k), nameHash, Word(value));
        PlayerCounter* advanced = t->CounterName != 0 ? PlayerCounters_Lookup(t->CounterName) : nullptr;
        if (advanced == nullptr) continue;
        if (depth >= kCounterLinkDepth) {
            tb::DebugPrintf("PlayerCounters: the thresholds of counter %016llx go deeper than %d; stopped\n",
                            static_cast<unsigned long long>(nameHash), kCounterLinkDepth);
            return;
        }
        // Goes through SetValue, so the advanced counter clamps, posts and fires its own
        // thresholds one level deeper.
        advanced->SetValue(Saturated(int64_t{advanced->value} + 1), depth + 1);
    }
}

void PlayerCounter_PostEvent(int32_t id, uint64_t a, uint64_t b, uint64_t c) {
    if (g_counters.post != nullptr) {
        g_counters.post(id, a, b, c);
        return;
    }
    UI_PostEvent(id, a, b, c);
    if (ScriptEventGate()) GameModule_PostEvent(id, a, b, c, nullptr);
}

uint32_t PlayerCounters_Save(uint8_t* out, uint32_t capacity) {
    // A null buffer also gets this size back, so a caller can ask for the length first; three
    // counters need 48 bytes.
    const uint32_t bytes = uint32_t(g_counters.count) * kSavedCounterSize;
    // Too little room answers the size needed (the save then fails) and writes nothing.
    if (bytes == 0 || out == nullptr || capacity < bytes) return bytes;
    for (int32_t i = 0; i < g_counters.count; ++i) {
        uint8_t* record = out + size_t(i) * kSavedCounterSize;
        // Clears the four bytes after the value, so equal tables save to equal bytes.
        std::memset(record, 0, kSavedCounterSize);
        std::memcpy(record, &g_counters.entries[i].nameHash, 8);
        std::memcpy(record + 8, &g_counters.entries[i].value, 4);
    }
    return bytes;
}

// Counters that the records do not name keep their present value, and hashes that the table lacks
// are dropped. With an empty table, every record is dropped.
void PlayerCounters_Load(const uint8_t* records, uint32_t bytes) {
    if (records == nullptr) return;
    if (bytes % kSavedCounterSize != 0)
        tb::DebugPrintf("PlayerCounters_Load: %u bytes: the last %u of a partial record are skipped\n", bytes,
                        bytes % kSavedCounterSize);
    for (uint32_t at = 0; at + kSavedCounterSize <= bytes; at += kSavedCounterSize) {
        uint64_t hash = 0;
        int32_t value = 0;
        std::memcpy(&hash, records + at, 8);
        std::memcpy(&value, records + at + 8, 4);
        if (PlayerCounter* c = PlayerCounters_Lookup(hash)) c->value = value;
    }
}

void PlayerCounters_SetEventSink(void (*post)(int32_t, uint64_t, uint64_t, uint64_t)) {
    g_counters.post = post;
}

void PlayerCounters_Init() {
    // Emptied before the database is asked, so the early return below leaves a table that answers
    // nothing. The event sink is kept across calls.
    g_counters.count = 0;
    g_counters.definitions = nullptr;
    g_counters.definitionCount = 0;
    const dc::tGlobal* global = PickupDb_Global();
    g_counters.global = global;
    if (global == nullptr) return;
    uint32_t n = 0;
    g_counters.definitions = PickupDb_View().Elements(global->PlayerCounter, &n);
    if (n > uint32_t(kCounterMax)) {
        tb::DebugPrintf("PlayerCounters: %u counters, only the first %d kept\n", n, kCounterMax);
        n = kCounterMax;
    }
    g_counters.definitionCount = n;
    // Each entry records its definition index now, because sorting breaks the match between table
    // position and definition order.
    for (uint32_t i = 0; i < n; ++i)
        g_counters.entries[g_counters.count++] = {g_counters.definitions[i].Name, int32_t(i),
                                                  g_counters.definitions[i].Initial};
    // Stability matters for duplicate names: with definitions 2 and 5 sharing a hash, 2 stays
    // first and is the one lower_bound finds.
    std::stable_sort(g_counters.entries, g_counters.entries + g_counters.count,
                     [](const PlayerCounter& a, const PlayerCounter& b) { return a.nameHash < b.nameHash; });
}

int32_t PlayerCounters_Count() {
    return g_counters.count;
}

PlayerCounter* PlayerCounters_Lookup(uint64_t hash) {
    // A table built from a record since released (or replaced) answers nothing.
    if (g_counters.count == 0 || PickupDb_Global() != g_counters.global) return nullptr;
    PlayerCounter* end = g_counters.entries + g_counters.count;
    // Relies on the ascending unsigned order Init leaves. lower_bound gives the first entry not
    // below the hash, so equality still has to be tested.
    PlayerCounter* it = std::lower_bound(g_counters.entries, end, hash,
                                         [](const PlayerCounter& e, uint64_t h) { return e.nameHash < h; });
    return it != end && it->nameHash == hash ? it : nullptr;
}

// Writes *value on both paths, so the pointer must not be null.
bool PlayerCounters_Find(uint64_t hash, int32_t* value) {
    const PlayerCounter* c = PlayerCounters_Lookup(hash);
    *value = c != nullptr ? c->value : 0;
    return c != nullptr;
}
// Answers 0 both for an absent counter and for one that stands at 0; PlayerCounters_Find tells
// them apart.
int32_t PlayerCounters_Get(uint64_t hash) {
    int32_t v = 0;
    (void)PlayerCounters_Find(hash, &v);
    return v;
}
void PlayerCounters_Set(uint64_t hash, int32_t value) {
    if (PlayerCounter* c = PlayerCounters_Lookup(hash)) c->SetValue(value);
}
void PlayerCounters_Increment(uint64_t hash) {
    if (PlayerCounter* c = PlayerCounters_Lookup(hash)) c->AddValue(1);
}

// Hands out the static table itself, so the caller must not free it.
sliNativeEntry* PlayerCounters_Natives(size_t* count) {
    *count = std::size(g_natives);
    return g_natives;
}
