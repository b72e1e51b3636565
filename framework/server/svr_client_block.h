// The chain of component blocks in which a context keeps its component contexts: 13 slots per
// block with a used mask, filled from slot 13 downwards; only the head block takes new objects.
// Main thread.
#pragma once

#include "framework/server/svr_client.h"

#include <cstdint>

class svrServerBase;

constexpr int kSvrClientBlockSlots = 13;

struct alignas(8) svrClientBlock {
    svrClientBlock* next;
    uint32_t usedMask;                        // bit i-1 set: slot i in use
    svrClient* objects[kSvrClientBlockSlots]; // slots 1..13 at 0..12
    svrServerBase* servers[kSvrClientBlockSlots];
    uint32_t kinds[kSvrClientBlockSlots];

    /// Slot 1 is used: the block takes nothing more, whatever was freed above it.
    bool Full() const { return (usedMask & 1u) != 0; }
    /// Stores an object with its server (from the server table) and its kind byte.
    void Add(svrClient* object);
    /// Clears the slot that holds the object; false when none does.
    bool Remove(const svrClient* object);
};
static_assert(sizeof(svrClientBlock) == 280);

/// Adds to the head block, opening a new head block (128-aligned, from the current heap) when
/// the chain is empty or the head is full. False when no block can be had.
[[nodiscard]] bool svrAddComponent(svrClientBlock** chain, svrClient* object);
/// Removes from the chain; a block left empty is unlinked and freed. False when absent.
bool svrRemoveComponent(svrClientBlock** chain, const svrClient* object);
/// Calls fn(object, server, kind) for every used slot: blocks from the head, slots ascending.
template <class Fn> void svrForEachComponent(svrClientBlock* chain, Fn&& fn) {
    for (svrClientBlock* block = chain; block != nullptr; block = block->next)
        for (int slot = 1; slot <= kSvrClientBlockSlots; ++slot)
            if ((block->usedMask & (1u << (slot - 1))) != 0)
                fn(block->objects[slot - 1], block->servers[slot - 1], block->kinds[slot - 1]);
}

/// Frees every block of a singly linked chain whose first word links the next block (a block of
/// a block region goes back to its region, any other to the heap that owns it) and clears the
/// head.
void Mem_FreeChain(void** chain);
template <class Block> void Mem_FreeChain(Block** chain) {
    Mem_FreeChain(reinterpret_cast<void**>(chain));
}
