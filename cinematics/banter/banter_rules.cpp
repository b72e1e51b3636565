/*
 * Turns a package's rule chunk into searchable rule sets in two passes. The first walk
 * bounds-checks the chunk and adds up the memory the result takes; the second repeats the same
 * steps, copies into one block of that size and files the rule sets in the bank's concept tree.
 * Because both passes step alike, a change to the layout or alignment in one has to be made in the
 * other. A refusal comes before the bank is written, and a loaded bank points into the block, so
 * the block must outlive it.
 */
#include "cinematics/banter/banter_rules.h"

#include "core/system/byte_order.h"
#include "core/system/debug_output.h"

#include <cctype>
#include <cstring>
#include <new>

namespace {

using criteria_resolution::BanterCombinedCriteriaList;
using criteria_resolution::BanterCriteriaList;

constexpr size_t kGroupHeaderSize = 16;
constexpr size_t kRuleSetAlignment = 8;

// The alignment must be a power of two for the mask to work: with 64, a value of 65 becomes 128
// and 64 stays 64.
size_t AlignUp(size_t value, size_t alignment) {
    return (value + alignment - 1) & ~(alignment - 1);
}

struct RuleCounts {
    uint32_t lines, observer, target, source, general, responses, fidgets;
};

// Reads the counts by byte offset, so the same code serves a rule still in the chunk, whose
// address may be unaligned, and its copy in the block. The offsets are those of lineCount to
// fidgetCount in BanterRule; bonus at 63 is left out, as it takes no space.
RuleCounts CountsOf(const uint8_t* rule) {
    return RuleCounts{rule[56], rule[57], rule[58], rule[59], rule[60], rule[61], rule[62]};
}

// For 2 lines, 1 observer and 2 general criteria, 1 response and 3 fidgets this gives 64 + 64 + 24
// * 4 + 48 = 272 bytes.
size_t SizeOfCounts(const RuleCounts& c) {
    return BanterRule::SizeOf(c.lines, c.observer + c.target + c.source + c.general, c.responses, c.fidgets);
}

// One walk over the chunk, for the check (no bank) and for the build. The check also measures
// the block the build lays out, so that the build cannot run past it.
struct ChunkWalk {
    const uint8_t* chunk;
    size_t size;
    size_t nameLength = 0;
    size_t blockSize = 0; // the name, each rule set (8-aligned) and each rule (64-aligned)
    uint64_t groups = 0;
    const char* failure = nullptr;

    bool Fail(const char* why) {
        failure = why;
        return false;
    }

    // Every line's fidget range lies inside the rule's fidget array.
    static bool FidgetsInside(const uint8_t* rule, const RuleCounts& counts) {
        for (uint32_t l = 0; l < counts.lines; ++l) {
            const uint8_t* line = rule + sizeof(BanterRule) + 32 * l;
            const uint64_t first = LoadLe64(line + 16);
            const uint16_t count = static_cast<uint16_t>(line[24] | (line[25] << 8));
            // Tested without adding first and count, since a huge first could wrap the sum. With 3
            // fidgets, first 2 and count 1 pass, first 2 and count 2 fail; the left test runs
            // first, so the subtraction cannot go below zero.
            if (first > counts.fidgets || count > counts.fidgets - first) return false;
        }
        return true;
    }

