// renMaterial: the one-block layout, parameters and their conversions, the frame copy and
// the once-a-frame flip, texture handles, the custom targets' constants and the animation
// state of save data.
#include "render/ren/materials/ren_material.h"

#include "anim/anm_anim_set.h"
#include "anim/anm_client.h"
#include "anim/anm_server.h"
#include "anim/tree/anm_data_animator.h"
#include "anim/tree/anm_player.h"
#include "anim/tree/anm_user_const.h"
#include "core/memory/frame_allocator.h"
#include "core/system/byte_order.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "render/ren/lights/ren_light_records.h"
#include "render/ren/materials/ren_custom_target.h"
#include "render/ren/materials/ren_custom_targets.h"
#include "render/ren/materials/ren_material_server.h"
#include "render/ren/ren_shader.h"
#include "render/ren/scene/ren_decals.h"
#include "render/textures/texture_server.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr uint32_t kBlockDataAlignment = 64;

// Materials without custom targets point both buffer pointers here. The destructor and
// GetCustomTargetBuffer recognise it by address, so there must be just this one.
alignas(64) constinit renCustomTargetBuffer g_sharedEmpty{};
// Set up once, whichever thread comes first: materials are made on the loading threads too.
constinit std::once_flag g_sharedEmptyMade;

// The alignment must be a power of two for the mask to work. With 64, a value of 70 becomes 128
// and 64 stays 64.
uint64_t RoundUpTo(uint64_t value, uint64_t alignment) {
    return (value + alignment - 1) & ~(alignment - 1);
}

struct Binding {
    uint32_t kind;
    uint32_t parameter; // the declaring parameter
    uint32_t index;     // kind 1: texture; kind 2: target identifier
    uint32_t record;    // kind 2: texture record of the target
};

// A kind-2 binding that names no identifier slot or texture record is a placeholder.
Binding BindingAt(const renMaterialClientParm* definition, uint32_t i) {
    const uint8_t* at = definition->bindings + i * kMatBindingBytes;
    // The first word packs the kind into its low 3 bits and the parameter into the next 13: 0x2A
    // is kind 2, parameter 5.
    const uint32_t word0 = LoadLe32(at);
    Binding binding{word0 & 7u, (word0 >> 3) & 0x1FFFu, LoadLe32(at + 4), LoadLe32(at + 8)};
    // Later code uses `index` to pick an identifier and a 64-byte record without testing it again,
    // so a target binding that is out of range has to lose its kind here.
    if (binding.kind == kMatBindingCustomTarget &&
        (binding.index >= kMatCustomTargetSlots || binding.record >= kMatCustomTargetSlots))
        binding.kind = 0;
    return binding;
}

// The highest identifier index in use plus one, not the number of bindings: indices 0 and 3 give
// 4. Zero means that no target buffers are laid out.
uint16_t CustomTargetCountOf(const renMaterialClientParm* definition) {
    uint32_t count = 0;
    for (uint32_t i = 0; i < definition->bindingCount; ++i) {
        const Binding binding = BindingAt(definition, i);
        if (binding.kind == kMatBindingCustomTarget && binding.index + 1 > count) count = binding.index + 1;
    }
    return static_cast<uint16_t>(count);
}

Guid TargetIdentifier(const renMaterialClientParm* definition, uint32_t index) {
    Guid guid;
    std::memcpy(&guid, definition->data + kMatDataTargetGuids + 16 * index, sizeof guid);
    return guid;
}

struct Descriptor {
    uint8_t format;
    uint8_t storedSize;
    uint16_t offset;
    float scale;
};

Descriptor DescriptorAt(const renMaterialClientParm* definition, int32_t index) {
    const uint8_t* at = definition->parameters + uint32_t(index) * kMatParameterBytes;
    Descriptor d{at[kMatParamFormat], at[kMatParamStoredSize], LoadLe16(at + kMatParamOffset), 0.0f};
    // Copied bytewise, since a record in the definition's data need not be aligned for a float.
    std::memcpy(&d.scale, at + kMatParamScale, sizeof d.scale);
    return d;
}

bool Usable(const renMaterialClientParm* definition, int32_t index) {
    // The sign is tested before the cast; -1, which the Find methods return for no match,
    // therefore fails here instead of turning into a huge index.
    return index >= 0 && uint32_t(index) < definition->parameterCount &&
           definition->parameterUsable[index] != 0;
}

// Header, the constants on the next 64-byte boundary, the handles; null pointers when sizing.
renMaterialConstantBlock* PlaceBlock(renLayoutCursor* cursor, uint32_t constantSize, uint32_t textures,
                                     bool place) {
    // All three ranges are taken before `place` is looked at, so a sizing run moves the cursor
    // exactly as a placing run does.
    const uintptr_t header = cursor->Take(sizeof(renMaterialConstantBlock), 8);
    const uintptr_t constants = cursor->Take(constantSize, kBlockDataAlignment);
    const uintptr_t handles = cursor->Take(uint64_t(textures) * sizeof(void*), 8);
    if (!place) return nullptr;
    auto* block = new (reinterpret_cast<void*>(header)) renMaterialConstantBlock;
    block->constantSize = constantSize;
    block->textureCount = textures;
    block->constants = reinterpret_cast<void*>(constants);
    block->textureHandles = reinterpret_cast<void**>(handles);
    return block;
}

