// The event ids the code-written machines handle: 100-120 the behaviour framework's, from 10000
// the game's. A machine reads an id as the low 16 bits of the event's number.
#pragma once

#include "gameobjects/seams.h" // bhvrEvent

#include <cstdint>

namespace bhvrEvents {

enum eBhvrEventId : uint16_t {
    BEHAVIOR_START = 100,
    BEHAVIOR_END = 101,
    BEHAVIOR_PROCESS_MAIN = 103,
    EVT_FRAME_END = 104, // also BEHAVIOR_PROCESS_POST
    EVT_TIMER_EXPIRED = 105,
    EVT_CONNECT = 107,
    EVT_DISCONNECT = 108,
    EVT_RESET = 110,
    EVT_FIRST_CONNECT = 112,
    BEHAVIOR_PROCESS_POST_PLAYER = 120,
    EVT_ARROW = 10003,
    EVT_BLADE_LIGHTS = 10010,
    EVT_CANCEL_MOVE = 10012,
    EVT_MOVE_TIME_SCALE = 10013,
    EVT_SYNC_AGENT = 10014,
    EVT_UNSYNC_AGENT = 10015,
    EVT_DAMAGE = 10019,
    EVT_DEATH_EFFECT = 10021,
    EVT_DIE = 10027,
    EVT_DIE_MOVE = 10028,
    EVT_DISABLE_WORLD_USE = 10029,
    EVT_ENABLE_WORLD_USE = 10030,
    EVT_FORCE_MOVE = 10032,
    EVT_TRIGGER_BRANCH = 10033,
    EVT_TRIGGER_MOVE = 10034,
    EVT_HIT = 10044,
    EVT_INSTANT_DIE = 10048,
    EVT_KICK_BOX = 10049,
    EVT_PAUSE = 10054,
    EVT_END_INITIAL_MOVE = 10057,
    EVT_SET_BREAK_KILL = 10058,
    EVT_SET_PLAYER_UNDERWATER = 10059,
    EVT_PLAYER_SPAWN = 10062,
    EVT_PLAYER_ZONE = 10063,
    EVT_PLAYER_ENABLE = 10064,
    EVT_PLAYER_DISABLE = 10065,
    EVT_TARGET_DIE = 10069,
    EVT_TASK_PROGRESS = 10072,
    EVT_UNPAUSE = 10076,
    EVT_SET_TEAM = 10087,
    EVT_EMIT_ORBS = 10088,
};

} // namespace bhvrEvents

// The framework sends these through bhvr_server.h's numbers.
static_assert(bhvrEvents::BEHAVIOR_END == 101 && bhvrEvents::EVT_CONNECT == 107 &&
              bhvrEvents::EVT_DISCONNECT == 108);

/// The id a machine switches on: the low 16 bits of the event's number.
inline uint16_t bhvrEvent_Id(const bhvrEvent& event) {
    return static_cast<uint16_t>(static_cast<uint32_t>(event.number) & 0xFFFFu);
}
