// libFuzzer target of the companion's saved creature record (main block 15): the input is the
// record, read as an enemy item and respawned in a package, and through the block's reader and
// the package's spawn. Only a record of the item's size to its largest, whose script state is
// as long as the rest, may reach the respawn; its template is the record's own.
#include "app/streaming/companion.h"
#include "app/streaming/wad_stream_neighbours.h"
#include "core/system/debug_output.h"
#include "resources/wad_context.h"
#include "save/object_respawn.h"
#include "save/save_list.h"
#include "testsupport/small_memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Quiet(const char*) {}

int g_respawns = 0;
uint64_t g_templateHash = 0;

const ObjectRespawnHooks kRespawn = {
    nullptr, nullptr, [](uint64_t, wadContext*) { return 1; },
    [](const Mat44&, uint64_t templateHash, uint64_t, bool, const char*, const void* data) -> goGameObject* {
        ++g_respawns;
        g_templateHash = templateHash;
        if (templateHash != static_cast<const EnemySaveRecord*>(data)->state.templateHash) std::abort();
        return nullptr;
    }};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        testsupport::StartSmallMemory();
        tb::SetDebugSink(&Quiet);
        ObjectRespawn_InstallHooks(&kRespawn);
        WadNeighbourHooks hooks{};
        hooks.instanceCreature = [](uint64_t, int32_t, uint64_t, int32_t) -> goSoldier* { return nullptr; };
        WadNeighbours_Install(&hooks);
        return true;
    }();
    (void)ready;
    if (size > kCompanionSavedRecordMaxBytes + 64) return 0;
    std::vector<uint8_t> copy(data, data + size); // the reader's input ends where the fuzzer's does
    static wadContextParm parm{};
    static wadContext package{&parm};
    g_respawns = 0;
    if (WadNeighbour_RestoreCreature(copy.data(), uint32_t(copy.size()), &package) != nullptr) std::abort();
    int32_t blobSize = -1;
    if (size >= kEnemyFixedBytes) std::memcpy(&blobSize, copy.data() + kEnemyFixedBytes - 4, 4);
    const bool sane = size >= kEnemyFixedBytes && size <= kEnemyFixedBytes + kEnemyBlobCapacity &&
                      blobSize == int32_t(size - kEnemyFixedBytes);
    // A sane one may still be refused (a saved place that is no number).
    if (g_respawns > (sane ? 1 : 0)) std::abort();
    // The block's reader with no package in: kept, then the package's spawn tries it once.
    Companion_Init();
    Companion_Restore(copy.data(), copy.size());
    Companion_Spawn();
    if (Companion_Creature() != nullptr) std::abort();
    return 0;
}
