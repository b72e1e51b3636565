/*
 * Turns raw package records into material definitions and shader records, and takes them apart
 * again. renMaterialClientParm_Create checks a record's tables and limits, then copies the record
 * into one block that the accessors read in place. Shader records are made separately, and
 * renMaterialClientParm_BuildShaderVariants later joins them into keyed pairs of shaders, which
 * GetVariantShader and FindVariantByKey search. The pairs point into the shader records, so those
 * must outlive every use of the variants. renMaterialRecord_Destroy picks the teardown by the
 * record's kind.
 */
#include "render/ren/materials/ren_material.h"

#include "core/memory/global_operators.h"
#include "core/memory/heap_stack.h"
#include "core/memory/mem_startup.h"
#include "core/system/byte_order.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "render/ren/materials/ren_custom_target.h"
#include "render/ren/materials/ren_custom_targets.h"

#include <bit>
#include <cstring>
#include <new>

namespace {

// Works for powers of two only, because the mask is built from alignment - 1. With 16, a value of
// 40 becomes 55 & ~15 = 48, and 48 stays 48.
constexpr uint64_t RecordAlignUp(uint64_t value, uint64_t alignment) {
    return (value + alignment - 1) & ~(alignment - 1);
}

// A table of `count` entries of `size` bytes at `offset` lies inside the record.
bool TableFits(uint32_t offset, uint32_t count, uint32_t size, uint32_t bytes) {
    // Subtracting the offset from the size, once it is known not to exceed it, cannot wrap, and
    // the product is taken in 64 bits. In a 100-byte record, five 4-byte entries at offset 80 just
    // fit and six do not; an empty table may start at offset 100.
    return offset <= bytes && uint64_t(count) * size <= bytes - offset;
}

// Matches lower-case letters only. Any other byte gives kRenStageOther, for which
// renShaderRecord_Create makes no shader object.
uint8_t StageCode(uint8_t letter) {
    switch (letter) {
    case 'c':
        return kRenStageCompute;
    case 'p':
        return kRenStagePixel;
    case 'v':
        return kRenStageVertex;
    case 'g':
        return kRenStageGeometry;
    default:
        return kRenStageOther;
    }
}

// One row of shaders per key, by pass.
struct KeyRow {
    // Already reduced to the bits of kRenVertexKeyMask or kRenPixelKeyMask by the caller, so
    // shaders that differ only in other features share a row.
    uint32_t key;
    // Indexed by pass, null where the key has no shader for it. The pointers lead into the shader
    // records and own nothing.
    const DxShader* shaders[kRenShaderPasses];
};

// A distinct key's row; null when the list is full (the caller reports the surplus).
KeyRow* RowFor(KeyRow* rows, int32_t* count, int32_t capacity, uint32_t key) {
    // The search comes before the capacity test, so a key that already has a row is still found
    // when the list is full.
    for (int32_t i = 0; i < *count; ++i)
        if (rows[i].key == key) return &rows[i];
    if (*count >= capacity) return nullptr;
    KeyRow* row = &rows[(*count)++];
    row->key = key;
    // The row arrays start uninitialised on the caller's stack, so a new row must clear its
    // pointers before anyone tests them.
    for (const DxShader*& shader : row->shaders) shader = nullptr;
    return row;
}

// Scratch form of a variant with a slot for every pass; the final renShaderSet keeps only the
// passes in use.
struct PairRow {
    uint32_t key;
    renShaderPair pairs[kRenShaderPasses];
};

} // namespace

// Definitions

uint32_t renMaterialClientParm::Flags() const {
    return LoadLe32(data + kMatDataFlags);
}

uint64_t renMaterialClientParm::NameHash() const {
    return LoadLe64(data + kMatDataNameHash);
}

uint32_t renMaterialClientParm::FeatureWord() const {
    return LoadLe32(data + kMatDataFeatureWord);
}

Guid renMaterialClientParm::TargetGuid() const {
    Guid guid;
    // A byte copy, so the identifier need not be aligned within the record.
    std::memcpy(&guid, data + kMatDataTargetGuid, sizeof guid);
    return guid;
}