void CopyBlock(renMaterialConstantBlock* to, const renMaterialConstantBlock* from) {
    // Copies the smaller of the two sizes, so blocks of different sizes do not overrun each other.
    const uint32_t constants = to->constantSize < from->constantSize ? to->constantSize : from->constantSize;
    const uint32_t textures = to->textureCount < from->textureCount ? to->textureCount : from->textureCount;
    std::memcpy(to->constants, from->constants, constants);
    std::memcpy(static_cast<void*>(to->textureHandles), from->textureHandles, sizeof(void*) * textures);
}

// What the allocation behind the object holds, in this order; sizing when `material` is null.
struct Layout {
    const DxTexture** textureTable;
    renCustomTargetBuffer* buffers;
    renMaterialConstantBlock* blockA;
    renMaterialConstantBlock* blockB;
};
// Runs once to size the allocation and again in Init to place it. Both runs must take the same
// ranges in the same order under the same conditions; a difference would put blocks outside the
// memory that was reserved.
Layout LayOut(const renMaterialClientParm* definition, bool singleBuffered, renLayoutCursor* cursor,
              bool place) {
    Layout layout{};
    const uint32_t textures = definition->bindingCount;
    layout.textureTable =
        reinterpret_cast<const DxTexture**>(cursor->Take(uint64_t(textures) * sizeof(void*), 8));
    if (CustomTargetCountOf(definition) != 0)
        layout.buffers = reinterpret_cast<renCustomTargetBuffer*>(
            cursor->Take(2 * sizeof(renCustomTargetBuffer), alignof(renCustomTargetBuffer)));
    layout.blockA = PlaceBlock(cursor, definition->constantSize, textures, place);
    if (!singleBuffered) layout.blockB = PlaceBlock(cursor, definition->constantSize, textures, place);
    cursor->position = static_cast<uintptr_t>(RoundUpTo(cursor->position, kBlockDataAlignment));
    // In a sizing run the cursor's positions are not real addresses, so none of them is handed
    // out.
    if (!place) layout = Layout{};
    return layout;
}

void StoreFloats(uint8_t* out, uint32_t storedSize, const float* values, uint32_t count) {
    // The stored size wins over the count: two floats into a 4-byte parameter write only the
    // first.
    const uint32_t bytes = count * 4 < storedSize ? count * 4 : storedSize;
    std::memcpy(out, values, bytes);
}

renMaterialServer* Server() {
    return renMaterialServer_Get();
}

} // namespace

// Helpers

uintptr_t renLayoutCursor::Take(uint64_t size, uint32_t alignment) {
    // Remembers the strictest alignment asked for, which AllocationSize reports to whoever
    // allocates. From position 100, taking 40 bytes at alignment 64 returns 128 and leaves the
    // position at 168.
    if (alignment > maxAlignment) maxAlignment = alignment;
    const uintptr_t at = static_cast<uintptr_t>(RoundUpTo(position, alignment));
    position = at + static_cast<uintptr_t>(size);
    return at;
}

renCustomTargetBuffer* renMaterial_CreateSharedEmptyBuffer() {
    std::call_once(g_sharedEmptyMade, [] {
        g_sharedEmpty.buffer.source = g_sharedEmpty.data;
        g_sharedEmpty.buffer.size = kRenCustomTargetBufferBytes;
        g_sharedEmpty.buffer.usage = kDxBufUsageCpuWrite;
    });
    return &g_sharedEmpty;
}

renCustomTargetBuffer* renMaterial_SharedEmptyBuffer() {
    return renMaterial_CreateSharedEmptyBuffer();
}

// The result is text for display: a null client gives "<null>" and a client of another kind
// "<unknown>", not a null pointer.
const char* goClient_GetNameOrNull(const goClient* client) {
    if (client == nullptr) return "<null>";
    if (client->ServerId() == kMaterialServerId && !client->IsContext())
        return static_cast<const renMaterial*>(client)->name;
    return "<unknown>";
}

renMaterialAnimState renMaterialAnimState_Sanitize(const renMaterialAnimState& state) {
    renMaterialAnimState out = state;
    // NaN and infinity are replaced by a neutral value: 0 for time and blend, 1 for the two rates,
    // so that broken save data plays at normal speed from the start.
    auto finiteOr = [](float value, float fallback) { return std::isfinite(value) ? value : fallback; };
    out.playTime = finiteOr(state.playTime, 0.0f);
    out.blend[0] = finiteOr(state.blend[0], 0.0f);
    out.blend[1] = finiteOr(state.blend[1], 0.0f);
    out.speed = finiteOr(state.speed, 1.0f);
    out.playbackRate = finiteOr(state.playbackRate, 1.0f);
    out.mode = state.mode & 7u;
    out.active = state.active != 0 ? 1 : 0;
    return out;
}

