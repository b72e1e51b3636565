// libFuzzer target of the banter rule-chunk reader: the input is one rule chunk (its record
// header included). A chunk that loads is resolved, every concept of its bank, against a fixed
// set of facts, with and without the facts of a trigger.
#include "cinematics/banter/banter_criteria.h"
#include "cinematics/banter/banter_facts.h"
#include "cinematics/banter/banter_resolver.h"
#include "cinematics/banter/banter_rules.h"
#include "core/text/hash_id_tree.h"
#include "core/text/string_hash.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using criteria_resolution::BanterCombinedFactList;
using criteria_resolution::BanterFactList;
using criteria_resolution::Fact;

// Overrides nothing, so the base Resolver's behaviour is what gets exercised.
struct PlainResolver : Resolver {};

void* Alloc(size_t size, size_t alignment, void* user) {
    auto* blocks = static_cast<std::vector<void*>*>(user);
    // aligned_alloc wants a multiple of the alignment, so the size is rounded up: 20 bytes at
    // alignment 16 become 35 / 16 * 16 = 32. Each block is recorded for the entry point to free,
    // even when the load fails halfway.
    void* memory = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    if (memory != nullptr) blocks->push_back(memory);
    return memory;
}

void Init() {
    // The fuzzer calls the entry point many times in one process; the node pool is set up once and
    // its static buffer serves every later input.
    static bool done = false;
    if (done) return;
    done = true;
    alignas(16) static uint8_t nodes[1 << 18];
    HashIdNodePool_Init(nodes, sizeof nodes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Init();
    // The reader must not rely on the chunk's alignment or on bytes past its end.
    std::vector<uint8_t> chunk(data, data + size);
    std::vector<void*> blocks;
    BanterRuleBank bank;
    BanterChunkStats stats;
    const char* failure = nullptr;
    if (BanterRules_Load(chunk.data(), chunk.size(), &bank, &Alloc, &blocks, &stats, &failure)) {
        FactSet_ReleaseAll();
        const uint32_t set = FactSet_Take();
        FactSet_Append(set, FactValue_Symbol("Draugr"));
        // Four slots are filled here; the trigger list starts at the fifth, so both lists share
        // this array. The set's handle is stored as a plain integer, so the set has to stay taken
        // until resolving is over.
        Fact facts[6] = {
            {StringHash64NoCase("In Combat"), FactValue_True(), kFactPermanent},
            {StringHash64NoCase("Hero Health"), FactValue_Percent(0.5), kFactPermanent},
            {StringHash64NoCase("Enemy Type List"), static_cast<int64_t>(set), kFactPermanent},
            {StringHash64NoCase("Time Idle"), FactValue_Number(12.5), kFactPermanent},
        };
        BanterFactList general(facts, 4, 6);
        BanterFactList trigger(facts + 4, 0, 2);
        trigger.Append({StringHash64NoCase("Enemy Count"), FactValue_FromInt(3), kFactPermanent});
        PlainResolver resolver;
        // The walk ends at the tree's nil node, not at a null pointer.
        for (HashIdNode* node = HashIdTree_First(&bank.concepts); node != HashIdTree_Nil();
             node = HashIdTree_Next(node)) {
            const auto* rules = static_cast<const BanterRuleSet*>(node->value);
            // Only the observer list changes between the two passes, first null, then the
            // trigger's facts. Target and general facts stay the same in both.
            for (const BanterFactList* observer : {static_cast<const BanterFactList*>(nullptr),
                                                   static_cast<const BanterFactList*>(&trigger)}) {
                // Fresh for each pass, so the candidate count checked below belongs to one concept
                // and one observer list.
                BanterResolveStats result;
                BanterCombinedFactList combined;
                combined.observer = observer;
                combined.target = &trigger;
                combined.general = &general;
                for (uint32_t i = 0; i < rules->count; ++i) {
                    const auto* entry = &rules->Entries()[i];
                    resolver.Consider(&result, combined, entry, 0);
                    // Every list of a loaded rule lies inside its copy.
                    const BanterRule* rule = entry->rule;
                    const auto* end = reinterpret_cast<const uint8_t*>(rule) + rule->Size();
                    for (uint32_t l = 0; l < rule->lineCount; ++l) {
                        const BanterLine& line = rule->Lines()[l];
                        // A list that ends exactly at the rule's end passes, since both pointers
                        // are one past the last byte. An empty list is skipped, so its pointer is
                        // not looked at.
                        if (line.fidgetCount > 0 &&
                            reinterpret_cast<const uint8_t*>(line.fidgets + line.fidgetCount) > end)
                            __builtin_trap();
                    }
                }
                if (result.count > kBanterMaxCandidates) __builtin_trap();
            }
        }
        FactSet_ReleaseAll();
    }
    // Runs after a failed load too. The bank is cleared before the blocks are freed, so anything
    // it still reaches in them is valid memory while it is cleared.
    BanterRuleBank_Clear(&bank);
    for (void* block : blocks) std::free(block);
    return 0;
}
