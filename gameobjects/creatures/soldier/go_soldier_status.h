// A soldier's availability and hot effects.
//
// Availability: scripts and the creature's own logic make a creature unavailable for several
// reasons at once, each one of 32 flags whose order and names come from the package's
// "BL_AVAILABILTIY_CONFIG" asset (type 846, spelled so: a list of name hashes in priority order).
// The first raised flag in that order decides whether the creature is available for an option;
// a change of the flags re-applies availability, hiding or showing the creature. Clearing a flag
// named "onInteraction" or "ContextAction" waits 15 creature updates.
//
// Hot effects: while the player's targeting keeps one of the creature's hot spots hot, the
// effects its tuning lists for that hot-spot handle are spawned (once) and attached to joints of
// its skeleton; on the first cold frame they fade out, and each is released once its effect
// clients are done. 12 slots per creature; the destructor releases them all.
//
// What these need beyond the game-object core (the interface's event, entity interactions, the
// creature's own enable and visibility, the player refresh, effect intensities, skeleton joints)
// comes through SoldierStatusHooks, which the app installs. Main thread.
//
//   soldier->SetAvailabilityFlag(3, false, false, true, false, false);   // hidden unless option 2
//   soldier->hotRequest = 1; soldier->hotHandle = handle;                // each frame it is hot
//   HotEffects_Update(soldier);
#pragma once

#include "core/text/string_hash.h"

#include <cstdint>

class goSoldier;
class goGameObject;
class goClient;
class wadContext;
namespace dc {
struct tAvailabilityGlobalConfig;
struct tPartFXMap;
} // namespace dc

// Availability.
constexpr int32_t kAvailabilityFlagCount = 32;
constexpr int32_t kAvailabilityOptionCount = 5;
/// The option whose availability hides and shows the creature.
constexpr int32_t kAvailabilityVisibleOption = 2;
/// Updates a deferred clear waits.
constexpr uint8_t kAvailabilityClearDelay = 15;
constexpr int32_t kAvailabilityConfigType = 846;
constexpr const char* kAvailabilityConfigName = "BL_AVAILABILTIY_CONFIG";
constexpr uint64_t kAvailabilityConfigHash = StringHash64NoCase(kAvailabilityConfigName);
constexpr uint64_t kAvailabilityOnInteraction = StringHash64NoCase("onInteraction");
constexpr uint64_t kAvailabilityContextAction = StringHash64NoCase("ContextAction");
/// The creature's state-word bit: hidden by its availability.
constexpr uint32_t kCreatureStateAvailabilityHidden = 1u << 24;
/// State-word bits that keep entity interactions off when the creature shows again.
constexpr uint32_t kCreatureStateNoInteractions = 0x180000;
/// The interface event of a change of the availability flags.
constexpr int32_t kUiEvtAvailability = 10127;

/// The configuration asset of the data context (null: the current package); null when there is
/// none or it does not lie in its package.
const dc::tAvailabilityGlobalConfig* GetAvailabilityConfig(wadContext* context);

// Hot effects.
constexpr int32_t kHotEffectSlots = 12;
constexpr uint8_t kHotSlotFree = 0;
constexpr uint8_t kHotSlotFading = 1;
constexpr uint8_t kHotSlotShown = 2;
/// Effect-client sub-kinds: the intensity an effect monitor drives, the activity a fade waits on.
constexpr uint32_t kEffectSubKindIntensity = 0;
constexpr uint32_t kEffectSubKindFade = 3;

struct HotEffectSlot {
    const dc::tPartFXMap* descriptor;
    goGameObject* object;
    uint8_t state; // kHotSlot*
};

/// What availability and hot effects need beyond the game-object core; a null entry does
/// nothing and answers the neutral value beside it.
struct SoldierStatusHooks {
    /// The interface event kUiEvtAvailability with the creature's object and whether it is the
    /// player's.
    void (*postAvailabilityEvent)(goSoldier* creature, bool isPlayer);
    /// Shown again: the object, the creature and its children visible, entity interactions back
    /// (unless interactions is false), bit 0 of the attached interaction record, the player
    /// refreshed when it is the player's.
    void (*showForAvailability)(goSoldier* creature, bool interactions);
    /// Hidden: the object, the creature disabled, its entity interactions off.
    void (*hideForAvailability)(goSoldier* creature);
    /// The skeleton's world matrices marked dirty.
    void (*markSkeletonDirty)(goSoldier* creature);
    /// The first joint of the object's skeleton with the name hash; -1 (none).
    int32_t (*findJoint)(goGameObject* object, uint64_t jointHash);
    /// Sets an effect client's intensity.
    void (*setEffectIntensity)(goClient* effect, float intensity);
    /// Whether an effect client is active; false.
    bool (*effectActive)(const goClient* effect);
};
void SoldierStatusHooks_Install(const SoldierStatusHooks* hooks);
const SoldierStatusHooks& SoldierStatusHooks_Installed();

/// The half float's bits moved into a float's and rebased by 2^112 (not IEEE-correct for
/// infinities and NaNs, which become large finite values).
float HotEffects_HalfToFloat(uint16_t half);
/// The per-frame step of a creature's hot effects.
void HotEffects_Update(goSoldier* creature);
/// Spawns the descriptor into the first free slot of 12 (the package context current for the
/// spawn when given); the slot index, or -1.
int32_t HotEffects_Spawn(HotEffectSlot* slots, goGameObject* creatureObject, wadContext* package,
                         const dc::tPartFXMap* descriptor);
/// The effect object from its template, attached to the joint (0 when missing) at the scale;
/// null when there is no such template or no object.
goGameObject* HotEffects_SpawnObject(goGameObject* creatureObject, const char* templateName,
                                     const float scale[3], uint64_t jointHash);
/// Every shown slot of the descriptor starts fading.
void HotEffects_FadeOutDescriptor(HotEffectSlot* slots, const dc::tPartFXMap* descriptor);
/// Slot i is fading and none of its object's fade-kind effect clients is active.
bool HotEffects_IsFadeDone(const HotEffectSlot* slots, int32_t i);
/// Every non-free slot's object released and the slot cleared.
void HotEffects_ReleaseAll(HotEffectSlot* slots);
void HotEffects_ReleaseSlot(HotEffectSlot* slots, int32_t i);
void HotEffects_ReleaseFinished(HotEffectSlot* slots);
/// Every slot whose object came from the template released.
void HotEffects_ReleaseTemplate(HotEffectSlot* slots, const char* templateName);
void HotEffects_FadeOutSlot(HotEffectSlot* slots, int32_t i);
void HotEffects_FadeOutObject(HotEffectSlot* slots, const goGameObject* object);
void HotEffects_FadeOutAll(HotEffectSlot* slots);
int32_t HotEffects_FirstFree(const HotEffectSlot* slots);
bool HotEffects_IsFading(const HotEffectSlot* slots, const goGameObject* object);
/// Every slot free, or fading with its fade finished.
bool HotEffects_AllIdle(const HotEffectSlot* slots);