const DxShader* renMaterialClientParm::GetVariantShader(int32_t stage, int32_t pass, uint32_t key) const {
    // Any stage other than vertex is looked up as a pixel shader, here and in the choice of pair
    // member below.
    const uint32_t mask = stage == kRenStageVertex ? kRenVertexKeyMask : kRenPixelKeyMask;
    for (int32_t i = 0; i < shaderVariantCount; ++i) {
        const renShaderSet* variant = shaderVariants[i];
        // Only the stage's own bits are compared, so variants differing in the other stage's bits
        // all match and the first one answers.
        if ((variant->key & mask) != (key & mask)) continue;
        const renShaderPair* pair = renShaderSet_PairOf(variant, pass);
        // The first matching variant settles the question: if it lacks the pass, later variants
        // are not tried.
        if (pair == nullptr) return nullptr;
        return stage == kRenStageVertex ? pair->shader : pair->secondary;
    }
    return nullptr;
}

// Compares the whole key, unlike GetVariantShader, which masks it to one stage.
const renShaderSet* renMaterialClientParm::FindVariantByKey(uint32_t key) const {
    for (int32_t i = 0; i < shaderVariantCount; ++i)
        if (shaderVariants[i]->key == key) return shaderVariants[i];
    return nullptr;
}

// The low three bits of a binding's first word give its type. The result is an index into the
// binding table, not a byte offset, and -1 means there is no such binding.
int32_t renMaterialClientParm::TextTextureBinding() const {
    for (uint32_t i = 0; bindings != nullptr && i < bindingCount; ++i)
        if ((LoadLe32(bindings + i * kMatBindingBytes) & 7u) == kMatBindingTextTexture)
            return static_cast<int32_t>(i);
    return -1;
}

int32_t renMaterialClientParm::ConstantOffsetOf(const char* parameterName) const {
    if (parameterName == nullptr || parameters == nullptr) return -1;
    const uint64_t hash = StringHash64NoCase(parameterName);
    for (uint32_t i = 0; i < parameterCount; ++i) {
        const uint8_t* at = parameters + i * kMatParameterBytes;
        // The hash is stored as two little-endian words, high word first: bytes 04 03 02 01 08 07
        // 06 05 read as 0x0102030405060708.
        const uint64_t stored = (uint64_t{LoadLe32(at)} << 32) | LoadLe32(at + 4);
        // A descriptor marked unusable is passed over rather than ending the search, so a later
        // one with the same hash can still answer.
        if (stored != hash || parameterUsable == nullptr || parameterUsable[i] == 0) continue;
        const uint32_t offset = LoadLe16(at + kMatParamOffset);
        // The offset must leave room for at least four bytes, which the stored-size check in
        // renMaterialClientParm_Create does not ensure. In a 64-byte block 60 is returned and 61
        // gives -1.
        return offset + 4 <= constantSize ? static_cast<int32_t>(offset) : -1;
    }
    return -1;
}

