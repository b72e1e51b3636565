// The targeting tests' world: the player tests' hero on team 1 with a move system, foes of
// team 2 placed on the ground, a camera at the origin looking down -Z, and a ray double.
#pragma once

#include "gameobjects/creatures/creature_hostility.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/soldier/creature_frame_seams.h"
#include "gameobjects/player/targeting/player_targeting.h"
#include "gameobjects/player/tests/player_test_support.h"

#include <memory>
#include <vector>

namespace targetingtest {

using playertest::PlayerWorld;

inline constexpr uint8_t kHostileToHero[] = {2};
inline constexpr uint8_t kHostileToFoes[] = {1};
inline const FactionEntry kFactions[] = {{1, kHostileToHero, 1}, {0, nullptr, 0}, {2, kHostileToFoes, 1}};

struct View {
    bool rayHits = false;
    int rays = 0;
    int clearFrom = 0; // rays before this one (counted from 1) hit
};
inline View& TheView() {
    static View v;
    return v;
}

class TargetingWorld : public PlayerWorld {
protected:
    void SetUp() override {
        PlayerWorld::SetUp();
        static const FactionTable table{kFactions, 3};
        FactionTable_Install(&table);
        TheView() = View{};
        LockOn_Settings() = LockOnSettings{};
        TargetingHooks h{};
        h.cameraMatrix = [](Mat44* out) {
            *out = Mat44_Identity(); // at the origin, looking down -Z
            return true;
        };
        h.objectVisible = [](const goGameObject*) { return true; };
        TargetingHooks_Install(&h);
        CreatureFrameSeamHooks f = CreatureFrameSeams_Installed();
        savedFrame_ = f;
        f.castRay = [](const CreatureRayQuery&, CreatureRayHit*) {
            View& v = TheView();
            ++v.rays;
            return v.rayHits || v.rays < v.clearFrom;
        };
        CreatureFrameSeams_Install(&f);
        Attach(hero, 1, 0.0f, 0.0f);
    }
    void TearDown() override {
        CreatureFrameSeams_Install(&savedFrame_);
        TargetingHooks_Install(nullptr);
        FactionTable_Install(nullptr);
        for (goSoldier* s : attached_) s->moveSystem = nullptr;
        moves_.clear();
        PlayerJobs_ResetTargeting();
        Targeting_SetTargetPoints(nullptr);
        PlayerWorld::TearDown();
    }
    void Attach(goSoldier* s, uint8_t team, float x, float z) {
        s->brain->SetTeamOverride(team);
        auto moves = std::make_unique<ms::MoveSystem>(s);
        moves->target.owner = moves.get();
        s->moveSystem = moves.get();
        Mat44 m = Mat44_Identity();
        m.r[3] = Vec4_Set(x, 0.0f, z, 1.0f);
        s->localTransform = m;
        s->gameObject->transform.SetWorldMatrix(m); // the camera target point stands on it
        moves_.push_back(std::move(moves));
        attached_.push_back(s);
    }
    goSoldier* Foe(const char* name, float x, float z) {
        goSoldier* s = Soldier(name);
        Attach(s, 2, x, z);
        return s;
    }
    // The lock-on button down now and not in the newest history sample, or up.
    void Press() {
        pad.recordB.PushHistory(0);
        pad.recordB.buttons = kLockOnButtonMask;
    }
    void Release() {
        pad.recordB.PushHistory(pad.recordB.buttons);
        pad.recordB.buttons = 0;
    }
    goSoldier* Target() { return Player_TargetCreature(player.get()); }
    CreatureFrameSeamHooks savedFrame_{};
    std::vector<std::unique_ptr<ms::MoveSystem>> moves_;
    std::vector<goSoldier*> attached_;
};

} // namespace targetingtest
