// A physics body for the weapon tests: it keeps what it is told and records the calls whose order
// matters. Installed for every object while a BodyScope lives.
#pragma once

#include "gameplay/weapons/throwable_body.h"

#include <string>
#include <vector>

namespace weapontest {

// No physics runs here: a velocity that is set is only stored and never moves `world`. The state
// fields are public, so a test can set up what the getters answer as well as read what the weapon
// stored.
class RecordingBody final : public attachment::ThrowableBody {
public:
    bool IsActive() const override { return active; }
    Mat44 GetWorldMatrix() const override { return world; }
    void SetWorldMatrix(const Mat44& m) override {
        world = m;
        ++worldSets;
    }
    // Replaces the translation row alone and keeps the rotation in `world`. It is logged in
    // `calls` and does not count in `worldSets`.
    void SetPosition(Vec4 p) override {
        world.r[3] = p;
        calls.push_back("position");
    }
    Vec4 GetLinearVelocity() const override { return linear; }
    void SetLinearVelocity(Vec4 v) override { linear = v; }
    Vec4 GetAngularVelocity() const override { return angular; }
    void SetAngularVelocity(Vec4 v) override { angular = v; }
    bool IsAtRest() const override { return atRest; }
    void ClearSleep() override { ++sleepClears; }
    // std::to_string prints six decimals, so 0.5 is logged as "bodyA 0.500000"; an expected string
    // has to match that text exactly.
    void SetBodyCoefficientA(float v) override { calls.push_back("bodyA " + std::to_string(v)); }
    void SetStateCoefficientB(float v) override { calls.push_back("stateB " + std::to_string(v)); }
    void SetStateCoefficientA(float v) override { calls.push_back("stateA " + std::to_string(v)); }
    void SetBodyCoefficientB(float v) override { calls.push_back("bodyB " + std::to_string(v)); }
    void SetKinematic(bool on) override { kinematic = on; }
    // The count rises with each call that turns it on, repeats included, and turning it off leaves
    // it alone.
    void SetSkeletonDriven(bool on) override {
        skeletonDriven = on;
        if (on) ++skeletonDrivenSets;
    }
    void SetWritesNode(bool on) override { writesNode = on; }
    int32_t Joint() const override { return -1; }
    int32_t BodyIndex() const override { return bodyIndex; }

    bool active = true;
    int32_t bodyIndex = -1;
    bool atRest = false;
    bool kinematic = true;
    bool skeletonDriven = false;
    bool writesNode = true;
    int skeletonDrivenSets = 0;
    int sleepClears = 0;
    int worldSets = 0;
    Mat44 world = Mat44_Identity();
    Vec4 linear = Vec4_Zero();
    Vec4 angular = Vec4_Zero();
    std::vector<std::string> calls;
};

// The finder lambda captures nothing, so it reaches the body through this pointer. A static in an
// inline function is one object for every file that includes the header.
inline RecordingBody*& InstalledBody() {
    static RecordingBody* body = nullptr;
    return body;
}

/// Every object the weapon binds gets the body.
struct BodyScope {
    // The body is borrowed and must outlive the scope.
    explicit BodyScope(RecordingBody* body) {
        InstalledBody() = body;
        attachment::ThrowableBody_InstallFinder(
            [](goGameObject*, int32_t) -> attachment::ThrowableBody* { return InstalledBody(); });
    }
    // Clears the finder instead of restoring an earlier one, so scopes must not nest: the end of
    // the inner one would leave the outer without a body.
    ~BodyScope() {
        attachment::ThrowableBody_InstallFinder(nullptr);
        InstalledBody() = nullptr;
    }
    // A copy's destructor would uninstall the body while the first scope still lives.
    BodyScope(const BodyScope&) = delete;
    BodyScope& operator=(const BodyScope&) = delete;
};

} // namespace weapontest
