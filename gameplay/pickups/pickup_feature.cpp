/*
 * Turns the feature definitions of a pickup stage into live objects inside the instance's own
 * arena. CreateFeature vets a definition in stages: its head must lie in its package, its type
 * must be in range and listed by FeatureFactory_Builds, and the longer record of that type must
 * lie in the package as well. Only then does FeatureArena::Place hand out room and placement new
 * run the constructor, so a refused definition costs no arena space. Callers get null for each
 * refusal and must go on without that feature. The log flags are shared by every arena, which
 * keeps a repeated definition from flooding the output.
 */
#include "gameplay/pickups/pickup_feature.h"

#include "core/system/debug_output.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_pool.h"
#include "gameplay/pickups/features/animation_features.h"
#include "gameplay/pickups/features/appearance_features.h"
#include "gameplay/pickups/features/character_fx.h"
#include "gameplay/pickups/features/combat_features.h"
#include "gameplay/pickups/features/creature_settings.h"
#include "gameplay/pickups/features/eased_features.h"
#include "gameplay/pickups/features/effect_features.h"
#include "gameplay/pickups/features/feature_fx_host.h"
#include "gameplay/pickups/features/granting_features.h"
#include "gameplay/pickups/features/hud_features.h"
#include "gameplay/pickups/features/meter_features.h"
#include "gameplay/pickups/features/orb_features.h"
#include "gameplay/pickups/features/rake_feature.h"
#include "gameplay/pickups/features/snap_joint.h"
#include "gameplay/pickups/features/sound_features.h"
#include "gameplay/pickups/features/stealth_emissive.h"
#include "gameplay/pickups/pickup_db.h"
#include "gameplay/pickups/pickup_instance.h"
#include "gameplay/pickups/pickups_host.h"
#include "gameplay/pickups/timer_features.h"

#include <new>

