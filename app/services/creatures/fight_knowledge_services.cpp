/*
 * Keeps a fight knowledge for each creature a player controls and feeds it with the AIs whose
 * scripts asked to take part. Kick gathers those AIs into a list and starts the job; WaitAll later
 * waits for it and swaps the finished frame in, and the lookups then find entries by game object
 * id. One static state holds the scripts' records by AI, the holders by creature and the gathered
 * list. The job gets pointers into that state, so records and list must outlast it. Around a think
 * the order is ClearForThink, then ApplyHeld, so that requests made in that frame survive the
 * clear.
 */
#include "app/services/creatures/fight_knowledge_services.h"

#include "anim/anm_client.h"
#include "anim/anm_skeleton.h"
#include "app/boot/run_report.h"
#include "app/frame/frame_update.h"
#include "app/seams.h"
#include "core/math/mat44.h"
#include "core/text/string_hash.h"
#include "engine/physics/collision_casts.h"
#include "engine/physics/collision_client.h"
#include "engine/physics/collision_query.h"
#include "gameobjects/creatures/ai/fight/fight_system.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/soldier/creature_update.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/typed_handle.h"
#include "gameplay/ai/fight_knowledge/fight_knowledge.h"
#include "gameplay/movement/traversal/traversal_controller.h"
#include "lua/api/ai/lua_ai.h"
#include "platform/time/frame_clock.h"

#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// FkGather reads only input; a held record has no effect until ApplyHeld copies it over.
struct FkInputs {
    FightKnowledgeInput input;
    FightKnowledgeInput held; // set during this frame's think: written after its clear
    uint32_t heldFrame = 0;
    bool hasHeld = false;
};

// reportedSoldiers starts at -1, a count that cannot occur, so the first completed frame is
// reported even with 0 soldiers.
struct FkFocus {
    std::unique_ptr<FightKnowledge> holder;
    uint32_t frames = 0; // completed
    int32_t reportedSoldiers = -1;
};

// The job's list points at records inside inputs. An unordered_map keeps its elements in place
// when it grows, so adding an AI leaves those pointers valid; erasing its record does not. The
// soldiers vector lives here because the kick carries its address beyond FkGather.
struct FkServicesState {
    std::unordered_map<goAI*, FkInputs> inputs;
    std::unordered_map<const goSoldier*, FkFocus> foci;
    std::vector<FightKnowledgeSoldier> soldiers;
};
FkServicesState& FkServices() {
    static FkServicesState state;
    return state;
}

// 0 stands for no id, for a null creature as well as for one without an object.
uint64_t FkIdOf(const goSoldier* s) {
    return s != nullptr && s->gameObject != nullptr ? GameObjectId_Of(s->gameObject) : 0;
}

// The head joint's world position; the creature's position without a skeleton.
Vec4 FkHeadOf(goSoldier* s) {
    Vec4 at = Vec4_Zero();
    s->GetWorldPosition(&at);
    anmClient* client = s->gameObject != nullptr ? anmClient_OfObject(s->gameObject) : nullptr;
    anmSkeleton* skeleton = client != nullptr ? client->Skeleton() : nullptr;
    if (skeleton == nullptr || skeleton->matrices == nullptr || skeleton->jointCount == 0) return at;
    int32_t joint = skeleton->FindJointByHash(StringHash64NoCase("JOHead1"));
    // A skeleton without that joint name uses joint 0 rather than giving up on the skeleton.
    if (joint < 0 || joint >= skeleton->jointCount) joint = 0;
    Mat44 m;
    skeleton->GetJointWorldMatrix(&m, joint);
    return Vec4_WithW(m.r[3], 1.0f);
}

