// A soldier's availability flags, their options and deferred clears, and the hiding and showing
// that follow a change.
#include "core/system/debug_output.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/soldier/go_soldier_status.h"
#include "resources/wad_context.h"
#include "resources/wad_data_view.h"

namespace {

// Tracks which availability flags are raised on a soldier and, for each option, a mask of the
// flags that permit it. Every change follows one order: ask IsAvailable for the visible option,
// alter the bits, then pass the earlier answer to ApplyAvailability, which hides or shows the
// creature on a difference. The configuration's name list decides how many flags count and which
// clears are deferred. Deferred clears are counted down by TickAvailabilityDelays, or completed at
// once when a flag is next set. The setting and clearing calls refuse an index out of range with a
// logged line.
bool ValidFlag(int32_t flag, const char* operation) {
    if (flag >= 0 && flag < kAvailabilityFlagCount) return true;
    tb::DebugPrintf("goSoldier::%s: availability flag %d is not one of the %d; refused\n", operation, flag,
                    kAvailabilityFlagCount);
    return false;
}

// The configuration's name hashes where they lie in its package.
const uint64_t* ConfigEntries(const dc::tAvailabilityGlobalConfig* config, uint32_t* count) {
    *count = 0;
    // A missing configuration and an empty name list look the same to callers: null with a count
    // of 0.
    if (config == nullptr || config->RequestTypeNames.Count() == 0) return nullptr;
    return Creature_DataView(config).Elements(config->RequestTypeNames, count);
}

bool IsPlayers(const goSoldier* creature) {
    goCreatureController* controller = creature->GetController();
    return controller != nullptr && controller->AsPlayer() != nullptr;
}

} // namespace

const dc::tAvailabilityGlobalConfig* GetAvailabilityConfig(wadContext* context) {
    const void* found = Wad_FindAsset(kAvailabilityConfigHash, context, kAvailabilityConfigType);
    return found != nullptr ? Creature_DataView(found).Record<dc::tAvailabilityGlobalConfig>(found) : nullptr;
}

bool goSoldier::HasAvailabilityFlag(int32_t flag) const {
    // The range test comes first, so a bad index answers false and never reaches the shift.
    return flag >= 0 && flag < kAvailabilityFlagCount && (availabilityFlags & (1u << flag)) != 0;
}

bool goSoldier::TestAvailabilityOption(int32_t flag, int32_t option) const {
    // A flag that isn't raised restricts nothing. With a raised flag, an option out of range
    // counts as not permitted.
    if (!HasAvailabilityFlag(flag)) return true;
    return option >= 0 && option < kAvailabilityOptionCount &&
           (availabilityOptions[option] & (1u << flag)) != 0;
}

bool goSoldier::IsAvailable(int32_t option) const {
    if (availabilityFlags == 0) return true;
    const dc::tAvailabilityGlobalConfig* config = GetAvailabilityConfig(objectDataContext);
    // Without a configuration nothing is restricted, even with flags raised.
    if (config == nullptr) return true;
    uint32_t count = 0;
    ConfigEntries(config, &count);
    const uint32_t listed =
        count < uint32_t(kAvailabilityFlagCount) ? count : uint32_t(kAvailabilityFlagCount);
    // The lowest raised flag decides alone: with flags 1 and 3 up, flag 1's options give the
    // answer and flag 3 is not consulted.
    for (uint32_t i = 0; i < listed; ++i)
        if ((availabilityFlags & (1u << i)) != 0) return TestAvailabilityOption(int32_t(i), option);
    return false; // only flags beyond the configuration are raised
}

int32_t goSoldier::FindAvailabilityIndex(uint64_t nameHash) const {
    uint32_t count = 0;
    const uint64_t* names = ConfigEntries(GetAvailabilityConfig(objectDataContext), &count);
    // Duplicate names resolve to the lowest index.
    for (uint32_t i = 0; i < count && names != nullptr; ++i)
        if (names[i] == nameHash) return int32_t(i);
    return -1;
}