    bool Check() {
        if (size < kBanterChunkHeaderSize + 1) return Fail("shorter than its header and name length");
        nameLength = chunk[kBanterChunkHeaderSize];
        // The length byte, the name and one more byte are rounded up to 8: a 6-letter name puts
        // the rule count at 20, a 7-letter one at 28.
        const size_t countAt = kBanterChunkHeaderSize + 8 * ((nameLength + 2 + 7) / 8);
        if (kBanterChunkHeaderSize + 1 + nameLength > size || countAt + 8 > size)
            return Fail("it ends inside its bank name or rule count");
        const uint64_t total = LoadLe64(chunk + countAt);
        blockSize = AlignUp(nameLength + 1, kBanterRuleAlignment);
        size_t at = countAt + 8;
        uint64_t read = 0;
        // A group is read to its end even when that passes the total. An empty group adds nothing
        // to read but still moves at by 16, so the loop ends.
        while (read < total) {
            // From here at stays at or below size, so size - at cannot wrap; each step compares
            // what it needs with what is left before moving on.
            if (kGroupHeaderSize > size - at) return Fail("it ends before its rule count is reached");
            const auto rules = static_cast<int32_t>(LoadLe32(chunk + at + 8));
            // The build reads this count as unsigned, which gives the same number because negative
            // ones stop here.
            if (rules < 0) return Fail("a group has a negative rule count");
            at += kGroupHeaderSize;
            ++groups;
            blockSize =
                AlignUp(blockSize, kRuleSetAlignment) + BanterRuleSet::SizeOf(static_cast<uint32_t>(rules));
            for (int32_t r = 0; r < rules; ++r) {
                if (sizeof(BanterRule) > size - at) return Fail("a rule header runs past the chunk");
                const RuleCounts counts = CountsOf(chunk + at);
                const size_t ruleSize = SizeOfCounts(counts);
                if (ruleSize > size - at) return Fail("a rule runs past the chunk");
                if (!FidgetsInside(chunk + at, counts))
                    return Fail("a line's fidget entries lie outside its rule");
                blockSize = AlignUp(blockSize, kBanterRuleAlignment) + ruleSize;
                at += ruleSize;
            }
            read += static_cast<uint64_t>(rules);
        }
        return true;
    }
};

// Works on the copied rule and must run once per copy: firstFidgetIndex and fidgets share storage,
// so a second run would take an address for an index.
void FixUpRule(BanterRule* rule) {
    const RuleCounts c = CountsOf(reinterpret_cast<const uint8_t*>(rule));
    auto* criteria = reinterpret_cast<BanterCriterion*>(rule->Lines() + c.lines);
    BanterCriterion* next = criteria;
    // Hands out consecutive stretches, so the calls below must keep the stored order. With 1
    // observer, 0 target, 2 source and 1 general criteria the lists start at 0, null, 1 and 3, and
    // the responses follow at 4.
    auto take = [&next](uint32_t n) {
        BanterCriterion* list = n > 0 ? next : nullptr;
        next += n;
        return list;
    };
    rule->observerCriteria = take(c.observer);
    rule->targetCriteria = take(c.target);
    rule->sourceCriteria = take(c.source);
    rule->generalCriteria = take(c.general);
    auto* responses = reinterpret_cast<BanterFact*>(next);
    rule->responses = c.responses > 0 ? responses : nullptr;
    auto* fidgets = reinterpret_cast<const BanterFidget*>(responses + c.responses);
    BanterLine* lines = rule->Lines();
    for (uint32_t l = 0; l < c.lines; ++l) {
        const uint64_t first = lines[l].firstFidgetIndex;
        lines[l].fidgets = lines[l].fidgetCount > 0 ? fidgets + first : nullptr;
    }
}

} // namespace

size_t BanterRule::SizeOf(uint32_t lines, uint32_t criteria, uint32_t responses, uint32_t fidgets) {
    return sizeof(BanterRule) + 32 * static_cast<size_t>(lines) +
           24 * (static_cast<size_t>(criteria) + responses) + 16 * static_cast<size_t>(fidgets);
}

size_t BanterRule::Size() const {
    return SizeOf(lineCount, observerCount + targetCount + sourceCount + generalCount, responseCount,
                  fidgetCount);
}

const BanterRuleSet* BanterRuleBank::Find(uint64_t conceptHash) const {
    if (concepts.root == nullptr) return nullptr;
    const HashIdNode* node = concepts.Find(conceptHash);
    return node != nullptr ? static_cast<const BanterRuleSet*>(node->value) : nullptr;
}

const char* BanterRules_Check(const uint8_t* chunk, size_t size) {
    if (chunk == nullptr) return "no chunk";
    ChunkWalk walk{chunk, size};
    return walk.Check() ? nullptr : walk.failure;
}

