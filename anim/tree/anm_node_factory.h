// The blend-node factory table: node type hashes (32-bit upper-case name hashes) with the
// factory that builds a matrix array's node for an entry of that type from the client
// context's pools. Written on the main thread at start-up (the game's initialisation and the
// animation server's constructor), read by the client ticks without a lock afterwards.
//
//   RegisterBlendNodeFactories();                          // once, at start-up
//   anmPlayList* node = matrixArray->CreateNodeForEntry(group); // null: no node could be made
#pragma once

#include <cstdint>

class anmDataAnimator;
class anmPlayList;
struct anmAnimGroup;

constexpr int32_t kAnmNodeFactoryCapacity = 32;

/// Builds the node of `group` for `animator`, unlinked; null when the pools or the data do not
/// allow one.
using anmNodeFactoryFn = anmPlayList* (*)(const anmAnimGroup* group, anmDataAnimator* animator);

struct anmNodeFactoryPair {
    uint32_t typeHash;
    anmNodeFactoryFn factory;
};

/// Appends a pair (a type already in the table has its factory replaced, so a second start-up
/// registers nothing twice). More than 32 types is our own fault: it asserts and is not kept.
void RegisterNodeFactory(anmNodeFactoryPair pair);
/// The start-up registration of the 22 blend-node types the table opens with.
void RegisterBlendNodeFactories();
/// The two types the animation server registers ("UIAnimDrivenBlend", "UIAmpFreqDrivenBlend").
void RegisterServerNodeFactories();

/// The type hash of an entry: its own (group +100) when set, else from its flags masked with
/// 0xA80000: exactly 0x80000 "UIDefaultBlend", 0x200000 "UIDriftBlend", 0x800000
/// "UIStrafeBlend", anything else 0.
uint32_t anmNodeFactory_EntryTypeHash(const anmAnimGroup* group);
/// The first registered factory of a type hash, null when none.
anmNodeFactoryFn anmNodeFactory_Find(uint32_t typeHash);
/// Pairs registered.
int32_t anmNodeFactory_Count();
/// Forgets every pair (tests that register their own).
void anmNodeFactory_Reset();

/// The type hashes the matrix array's evaluator compares against.
extern uint32_t g_anmAnimDrivenBlendType;
extern uint32_t g_anmAmpFreqDrivenBlendType;
