// The main view's near and far clip distances as effects blend them: `tCameraNearFar` requests
// (script objects, Lua, level script, the "SCR_FarClip" script type) fold into one record once
// an engine frame, and the update hands the resulting positive distances to view 0. With no
// request the view gets the default distances, taken from view 0 at creation and changed by
// the renderer through the setters. View 0 only, not a post-effect process. Game thread only.
//
//   renViewNearFar_Create();                 // renderer start-up, after the fixed views
//   renViewNearFar_Update();                 // the frame update; again later in the frame is cheap
//   float far = renGetFixedView(0)->farClip;
#pragma once

#include "render/fx/blend/fx_blender_template.h"

/// `Flags` of a near/far record.
enum renViewNearFarFlags : uint8_t {
    kForceNoQuarterResXLucent = 1,
    kAllowSkinBlur = 2,
    kForceNoLowResParticle = 4,
};

/// A near/far record: a negative `Near` or `Far` means not set and stands for the default.
struct renViewNearFarParm : fxParm<dc::tCameraNearFar> {
    /// The default distances at the time of the call, flags 0.
    renViewNearFarParm();
    static const renViewNearFarParm& Defaults();
    /// Distances from a toward b by t (unset ones resolved to the defaults); flags a's at
    /// t <= 0.001, b's at t >= 0.999, both in between. The header is not written.
    static void Blend(const renViewNearFarParm& a, const renViewNearFarParm& b, float t,
                      renViewNearFarParm* out);
    /// Distances from the defaults toward the record's by t; the record's flags.
    static void Scale(const renViewNearFarParm& record, float t, renViewNearFarParm* out);
    float GetNear() const;
    float GetFar() const;
    bool HasFlags(uint8_t mask) const { return (Flags & mask) == mask; }
    void SetFarClip(float x) {
        Far = x;
        Priority = -1000;
    }
};
static_assert(sizeof(renViewNearFarParm) == 76);

class renViewNearFar final
    : public fxBlenderTemplate<renViewNearFarParm, fxBlenderPrimOwn<renViewNearFarParm>,
                               fxBlenderStateSimple<renViewNearFarParm>, renViewNearFarParm> {
public:
    renViewNearFar();
    int32_t viewIndex = 0;
    uint32_t advancedFrame = ~0u; // the engine frame the blends last advanced in
    bool used = false;            // the last advance's answer: contributing or frozen
};

/// Makes the blender once (defaults from view 0, the table entry at (view 0, channel 1),
/// "SCR_CameraNearFar") and registers "SCR_FarClip". False when it could not be made.
bool renViewNearFar_Create();
/// Destroys it (tests, shutdown); the "SCR_FarClip" type stays registered.
void renViewNearFar_Destroy();
renViewNearFar* renViewNearFar_Get();
/// The first call of an engine frame advances and evaluates; every call writes view 0's
/// distances from the output (or the defaults when nothing contributes or there is no blender).
void renViewNearFar_Update();
void renViewNearFar_SetDefaultNear(float x);
void renViewNearFar_SetDefaultFar(float x);
float renViewNearFar_DefaultNear();
float renViewNearFar_DefaultFar();
bool renViewNearFar_IsForceNoQuarterResXLucent();
bool renViewNearFar_IsAllowSkinBlur();
bool renViewNearFar_IsForceNoLowResParticle();

/// The camera's main view, which keeps view 0's distances as its four-lane negated near- and
/// far-plane constants (the camera's projection is built from them): installed by the game's
/// camera set-up; null writes the fixed view records only.
struct renViewClipSink {
    void (*setNear)(float nearClip);
    void (*setFar)(float farClip);
};
void renViewNearFar_SetClipSink(const renViewClipSink* sink);

/// A fixed view's clip distance (positive; view 0's also to the clip sink); view 0 is the main view.
void renView_SetNearConstant(int32_t view, float x);
void renView_SetFarConstant(int32_t view, float x);
void renView_SetMainFarConstant(float x);

/// The engine frame the once-a-frame rule counts (the frame update's number; tests set it).
void renViewNearFar_SetFrameSource(uint32_t (*frame)());
