// Alpha fades (64) and transform blends (32): models faded in and out over time, and objects
// moved smoothly from where they are to a target placement. The game module's update steps
// them (steps 5 and 6), its reset finishes the fades, a package's purge drops the entries of
// objects in it. An entry keeps its object's GameObjectId, so an entry read from a level save
// waits with a null object until the id resolves. Main thread.
//
//   AlphaFade_Start(object, 1.0f, 0.0f, 0.0f, 0);            // fade out over a second
//   TransformBlend_Start(object, target, 2.0f, true, kBlendEaseSmooth);
#pragma once

#include "core/math/mat44.h"

#include <cstdint>

class goGameObject;
class wadContext;
struct WadMemoryRange;

constexpr int32_t kAlphaFadeCount = 64;
constexpr int32_t kTransformBlendCount = 32;
/// Entry flags bit 0: the entry stands still while the game is paused.
constexpr uint16_t kBlendPausesWithGame = 0x1;

struct AlphaFade {
    goGameObject* object;
    wadContext* owner; // the package of the object's level (the level save's key)
    float elapsed;
    float duration;
    float startAlpha;
    float endAlpha;
    float delay;
    uint64_t objectId; // bit 0: the entry is live even while the object is not resolved
    uint16_t flags;
    uint8_t timeGroup;

    bool Live() const { return object != nullptr || (objectId & 1) != 0; }
};

enum eBlendEase : uint8_t { kBlendEaseSmooth = 0, kBlendEaseLinear = 1, kBlendEaseCubic = 2 };

struct alignas(16) TransformBlend {
    Mat44 start;
    Mat44 end;
    goGameObject* object;
    wadContext* owner;
    float elapsed;
    float duration;
    uint64_t objectId;
    uint8_t timeGroup;
    uint16_t flags;
    uint8_t ease;
    bool world; // world placements (the object's world-matrix setter), else local matrices

    bool Live() const { return object != nullptr || (objectId & 1) != 0; }
};

/// The object's alpha, a half float in the object.
float Go_GetAlpha(const goGameObject* object);
void Go_SetAlpha(goGameObject* object, float alpha);

/// Fades the object from its current alpha to `endAlpha` over `duration` seconds after
/// `delay`, timed by the time group (0..3). With neither a duration nor a delay the alpha is
/// set at once and null answered; null too when the table is full (logged once).
AlphaFade* AlphaFade_Start(goGameObject* object, float duration, float endAlpha, float delay,
                           int32_t timeGroup);
/// The entry of that id, else the first free one (null when full): the fields are stored; an
/// entry without an object keeps it null until the update resolves the id. Level saves use it.
AlphaFade* AlphaFade_Add(uint64_t objectId, wadContext* owner, float elapsed, float duration,
                         float startAlpha, float endAlpha, float delay);
AlphaFade* AlphaFade_First();
AlphaFade* AlphaFade_Next(AlphaFade* entry);
/// Frees the entry; answers the next live one.
AlphaFade* AlphaFade_Remove(AlphaFade* entry);
int32_t AlphaFade_Count();
/// Every fade's end alpha applied (snapped to 0 below 0.001 and to 1 above 0.999); the table
/// emptied.
void AlphaFade_FinishAll();
/// One frame of every fade.
void AlphaFades_Update(bool gamePaused);

/// Blends the object to `target` over `duration` seconds (time group 3); a duration of 0 or
/// less places it at once and answers null; null too when the table is full (logged once).
TransformBlend* TransformBlend_Start(goGameObject* object, const Mat44& target, float duration, bool world,
                                     uint8_t ease);
/// The generic form: the entry of that id (else the first free one) filled from the matrices;
/// local matrices, time group 3. The object resolves from the id in the update.
TransformBlend* TransformBlend_Set(uint64_t objectId, wadContext* owner, float duration, const Mat44& start,
                                   const Mat44& end, uint8_t ease);
TransformBlend* TransformBlend_First();
TransformBlend* TransformBlend_Next(TransformBlend* entry);
TransformBlend* TransformBlend_Remove(TransformBlend* entry);
int32_t TransformBlend_Count();
/// Every blend's end placement applied; the table emptied.
void TransformBlend_FinishAll();
void TransformBlends_Update(bool gamePaused);
/// The placement t of the way from start to end: axis lengths interpolated linearly (t
/// clamped to 0..1), the rotation by slerp on the shorter arc, the translation linearly. A
/// zero-length axis row stays zero and takes the identity's row for the rotation.
void TransformBlend_Interpolate(const TransformBlend& entry, Mat44* out, float t);

/// Drops the fades and blends of objects in the package's memory (nothing is applied).
void AlphaFades_Purge(const WadMemoryRange& range);
/// Both tables emptied without applying anything (shutdown, tests).
void AlphaFades_ClearAll();