// The sight ray of the job (any worker, between kick and wait): the hit body's owner as its id.
bool FkSightRay(Vec4 from, Vec4 to, const void* ignore, uint64_t* hitId) {
    // Works from its arguments alone and leaves FkServices() untouched, because the main thread
    // may be using that state while workers cast. False means nothing was hit and hitId is not
    // written; true with id 0 means the ray hit something without an owner.
    collision::QueryFilter filter = collision::QueryFilter::Defaults();
    filter.ExcludeGameObject = static_cast<goGameObject*>(const_cast<void*>(ignore));
    collision::QueryHit hit;
    hit.Clear();
    float a[4], b[4];
    Vec4_Store(Vec4_WithW(from, 1.0f), a);
    Vec4_Store(Vec4_WithW(to, 1.0f), b);
    if (collision::RayCast(a, b, &filter, &hit) == 0) return false;
    goGameObject* object = hit.client != nullptr ? hit.client->owner : nullptr;
    // A hit on a creature's part counts as the creature.
    if (object != nullptr && goSoldier_OfObject(object) == nullptr && object->Parent() != nullptr)
        object = object->Parent();
    *hitId = object != nullptr ? GameObjectId_Of(object) : 0;
    return true;
}

// One active move carrying the flag is enough; a creature without a move system never ignores
// obstruction.
bool FkIgnoresObstruction(const goSoldier* s) {
    const ms::MoveSystem* moves = s->moveSystem;
    if (moves == nullptr) return false;
    for (int32_t i = 0; i < moves->activeList.count; ++i)
        if ((moves->activeList.items[i]->moveFlags & 0x40000u) != 0) return true;
    return false;
}

// Rebuilds the list from nothing on each kick, and uses the same walk over the soldiers to find
// which AIs still exist.
void FkGather(goSoldier* focus, tFightSystem* book) {
    FkServicesState& st = FkServices();
    st.soldiers.clear();
    std::unordered_set<goAI*> live;
    for (goSoldier* s = SoldierList_First(); s != nullptr; s = SoldierList_Next(s)) {
        goCreatureController* c = s->GetController();
        goAI* ai = c != nullptr ? c->AsAI() : nullptr;
        if (ai == nullptr) continue;
        // Marked live before the filters below, so an AI that is disabled or not asking keeps its
        // record. Only AIs no longer found through the soldier list lose theirs at the end.
        live.insert(ai);
        if (s == focus || (ai->aiFlags & kAIFlagThinkingDisabled) != 0) continue;
        auto it = st.inputs.find(ai);
        // A think clears the flags, so an AI whose script stops asking drops out of the list after
        // its next think.
        if (it == st.inputs.end() || (it->second.input.flags & kFkGeneratePosition) == 0) continue;
        const uint64_t id = FkIdOf(s);
        if (id == 0) continue; // without an id nothing could find its entry
        FightKnowledgeSoldier f{};
        f.id = id;
        // Points into the map instead of copying. The erase below cannot break it, because each AI
        // put in the list is also in live.
        f.input = &it->second.input;
        s->GetWorldPosition(&f.position);
        f.head = FkHeadOf(s);
        f.self = s->gameObject;
        if (s->moveSystem != nullptr)
            if (goSoldier* target = TypedHandle_GetSoldier(s->moveSystem->target.handle)) {
                f.targetId = FkIdOf(target);
                f.targetHead = FkHeadOf(target);
            }
        // Without a book everyone counts as not waiting; otherwise only the book's non-aggressive
        // attackers get 0.
        f.notWaiting = book != nullptr && book->IsNonAggressiveAttacker(s) ? 0 : 1;
        f.obstructionIgnored = FkIgnoresObstruction(s) ? 1 : 0;
        // On a traverse path or link its fight position starts again from where it is; the
        // distance from its traversal segment is the movement issues' (seam row below).
        f.reseed = ms::TraversalController_IsTraversing(s) ? 1 : 0;
        Seam(eSeam::kFightKnowledge_TraversalLeash);
        st.soldiers.push_back(f);
    }
    // Records of AIs that went.
    std::erase_if(st.inputs, [&](const auto& entry) { return live.count(entry.first) == 0; });
}

} // namespace

void FightKnowledgeServices_Install() {
    // The current table is fetched, changed in one entry and set again, which keeps the other
    // services already installed.
    LuaAIServices s = LuaAIServices_Get();
    s.separatedPosition = [](goAI* ai, float out[3]) {
        goPlayer* player = goPlayer_Current();
        const FightKnowledge* holder =
            player != nullptr ? FightKnowledgeServices_HolderOf(player->creature) : nullptr;
        const FightKnowledgeEntry* e = holder != nullptr && ai->creature != nullptr
                                           ? FightKnowledge_Find(holder, FkIdOf(ai->creature))
                                           : nullptr;
        // On false the out array stays unwritten, so the script side must test the result before
        // using it.
        if (e == nullptr) return false;
        out[0] = Vec4_GetX(e->SeparatedPosition), out[1] = Vec4_GetY(e->SeparatedPosition),
        out[2] = Vec4_GetZ(e->SeparatedPosition);
        return true;
    };
    LuaAIServices_Set(&s);
}

