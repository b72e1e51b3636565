/*
 * Grows and shrinks the component chain: an add goes to the head block or to a new one pushed in
 * front of it, and a remove searches from the head and frees a block once its mask is empty. A
 * slot freed behind the head is not refilled while its block stays there. Mem_FreeChain drops
 * whole chains without touching the objects in them.
 */
#include "framework/server/svr_client_block.h"

#include "core/memory/block_region.h"
#include "core/memory/global_operators.h"
#include "core/system/assert.h"
#include "core/system/debug_output.h"
#include "framework/server/svr_globals.h"

#include <cstring>

void svrClientBlock::Add(svrClient* object) {
    int slot;
    if (usedMask == 0) {
        slot = kSvrClientBlockSlots;
    } else {
        // With only slot 13 in use the mask is 0x1000, which has 12 trailing zeros, so slot 12 is
        // next.
        slot = __builtin_ctz(usedMask); // the slot below the lowest one in use
        TB_ASSERT(slot >= 1, "svrClientBlock::Add on a full block");
        if (slot < 1) return;
    }
    usedMask |= 1u << (slot - 1);
    objects[slot - 1] = object;
    servers[slot - 1] = svrGetServer(object->ServerId());
    kinds[slot - 1] = object->Kind();
}

bool svrClientBlock::Remove(const svrClient* object) {
    for (int slot = 1; slot <= kSvrClientBlockSlots; ++slot) {
        const uint32_t bit = 1u << (slot - 1);
        if ((usedMask & bit) != 0 && objects[slot - 1] == object) {
            usedMask &= ~bit;
            objects[slot - 1] = nullptr;
            servers[slot - 1] = nullptr;
            kinds[slot - 1] = 0;
            return true;
        }
    }
    return false;
}

bool svrAddComponent(svrClientBlock** chain, svrClient* object) {
    if (*chain == nullptr || (*chain)->Full()) {
        void* memory = Mem_GlobalAlloc(sizeof(svrClientBlock), 128);
        if (memory == nullptr) {
            tb::DebugPrintf("svrAddComponent: no memory for a component block\n");
            return false;
        }
        // No constructor runs on this memory; the zeroed mask makes Add begin at slot 13.
        std::memset(memory, 0, sizeof(svrClientBlock));
        auto* block = static_cast<svrClientBlock*>(memory);
        block->next = *chain;
        *chain = block;
    }
    (*chain)->Add(object);
    return true;
}

bool svrRemoveComponent(svrClientBlock** chain, const svrClient* object) {
    // Walking the links instead of the blocks lets the head and later blocks be unlinked by the
    // same assignment.
    for (svrClientBlock** link = chain; *link != nullptr; link = &(*link)->next) {
        svrClientBlock* block = *link;
        if (!block->Remove(object)) continue;
        if (block->usedMask == 0) {
            *link = block->next;
            Mem_GlobalFree(block);
        }
        return true;
    }
    return false;
}

void Mem_FreeChain(void** chain) {
    void* block = *chain;
    while (block != nullptr) {
        // The link is read first, because it lies inside the memory about to be freed.
        void* next = *static_cast<void**>(block);
        if (!Mem_BlockRegionFree(block)) Mem_GlobalFree(block);
        block = next;
    }
    *chain = nullptr;
}