namespace pickup {

namespace {

/// Types whose class is not built yet, logged once each.
bool g_loggedType[kFeatureTypeLast + 1] = {};

// The type indexes the flag array directly, so it must not exceed kFeatureTypeLast. CreateFeature
// checks the range before it calls this; a new caller has to do the same.
void LogNotBuilt(uint8_t type) {
    if (g_loggedType[type]) return;
    // Set before printing and not cleared again here, so the message appears once per type for the
    // whole run, not once per pickup or arena.
    g_loggedType[type] = true;
    tb::DebugPrintf("Pickups: feature type %u has no class yet; its definitions create nothing\n",
                    unsigned(type));
}

/// The definition as its own record type, when the whole record lies in its package.
template <class T> const T* Own(const dc::tPickupFeature* definition) {
    // The view is looked up from the definition's own address, and T sets how many bytes must fit.
    // The same pointer can therefore pass as the 32-byte head and still fail as a longer type
    // record.
    return Pickups_ViewOf(definition).Record<T>(definition);
}

/// The GameObjectId of the holder's object; 0 without one.
uint64_t OwnerId(goSoldier* creature) {
    // 0 stands for "no object" in the features that are given an id where others get a creature
    // pointer: both weapon trails, the snap joint, block and the cooldown refresh.
    if (creature == nullptr) return 0;
    const PickupsHost& host = PickupsHost_Get();
    // The host's id function wins when one is installed; otherwise the id is worked out from the
    // creature's game object.
    return host.gameObjectId != nullptr ? host.gameObjectId(creature) : GameObjectId_Of(creature->gameObject);
}

} // namespace

// Bump allocation: the used count only grows, and the padding skipped for alignment is spent too.
// Nothing is written on failure, so a smaller feature can still fit after a larger one was
// refused.
void* FeatureArena::Place(size_t bytes, size_t alignment) {
    // Rounds the used count up to the next multiple. With 20 bytes used and alignment 8 this is
    // (20 + 7) / 8 * 8 = 24. Offsets are aligned rather than addresses, which works because the
    // buffer itself is aligned to 16; a type that needs more than 16 would not get it from this
    // sum.
    const size_t at = (size_t{used} + alignment - 1) / alignment * alignment;
    // The first test keeps the subtraction from wrapping, since rounding up can step past the
    // capacity. Comparing with what is left, and not at + bytes with the capacity, also holds for
    // sizes so large that the sum would overflow.
    if (at > capacity || bytes > capacity - at) return nullptr;
    // Continuing the example, 40 bytes placed at offset 24 leave 64 used, which is where the
    // search for the next feature starts.
    used = uint32_t(at + bytes);
    return base + at;
}

// This list and the switch in CreateFeature must be changed together. A type with a case there but
// no entry here is refused before it reaches the switch; a type listed here without a case falls
// to the default and gives null without a log line.
bool FeatureFactory_Builds(uint8_t type) {
    // The HUD, control and creature-setting features and the rake.
    if (type == kFeatureShowMpAnnouncement || type == kFeatureUseMpIcon || type == kFeatureReticleGroup ||
        type == kFeatureAffectControls || type == kFeatureDeactivateOnWiggle || type == kFeatureModifyMode ||
        type == kFeatureModifyTags || type == kFeatureUseVoice || type == kFeatureUseRagdollSettings ||
        type == kFeatureUseAttachment || type == kFeatureRake)
        return true;
    // 1 and 20 are the timer and the timeout feature, the same bare numbers that CreateFeature
    // switches on and that Base::RestartTimers and Base::StopUse look for.
    return type == kFeatureGemAttributes || type == 1 || type == 20 || type == kFeatureUseTimeScale ||
           type == kFeatureUseCharacterScale || type == kFeatureUseNavBank ||
           type == kFeatureUseSheetCollision || type == kFeatureCharacterFx ||
           type == kFeatureChangeHealthBarDisplay || type == kFeaturePlaySound ||
           type == kFeatureSoundSetRTPC || type == kFeatureSoundSetSwitch || type == kFeatureSoundSetState ||
           // stealth, emissive and the effect features
           type == kFeatureUseStealth || type == kFeatureSetCharacterEmissive || type == kFeaturePlayFx ||
           type == kFeaturePlayScreenFx || type == kFeatureTriggerRumble ||
           // appearance
           type == kFeatureOverrideMaterialFx || type == kFeatureAdditionalMfxSwitch ||
           type == kFeatureWeaponTrail || type == kFeaturePlayWeaponTrail || type == kFeatureClothControl ||
           type == kFeaturePlayAnimation || type == kFeatureShowJoint ||
           // the snap joint and the orbs
           type == kFeatureSnapJoint || type == kFeatureEmitOrbs || type == kFeatureAttractOrbs ||
           // the meters and the combat features
           type == kFeatureCreateMeter || type == kFeatureAdjustMeter || type == kFeatureRedirectMeter ||
           type == kFeatureModifyAttributes || type == kFeatureUseShield || type == kFeatureUseHitModifier ||
           type == kFeatureFireConcussion || type == kFeatureStunCreature || type == kFeatureBlock ||
           // the granting features
           type == kFeatureGivePlayerPickup || type == kFeaturePlayerApproachTimer ||
           type == kFeatureTryAutoUpgradeOnApply || type == kFeatureRefreshCooldown ||
           type == kPickupFeatureRuneSocket || type == kFeatureTriggerBranch ||
           type == kFeatureGiveOthersPickup;
}

// Both the controller and the instance may be null: the features then receive null or 0 for their
// holder and -1 as the pickup. The returned object lies in this arena, so the caller must end it
// with an explicit destructor call and never with delete.
PickupFeature* FeatureArena::CreateFeature(goCreatureController* controller, Base* instance,
                                           const dc::tPickupFeature* definition) {
    // Checks the common head before its Type byte is read; until then nothing is known about what
    // the pointer leads to.
    if (definition == nullptr || Own<dc::tPickupFeature>(definition) == nullptr) return nullptr;
    const uint8_t type = definition->Type;
    // Has to come before LogNotBuilt, whose flag array ends at kFeatureTypeLast. A type of 0 or 57
    // and above is dropped without a message.
    if (type < kFeatureTypeFirst || type > kFeatureTypeLast) return nullptr;
    if (!FeatureFactory_Builds(type)) {
        LogNotBuilt(type);
        return nullptr;
    }
    // -1 marks a feature made without an instance. The value reaches the timer, timeout and
    // approach-timer constructors and the log line about a full arena.
    const int32_t pickupId = instance != nullptr ? instance->pickup : -1;
    // Some features take the creature and others the controller. The creature is read once here,
    // so a feature built on it keeps the one the controller had at creation.
    goSoldier* creature = controller != nullptr ? controller->creature : nullptr;
    // The type to build is a template parameter that no argument reveals, hence the spelled-out
    // template operator() call in the cases. The arguments arrive in the constructor as lvalues,
    // because they are passed on without forwarding.
    const auto make = [&]<class T>(auto&&... args) -> PickupFeature* {
        // At least 8-byte alignment for every feature, more only when the type asks for it. A type
        // aligned to 16 that follows 40 used bytes therefore starts at 48.
        void* at = Place(sizeof(T), alignof(T) > 8 ? alignof(T) : 8);
        // The features placed earlier stay valid when one does not fit. Unlike the not-built
        // message this one has no flag, so it is printed at each failed attempt.
        if (at == nullptr) {
            tb::DebugPrintf(
                "Pickups: the feature of type %u of pickup %d stage %d does not fit the %u-byte arena "
                "(%u used); skipped\n",
                unsigned(type), pickupId, instance != nullptr ? instance->stage : -1, capacity, used);
            return nullptr;
        }
        // Constructs in place and takes no memory beyond the arena. The state begins as
        // kFeatureOff through the base class; switching the feature on is left to the instance.
        return new (at) T(args...);
    };
    // Each typed case follows one pattern: view the definition as the record of its type, build on
    // success, return null when the record is cut short. The constructors receive the record's
    // address, so the package has to stay loaded for as long as a feature reads it.
    switch (type) {
    // The plain base class serves here, with Activate and Deactivate that finish at once and an
    // Update that just goes on. No longer record is viewed, because nothing beyond the head is
    // used.
    case kFeatureGemAttributes:
        return make.template operator()<PickupFeature>();
    // Base::RestartTimers casts the feature of a type 1 definition to TimerFeature without a
    // check. Building another class here would make that cast invalid.
    case 1:
        if (const auto* timer = Own<dc::tTimerFeature>(definition))
            return make.template operator()<TimerFeature>(controller, pickupId, timer);
        return nullptr;
    // Bound in the same way to DeactivateOnTimeoutFeature, the class Base::RestartTimers casts to
    // for type 20.
    case 20:
        if (const auto* timeout = Own<dc::tDeactivateOnTimeoutFeature>(definition))
            return make.template operator()<DeactivateOnTimeoutFeature>(controller, pickupId, timeout);
        return nullptr;
    case kFeatureUseTimeScale:
        if (const auto* scale = Own<dc::tUseTimeScaleFeature>(definition))
            return make.template operator()<UseTimeScaleFeature>(creature, scale);
        return nullptr;
    case kFeatureUseCharacterScale:
        if (const auto* scale = Own<dc::tUseCharacterScaleFeature>(definition))
            return make.template operator()<UseCharacterScaleFeature>(creature, scale);
        return nullptr;
    case kFeatureUseNavBank:
        if (const auto* nav = Own<dc::tUseNavBankFeature>(definition))
            return make.template operator()<UseNavBankFeature>(creature, nav);
        return nullptr;
    case kFeatureUseSheetCollision:
        if (const auto* sheet = Own<dc::tUseSheetCollisionFeature>(definition))
            return make.template operator()<UseSheetCollisionFeature>(creature, sheet);
        return nullptr;
    case kFeatureCharacterFx:
        if (const auto* fx = Own<dc::tCharacterFXFeature>(definition))
            return make.template operator()<CharacterFXFeature>(creature, fx);
        return nullptr;
    case kFeatureChangeHealthBarDisplay:
        if (const auto* bar = Own<dc::tChangeHealthBarDisplayFeature>(definition))
            return make.template operator()<ChangeHealthBarDisplayFeature>(controller, bar);
        return nullptr;
    case kFeaturePlaySound:
        if (const auto* sound = Own<dc::tPlaySoundFeature>(definition))
            return make.template operator()<PlaySoundFeature>(creature, sound);
        return nullptr;
    case kFeatureSoundSetRTPC:
        if (const auto* rtpc = Own<dc::tSoundSetRTPCFeature>(definition))
            return make.template operator()<SoundSetRTPCFeature>(creature, rtpc);
        return nullptr;
    case kFeatureSoundSetSwitch:
        if (const auto* sw = Own<dc::tSoundSetSwitchFeature>(definition))
            return make.template operator()<SoundSetSwitchFeature>(creature, sw);
        return nullptr;
    // Built from the definition alone; no holder is passed, unlike the RTPC and switch features
    // above.
    case kFeatureSoundSetState:
        if (const auto* st = Own<dc::tSoundSetStateFeature>(definition))
            return make.template operator()<SoundSetStateFeature>(st);
        return nullptr;
    case kFeatureUseStealth:
        if (const auto* stealth = Own<dc::tUseStealthFeature>(definition))
            return make.template operator()<UseStealthFeature>(creature, stealth);
        return nullptr;
    case kFeatureSetCharacterEmissive:
        if (const auto* emissive = Own<dc::tSetCharacterEmissiveFeature>(definition))
            return make.template operator()<SetCharacterEmissiveFeature>(controller, emissive);
        return nullptr;
    case kFeaturePlayFx:
        if (const auto* fx = Own<dc::tPlayFxFeature>(definition))
            return make.template operator()<PlayFxFeature>(controller, fx);
        return nullptr;
    case kFeaturePlayScreenFx:
        if (const auto* screen = Own<dc::tPlayScreenFxFeature>(definition))
            return make.template operator()<PlayScreenFxFeature>(controller, screen);
        return nullptr;
    case kFeatureTriggerRumble:
        if (const auto* rumble = Own<dc::tTriggerRumbleFeature>(definition))
            return make.template operator()<TriggerRumbleFeature>(rumble, creature);
        return nullptr;
    case kFeatureOverrideMaterialFx:
        if (const auto* mfx = Own<dc::tOverrideMaterialFXFeature>(definition))
            return make.template operator()<OverrideMaterialFXFeature>(creature, mfx);
        return nullptr;
    case kFeatureAdditionalMfxSwitch:
        if (const auto* switches = Own<dc::tAdditionalMFXSwitchesFeature>(definition))
            return make.template operator()<AdditionalMFXSwitchesFeature>(creature, switches);
        return nullptr;
    // Gets the id of the holder's object in place of a pointer, 0 when there is no creature.
    case kFeatureWeaponTrail:
        if (const auto* style = Own<dc::tWeaponTrailFeature>(definition))
            return make.template operator()<WeaponTrailFeature>(OwnerId(creature), style);
        return nullptr;
    case kFeaturePlayWeaponTrail:
        if (const auto* trail = Own<dc::tPlayWeaponTrailFeature>(definition))
            return make.template operator()<PlayWeaponTrailFeature>(OwnerId(creature), trail);
        return nullptr;
    case kFeatureClothControl:
        if (const auto* cloth = Own<dc::tClothControlFeature>(definition)) {
            // The flag word is looked up once, at creation, and stays null without a creature or
            // without the host function, so the feature has to cope with a null pointer.
            uint32_t* flags = creature != nullptr && FeatureFx_Host().animationFlags != nullptr
                                  ? FeatureFx_Host().animationFlags(creature)
                                  : nullptr;
            return make.template operator()<ClothControlFeature>(creature, flags, cloth->Enabled != 0);
        }
        return nullptr;
    case kFeaturePlayAnimation:
        if (const auto* animation = Own<dc::tPlayAnimationFeature>(definition))
            return make.template operator()<PlayAnimationFeature>(controller, animation);
        return nullptr;
    case kFeatureShowJoint:
        if (const auto* joint = Own<dc::tShowJointFeature>(definition))
            return make.template operator()<ShowJointFeature>(controller, joint);
        return nullptr;
    case kFeatureEmitOrbs:
        // The holder is also the owner: nothing else ever owns the emission.
        if (const auto* emit = Own<dc::tEmitOrbsFeature>(definition))
            return make.template operator()<EmitOrbsFeature>(controller, controller, emit);
        return nullptr;
    case kFeatureAttractOrbs:
        if (const auto* attract = Own<dc::tAttractOrbsFeature>(definition))
            return make.template operator()<AttractOrbsFeature>(controller, attract);
        return nullptr;
    case kFeatureSnapJoint:
        if (const auto* snap = Own<dc::tSnapJointFeature>(definition))
            return make.template operator()<SnapJointFeature>(OwnerId(creature), snap);
        return nullptr;
    case kFeatureRake:
        if (const auto* rake = Own<dc::tRakeFeature>(definition))
            return make.template operator()<RakeFeature>(creature, rake);
        return nullptr;
    case kFeatureShowMpAnnouncement:
        if (const auto* shown = Own<dc::tShowMpAnnouncementFeature>(definition))
            return make.template operator()<ShowMpAnnouncementFeature>(shown);
        return nullptr;
    case kFeatureUseMpIcon:
        if (const auto* icon = Own<dc::tUseMpIconFeature>(definition))
            return make.template operator()<UseMpIconFeature>(creature, icon);
        return nullptr;
    case kFeatureReticleGroup:
        if (const auto* group = Own<dc::tReticleGroupFeature>(definition))
            return make.template operator()<ReticleGroupFeature>(group);
        return nullptr;
    case kFeatureAffectControls:
        if (const auto* controls = Own<dc::tAffectControlsFeature>(definition))
            return make.template operator()<AffectControlsFeature>(controls);
        return nullptr;
    case kFeatureDeactivateOnWiggle:
        if (const auto* wiggle = Own<dc::tDeactivateOnWiggleFeature>(definition))
            return make.template operator()<DeactivateOnWiggleFeature>(controller, wiggle);
        return nullptr;
    case kFeatureModifyMode:
        if (const auto* mode = Own<dc::tModifyModeFeature>(definition))
            return make.template operator()<ModifyModeFeature>(creature, mode);
        return nullptr;
    case kFeatureModifyTags:
        if (const auto* tags = Own<dc::tModifyTagsFeature>(definition))
            return make.template operator()<ModifyTagsFeature>(creature, tags);
        return nullptr;
    case kFeatureUseVoice:
        if (const auto* voice = Own<dc::tUseVoiceFeature>(definition))
            return make.template operator()<UseVoiceFeature>(creature, voice);
        return nullptr;
    case kFeatureUseRagdollSettings:
        if (const auto* ragdoll = Own<dc::tUseRagdollSettings>(definition))
            return make.template operator()<UseRagdollSettings>(creature, ragdoll);
        return nullptr;
    case kFeatureUseAttachment:
        if (const auto* set = Own<dc::tUseAttachmentFeature>(definition))
            return make.template operator()<UseAttachmentFeature>(creature, set);
        return nullptr;
    case kFeatureCreateMeter:
        if (const auto* meter = Own<dc::tCreateMeterFeature>(definition))
            return make.template operator()<CreateMeterFeature>(controller, meter);
        return nullptr;
    // The same controller is passed for both leading arguments, as with the orb emitter: the
    // holder stands in both roles.
    case kFeatureAdjustMeter:
        if (const auto* adjust = Own<dc::tAdjustMeterFeature>(definition))
            return make.template operator()<AdjustMeterFeature>(controller, controller, adjust);
        return nullptr;
    case kFeatureRedirectMeter:
        if (const auto* redirect = Own<dc::tRedirectMeterFeature>(definition))
            return make.template operator()<RedirectMeterFeature>(controller, redirect);
        return nullptr;
    case kFeatureModifyAttributes:
        if (const auto* modify = Own<dc::tModifyAttributesFeature>(definition))
            return make.template operator()<ModifyAttributesFeature>(controller, modify);
        return nullptr;
    case kFeatureUseShield:
        if (const auto* shield = Own<dc::tUseShieldFeature>(definition))
            return make.template operator()<UseShieldFeature>(creature, shield);
        return nullptr;
    // The -1 is fixed here and not read from the definition, so each hit modifier built by this
    // factory begins with it.
    case kFeatureUseHitModifier:
        if (const auto* modifier = Own<dc::tUseHitModifierFeature>(definition))
            return make.template operator()<UseHitModifierFeature>(creature, modifier, -1);
        return nullptr;
    // The trailing 0.0f is likewise the factory's own value and no part of the record.
    case kFeatureFireConcussion:
        if (const auto* fire = Own<dc::tFireConcussionFeature>(definition))
            return make.template operator()<FireConcussionFeature>(creature, fire, 0.0f);
        return nullptr;
    case kFeatureStunCreature:
        if (const auto* stun = Own<dc::tStunCreatureFeature>(definition))
            return make.template operator()<StunCreatureFeature>(creature, stun);
        return nullptr;
    // Takes the holder's object id, with a constant -1 last that does not depend on the
    // definition.
    case kFeatureBlock:
        if (const auto* block = Own<dc::tBlockFeature>(definition)) {
            return make.template operator()<BlockFeature>(OwnerId(creature), block, -1);
        }
        return nullptr;
    case kFeaturePlayerApproachTimer:
        if (const auto* timer = Own<dc::tPlayerApproachTimerFeature>(definition))
            return make.template operator()<PlayerApproachTimerFeature>(creature, pickupId, timer);
        return nullptr;
    case kFeatureTryAutoUpgradeOnApply:
        if (const auto* upgrade = Own<dc::tTryAutoUpgradeOnApplyFeature>(definition))
            return make.template operator()<TryAutoUpgradeOnApplyFeature>(controller, upgrade);
        return nullptr;
    case kFeatureRefreshCooldown:
        if (const auto* refresh = Own<dc::tRefreshCooldownFeature>(definition))
            return make.template operator()<RefreshCooldownFeature>(OwnerId(creature), refresh);
        return nullptr;
    case kFeatureGiveOthersPickup:
        if (const auto* others = Own<dc::tGiveOthersPickupFeature>(definition))
            return make.template operator()<GiveOthersPickupFeature>(controller, others);
        return nullptr;
    case kFeatureTriggerBranch:
        if (const auto* trigger = Own<dc::tTriggerBranchFeature>(definition))
            return make.template operator()<TriggerBranchFeature>(creature, trigger);
        return nullptr;
    // The socket is tied to the pickup by name hash rather than by id, and it receives neither
    // controller nor creature.
    case kPickupFeatureRuneSocket:
        if (const auto* socket = Own<dc::tSocketFeature>(definition))
            return make.template operator()<SocketFeature>(socket, PickupDb_GetNameHash(pickupId));
        return nullptr;
    case kFeatureGivePlayerPickup:
        if (const auto* give = Own<dc::tGivePlayerPickupFeature>(definition))
            return make.template operator()<GivePlayerPickupFeature>(controller, give);
        return nullptr;
    // Types without a class were already turned away above, so this is reached only when
    // FeatureFactory_Builds lists a type that has no case here.
    default:
        return nullptr;
    }
}

} // namespace pickup
