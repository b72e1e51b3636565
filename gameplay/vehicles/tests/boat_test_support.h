// A boat on a double of its body: a pose and velocities, a flat floor for the ground probe and
// an optional wall (a plane) for the obstacle probe, or the casts of a real world. The host
// answers with a creature token, the test's record and pad.
#pragma once

#include "gameplay/vehicles/boat.h"
#include "gameplay/vehicles/boat_math.h"

#include "platform/input/pad_input_state.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace boattest {

using tb::V3;

// The setters only store what the boat asked for. Fixed, keyframed and the shape layer do not hold
// the body still, and a velocity moves nothing until a test does so itself.
class FakeBody final : public tb::BoatBody {
public:
    bool InWorld() const override { return inWorld; }
    Mat44 WorldMatrix() const override { return pose; }
    // The counter covers poses written by the boat; tests that assign `pose` directly leave it
    // alone.
    void SetPose(const Mat44& m) override { pose = m, ++poseWrites; }
    V3 LinearVelocity() const override { return linear; }
    void SetVelocities(V3 l, V3 a) override { linear = l, angular = a; }
    void SetFixed(bool on) override { fixed = on; }
    void SetKeyframed(bool on) override { keyframed = on; }
    void SetVehicleControl(bool on) override { vehicleControl = on; }
    void SetShapeLayers(int32_t layer) override { shapeLayer = layer; }
    bool SphereCast(V3 from, V3 to, float radius, tb::BoatHit* hit) override {
        ++casts;
        // A replacement cast is still counted, and it takes over completely, so the floor and wall
        // settings have no effect while it is set.
        if (cast != nullptr) return cast(from, to, radius, hit);
        using namespace tb::boatmath;
        // A downward cast meets the floor, a level one the wall.
        if (to.y < from.y - 0.5f) {
            // A cast that starts under the floor finds nothing, so a probe for a sunken hull has
            // to start above it.
            if (!hasFloor || from.y < floorY) return false;
            *hit = tb::BoatHit{{from.x, floorY, from.z}, {0, 1, 0}, 0, nullptr};
            // The fraction is how far the centre travels before the sphere touches. From y = 2 to
            // -1 with radius 0.5 and the floor at 0 it is (2 - 0.5) / 3 = 0.5. A start closer than
            // the radius gives a negative fraction and still counts as a hit.
            hit->fraction = (from.y - floorY - radius) / (from.y - to.y);
            return hit->fraction <= 1.0f;
        }
        if (!hasWall) return false;
        const V3 d = Sub(to, from);
        // `a` is the gap between sphere and plane, and `b` the movement along the normal. With the
        // wall at z = -3 facing +z, a radius of 0.5 and a cast of 5 m toward -z, a = 2.5, b = -5
        // and t = 0.5.
        const float a = Dot(Sub(from, wallPoint), wallNormal) - radius;
        const float b = Dot(d, wallNormal);
        // Moving along the wall or away from it is no hit, which also keeps `b` from being 0 in
        // the division; neither is a sphere that already overlaps the plane.
        if (b >= 0 || a < 0) return false;
        const float t = -a / b;
        if (t > 1) return false;
        *hit = tb::BoatHit{Add(from, Scale(d, t)), wallNormal, t, nullptr};
        return true;
    }
    bool HasSteepContact() override { return steepContact; }

    Mat44 pose = Mat44_Identity();
    V3 linear, angular;
    bool inWorld = true, fixed = false, keyframed = false, vehicleControl = false, steepContact = false;
    int32_t shapeLayer = -1;
    int poseWrites = 0, casts = 0;
    bool hasFloor = false;
    float floorY = 0;
    bool hasWall = false;
    V3 wallPoint, wallNormal;
    /// When set, answers every cast in place of the floor and the wall.
    bool (*cast)(V3 from, V3 to, float radius, tb::BoatHit* hit) = nullptr;
};

/// A record with simple, readable tuning; its lists point into `lists`.
struct BoatRecord {
    tb::tBoatVehicle record{};
    // Rows 0 and 1 are the forward factors and angles, rows 2 and 3 the backward ones. The
    // record's arrays refer to this storage, so the object must stay in place while a boat uses
    // it.
    float lists[4][4] = {};
    BoatRecord() {
        tb::tBoatVehicle& r = record;
        r.Mass = 10;
        r.MaxSpeed = 6;
        r.MaxRotationSpeed = 90;
        r.LinearDamping = 0.01f;
        r.AngularDamping = 0.05f;
        r.LateralDamping = 0.1f;
        r.Acceleration = 30;
        r.AngularAcceleration = 120;
        r.BackwardScaling = 0.5f;
        r.MaxSpeedChangeRate = r.MaxRotationSpeedChangeRate = 100;
        r.AccelerationChangeRate = r.AngularAccelerationChangeRate = 100;
        // Entries are tried in order: from 45 degrees up the factor is 1, and what is left down to
        // -90 gets 0.5.
        SetTable(0, {1.0f, 0.5f}, {45.0f, -90.0f});
        SetTable(1, {-1.0f}, {-90.0f});
    }
    /// Table 0 forward, 1 backward.
    void SetTable(int which, std::vector<float> factors, std::vector<float> angles) {
        // Nothing checks the sizes, so each list may have at most four entries. The two counts are
        // kept apart, which lets a test give lists of unequal length.
        float* f = lists[which * 2];
        float* a = lists[which * 2 + 1];
        for (size_t i = 0; i < factors.size(); ++i) f[i] = factors[i];
        for (size_t i = 0; i < angles.size(); ++i) a[i] = angles[i];
        dc::Array<float>& fl = which == 0 ? record.ForwardDirectionalScaleSignedTargetSpeedList
                                          : record.BackwardDirectionalScaleSignedTargetSpeedList;
        dc::Array<float>& al =
            which == 0 ? record.ForwardDirectionalScaleAngleList : record.BackwardDirectionalScaleAngleList;
        fl.Set(f, uint32_t(factors.size()));
        al.Set(a, uint32_t(angles.size()));
    }
    // The range covers the record and its lists together, so lists set by SetTable lie inside it
    // and an array from elsewhere does not.
    WadDataView View() const {
        const auto* lo = reinterpret_cast<const uint8_t*>(this);
        return WadDataView{lo, lo + sizeof(*this)};
    }
};

