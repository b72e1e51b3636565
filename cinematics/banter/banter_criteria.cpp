/*
 * Decides whether banter criteria hold against a list of facts. An operator starts as short text
 * inside the criterion; CriteriaList_ParseOperators swaps that text for a pointer to a comparison
 * function, and this must happen before Criterion_Holds calls through it. Matching looks the fact
 * up by name hash and compares raw 64-bit values, or applies the missing-fact rules when the name
 * is absent. The list classes combine these single answers into all-of and any-of results.
 */
#include "cinematics/banter/banter_criteria.h"

#include "cinematics/banter/banter_facts.h"
#include "cinematics/banter/banter_rules.h"
#include "core/text/string_hash.h"

#include <cstring>

namespace AttributeCompare {

// The fact is the left operand throughout: "<" with value 5 holds for a fact of 3. Both sides must
// carry the same value encoding, as the bits are compared as plain signed integers.
bool Equal(int64_t fact, int64_t value) {
    return fact == value;
}
bool NotEqual(int64_t fact, int64_t value) {
    return fact != value;
}
bool Less(int64_t fact, int64_t value) {
    return fact < value;
}
bool LessOrEqual(int64_t fact, int64_t value) {
    return fact <= value;
}
bool Greater(int64_t fact, int64_t value) {
    return fact > value;
}
bool GreaterOrEqual(int64_t fact, int64_t value) {
    return fact >= value;
}

namespace {
// The fact's value is a set's id here, cut to its low 32 bits, and the members are scanned in
// turn. An empty set contains nothing, so DoesNotContain then holds.
bool SetHolds(int64_t fact, int64_t value) {
    const FactSet set = FactSet_Get(static_cast<uint32_t>(fact));
    for (uint32_t i = 0; i < set.count; ++i)
        if (set.values[i] == value) return true;
    return false;
}
} // namespace

bool Contains(int64_t fact, int64_t value) {
    return SetHolds(fact, value);
}
bool DoesNotContain(int64_t fact, int64_t value) {
    return !SetHolds(fact, value);
}
bool Never(int64_t, int64_t) {
    return false;
}

// Offset 16 holds the operator text on entry and the function pointer on success, so a record may
// be parsed only once: a second pass would read pointer bytes as text. On failure the record is
// left as it was. Characters after the second are not looked at.
FactCompareFn ParseOperator(void* record, char* unknown) {
    auto* bytes = static_cast<uint8_t*>(record);
    const char a = static_cast<char>(bytes[16]);
    const char b = static_cast<char>(bytes[17]);
    FactCompareFn found = nullptr;
    switch (a) {
    case '=':
        found = b == '=' ? &Equal : nullptr;
        break;
    case '!':
        found = b == '=' ? &NotEqual : nullptr;
        break;
    case '<':
        found = b == '\0' ? &Less : (b == '=' ? &LessOrEqual : nullptr);
        break;
    case '>':
        found = b == '\0' ? &Greater : (b == '=' ? &GreaterOrEqual : nullptr);
        break;
    case 'C':
        found = b == 'T' ? &Contains : nullptr;
        break;
    case 'D':
        found = b == 'T' ? &DoesNotContain : nullptr;
        break;
    default:
        break;
    }
    if (found == nullptr) {
        // Reports the character that spoiled the match: "<x" gives 'x', while "=x" gives '='.
        if (unknown != nullptr) *unknown = (a == '<' || a == '>') && b != '\0' && b != '=' ? b : a;
        return nullptr;
    }
    std::memcpy(bytes + 16, &found, sizeof found);
    return found;
}

} // namespace AttributeCompare

uint32_t CriteriaList_ParseOperators(BanterCriterion* criteria, uint32_t count) {
    uint32_t unknown = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (AttributeCompare::ParseOperator(&criteria[i]) != nullptr) continue;
        // Never replaces the unparsed text, so a later call through the pointer stays valid and
        // the criterion simply fails.
        criteria[i].op.compare = &AttributeCompare::Never;
        ++unknown;
    }
    return unknown;
}

