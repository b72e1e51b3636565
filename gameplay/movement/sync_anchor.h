// The anchor a synchronised move lines its partners up on: an owner object with a local matrix,
// and a stack of recorded points that, once it holds one, stands in for the owner. Main thread,
// or a worker that reads a confirmed transform.
#pragma once

#include "core/math/mat44.h"

#include <cstdint>

class goGameObject;

struct alignas(16) SyncAnchor {
    static constexpr int32_t kPoints = 8;
    goGameObject* owner = nullptr;
    Mat44 local = Mat44_Identity();
    Vec4 points[kPoints];
    int32_t count = 0;
    uint8_t flag = 0;

    /// The most recent recorded point, else the translation of local × the parent world matrix of
    /// the owner's node: where the anchor lies with its owner's parents (no owner: local's own).
    void GetWorldPosition(Vec4* out) const;
    /// The most recent recorded point, or null.
    const Vec4* TopPoint() const { return count > 0 ? &points[count - 1] : nullptr; }
    /// False, recording nothing, when the stack is full.
    [[nodiscard]] bool PushPoint(Vec4 point);
};