// Makes every check before the allocation, so a refused record leaves nothing to undo. The result
// is one block, to be given back through renMaterialRecord_Destroy.
renMaterialClientParm* renMaterialClientParm_Create(const uint8_t* record, uint32_t bytes,
                                                    const Guid& identifier) {
    if (record == nullptr || bytes < kMatDataMinBytes) {
        tb::DebugPrintf("renMaterial: a material record of %u bytes is shorter than its %u-byte header\n",
                        bytes, kMatDataMinBytes);
        return nullptr;
    }
    // The kind byte is copied into the definition's type word, and a release goes by it: a
    // definition claiming to be a shader or a target would be released as one.
    if (record[2] != kRenRecordMaterial) {
        tb::DebugPrintf("renMaterial: a record of kind %u is not a material definition\n", record[2]);
        return nullptr;
    }
    // Offsets count from the record's first byte. They are untrusted until TableFits has passed
    // them, and the loops below read through them.
    const uint32_t parameterOffset = LoadLe32(record + kMatDataParameterOffset);
    const uint32_t parameterCount = LoadLe32(record + kMatDataParameterCount);
    const uint32_t bindingOffset = LoadLe32(record + kMatDataBindingOffset);
    const uint32_t bindingCount = LoadLe32(record + kMatDataBindingCount);
    const uint32_t variantOffset = LoadLe32(record + kMatDataVariantOffset);
    const uint32_t variantCount = LoadLe32(record + kMatDataVariantCount);
    const uint32_t defaultsOffset = LoadLe32(record + kMatDataDefaultsOffset);
    const uint32_t constantSize = LoadLe32(record + kMatDataConstantSize);
    if (!TableFits(parameterOffset, parameterCount, kMatParameterBytes, bytes) ||
        !TableFits(bindingOffset, bindingCount, kMatBindingBytes, bytes) ||
        !TableFits(variantOffset, variantCount, kMatVariantBytes, bytes) ||
        !TableFits(defaultsOffset, constantSize, 1, bytes)) {
        tb::DebugPrintf("renMaterial: a material record's tables lie outside its %u bytes\n", bytes);
        return nullptr;
    }
    // A record over a limit is refused whole; no table is cut short.
    if (parameterCount > kRenMaterialMaxParameters || bindingCount > kRenMaterialMaxBindings ||
        constantSize > kRenMaterialMaxConstantBytes) {
        tb::DebugPrintf(
            "renMaterial: a material record of %u parameters, %u bindings and %u constant bytes is "
            "refused; at most %u, %u and %u are kept\n",
            parameterCount, bindingCount, constantSize, kRenMaterialMaxParameters, kRenMaterialMaxBindings,
            kRenMaterialMaxConstantBytes);
        return nullptr;
    }
    // This is the highest texture index plus one, not the number of texture bindings: bindings
    // that name textures 0 and 5 give six slots.
    uint32_t textureCount = 0;
    for (uint32_t i = 0; i < bindingCount; ++i) {
        const uint8_t* binding = record + bindingOffset + i * kMatBindingBytes;
        // Type 1 in the low three bits marks a texture binding, whose second word is the texture
        // index.
        if ((LoadLe32(binding) & 7) != 1) continue;
        const uint32_t index = LoadLe32(binding + 4);
        if (index >= kRenMaterialMaxTextures) {
            tb::DebugPrintf("renMaterial: a material names texture %u; at most %u textures are kept\n", index,
                            kRenMaterialMaxTextures);
            return nullptr;
        }
        if (index + 1 > textureCount) textureCount = index + 1;
    }
    // Sized by the highest slot in the same way: variant entries with slots 0 and 2 give a
    // capacity of 3.
    int32_t capacity = 0;
    for (uint32_t i = 0; i < variantCount; ++i) {
        const int32_t slot = LoadLe16(record + variantOffset + i * kMatVariantBytes + 8);
        if (slot + 1 > capacity) capacity = slot + 1;
    }

    // Header, the two pointer arrays, the copy of the data on a 16-byte boundary, then one
    // byte per parameter descriptor: whether it may be used.
    const uint64_t arrays = sizeof(renMaterialClientParm);
    // The sums are 64-bit, so the counts cannot wrap them. If the texture array began at 200 and
    // held two 8-byte pointers, it would end at 216 and the data would start at 224.
    const uint64_t texturesAt = arrays + uint64_t(capacity) * sizeof(void*);
    const uint64_t dataAt = RecordAlignUp(texturesAt + uint64_t(textureCount) * sizeof(void*), 16);
    const uint64_t usableAt = dataAt + bytes;
    void* block = Mem_GlobalAlloc(usableAt + parameterCount, 16);
    if (block == nullptr) {
        tb::DebugPrintf("renMaterial: no memory for a material definition of %u bytes\n", bytes);
        return nullptr;
    }
    auto* base = static_cast<uint8_t*>(block);
    auto* parm = new (block) renMaterialClientParm;
    // The context bit is masked out of the record's own word, so no record content can make a
    // definition look like a context.
    parm->typeWord = (LoadLe32(record) & ~kSvrContextBit) | kRenParmFromPackage;
    parm->swapVariantCapacity = capacity;
    parm->swapVariants = reinterpret_cast<renMaterialClientParm**>(base + arrays);
    // Slots stay null until linking fills them, and a link list shorter than the capacity leaves
    // the rest null.
    std::memset(parm->swapVariants, 0, sizeof(void*) * capacity);
    parm->textureCount = textureCount;
    parm->textures = reinterpret_cast<renTexture**>(base + texturesAt);
    std::memset(parm->textures, 0, sizeof(void*) * textureCount);
    std::memcpy(base + dataAt, record, bytes);
    // The tables below point into this copy, so the caller's buffer may go away after the call.
    parm->data = base + dataAt;
    parm->dataBytes = bytes;
    parm->identifier = identifier;
    parm->parameterCount = parameterCount;
    parm->parameters = parm->data + parameterOffset;
    parm->bindingCount = bindingCount;
    parm->bindings = parm->data + bindingOffset;
    parm->constantSize = constantSize;
    parm->defaults = parm->data + defaultsOffset;

    // A descriptor whose value lies outside the block, or whose codes are unknown, is never
    // found: its writes would land outside the constants.
    uint8_t* usable = base + usableAt;
    uint32_t disabled = 0;
    for (uint32_t i = 0; i < parameterCount; ++i) {
        const uint8_t* at = parm->parameters + i * kMatParameterBytes;
        const uint8_t format = at[kMatParamFormat];
        // One past the value's last byte. With a 64-byte block, a 4-byte value at offset 60 ends
        // at 64 and fits; at 61 it ends at 65 and is disabled.
        const uint32_t end = uint32_t(LoadLe16(at + kMatParamOffset)) + at[kMatParamStoredSize];
        // The format byte holds two codes, the type in the low four bits and the conversion in the
        // high four: 0x21 is type 1 with conversion 2.
        usable[i] =
            (format & 0xF) <= kMatEntryLastType && (format >> 4) <= kMatConversionLast && end <= constantSize;
        disabled += usable[i] == 0;
    }
    parm->parameterUsable = usable;
    if (disabled != 0)
        tb::DebugPrintf(
            "renMaterial: %u of %u parameters lie outside the %u-byte constant block or have unknown "
            "codes; they are not found\n",
            disabled, parameterCount, constantSize);

    // Comes after every path that returns null, so a refused record adds no reference to the
    // registry. targetCounted remembers whether an entry was found to count.
    const int32_t entry = CustomTargetRegistry_AddRef(parm->TargetGuid());
    parm->targetCounted = entry >= 0 ? 1 : 0;
    parm->customTargetBit = CustomTargetRegistry_ViewMask(entry);
    return parm;
}