bool BanterRules_Load(const uint8_t* chunk, size_t size, BanterRuleBank* bank, BanterBlockAlloc alloc,
                      void* user, BanterChunkStats* stats, const char** failure) {
    BanterChunkStats local;
    if (stats == nullptr) stats = &local;
    *stats = BanterChunkStats{};
    const char* unused = nullptr;
    if (failure == nullptr) failure = &unused;
    ChunkWalk walk{chunk, size};
    if (chunk == nullptr || !walk.Check()) {
        *failure = chunk == nullptr ? "no chunk" : walk.failure;
        return false;
    }
    // Running out of tree nodes ends the program, so a chunk with more concepts than are left
    // is refused here.
    const FixedBlockPool* pool = HashIdNodePool_Get();
    // The group count is an upper bound on the nodes needed, since repeated concepts add none: 3
    // groups over 2 concepts are refused with 2 nodes left.
    if (pool == nullptr || walk.groups > static_cast<uint64_t>(pool->capacity - pool->used)) {
        *failure = "its concepts would not fit the node pool";
        return false;
    }
    auto* block = static_cast<uint8_t*>(alloc(walk.blockSize, kBanterRuleAlignment, user));
    if (block == nullptr) {
        *failure = "no memory for its rules";
        return false;
    }

    std::memcpy(block, chunk + kBanterChunkHeaderSize + 1, walk.nameLength);
    block[walk.nameLength] = '\0';
    for (size_t i = 0; i < walk.nameLength; ++i)
        block[i] = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(block[i])));
    bank->name = reinterpret_cast<char*>(block);

    // Offsets are aligned relative to the block's start, which yields aligned addresses because
    // the block itself was asked for at 64.
    size_t used = AlignUp(walk.nameLength + 1, kBanterRuleAlignment);
    size_t at = kBanterChunkHeaderSize + 8 * ((walk.nameLength + 2 + 7) / 8);
    const uint64_t total = LoadLe64(chunk + at);
    at += 8;
    for (uint64_t read = 0; read < total;) {
        const uint64_t conceptHash = LoadLe64(chunk + at);
        const auto rules = static_cast<uint32_t>(LoadLe32(chunk + at + 8));
        at += kGroupHeaderSize;
        used = AlignUp(used, kRuleSetAlignment);
        auto* set = reinterpret_cast<BanterRuleSet*>(block + used);
        used += BanterRuleSet::SizeOf(rules);
        set->count = 0;
        set->capacity = rules;
        // A concept already filed in this bank keeps its first rule set.
        const bool filed =
            bank->concepts.Find(conceptHash) == nullptr && bank->concepts.Insert(set, conceptHash) != nullptr;
        if (filed)
            ++stats->concepts;
        else
            ++stats->refiledConcepts;
        for (uint32_t r = 0; r < rules; ++r) {
            const size_t ruleSize = SizeOfCounts(CountsOf(chunk + at));
            used = AlignUp(used, kBanterRuleAlignment);
            auto* rule = reinterpret_cast<BanterRule*>(block + used);
            std::memcpy(rule, chunk + at, ruleSize);
            used += ruleSize;
            at += ruleSize;
            // A repeated group still takes its space and copy, keeping used in step with the
            // measured size, but its rules are not fixed up and its set stays empty and out of the
            // tree.
            if (!filed) continue;
            FixUpRule(rule);
            uint32_t unknown = 0;
            unknown += CriteriaList_ParseOperators(rule->observerCriteria, rule->observerCount);
            unknown += CriteriaList_ParseOperators(rule->targetCriteria, rule->targetCount);
            unknown += CriteriaList_ParseOperators(rule->sourceCriteria, rule->sourceCount);
            unknown += CriteriaList_ParseOperators(rule->generalCriteria, rule->generalCount);
            if (unknown > 0) {
                tb::DebugPrintf(
                    "banter: rule %016llx of bank '%s' has %u unknown operator%s; they never hold\n",
                    static_cast<unsigned long long>(rule->id), bank->name, unknown, unknown == 1 ? "" : "s");
                stats->unknownOperators += unknown;
            }
            auto* entry = new (&set->Entries()[set->count++]) BanterCombinedCriteriaList;
            entry->observer = BanterCriteriaList(rule->observerCriteria, rule->observerCount);
            entry->target = BanterCriteriaList(rule->targetCriteria, rule->targetCount);
            entry->source = BanterCriteriaList(rule->sourceCriteria, rule->sourceCount);
            entry->general = BanterCriteriaList(rule->generalCriteria, rule->generalCount);
            entry->rule = rule;
            ++stats->rules;
        }
        read += rules;
    }
    return true;
}

// The name is dropped as well because it points into a block the owner may free next.
void BanterRuleBank_Clear(BanterRuleBank* bank) {
    if (bank->concepts.root != nullptr) bank->concepts.Clear();
    bank->name = nullptr;
    bank->flags = 0;
}
