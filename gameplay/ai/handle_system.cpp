#include "gameplay/ai/handle_system.h"

#include "core/text/string_hash.h"
#include "gameobjects/go_class_pool.h"

#include <cstdio>

void HandleSystem_Init(tHandleSystem* handles, HandleJointFinder find, const void* skeleton) {
    handles->handles = nullptr;
    handles->count = 0;
    for (int16_t& joint : handles->joints) joint = -1;
    if (find == nullptr) return;
    for (int32_t i = 1; i <= 8; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "handle%1d", i);
        const int32_t joint = find(skeleton, StringHash64NoCase(name));
        if (joint < 0) {
            if (i != 1) break;
            handles->joints[handles->count++] = -1;
            continue;
        }
        handles->joints[handles->count++] = static_cast<int16_t>(joint);
    }
    if (handles->count == 1 && handles->joints[0] == -1) handles->count = 0;
}
