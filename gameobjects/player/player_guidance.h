// The player's guided movement while a point of interest holds it: the POI's features evaluated
// for the hero, their requests sent, the turn when an alignment begins, and a short path of at
// most ten points laid into the creature's traversal record (a straight one, or samples of a
// curve that leaves the hero along its smoothed guide direction and arrives along the target's).
// What this asks of the POI clients, the requests and the traversal record goes through
// PlayerGuidanceServices (neutral without its hook; app/seams.h lists them). Main thread.
//
//   g_player->UpdateGuidedMovement();   // once a frame, after UpdateInteractionPrompt
#pragma once

#include "core/math/vec4.h"

#include <cstdint>

class goSoldier;
struct PoiFeatureContext;

constexpr int32_t kGuidedPathPoints = 10;

/// What the traversal record's guided path is filled with.
struct GuidedPath {
    Vec4 points[kGuidedPathPoints];
    int32_t count = 0;
    uint8_t straight = 0;
    float value = 0.0f;       // the context's second approach value
    uint32_t arrival = 0;     // the context's 32-bit value
    uint8_t approachByte = 0; // the context's second approach byte
    uint8_t withinRange = 0;
};

/// The path from p to the target e arriving along g; guideDirection is smoothed towards the
/// back point over the frame time (and zeroed when the hero is already on the arrival line).
void GuidedPath_Build(const Vec4& p, const Vec4& e, const Vec4& g, Vec4* guideDirection, float frameTime,
                      bool straight, GuidedPath* out);

struct PlayerGuidanceServices {
    /// Game objects: the creature's context is active and, when it takes part in pausing, not
    /// paused (null: it runs).
    bool (*contextRuns)(goSoldier* creature);
    /// Navigation: the POI client holding the creature (null: none), its time value, the
    /// evaluation of its features, its held byte and the one after it, its holder and the release.
    void* (*findHeldBy)(goSoldier* creature);
    float (*timeValue)(void* client);
    void (*evaluate)(void* client, PoiFeatureContext* context);
    uint8_t* (*heldBytes)(void* client);
    uint64_t (*holder)(void* client);
    bool (*release)(void* client, goSoldier* creature);
    /// The context's soldier and move-system requests executed.
    void (*executeRequests)(PoiFeatureContext* context);
    /// Movement: the alignment record's position request (flag 0x40, the frame stamped) and
    /// MotionAlign_SetHeading; the traversal record's free-movement flag and guided path.
    void (*alignPosition)(goSoldier* creature, const Vec4& target, float value);
    void (*setHeading)(goSoldier* creature, float heading, float value, int32_t mode);
    bool (*freeMovement)(goSoldier* creature);
    void (*setPath)(goSoldier* creature, const GuidedPath& path);
};
void PlayerGuidance_Install(const PlayerGuidanceServices* services);
const PlayerGuidanceServices& PlayerGuidance_Installed();