void MaterialValue_Convert(uint8_t* out, uint32_t storedSize, uint8_t format, float scale,
                           const float* values, uint32_t length) {
    // The input as floats: what the caller gives, zero past it.
    constexpr uint32_t kInputFloats = 64;
    float input[kInputFloats] = {};
    // `length` counts bytes, not floats, and is cut at the 256 bytes that `input` holds.
    const uint32_t given = length < sizeof input ? length : uint32_t(sizeof input);
    if (values != nullptr) std::memcpy(input, values, given);
    const uint8_t entry = format & 0xF;
    if (entry == kMatEntryBoolean) {
        input[0] = input[0] != 0.0f ? 1.0f : 0.0f;
    } else if (entry == kMatEntryNumber) {
        // A scale of zero or one that is not finite counts as 1, which avoids a division by zero.
        // A value of 50 with scale 100 is stored as 0.5.
        const float divisor = std::isfinite(scale) && scale != 0.0f ? scale : 1.0f;
        for (uint32_t i = 0; i < given / 4; ++i) input[i] /= divisor;
    } else if (entry == kMatEntryColour) {
        // Only the first three values are converted; a fourth passes through unchanged.
        for (int32_t i = 0; i < 3; ++i) input[i] = SrgbToLinear(input[i]);
    }
    // Whatever the chosen conversion does not write, including all of it for an unknown
    // conversion, reads as zero.
    std::memset(out, 0, storedSize);
    const float x = input[0];
    float pair[2];
    // The format byte holds two codes: the entry type in the low four bits, used above, and the
    // conversion in the high four. 0x31 is entry type 1 with conversion 3.
    switch (format >> 4) {
    case 0:
        std::memcpy(out, input, storedSize < sizeof input ? storedSize : sizeof input);
        break;
    case 1:
        // One full 32-bit mask per input float, all ones or all zeros. Bytes left over after the
        // last whole word keep their zeros.
        for (uint32_t i = 0; i + 4 <= storedSize && i / 4 < kInputFloats; i += 4) {
            const uint32_t mask = input[i / 4] != 0.0f ? 0xFFFFFFFFu : 0u;
            std::memcpy(out + i, &mask, 4);
        }
        break;
    case 2: {
        // Half a cosine wave, falling from 1 to 0: x = 0 gives 1, x = 0.5 gives 0.5 and x = 1
        // gives 0.
        const float wave = (std::cos(x * kPi) + 1.0f) * 0.5f;
        StoreFloats(out, storedSize, &wave, 1);
        break;
    }
    case 3:
        pair[0] = x;
        // The value with its reciprocal. The lower bound keeps the division finite: x = 0 or a
        // negative x gives 10000.
        pair[1] = 1.0f / (x > 0.0001f ? x : 0.0001f);
        StoreFloats(out, storedSize, pair, 2);
        break;
    case 4:
        // Both halves get the new value here; SetParameter then puts the previous one into the
        // second.
        pair[0] = x;
        pair[1] = x;
        StoreFloats(out, storedSize, pair, 2);
        break;
    case 5: {
        // Scale and offset (the first four inputs) ahead; the rotation's cosine, sine and the
        // centre it turns about in the last 12 bytes.
        const float a = input[4];
        const float rotation[3] = {std::cos(a), std::sin(a), 0.5f};
        // The rotation is placed from the end. In 28 bytes the four inputs fill 0 to 15 and the
        // rotation 16 to 27; in 32 bytes, bytes 16 to 19 stay zero between them. Below 12 bytes
        // only as much of the rotation as fits is stored.
        if (storedSize >= 12) {
            StoreFloats(out, storedSize - 12, input, 4);
            std::memcpy(out + storedSize - 12, rotation, 12);
        } else {
            StoreFloats(out, storedSize, rotation, 3);
        }
        break;
    }
    case 6:
    case 7: {
        // Conversion 7 is the same rotation as 6 with the angle negated, which flips the sign of
        // the sine and leaves the cosine.
        const float a = (format >> 4) == 6 ? input[4] : -input[4];
        pair[0] = std::cos(a);
        pair[1] = std::sin(a);
        StoreFloats(out, storedSize, pair, 2);
        break;
    }
    default:
        break;
    }
}

// Sizes the block with a first pass, takes that much frame memory, then places and fills it.
// Returns null when there is no current block, no frame region or no memory, and the callers then
// fall back to currentBlock.
renMaterialConstantBlock* renMaterial_CopyConstantsToFrame(const renMaterial* material) {
    const renMaterialConstantBlock* current = material->currentBlock;
    AtomicFrameAllocator* frame = FrameRegion_Current();
    if (current == nullptr || frame == nullptr) return nullptr;
    renLayoutCursor cursor;
    (void)PlaceBlock(&cursor, current->constantSize, current->textureCount, false);
    void* memory =
        frame->Allocate(static_cast<uint32_t>(cursor.position), kBlockDataAlignment, "material frame copy");
    if (memory == nullptr) return nullptr;
    // The placing pass starts at the real address. Asking the allocator for 64-byte alignment
    // keeps the padding before the constants equal to what the sizing pass counted.
    renLayoutCursor place{reinterpret_cast<uintptr_t>(memory), 1};
    renMaterialConstantBlock* copy = PlaceBlock(&place, current->constantSize, current->textureCount, true);
    CopyBlock(copy, current);
    return copy;
}

