#include "core/system/control_system.h"

#include <new>

sysControlSystem::sysControlSystem(void* data) : data_(data) {
    for (uint8_t*& block : blocks_) block = new uint8_t[kWorkingBlockBytes]();
}

sysControlSystem::~sysControlSystem() {
    for (uint8_t*& block : blocks_) {
        delete[] block;
        block = nullptr;
    }
}
