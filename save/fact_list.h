// The fact lists banter criteria read: 24-byte facts {name id, tagged value, lifetime} in an
// array the list's owner gives, with a count and a capacity, and the tagged values they hold.
// Appends may come from any thread (the count moves by compare-and-swap and never passes the
// capacity); every other operation is the main thread's.
//
//   criteria_resolution::Fact storage[16];
//   criteria_resolution::BanterFactList facts(storage, 16);
//   facts.Append({StringHash64NoCase("In Combat"), FactValue_FromBool(true), kFactPermanent});
//   facts.Tick(dt, false);
#pragma once

#include <cfloat>
#include <cstdint>

/// Lifetimes: permanent, and held until the next forgetting pass (the double just below
/// DBL_MAX, told apart by its bits).
constexpr double kFactPermanent = DBL_MAX;
constexpr uint64_t kFactUntilClearBits = 0x7FEFFFFFFFFFFFFEull;
double FactLifetime_UntilClear();
bool FactLifetime_IsUntilClear(double lifetime);

// Tagged values: symbols hash * 2 + 1 (the hash's top bit is lost), numbers trunc(x * 1024) * 2
// (10 fraction bits), booleans the symbols "True" and "False", fact sets a raw index.

/// trunc(x * 1024) * 2, saturated; NaN gives 0.
int64_t FactValue_Number(double x);
/// hash * 2 + 1 of the case-insensitive 64-bit name hash.
int64_t FactValue_Symbol(const char* symbol);
inline int64_t FactValue_FromHash(uint64_t hash) {
    return static_cast<int64_t>(hash * 2 + 1);
}
/// n * 2048, saturated.
int64_t FactValue_FromInt(int64_t n);
/// The number r * 100: trunc(r * 102400) * 2, saturated.
int64_t FactValue_Percent(double ratio);
int64_t FactValue_FromBool(bool value);
/// The symbol word of a text (NameId_FromString writes it too).
int64_t NameId_FromString(int64_t* out, const char* text);
/// False for symbols; else the number as a float.
bool FactValue_ToFloat(int64_t word, float* out);
/// A number word plus trunc(x * 1024) * 2, saturated as FactValue_Number is (a symbol word
/// gets the raw sum).
int64_t FactValue_AddFloat(int64_t word, float x);
/// The two hashes a symbol word can stand for: (word >> 1) and the same with the top bit set.
void FactValue_SymbolHashes(int64_t word, uint64_t out[2]);
inline bool FactValue_IsSymbol(int64_t word) {
    return (word & 1) != 0;
}
int32_t FactValue_Sign(int64_t word);
inline bool FactValue_IsPositive(int64_t word) {
    return word > 0;
}
inline bool FactValue_IsZero(int64_t word) {
    return word == 0;
}
/// The symbols "True" and "False", computed once.
int64_t FactValue_True();
int64_t FactValue_False();
inline bool FactValue_IsTrue(int64_t word) {
    return word == FactValue_True();
}
inline bool FactValue_IsFalse(int64_t word) {
    return word == FactValue_False();
}
/// What marks two remembered values that disagree: the symbol "Undefined" for symbols, else
/// the number -666 (word -0x14D000).
int64_t FactValue_Conflict(bool symbol);

namespace criteria_resolution {

struct Fact;
/// The index of the first fact of the name among `count`, or `count`.
uint32_t FindFactIndex(const Fact* items, uint32_t count, uint64_t name);

struct Fact {
    uint64_t name;   // case-insensitive 64-bit name hash, not tagged
    int64_t value;   // tagged
    double lifetime; // seconds left; kFactPermanent, or FactLifetime_UntilClear()
};
static_assert(sizeof(Fact) == 24);

/// The base of every list: storage and the operations that need no policy. `Tick` is the
/// lifetime policy (the first virtual slot).
class FactList {
public:
    virtual void Tick(double seconds, bool forget) = 0;