// An absent fact counts as 0 for the ordering operators: "<= 3" holds, "> 0" does not. Equality
// also accepts the encoded false, but "!=" holds only against the encoded true, so "!= 5" fails.
// Both set operators and Never fail, DoesNotContain included.
bool Criterion_HoldsWithoutFact(const BanterCriterion& criterion) {
    using namespace AttributeCompare;
    const FactCompareFn compare = criterion.op.compare;
    const int64_t value = criterion.value;
    if (compare == &Equal) return value == 0 || value == FactValue_False();
    if (compare == &NotEqual) return value == FactValue_True();
    if (compare == &LessOrEqual) return value >= 0;
    if (compare == &GreaterOrEqual) return value <= 0;
    if (compare == &Less) return value > 0;
    if (compare == &Greater) return value < 0;
    return false;
}

bool Criterion_Holds(const BanterCriterion& criterion, const criteria_resolution::FactList& facts) {
    const uint32_t i = criteria_resolution::FindFactIndex(facts.items, facts.count, criterion.name);
    if (i < facts.count) return criterion.op.compare(facts.items[i].value, criterion.value);
    return Criterion_HoldsWithoutFact(criterion);
}

// The index must have been built over this same list, since its result is used as a position in
// facts.items.
bool Criterion_Holds(const BanterCriterion& criterion, const criteria_resolution::FactList& facts,
                     const criteria_resolution::FactIndex& index) {
    const uint32_t i = index.Find(criterion.name);
    if (i < facts.count) return criterion.op.compare(facts.items[i].value, criterion.value);
    return Criterion_HoldsWithoutFact(criterion);
}

// The result still holds operator text and needs parsing before use. A null op leaves it all NUL,
// which parses as unknown.
BanterCriterion BanterCriterion_Make(uint64_t name, int64_t value, const char* op) {
    BanterCriterion criterion{};
    criterion.name = name;
    criterion.value = value;
    // Texts of up to eight bytes; the rest stays NUL.
    if (op != nullptr) std::memcpy(criterion.op.text, op, strnlen(op, sizeof criterion.op.text));
    return criterion;
}

BanterCriterion BanterCriterion_Make(const char* name, int64_t value, const char* op) {
    return BanterCriterion_Make(StringHash64NoCase(name), value, op);
}

BanterFact BanterFact_Make(uint64_t name, int64_t value, double lifetime) {
    return BanterFact{name, value, lifetime};
}

BanterFact BanterFact_Make(const char* name, int64_t value, double lifetime) {
    return BanterFact{StringHash64NoCase(name), value, lifetime};
}

void BanterFact_InitBool(BanterFact* fact, uint64_t name, bool value) {
    *fact = BanterFact{name, FactValue_FromBool(value), kFactPermanent};
}

void BanterFact_InitInt(BanterFact* fact, uint64_t name, int64_t value) {
    *fact = BanterFact{name, FactValue_FromInt(value), kFactPermanent};
}

void BanterFact_InitFloat(BanterFact* fact, uint64_t name, float value, double lifetime) {
    *fact = BanterFact{name, FactValue_Number(value), lifetime};
}

namespace criteria_resolution {

bool CriteriaList::MatchesAny(const FactList*) const {
    return false;
}

// An empty criteria list matches any non-null fact list here, whereas MatchesAny answers false for
// it.
bool DefaultCriteriaList::MatchesAll(const FactList* facts) const {
    if (facts == nullptr) return false;
    for (uint32_t i = 0; i < count; ++i)
        if (!Criterion_Holds(criteria[i], *facts)) return false;
    return true;
}

bool DefaultCriteriaList::MatchesAny(const FactList* facts) const {
    if (facts == nullptr) return false;
    for (uint32_t i = 0; i < count; ++i)
        if (Criterion_Holds(criteria[i], *facts)) return true;
    return false;
}

bool BanterCombinedCriteriaList::MatchesAll(const FactList* facts) const {
    // The cast yields null for a null pointer or another kind of list, and both count as no match.
    const auto* combined = dynamic_cast<const BanterCombinedFactList*>(facts);
    return combined != nullptr && MatchesAll(*combined);
}

// The rule's bonus is added, so the result can differ from the real number of criteria.
int32_t BanterCombinedCriteriaList::Count() const {
    return observer.Count() + target.Count() + source.Count() + general.Count() +
           (rule != nullptr ? rule->bonus : 0);
}

} // namespace criteria_resolution
