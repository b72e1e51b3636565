/*
 * Supplies the action rank with its input and turns its results back into soldiers.
 * ActionRankGameWorld gathers the player, the hostile soldiers and the tuning record when the rank
 * asks for them. The rank deals in object ids, so the query functions resolve an id on each call
 * and yield no soldier when its object is gone. The two install functions connect this world, the
 * script queries and the time dilation hooks.
 */
#include "app/frame/action_rank_world.h"

#include "app/services/presentation/camera_services.h"
#include "core/math/mat44.h"
#include "gameobjects/creatures/creature_hostility.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/ai/action_rank/action_rank.h"
#include "lua/api/creature/lua_creature.h"
#include "lua/api/game/time_dilation.h"
#include "render/ren/culling/ren_spheres.h"
#include "resources/wad_context.h"
#include "resources/wad_data_view.h"
#include "sound/global_controls.h"

#include <algorithm>

namespace {

constexpr int32_t kActionRankConfigAssetType = 138;

// Null when there is no player, no creature or no game object behind the creature, so callers may
// use gameObject without a test of their own.
goSoldier* RankPlayerSoldier() {
    goPlayer* player = goPlayer_Current();
    goSoldier* creature = player != nullptr ? player->creature : nullptr;
    return creature != nullptr && creature->gameObject != nullptr ? creature : nullptr;
}

goSoldier* RankSoldierOfId(uint64_t id) {
    // A sub-object's id names a part of an object, never a ranked creature.
    return goSoldier_OfObject(GameObjectId_ResolveWhole(id));
}

class ActionRankGameWorld final : public ActionRankWorld {
public:
    // Without a player creature this returns false and leaves `out` as it was.
    bool Player(ActionRankView* out) override {
        goSoldier* player = RankPlayerSoldier();
        if (player == nullptr) return false;
        Mat44 m;
        player->gameObject->transform.GetWorldMatrix(&m);
        // Row 3 of the world matrix is the position and row 2 the z axis. Forward is the negative
        // z axis, so an unrotated player faces (0, 0, -1).
        out->position[0] = Vec4_GetX(m.r[3]), out->position[1] = Vec4_GetY(m.r[3]);
        out->position[2] = Vec4_GetZ(m.r[3]);
        out->facing[0] = -Vec4_GetX(m.r[2]), out->facing[1] = -Vec4_GetY(m.r[2]);
        out->facing[2] = -Vec4_GetZ(m.r[2]);
        float x[3], z[3] = {0.0f, 0.0f, 1.0f};
        // Without a main view the camera direction becomes a zero vector, and the call still
        // succeeds with the player's own data. x is there because the call fills both axes.
        if (!CameraServices_MainViewAxes(x, z)) z[0] = 0.0f, z[1] = 0.0f, z[2] = 0.0f;
        out->cameraForward[0] = -z[0], out->cameraForward[1] = -z[1], out->cameraForward[2] = -z[2];
        return true;
    }
    // Takes soldiers in list order until `capacity` is reached, so with more hostile ones than
    // room the later ones are left out, however near they are. Without a player nobody counts as
    // hostile and the result is 0.
    int32_t HostileCreatures(ActionRankCandidate* out, int32_t capacity) override {
        goSoldier* player = RankPlayerSoldier();
        int32_t n = 0;
        for (goSoldier* s = SoldierList_First(); s != nullptr && n < capacity; s = SoldierList_Next(s)) {
            if (s == player || s->gameObject == nullptr || !ActionRank_AreHostile(player, s)) continue;
            const uint64_t id = GameObjectId_Of(s->gameObject);
            // Id 0 stands for no object, as ActionRank_SoldierAt also takes it, so such a soldier
            // could not be found again from the table.
            if (id == 0) continue;
            Vec4 q;
            s->GetWorldPosition(&q);
            const Vec4 e = s->capsule.extents;
            // Half the wider horizontal extent; the height is ignored. Extents of 0.8, 1.9 and 0.6
            // give a radius of 0.4, used both for the visibility sphere and in the candidate.
            const float radius = std::max(Vec4_GetX(e), Vec4_GetZ(e)) * 0.5f;
            const bool visible = Camera_IsSphereVisible(Vec4_Set(Vec4_GetX(q), Vec4_GetY(q), Vec4_GetZ(q), radius));
            // The last field is set for a candidate out of the camera's view, hence the negation.
            out[n++] = ActionRankCandidate{id, {Vec4_GetX(q), Vec4_GetY(q), Vec4_GetZ(q)}, radius, !visible};
        }
        return n;
    }
    // Copies the record out, so the caller does not depend on the asset staying loaded. If the
    // asset or its record is not found, `out` is left alone.
    bool ConfigAsset(ActionRankConfig* out) override {
        const void* asset = Wad_FindAssetByName("GBL_ACTION_RANK_CONFIG", nullptr, kActionRankConfigAssetType);
        const ActionRankConfig* record = asset != nullptr ? WadDataView_Holding(asset).Record<ActionRankConfig>(asset)
                                                          : nullptr;
        if (record == nullptr) return false;
        *out = *record;
        return true;
    }
};

ActionRankGameWorld g_actionRankGameWorld;

} // namespace

