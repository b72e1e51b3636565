// The AI controller's spawn: the spawn record applied to the new creature, then the spawn hooks
// and the spawn move the Enemy machine runs after its initial move delay.
#include "gameobjects/creatures/ai/go_ai_hooks.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"

const void* goAI::RunSpawnHooks(const goAISpawnMove& spawn) {
    const goAIHooks& hooks = goAIHooks_Installed();
    char name[64] = {};
    const bool named =
        hooks.preSpawnHook != nullptr && hooks.preSpawnHook(this, name, int32_t(sizeof name)) && name[0] != 0;
    name[sizeof name - 1] = 0;
    const void* move = nullptr;
    if (named)
        move = hooks.findSpawnMoveByName != nullptr ? hooks.findSpawnMoveByName(this, name) : nullptr;
    else if (spawn.moveHash != 0)
        move = hooks.findSpawnMove != nullptr ? hooks.findSpawnMove(this, spawn.moveHash) : nullptr;
    // A name or hash that names nothing plays no spawn move; neither plays the default command.
    const bool asked = named || spawn.moveHash != 0;
    if (!asked || move != nullptr) {
        const float blend = move != nullptr
                                ? (hooks.spawnMoveBlend != nullptr ? hooks.spawnMoveBlend(move) : 0.0f)
                                : spawn.blendTime;
        if (hooks.playSpawnMove != nullptr) hooks.playSpawnMove(this, move, spawn, blend);
        if (hooks.settleSpawnMove != nullptr) hooks.settleSpawnMove(this);
    }
    // Spawned either way: without it the cull would never post its event.
    state = kAIStateSpawned;
    spawnBits |= kAISpawnCompleted;
    // A creature shown at once kept the fade from showing it until its spawn move could; it is
    // on screen now, so from here the fade culls it out of range and shows it again in range.
    if ((aiFlags & kAIFlagNeverReshow) != 0) {
        aiFlags &= ~kAIFlagNeverReshow;
        culled = 0;
    }
    if (hooks.postSpawnHook != nullptr) hooks.postSpawnHook(this);
    if (hooks.spawnedHook != nullptr) hooks.spawnedHook(this);
    return move;
}