void goSoldier::ApplyAvailability(bool before) {
    const SoldierStatusHooks& hooks = SoldierStatusHooks_Installed();
    // Posted on every call, before the comparison below, so listeners also hear of changes that
    // leave visibility alone.
    if (hooks.postAvailabilityEvent != nullptr) hooks.postAvailabilityEvent(this, IsPlayers(this));
    const bool now = IsAvailable(kAvailabilityVisibleOption);
    if (now == before) return;
    // This bit records that the hiding was done here, so a creature hidden for another reason
    // isn't shown by accident.
    const bool hidden = (stateWord & kCreatureStateAvailabilityHidden) != 0;
    if (now) {
        // Available again: shown only when this mechanism hid it.
        if (!hidden) return;
        // The bit changes before the hook runs and whether or not a hook is installed. The hook is
        // also told whether interactions are still allowed.
        stateWord &= ~kCreatureStateAvailabilityHidden;
        if (hooks.showForAvailability != nullptr)
            hooks.showForAvailability(this, (stateWord & kCreatureStateNoInteractions) == 0);
    } else if (!hidden) {
        stateWord |= kCreatureStateAvailabilityHidden;
        if (hooks.hideForAvailability != nullptr) hooks.hideForAvailability(this);
    }
}

void goSoldier::SetAvailabilityFlag(int32_t flag, bool option0, bool option1, bool option2, bool option3,
                                    bool option4) {
    if (!ValidFlag(flag, "SetAvailabilityFlag")) return;
    // Pending clears finish first, each with its own before and after. Otherwise an old countdown
    // on this same flag would later take down the flag raised now.
    for (int32_t i = 0; i < kAvailabilityFlagCount; ++i) {
        if (availabilityDelays[i] == 0) continue;
        const bool was = IsAvailable(kAvailabilityVisibleOption);
        availabilityFlags &= ~(1u << i);
        availabilityDelays[i] = 0;
        ApplyAvailability(was);
    }
    // Taken after the pending clears, so the comparison covers this flag's change alone.
    const bool before = IsAvailable(kAvailabilityVisibleOption);
    const uint32_t bit = 1u << flag;
    availabilityFlags |= bit;
    const bool options[kAvailabilityOptionCount] = {option0, option1, option2, option3, option4};
    // The options are replaced, not merged: false removes the permission left by an earlier call.
    // For flag 2 the bit is 4, set or cleared in each option's mask.
    for (int32_t k = 0; k < kAvailabilityOptionCount; ++k)
        availabilityOptions[k] = options[k] ? availabilityOptions[k] | bit : availabilityOptions[k] & ~bit;
    ApplyAvailability(before);
}

void goSoldier::ClearAvailabilityBit(int32_t flag) {
    if (!ValidFlag(flag, "ClearAvailabilityBit")) return;
    const bool before = IsAvailable(kAvailabilityVisibleOption);
    // The option masks keep their bits; they have no effect while the flag is down, and
    // SetAvailabilityFlag rewrites them.
    availabilityFlags &= ~(1u << flag);
    ApplyAvailability(before);
}

void goSoldier::ClearAvailabilityFlag(int32_t flag) {
    if (!ValidFlag(flag, "ClearAvailabilityFlag")) return;
    // The first clear of an interaction or context-action flag starts the countdown and leaves the
    // flag raised. A second clear during the countdown falls through and takes it down at once.
    if (HasAvailabilityFlag(flag) && availabilityDelays[flag] == 0) {
        uint32_t count = 0;
        const uint64_t* names = ConfigEntries(GetAvailabilityConfig(objectDataContext), &count);
        if (names != nullptr && uint32_t(flag) < count &&
            (names[flag] == kAvailabilityOnInteraction || names[flag] == kAvailabilityContextAction)) {
            availabilityDelays[flag] = kAvailabilityClearDelay;
            return;
        }
    }
    availabilityDelays[flag] = 0;
    ClearAvailabilityBit(flag);
}

void goSoldier::TickAvailabilityDelays() {
    for (int32_t i = 0; i < kAvailabilityFlagCount; ++i) {
        // Zero means no countdown. A delay of 3 goes to 2, then 1, and the flag is cleared on the
        // third tick.
        if (availabilityDelays[i] == 0 || --availabilityDelays[i] != 0) continue;
        // ClearAvailabilityFlag would not do here: with the delay back at 0 and the flag still
        // raised, it would start the countdown again.
        ClearAvailabilityBit(i);
    }
}
