// The engine state that must not depend on scheduling, hashed once the sample level has loaded
// and run a while, at one worker and at the most the engine starts: packages, name registries,
// object placements in the order they appear, the level script's globals and the material
// index's totals. Streaming keeps to wall-clock budgets, so the hash waits for the streaming
// manager to be idle with the level in, not for a frame number (and for the sample's boxes to reach
// the floor, whose substeps must all have gone through the solver's parallel form). A later
// subsystem adds its state to StateHash. The two runs are the shared runs "one-worker" and
// "most-workers" (app/tests/sample_run.h).
#include "anim/anm_client.h"
#include "anim/anm_server.h"
#include "anim/anm_skeleton.h"
#include "app/boot/engine_main.h"
#include "app/boot/program_entry.h"
#include "app/boot/step_list.h"
#include "app/frame/frame_update.h"
#include "app/streaming/wad_stream.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "core/math/mat44.h"
#include "engine/physics/collision_server.h"
#include "engine/physics/physics_server.h"
#include "engine/physics/physics_setup.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/server/go_server.h"
#include "lua/clients/lua_client_base.h"
#include "lua/clients/lua_level_client.h"
#include "render/ren/materials/ren_material_server.h"
#include "resources/name_registry.h"
#include "resources/wad_context.h"
#include "resources/wad_package.h"
#include "resources/wad_server.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace determinism {
namespace {

constexpr uint32_t kSettledFrames = 30; // frames run after the level is in, before the hash

struct Hasher {
    uint64_t value = 1469598103934665603ull;
    void Bytes(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i) value = (value ^ p[i]) * 1099511628211ull;
    }
    template <class T> void Add(const T& v) { Bytes(&v, sizeof v); }
    void Text(const char* text) { Bytes(text, std::strlen(text) + 1); }
};

// Keys (and named integers) of a registry: its values are addresses, which differ run to run.
void HashRegistry(Hasher& h, const NameRegistry* registry) {
    if (registry == nullptr) return h.Add(0);
    for (const HashIdTree* tree : {&registry->tree, &registry->data}) {
        for (HashIdNode* n = HashIdTree_First(tree); n != HashIdTree_Nil(); n = HashIdTree_Next(n))
            h.Add(n->key);
        h.Add(uint64_t{0});
    }
    for (HashIdNode* n = HashIdTree_First(&registry->values); n != HashIdTree_Nil(); n = HashIdTree_Next(n)) {
        uint32_t value = 0;
        (void)registry->FindValue(n->key, &value);
        h.Add(n->key);
        h.Add(value);
    }
}