// Sorts the shaders into vertex and pixel rows by key, joins rows that agree on the combine bits,
// then packs the result into one block. A definition that has variants is left alone; a build that
// ended without any can be tried again.
void renMaterialClientParm_BuildShaderVariants(renMaterialClientParm* definition,
                                               const renShaderRecord* const* shaders, int32_t count) {
    if (definition->shaderVariants != nullptr) return;
    const uint32_t flags = definition->Flags();
    // Pixel shaders of passes 2 and 3 are skipped unless the definition asks for them here or the
    // shader's own feature bit keeps them.
    const bool needsPixelPasses = (flags & (kMatFlagPixelPass2 | kMatFlagPixelPass3)) != 0 ||
                                  (definition->FeatureWord() & kMatFeaturePixelPasses) != 0;
    KeyRow vertexRows[kRenMaxVertexKeys];
    KeyRow pixelRows[kRenMaxPixelKeys];
    int32_t vertexCount = 0;
    // The pixel row for key 0 is made before any shader is read, so a vertex key without combine
    // bits yields a variant even if the definition has no pixel shader.
    int32_t pixelCount = 0;
    (void)RowFor(pixelRows, &pixelCount, kRenMaxPixelKeys, 0); // key 0: no pixel shader
    int32_t dropped = 0;
    for (int32_t i = 0; i < count; ++i) {
        const renShaderRecord* shader = shaders[i];
        if (shader == nullptr || shader->pass >= kRenShaderPasses) continue;
        const bool vertex = shader->stage == kRenStageVertex;
        if (!vertex && shader->stage == kRenStagePixel && (shader->pass == 2 || shader->pass == 3) &&
            !needsPixelPasses && (shader->features & kShaderFeatureKeepPixelPasses) == 0)
            continue;
        KeyRow* row =
            vertex ? RowFor(vertexRows, &vertexCount, kRenMaxVertexKeys, shader->features & kRenVertexKeyMask)
                   : RowFor(pixelRows, &pixelCount, kRenMaxPixelKeys, shader->features & kRenPixelKeyMask);
        if (row == nullptr) {
            ++dropped;
            continue;
        }
        // A later shader with the same masked key and pass replaces the earlier one.
        row->shaders[shader->pass] = &shader->shader;
    }
    // Each combination starts from a vertex row, so without one there is nothing to build.
    if (vertexCount == 0) {
        if (dropped > 0)
            tb::DebugPrintf("renMaterial: %d shader records past the key limits were dropped\n", dropped);
        return;
    }
    // Pass 3 borrows the shader of pass 2 where it has none. This must precede the join, because
    // the pairs and the pass masks are taken from these rows.
    for (KeyRow* rows : {vertexRows, pixelRows}) {
        const int32_t n = rows == vertexRows ? vertexCount : pixelCount;
        for (int32_t i = 0; i < n; ++i)
            if (rows[i].shaders[3] == nullptr) rows[i].shaders[3] = rows[i].shaders[2];
    }

    PairRow combined[kRenMaxShaderVariants];
    int32_t combinedCount = 0;
    int32_t droppedCombinations = 0;
    for (int32_t v = 0; v < vertexCount; ++v) {
        for (int32_t p = 0; p < pixelCount; ++p) {
            // Rows join only if their shared bits agree, and the joined key is the union of both.
            // Were bit 0 the only shared bit, vertex key 0x3 and pixel key 0x5 would join as 0x7.
            if ((vertexRows[v].key & kRenCombineMask) != (pixelRows[p].key & kRenCombineMask)) continue;
            const uint32_t key = vertexRows[v].key | pixelRows[p].key;
            PairRow* row = nullptr;
            for (int32_t c = 0; c < combinedCount && row == nullptr; ++c)
                if (combined[c].key == key) row = &combined[c];
            if (row == nullptr) {
                if (combinedCount >= kRenMaxShaderVariants) {
                    ++droppedCombinations;
                    continue;
                }
                row = &combined[combinedCount++];
                row->key = key;
                for (renShaderPair& pair : row->pairs) pair = {nullptr, nullptr};
            }
            // Different row pairs can give the same key and then share a row. A null shader leaves
            // what an earlier pair put there; a non-null one replaces it.
            for (int32_t pass = 0; pass < kRenShaderPasses; ++pass) {
                if (vertexRows[v].shaders[pass] != nullptr)
                    row->pairs[pass].shader = vertexRows[v].shaders[pass];
                if (pixelRows[p].shaders[pass] != nullptr)
                    row->pairs[pass].secondary = pixelRows[p].shaders[pass];
            }
        }
    }
    if (dropped > 0 || droppedCombinations > 0)
        tb::DebugPrintf("renMaterial: %d shader records and %d combined keys past the limits were dropped\n",
                        dropped, droppedCombinations);
    if (combinedCount == 0) return;

    // One block: the record pointers, then the records.
    uint64_t size = uint64_t(combinedCount) * sizeof(renShaderSet*);
    // A pass counts only if it has a vertex shader, so a pair with just a pixel shader is dropped.
    // Passes 0 and 2 give mask 0b101 and room for two pairs.
    uint32_t masks[kRenMaxShaderVariants];
    for (int32_t c = 0; c < combinedCount; ++c) {
        masks[c] = 0;
        for (int32_t pass = 0; pass < kRenShaderPasses; ++pass)
            if (combined[c].pairs[pass].shader != nullptr) masks[c] |= 1u << pass;
        size += sizeof(renShaderSet) + sizeof(renShaderPair) * std::popcount(masks[c]);
    }
    auto* block = static_cast<uint8_t*>(Mem_GlobalAlloc(size, 8));
    if (block == nullptr) {
        tb::DebugPrintf("renMaterial: no memory for %d shader variants\n", combinedCount);
        return;
    }
    auto** table = reinterpret_cast<renShaderSet**>(block);
    uint8_t* cursor = block + uint64_t(combinedCount) * sizeof(renShaderSet*);
    for (int32_t c = 0; c < combinedCount; ++c) {
        auto* variant = reinterpret_cast<renShaderSet*>(cursor);
        // The pairs follow their record directly, packed in pass order: with mask 0b101, pair 0 is
        // pass 0 and pair 1 is pass 2. The bytes written must match the sum taken above.
        auto* out = reinterpret_cast<renShaderPair*>(variant + 1);
        variant->key = combined[c].key;
        variant->passMask = masks[c];
        variant->pairs = out;
        for (int32_t pass = 0; pass < kRenShaderPasses; ++pass)
            if ((masks[c] & (1u << pass)) != 0) *out++ = combined[c].pairs[pass];
        table[c] = variant;
        cursor = reinterpret_cast<uint8_t*>(out);
    }
    // Stored only once the table is complete, so a failed allocation leaves the definition without
    // variants.
    definition->shaderVariants = table;
    definition->shaderVariantCount = combinedCount;
}

