// libFuzzer target of the explosive arrow volley: the input is the explosive stage's numbers (ring
// and inner radius, fall times, gravity, maximum arrows: NaN, negative, huge), which of the impact
// records it names, the pickup's released flag and arrow count, then a list of draws and frame
// steps. Arrows are added and flown for 300 frames; every slot index must stay in range, every
// arrow must be released exactly once and nothing may be set off without a player.
#include "core/math/mat44.h"
#include "framework/schema/schema_types.h"
#include "gameplay/pickups/pickups_host.h"
#include "script/weapon_nodes/explosive_volley.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>

namespace {

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    template <class T> T Take() {
        T value{};
        if (at + sizeof(T) <= size) std::memcpy(&value, data + at, sizeof(T));
        at += sizeof(T);
        return value;
    }
};

Input* g_in = nullptr;
std::map<goGameObject*, Mat44> g_objects;
char g_tokens[64];
int g_next = 0;
int g_player = 0;
bool g_withPlayer = true;

float Draw(float a, float b) {
    const float u = float(g_in->Take<uint8_t>()) / 255.0f;
    return a + (b - a) * u;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    g_in = &in;
    g_objects.clear();
    g_next = 0;
    static bool once = [] {
        PickupsHost pickups{};
        pickups.viewOf = [](const void*) {
            return WadDataView{reinterpret_cast<const uint8_t*>(1),
                               reinterpret_cast<const uint8_t*>(UINTPTR_MAX)};
        };
        PickupsHost_Install(pickups);
        VolleyHost host;
        host.player = []() -> goSoldier* {
            return g_withPlayer ? reinterpret_cast<goSoldier*>(&g_player) : nullptr;
        };
        host.aimPoint = [](goSoldier*) { return Vec4_Set(0, 0, 0, 1); };
        host.spawnArrow = [](const pickup::tExplosive*, const char*, Vec4 at) -> goGameObject* {
            if (g_next >= int(sizeof g_tokens) || (g_in->Take<uint8_t>() & 7) == 0) return nullptr;
            auto* arrow = reinterpret_cast<goGameObject*>(&g_tokens[g_next++]);
            Mat44 m = Mat44_Identity();
            m.r[3] = at;
            g_objects[arrow] = m;
            return arrow;
        };
        host.getWorld = [](goGameObject* arrow, Mat44* out) {
            auto it = g_objects.find(arrow);
            if (it == g_objects.end()) std::abort(); // a released arrow was read
            *out = it->second;
        };
        host.setWorld = [](goGameObject* arrow, const Mat44& m) {
            auto it = g_objects.find(arrow);
            if (it == g_objects.end()) std::abort();
            it->second = m;
        };
        host.release = [](goGameObject* arrow) {
            if (g_objects.erase(arrow) != 1) std::abort(); // released twice
        };
        host.groupStep = [] { return g_in->Take<float>(); };
        host.frameStep = [] { return 0.016f; };
        host.blast = [](goSoldier* player, const pickup::tExplosive*, const dc::tConcussionBase*, Vec4) {
            if (player == nullptr) std::abort();
        };
        host.random = &Draw;
        ExplosiveVolley_SetHost(host);
        return true;
    }();
    (void)once;

    dc::tExplosive_tStage stage{};
    dc::tConcussion concussion{};
    dc::tCameraBehaviour shake{};
    dc::tForceFeedback rumble{};
    stage.RainGO = "GO_RainArrow";
    stage.RainMaxRadius = in.Take<float>();
    stage.RainMinRadius = in.Take<float>();
    stage.RainArrowMaxSpawnTime = in.Take<float>();
    stage.RainArrowMinSpawnTime = in.Take<float>();
    stage.RainArrowGravity = in.Take<float>();
    stage.RainMaxArrows = in.Take<int8_t>();
    const uint8_t named = in.Take<uint8_t>();
    stage.RainArrowCnc = (named & 1) != 0 ? &concussion : nullptr;
    stage.RainArrowCsh = (named & 2) != 0 ? &shake : nullptr;
    stage.RainArrowFfb = (named & 4) != 0 ? &rumble : nullptr;
    g_withPlayer = (named & 8) != 0;

    alignas(pickup::tExplosive) static unsigned char block[sizeof(pickup::tExplosive)];
    auto* bomb = ::new (static_cast<void*>(block)) pickup::tExplosive;
    bomb->stageDefinition = &stage;
    bomb->released = in.Take<uint8_t>() & 1;
    bomb->arrowCount = in.Take<uint8_t>() % (pickup::tExplosive::kRainArrows + 1);

    for (int frame = 0; frame < 300 && in.at < in.size; ++frame) {
        const uint8_t op = in.Take<uint8_t>();
        if ((op & 3) == 0 && ExplosiveVolley_CanAdd(bomb))
            ExplosiveVolley_AddArrow(bomb, reinterpret_cast<goSoldier*>(&g_player));
        if (bomb->arrowCount > pickup::tExplosive::kRainArrows) std::abort();
        (void)ExplosiveVolley_Fly(bomb, g_withPlayer ? reinterpret_cast<goSoldier*>(&g_player) : nullptr);
        if ((op & 0xF0) == 0xF0) ExplosiveVolley_Stop(bomb, nullptr);
    }
    ExplosiveVolley_Stop(bomb, nullptr);
    if (!g_objects.empty()) std::abort(); // an arrow was never released
    bomb->~tExplosive();
    return 0;
}
