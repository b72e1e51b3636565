// Material definitions at run time: instances per object, swap variants by key, the
// streaming request word, lookups by name, and the variant key of a vertex layout.
#include "render/ren/materials/ren_material.h"

#include "core/system/byte_order.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "render/ren/materials/ren_material_server.h"
#include "render/textures/texture_server.h"
#include "resources/wad_context.h"

#include <atomic>

namespace {

constexpr uint8_t kFullResolutionLevel = 16;

// Raises each of the word's bytes to at least the request's (unsigned maximum), lock-free.
void RaiseBytes(std::atomic<uint64_t>* word, uint64_t request) {
    // The first load is only a guess. When compare_exchange_weak fails it puts the word's present
    // value into `current`, so the next pass takes the maximum against that, and a raise made by
    // another thread in between is kept.
    uint64_t current = word->load(std::memory_order_relaxed);
    for (;;) {
        uint64_t raised = 0;
        // The maximum is taken byte by byte, not on the whole number: 0x0203 raised by 0x0105
        // becomes 0x0205, where a plain 64-bit maximum would have kept 0x0203.
        for (int32_t b = 0; b < 8; ++b) {
            const uint64_t have = (current >> (8 * b)) & 0xFF;
            const uint64_t want = (request >> (8 * b)) & 0xFF;
            raised |= (have > want ? have : want) << (8 * b);
        }
        // A request that raises nothing leaves without writing the word.
        if (raised == current || word->compare_exchange_weak(current, raised, std::memory_order_acq_rel,
                                                             std::memory_order_relaxed))
            return;
    }
}

// Bytes 0 to 4 carry the levels and byte 5 the flag; bytes 6 and 7 stay zero. Five levels of 16
// with flag 1 give 0x011010101010. ReadStreamingRequest unpacks the same layout, so the two must
// change together.
uint64_t PackRequest(const uint8_t levels[5], uint8_t flag) {
    uint64_t word = 0;
    for (int32_t b = 0; b < 5; ++b) word |= uint64_t{levels[b]} << (8 * b);
    return word | (uint64_t{flag} << 40);
}

// The cast at the end is unchecked, so the tests for context, server and record kind must all pass
// before it. Anything else comes back as null, which the iterating callers skip.
renMaterial* MaterialClientOf(goClient* client) {
    if (client == nullptr || client->IsContext() || client->ServerId() != kMaterialServerId ||
        client->Kind() != kRenRecordMaterial)
        return nullptr;
    return static_cast<renMaterial*>(client);
}

// The context a new instance goes into when the loader has none current: the object's
// package's material set, else the set of loose definitions.
svrContextBase* ContextForObject(renMaterialServer* server, const goGameObject* object) {
    // A package whose material context is still null falls through to the loose set as well.
    wadContext* package = goGameObject_GetPackageContext(object);
    if (package != nullptr && package->materialContext != nullptr) return package->materialContext;
    return server->LooseSharedSet();
}

} // namespace

// Keeps the newest keys in order of arrival. A full list drops keys[0], moves the rest down by one
// and leaves `count` at capacity. The order matters because FindSwapVariant searches from the end.
void renSwapKeyList::Append(uint64_t key) {
    if (count < kRenSwapKeyListCapacity) {
        keys[count++] = key;
        return;
    }
    for (int32_t i = 1; i < kRenSwapKeyListCapacity; ++i) keys[i - 1] = keys[i];
    keys[kRenSwapKeyListCapacity - 1] = key;
}

// Instances

renMaterial* renMaterialClientParm::GetInstance(goGameObject* object, uint64_t key) {
    // Without the per-object flag there is one instance for everybody, and neither the object nor
    // the key is looked at.
    if ((Flags() & kMatFlagPerObject) == 0) return sharedInstance;
    if (object == nullptr) return nullptr;
    goClientIterator it;
    for (goClientIterator::StartForType(&it, object, kMaterialServerId); it.Current() != nullptr; it.Next()) {
        renMaterial* material = MaterialClientOf(it.Current());
        if (material == nullptr || material->Definition() == nullptr ||
            !(material->Definition()->identifier == identifier))
            continue;
        // Owner key 0 means unclaimed. The first caller to reach such an instance stamps its key
        // on it, and later calls with that key find it again. A call with key 0 takes the instance
        // but leaves it unclaimed.
        if (material->ownerKey == 0) {
            material->ownerKey = key;
            return material;
        }
        if (material->ownerKey == key) return material;
    }
    auto* server = static_cast<renMaterialServer*>(svrGetServer(ServerId()));
    // Create and the context calls need the concrete material server, so a server registered under
    // this id that is not the current one ends the call with null.
    if (server == nullptr || server != renMaterialServer_Get()) return nullptr;
    svrContextBase* pushed = nullptr;
    if (server->GetCurrentContext() == nullptr) {
        pushed = ContextForObject(server, object);
        if (pushed == nullptr) return nullptr;
        server->PushContext(pushed);
    }
    svrClient* made = server->Create(this, object);
    // Popped before the result is looked at, so a failed creation still leaves the server's
    // context stack as it was found.
    if (pushed != nullptr) server->PopContext();
    renMaterial* material = MaterialClientOf(static_cast<goClient*>(made));
    if (material == nullptr) return nullptr;
    material->ownerKey = key;
    // An object that is already active gets its new material activated here; for an inactive one
    // the instance is returned without being activated.
    if (object->IsActive()) {
        svrImmediateScope immediate;
        server->Activate(material);
    }
    return material;
}

void renMaterialClientParm::MarkTextures() const {
    for (uint32_t i = 0; i < textureCount; ++i)
        if (textures[i] != nullptr) textures[i]->flags |= kTexPreferred;
}