// The null and identity tests come first, so Creature_IsHostileTo is asked about two distinct,
// existing soldiers. HostileCreatures relies on this when there is no player.
bool ActionRank_AreHostile(const goSoldier* a, const goSoldier* b) {
    return a != nullptr && b != nullptr && a != b && Creature_IsHostileTo(a, b);
}

goSoldier* ActionRank_SoldierAt(int32_t i) {
    const uint64_t id = ActionRank_IdAt(i);
    return id != 0 ? goSoldier_OfObject(GameObjectId_Resolve(id)) : nullptr;
}

goSoldier* ActionRank_FirstWithBucket(uint8_t bucket) {
    for (int32_t i = 0; i < ActionRank_Count(); ++i) {
        const uint64_t id = ActionRank_IdAt(i);
        const ActionRankEntry* e = SoldierTable_Find(id);
        if (e == nullptr || e->bucket != bucket) continue;
        // An id that no longer leads to a soldier does not end the search; the next entry of the
        // bucket gets its chance.
        if (goSoldier* s = RankSoldierOfId(id)) return s;
    }
    return nullptr;
}

goSoldier* ActionRank_NearestWithBucket(const float position[3], uint8_t bucket) {
    goSoldier* best = nullptr;
    float bestDistance = 0.0f;
    for (int32_t i = 0; i < ActionRank_Count(); ++i) {
        const uint64_t id = ActionRank_IdAt(i);
        const ActionRankEntry* e = SoldierTable_Find(id);
        goSoldier* s = e != nullptr && e->bucket == bucket ? RankSoldierOfId(id) : nullptr;
        if (s == nullptr) continue;
        Vec4 q;
        s->GetWorldPosition(&q);
        const float x = Vec4_GetX(q) - position[0], y = Vec4_GetY(q) - position[1], z = Vec4_GetZ(q) - position[2];
        const float d = x * x + y * y + z * z;
        // Squared distances are enough for comparing and save the root. The strict < keeps the
        // better-ranked soldier on a tie: squares of 9, 4 and 4 choose the second. The null test
        // lets the first match in, whatever bestDistance holds.
        if (best == nullptr || d < bestDistance) best = s, bestDistance = d;
    }
    return best;
}

void ActionRankGameWorld_Install() {
    ActionRank_SetWorld(&g_actionRankGameWorld);
    // The current services are fetched, two entries replaced and the whole set stored again, so
    // entries installed by others survive.
    LuaCreatureServices creatures = LuaCreatureServices_Get();
    creatures.actionRank = [](uint64_t id, uint8_t* bucket, int32_t* rank) {
        const ActionRankEntry* e = SoldierTable_Find(id);
        if (e == nullptr) return false;
        *bucket = e->bucket;
        *rank = e->rank;
        return true;
    };
    // Hands out the rank's own id array without copying it; the returned count belongs to that
    // same array.
    creatures.rankedIds = [](const uint64_t** ids) {
        *ids = ActionRank_Ids();
        return ActionRank_Count();
    };
    LuaCreatureServices_Set(&creatures);
}

void TimeDilationGame_Install() {
    TimeDilationHooks hooks;
    hooks.setPlayerFactor = [](float factor) {
        // The player is looked up at each call, not at installation, so the hook follows a change
        // of creature. With no player the factor is dropped.
        if (goSoldier* player = RankPlayerSoldier()) player->SetTimeScale(4, factor, 0.0f);
    };
    hooks.cineSkipLoadScreen = &sound::wwise::CineSkipLoadScreenActive;
    // The move systems already step inside the creatures' update: no second step here.
    TimeDilation_SetHooks(hooks);
}
