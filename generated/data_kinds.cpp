/*
 * Keeps a compile-time table of pooled classes and derives start-up registration and a line of
 * report text from it. A row counts as built only with both a size and a slot, and registration,
 * the report and the missing count all apply that same test. Compile-time checks guard the table's
 * length and its name ids, while DataKinds_Register checks at run time what depends on the
 * registry's current content. The report does not ask the registry: its caller passes in the
 * number DataKinds_Register returned.
 */
#include "generated/data_kinds.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/pools/named_pool_registry.h"
#include "gameobjects/creatures/ai/go_passive_ai.h"
#include "gameobjects/creatures/behaviour/bhvr_clients.h"
#include "gameobjects/creatures/go_anim_system.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_inventory.h"
#include "gameobjects/creatures/go_zad_io.h"
#include "gameobjects/creatures/machines/hfsm_machines.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/go_class_pool.h"
#include "gameobjects/go_script.h"
#include "gameobjects/kinds/go_breakable.h"
#include "gameobjects/kinds/go_chained_object.h"
#include "gameplay/pickups/concussion.h"
#include "gameplay/pickups/pickup_instance.h"
#include "gameplay/weapons/arrows/arrow.h"
#include "script/effects/orb.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <iterator>

namespace {

// Values for the rows' owner column. Registration and the report ignore that column, so moving a
// row to another owner changes only what callers of DataKinds_Rows read.
constexpr const char* kGameObjects = "Game-object core";
constexpr const char* kAnimation = "Animation blend tree and players";
constexpr const char* kEffects = "Particles, effects and environment";
constexpr const char* kMovement = "Creature movement and traversal";
constexpr const char* kWeapons = "Thrown and chained weapons";
constexpr const char* kCreatures = "Creatures, soldiers and the player";
constexpr const char* kAI = "AI, behaviours and state machines";
constexpr const char* kPickups = "Pickups, items, resources and combat";
constexpr const char* kScriptNodes = "Script-node framework and nodes";

// Size 0 and no slot: the class is not built yet.
constexpr DataKindRow kRows[] = {
    {"goGameObject::HandleList", 8, 0, nullptr, kGameObjects},
    {"bhvrHFSMClient", 8, sizeof(bhvrHFSMClient), &bhvrHFSMClient_s_kind, kAI},
    // No record of the animation code is pooled under this kind: the driver nodes use the named
    // drivers (anim/anm_named_driver.h). Left so on purpose, not waiting for an owner.
    {"CustomDriverData", 8, 0, nullptr, kAnimation, "no record to pool"},
    {"fxBoneData", 8, 0, nullptr, kEffects},
    {"CreatureTraversal", 16, 0, nullptr, kMovement},
    {"attachment::AttachmentSystem", 16, 0, nullptr, kWeapons},
    {"attachment::tSet", 16, sizeof(AttachmentList), &AttachmentList::s_kind, kWeapons},
    {"attachment::tThrowable", 16, 0, nullptr, kWeapons},
    {"CreatureLocomotion", 16, 0, nullptr, kMovement},
    {"goChainedObject", 16, sizeof(goChainedObject), &goChainedObject::s_kind, kGameObjects},
    {"goWildlife", 16, sizeof(goWildlife), &goWildlife::s_kind, kCreatures},
    {"tIOSystem", 16, sizeof(tIOSystem), &tIOSystem::s_kind, kGameObjects},
    {"goSoldier", 16, sizeof(goSoldier), &goSoldier::s_kind, kCreatures},
    {"Inventory", 16, sizeof(Inventory), &Inventory::s_kind, kAI},
    {"EnemyParamBlock", 8, 0, nullptr, kAI},
    {"ms::MoveSystem", 16, sizeof(ms::MoveSystemMutable), &ms::MoveSystemMutable::s_kind, kMovement},
    {"ms::SyncPartnerInfo", 8, 0, nullptr, kMovement},
    {"tAnimSystem", 16, sizeof(tAnimSystem), &tAnimSystem::s_kind, kCreatures},
    {"odbArrow", 16, sizeof(arrows::Impl), &Arrow_s_kind, kWeapons},
    {"hfsmBreakable", 16, sizeof(HFSM_Breakable::hfsmBreakable), &HFSM_Breakable::hfsmBreakable::s_kind, kAI},
    {"hfsmEnemy1", 16, sizeof(HFSM_Enemy1::hfsmEnemy1), &HFSM_Enemy1::hfsmEnemy1::s_kind, kAI},
    {"hfsmPlayer", 16, sizeof(HFSM_Player::hfsmPlayer), &HFSM_Player::hfsmPlayer::s_kind, kAI},
    {"hfsmReactive", 16, sizeof(HFSM_Reactive::hfsmReactive), &HFSM_Reactive::hfsmReactive::s_kind, kAI},
    {"hfsmVehicle", 16, sizeof(HFSM_Vehicle::hfsmVehicle), &HFSM_Vehicle::hfsmVehicle::s_kind, kAI},
    {"attachment::tChainedWeapon", 16, 0, nullptr, kWeapons},
    {"attachment::tHand", 16, 0, nullptr, kWeapons},
    {"tNavBank", 16, 0, nullptr, kMovement},
    {"odbOrb", kOrbBlockAlignment, kOrbBlockSize, &odbOrb::s_kind, kPickups},
    {"tFightSystem", 16, 0, nullptr, kCreatures},
    {"tHandleSystem", 16, sizeof(tHandleSystem), &tHandleSystem::s_kind, kGameObjects},
    {"ConcussionInstanceData", 16, sizeof(ConcussionInstanceData), &g_concussionInstanceKind, kPickups},
    {"tFlyingSystem", 16, sizeof(tFlyingSystem), &tFlyingSystem::s_kind, kGameObjects},
    {"CreatureStatusMeters", 16, 0, nullptr, kCreatures},
    {"AISensor_TheaterOfOperationsData", 16, 0, nullptr, kAI},
    {"FollowPointCloudMemory", 16, 0, nullptr, kAI},
    {"ms::collision::tInfo", 8, 0, nullptr, kMovement},
    {"ms::move::tMove", 16, sizeof(ms::move::tMove), &ms::move::tMove::s_kind, kMovement},
    {"pickup::Base", 16, 0, nullptr, kPickups},
    {"BroadcastReactionHitList", 8, 0, nullptr, kScriptNodes},
    {"goPassiveAI", 8, sizeof(goPassiveAI), &goPassiveAI::s_kind, kAI},
    {"goZadIO", 16, sizeof(goZadIO), &goZadIO::s_kind, kAI},
    {"tExplosive", 16, sizeof(pickup::tExplosive), &pickup::tExplosive::s_kind, kPickups},
    {"Projectile", 16, 0, nullptr, kScriptNodes},
    {"StickyBomb", 8, 0, nullptr, kScriptNodes},
    {"tFire", 16, sizeof(pickup::tFire), &pickup::tFire::s_kind, kPickups},
};
// The array takes its length from its rows, so adding or removing one means changing
// kDataKindRowCount in the header too.
static_assert(std::size(kRows) == kDataKindRowCount);
// Shows only that the table fits an empty registry. Kinds registered from elsewhere use entries as
// well, which is why DataKinds_Register still checks the count for each row.
static_assert(kDataKindRowCount <= kNamedPoolRegistrations);

// Kinds are found by their upper-cased name id: no two rows may share one.
consteval bool RowIdsDistinct() {
    // Starting j after i compares each pair once, 990 pairs for 45 rows. Ids are compared, not
    // spellings, so names that differ only in case are caught, and so are different names whose
    // hashes collide.
    for (size_t i = 0; i < std::size(kRows); ++i)
        for (size_t j = i + 1; j < std::size(kRows); ++j)
            if (StringHash64NoCase(kRows[i].name) == StringHash64NoCase(kRows[j].name)) return false;
    return true;
}
static_assert(RowIdsDistinct(), "two data kinds share an upper-cased name id");

// The run report's words, cut (and terminated) at the buffer's end.
struct Words {
    char* out;
    size_t capacity;
    // Index of the terminator, where the next text starts. After a formatting error it equals
    // capacity, which turns later appends into no-ops.
    size_t at;
};
// The format attribute lets the compiler check the arguments against the format string, as it does
// for printf.
__attribute__((format(printf, 2, 3))) void Append(Words* words, const char* format, ...) {
    // One character and its terminator need two bytes. With less room the buffer is left as it is,
    // still ended by the earlier terminator.
    if (words->at + 1 >= words->capacity) return;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(words->out + words->at, words->capacity - words->at, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text would have had, not what it wrote, hence the
    // clamp. With capacity 8 and at 0, a text of 10 characters stores 7 and a terminator and
    // returns 10; at becomes 7, and the next call returns early because 7 + 1 >= 8.
    words->at = n < 0 ? words->capacity : std::min(words->capacity - 1, words->at + static_cast<size_t>(n));
}

} // namespace

// The count is written unconditionally, so the pointer must not be null. The rows are static
// constants: the result stays valid for the whole run and is not to be freed.
const DataKindRow* DataKinds_Rows(size_t* count) {
    *count = std::size(kRows);
    return kRows;
}

int32_t DataKinds_Register() {
    int32_t registered = 0;
    for (const DataKindRow& row : kRows) {
        if (row.size == 0 || row.slot == nullptr) continue;
        // The count covers the whole registry, not just this loop's rows. The loop goes on after a
        // refusal, so each remaining built row gets its own line in the output.
        if (NamedPoolRegistry_RegistrationCount() >= kNamedPoolRegistrations) {
            tb::DebugPrintf("DataKinds_Register: \"%s\" is refused: the registry's %d entries are used\n",
                            row.name, kNamedPoolRegistrations);
            continue;
        }
        // The table's own ids are distinct, so a match here comes from a registration made outside
        // this pass, such as an earlier call of this function.
        if (NamedPool_IsRegistered(StringHash64NoCase(row.name))) {
            tb::DebugPrintf(
                "DataKinds_Register: \"%s\" is refused: a kind of that upper-cased name is registered\n",
                row.name);
            continue;
        }
        // A registration that returns false prints nothing here; it shows only as a lower returned
        // count.
        if (NamedPool_Register(row.slot, row.name, row.alignment, row.size)) ++registered;
    }
    return registered;
}

void DataKinds_Describe(int32_t registered, char* out, size_t capacity) {
    if (out == nullptr || capacity == 0) return;
    // Terminates the buffer before the first Append, which writes nothing at all when the capacity
    // is 1.
    out[0] = '\0';
    Words words{out, capacity, 0};
    Append(&words, "%d of %zu registered", registered, std::size(kRows));
    int32_t waiting = 0;
    // Opens the parenthesis before the first item and becomes "; " after it, so it also records
    // whether a reason has been written.
    const char* separator = " (";
    for (const DataKindRow& row : kRows) {
        if (row.size != 0 && row.slot != nullptr) continue;
        // Rows without a reason are only counted, since their total is printed once, after all the
        // reasons.
        if (row.unbuilt == nullptr) {
            ++waiting;
            continue;
        }
        Append(&words, "%s'%s': %s", separator, row.name, row.unbuilt);
        separator = "; ";
    }
    if (waiting != 0) Append(&words, "%s%d wait for their classes", separator, waiting);
    // Closes the parenthesis only if one was opened, either by a reason (the separator no longer
    // starts with a space) or by the waiting count. With every row built, the text is just the
    // "registered" part.
    if (separator[0] != ' ' || waiting != 0) Append(&words, ")");
}

// Counts the rows left empty on purpose too. CustomDriverData is included, so the result is one
// higher than the waiting number in the report.
int32_t DataKinds_Missing() {
    int32_t missing = 0;
    for (const DataKindRow& row : kRows)
        if (row.size == 0 || row.slot == nullptr) ++missing;
    return missing;
}