// There are three outcomes: null when the definition has no variant slots, `this` when none of the
// keys matches, and otherwise the matched slot, which may itself be null.
const renMaterialClientParm* renMaterialClientParm::FindSwapVariant(const renSwapKeyList& keys) const {
    if (swapVariantCapacity == 0) return nullptr;
    const uint32_t variantOffset = LoadLe32(data + kMatDataVariantOffset);
    const uint32_t variantCount = LoadLe32(data + kMatDataVariantCount);
    // Later keys win. With keys {A, B} and entries for both, B's variant is returned and A is not
    // tried.
    for (int32_t k = keys.count - 1; k >= 0; --k) {
        for (uint32_t v = 0; v < variantCount; ++v) {
            const uint8_t* entry = data + variantOffset + v * kMatVariantBytes;
            if (LoadLe64(entry) != keys.keys[k]) continue;
            // An entry is an 8-byte key followed by a 16-bit index into swapVariants. The index
            // comes from the data, so it is checked against the capacity before use.
            const uint16_t index = LoadLe16(entry + 8);
            // A variant the package never linked changes nothing.
            return int32_t(index) < swapVariantCapacity ? swapVariants[index] : nullptr;
        }
    }
    return this;
}

// Streaming requests

void renMaterialClientParm::RequestFullResolution() {
    const uint8_t levels[5] = {kFullResolutionLevel, kFullResolutionLevel, kFullResolutionLevel,
                               kFullResolutionLevel, kFullResolutionLevel};
    RequestStreaming(levels, 1);
}

void renMaterialClientParm::RequestStreaming() {
    const uint8_t levels[5] = {kFullResolutionLevel, kFullResolutionLevel, kFullResolutionLevel,
                               kFullResolutionLevel, kFullResolutionLevel};
    RequestStreaming(levels, 0);
}

// Requests merge until the word is cleared: levels {4, 0, 0, 0, 0} and then {2, 8, 0, 0, 0} leave
// {4, 8, 0, 0, 0}. A flag of 1 likewise survives a later request with 0.
void renMaterialClientParm::RequestStreaming(const uint8_t levels[5], uint8_t flag) {
    RaiseBytes(&streamingRequest, PackRequest(levels, flag));
}

bool renMaterialClientParm::ReadStreamingRequest(uint8_t levels[5]) const {
    // A single load, so the levels and the flag come from the same moment.
    const uint64_t word = streamingRequest.load(std::memory_order_acquire);
    for (int32_t b = 0; b < 5; ++b) levels[b] = static_cast<uint8_t>(word >> (8 * b));
    return ((word >> 40) & 0xFF) != 0;
}

// Raising can only increase the bytes; this store is what brings them back to zero.
void renMaterialClientParm::ClearStreamingRequest() {
    streamingRequest.store(0, std::memory_order_release);
}

// Lookups

renMaterial* renMaterial_FindByHash(const goGameObject* object, uint64_t hash) {
    // Walks the object's material clients and returns the first whose definition has the hash, so
    // with several instances of one definition the iterator's order decides.
    if (object == nullptr) return nullptr;
    goClientIterator it;
    for (goClientIterator::StartForType(&it, object, kMaterialServerId); it.Current() != nullptr; it.Next()) {
        renMaterial* material = MaterialClientOf(it.Current());
        if (material != nullptr && material->Definition() != nullptr &&
            material->Definition()->NameHash() == hash)
            return material;
    }
    return nullptr;
}

renMaterial* renMaterial_FindByName(const goGameObject* object, const char* name) {
    return name != nullptr ? renMaterial_FindByHash(object, StringHash64NoCase(name)) : nullptr;
}

uint32_t renVertexLayout_FeatureFlags(const uint8_t* attributes, int32_t count, uint32_t primitiveFlags) {
    // 1536 is 512 plus 1024, so bit 512 is set in either case and bit 0x20 of the primitive flags
    // adds 1024.
    uint32_t flags = (primitiveFlags & 0x20) != 0 ? 1536u : 512u;
    for (int32_t i = 0; attributes != nullptr && i < count; ++i) {
        // Each attribute record is 8 bytes long and its first byte is the code tested here. Codes
        // 9 and 12 together add kRenVertexSkinned and 0x40; a null array adds nothing.
        switch (attributes[8 * i]) {
        case 9:
        case 10:
            flags |= kRenVertexSkinned;
            break;
        case 12:
            flags |= 0x40;
            break;
        case 13:
            flags |= 0x80;
            break;
        case 14:
            flags |= 0x100;
            break;
        default:
            break;
        }
    }
    return flags;
}

// `definition` must not be null here, unlike in renMaterial_FindVariant.
uint32_t renVertexLayout_VariantKey(const uint8_t* attributes, int32_t count, uint32_t primitiveFlags,
                                    const renMaterialClientParm* definition) {
    return renVertexLayout_FeatureFlags(attributes, count, primitiveFlags) | definition->FeatureWord();
}

const renShaderSet* renMaterial_FindVariant(uint32_t vertexFeatures, const renMaterialClientParm* definition,
                                            uint32_t mask) {
    if (definition == nullptr) return nullptr;
    // The mask is applied to the wanted key but not to the stored ones, so a stored key with a bit
    // outside the mask cannot match.
    const uint32_t key = (vertexFeatures | definition->FeatureWord()) & mask;
    for (int32_t i = 0; i < definition->shaderVariantCount; ++i)
        if (definition->shaderVariants[i]->key == key) return definition->shaderVariants[i];
    return nullptr;
}
