// Override tables of packages: relocated as the game-object contexts copy them, checked, then
// applied in full and not in full to a small object tree whose every object and client is a
// target of every key (clang with libFuzzer only).
#include "core/memory/global_operators.h"
#include "core/memory/mem_startup.h"
#include "core/system/assert.h"
#include "core/system/debug_output.h"
#include "core/text/hash_id_tree.h"
#include "core/threads/thread.h"
#include "gameobjects/fuzz/go_fuzz_start.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_instance_overrides.h"
#include "gameobjects/go_lod_group.h"
#include "gameobjects/server/go_server.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kJointCount = 4;

// Every client of the tree stands under every key.
std::vector<svrClient*> g_targets;
// Ignores the context and the key, so every entry reaches the clients in g_targets order until
// visit returns false and ends the walk.
void Everything(wadContext*, bool, uint64_t, goOverrideVisit visit, void* user) {
    for (svrClient* c : g_targets)
        if (!visit(c, user)) return;
}

// Serves as a skeleton by its address alone: neither hook set in Setup reads through the pointer.
alignas(16) unsigned char g_skeleton[16];

void Setup() {
    GoFuzz_Start();
    goOverrides_SetLookup(&Everything);
    goSeamHooks hooks{};
    hooks.skeletonJointCount = [](const anmSkeleton*) { return kJointCount; };
    hooks.skeletonSetJointLocal = [](anmSkeleton*, int32_t joint, const Mat44&) {
        if (joint < 0 || joint >= kJointCount) std::abort(); // past the skeleton
    };
    goSeams_Install(&hooks);
}

// Builds a record whose id differs from the others only in w3. The zeroed struct and the bound of
// sizeof minus one keep the name terminated.
goInstanceRecord Record(const char* name, uint32_t w3) {
    goInstanceRecord r{};
    r.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift) | 0x10000000u;
    std::strncpy(r.name, name, sizeof r.name - 1);
    r.placement[0] = r.placement[4] = r.placement[8] = 1.0f;
    r.joint = -1;
    r.id = Guid{0x51, 0x52, 0x53, w3};
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = (Setup(), true);
    (void)started;
    if (size < kGoOverrideHeaderBytes || size > (1u << 16)) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    const uint32_t word = 1u | (3u << kSvrKindShift); // a table record of the game objects
    // Overwrites the first four input bytes, so the record type is fixed and mutations there
    // change nothing.
    std::memcpy(bytes.data(), &word, sizeof word);
    // The copy is held here until Mem_GlobalFree below; a null result leaves nothing to release.
    svrClientParm* table = goServer_CopyRelocatedRecord(bytes.data(), uint32_t(bytes.size()));
    if (table == nullptr) return 0;
    goInstanceRecord rootRecord = Record("GO_Root", 1), childRecord = Record("GO_Child", 2),
                     leafRecord = Record("GO_Leaf", 3);
    // Only the root's record carries the table; in the other two this field stays null.
    rootRecord.registered = table;
    {
        // The inner block ends the objects, last built first, before the table that the root's
        // record points to is freed.
        goGameObject root(reinterpret_cast<svrClientParm*>(&rootRecord), nullptr, nullptr);
        goGameObject child(reinterpret_cast<svrClientParm*>(&childRecord), &root, nullptr);
        goGameObject leaf(reinterpret_cast<svrClientParm*>(&leafRecord), &child, nullptr);
        child.skeleton = reinterpret_cast<anmSkeleton*>(g_skeleton);
        svrMultiClientParm modelParm;
        modelParm.typeWord = 12u | (2u << kSvrKindShift);
        goClient model(&modelParm, &child);
        g_targets = {&root, &child, &leaf, &model};
        // The second and third passes run over what the earlier ones left, so changes between full
        // and partial application are exercised too.
        goGameObject_ApplyInstanceOverrides(&root, true);
        goGameObject_ApplyInstanceOverrides(&root, false);
        goGameObject_ApplyInstanceOverrides(&root, true);
        (void)goLodGroup_FindEntry(root.lodGroup, &leaf);
        for (goGameObject* o : {&leaf, &child, &root}) goGameObject_ClearLodGroup(o);
        // Done before the block ends, so that child's destructor finds no skeleton and g_targets
        // keeps no pointers to dead objects.
        child.skeleton = nullptr;
        g_targets.clear();
    }
    Mem_GlobalFree(table);
    return 0;
}