void FightKnowledgeServices_Kick(goSoldier* focus, tFightSystem* book, float dt) {
    goCreatureController* c = focus != nullptr ? focus->GetController() : nullptr;
    // Only a creature under a player controller gets past this point, so no other creature ever
    // gains an entry in foci.
    if (c == nullptr || c->AsPlayer() == nullptr || book == nullptr) return;
    // The first kick creates the entry. The reference stays good through FkGather, which never
    // touches foci.
    FkFocus& f = FkServices().foci[focus];
    if (f.holder == nullptr) f.holder = std::make_unique<FightKnowledge>();
    FkGather(focus, book);
    FightKnowledgeKick kick{};
    kick.fightSystem = book;
    // The creature tuning's obstruction block is the fight book's tuning row; one second until then.
    kick.tuning[0] = 1.0f;
    Seam(eSeam::kFightBook_Tuning);
    focus->GetWorldPosition(&kick.focusPosition);
    if (goAI* ai = c->AsAI()) kick.filter = &ai->filter;
    kick.dt = dt;
    kick.frameNumber = Frame_Number();
    // Taken after FkGather has finished, since a growing vector may move its storage.
    kick.soldiers = FkServices().soldiers.data();
    kick.soldierCount = int32_t(FkServices().soldiers.size());
    // Called from worker threads while the job runs.
    kick.castRay = &FkSightRay;
    FightKnowledge_Kick(f.holder.get(), kick);
}

void FightKnowledgeServices_WaitAll() {
    FkServicesState& st = FkServices();
    if (st.foci.empty()) return;
    // A focus that went: its last job waited for, then its holder dropped.
    std::unordered_set<const goSoldier*> live;
    // Keys of foci may belong to destroyed creatures, so they are only compared with the live list
    // and not dereferenced until the erase is done. The wait comes before the erase because the
    // job may still be using the holder.
    for (goSoldier* s = SoldierList_First(); s != nullptr; s = SoldierList_Next(s)) live.insert(s);
    std::erase_if(st.foci, [&](auto& entry) {
        if (live.count(entry.first) != 0) return false;
        if (entry.second.holder != nullptr) FightKnowledge_WaitAndSwap(entry.second.holder.get());
        return true;
    });
    for (auto& [creature, f] : st.foci) {
        // A creature in this state is passed over whole: no wait, no swap, and its frame count
        // stands still.
        if ((creature->stateWord & kCreatureStateNoDecisions) != 0 || f.holder == nullptr) continue;
        // Read before the swap, which changes which frame is the next one. A holder that was not
        // kicked is still swapped, but not counted as a completed frame.
        const bool kicked = FightKnowledge_GetNext(f.holder.get())->kicked != 0;
        FightKnowledge_WaitAndSwap(f.holder.get());
        const FightKnowledgeFrame* now = FightKnowledge_GetCurrentIfValid(f.holder.get());
        if (!kicked || now == nullptr) continue;
        ++f.frames;
        const int32_t soldiers = now->entries != nullptr ? now->entries->count : 0;
        // One line per change of the soldier count: counts of 3, 3, 4 over three frames give two
        // lines, at the first and the third.
        if (soldiers == f.reportedSoldiers) continue;
        f.reportedSoldiers = soldiers;
        int32_t navigated = 0;
        for (int32_t i = 0; now->cells != nullptr && i < now->cells->count; ++i)
            if (static_cast<const FkCellRecord*>(SortedIntMap::ValueAt(now->cells, i))->polygon != 0)
                ++navigated;
        RunReport_Line(
            "frame %u: fight knowledge of %s: frame %u, %d soldier%s, %d of %d cells with navigation",
            Frame_Number(), creature->debugName, f.frames, soldiers, soldiers == 1 ? "" : "s", navigated,
            now->grid != nullptr ? now->grid->count : 0);
    }
}