// Lifetime and layout

renMaterial::renMaterial(const renMaterialClientParm* definition, goGameObject* ownerObject,
                         bool isSingleBuffered, bool isPooled)
    : goClient(definition, ownerObject) {
    // Set before the early return below, so that a material without a definition still has valid
    // buffer pointers for the destructor.
    customTargetBufferA = renMaterial_SharedEmptyBuffer();
    customTargetBufferB = renMaterial_SharedEmptyBuffer();
    // Init reads singleBuffered to lay out the blocks, so it has to be set before that call.
    singleBuffered = isSingleBuffered ? 1 : 0;
    pooled = isPooled ? 1 : 0;
    if (definition == nullptr) return;
    SetId(definition->identifier);
    Init();
}

renMaterial::~renMaterial() {
    renCustomTargetBuffer* empty = renMaterial_SharedEmptyBuffer();
    // A material's own buffers lie inside its allocation, so only the DxBuffer is released and no
    // memory is freed here. The shared empty buffer belongs to no single material and is left
    // alone.
    for (renCustomTargetBuffer* buffer : {customTargetBufferA, customTargetBufferB})
        if (buffer != nullptr && buffer != empty) DxBuffer::Release(&buffer->buffer);
    customTargetBufferA = empty;
    customTargetBufferB = empty;
    clientFlags = static_cast<uint16_t>(clientFlags & ~kMatClientCustomTargets);
}

int32_t renMaterial::Group() const {
    const auto address = reinterpret_cast<uintptr_t>(this);
    // Gives a number from 0 to 63: the owner's low three bits times 8, plus address bits 7 to 9.
    // Owner 3 with address bits 5 gives 29.
    return int32_t((ownerIndex & 7u) * 8u + ((address >> 7) & 7u));
}

void renMaterial::ComputeSize(const renMaterialClientParm* definition, bool isSingleBuffered,
                              renLayoutCursor* cursor) {
    (void)cursor->Take(sizeof(renMaterial), alignof(renMaterial));
    (void)LayOut(definition, isSingleBuffered, cursor, false);
}

uint32_t renMaterial::AllocationSize(const renMaterialClientParm* definition, bool isSingleBuffered,
                                     uint32_t baseAlignment, uint32_t* alignment) {
    // A block aligned to less than the layout needs may start at any multiple of its alignment
    // below 64: the largest of those layouts fits every placement.
    const uint32_t step = baseAlignment == 0 ? 1 : baseAlignment;
    // With a base alignment of 16 the starts tried are 0, 16, 32 and 48. Padding differs from
    // start to start, so the largest span is kept.
    uint64_t largest = 0;
    uint32_t needed = 1;
    for (uint32_t start = 0; start < kBlockDataAlignment; start += step) {
        renLayoutCursor cursor{start, 1};
        ComputeSize(definition, isSingleBuffered, &cursor);
        if (cursor.position - start > largest) largest = cursor.position - start;
        needed = cursor.maxAlignment;
        if (step >= kBlockDataAlignment) break;
    }
    *alignment = needed;
    return static_cast<uint32_t>(largest);
}

// Each target has four bits in the mask: flags for targets 0 and 2 give 0xF0F. The decal mask is
// combined with AND, so it can only take bits away.
uint32_t renMaterial::GetWriteMask(const uint8_t* data) {
    const uint32_t flags = LoadLe32(data + kMatDataFlags);
    const struct {
        uint32_t flag;
        uint32_t target;
    } targets[] = {{kMatFlagTarget0, 0}, {kMatFlagTarget1, 1}, {kMatFlagTarget3, 3}, {kMatFlagTarget2, 2}};
    uint32_t mask = 0;
    for (const auto& t : targets)
        if ((flags & t.flag) != 0) mask |= 0xFu << (4 * t.target);
    if ((flags & kMatFlagDecalWriteMask) != 0) mask &= renDecal_GetWriteMask();
    return mask;
}

