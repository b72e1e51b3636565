// Script-object component records of packages: the parm built from a record (packed typed data
// unpacked and relocated, its pointer fields checked against the schema type it names), an
// object made from it, a typed write and the release of both (clang with libFuzzer only).
#include "core/memory/global_operators.h"
#include "core/memory/mem_startup.h"
#include "core/system/assert.h"
#include "core/system/debug_output.h"
#include "core/text/hash_id_tree.h"
#include "core/threads/thread.h"
#include "framework/schema/schema.h"
#include "gameobjects/fuzz/go_fuzz_start.h"
#include "gameobjects/go_script.h"
#include "resources/dc/dc_client.h"
#include "resources/name_registry.h"
#include "resources/wad_chunk.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A typed write that touches every byte it is given, so a wrong size is seen.
bool TouchAll(int32_t, void* data, uint32_t size, const dc::ValueRecord&) {
    auto* bytes = static_cast<uint8_t*>(data);
    for (uint32_t i = 0; i < size; ++i) bytes[i] ^= 1;
    return size != 0;
}

void Setup() {
    GoFuzz_Start();
    dc::InstallSchema();
    NameRegistry_CreatePermanent();
    goScriptDesc_RegisterNamed("SCR_Fuzz");
    goScript_SetDataApply(&TouchAll);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = (Setup(), true);
    (void)started;
    if (size > (1u << 16)) return 0;
    // The chunk says how long the payload is; the payload lies in a block of exactly that size.
    std::vector<uint8_t> bytes(data, data + size);
    WadChunkHeader chunk{};
    chunk.type = kWadChunkClientParm;
    chunk.length = uint32_t(size);
    std::strcpy(chunk.name, "SCR_FuzzRecord");
    goScriptParm parm{};
    if (!goScriptParm::InitFromRecord(&parm, bytes.data(), &chunk)) return 0;
    {
        goScript object(&parm, nullptr);
        dc::ValueRecord record{};
        (void)object.CreateData(record);
        object.RefreshData();
    }
    goScriptParm::ReleaseData(&parm);
    return 0;
}
