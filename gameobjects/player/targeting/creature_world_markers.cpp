/*
 * Keeps the markers over creatures and the player's targeted facts in step with the game state.
 * Each update first decides whether an entry should exist, then adds, fades or removes it through
 * the installed hooks, and records the outcome on the creature so that a later update acts on the
 * difference. The settings block is shared by these decisions, and the lock-on animations play on
 * the health bar's entry, so the lock-on mark depends on the bar being there. The player's updates
 * walk the whole soldier list, which also clears marks from creatures that are no longer the
 * target.
 */
#include "gameobjects/player/targeting/creature_world_markers.h"

#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/creature_hostility.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/go_world_prompt.h"
#include "gameobjects/creatures/moves/ms_meter.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/go_blackboard_map.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/player/player_seams.h"
#include "gameobjects/player/targeting/player_targeting.h"
#include "gameobjects/player/targeting/targeting_internal.h"

#include <cstring>

namespace {

// Starts with null hooks. The wrappers below test each one and answer null or false, so without
// hooks no marker is made and no caller has to check.
constinit MarkerElementHooks g_markerHooks{};
MarkerSettings g_markerSettings;

// The hash ignores case. The key functions keep their result in a local static, so each name is
// hashed once, on first use.
uint64_t MarkerHash(const char* name) {
    return StringHash64NoCase(name);
}
uint64_t ZeroJoint() {
    static const uint64_t h = MarkerHash("ZeroJoint");
    return h;
}
uint64_t BackJoint() {
    static const uint64_t h = MarkerHash("JOBack3");
    return h;
}
uint64_t TargetOn() {
    static const uint64_t h = MarkerHash("target_ON");
    return h;
}
uint64_t TargetOff() {
    static const uint64_t h = MarkerHash("target_OFF");
    return h;
}
void* ElementOf(goSoldier* s) {
    return g_markerHooks.element != nullptr ? g_markerHooks.element(s) : nullptr;
}
void* Find(void* element, uint64_t key) {
    return g_markerHooks.findEntry != nullptr ? g_markerHooks.findEntry(element, key) : nullptr;
}
void* Add(void* element, uint64_t key, uint64_t joint) {
    return g_markerHooks.addEntry != nullptr ? g_markerHooks.addEntry(element, key, joint) : nullptr;
}
void RemoveNow(void* element, uint64_t key) {
    if (g_markerHooks.removeEntries != nullptr) g_markerHooks.removeEntries(element, key);
}
// Removed at once with the immediate-removal flag or a negative fade value, else faded out.
void RemoveOrFade(void* element, uint64_t key) {
    void* entry = Find(element, key);
    if (entry == nullptr) return;
    // Without a fade value hook the value reads 0, which asks for a fade; without a fade hook the
    // entry is removed instead, so it cannot be left showing.
    const float fade = g_markerHooks.fadeValue != nullptr ? g_markerHooks.fadeValue(entry) : 0.0f;
    if (g_markerSettings.immediateRemoval != 0 || fade < 0.0f || g_markerHooks.fadeEntry == nullptr)
        RemoveNow(element, key);
    else
        g_markerHooks.fadeEntry(element, key);
}
// The animation plays on the health bar's entry, not on the lock-on entry, so this is false while
// the creature has no bar.
bool PlayOn(void* element, uint64_t animation) {
    void* bar = Find(element, MarkerKey_HealthBar());
    return bar != nullptr && g_markerHooks.playAnimation != nullptr &&
           g_markerHooks.playAnimation(bar, animation);
}
bool PlayerDriven(const goSoldier* s) {
    return s->brain != nullptr && s->brain->AsPlayer() != nullptr;
}
// Option 0 refuses and 2 depends on the HUD having been woken lately: an idle time of 3.4 seconds
// passes, 3.5 does not. Other values always pass.
bool OptionAllows(uint8_t option) {
    if (option == 0) return false;
    return !(option == 2 && g_markerSettings.hudIdleTime >= kMarkerShowSeconds);
}
goSoldier* PlayerCreature() {
    return g_player != nullptr ? g_player->creature : nullptr;
}

} // namespace

void MarkerElementHooks_Install(const MarkerElementHooks* hooks) {
    g_markerHooks = hooks != nullptr ? *hooks : MarkerElementHooks{};
}

MarkerSettings& Marker_Settings() {
    return g_markerSettings;
}
void MarkersForceShowBegin() {
    ++g_markerSettings.forceShow;
}
void MarkersForceShowEnd() {
    // Begin and End calls nest as a count. The count stops at 0, so an End without its Begin
    // cannot cancel a later Begin.
    if (g_markerSettings.forceShow > 0) --g_markerSettings.forceShow;
}
void MarkersForceHideBegin() {
    ++g_markerSettings.forceHide;
}
void MarkersForceHideEnd() {
    if (g_markerSettings.forceHide > 0) --g_markerSettings.forceHide;
}

