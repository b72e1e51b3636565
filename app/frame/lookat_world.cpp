/*
 * Answers the look-at system's questions about the game through one static object, g_lookAtGame,
 * and passes script-node and banter requests the other way. Install connects that object, the Lua
 * id resolver and the script-node callbacks; each frame update then advances the clock and runs
 * the system. Game objects cross this boundary as 64-bit ids, with 0 for none, and are resolved
 * again at each use, so no game object pointer is held between calls. Building the tag categories
 * is independent of that object and needs only the global table.
 */
#include "app/frame/lookat_world.h"

#include "anim/anm_client.h"
#include "anim/anm_skeleton.h"
#include "app/boot/run_report.h"
#include "app/services/presentation/camera_services.h"
#include "app/streaming/wad_stream_tables.h"
#include "core/math/mat44.h"
#include "core/text/string_hash.h"
#include "engine/physics/collision_casts.h"
#include "engine/physics/collision_client.h"
#include "engine/physics/collision_query.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/typed_handle.h"
#include "gameplay/ai/lookat/lookat_lua.h"
#include "gameplay/ai/lookat/lookat_system.h"
#include "gameplay/ai/tags/tag_categories.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/lua_engine_module.h"
#include "platform/time/frame_clock.h"
#include "resources/wad_data_view.h"
#include "script/nodes/lookat_node.h"

#include <cstring>

namespace {

// Starts at the object itself and climbs the parents, so the id of something attached to a soldier
// finds the nearest soldier above it. An id that resolves to nothing skips the loop and gives
// null.
goSoldier* LookAtSoldierOfId(uint64_t id) {
    goGameObject* object = GameObjectId_Resolve(id);
    for (goGameObject* o = object; o != nullptr; o = o->Parent())
        if (goSoldier* soldier = goSoldier_OfObject(o)) return soldier;
    return nullptr;
}

// Gives the world position of the head joint, taken from the translation row of its matrix. On
// false, out is left untouched.
bool LookAtHeadOf(goGameObject* object, float out[3]) {
    anmClient* client = object != nullptr ? anmClient_OfObject(object) : nullptr;
    anmSkeleton* skeleton = client != nullptr ? client->Skeleton() : nullptr;
    // The joint count must be checked here because the fallback below uses joint 0, which has to
    // exist.
    if (skeleton == nullptr || skeleton->matrices == nullptr || skeleton->jointCount == 0) return false;
    int32_t joint = skeleton->FindJointByHash(StringHash64NoCase("JOHead1"));
    // A skeleton without the named joint still gives a position, that of its first joint.
    if (joint < 0 || joint >= skeleton->jointCount) joint = 0;
    Mat44 m;
    skeleton->GetJointWorldMatrix(&m, joint);
    out[0] = Vec4_GetX(m.r[3]), out[1] = Vec4_GetY(m.r[3]), out[2] = Vec4_GetZ(m.r[3]);
    return true;
}

class LookAtGame final : public ai::LookAtWorld {
public:
    // Sum of the frame steps since the program started; LookAtGameWorld_FrameUpdate advances it
    // and a restart does not set it back.
    float clock = 0.0f;

