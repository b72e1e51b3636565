// Weapon trails: the ribbon drawn behind a creature's weapon during an attack. A trail follows
// one attachment of the creature (found by its AttachName) and, each frame, hands the world
// positions of the weapon's trail points (offsets from joints of the weapon's skeleton) and
// the tip where the animation will bring it to the weapon's trail renderer slot (its object id,
// kind 1). The weapon's channel of the creature's clip is evaluated once at the start, 30
// samples a second. A stopped trail with a positive linger time moves into one of 8 lingering
// slots that fade it out. Game thread only.
//
//   WeaponTrail trail;
//   if (!trail.Start(creature, settings)) node->flags |= kGoScriptSkip;   // inactive trail
//   trail.Update();                                                        // every frame
//   trail.Stop();                                                          // maybe lingers
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"

#include <cstdint>

class goCreature;
class goGameObject;
namespace attachment {
class AttachmentSystem;
class tAttachment;
} // namespace attachment

constexpr uint64_t kWeaponTrailDefaultStyle = 0xbb499e26dffccacdull;
constexpr int32_t kWeaponTrailMaxPoints = 6;
constexpr int32_t kWeaponTrailMinPoints = 2;
constexpr int32_t kWeaponTrailMaxFrames = 600;
constexpr int32_t kWeaponTrailRendererKind = 1;
constexpr int32_t kWeaponTrailLingerSlots = 8;
/// The initial time of a free lingering slot.
constexpr float kWeaponTrailLingerRest = 0.1f;

/// One frame of the weapon's channel: rotation (a quaternion), translation and scale.
struct alignas(16) WeaponTrailSample {
    float rotation[4];
    float translation[4];
    float scale[4];
};

/// What a user's template record gives a trail.
struct WeaponTrailSettings {
    uint64_t weaponName = 0; // the AttachName of the attachment followed
    uint64_t style = kWeaponTrailDefaultStyle;
    int32_t kind = 1; // carried, not read here
    float width = 0.2f;
    float alpha = 1.0f;
    float colour[4] = {0.26f, 0.52f, 0.31f, 0.89f};
    float spare = 0.1f; // carried, not read here
    float lingerTime = 0.3f;
};

class WeaponTrail {
public:
    /// The default settings, reset.
    WeaponTrail();
    /// Resets a trail that is active and not lingering.
    ~WeaponTrail();
    WeaponTrail(const WeaponTrail&) = delete;
    WeaponTrail& operator=(const WeaponTrail&) = delete;

    /// Follows the creature's attachment named by the settings: 2 to 6 trail points whose joints
    /// the weapon's skeleton has, and the clip of the creature's animation (1 to 600 frames)
    /// sampled for the weapon's channel. False (the trail stays inactive) when any is missing.
    bool Start(goCreature* creature, const WeaponTrailSettings& settings);
    /// While active: the points and the predicted tip to the renderer, or a reset when the
    /// creature is gone or inactive or the weapon is no longer attached. With no renderer bound
    /// only the checks run.
    void Update();
    /// Moves into a lingering slot when the creature is still there, the linger time positive
    /// and a slot free; reset in every case.
    void Stop();
    /// Releases the renderer slot and the samples; every field but the settings cleared.
    void Reset();
    /// The weapon's pose at animation time t: sample 1 + int((frame step + t) × 29.999998),
    /// within the samples, as a rigid matrix times the creature's world matrix.
    static void SamplePose(goCreature* creature, const WeaponTrailSample* samples, int32_t sampleCount,
                           float t, Mat44* out);

    WeaponTrailSettings settings;
    uint64_t ownerId = 0;                // GameObjectId of the creature's object
    goGameObject* ownerObject = nullptr; // what ownerId resolved to, while g_goPoolClears stands
    uint32_t ownerClears = 0;            // g_goPoolClears then
    goCreature* owner = nullptr;         // the creature, trusted only while ownerId's object has it
    uint64_t weaponObjectId = 0;         // GameObjectId of the weapon's object
    attachment::tAttachment* weapon = nullptr;
    attachment::AttachmentSystem* weaponSystem = nullptr; // where the weapon was last seen listed
    uint32_t weaponRemovals = 0;                          // attachment::g_removals then
    WeaponTrailSample* samples = nullptr;
    Vec4* tips = nullptr; // per sample, the last point through its rigid pose (after the samples)
    Vec4 points[kWeaponTrailMaxPoints];
    int16_t pointJoints[kWeaponTrailMaxPoints] = {};
    int32_t jointBytes[kWeaponTrailMaxPoints] = {}; // pointJoints × sizeof(Mat44)
    int16_t lastJoint = 0;                          // the highest of pointJoints
    float fade = 1.0f;
    int32_t sampleCount = 0;
    int32_t pointCount = 0;
    int32_t styleIndex = -1;
    uint8_t active = 0;
    uint8_t lingering = 0;
    // The point count when every point was found (w 1) and every tip has w 1, so no w products
    // are needed; 0 otherwise.
    int32_t placed = 0;
};

/// The 8 lingering slots with their remaining and initial times and the count lingering.
struct WeaponTrailLingerTable {
    WeaponTrail slots[kWeaponTrailLingerSlots];
    float remaining[kWeaponTrailLingerSlots] = {};
    float initial[kWeaponTrailLingerSlots] = {
        kWeaponTrailLingerRest, kWeaponTrailLingerRest, kWeaponTrailLingerRest, kWeaponTrailLingerRest,
        kWeaponTrailLingerRest, kWeaponTrailLingerRest, kWeaponTrailLingerRest, kWeaponTrailLingerRest};
    int32_t count = 0;
};
WeaponTrailLingerTable& WeaponTrail_Lingering();

/// Starts a lingering trail of the creature directly; false when none could start.
bool WeaponTrail_LingerStart(goCreature* creature, const WeaponTrailSettings& settings);
/// Per frame: each lingering slot loses the frame step and fades by remaining / initial, or ends.
void WeaponTrail_UpdateLingering();
/// Ends the slot: uncounted, remaining 0, initial 0.1, reset. A free slot is left alone.
void WeaponTrail_EndLingering(int32_t index);
/// Ends every lingering trail (the world's reset).
void WeaponTrail_ClearLingering();