uint64_t MarkerKey_HealthBar() {
    static const uint64_t h = MarkerHash("ENEMY_HEALTH_BAR");
    return h;
}
uint64_t MarkerKey_LockOn() {
    static const uint64_t h = MarkerHash("TARGETING_LOCK_ON");
    return h;
}
uint64_t MarkerKey_Prompt() {
    static const uint64_t h = MarkerHash("ENEMY_INTERACT_PROMPT");
    return h;
}

const char* MarkerPrompt_GlyphName(bool keyboardMouse, bool genericPad) {
    struct Choice {
        int32_t action;
        const char* generic;
        const char* console;
    };
    static constexpr Choice kInteract{10, "RS", "R3"}, kCross{6, "genA", "cross"},
        kCircle{5, "genB", "circle"};
    // The prompt mode is tested before the layout, so the layout matters only from mode 1 upwards.
    // A keyboard then wins over either kind of pad.
    const Choice& c = g_markerSettings.promptMode < 1
                          ? kInteract
                          : (g_markerSettings.confirmLayout == 1 ? kCross : kCircle);
    if (keyboardMouse) return GetActionKeyGlyphName(c.action, true);
    return genericPad ? c.generic : c.console;
}

void goSoldier_ShowMarkerFor(goSoldier* creature) {
    // Restarts the full 3.5 seconds rather than adding to what is left; the health bar test shows
    // the bar while this timer is above 0.
    if (creature != nullptr) creature->markerTimer = kMarkerShowSeconds;
}

void goSoldier_SetMarkerKey(goSoldier* creature, uint64_t key) {
    // The entry the meter markers are grouped under. With key 0, or a key that has no entry on the
    // element, they go under the health bar.
    if (creature != nullptr) creature->healthBar.statusIconParent = key;
}

bool goSoldier_ShouldShowHealthBar(goSoldier* creature) {
    const MarkerSettings& g = g_markerSettings;
    if (g.suppress != 0 || g.hudFlag != 0 || g.hudMode != 1) return false;
    if (!OptionAllows(g.optionA)) return false;
    const dc::tSoldier* data = creature->SoldierRecord();
    if (data == nullptr || data->DisplayBasicHealthBar == 0) return false;
    if (creature->IsDeadOrDying()) return false;
    // Tested before the force counters, so forcing the bars on cannot put one over the player's
    // own creature, nor over a dead one, refused just above.
    if (PlayerDriven(creature) || creature == PlayerCreature()) return false;
    // Show beats hide, the global counters before the creature's own.
    if (g.forceShow > 0) return true;
    if (g.forceHide > 0) return false;
    if (creature->healthBar.forceShow > 0) return true;
    if (creature->healthBar.forceHide > 0) return false;
    // With no player there is no target to single out, so a creature that got this far shows its
    // bar.
    if (g_player == nullptr) return true;
    return creature == Player_TargetCreature(g_player) || creature->markerTimer > 0.0f;
}

bool goSoldier_ShouldShowMeterMarker(goSoldier* creature, void* element, uint64_t meterKey,
                                     uint64_t parentKey) {
    if (creature->IsDeadOrDying() || g_markerSettings.suppress != 0) return false;
    // The option depends on who drives the creature: optionB for the player's, optionA for the
    // others.
    if (!OptionAllows(PlayerDriven(creature) ? g_markerSettings.optionB : g_markerSettings.optionA))
        return false;
    // A meter is drawn as part of its parent's group, so without the parent entry there is nothing
    // to join. An empty meter, at 0, is not shown either.
    if (Find(element, parentKey) == nullptr) return false;
    const ms::CreatureMeter* meter = creature->FindMeter(meterKey);
    return meter != nullptr && meter->definition != nullptr && meter->value > 0.0f;
}

void goSoldier_UpdateMeterMarker(goSoldier* creature, void* element, uint64_t entryKey, uint64_t meterKey,
                                 uint64_t parentKey) {
    if (goSoldier_ShouldShowMeterMarker(creature, element, meterKey, parentKey)) {
        // Runs on each update while the meter shows, so the entry joins the current parent's group
        // even when the parent key has changed since.
        if (Add(element, entryKey, 0) != nullptr && g_markerHooks.groupEntry != nullptr)
            g_markerHooks.groupEntry(element, entryKey, parentKey);
        return;
    }
    RemoveOrFade(element, entryKey);
}

