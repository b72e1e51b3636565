// A creature body that does nothing of its own: what weapon, physics and bench fixtures hang hit
// volumes, pins and throws on when the creature's own update is not under test.
#pragma once

#include "gameobjects/creatures/go_creature.h"

namespace gotest {

class StillCreature final : public goCreatureCollision {
public:
    explicit StillCreature(goGameObject* object) : goCreatureCollision(object) {}
    void Update() override {}
    void ApplyImpulse(const Vec4&, float) override {}
    goMoveInput* GetMoveInput() override { return nullptr; }
    const goMoveInput* GetMoveInputConst() const override { return nullptr; }
    void* GetAttachmentSystem() override { return nullptr; }
    const void* GetAttachmentSystemConst() const override { return nullptr; }
    tHandleSystem* GetHandleSystem() override { return nullptr; }
    const tHandleSystem* GetHandleSystemConst() const override { return nullptr; }
    float GetMaxHealthPercent() override { return 1.0f; }
    float GetCapsuleHeight() override { return 1.8f; }
    float GetCapsuleRadius() override { return 0.4f; }
};

} // namespace gotest