    FactList() = default;
    FactList(Fact* storage, uint32_t room) : items(storage), capacity(room) {}
    FactList(Fact* storage, uint32_t used, uint32_t room)
        : items(storage), count(used <= room ? used : room), capacity(room) {}

    /// Bounded append from any thread; false (dropped) when full.
    bool Append(const Fact& fact);
    /// All of `source` or nothing: false (nothing copied) when it does not fit.
    bool AppendAll(const FactList& source);
    void Clear() { count = 0; }
    /// The first fact of that name, or null.
    const Fact* Find(uint64_t name) const;
    Fact* Find(uint64_t name);
    /// The count as another thread's append left it.
    uint32_t CountAcquire() const;

    Fact* items = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;

protected:
    ~FactList() = default;
    FactList(const FactList&) = default;
    FactList& operator=(const FactList&) = default;
};

/// Facts that only change in place: `Set` replaces the first fact of the same name and adds
/// nothing; answers its index, or the count when absent.
class DefaultFactListFixed : public FactList {
public:
    using FactList::FactList;
    void Tick(double, bool) override {}
    virtual uint32_t Set(const Fact& fact);
    /// `Set` of every fact of `source`, in order.
    void ApplyAll(const FactList& source);
};

/// A list whose facts age: `Tick` counts lifetimes down and removes what ran out (and, with
/// `forget`, what was held until the next forgetting pass), the last fact taking the freed
/// place. `Set` replaces, else appends while there is room (the count answers a full list).
class DefaultFactList : public DefaultFactListFixed {
public:
    using DefaultFactListFixed::DefaultFactListFixed;
    void Tick(double seconds, bool forget) override;
    uint32_t Set(const Fact& fact) override;
    /// Removes the fact at `index`: the last fact moves in.
    void RemoveAt(uint32_t index);
};

class BanterFactList : public DefaultFactList {
public:
    using DefaultFactList::DefaultFactList;
    BanterFactList() = default;
    BanterFactList(const BanterFactList&) = default;
    BanterFactList& operator=(const BanterFactList&) = default;
    /// The joining form: `first` then `second` copied into `storage` (what fits of
    /// `storageSize`), the list's capacity `capacity`.
    BanterFactList(Fact* storage, uint32_t storageSize, uint32_t room, const FactList& first,
                   const FactList& second);
};

/// A name -> first-index table over one list as it stands when built, so that a resolve testing
/// many criteria against one list probes instead of scanning it for each. Facts appended after
/// the build are still found (scanned past the built count); a list changed in place (`Set` of
/// a new name, `RemoveAt`, `Tick`, `Clear`) needs a new `Build`. Lists longer than
/// `kMaxFacts` are not indexed: `Find` scans them.
class FactIndex {
public:
    static constexpr uint32_t kMaxFacts = 1024;

    void Build(const FactList& list);
    /// The index of the first fact of the name in the built list, or its count.
    uint32_t Find(uint64_t name) const;
    const FactList* Source() const { return list; }

private:
    static constexpr uint32_t kMaxSlots = 2 * kMaxFacts;
    const FactList* list = nullptr;
    uint32_t built = 0;
    uint32_t shift = 64; // 64 - log2(slots); 64 while nothing is indexed
    uint64_t names[kMaxSlots];
    uint32_t slots[kMaxSlots]; // fact index, or kEmpty
};

/// The four lists one rule is tested against: observer, target, source and general facts; any
/// of the first three may be null.
class BanterCombinedFactList : public FactList {
public:
    void Tick(double, bool) override {}
    const FactList* observer = nullptr;
    const FactList* target = nullptr;
    const FactList* source = nullptr;
    const FactList* general = nullptr;
    /// An index built over `general`, or null (searched fact by fact).
    const FactIndex* generalIndex = nullptr;
};

} // namespace criteria_resolution

using BanterFact = criteria_resolution::Fact;
