/*
 * Engages the pendulum slots of a creature's zipline rope when a node starts, and lets them go
 * when the node stops or is destroyed. The start reads the creature's link state, hashes the
 * descriptor name and asks the installed table for the rope's object id; link id and hash are kept
 * so that the stop can ask again. The table in g_ziplineFields holds the calls into the engine,
 * and a second node uses it to release the companion at its start.
 */
#include "script/nodes/zipline_nodes.h"

#include "core/text/string_hash.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/kinds/go_zipline.h"
#include "script/nodes/traversal_creature.h"

#include <cstring>

namespace zipline_engine {

uint64_t RopeObjectId(uint64_t linkObject, uint64_t nameHash) {
    // A sub-object id names no object of its own.
    if ((linkObject & kGoIdValid) == 0 || ((linkObject >> kGoIdKindShift) & kGoIdKindMask) != 0) return 0;
    goGameObject* link = GameObjectId_Resolve(linkObject);
    goGameObject* rope = link != nullptr ? goGameObject_FindClientByNameHash(link, nameHash, 2) : nullptr;
    return rope != nullptr ? GameObjectId_Of(rope) : 0;
}
// With the engine's own table there is no companion, so SCR_DisablePuppeteersForZipline does
// nothing until another table is installed.
goSoldier* NoCompanion() {
    return nullptr;
}
bool NotAvailable(goSoldier*, int32_t) {
    return false;
}
void NoRelease(goSoldier*) {}

constexpr ZiplineNodeFields kZiplineEngineFields = {&RopeObjectId, &NoCompanion, &NotAvailable, &NoRelease};
constinit ZiplineNodeFields g_ziplineFields = kZiplineEngineFields;

// The name's hash; 0 for a missing or empty name. Package text counts only when its NUL lies in
// its block; records made by code are read as they are. At most 255 characters are hashed.
uint64_t NameHash(const char* name) {
    constexpr size_t kLongest = 255;
    if (name == nullptr) return 0;
    const char* text = ActionRecord_Text(name);
    if (text == nullptr || text[0] == '\0') return 0;
    char copy[kLongest + 1] = {};
    // The copy is at most 255 bytes into a zeroed buffer of 256, so a longer name is cut and still
    // ends in a NUL.
    std::memcpy(copy, text, strnlen(text, kLongest));
    return StringHash64NoCase(copy);
}

} // namespace zipline_engine

void ZiplineNodes_Install(const ZiplineNodeFields* fields) {
    // The table is copied, so the caller's need not outlive the call.
    zipline_engine::g_ziplineFields = fields != nullptr ? *fields : zipline_engine::kZiplineEngineFields;
}

const ZiplineNodeFields& ZiplineNodes() {
    return zipline_engine::g_ziplineFields;
}

void PendulumSim_SetEngaged(uint64_t objectId, bool engaged) {
    // A rope that was not found comes in as id 0 and stops here, so it cannot match slots whose
    // own id is 0.
    if ((objectId & kGoIdValid) == 0) return;
    for (int32_t i = 0; i < kZiplineSlotCount; ++i)
        if (ZiplineSlot* slot = Zipline_Slot(i); slot != nullptr && slot->objectId == objectId)
            slot->ridden = engaged ? 1 : 0;
}

void SCR_EngageZiplineRopeSim::OnFirstStart(goSoldier* creature) {
    const TraverseLinkState* link = creature != nullptr ? TraversalCreature().linkState(creature) : nullptr;
    if (link == nullptr || link->linkKind != kTraverseLinkZipline || (link->linkObject & kGoIdValid) == 0)
        return;
    const auto block = ActionRecord_As<tActionEngageZiplineRopeSim>(Definition());
    const uint64_t hash = zipline_engine::NameHash(block.ZiplineObjectName);
    const uint64_t rope = ZiplineNodes().ropeObjectId(link->linkObject, hash);
    if (rope == 0) return;
    // Stored only once a rope is found: a nonzero linkObject tells OnStop and the destructor that
    // there is something to release.
    linkObject = link->linkObject;
    nameHash = hash;
    PendulumSim_SetEngaged(rope, true);
}

void SCR_EngageZiplineRopeSim::OnStop(goSoldier*) {
    if (linkObject == 0) return;
    // Found again: the link or its rope may have gone since the start.
    PendulumSim_SetEngaged(ZiplineNodes().ropeObjectId(linkObject, nameHash), false);
    // Cleared so that the destructor does not release the rope a second time.
    linkObject = 0;
}

SCR_EngageZiplineRopeSim::~SCR_EngageZiplineRopeSim() {
    if (linkObject != 0) PendulumSim_SetEngaged(ZiplineNodes().ropeObjectId(linkObject, nameHash), false);
}

void SCR_DisablePuppeteersForZipline::OnFirstStart(goSoldier*) {
    goSoldier* companion = ZiplineNodes().companionAI();
    if (companion != nullptr && ZiplineNodes().available(companion, 0))
        ZiplineNodes().releaseControl(companion);
}