void goSoldier_UpdateWorldMarkerNow(goSoldier* creature) {
    void* element = ElementOf(creature);
    if (element == nullptr) return;
    // The health bar is settled before the meters, which may be grouped under it in this same
    // call.
    if (goSoldier_ShouldShowHealthBar(creature)) {
        // markerShown is set only when the entry was made, so a full element is tried again on the
        // next update.
        if (creature->markerShown == 0 && Add(element, MarkerKey_HealthBar(), ZeroJoint()) != nullptr)
            creature->markerShown = 1;
    } else if (creature->markerShown != 0) {
        RemoveOrFade(element, MarkerKey_HealthBar());
        // Cleared even when the entry only fades, so a bar wanted again during the fade goes
        // through Add, which shows it again.
        creature->markerShown = 0;
    }
    const uint64_t own = creature->healthBar.statusIconParent;
    const uint64_t parent = own != 0 && Find(element, own) != nullptr ? own : MarkerKey_HealthBar();
    // The limit of 8 is the size of the meterMarkers array and holds whatever count the settings
    // carry.
    for (int32_t i = 0; i < g_markerSettings.meterMarkerCount && i < 8; ++i)
        goSoldier_UpdateMeterMarker(creature, element, g_markerSettings.meterMarkers[i].entryKey,
                                    g_markerSettings.meterMarkers[i].meterKey, parent);
}

void goSoldier_ShowLockOnMarker(goSoldier* creature, int32_t kind) {
    void* element = ElementOf(creature);
    CreatureTargetingState& t = creature->targeting;
    // One is added because state 0 means no marker: kind 0 is stored as 1, kind 1 as 2.
    const auto wanted = static_cast<uint32_t>(kind + 1);
    if (element == nullptr || t.lockOnState == wanted) return;
    // The state is stored only if the animation played, so a creature without a health bar is
    // tried again on later calls.
    if (t.lockOnState == 0 && PlayOn(element, TargetOn())) t.lockOnState = wanted;
    if (kind == 1)
        (void)Add(element, MarkerKey_LockOn(), BackJoint());
    else
        RemoveNow(element, MarkerKey_LockOn());
    // A change of kind takes two calls. From state 1 to kind 1 (wanted 2), the first call adds the
    // entry and drops the state to 0; the second plays the animation and stores 2.
    if (t.lockOnState != wanted) t.lockOnState = 0;
}

void goSoldier_HideLockOnMarker(goSoldier* creature) {
    void* element = ElementOf(creature);
    if (element == nullptr) return;
    // Removed whatever the state says, because the show function can add this entry while the
    // state stays 0 for want of a health bar.
    RemoveNow(element, MarkerKey_LockOn());
    if (creature->targeting.lockOnState != 0) {
        (void)PlayOn(element, TargetOff());
        creature->targeting.lockOnState = 0;
    }
}

void goSoldier_ShowInteractPrompt(goSoldier* creature) {
    void* element = ElementOf(creature);
    if (element == nullptr) return;
    if (creature->targeting.promptShown == 0) {
        if (Add(element, MarkerKey_Prompt(), ZeroJoint()) == nullptr) return;
        creature->targeting.promptShown = 1;
    }
    // Refreshed on each call and not only when the entry is made, so the glyph follows a change of
    // pad while the prompt stays up.
    if (g_markerHooks.refreshGlyph != nullptr) g_markerHooks.refreshGlyph(element, MarkerKey_Prompt());
}

void goSoldier_HideInteractPrompt(goSoldier* creature) {
    void* element = ElementOf(creature);
    if (element == nullptr || creature->targeting.promptShown == 0) return;
    // In a paused menu the prompt goes at once instead of fading.
    if (g_markerSettings.pausedInMenu != 0)
        RemoveNow(element, MarkerKey_Prompt());
    else
        RemoveOrFade(element, MarkerKey_Prompt());
    creature->targeting.promptShown = 0;
}

bool CinematicMode_IsOff() {
    return g_markerSettings.cinematic == 0 && !PlayerSeam_CinematicActive();
}

bool EnemyPrompts_AreAllowed() {
    const MarkerSettings& g = g_markerSettings;
    // Prompts need combat state 1 with no override and no cinematic, whatever the player's prompt
    // setting is.
    if (!CinematicMode_IsOff() || g.combatOverride != 0 || g.combatState != 1) return false;
    return g.enemyPromptSetting == 1 || (g.enemyPromptSetting == 2 && g.hudIdleTime < kMarkerShowSeconds);
}

void Player_UpdateEnemyPrompts(goPlayer* player) {
    const bool allowed = EnemyPrompts_AreAllowed();
    // Stays null when prompts are not allowed or no target is found, and the loop below then hides
    // the prompt on every creature in the list.
    goSoldier* promptTarget = nullptr;
    if (allowed && player != nullptr && player->creature != nullptr &&
        player->creature->moveSystem != nullptr) {
        const TargetingHooks& h = TargetingHooks_Installed();
        int32_t point = player->creature->moveSystem->target.parameter;
        if (h.evaluateAutoTarget != nullptr) {
            // The hook receives a block with just the kept handle filled in; the other fields have
            // their defaults, so it cannot count on candidates there.
            AutoTargetJob block{};
            block.keepHandle = player->creature->moveSystem->target.handle;
            promptTarget = TypedHandle_GetSoldier(h.evaluateAutoTarget(block, &point));
        } else {
            promptTarget = TypedHandle_GetSoldier(Player_ChooseTargetNow(player, &point));
        }
    }
    for (goSoldier* s = SoldierList_First(); s != nullptr; s = SoldierList_Next(s)) {
        if (allowed && s == promptTarget)
            goSoldier_ShowInteractPrompt(s);
        else
            goSoldier_HideInteractPrompt(s);
    }
}