// Shader records

renShaderRecord* renShaderRecord_Create(const uint8_t* record, uint32_t bytes) {
    if (record == nullptr || bytes < kShaderDataCode) {
        tb::DebugPrintf("renMaterial: a shader record of %u bytes is shorter than its header\n", bytes);
        return nullptr;
    }
    const uint32_t size = LoadLe32(record + kShaderDataCodeSize);
    const uint8_t pass = record[kShaderDataPass];
    // The header check above guarantees that this subtraction does not wrap.
    if (size > bytes - kShaderDataCode) {
        tb::DebugPrintf("renMaterial: a shader record's %u bytes of code lie outside its %u bytes\n", size,
                        bytes);
        return nullptr;
    }
    if (pass >= kRenShaderPasses) {
        tb::DebugPrintf("renMaterial: a shader record names pass %u; passes run 0 to %d\n", pass,
                        kRenShaderPasses - 1);
        return nullptr;
    }
    void* block = Mem_GlobalAlloc(sizeof(renShaderRecord), 16);
    if (block == nullptr) return nullptr;
    // A record with an unknown stage letter or no code is still returned; its shader object simply
    // stays null.
    auto* shader = new (block) renShaderRecord;
    shader->typeWord = (LoadLe32(record) & ~kSvrContextBit) | kRenParmFromPackage;
    shader->stage = StageCode(record[kShaderDataStage]);
    shader->pass = pass;
    shader->features = LoadLe32(record + kShaderDataFeatures);
    shader->shader = DxShader{shader->stage, nullptr};
    // Only the four stages have shader objects. The shader queue's nodes outlive the package
    // being loaded: they come from "Root", not from the package's heap.
    if (shader->stage != kRenStageOther && size > 0) {
        ScopedHeap root(Mem_GetRootHeap());
        DxShader_CreateFromBytecode(&shader->shader, record + kShaderDataCode, size);
    }
    return shader;
}

