/*
 * Places the default machine in a 16-byte aligned block of the global heap and gives that block
 * back through the base class's operator delete, so a single delete both destroys and frees a
 * machine.
 */
#include "gameobjects/creatures/hfsm.h"

#include "core/memory/global_operators.h"

#include <new>

void hfsMachine::operator delete(void* block) noexcept {
    HFSM_FreeInstance(block);
}

hfsMachine* HFSM_Default::HFSMCreator::CreateMachine(goGameObject* object) {
    (void)object;
    void* block = HFSM_AllocInstance();
    // The block is tested first because placement new must not be given a null address.
    return block != nullptr ? new (block) hfsmDefault : nullptr;
}

HFSM_Default::HFSMCreator* HFSM_Default_GetCreator() {
    // Built on first use, so its table is current whatever the order of static start-up.
    static HFSM_Default::HFSMCreator creator;
    return &creator;
}

void* HFSM_AllocInstance() {
    return Mem_GlobalAlloc(sizeof(HFSM_Default::hfsmDefault), 16);
}

void HFSM_FreeInstance(void* block) {
    if (block != nullptr) Mem_GlobalFree(block);
}

void HFSM_DestroyMachine(hfsMachine* machine) {
    delete machine;
}