// Uses find rather than the index operator, so asking about a creature never creates an entry for
// it.
uint32_t FightKnowledgeServices_FramesOf(const goSoldier* creature) {
    auto it = FkServices().foci.find(creature);
    return it != FkServices().foci.end() ? it->second.frames : 0;
}

// The holder stays owned by foci: the pointer dies when WaitAll drops a creature that went, or at
// Release.
FightKnowledge* FightKnowledgeServices_HolderOf(const goSoldier* creature) {
    auto it = FkServices().foci.find(creature);
    return it != FkServices().foci.end() ? it->second.holder.get() : nullptr;
}

// A pointer to the live record, not a snapshot: SetInput, ClearForThink and ApplyHeld change it in
// place, and it ends when FkGather drops the AI.
const FightKnowledgeInput* FightKnowledgeServices_InputOf(goAI* ai) {
    auto it = FkServices().inputs.find(ai);
    return it != FkServices().inputs.end() ? &it->second.input : nullptr;
}

void FightKnowledgeServices_SetInput(goAI* ai, const FightKnowledgeInput& input) {
    FkInputs& in = FkServices().inputs[ai];
    // Outside a think frame nothing is about to clear the record, so it is written at once. In a
    // think frame it is held: set in frame 120, it survives the clear and ApplyHeld copies it in
    // frame 120. A second request in the same frame replaces the first.
    if (!ai->IsThinkingThisFrame()) {
        in.input = input;
        return;
    }
    in.held = input;
    in.heldFrame = Frame_Number();
    in.hasHeld = true;
}

void FightKnowledgeServices_ClearForThink(goAI* ai) {
    auto it = FkServices().inputs.find(ai);
    // Zeroes the flags too, which takes the AI out of the next gather unless a request sets them
    // again. The held record is left alone for ApplyHeld.
    if (it != FkServices().inputs.end()) std::memset(&it->second.input, 0, sizeof it->second.input);
}

void FightKnowledgeServices_ApplyHeld(goAI* ai) {
    auto it = FkServices().inputs.find(ai);
    if (it == FkServices().inputs.end() || !it->second.hasHeld) return;
    // A record held in an earlier frame is discarded, not applied late: held in 120 and first seen
    // here in 121, it is dropped. The flag is cleared in both cases.
    if (it->second.heldFrame == Frame_Number()) it->second.input = it->second.held;
    it->second.hasHeld = false;
}

// 0 is also the answer for a null holder or a missing entry, so it does not prove that the soldier
// has a clear view.
float FightKnowledgeServices_ObstructionTime(const FightKnowledge* holder, const goSoldier* soldier) {
    const FightKnowledgeEntry* e = holder != nullptr ? FightKnowledge_Find(holder, FkIdOf(soldier)) : nullptr;
    return e != nullptr ? e->obstructionTime : 0.0f;
}

bool FightKnowledgeServices_EntryFor(goSoldier* focus, goSoldier* soldier, float position[3],
                                     uint8_t* clear) {
    const FightKnowledge* holder = FightKnowledgeServices_HolderOf(focus);
    const FightKnowledgeEntry* e = holder != nullptr ? FightKnowledge_Find(holder, FkIdOf(soldier)) : nullptr;
    // Position and clear are written only when an entry exists; on false they keep the caller's
    // values.
    if (e == nullptr) return false;
    position[0] = Vec4_GetX(e->SeparatedPosition), position[1] = Vec4_GetY(e->SeparatedPosition),
    position[2] = Vec4_GetZ(e->SeparatedPosition);
    *clear = e->clearLineOfSight;
    return true;
}

void FightKnowledgeServices_Release() {
    // Waits for every holder, including those WaitAll passes over because of their state flag.
    // This must come first, as running jobs may still read the records and the list freed below.
    for (auto& [creature, f] : FkServices().foci)
        if (f.holder != nullptr) FightKnowledge_WaitAndSwap(f.holder.get());
    // Swapping with an empty temporary gives the memory back, while clear() may keep buckets and
    // capacity.
    std::unordered_map<goAI*, FkInputs>().swap(FkServices().inputs);
    std::unordered_map<const goSoldier*, FkFocus>().swap(FkServices().foci);
    std::vector<FightKnowledgeSoldier>().swap(FkServices().soldiers);
}