// Resets the shader object but keeps the record's memory, which renMaterialRecord_Destroy frees.
void renShaderRecord_Release(renShaderRecord* record) {
    if (record != nullptr) DxShader_Reset(&record->shader);
}

// Null and records of an unknown kind are left untouched.
void renMaterialRecord_Destroy(svrClientParm* parm) {
    if (parm == nullptr) return;
    if (parm->Kind() == kRenRecordShader) {
        auto* shader = static_cast<renShaderRecord*>(parm);
        renShaderRecord_Release(shader);
        shader->~renShaderRecord();
        Mem_GlobalFree(shader);
        return;
    }
    if (parm->Kind() == kRenRecordCustomTarget) {
        customRT::ClientParm_Destroy(static_cast<customRT::ClientParm*>(parm));
        return;
    }
    if (parm->Kind() != kRenRecordMaterial) return;
    auto* definition = static_cast<renMaterialClientParm*>(parm);
    // Must run while the definition still exists, since it works from the definition's fields.
    renCustomTargetSlots_Release(definition);
    // The pointer table, the variants and their pairs are one block, so a single free covers them.
    // The same holds for the definition with its arrays and data copy below.
    Mem_GlobalFree(definition->shaderVariants);
    definition->~renMaterialClientParm();
    Mem_GlobalFree(definition);
}
