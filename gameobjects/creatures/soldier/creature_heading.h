// A creature's heading block: the direction it is asked to move in, relative to its facing and to
// the camera, as headings in turns ([0, 1), one turn a full circle), smoothed with a snap, a rate
// limit and a damped follower, and the two turn flags decided with hysteresis in a turn window.
// The animation driver pass runs UpdateHeading once per creature and frame before its drivers.
// Single precision; game thread.
//
//   CreatureHeading_Update(&heading, frame, tuning);
//   float x, z, lengthSquared;
//   CreatureHeading_LocalMoveInput(heading, frame.moveInput, &x, &z, &lengthSquared);
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"

#include <cstdint>

/// The turn-window angles of the creature's data record, degrees.
struct CreatureHeadingTuning {
    float stayUpper = 180.0f;
    float stayLower = 135.0f;
    float enterUpper = 180.0f;
    float enterLower = 150.0f;
    float stayLowerCounting = 120.0f;
    float enterUpperCounting = 170.0f;
    float headingSmoothing = 0.0f; // the camera heading's responsiveness per 1/60 s
};

// Heading control bits (set by other code).
constexpr uint8_t kHeadingFreezeTurnFlags = 0x1;
constexpr uint8_t kHeadingHoldSmoothed = 0x2;
constexpr uint8_t kHeadingResetSnapTime = 0x4;
constexpr uint8_t kHeadingMotionRelative = 0x8;
/// Input flag bit 1 of the move input record: no rate limit.
constexpr uint8_t kHeadingInputNoRateLimit = 0x2;

struct CreatureHeading {
    float smoothed = 0.0f;
    float follower = 0.0f;
    float followerVelocity = 0.0f;
    float cameraTarget = 0.0f;
    float motionHeading = 0.0f;
    float smoothedCamera = 0.0f;
    float raw = 0.0f;
    float turnFlag = 0.0f;
    float cameraTurnFlag = 0.0f;
    float turnFlagRated = 0.0f;
    float cameraTurnFlagRated = 0.0f;
    float localX = 0.0f;
    float localZ = 0.0f;
    float timeSinceSnap = 0.0f;
    float turnCountdown = 0.0f;
    uint8_t countdownExpired = 0;
    uint8_t cameraMode = 0;
    int32_t snapCounter = 0;
    Vec4 lastMoveInput = Vec4_Zero();
    uint8_t controlFlags = 0;
    float cameraTurnDriver = 0.0f;
};

/// What the creature gives the heading this frame.
struct CreatureHeadingFrame {
    Vec4 moveInput = Vec4_Zero(); // the move state's input (a partner's when partner-driven), w its magnitude
    uint8_t inputFlags = 0;
    Mat44 world = Mat44_Identity();
    Vec4 velocity = Vec4_Zero();
    bool hasCamera = false;
    Vec4 cameraView = Vec4_Set(0.0f, 0.0f, -1.0f, 0.0f); // the camera's horizontal view direction
    // The traversal controller's free movement: its facing frames the input instead of the view.
    bool freeMovement = false;
    Vec4 freeMovementFacing = Vec4_Set(0.0f, 0.0f, -1.0f, 0.0f);
    bool hasMotionRecord = false;
    Vec4 motionDirection = Vec4_Zero();
    float frameDelta = 0.0f;
    float objectStep = 1.0f / 60.0f; // the creature's own time step (GetObjectTimeScale)
    // The player's creature: its controller's mode counter above 1 takes the follower; the turn
    // shortcuts of the window test read the animation system's turn angle (radians) and its
    // turn-active value.
    bool isPlayer = false;
    bool playerModeCounterAboveOne = false;
    float turnAngle = 0.0f;
    float turnActive = 0.0f;
};

/// [0, 1): 1 added to a negative value.
float Heading_Wrap01(float x);
/// A difference into [-0.5, 0.5] by adding or subtracting 1.
float Heading_WrapHalf(float x);
/// atan2(x, z) of the normalised horizontal direction in the frame of the camera's horizontal
/// view direction; 0.5 without a camera (radians, kept as the data expects).
float Heading_CameraRelativeAngle(Vec4 direction, bool hasCamera, Vec4 cameraView);
void CreatureHeading_Update(CreatureHeading* heading, const CreatureHeadingFrame& frame,
                            const CreatureHeadingTuning& tuning);
/// The window [lower, upper] for the previous flag (the stay window once in, the countdown's
/// variants while it runs).
void CreatureHeading_GetTurnWindow(const CreatureHeading& heading, const CreatureHeadingTuning& tuning,
                                   float previous, bool playerPath, float* upper, float* lower);
/// 1.0 when the direction's angle from straight ahead lies in the window (boundaries inside).
float CreatureHeading_TurnWindowTest(const CreatureHeading& heading, const CreatureHeadingTuning& tuning,
                                     const CreatureHeadingFrame& frame, Vec4 direction, float previous);
/// x = m.w × local X, z = −(m.w × local Z) when the input has a direction, else 0.
void CreatureHeading_LocalMoveInput(const CreatureHeading& heading, Vec4 moveInput, float* x, float* z,
                                    float* lengthSquared);
