// Banter rules as packages bring them, and the reader of a package's rule chunk: a bank name,
// a total rule count, then groups {conceptHash, rule count, pad} of rules back to back. Every
// count, size and index is checked against the chunk before anything is built; a chunk that
// fails a check is refused whole. The rules of a chunk are copied into one block the context
// owns (each rule 64-aligned), their fidget indices turned into addresses, their list
// addresses set and their operators parsed. Main thread.
#pragma once

#include "cinematics/banter/banter_criteria.h"
#include "core/text/hash_id_tree.h"

#include <cstddef>
#include <cstdint>

struct BanterFidget {
    uint64_t animation;
    float offset;  // seconds
    uint8_t flags; // bit 0 or 2: a move request; bit 1: refused while busy
    uint8_t unused[3];
};
static_assert(sizeof(BanterFidget) == 16);

struct BanterLine {
    uint64_t voiceEvent;
    uint64_t speaker;
    union {
        uint64_t firstFidgetIndex; // as stored
        const BanterFidget* fidgets;
    };
    uint16_t fidgetCount;
    uint8_t skippable;
    uint8_t unused;
    float delay; // seconds added to the line's base time
};
static_assert(sizeof(BanterLine) == 32);

struct BanterRule {
    uint64_t id;
    BanterCriterion* observerCriteria; // set at load; null for an empty list
    BanterCriterion* targetCriteria;
    BanterCriterion* sourceCriteria;
    BanterCriterion* generalCriteria;
    BanterFact* responses;
    uint64_t followUp; // concept raised when the conversation ends; 0 none
    uint8_t lineCount;
    uint8_t observerCount;
    uint8_t targetCount;
    uint8_t sourceCount;
    uint8_t generalCount;
    uint8_t responseCount;
    uint8_t fidgetCount;
    uint8_t bonus;

    BanterLine* Lines() { return reinterpret_cast<BanterLine*>(this + 1); }
    const BanterLine* Lines() const { return reinterpret_cast<const BanterLine*>(this + 1); }
    /// 64 + 32 L + 24 (O + T + S + G + R) + 16 F.
    static size_t SizeOf(uint32_t lines, uint32_t criteria, uint32_t responses, uint32_t fidgets);
    size_t Size() const;
};
static_assert(sizeof(BanterRule) == 64);

/// The rules filed under one concept in one bank: a count, a capacity and the entries.
struct BanterRuleSet {
    uint32_t count;
    uint32_t capacity;
    criteria_resolution::BanterCombinedCriteriaList* Entries() {
        return reinterpret_cast<criteria_resolution::BanterCombinedCriteriaList*>(this + 1);
    }
    const criteria_resolution::BanterCombinedCriteriaList* Entries() const {
        return reinterpret_cast<const criteria_resolution::BanterCombinedCriteriaList*>(this + 1);
    }
    static size_t SizeOf(uint32_t capacity) { return 8 + 112 * static_cast<size_t>(capacity); }
};
static_assert(sizeof(BanterRuleSet) == 8);

constexpr int32_t kBanterBanksPerContext = 8;
constexpr size_t kBanterRuleAlignment = 64;
/// The record header the framework puts before the bank name.
constexpr size_t kBanterChunkHeaderSize = 12;

/// A concept tree of one bank: concept hash -> BanterRuleSet.
struct BanterRuleBank {
    HashIdTree concepts{false};
    uint8_t flags = 0; // 0: a concept is filed once
    char* name = nullptr;
    /// The rule set filed under the conceptHash, or null.
    const BanterRuleSet* Find(uint64_t conceptHash) const;
};

/// What one chunk brought (for the report and the tests).
struct BanterChunkStats {
    uint32_t concepts = 0; // rule sets filed
    uint32_t rules = 0;    // rules built
    uint32_t unknownOperators = 0;
    uint32_t refiledConcepts = 0; // groups whose concept this bank had already
};

/// The chunk's layout checked whole: sizes, counts, fidget indices, the bank name. Null when
/// it passes, else what failed.
const char* BanterRules_Check(const uint8_t* chunk, size_t size);
/// Loads a checked chunk into `bank`: the name, the concept tree, one block of rule sets and
/// rules (from `alloc`, freed by the caller with the bank's owner). False when the chunk fails
/// its check or the block cannot be had (the bank is left empty).
using BanterBlockAlloc = void* (*)(size_t size, size_t alignment, void* user);
bool BanterRules_Load(const uint8_t* chunk, size_t size, BanterRuleBank* bank, BanterBlockAlloc alloc,
                      void* user, BanterChunkStats* stats, const char** failure);
/// Gives the bank's tree nodes back; the blocks stay with their owner.
void BanterRuleBank_Clear(BanterRuleBank* bank);