void renMaterial::Init() {
    const renMaterialClientParm* definition = Definition();
    writeMask = GetWriteMask(definition->data);
    // The cursor starts at the object itself, because all the blocks follow it in the same
    // allocation. That memory must be at least as large as AllocationSize reported for the same
    // definition and buffering.
    renLayoutCursor cursor{reinterpret_cast<uintptr_t>(this), 1};
    (void)cursor.Take(sizeof(renMaterial), alignof(renMaterial));
    const Layout layout = LayOut(definition, singleBuffered != 0, &cursor, true);

    textureTable = layout.textureTable;
    const DxTexture* sharedDefault = renDefaultTexture(kRenDefault2D);
    for (uint32_t i = 0; i < definition->bindingCount; ++i) {
        const Binding binding = BindingAt(definition, i);
        const DxTexture* texture = nullptr;
        switch (binding.kind) {
        case kMatBindingDefinitionTexture: {
            // An index outside the definition's textures is handled like an empty slot and shows
            // the default texture. The table keeps the address of `bound`, and
            // RefreshTextureHandles reads the handle through it later.
            const renTexture* source =
                binding.index < definition->textureCount ? definition->textures[binding.index] : nullptr;
            texture = source != nullptr ? &source->bound : sharedDefault;
            break;
        }
        case kMatBindingCustomTarget:
            // The lookup may give no texture yet; RefreshCustomTargets repeats it and replaces the
            // entry when the answer differs.
            texture = renCustomTargetSlots_Find(TargetIdentifier(definition, binding.index), binding.record)
                          .texture;
            break;
        // These kinds leave the entry null, and RefreshTextureHandles turns that into a null
        // handle.
        case 5:
        case 6:
        case 7:
            break;
        default: {
            // A placeholder chosen by the declaring parameter's entry type.
            const uint8_t entry =
                binding.parameter < definition->parameterCount
                    ? definition->parameters[binding.parameter * kMatParameterBytes + kMatParamFormat] & 0xF
                    : 0xF;
            if (entry == kMatEntryTexture1D)
                texture = renDefaultTexture(kRenDefault1D);
            else if (entry == kMatEntryTexture2D)
                texture = sharedDefault;
            break;
        }
        }
        textureTable[i] = texture;
    }

    customTargetCount = CustomTargetCountOf(definition);
    if (customTargetCount != 0) {
        // The pair is constructed in the memory that LayOut reserved under the same count test, so
        // layout.buffers is not null here.
        customTargetBufferA = new (layout.buffers) renCustomTargetBuffer{};
        customTargetBufferB = new (layout.buffers + 1) renCustomTargetBuffer{};
        for (renCustomTargetBuffer* buffer : {customTargetBufferA, customTargetBufferB}) {
            buffer->buffer.source = buffer->data;
            buffer->buffer.size = kRenCustomTargetBufferBytes;
            buffer->buffer.usage = kDxBufUsageCpuWrite;
        }
        clientFlags = static_cast<uint16_t>(clientFlags | kMatClientCustomTargets);
    } else {
        customTargetBufferA = renMaterial_SharedEmptyBuffer();
        customTargetBufferB = customTargetBufferA;
        clientFlags = static_cast<uint16_t>(clientFlags & ~kMatClientCustomTargets);
    }

    // Both blocks start from the defaults, so neither holds unset constants. A single-buffered
    // material has no second block, hence the null test.
    for (renMaterialConstantBlock* block : {layout.blockA, layout.blockB}) {
        if (block == nullptr) continue;
        std::memcpy(block->constants, definition->defaults, definition->constantSize);
        std::memset(static_cast<void*>(block->textureHandles), 0, sizeof(void*) * block->textureCount);
    }
    currentBlock = layout.blockA;
    otherBlock = layout.blockB;
    frameCopy = nullptr;
    // Reads the watched value out of currentBlock, so it has to follow both the copy of the
    // defaults and the pointer assignments.
    RecomputeWatched();
}

void renMaterial::RecomputeWatched() {
    if ((Definition()->Flags() & kMatFlagWatched) == 0) {
        watchedParameter = -1;
        watchedPositive = 0;
        return;
    }
    const int32_t index = FindParameterByName(kMatWatchedParameterName);
    watchedParameter = static_cast<int16_t>(index);
    // A watched definition that lacks the parameter counts as positive, whereas an unwatched one
    // has 0.
    if (index < 0) {
        watchedPositive = 1;
        return;
    }
    float first = 0.0f;
    const Descriptor d = DescriptorAt(Definition(), index);
    // A parameter smaller than a float is not read and counts as 0, so not positive.
    if (d.storedSize >= 4)
        std::memcpy(&first, static_cast<const uint8_t*>(currentBlock->constants) + d.offset, 4);
    watchedPositive = first > 0.0f ? 1 : 0;
}

// Parameters

int32_t renMaterial::ParameterCount() const {
    return static_cast<int32_t>(Definition()->parameterCount);
}

int32_t renMaterial::FindParameterByName(const char* parameterName) const {
    if (parameterName == nullptr) return -1;
    return FindParameterByHash(StringHash64NoCase(parameterName));
}

