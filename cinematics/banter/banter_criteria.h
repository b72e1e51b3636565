// Criteria: 24-byte records {fact name, tagged value, operator} that banter rules test facts
// with, the eight compare operations, the rule for facts a list does not hold, and the criteria
// lists of one rule. Main thread.
//
//   BanterCriterion c = BanterCriterion_Make("Time in Combat", FactValue_Number(5.0), ">");
//   CriteriaList_ParseOperators(&c, 1);          // the text becomes its compare operation
//   bool holds = Criterion_Holds(c, &facts);
#pragma once

#include "save/fact_list.h"

#include <cstdint>

struct BanterRule;

/// (fact value, criterion value) -> whether the criterion holds.
using FactCompareFn = bool (*)(int64_t factValue, int64_t criterionValue);

struct BanterCriterion {
    uint64_t name;
    int64_t value;
    union {
        char text[8];          // as stored: two significant characters, the rest NUL
        FactCompareFn compare; // once parsed
    } op;
};
static_assert(sizeof(BanterCriterion) == 24);

namespace AttributeCompare {
bool Equal(int64_t fact, int64_t value);
bool NotEqual(int64_t fact, int64_t value);
bool Less(int64_t fact, int64_t value);
bool LessOrEqual(int64_t fact, int64_t value);
bool Greater(int64_t fact, int64_t value);
bool GreaterOrEqual(int64_t fact, int64_t value);
/// The fact value's low 32 bits name a fact set; holds when the value is in it.
bool Contains(int64_t fact, int64_t value);
bool DoesNotContain(int64_t fact, int64_t value);
/// What an unknown operator text becomes: the criterion never holds.
bool Never(int64_t fact, int64_t value);

/// Reads the operator text at bytes 16-17 of a 24-byte condition record; a known operator's
/// compare operation is stored over the 8-byte field and returned. An unknown text leaves the
/// record unchanged and answers null, with `unknown` given its first character (for "<" or ">"
/// followed by something other than NUL and "=", that second character).
FactCompareFn ParseOperator(void* record, char* unknown = nullptr);
} // namespace AttributeCompare

/// Parses every criterion of a list in place. An unknown text makes its criterion never hold;
/// answers how many were unknown.
uint32_t CriteriaList_ParseOperators(BanterCriterion* criteria, uint32_t count);

/// Whether a criterion holds against a list that has no fact of its name (the absent fact
/// reads as false or 0).
bool Criterion_HoldsWithoutFact(const BanterCriterion& criterion);
/// The first fact of the criterion's name decides; without one, the missing-fact rule.
bool Criterion_Holds(const BanterCriterion& criterion, const criteria_resolution::FactList& facts);
/// The same through an index built over `facts`.
bool Criterion_Holds(const BanterCriterion& criterion, const criteria_resolution::FactList& facts,
                     const criteria_resolution::FactIndex& index);

BanterCriterion BanterCriterion_Make(uint64_t name, int64_t value, const char* op);
BanterCriterion BanterCriterion_Make(const char* name, int64_t value, const char* op);

/// Fact builders: permanent unless a lifetime is given.
BanterFact BanterFact_Make(uint64_t name, int64_t value, double lifetime = kFactPermanent);
BanterFact BanterFact_Make(const char* name, int64_t value, double lifetime = kFactPermanent);
/// A permanent fact whose value is "True" or "False".
void BanterFact_InitBool(BanterFact* fact, uint64_t name, bool value);
/// A permanent fact holding the integer (n * 2048, saturated).
void BanterFact_InitInt(BanterFact* fact, uint64_t name, int64_t value);
/// A fact holding the number (trunc(x * 1024) * 2, saturated) with the caller's lifetime.
void BanterFact_InitFloat(BanterFact* fact, uint64_t name, float value, double lifetime);

namespace criteria_resolution {

class CriteriaList {
public:
    virtual bool MatchesAll(const FactList* facts) const = 0;
    virtual bool MatchesAny(const FactList* facts) const;
    virtual int32_t Count() const = 0;

protected:
    CriteriaList() = default;
    ~CriteriaList() = default;
    CriteriaList(const CriteriaList&) = default;
    CriteriaList& operator=(const CriteriaList&) = default;
};

class DefaultCriteriaList : public CriteriaList {
public:
    DefaultCriteriaList() = default;
    DefaultCriteriaList(const BanterCriterion* list, uint32_t size) : criteria(list), count(size) {}
    /// Needs a fact list.
    bool MatchesAll(const FactList* facts) const override;
    bool MatchesAny(const FactList* facts) const override;
    int32_t Count() const override { return static_cast<int32_t>(count); }

    const BanterCriterion* criteria = nullptr;
    uint32_t count = 0;
};

/// A null fact list passes exactly an empty list.
class BanterCriteriaList : public DefaultCriteriaList {
public:
    using DefaultCriteriaList::DefaultCriteriaList;
    bool MatchesAll(const FactList* facts) const override { return Matches(facts); }
    bool Matches(const FactList* facts) const {
        if (facts == nullptr) return count == 0;
        for (uint32_t i = 0; i < count; ++i)
            if (!Criterion_Holds(criteria[i], *facts)) return false;
        return true;
    }
    /// `index` is used when it was built over `facts`.
    bool Matches(const FactList* facts, const FactIndex* index) const {
        if (index == nullptr || facts == nullptr || index->Source() != facts) return Matches(facts);
        for (uint32_t i = 0; i < count; ++i)
            if (!Criterion_Holds(criteria[i], *facts, *index)) return false;
        return true;
    }
};

/// One rule's four lists (observer, target, source, general) and the rule; its score is the
/// sum of their counts plus the rule's bonus.
class BanterCombinedCriteriaList : public CriteriaList {
public:
    /// Wants a BanterCombinedFactList; any other list fails.
    bool MatchesAll(const FactList* facts) const override;
    bool MatchesAll(const BanterCombinedFactList& facts) const {
        return observer.Matches(facts.observer) && target.Matches(facts.target) &&
               source.Matches(facts.source) && general.Matches(facts.general, facts.generalIndex);
    }
    int32_t Count() const override;

    BanterCriteriaList observer;
    BanterCriteriaList target;
    BanterCriteriaList source;
    BanterCriteriaList general;
    const BanterRule* rule = nullptr;
};

} // namespace criteria_resolution

static_assert(sizeof(criteria_resolution::BanterCombinedCriteriaList) == 112);
