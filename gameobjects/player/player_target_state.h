// The records the player's targeting keeps on creatures and on the player controller: the sight
// timers, the lock-on mark and prompt state of every creature, and the player's lock-on and
// automatic-targeting state (the code is gameobjects/player/targeting/).
#pragma once

#include <cstdint>

/// Per creature, zero at construction and reset.
struct CreatureTargetingState {
    float timeSinceSeen = 0.0f;       // since the player last had a line of sight to it
    float timeSinceSightCheck = 0.0f; // since its last sight check
    float timeSinceHit = 0.0f;        // cleared by the hit code, aged with the others
    uint32_t lockOnState = 0;         // 0 none, else 1 + the lock-on marker kind shown
    uint8_t promptShown = 0;          // the enemy interaction prompt is on it
    uint8_t notLockable = 0;          // a script node holds the lock-on off it
};

// goPlayer controllerFlags bits.
constexpr uint32_t kPlayerControlLockMarker = 1u << 0;     // a lock is held: the marker shows
constexpr uint32_t kPlayerControlTargetedNotify = 1u << 1; // a new AI target gets move 389
constexpr uint32_t kPlayerControlInputRefused = 1u << 2;
constexpr uint32_t kPlayerControlKeepTarget = 1u << 3;   // none found keeps a resolving target
constexpr uint32_t kPlayerControlStickyTarget = 1u << 4; // the stick's hold keeps the target

/// The player's lock-on and automatic-targeting fields beside those of its record.
struct PlayerTargetingState {
    float lockSwitchCooldown = 0.0f;
    float sideHoldTime = 0.0f;
    float flickValue = 0.0f;
    float stickActiveTime = 0.0f;
    uint8_t flickLatched = 0;
    uint8_t sideHoldRight = 0;
    uint8_t lockTargetFromLockOn = 0;
    uint32_t controllerFlags = 0; // kPlayerControl*
    float autoTargetRange = 0.0f; // 0: the tuning default
    float targetHoldTime = 0.5f;  // how long a steady stick keeps the sticky target
};