// Linear search. A record marked unusable is passed over and the search goes on, so a later usable
// record with the same hash can still be found.
int32_t renMaterial::FindParameterByHash(uint64_t hash) const {
    const renMaterialClientParm* definition = Definition();
    for (uint32_t i = 0; i < definition->parameterCount; ++i) {
        const uint8_t* at = definition->parameters + i * kMatParameterBytes;
        // The high half is stored first: words 0x11111111 and 0x22222222 make 0x1111111122222222.
        // These are the first 8 of the 16 bytes that FindParameterById compares.
        const uint64_t stored = (uint64_t{LoadLe32(at)} << 32) | LoadLe32(at + 4);
        if (stored == hash && definition->parameterUsable[i] != 0) return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t renMaterial::FindParameterById(const Guid& id) const {
    const renMaterialClientParm* definition = Definition();
    for (uint32_t i = 0; i < definition->parameterCount; ++i)
        if (std::memcmp(definition->parameters + i * kMatParameterBytes, &id, sizeof id) == 0 &&
            definition->parameterUsable[i] != 0)
            return static_cast<int32_t>(i);
    return -1;
}

// Until the server is ready nothing is recorded, but the caller's write still stands.
void renMaterial::MarkDirty() {
    if (renMaterialServer* server = Server(); server != nullptr && server->Ready())
        server->MarkMaterialDirty(this);
}

// Returns where to write a parameter in this frame's copy, not in the block that draws are
// reading. The copy is frame memory that FlipConstants takes up, so the pointer must not be kept.
// Calling this marks the material dirty even if nothing is then written.
uint8_t* renMaterial::GetParameterData(int32_t index) {
    if (!Usable(Definition(), index) || currentBlock == nullptr) return nullptr;
    std::atomic_ref<renMaterialConstantBlock*> copySlot(frameCopy);
    renMaterialConstantBlock* block = copySlot.load(std::memory_order_acquire);
    if (block == nullptr) {
        // Two writers may both copy: the first published copy wins, the other is frame memory.
        renMaterialConstantBlock* made = renMaterial_CopyConstantsToFrame(this);
        // On failure the exchange loads the winner's pointer into `block`, and both writers carry
        // on in the same copy.
        if (made != nullptr && !copySlot.compare_exchange_strong(block, made, std::memory_order_acq_rel,
                                                                 std::memory_order_acquire))
            made = block;
        block = made;
    }
    MarkDirty();
    // Without frame memory the write goes straight into the current block, so a valid index still
    // gets a place to write.
    if (block == nullptr) block = currentBlock;
    return static_cast<uint8_t*>(block->constants) + DescriptorAt(Definition(), index).offset;
}

bool renMaterial::SetParameter(int32_t index, const float* values, uint32_t length) {
    // An index of -1 from a failed lookup ends here with false, which is why SetParameterById can
    // pass its result on unchecked.
    uint8_t* out = GetParameterData(index);
    if (out == nullptr) return false;
    const Descriptor d = DescriptorAt(Definition(), index);
    const uint8_t conversion = d.format >> 4;
    float previous = 0.0f;
    // Has to be read before the conversion clears and overwrites the slot. Setting 5 over a stored
    // 3 leaves (5, 3), and setting 8 after that leaves (8, 5).
    if (conversion == 4 && d.storedSize >= 4) std::memcpy(&previous, out, 4);
    MaterialValue_Convert(out, d.storedSize, d.format, d.scale, values, length);
    // Conversion 4 keeps (new, previous).
    if (conversion == 4 && d.storedSize >= 8) std::memcpy(out + 4, &previous, 4);
    // Judged on the caller's raw first value, before scaling or conversion. No values, or fewer
    // than 4 bytes, count as not positive.
    if ((Definition()->Flags() & kMatFlagWatched) != 0 && index == watchedParameter)
        watchedPositive = values != nullptr && length >= 4 && values[0] > 0.0f ? 1 : 0;
    return true;
}

bool renMaterial::SetParameterById(const Guid& id, const float* values, uint32_t length) {
    return SetParameter(FindParameterById(id), values, length);
}

void renMaterial::SetTexture(int32_t index, const DxTexture* texture) {
    // `index` counts bindings, not parameters.
    if (index < 0 || uint32_t(index) >= Definition()->bindingCount) return;
    textureTable[index] = texture;
    // -1 marks the handles as out of date until RefreshTextureHandles stores a frame number again.
    textureFrame = -1;
    MarkDirty();
}

void renMaterial::ResetToDefaults(int32_t frame) {
    // The pending refresh is withdrawn while dirtySlot still names it; the slot is cleared only
    // afterwards.
    if (renMaterialServer* server = Server(); server != nullptr && server->Ready())
        server->CancelMaterialRefresh(dirtySlot);
    std::atomic_ref<int16_t>(dirtySlot).store(kRenDirtyNone, std::memory_order_relaxed);
    FlipConstants(frame);
    // The flip returns early if it already ran this frame, which would leave a copy with old
    // values pending. Clearing the pointer keeps the next flip from bringing them back over the
    // defaults.
    std::atomic_ref<renMaterialConstantBlock*>(frameCopy).store(nullptr, std::memory_order_release);
    const renMaterialClientParm* definition = Definition();
    // Only the current block is reset. The next flip without a copy carries these values into the
    // other one.
    std::memcpy(currentBlock->constants, definition->defaults, definition->constantSize);
    std::memset(static_cast<void*>(currentBlock->textureHandles), 0,
                sizeof(void*) * currentBlock->textureCount);
    textureFrame = -1;
    RecomputeWatched();
}

const renMaterialConstantBlock* renMaterial::GetDrawConstants() {
    // With two blocks, draws read the current one directly. With a single block they get a
    // snapshot, so that a later flip writing into that block does not change what the draw reads.
    if (singleBuffered == 0) return currentBlock;
    renMaterialConstantBlock* copy = renMaterial_CopyConstantsToFrame(this);
    return copy != nullptr ? copy : currentBlock;
}

// The frame's steps

void renMaterial::FlipConstants(int32_t frame) {
    // Once per frame: a second pass would swap the two blocks back again.
    if (lastFlipFrame == frame) return;
    lastFlipFrame = frame;
    // Most materials have no copy: only one that has takes the locked exchange.
    std::atomic_ref<renMaterialConstantBlock*> copySlot(frameCopy);
    renMaterialConstantBlock* copy = copySlot.load(std::memory_order_acquire);
    // The pointer is taken and cleared in one step, so a writer arriving later starts a new copy
    // for the next flip.
    if (copy != nullptr) copy = copySlot.exchange(nullptr, std::memory_order_acq_rel);
    const renMaterialConstantBlock* source = copy;
    if (otherBlock != nullptr) {
        // With A current and B spare, B becomes current and is filled before use: from the pending
        // copy if there is one, else from A. The copy began as A's values, so it is complete by
        // itself.
        std::swap(currentBlock, otherBlock);
        // The block drawing read last frame carries on into the other one.
        if (source == nullptr) source = otherBlock;
    }
    // A single block without a pending copy has nothing to take over and stays as it is.
    if (source != nullptr) CopyBlock(currentBlock, source);
}

void renMaterial::RefreshTextureHandles(int32_t frame) {
    // Turns the table's textures into the views that a draw binds. Entries may be null and give
    // null handles, and the loop relies on the table having as many entries as the block has
    // handles.
    for (uint32_t i = 0; i < currentBlock->textureCount; ++i)
        currentBlock->textureHandles[i] = textureTable[i] != nullptr ? textureTable[i]->srv : nullptr;
    textureFrame = frame;
}

bool renMaterial::RefreshCustomTargets() {
    if ((clientFlags & kMatClientCustomTargets) == 0) return false;
    const renMaterialClientParm* definition = Definition();
    bool changed = false;
    bool swapped = false;
    for (uint32_t i = 0; i < definition->bindingCount; ++i) {
        const Binding binding = BindingAt(definition, i);
        if (binding.kind != kMatBindingCustomTarget) continue;
        const renCustomTargetLookup found =
            renCustomTargetSlots_Find(TargetIdentifier(definition, binding.index), binding.record);
        if (found.target != nullptr) {
            // Swaps at most once per call, before the first record is written. All targets found
            // in this pass therefore land in the same buffer, and the one used before is left
            // untouched.
            if (!swapped) {
                std::swap(customTargetBufferA, customTargetBufferB);
                swapped = true;
            }
            // Records are 64 bytes apart by identifier index, so index 2 fills bytes 128 to 191.
            std::memcpy(customTargetBufferA->data + 64 * binding.index,
                        found.target->ParameterRecordFor(binding.record), 64);
        }
        // Compared even when no target was found, so a target that has gone away also replaces the
        // entry, and the handles are marked out of date.
        if (found.texture != textureTable[i]) {
            textureTable[i] = found.texture;
            textureFrame = -1;
            changed = true;
        }
    }
    if (swapped) {
        // Queued once after the loop, when all records are in place. A single-buffered material
        // queues its upload in GetCustomTargetBuffer instead.
        if (singleBuffered == 0)
            if (renMaterialServer* server = Server(); server != nullptr && server->Ready())
                server->QueueBufferUpload(&customTargetBufferA->buffer);
        changed = true;
    }
    return changed;
}

const DxBuffer* renMaterial::GetCustomTargetBuffer() {
    // The shared empty buffer is not uploaded from here; only a material with its own buffers
    // queues one, each time the buffer is asked for.
    if (singleBuffered != 0 && customTargetBufferA != renMaterial_SharedEmptyBuffer())
        if (renMaterialServer* server = Server(); server != nullptr && server->Ready())
            server->QueueBufferUpload(&customTargetBufferA->buffer);
    return &customTargetBufferA->buffer;
}

// Animation

namespace {

// Size of the array that SetAnimState passes to PlayAnim, and so the most players one restore can
// receive.
constexpr int32_t kMaterialAnimPlayers = 512;
constexpr int32_t kUserConstAnimatorKind = 9;

anmClient* MaterialAnimClient(svrClient* client) {
    if (client == nullptr || client->IsContext() || client->ServerId() != kAnmServerId) return nullptr;
    return static_cast<anmClient*>(client);
}

// The casts are unchecked, so the node test and the kind test must come in this order before `f`
// sees the animator.
template <class F> void ForEachUserConstAnimator(anmClient* client, F&& f) {
    anmForEachChild(&client->root, [&](anmNode* node) {
        if (!node->IsDataAnimator()) return;
        auto* animator = static_cast<anmDataAnimator*>(node);
        if (animator->animatorKind == kUserConstAnimatorKind) f(static_cast<anmUserConstAnimator*>(animator));
    });
}

} // namespace

void renMaterial::CreateAnimClient() {
    // Calling it again while a client is held does nothing, so a second client cannot replace the
    // first.
    if (animationClient != nullptr) return;
    const renMaterialClientParm* definition = Definition();
    const svrClientParm* resource = definition != nullptr ? definition->animationComponent : nullptr;
    if (resource == nullptr || resource->ServerId() != kAnmServerId) return;
    svrServerBase* server = svrGetServer(kAnmServerId);
    if (server == nullptr) return;
    // No owner: an object's skeleton follows its own animation client, not its material's.
    svrClient* made = server->Create(resource, nullptr);
    anmClient* client = MaterialAnimClient(made);
    // Something was created but is not an animation client; it is destroyed at once, as nothing
    // else here would hold it.
    if (client == nullptr) {
        if (made != nullptr) server->Destroy(made);
        return;
    }
    animationClient = client;
    // Registers this material as a target of the client's constant animators before playback
    // starts. ReleaseAnimClient undoes it.
    ForEachUserConstAnimator(client, [this](anmUserConstAnimator* animator) { animator->AddTarget(this); });
    (void)client->PlayAnim(0, nullptr, 0, false, false, -1.0f, kAnmCurveLinear);
    // The client runs only if the material is active and its definition carries the animated flag;
    // otherwise it is held without being activated.
    if (IsActive() && (definition->Flags() & kMatFlagAnimated) != 0) server->Activate(client);
}

void renMaterial::ReleaseAnimClient() {
    // The member is cleared first, so the material no longer refers to the client whichever way
    // the rest goes.
    svrClient* held = std::exchange(animationClient, nullptr);
    svrServerBase* server = svrGetServer(kAnmServerId);
    // Without its server the client went with the server's contexts.
    anmClient* client = server != nullptr ? MaterialAnimClient(held) : nullptr;
    if (client == nullptr) return;
    // The destruction is queued; until it runs the client must not write into this material.
    ForEachUserConstAnimator(client,
                             [this](anmUserConstAnimator* animator) { animator->RemoveTarget(this); });
    // Comes after the targets are removed.
    server->QueueDestroy(client);
}

bool renMaterial::GetAnimState(renMaterialAnimState* out) const {
    *out = renMaterialAnimState{};
    // `out` is already reset to its defaults at this point, so a false return leaves those and not
    // the caller's old contents.
    anmClient* client = MaterialAnimClient(animationClient);
    if (client == nullptr) return false;
    // Only the first player found is saved; SetAnimState later applies that one state to all
    // players it starts.
    const anmPlayer* player = anmNode_FindFirstPlayer(&client->root);
    if (player == nullptr || player->entry == nullptr) return false;
    // Saved as a name hash, which SetAnimState looks up again in the animation set.
    out->animationId = player->entry->nameHash;
    out->playTime = player->time;
    out->blend[0] = player->fadePosition;
    out->blend[1] = player->fadeSpeed;
    out->speed = player->rate;
    out->playbackRate = client->rate;
    // Only these three mode bits are saved; the player's other flags are not part of the state.
    out->mode = player->flags & (kAnmPlayerLoop | kAnmPlayerHold | kAnmPlayerPingPong);
    out->active = client->IsActive() ? 1 : 0;
    return true;
}

bool renMaterial::SetAnimState(const renMaterialAnimState& saved) {
    anmClient* client = MaterialAnimClient(animationClient);
    if (client == nullptr || client->set == nullptr) return false;
    const renMaterialAnimState state = renMaterialAnimState_Sanitize(saved);
    anmAnimLocation where{};
    // An animation the set does not know ends the restore here, before anything playing has been
    // touched.
    if (!client->set->FindAnimLocation(&where, state.animationId)) return false;
    anmPlayer* players[kMaterialAnimPlayers];
    const uint32_t count = client->PlayAnim(int32_t(where.Packed()), players, kMaterialAnimPlayers, false,
                                            false, -1.0f, kAnmCurveLinear);
    if (count == 0) return false;
    constexpr uint32_t kModeBits = kAnmPlayerLoop | kAnmPlayerHold | kAnmPlayerPingPong;
    for (uint32_t i = 0; i < count; ++i) {
        anmPlayer* player = players[i];
        // Reset comes first so that it cannot undo the values set below.
        player->Reset();
        player->rate = state.speed;
        // Replaces the three mode bits and keeps the player's other flags.
        player->flags = (player->flags & ~kModeBits) | (state.mode & kModeBits);
        player->SetTime(state.playTime);
        // Follows SetTime, so that the previous time matches the restored one and not the time
        // from before.
        player->SyncPreviousTime();
        // A fade speed of 0 means that no fade was under way; the fade values are then left as
        // they are after Reset.
        if (state.blend[1] != 0.0f) {
            player->fadePosition = state.blend[0];
            player->fadeSpeed = state.blend[1];
        }
    }
    client->rate = state.playbackRate;
    if (svrServerBase* server = svrGetServer(kAnmServerId)) {
        // Activate and Deactivate are called only when the saved state differs from the present
        // one. Without the server the play state is still restored and the call returns true.
        if (state.active != 0 && !client->IsActive())
            server->Activate(client);
        else if (state.active == 0 && client->IsActive())
            server->Deactivate(client);
    }
    return true;
}