void Player_UpdateTargetMarks(goPlayer* player) {
    goSoldier* lock = Player_TargetCreature(player);
    // A synchronised move hides the mark for as long as it lasts, though the target itself is
    // kept.
    const bool sync =
        player != nullptr && player->creature != nullptr && PlayerSeam_InSyncMove(player->creature);
    for (goSoldier* s = SoldierList_First(); s != nullptr; s = SoldierList_Next(s)) {
        if (CinematicMode_IsOff() && s == lock && !sync) {
            // lockActive serves as the marker kind, so taking or dropping a lock on the same
            // target changes the mark.
            goSoldier_ShowLockOnMarker(s, player->lockActive);
            continue;
        }
        goSoldier_HideLockOnMarker(s);
    }
}

void Player_UpdateEnemyMarks(goPlayer* player) {
    Player_UpdateEnemyPrompts(player);
    Player_UpdateTargetMarks(player);
}

bool BlackboardFact_Get(const BlackboardTable& table, uint64_t key) {
    const BlackboardValue* v = table.dictionary.Find(key);
    // A missing key and a value of another type both read false.
    return v != nullptr && BlackboardValue_Tag(*v) == kBlackboardTagBoolean && v->bytes[0] != 0;
}

void BlackboardFact_SetBool(BlackboardTable* table, uint64_t key, bool value) {
    // The value starts zeroed, so no stale bytes are stored beside the boolean. An existing entry
    // is overwritten in place, whatever its type was.
    BlackboardValue v{};
    v.bytes[0] = value ? 1 : 0;
    v.bytes[kBlackboardTagByte] = kBlackboardTagBoolean;
    if (BlackboardValue* at = table->dictionary.Find(key))
        *at = v;
    else
        table->dictionary.Insert(key, v);
}

void Player_UpdateTargetedState(goPlayer* player) {
    goSoldier* self = player != nullptr ? player->creature : nullptr;
    if (self == nullptr) return;
    const TargetingHooks& h = TargetingHooks_Installed();
    goSoldier* companion = h.companion != nullptr ? h.companion() : nullptr;
    bool targeted = false;
    bool companionTargeted = false;
    for (goSoldier* c = SoldierList_First(); c != nullptr; c = SoldierList_Next(c)) {
        // Only creatures run by an AI with a move system can count as targeting someone. The
        // hostility test below then leaves out friendly creatures that happen to aim at the
        // player.
        if (c->brain == nullptr || c->brain->AsAI() == nullptr || c->moveSystem == nullptr) continue;
        const goSoldier* t = targeting::MoveTargetCreature(c);
        if (t == self && c != self && Creature_IsHostileTo(self, c)) {
            targeted = true;
            break;
        }
        if (companion != nullptr && t == companion && c != companion && Creature_IsHostileTo(companion, c))
            companionTargeted = true;
    }
    BlackboardTable* facts = nullptr;
    // An installed hook replaces the blackboard lookup altogether, even when it returns null.
    if (h.playerFacts != nullptr) {
        facts = h.playerFacts(self);
    } else if (self->gameObject != nullptr) {
        BlackboardPair* pair = BlackboardMap_Get().Find(GameObjectId_Of(self->gameObject));
        facts = pair != nullptr ? pair->own : nullptr;
    }
    if (facts == nullptr) return;
    static const uint64_t kTargeted = MarkerHash("TargetedByEnemy");
    static const uint64_t kSonTargeted = MarkerHash("SonTargetedByEnemy");
    // The old values are read before the writes; afterwards a change could not be seen. A fact not
    // yet stored reads false, so writing a first false does not count as a change.
    const bool oldTargeted = BlackboardFact_Get(*facts, kTargeted);
    const bool oldSon = BlackboardFact_Get(*facts, kSonTargeted);
    BlackboardFact_SetBool(facts, kTargeted, targeted);
    BlackboardFact_SetBool(facts, kSonTargeted, companionTargeted);
    // Called after both facts are written, so a script that reads them from the hook finds the new
    // values. If both change, the hook is still called once.
    if ((oldTargeted != targeted || oldSon != companionTargeted) && h.levelHook != nullptr)
        h.levelHook("HandleTargetedStateChange");
}