    bool IsLive(uint64_t id) override { return GameObjectId_Resolve(id) != nullptr; }
    // Unlike SoldierFrame, this looks only at the object itself and not at its parents, so the id
    // of a soldier's attached child gives false here.
    bool SoldierData(uint64_t id, ai::LookAtSoldierData* out) override {
        goSoldier* soldier = goSoldier_OfObject(GameObjectId_Resolve(id));
        const dc::tSoldier* d = soldier != nullptr ? soldier->SoldierRecord() : nullptr;
        if (d == nullptr) return false;
        out->MaxHeadLeftTurnAngle = d->MaxHeadLeftTurnAngle;
        out->MaxHeadRightTurnAngle = d->MaxHeadRightTurnAngle;
        out->MaxHeadTiltFwdAngle = d->MaxHeadTiltFwdAngle;
        out->MaxHeadTiltBackAngle = d->MaxHeadTiltBackAngle;
        out->NeckAngularAccel = d->NeckAngularAccel;
        out->NeckMaxAngularVel = d->NeckMaxAngularVel;
        out->HeadLookAtInfluenceFactor = d->HeadLookAtInfluenceFactor;
        out->ChestLookAtInfluenceFactor = d->ChestLookAtInfluenceFactor;
        out->HeadLookAtRollDamping = d->HeadLookAtRollDamping;
        out->HeadLookAtPitchDamping = d->HeadLookAtPitchDamping;
        out->ChestLookAtPitchDamping = d->ChestLookAtPitchDamping;
        out->EaseInSpeed = d->EaseInSpeed;
        out->EaseOutSpeed = d->EaseOutSpeed;
        return true;
    }
    bool HeadPosition(uint64_t id, float out[3]) override {
        return LookAtHeadOf(GameObjectId_Resolve(id), out);
    }
    // Rows 0 to 2 of the world matrix are the axes and row 3 is the position. They are copied as
    // they are, so any scale in the transform stays in the axes.
    bool SoldierFrame(uint64_t id, ai::LookAtFrame* out) override {
        goSoldier* soldier = LookAtSoldierOfId(id);
        if (soldier == nullptr || soldier->gameObject == nullptr) return false;
        Mat44 m;
        soldier->gameObject->transform.GetWorldMatrix(&m);
        for (int32_t a = 0; a < 3; ++a) {
            out->axis[a][0] = Vec4_GetX(m.r[a]), out->axis[a][1] = Vec4_GetY(m.r[a]);
            out->axis[a][2] = Vec4_GetZ(m.r[a]);
        }
        out->position[0] = Vec4_GetX(m.r[3]), out->position[1] = Vec4_GetY(m.r[3]);
        out->position[2] = Vec4_GetZ(m.r[3]);
        return true;
    }
    bool LineOfSight(uint64_t self, uint64_t target, const float from[3], const float to[3]) override {
        collision::QueryFilter filter = collision::QueryFilter::Defaults();
        // The ray may start inside the looker's own collision, which would otherwise be the first
        // thing hit.
        filter.ExcludeGameObject = GameObjectId_Resolve(self);
        collision::QueryHit hit;
        hit.Clear();
        const float a[4] = {from[0], from[1], from[2], 1.0f}, b[4] = {to[0], to[1], to[2], 1.0f};
        // No hit, or a hit that carries no collision client, counts as clear sight. Otherwise the
        // view is clear only if the object hit is the target or a direct child of it; a deeper
        // descendant blocks the view.
        if (collision::RayCast(a, b, &filter, &hit) == 0 || hit.client == nullptr) return true;
        goGameObject* object = hit.client->owner;
        goGameObject* wanted = GameObjectId_Resolve(target);
        return object != nullptr && (object == wanted || object->Parent() == wanted);
    }
    bool ProjectToScreen(const float point[3], float* x, float* y) override {
        const float p[4] = {point[0], point[1], point[2], 1.0f};
        float ndc[2];
        // Normalised device coordinates from -1 to 1 become screen fractions from 0 to 1 with y
        // turned to run downwards: (0.5, 0.5) gives x = 0.75 and y = 0.25. A failed projection
        // leaves x and y unwritten.
        if (CameraServices_ProjectToMainView(p, ndc) != 1) return false;
        *x = (ndc[0] + 1.0f) * 0.5f;
        *y = (1.0f - ndc[1]) * 0.5f;
        return true;
    }
    bool CameraViewZ(float out[3]) override {
        float x[3];
        return CameraServices_MainViewAxes(x, out);
    }
    float LevelClock() override { return clock; }
    bool InCombat() override { return LuaEngine_InCombat(); }
    // The two results are separate: a player without a creature, or whose creature has no game
    // object, sets the flag to true and still returns 0.
    uint64_t PlayerId(bool* hasPlayerController) override {
        goPlayer* player = goPlayer_Current();
        *hasPlayerController = player != nullptr;
        goSoldier* creature = player != nullptr ? player->creature : nullptr;
        return creature != nullptr && creature->gameObject != nullptr ? GameObjectId_Of(creature->gameObject)
                                                                      : 0;
    }
    // Fills at most capacity entries and returns how many were written. Soldiers without a game
    // object or an id are skipped without using up a slot, so the entries stay contiguous.
    int32_t Soldiers(ai::LookAtSoldierInfo* out, int32_t capacity) override {
        goPlayer* player = goPlayer_Current();
        const goSoldier* hero = player != nullptr ? player->creature : nullptr;
        int32_t n = 0;
        for (goSoldier* s = SoldierList_First(); s != nullptr && n < capacity; s = SoldierList_Next(s)) {
            if (s->gameObject == nullptr) continue;
            const uint64_t id = GameObjectId_Of(s->gameObject);
            if (id == 0) continue;
            // Stays 0 unless the whole chain holds: an AI controller, a wanted target, a soldier
            // behind that handle and a game object on that soldier.
            uint64_t fightTarget = 0;
            if (goAI* ai = goGameObject_GetAIController(s->gameObject);
                ai != nullptr && ai->wantedTarget != 0)
                if (goSoldier* target = TypedHandle_GetSoldier(ai->wantedTarget);
                    target != nullptr && target->gameObject != nullptr)
                    fightTarget = GameObjectId_Of(target->gameObject);
            out[n++] = ai::LookAtSoldierInfo{id, s == hero, fightTarget, FrameStep};
        }
        return n;
    }
};

LookAtGame g_lookAtGame;

uint64_t LookAtSoldierId(goSoldier* creature) {
    return creature != nullptr && creature->gameObject != nullptr ? GameObjectId_Of(creature->gameObject) : 0;
}

// SCR_EnableLookAt's soldier side: its overrides are in the action record's order.
const LookAtNodeHost kLookAtNodes = {
    [](goSoldier* creature) { return creature != nullptr; },
    [](goSoldier* creature, const tActionEnableLookAt& node) {
        // Values and null flags are copied index by index, so both sides must list the parameters
        // in the same order. The static_assert below ties the two counts together but cannot check
        // the order.
        ai::LookAtActionOverrides o;
        for (int32_t i = 0; i < ai::kLookAtParamCount; ++i) {
            o.value[i] = node.overrides[i].value;
            o.isNull[i] = node.overrides[i].isNull;
        }
        if (const uint64_t id = LookAtSoldierId(creature))
            ai::LookAt_PushScriptNode(ai::LookAt_GetSystem(), id, o);
    },
    [](goSoldier* creature) {
        if (const uint64_t id = LookAtSoldierId(creature))
            ai::LookAt_PopScriptNode(ai::LookAt_GetSystem(), id);
    },
};
static_assert(int32_t(kLookAtTuningCount) == int32_t(ai::kLookAtParamCount));

uint64_t LookAtObjectIdOfBox(lua_State* L, int index) {
    goGameObject* object = LuaToGameObject(L, index);
    return object != nullptr ? GameObjectId_Of(object) : 0;
}

} // namespace

