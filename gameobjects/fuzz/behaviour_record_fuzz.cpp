// Behaviour component records of any length and content through the behaviour context: the
// parameters they make (a whole copy when byte 2 is set), a code-written client made from them
// that takes a few events, is reset and shut down, and the parameters released again (clang with
// libFuzzer only).
#include "core/memory/global_operators.h"
#include "gameobjects/creatures/behaviour/bhvr_clients.h"
#include "gameobjects/creatures/behaviour/hftb_registry.h"
#include "gameobjects/fuzz/go_fuzz_start.h"
#include "gameobjects/seams.h"
#include "resources/wad_chunk.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// A creator that asks for instance data, as the generated machines do.
class SizedCreator : public HFSM_Default::HFSMCreator {
public:
    const char* GetName() const override { return "Sized"; }
    uint32_t GetInstanceDataSize() const override { return 16; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bhvrServer* server = [] {
        GoFuzz_Start();
        static SizedCreator sized;
        auto* made = new bhvrServer;
        HFTB_AddCreator(&sized);
        return made;
    }();
    (void)server;
    // The record lies in 16-byte aligned memory, as package records do.
    std::vector<uint64_t> words(size / 8 + 2, 0);
    if (size > 0) std::memcpy(words.data(), data, size);
    WadChunkHeader header{};
    header.length = static_cast<uint32_t>(size);
    static svrMultiClientParm contextParm{};
    contextParm.typeWord = kBhvrServerId | kSvrContextBit;
    bhvrContext context(&contextParm, nullptr);
    svrClientParm* parm =
        context.CreateClientParm(&header, reinterpret_cast<const svrClientType*>(words.data()));
    if (parm == nullptr) return 0;
    auto* behaviourParm = static_cast<bhvrClientParm*>(parm);
    if (behaviourParm->kind == kBhvrKindHFSM) {
        void* memory = Mem_GlobalAlloc(sizeof(bhvrHFSMClient), 16);
        auto* client = new (memory) bhvrHFSMClient(behaviourParm, nullptr);
        bhvrEvent event{};
        event.number = 10003;
        (void)client->Receive(event);
        (void)client->GetMachineName();
        client->Reset(true);
        client->Shutdown();
        client->~bhvrHFSMClient();
        Mem_GlobalFree(client);
    }
    context.ReleaseClientParm(&header, parm);
    return 0;
}
