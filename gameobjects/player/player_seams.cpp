/*
 * Routes the player code's questions and requests to other subsystems through one table of
 * function pointers, held for the whole process. Installing a table replaces that state, and each
 * forwarder reads it afresh on every call, so a new table takes effect at the next call. A
 * forwarder tests its own pointer first: without a hook, an action does nothing and a query
 * returns a fixed fallback. Nothing here locks the table, so installs and calls must not overlap
 * between threads.
 */
#include "gameobjects/player/player_seams.h"

namespace {
// Constant-initialised with every pointer null, so a forwarder called during another file's static
// initialisation already gets its fallback.
constinit PlayerSeamHooks g_hooks{};
} // namespace

// Copies the whole struct, so the caller's table may be a temporary. Nothing is merged: a member
// left null in the new table also drops the hook installed before it.
void PlayerSeams_Install(const PlayerSeamHooks* hooks) {
    g_hooks = hooks != nullptr ? *hooks : PlayerSeamHooks{};
}

// Refers to the live table, not a snapshot. To restore the hooks after a temporary install, copy
// the struct by value first.
const PlayerSeamHooks& PlayerSeams_Installed() {
    return g_hooks;
}

bool PlayerSeam_HasActiveCameraTarget(goSoldier* creature) {
    return g_hooks.hasActiveCameraTarget != nullptr && g_hooks.hasActiveCameraTarget(creature);
}
void PlayerSeam_WriteCameraReset(int32_t value) {
    if (g_hooks.writeCameraReset != nullptr) g_hooks.writeCameraReset(value);
}
// The fallback clock still advances by 1/30 s in all three steps, but reports inPlay false and 0
// play seconds.
PlayerFrameClock PlayerSeam_Clock() {
    return g_hooks.clock != nullptr ? g_hooks.clock() : PlayerFrameClock{};
}
// Without a hook, out is left untouched, so read it only after a true result.
bool PlayerSeam_HeroSetup(PlayerHeroSetup* out) {
    return g_hooks.heroSetup != nullptr && g_hooks.heroSetup(out);
}
// The fallback comes from the struct's member initialisers: both option factors are 1.0, which
// leaves a multiplied value unchanged.
PlayerTuning PlayerSeam_Tuning() {
    return g_hooks.tuning != nullptr ? g_hooks.tuning() : PlayerTuning{};
}
uint8_t* PlayerSeam_GameOptions() {
    return g_hooks.gameOptions != nullptr ? g_hooks.gameOptions() : nullptr;
}
bool PlayerSeam_OptionsLocked() {
    return g_hooks.optionsLocked != nullptr && g_hooks.optionsLocked();
}
uint32_t PlayerSeam_UrnsAcquired() {
    return g_hooks.urnsAcquired != nullptr ? g_hooks.urnsAcquired() : 0;
}
// The step number is passed on unchecked; the hook has to tell the steps apart.
void PlayerSeam_LaterStep(goPlayer* player, int32_t step) {
    if (g_hooks.laterStep != nullptr) g_hooks.laterStep(player, step);
}
bool PlayerSeam_CinematicActive() {
    return g_hooks.cinematicActive != nullptr && g_hooks.cinematicActive();
}
bool PlayerSeam_TelemetrySampling() {
    return g_hooks.telemetrySampling != nullptr && g_hooks.telemetrySampling();
}
void PlayerSeam_PositionSample(goSoldier* creature) {
    if (g_hooks.positionSample != nullptr) g_hooks.positionSample(creature);
}
bool PlayerSeam_SkipAllowed() {
    return g_hooks.skipAllowed != nullptr && g_hooks.skipAllowed();
}
bool PlayerSeam_SequenceSkippable() {
    return g_hooks.sequenceSkippable != nullptr && g_hooks.sequenceSkippable();
}
bool PlayerSeam_PhotoModeBlocks() {
    return g_hooks.photoModeBlocks != nullptr && g_hooks.photoModeBlocks();
}
bool PlayerSeam_SkipLoading() {
    return g_hooks.skipLoading != nullptr && g_hooks.skipLoading();
}
bool PlayerSeam_KeyboardAndMouse() {
    return g_hooks.keyboardAndMouse != nullptr && g_hooks.keyboardAndMouse();
}
void PlayerSeam_SkipPromptAdd(goSoldier* creature) {
    if (g_hooks.skipPromptAdd != nullptr) g_hooks.skipPromptAdd(creature);
}
void PlayerSeam_SkipPromptRemove(goSoldier* creature) {
    if (g_hooks.skipPromptRemove != nullptr) g_hooks.skipPromptRemove(creature);
}
void PlayerSeam_SkipPromptPlay(goSoldier* creature, const char* animation, float a, float b, float c,
                               float d) {
    if (g_hooks.skipPromptPlay != nullptr) g_hooks.skipPromptPlay(creature, animation, a, b, c, d);
}
void PlayerSeam_SequenceSkipped() {
    if (g_hooks.sequenceSkipped != nullptr) g_hooks.sequenceSkipped();
}
float PlayerSeam_SkipLoadThreshold() {
    return g_hooks.skipLoadThreshold != nullptr ? g_hooks.skipLoadThreshold() : 0.0f;
}
bool PlayerSeam_SkipLoadSample() {
    return g_hooks.skipLoadSample != nullptr && g_hooks.skipLoadSample();
}
void PlayerSeam_SkipLoadEvent() {
    if (g_hooks.skipLoadEvent != nullptr) g_hooks.skipLoadEvent();
}
// Uses == and || where the other bool forwarders use != and &&, so a missing hook gives true. The
// null test must stay first, as it guards the call.
bool PlayerSeam_InteractionAccepted(goSoldier* creature) {
    // Without a move system no move is active: an interaction may start.
    return g_hooks.interactionAccepted == nullptr || g_hooks.interactionAccepted(creature);
}
bool PlayerSeam_PrimaryMoveStartsAtOnce(goSoldier* creature) {
    return g_hooks.primaryMoveStartsAtOnce != nullptr && g_hooks.primaryMoveStartsAtOnce(creature);
}
void PlayerSeam_UiEvent(int32_t id, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    if (g_hooks.uiEvent != nullptr) g_hooks.uiEvent(id, a, b, c, d);
}
bool PlayerSeam_BalanceEngaged(goSoldier* creature) {
    return g_hooks.balanceEngaged != nullptr && g_hooks.balanceEngaged(creature);
}
// Null inputs are forwarded too, since they ask the hook to clear the flag.
void PlayerSeam_SetBalance(goSoldier* creature, const float* inputs) {
    if (g_hooks.setBalance != nullptr) g_hooks.setBalance(creature, inputs);
}
goSoldier* PlayerSeam_ControlledCreature() {
    return g_hooks.controlledCreature != nullptr ? g_hooks.controlledCreature() : nullptr;
}
bool PlayerSeam_InSyncMove(goSoldier* creature) {
    return g_hooks.inSyncMove != nullptr && g_hooks.inSyncMove(creature);
}
void PlayerSeam_SetUrnsAcquired(uint32_t mask) {
    if (g_hooks.setUrnsAcquired != nullptr) g_hooks.setUrnsAcquired(mask);
}
bool PlayerSeam_AllUrnsAchievementOn() {
    return g_hooks.allUrnsAchievementOn != nullptr && g_hooks.allUrnsAchievementOn();
}
// False can mean either no hook or a hook that refused.
bool PlayerSeam_UnlockAchievement(const char* name) {
    return g_hooks.unlockAchievement != nullptr && g_hooks.unlockAchievement(name);
}
void PlayerSeam_ProfileChanged() {
    if (g_hooks.profileChanged != nullptr) g_hooks.profileChanged();
}
void PlayerSeam_SetCheckpointLifeByte() {
    if (g_hooks.setCheckpointLifeByte != nullptr) g_hooks.setCheckpointLifeByte();
}
