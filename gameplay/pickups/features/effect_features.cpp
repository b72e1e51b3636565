/*
 * Plays effect lists, screen effects and rumbles for a pickup's holder. The effect list may have
 * to wait: Activate plays it if the named throwables are already there, otherwise Update asks
 * again each time until it has started, and Deactivate or the destructor stops the handles kept.
 * The screen effect and the rumble each fill a blend target, start it with parameters that are
 * neutral but for the definition's own, and keep the returned id as key; the screen effect needs
 * it to stop a blend that is held without end.
 */
#include "gameplay/pickups/features/effect_features.h"

#include "core/system/debug_output.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/seams.h"
#include "gameplay/pickups/pickups_host.h"
#include "render/fx/blend/fx_blend.h"
#include "render/fx/blend/fx_blend_entry.h"

#include <climits>
#include <cstring>

namespace pickup {

namespace {

// Shared by all features here, so one long list is logged and later ones are not.
bool g_loggedLongList = false;

goSoldier* HolderOf(const goCreatureController* controller) {
    return controller != nullptr ? controller->creature : nullptr;
}

wadContext* PackageOf(goSoldier* holder) {
    return holder != nullptr && holder->gameObject != nullptr
               ? goGameObject_GetPackageContext(holder->gameObject)
               : nullptr;
}

// Without an installed resolver the answer is null, and then neither an effect list on Activate
// nor a screen effect starts.
wadContext* SpawnPackage(int32_t code, goSoldier* holder, wadContext* given) {
    const goSpawnWadResolver resolve = goAttachmentSet_SpawnWadResolver();
    return resolve != nullptr ? resolve(code, holder, given) : nullptr;
}

/// The effect list's entries as they lie in the definition's package; none when it does not.
dc::tPlayFX* const* EntriesOf(const dc::tPlayFxFeature* definition, uint32_t* count) {
    *count = 0;
    const WadDataView view = Pickups_ViewOf(definition);
    const auto* effects =
        definition->Effects != nullptr ? view.Record<dc::tPlayFXList>(definition->Effects) : nullptr;
    // The elements are pointers in their turn, so a caller has to pass each one through the view's
    // Record before reading it.
    return effects != nullptr ? view.Elements(effects->List, count) : nullptr;
}

/// Parameters that change nothing of the effect's own: no tween, duration or priority given.
dc::tActionEffect NeutralParameters() {
    dc::tActionEffect parameters{};
    parameters.TweenIn.Time = -1.0f;
    parameters.TweenOut.Time = -1.0f;
    parameters.Duration = -1.0f;
    parameters.Weight = 1.0f;
    parameters.Priority = INT_MIN + 1;
    return parameters;
}

} // namespace

// An empty list is ready at once, and so is one whose entries name no throwable, even without an
// attachment system. One missing throwable holds back the whole list.
bool PlayFx_IsReady(goSoldier* holder, const dc::tPlayFxFeature* definition) {
    if (holder == nullptr) return false;
    uint32_t count = 0;
    dc::tPlayFX* const* entries = EntriesOf(definition, &count);
    const auto* system = static_cast<const attachment::AttachmentSystem*>(holder->attachmentSystem);
    const WadDataView view = Pickups_ViewOf(definition);
    for (uint32_t i = 0; i < count; ++i) {
        const dc::tPlayFX* entry = view.Record<dc::tPlayFX>(entries[i]);
        if (entry == nullptr || entry->AttachName == 0) continue;
        if (system == nullptr || system->FindThrowableByName(entry->AttachName) == nullptr) return false;
    }
    return true;
}

PlayFxFeature::PlayFxFeature(goCreatureController* controller_, const dc::tPlayFxFeature* definition_)
    : controller(controller_), definition(definition_) {}

PlayFxFeature::~PlayFxFeature() {
    StopAll();
}

void PlayFxFeature::PlayRemaining(goSoldier* holder) {
    uint32_t count = 0;
    dc::tPlayFX* const* entries = EntriesOf(definition, &count);
    const WadDataView view = Pickups_ViewOf(definition);
    if (count > uint32_t(fxPlayHandleList::kCapacity) && !g_loggedLongList) {
        g_loggedLongList = true;
        tb::DebugPrintf("Pickups: an effect list of %u entries plays its first %d\n", count,
                        fxPlayHandleList::kCapacity);
    }
    wadContext* owner = PackageOf(holder);
    while (list.count < fxPlayHandleList::kCapacity && uint32_t(list.count) < count) {
        const dc::tPlayFX* entry = view.Record<dc::tPlayFX>(entries[list.count]);
        uint64_t& handle = list.handles[list.count];
        handle = 0;
        if (entry != nullptr) fxPlayHandle_PlayOnGameObject(&handle, holder->gameObject, entry, owner);
        // Counts an entry that could not be read too, with handle 0; otherwise the loop would stay
        // on it forever.
        ++list.count;
    }
    // Set for an empty list as well, so Update stops asking.
    started = true;
}

void PlayFxFeature::StopAll() {
    for (int32_t i = 0; i < list.count && i < fxPlayHandleList::kCapacity; ++i)
        fxPlayHandle_StopWord(&list.handles[i]);
    // Zeroes the count too: the destructor after a Deactivate finds nothing to stop, and the next
    // Activate begins at entry 0.
    std::memset(&list, 0, sizeof(list));
}

bool PlayFxFeature::Activate() {
    goSoldier* holder = HolderOf(controller);
    if (holder != nullptr && SpawnPackage(definition->Heap, holder, PackageOf(holder)) != nullptr &&
        PlayFx_IsReady(holder, definition))
        PlayRemaining(holder);
    return true;
}

bool PlayFxFeature::Deactivate() {
    StopAll();
    return true;
}

int32_t PlayFxFeature::Update(int32_t) {
    goSoldier* holder = HolderOf(controller);
    if (!started && PlayFx_IsReady(holder, definition)) PlayRemaining(holder);
    return 1;
}

PlayScreenFxFeature::PlayScreenFxFeature(goCreatureController* controller_,
                                         const dc::tPlayScreenFxFeature* definition_)
    : controller(controller_), definition(definition_) {}

bool PlayScreenFxFeature::Activate() {
    goSoldier* holder = HolderOf(controller);
    wadContext* package = SpawnPackage(definition->Heap, holder, nullptr);
    const char* name =
        definition->Name != nullptr ? Pickups_ViewOf(definition).Text(definition->Name) : nullptr;
    if (package == nullptr || name == nullptr || name[0] == '\0') return true;
    fxBlenderTarget target;
    target.Init(name, nullptr, nullptr, holder != nullptr ? holder->gameObject : nullptr, package, nullptr);
    dc::tActionEffect parameters = NeutralParameters();
    parameters.TweenIn = definition->ApplyTween;
    parameters.TweenOut = definition->RemoveTween;
    // If the start leaves this at 0, Deactivate skips its stop.
    fxBlendId id = 0;
    fxBlend_Start(&id, target, kHold_Forever, &parameters, 0, kScreenFxOwnerKind);
    key = id;
    return true;
}

bool PlayScreenFxFeature::Deactivate() {
    // Each instance fades with the tween-out it was started with.
    if (key != 0) fxBlend_Stop(key, nullptr);
    return true;
}

TriggerRumbleFeature::TriggerRumbleFeature(const dc::tTriggerRumbleFeature* definition_, goSoldier* creature_)
    : definition(definition_), creature(creature_) {}

bool TriggerRumbleFeature::Activate() {
    const auto* effect = definition->Effect != nullptr
                             ? Pickups_ViewOf(definition).Record<dc::tEffectParm>(definition->Effect)
                             : nullptr;
    if (effect == nullptr) return true;
    fxBlenderTarget target;
    // The target settles the package: the object's, the effect's, or the one depending on the other.
    target.Init(nullptr, effect, nullptr, creature != nullptr ? creature->gameObject : nullptr, nullptr,
                nullptr);
    dc::tActionEffect parameters = NeutralParameters();
    parameters.Duration = definition->Duration;
    fxBlendId id = 0;
    fxBlend_Start(&id, target, kHold_Timed, &parameters, 0, kRumbleOwnerKind);
    // Needs the id, so it follows the start; with 0 there is no blend to add weight to.
    if (id != 0) fxBlend_AddWeight(id, definition->Weight);
    key = id;
    return true;
}

} // namespace pickup
