// A waypoint curve as the boat's steering modes read it: lengths and distances along the curve in
// metres over the curve client's normalised parameter. Without a curve object every answer is
// the neutral one of the client (length 0, the origin). Main thread.
//
//   tb::BoatCurveClient rail(curveClient);
//   boat.EnableForcedDirection(&rail, 30.0f);
#pragma once

#include "gameobjects/go_pool.h"
#include "gameplay/vehicles/boat.h"
#include "nav/wyp_client_parm.h"
#include "nav/wyp_clients.h"

#include <cstdint>

namespace tb {

class BoatCurveClient final : public BoatCurve {
public:
    explicit BoatCurveClient(const wypCurveClient* client) : client_(client) {}

    float Length() const override { return client_ != nullptr ? client_->Length() : 0.0f; }
    float ClosestDistance(V3 p) const override {
        return client_ != nullptr ? client_->ClosestParam(Vec4_Set(p.x, p.y, p.z, 1.0f)) * Length() : 0.0f;
    }
    void PointAt(float distance, V3* point, V3* tangent) const override {
        const float length = Length();
        const float t = length > 0.0f ? distance / length : 0.0f;
        const Vec4 at = client_ != nullptr ? client_->PositionAt(t) : Vec4_Set(0, 0, 0, 1);
        const Vec4 along = client_ != nullptr ? client_->TangentAt(t) : Vec4_Zero();
        if (point != nullptr) *point = V3{Vec4_GetX(at), Vec4_GetY(at), Vec4_GetZ(at)};
        if (tangent != nullptr) *tangent = V3{Vec4_GetX(along), Vec4_GetY(along), Vec4_GetZ(along)};
    }

private:
    const wypCurveClient* client_;
};

/// A waypoint curve named by its GameObjectId and resolved at every read, for a mode that keeps
/// its curve: once the curve's level went it answers like no curve, never through a stale pointer.
class BoatCurveById final : public BoatCurve {
public:
    void Set(const goClient* curve) { id_ = curve != nullptr ? GameObjectId_OfClient(curve) : 0; }

    float Length() const override { return Resolved().Length(); }
    float ClosestDistance(V3 p) const override { return Resolved().ClosestDistance(p); }
    void PointAt(float distance, V3* point, V3* tangent) const override {
        Resolved().PointAt(distance, point, tangent);
    }

private:
    BoatCurveClient Resolved() const {
        const goClient* c = id_ != 0 ? GameObjectId_ResolveClient(id_) : nullptr;
        const bool curve = c != nullptr && c->ServerId() == kWypServerId && c->Kind() == kWypKindCurve;
        return BoatCurveClient(curve ? static_cast<const wypCurveClient*>(c) : nullptr);
    }
    uint64_t id_ = 0;
};

} // namespace tb
