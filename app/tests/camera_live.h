// What the boot checks of camera targets ask of the running camera.
#pragma once

#include "gameplay/camera/camera_context.h"

namespace apptest {

/// Whether `target` is one of the camera's active targets this frame.
inline bool IsLiveTarget(const camera::Target* target) {
    struct Search {
        const camera::Target* target;
        bool found;
    } search{target, false};
    camera::ForEachActiveTarget(
        [](camera::Target* t, void* arg) {
            auto* s = static_cast<Search*>(arg);
            s->found = s->found || t == s->target;
        },
        &search);
    return search.found;
}

} // namespace apptest
