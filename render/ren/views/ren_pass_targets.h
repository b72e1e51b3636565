// What the compute passes read of the frame's targets: a record by id, its size and its views,
// each null-safe (a target without objects gives null views), and a dispatch's group counts.
#pragma once

#include "render/dx11/dx_render_target.h"
#include "render/ren/views/ren_targets.h"

#include <cstdint>

struct renDispatchShape {
    uint32_t x, y, z;
    bool operator==(const renDispatchShape&) const = default;
};

inline const DxRenderTarget* renPassTarget(int32_t id) {
    return renGetTargetDescriptor(id, false);
}
inline void renPassTargetSize(const DxRenderTarget* t, uint32_t* w, uint32_t* h) {
    *w = t != nullptr && t->width > 0 ? static_cast<uint32_t>(t->width) : 0;
    *h = t != nullptr ? t->height : 0;
}
inline const void* renPassSrv(const DxRenderTarget* t) {
    return t != nullptr ? static_cast<const void*>(t->srv) : nullptr;
}
inline const void* renPassUav(const DxRenderTarget* t) {
    return t != nullptr ? static_cast<const void*>(t->uav) : nullptr;
}
