/*
 * Turns difficulty, game options and equipment into multipliers for the player's damage, stun,
 * health and orbs. Each scale starts from the current difficulty row or a value that replaces it,
 * then takes its own entry of equipmentFactors, which RecomputeEquipmentFactors must have filled
 * beforehand.
 */
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/player/player_controller.h"
#include "gameobjects/player/player_seams.h"

namespace {

// No row scales nothing.
goDifficultyEntry Row() {
    const goDifficultyEntry* row = GlobalGameData_CurrentDifficulty();
    return row != nullptr ? *row : goDifficultyEntry{};
}

bool OptionOn(int32_t index) {
    const uint8_t* options = PlayerSeam_GameOptions();
    return options != nullptr && options[index] != 0;
}

} // namespace

bool goPlayer::IsDamageImmune(float amount) {
    (void)amount;
    return GlobalGameData_PlayerImmortal() || OptionOn(kGameOptionImmortal);
}

float goPlayer::GetDamageDealtScale(bool raw) {
    const float scale = Row().damageDealt;
    // Raw leaves the equipment out: a row of 1.5 with a factor of 1.2 gives 1.5 raw and 1.8
    // otherwise.
    return raw ? scale : scale * equipmentFactors[0];
}

float goPlayer::ScaleByDifficulty(float value) {
    value *= Row().damageTaken;
    if (OptionOn(kGameOptionDamageTaken)) value *= PlayerSeam_Tuning().damageTakenOptionFactor;
    return value * equipmentFactors[1];
}

float goPlayer::GetStunDamageScale() {
    float scale;
    // The first match wins: the option beats the stun maximum, and both replace the difficulty's
    // stun value rather than multiply it.
    if (OptionOn(kGameOptionStunFactor))
        scale = PlayerSeam_Tuning().stunOptionFactor;
    else if (GlobalGameData_StunMaximum())
        scale = kPlayerStunMaximumScale;
    else
        scale = Row().stun;
    return scale * equipmentFactors[4];
}

float goPlayer::GetMaxHealthScale() const {
    return Row().maxHealth * equipmentFactors[3];
}

float goPlayer::GetHealthOrbScale() const {
    return Row().healthOrb * equipmentFactors[5];
}

float goPlayer::GetWeaponOrbScale() const {
    float scale = Row().weaponOrb * equipmentFactors[6];
    float factor = 1.0f;
    if (GlobalGameData_WeaponOrbFactor(&factor)) scale *= factor;
    return scale;
}