struct World {
    // The host's lambdas capture nothing, so those that receive no creature reach the test's state
    // through this pointer.
    static World*& Current() {
        static World* w = nullptr;
        return w;
    }
    BoatRecord data;
    FakeBody body;
    PadInputState pad = [] {
        PadInputState p{};
        p.Construct();
        // Both records are set because the read side may take either one. 128 is the centre of a
        // stick axis.
        for (PadControlRecord* r : {&p.recordA, &p.recordB}) r->SetControl(20, 128), r->SetControl(21, 128);
        return p;
    }();
    bool hasPad = true;
    int syncs = 0, teleports = 0, hooks = 0, moved = 0;
    std::vector<std::pair<bool, float>> exits;
    bool rootMotion = false;
    tb::BoatRootMotion motion;
    bool hasBeach = false;
    tb::BoatBeachResult beach;
    const tb::BoatHit* lastGround = nullptr;
    int groundSets = 0;
};

inline void InstallHost() {
    tb::BoatHost& h = tb::Boat_Host();
    // Starting from an empty table drops functions that an earlier test replaced and leaves those
    // not set below empty.
    h = tb::BoatHost{};
    // The world itself serves as the creature token, which is why the other functions can cast `c`
    // back to World.
    h.findCreature = [](goGameObject*) -> void* { return World::Current(); };
    h.findParams = [](void* c, WadDataView* view) -> const tb::tBoatVehicle* {
        auto* w = static_cast<World*>(c);
        *view = w->data.View();
        return &w->data.record;
    };
    h.findBody = [](goGameObject*, void* c) -> tb::BoatBody* { return &static_cast<World*>(c)->body; };
    h.inputSource = [](void* c) -> const PadInputState* {
        auto* w = static_cast<World*>(c);
        return w->hasPad ? &w->pad : nullptr;
    };
    h.rootMotion = [](void* c, float, tb::BoatRootMotion* out) {
        auto* w = static_cast<World*>(c);
        *out = w->motion;
        return w->rootMotion;
    };
    h.setGroundContact = [](void* c, const tb::BoatHit* hit) {
        auto* w = static_cast<World*>(c);
        // The pointer is kept, not the hit it points to, so after the call it is good for a null
        // check and no more.
        w->lastGround = hit;
        ++w->groundSets;
    };
    h.findBeach = [](void* c, const tb::Boat&, tb::BoatBeachResult* out) {
        auto* w = static_cast<World*>(c);
        *out = w->beach;
        return w->hasBeach;
    };
    h.syncCreature = [](void* c, const Mat44&, V3, V3, bool teleport, float) {
        auto* w = static_cast<World*>(c);
        ++w->syncs;
        // The flag adds 1 for a teleport and 0 for an ordinary sync, so `syncs` counts both kinds.
        w->teleports += teleport;
    };
    h.markMoved = [](goGameObject*) { ++World::Current()->moved; };
    h.boatExited = [](bool onBeach, float t) { World::Current()->exits.push_back({onBeach, t}); };
    h.callHook = [](void*, const char*) { ++World::Current()->hooks; };
}

/// Sets channels 20 and 21 from a stick in -1..1 (y up).
inline void SetStick(PadInputState* pad, float x, float y) {
    for (PadControlRecord* r : {&pad->recordA, &pad->recordB}) {
        // The range -1..1 maps to 0..255, with 0 at 127.5, rounded to 128. The vertical axis is
        // flipped: up (1) is stored as 0 and down as 255. Inputs outside the range would leave the
        // byte scale, so callers keep within it.
        r->SetControl(20, uint32_t(std::lround((x + 1.0f) * 0.5f * 255.0f)));
        r->SetControl(21, uint32_t(std::lround((1.0f - y) * 0.5f * 255.0f)));
    }
}

// The three axis rows are rotated about Y and the translation goes into row 3. The bow is -z at
// yaw 0; a positive yaw swings it to -x and a negative one to +x.
inline Mat44 PoseAt(V3 p, float yawRadians = 0) {
    Mat44 m = Mat44_Identity();
    for (int i = 0; i < 3; ++i)
        tb::boatmath::SetRow(&m, i, tb::boatmath::RotateY(tb::boatmath::RowOf(m, i), yawRadians), 0);
    tb::boatmath::SetRow(&m, 3, p, 1);
    return m;
}

} // namespace boattest