// The system receives addresses, not copies, so the world object and the node table have static
// storage.
void LookAtGameWorld_Install() {
    (void)ai::LookAt_GetSystem();
    ai::LookAt_SetWorld(&g_lookAtGame);
    ai::LookAtLua_Init(&LookAtObjectIdOfBox);
    LookAtNode_Install(&kLookAtNodes);
}

void LookAtGameWorld_FrameUpdate() {
    // The clock moves before the update, so the system's queries during this frame already see the
    // new time.
    g_lookAtGame.clock += FrameStep;
    ai::LookAtSystem* s = ai::LookAt_GetSystem();
    ai::LookAt_Update(s);
    // The run report's line, once a second when it changed.
    static uint32_t frames = 0;
    static char last[256];
    // The counter gates the description as well, so the text is built only on report frames and
    // then dropped if it equals the last one printed.
    if (++frames % kRunReportFramesPerLine != 0) return;
    char line[256];
    ai::LookAt_Describe(s, line, sizeof line);
    if (std::strcmp(line, last) == 0) return;
    std::memcpy(last, line, sizeof last);
    RunReport_Line("%s", line);
}

void LookAtGameWorld_Restart() {
    ai::LookAt_Reset(ai::LookAt_GetSystem());
}

namespace {

// The tag lists are the global table's flag groups of the category names.
class GlobalTagLists final : public ai::TagListSource {
public:
    GlobalTagLists(const dc::tGlobal* global, const WadDataView& view) : global_(global), view_(view) {}
    // The first group with the wanted hash decides: if its flag list is null the search ends with
    // false and later groups are not tried. On success tags receives the view's own pointer, with
    // no copy made here.
    bool FindList(uint64_t upperNameHash, const uint64_t** tags, int32_t* count) override {
        if (global_ == nullptr) return false;
        uint32_t groupCount = 0;
        const dc::tStringFlags* groups = view_.Elements(global_->FlagGroups, &groupCount);
        for (uint32_t g = 0; groups != nullptr && g < groupCount; ++g) {
            if (groups[g].Group != upperNameHash) continue;
            uint32_t n = 0;
            const uint64_t* names = view_.Elements(groups[g].Flags, &n);
            if (names == nullptr) return false;
            *tags = names;
            *count = static_cast<int32_t>(n);
            return true;
        }
        return false;
    }

private:
    const dc::tGlobal* global_;
    WadDataView view_;
};

} // namespace

void TagCategories_CreateFromGlobal(const dc::tGlobal* global) {
    // A null table gets an empty view, and FindList then refuses every name before touching it.
    // The source lives on the stack, so it serves only for the duration of Create.
    GlobalTagLists lists(global, global != nullptr ? WadData_ViewOf(global) : WadDataView{});
    ai::TagCategories::Create(&lists);
}

namespace {
// Banter names creatures by their soldier handles and other speakers by object ids.
uint64_t BanterObjectId(uint64_t value) {
    // The value is tried as a soldier handle first and only then as an object id, which must be
    // usable and resolve to a live object; anything else becomes 0.
    if (goSoldier* soldier = TypedHandle_GetSoldier(value);
        soldier != nullptr && soldier->gameObject != nullptr)
        return GameObjectId_Of(soldier->gameObject);
    return ai::LookAt_IsUsable(value) && GameObjectId_Resolve(value) != nullptr ? value : 0;
}
} // namespace

// An unresolved looker ends the call, but an unresolved target is still passed on as 0.
void LookAtGameWorld_BanterSetTarget(uint64_t looker, uint64_t target, bool save) {
    const uint64_t id = BanterObjectId(looker);
    if (id != 0) ai::LookAt_SetForcedTarget(ai::LookAt_GetSystem(), id, BanterObjectId(target), save);
}

void LookAtGameWorld_BanterRestore(uint64_t looker) {
    const uint64_t id = BanterObjectId(looker);
    if (id != 0) ai::LookAt_RestoreForcedTarget(ai::LookAt_GetSystem(), id, true);
}