// The script's globals that are data (sorted: Lua's string hashes are seeded per run).
void HashLuaGlobals(Hasher& h, lua_State* L) {
    if (L == nullptr) return h.Add(0);
    std::vector<std::string> lines;
    lua_pushglobaltable(L);
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        if (lua_type(L, -2) == LUA_TSTRING) {
            std::string line = lua_tostring(L, -2);
            line += '=';
            line += lua_typename(L, lua_type(L, -1));
            if (lua_type(L, -1) == LUA_TNUMBER || lua_type(L, -1) == LUA_TSTRING) {
                lua_pushvalue(L, -1); // tostring on a copy: lua_next needs the key untouched
                line += ':';
                line += lua_tostring(L, -1);
                lua_pop(L, 1);
            }
            lines.push_back(line);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    std::sort(lines.begin(), lines.end());
    for (const std::string& line : lines) h.Text(line.c_str());
}

struct PackageHash {
    std::string name;
    uint64_t hash;
};

bool HashPackage(wadContext* wad, void* user) {
    Hasher h;
    h.Text(wad->ChunkName());
    HashRegistry(h, wad->registry);
    std::vector<std::pair<uint32_t, uint64_t>> packages;
    for (WadPackage* p = wad->FirstPackage(); p != nullptr; p = p->nextInWad) {
        Hasher ph;
        ph.Add(p->nameHash);
        ph.Add(p->assetCount);
        ph.Add(p->dataSize);
        const WadAssetEntry* entries = p->Entries();
        for (uint32_t i = 0; entries != nullptr && i < p->assetCount; ++i) {
            ph.Add(entries[i].nameHash);
            ph.Add(entries[i].typeIndex);
            ph.Add(entries[i].offset);
        }
        packages.emplace_back(p->nameHash, ph.value);
    }
    std::sort(packages.begin(), packages.end());
    for (const auto& package : packages) h.Add(package);
    if (LuaLevelClient* level = LuaLevelClientOf(wad)) HashLuaGlobals(h, level->state);
    static_cast<std::vector<PackageHash>*>(user)->push_back({wad->ChunkName(), h.value});
    return true;
}

uint64_t StateHash(std::string* summary) {
    Hasher h;
    std::vector<PackageHash> packages;
    if (wadServer* server = wadServer_Get()) server->ForEachContext(&HashPackage, &packages);
    // The order packages arrive in follows the file worker; their contents must not.
    std::sort(packages.begin(), packages.end(),
              [](const PackageHash& a, const PackageHash& b) { return a.name < b.name; });
    for (const PackageHash& p : packages) {
        h.Text(p.name.c_str());
        h.Add(p.hash);
        *summary += p.name + " ";
    }
    HashRegistry(h, NameRegistry_GetPermanent());
    // An object a body in the world poses (a box without a skeleton) is where the body is, and
    // bodies are not compared (below).
    std::vector<const goGameObject*> posed;
    if (auto* physicsServer = static_cast<physics::Server*>(svrGetServer(physics::kPhysicsServerId))) {
        const physics::ClientArrays& arrays = physicsServer->Arrays();
        for (uint32_t i = 0; i < arrays.rigidBodyCount; ++i)
            if (arrays.rigidBodies[i]->InWorld()) posed.push_back(arrays.rigidBodies[i]->owner);
    }
    uint32_t objects = 0;
    for (goGameObject* object; (object = goServer_GetObjectByIndex(objects)) != nullptr; ++objects) {
        if (std::find(posed.begin(), posed.end(), object) != posed.end()) continue;
        Mat44 world;
        object->GetModelWorldMatrix(&world, true);
        h.Add(world);
    }
    h.Add(objects);
    *summary += std::to_string(objects) + " objects";
    // The bodies: how many are simulated and in which kind. Their positions follow the frames'
    // wall-clock times, so they are not compared.
    if (auto* physicsServer = static_cast<physics::Server*>(svrGetServer(physics::kPhysicsServerId))) {
        const physics::ClientArrays& arrays = physicsServer->Arrays();
        uint32_t inWorld = 0;
        for (uint32_t i = 0; i < arrays.rigidBodyCount; ++i) {
            const physics::RigidBodyClient* body = arrays.rigidBodies[i];
            if (!body->InWorld()) continue;
            ++inWorld;
            h.Add(body->ComputeMotionKind(body->State()));
        }
        h.Add(inWorld);
        *summary += ", " + std::to_string(inWorld) + " bodies";
    }
    if (auto* collisionServer = static_cast<collision::Server*>(svrGetServer(kCollisionServerId)))
        h.Add(collisionServer->Table().count);
    // The material index's groups follow material addresses, which may differ from run to run;
    // what they hold in all must not.
    if (renMaterialServer* materials = renMaterialServer_Get()) {
        uint32_t pairs = 0;
        for (int32_t g = 0; g < kRenMaterialGroups; ++g) pairs += materials->Group(g).pairCount;
        h.Add(pairs);
        h.Add(uint32_t(materials->activeContexts.count + materials->inactiveContexts.count));
    }
    // Skeleton locals: each animated client posed at one play time (how many frames the level
    // ran before it settled follows the streaming's wall clock), evaluated and applied.
    std::vector<std::pair<std::string, uint64_t>> skeletons;
    if (anmServer* animation = anmServer_Get()) {
        animation->ForEachClient(
            [](anmClient* client, void* user) {
                anmSkeleton* skeleton = client->Skeleton();
                if (skeleton == nullptr || skeleton->matrices == nullptr) return;
                client->root.SetTime(0.25f);
                client->Tick();
                Hasher sh;
                sh.Bytes(skeleton->matrices, sizeof(Mat44) * skeleton->jointCount);
                static_cast<std::vector<std::pair<std::string, uint64_t>>*>(user)->emplace_back(
                    client->gameObject->GetName(), sh.value);
            },
            &skeletons, true);
    }
    std::sort(skeletons.begin(), skeletons.end());
    for (const auto& s : skeletons) {
        h.Text(s.first.c_str());
        h.Add(s.second);
    }
    *summary += ", " + std::to_string(skeletons.size()) + " skeletons";
    return h.value;
}

/// The hash and what the solver did until then.
struct HashRun {
    char text[512]; // "<hash> <summary>"
    uint64_t parallel, serial, fallbacks;
};
HashRun g_hash{};
bool g_hashed = false;
uint32_t g_settledAt = 0; // the frame the level was first seen in and streaming idle

bool LevelIsIn() {
    wadServer* server = wadServer_Get();
    wadContext* level = server != nullptr ? server->FindContextByName("WAD_Zez100_Uzazi") : nullptr;
    return level != nullptr && level->IsActive() && WadStream_IsIdle() &&
           goServer_GetObjectByIndex(0) != nullptr;
}

// At the first stage of each frame: once the level has been in for a while, hash and quit.
// Only there: from the Lua server's update to the wait for its worker, garbage-collection steps
// run on the VMs, and reading a VM then races them.
void HashOnceSettled(const char* list, const char* step) {
    if (g_hashed || std::strcmp(list, "frame") != 0 || std::strcmp(step, "KickCrossFrameGroups") != 0) return;
    const uint32_t frame = Frame_Number();
    if (g_settledAt == 0) {
        if (LevelIsIn()) g_settledAt = frame + 1;
        return;
    }
    if (frame < g_settledAt + kSettledFrames) return;
    // The sample's boxes fall onto the floor: wait until their contacts have reached the solver.
    physics::PhysicsWorldHandle world = physics::GetWorld(0);
    if (world == nullptr || (*world)->SolverForms().parallelContactPairs == 0) return;
    g_hashed = true;
    // At any worker count world 0 solves every substep in the solver's parallel form.
    const physics::SolverFormCounts& forms = (*world)->SolverForms();
    g_hash.parallel = forms.parallel;
    g_hash.serial = forms.serial;
    g_hash.fallbacks = forms.fallbacks;
    std::string summary;
    const uint64_t hash = StateHash(&summary);
    std::snprintf(g_hash.text, sizeof g_hash.text, "%016llx %s\n", static_cast<unsigned long long>(hash),
                  summary.c_str());
}

// Both runs: the hash once the level has settled (a run that never settles ends at its budget).
void Prepare() {
    g_hash = HashRun{};
    g_hashed = false;
    g_settledAt = 0;
}

void Finish(apptest::SampleRecord& record) {
    record.Put("determinism.hashed", g_hashed);
    record.Put("determinism.hash", g_hash);
}

const bool kOneJoined = apptest::JoinSampleRun(
    {"one-worker", "determinism", 0, &Prepare, &HashOnceSettled, [] { return g_hashed; }, &Finish});
const bool kMostJoined = apptest::JoinSampleRun(
    {"most-workers", "determinism", 0, &Prepare, &HashOnceSettled, [] { return g_hashed; }, &Finish});

std::string ReadHash(const apptest::SampleRecord& record) {
    EXPECT_EQ(record.Get<int>("run.status"), 0) << record.run;
    EXPECT_TRUE(record.Get<bool>("determinism.hashed"))
        << record.run << ": the level never settled in " << apptest::kSampleRunFrameBudget << " frames";
    // At any worker count world 0 solves every substep in the solver's parallel form.
    const HashRun hash = record.Get<HashRun>("determinism.hash");
    EXPECT_GT(hash.parallel, 0u) << record.run;
    EXPECT_EQ(hash.serial, 0u) << record.run << ": substeps the context sent to the serial form";
    EXPECT_EQ(hash.fallbacks, 0u) << record.run << ": substeps the parallel form refused";
    return hash.text;
}

TEST(Determinism, TheSampleLevelEndsTheSameAtOneWorkerAndAtTheMost) {
    const int32_t most = ClampWorkersHigh(1000);
    // Both runs are read before either is checked: each run's child runs this check up to its own.
    const apptest::SampleRecord& oneWorker = apptest::SampleRun("one-worker");
    const apptest::SampleRecord& mostWorkers = apptest::SampleRun("most-workers");
    ASSERT_TRUE(oneWorker.Ran()) << oneWorker.failure;
    ASSERT_TRUE(mostWorkers.Ran()) << mostWorkers.failure;
    const std::string one = ReadHash(oneWorker);
    const std::string many = ReadHash(mostWorkers);
    ASSERT_FALSE(one.empty());
    EXPECT_NE(one.find("Zez100_Uzazi"), std::string::npos) << one;
    EXPECT_NE(one.find(", 3 skeletons"), std::string::npos)
        << "the shrine's skeleton, the prop its entity creates and the hero's are hashed: " << one;
    EXPECT_NE(one.find(", 3 bodies"), std::string::npos) << "the sample's boxes are in world 0: " << one;
    EXPECT_EQ(one, many) << "1 worker against " << most;
}

} // namespace
} // namespace determinism
