#include "sound/contexts.h"

#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/system/debug_output.h"
#include "resources/external_file_loader.h"
#include "resources/wad_chunk.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "sound/banks.h"
#include "sound/sound_seams.h"

#include <cstring>

namespace sound::wwise {
namespace {

wadContext* CurrentPackage() {
    wadServer* wads = wadServer_Get();
    return wads != nullptr ? wads->CurrentWad() : nullptr;
}

} // namespace

const void* FindLevelSound(wadContext* package) {
    return wadContext::GetAssetOfType(package, kAssetLevelSound, 0);
}

Context::Context(const svrMultiClientParm* contextParm) : svrContext(contextParm), package(CurrentPackage()) {
    if (package == nullptr) return;
    auto* wadSound = static_cast<WwiseWadContext*>(package->soundBankContext);
    if (wadSound == nullptr || wadSound == this || wadSound->levelSound != nullptr) return;
    wadSound->levelSound = FindLevelSound(package);
    if (wadSound->levelSound != nullptr) SoundSeam(eSoundSeam::kContexts_Clients); // its region clients
}

svrClientParm* Context::CreateClientParm(const void*, const svrClientType* record) {
    if (record != nullptr && record->Kind() != kSoundClientBank) SoundSeam(eSoundSeam::kContexts_Clients);
    return nullptr;
}

svrClientList* Context::CreateClient(const svrClientParm* clientParm, void*) {
    // A bank is a record, not a client object.
    if (clientParm != nullptr && clientParm->Kind() != kSoundClientBank) SoundSeam(eSoundSeam::kContexts_Clients);
    return nullptr;
}

void Context::DestroyClient(svrClientList*) {}

WwiseWadContext::WwiseWadContext(const svrMultiClientParm* contextParm) : Context(contextParm) {
    // The default emitter and the package's client pools come with the emitter clients.
    SoundSeam(eSoundSeam::kContexts_Clients);
}

WwiseWadContext::~WwiseWadContext() {
    if (package != nullptr && package->soundBankContext == this) package->soundBankContext = nullptr;
}

svrClientParm* WwiseWadContext::CreateClientParm(const void* chunkHeader, const svrClientType* record) {
    if (record == nullptr || record->Kind() != kSoundClientBank) return Context::CreateClientParm(chunkHeader, record);
    // The loader's header: its marks tell the loader the block is ours now.
    auto* header = static_cast<WadChunkHeader*>(const_cast<void*>(chunkHeader));
    if (header == nullptr) return nullptr;
    void* block = const_cast<svrClientType*>(record);
    // The kit reads the bank in place until it is unloaded: a payload the loader reuses (its
    // static buffer) is copied into the current heap (the package's while it loads) first.
    const bool copied = ExternalFileLoader_IsReusedBuffer(block);
    if (copied) {
        void* copy = Mem_Alloc(header->length, 16);
        if (copy == nullptr) {
            tb::DebugPrintf("sound: no memory for a bank record of %u bytes\n", header->length);
            return nullptr;
        }
        std::memcpy(copy, block, header->length);
        block = copy;
    }
    uint16_t marks = header->flags;
    SoundBankRecord* kept = LoadPackageBank(package, block, header->length, &marks, header->length);
    if (!copied)
        header->flags = marks;
    else if (kept == nullptr)
        Mem_Free(block);
    return reinterpret_cast<svrClientParm*>(kept);
}

} // namespace sound::wwise
