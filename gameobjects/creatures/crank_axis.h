// A crank's record as its owners (interactive objects, reactive controllers) hold it: the input
// the owner writes each frame, the motion state and the results of the last update. The
// controller that moves it is script/services/crank_controller.h.
#pragma once

#include "core/math/vec4.h"
#include "gameobjects/typed_handle.h"

#include <cstdint>

class goClient;
class goSoldier;
namespace dc {
struct tCrankParameters;
} // namespace dc

// Crank axis flags.
constexpr uint16_t kCrankAxisDriven = 0x100;
constexpr uint16_t kCrankAxisJustStarted = 0x4000;
constexpr uint16_t kCrankAxisRestoredStart = 0x8000;

/// One crank: a progress value between 0 and 1 driven by a push along an axis. The owner writes
/// the input fields before each update; script/services/crank_controller.h moves it.
struct CrankAxis {
    uint32_t first = 1;
    Vec4 input = Vec4_Zero(); // stick vector
    Vec4 delta = Vec4_Zero(); // joint motion since the last update
    goClient* soundEmitter = nullptr;
    TypedHandle creature = 0; // the crank object
    float value = 0.0f;       // progress, 0..1
    float stopValue = 0.0f;
    float scale = 1.0f;                // pull amount: scales the maximum speed, 1 after each update
    uint16_t flags = kCrankAxisDriven; // state flags (kCrankState*)
    goSoldier* driver = nullptr;       // interacting creature; null: nobody holds the crank
    uint8_t secondAxis = 0;            // side: 0 A, 1 B of the parameters
    uint8_t locked = 0;                // reached the end
    uint8_t direction[2] = {};         // accepted forward / backward this update
    uint8_t stop = 0;                  // came to rest this update
    uint8_t active = 0;                // engaged: takes input
    const dc::tCrankParameters* parameters = nullptr;
    void* animationDriver = nullptr; // anmNamedDriver
    // Motion state.
    Vec4 pull = Vec4_Zero(); // cleared after each update
    Vec4 lastJointPosition = Vec4_Zero();
    float committed = 0.0f;     // progress clamped to the range after the last update
    float velocity = 0.0f;      // progress per second
    float targetStop = -1.0f;   // -1: none
    uint32_t eventArgument = 0; // first argument of the progress event
    uint16_t soundFlags = 0;
    uint8_t hold = 0; // held this update even without a creature
    uint8_t lastPercent = 0;
    TypedHandle driverHandle = 0; // the driver's handle: a driver gone since is dropped at the update
    // Results of the last update.
    uint8_t setPositionStarted = 0;
    uint8_t directionAccepted = 0;
    uint8_t directionRefused = 0;
    uint8_t pullingBackward = 0;
};
