/*
 * Turns a custom render target's data record into live colour and depth targets, then carries its
 * per-frame state until it is torn down. ClientParm_Create checks the record, limits the counts,
 * lets Construct make the device objects and then enters the result in the registry. From then on
 * the instance keeps two sets of rows, a scroll anchor and, for some targets, a second copy of the
 * images. Update and ParameterRecordFor work on the rows, SwapHistory on the copies. madeMask and
 * hasDepth record which device objects exist, and release relies on them, so code that makes or
 * moves a target must keep them right.
 */
#include "render/ren/materials/ren_custom_target.h"

#include "core/memory/global_operators.h"
#include "core/system/debug_output.h"
#include "core/text/guid.h"
#include "render/ren/materials/ren_custom_targets.h"
#include "render/ren/views/ren_targets.h"
#include "resources/wad_chunk.h"

#include <cmath>
#include <cstring>
#include <new>
#include <utility>

namespace customRT {

namespace {

// Indexed by the data's format code. Entry 0 doubles as the fallback for codes outside 1 to 10.
constexpr uint8_t kFormatTable[11] = {2, 36, 33, 3, 37, 35, 38, 28, 29, 27, 39};
constexpr const char* kSystemNames[] = {"MTL_System_DepthRT", "MTL_System_MirrorRT",
                                        "MTL_System_MirrorDepthRT", "MTL_System_OpaqueRefractionRT",
                                        // spelled so in the data
                                        "MTL_System_OpqaueRefractionDepthRT"};

// Zero until written through DefaultViewRecords(). Construct copies the records into a system
// target when it is built, so a later write does not reach targets that already exist.
alignas(16) constinit uint8_t g_defaultViews[kDefaultViewRecords][16] = {};

// The formats are separate members of the record, so this table is what lets loops index them. The
// index is not checked: callers keep it within 0 to 7.
uint8_t* FormatField(dc::tCustomRT* data, int32_t target) {
    uint8_t* fields[kColourTargets] = {&data->TargetFormat0, &data->TargetFormat1, &data->TargetFormat2,
                                       &data->TargetFormat3, &data->TargetFormat4, &data->TargetFormat5,
                                       &data->TargetFormat6, &data->TargetFormat7};
    return fields[target];
}

// floor() as an int; values beyond the int range (and NaN) would be undefined to convert.
int32_t FloorToInt(float value) {
    // Widened to double because float cannot hold 2147483647 exactly, which would spoil the upper
    // comparison.
    const double f = std::floor(static_cast<double>(value));
    // The negated test also catches NaN, which becomes 0. -0.25 gives -1, and 3e9 ends at
    // INT32_MAX on the next line.
    if (!(f > -2147483648.0)) return f != f ? 0 : INT32_MIN;
    return f < 2147483647.0 ? static_cast<int32_t>(f) : INT32_MAX;
}

// a - b, both floors of data, kept in the int range.
int32_t Difference(int32_t a, int32_t b) {
    // Two clamped floors can lie almost 2^32 apart, so the subtraction needs 64 bits before it is
    // limited again.
    const int64_t d = int64_t(a) - int64_t(b);
    return d > INT32_MAX ? INT32_MAX : d < INT32_MIN ? INT32_MIN : static_cast<int32_t>(d);
}

// Takes p as a point with w = 1 and does not divide by w, so the result is a texture coordinate
// only for rows of an orthographic projection.
float Project(const float* row, const float* p) {
    return row[0] * p[0] + row[1] * p[1] + row[2] * p[2] + row[3];
}

bool NamesEqual(const char* a, const char* b) {
    return a != nullptr && std::strcmp(a, b) == 0;
}

// The GUID text of the file name: a pointer the record's fixups placed in the parm's data (or
// null), read no further than the data.
Guid FileGuid(const ClientParm* parm) {
    // Each failure path returns this zero GUID, including text that does not parse.
    Guid guid{};
    const char* text = parm->data->Filename;
    if (text == nullptr) return guid;
    const auto* start = static_cast<const uint8_t*>(parm->defaultData);
    const auto* at = reinterpret_cast<const uint8_t*>(text);
    const uint32_t extent = parm->defaultLength > parm->dataSize ? parm->defaultLength : parm->dataSize;
    // The pointer must fall inside the parm's data block before it is read at all.
    if (at < start || at >= start + extent) return guid;
    char copy[kGuidTextSize] = {};
    const size_t room = static_cast<size_t>(start + extent - at);
    // The text need not end inside the block, so the scan stops at whichever comes first: a
    // terminator, the GUID length or the end of the data. With 10 bytes left, at most 10 are read.
    const size_t length = strnlen(text, room < kGuidTextLength ? room : kGuidTextLength);
    std::memcpy(copy, text, length);
    if (!Guid_FromString(&guid, copy)) guid = Guid{};
    return guid;
}

// Makes one colour target in slot `record`, which may be a current image or a previous copy. On
// failure it logs and leaves the slot's madeMask bit clear, and the parm lives on without that
// target.
void MakeColourTarget(ClientParm* parm, int32_t record, uint8_t format) {
    DxRenderTarget& description = parm->descriptions[record];
    description = DxRenderTarget{};
    description.width = parm->data->Width;
    description.height = static_cast<uint32_t>(parm->data->Height);
    description.format = format;
    description.flags = static_cast<int16_t>(kColourTargetFlags & 0xFFFF);
    // The upper half of the constant holds the sample settings: 0x1010188 splits into flags
    // 0x0188, count 1 and quality 1.
    description.sampleCount = static_cast<uint8_t>(kColourTargetFlags >> 16);
    description.sampleQuality = static_cast<uint8_t>(kColourTargetFlags >> 24);
    if (!renCreateTargetObjects(&description)) {
        tb::DebugPrintf("customRT: colour target %d (%d x %d, format %u) could not be made\n", record,
                        description.width, description.height, format);
        return;
    }
    // Set only after the device objects exist, because ClientParm_ReleaseTargets frees the slots
    // whose bit is set.
    parm->madeMask = static_cast<uint8_t>(parm->madeMask | (1u << record));
    DxTexture::WrapExisting(&parm->textures[record].texture, &description);
    parm->hasTextures = 1;
}

// The targets of a parm whose data passed the load checks.
void Construct(ClientParm* parm, const char* chunkName) {
    // Edits the parm's own copy of the data, so the wind-adjust format written below is what later
    // readers of `data` see.
    dc::tCustomRT* data = const_cast<dc::tCustomRT*>(parm->data);
    if (IsSystemTargetName(chunkName) || IsSystemTargetName(parm->name)) {
        // The renderer supplies these images, so the parm gets the default view records and no
        // device objects of its own.
        parm->systemTarget = 1;
        std::memcpy(parm->defaultViews, g_defaultViews, sizeof g_defaultViews);
        return;
    }
    if (NamesEqual(chunkName, kWindAdjustName) || NamesEqual(parm->name, kWindAdjustName)) {
        parm->windAdjust = 1;
        // Must precede the target creation below, which reads the format from the data. Code 8
        // becomes back-end format 29.
        data->TargetFormat0 = 8;
        std::memset(reinterpret_cast<uint8_t*>(&data->TargetFormat0) + 1, 0, 8);
    }
    // With a history and a count of 2, the slots are made in the order 4, 5, 1, 0. Create has
    // already capped the count at 4 for such targets, so i + 4 stays within the eight slots.
    const int32_t count = parm->colourCount;
    if (parm->IsCameraAnchored() || parm->windAdjust != 0) {
        // The previous copies first: records 4..7 with the formats of targets 0..3.
        for (int32_t i = 0; i < count && i < kAnchoredTargets; ++i)
            MakeColourTarget(parm, i + kAnchoredTargets, TextureFormat(*FormatField(data, i)));
    }
    for (int32_t i = count - 1; i >= 0; --i) MakeColourTarget(parm, i, TextureFormat(*FormatField(data, i)));
    if (data->DepthTest != 0) {
        DxRenderTarget& depth = parm->depthDescription;
        depth = DxRenderTarget{};
        depth.width = data->Width;
        depth.height = static_cast<uint32_t>(data->Height);
        depth.format = static_cast<uint8_t>(kDepthFormatWord & 0xFF);
        depth.flags = static_cast<int16_t>(kDepthFormatWord >> 16);
        depth.sampleCount = static_cast<uint8_t>(kDepthSampleWord & 0xFF);
        depth.sampleQuality = static_cast<uint8_t>(kDepthSampleWord >> 8);
        if (renCreateTargetObjects(&depth)) {
            DxTexture::WrapExisting(&parm->depthTexture, &depth);
            // Depth has a single copy even for targets with a history, and SwapHistory leaves it
            // alone.
            parm->hasDepth = 1;
        } else {
            tb::DebugPrintf("customRT: the depth target (%d x %d) could not be made\n", depth.width,
                            depth.height);
        }
    }
}

} // namespace

uint8_t TextureFormat(uint8_t dataFormat) {
    return dataFormat >= 1 && dataFormat <= 10 ? kFormatTable[dataFormat] : kFormatTable[0];
}

// The match is exact and case-sensitive. Null counts as no match, so Construct can pass parm->name
// unchecked.
bool IsSystemTargetName(const char* name) {
    if (name == nullptr) return false;
    for (const char* system : kSystemNames)
        if (std::strcmp(name, system) == 0) return true;
    return false;
}

uint8_t (*DefaultViewRecords())[16] {
    return g_defaultViews;
}

// Finds how far the target moved since the last call, in whole texels. Both the old and the new
// position go through the current rows, so these must be written before the call. Positions that
// land on texels 512 and 510 give a scroll of 2.
void ClientParm::Update(const float position[3], float cameraHeight) {
    if (!IsCameraAnchored()) return;
    // With the anchor set to the present position, the first scroll comes out as zero. The
    // previous rows are made equal to the current ones, as there is no earlier frame to describe.
    if (firstUpdate != 0) {
        firstUpdate = 0;
        std::memcpy(anchor, position, 3 * sizeof(float));
        anchor[3] = 1.0f;
        lastCameraHeight = cameraHeight;
        std::memcpy(parameters[1], parameters[0], sizeof parameters[0]);
    }
    const float width = static_cast<float>(data->Width);
    const float height = static_cast<float>(data->Height);
    const float* rowX = &parameters[0][0];
    const float* rowY = &parameters[0][4];
    scrollX = Difference(FloorToInt(Project(rowX, position) * width + 0.5f),
                         FloorToInt(Project(rowX, anchor) * width + 0.5f));
    scrollY = Difference(FloorToInt(Project(rowY, position) * height + 0.5f),
                         FloorToInt(Project(rowY, anchor) * height + 0.5f));
    // Old height minus new, each floored first: going from 12.7 down to 10.2 gives 12 - 10 = 2, so
    // descending is positive.
    scrollVertical = static_cast<float>(Difference(FloorToInt(lastCameraHeight), FloorToInt(cameraHeight)));
    std::memcpy(anchor, position, 3 * sizeof(float));
    lastCameraHeight = cameraHeight;
}

// Returns what the last Update left. Targets that are not camera-anchored keep the initial zeros.
void ClientParm::GetScroll(int32_t* x, int32_t* y, float* vertical) const {
    *x = scrollX;
    *y = scrollY;
    *vertical = scrollVertical;
}

void ClientParm::SnapToTexels(float out[4], const float position[4]) const {
    std::memcpy(out, position, 4 * sizeof(float));
    if (!IsCameraAnchored()) return;
    // Sizes were checked positive at load; a zero world size snaps nothing.
    const float cellX = data->SizeXws / static_cast<float>(data->Width);
    // World units per texel: 512 units over 1024 texels give cells of 0.5.
    const float cellZ = data->SizeZws / static_cast<float>(data->Height);
    // floor, not truncation, keeps the step even across zero: with cells of 0.5, 10.3 becomes 10.0
    // and -0.1 becomes -0.5.
    if (std::isfinite(cellX) && cellX > 0.0f) out[0] = cellX * std::floor(position[0] / cellX);
    if (std::isfinite(cellZ) && cellZ > 0.0f) out[2] = cellZ * std::floor(position[2] / cellZ);
}

// After the swap, slots 0 to 3 hold the older images, ready to be drawn over, and slots 4 to 7
// hold the ones drawn last.
void ClientParm::SwapHistory() {
    if (!IsCameraAnchored() && windAdjust == 0) return;
    for (int32_t i = 0; i < colourCount && i < kAnchoredTargets; ++i) {
        std::swap(descriptions[i], descriptions[i + kAnchoredTargets]);
        std::swap(textures[i], textures[i + kAnchoredTargets]);
        // The made bits must travel with their descriptions, or release would free the wrong slot.
        // If only slot 0 was made, mask 0x01 becomes 0x10.
        const uint32_t low = (madeMask >> i) & 1u;
        const uint32_t high = (madeMask >> (i + kAnchoredTargets)) & 1u;
        madeMask = static_cast<uint8_t>((madeMask & ~((1u << i) | (1u << (i + kAnchoredTargets)))) |
                                        (high << i) | (low << (i + kAnchoredTargets)));
    }
}

// Records 4 to 7 hold the previous images, so the wind-adjust target pairs them with the rows they
// were drawn with. Camera-anchored targets get the current rows for all records.
const float* ClientParm::ParameterRecordFor(uint32_t textureRecord) const {
    return windAdjust != 0 && textureRecord > 3 ? parameters[1] : parameters[0];
}

// The caller owns the result, even when registration failed. Failing device targets are only
// logged, so a non-null result does not promise that its images exist.
ClientParm* ClientParm_Create(const WadChunkHeader* header, const svrClientType* record,
                              svrContextBase* owner) {
    if (header == nullptr || record == nullptr) return nullptr;
    // 16 bytes matches the type's alignas. Placement new on this memory is why teardown calls the
    // destructor by hand and then Mem_GlobalFree.
    void* memory = Mem_GlobalAlloc(sizeof(ClientParm), 16);
    if (memory == nullptr) {
        tb::DebugPrintf("customRT: no memory for a custom render target\n");
        return nullptr;
    }
    auto* parm = new (memory) ClientParm;
    char chunkName[sizeof(WadChunkHeader::name)];
    std::memcpy(chunkName, header->name, sizeof chunkName);
    // The header's name may fill its field without a terminator; the last character gives way to
    // one.
    chunkName[sizeof chunkName - 1] = '\0';
    const bool made = dc::InitClientParm(parm, header, record);
    const char* refusal = nullptr;
    if (!made)
        refusal = "its record could not be read";
    else if (parm->typeIndex != static_cast<uint32_t>(dc::TypeNumberOf<dc::tCustomRT>::value) ||
             parm->defaultData == nullptr)
        refusal = "its record is not a tCustomRT record";
    if (refusal == nullptr) {
        parm->data = static_cast<const dc::tCustomRT*>(parm->defaultData);
        // SnapToTexels divides by these sizes and the target descriptions cast them to unsigned,
        // so zero and negative values stop here.
        if (parm->data->Width <= 0 || parm->data->Height <= 0) refusal = "its size is not positive";
    }
    if (refusal != nullptr) {
        tb::DebugPrintf("customRT: '%s' is refused: %s\n", chunkName, refusal);
        // No target has been made and nothing registered yet, so only the record's data and the
        // memory need undoing.
        dc::ReleaseClientParm(parm);
        parm->~ClientParm();
        Mem_GlobalFree(parm);
        return nullptr;
    }
    const dc::tCustomRT* data = parm->data;
    // Modes of 6 and above fall back to 0, which also means they do not follow the camera.
    parm->clearMode = data->ClearMethod < kClearModes ? data->ClearMethod : 0;
    // Limited to 0 to 8: -1 becomes 0 and 12 becomes 8.
    int32_t count = data->TargetCount < 0 ? 0 : data->TargetCount;
    if (count > kColourTargets) count = kColourTargets;
    // Compares the names itself because windAdjust is not set until Construct runs, and the cap
    // has to be in place before that.
    const bool anchored = parm->IsCameraAnchored() || NamesEqual(chunkName, kWindAdjustName) ||
                          NamesEqual(parm->name, kWindAdjustName);
    if (anchored && count > kAnchoredTargets) {
        tb::DebugPrintf("customRT: '%s' keeps a history of its targets: %d colour targets become %d\n",
                        chunkName, count, kAnchoredTargets);
        count = kAnchoredTargets;
    }
    parm->colourCount = static_cast<uint8_t>(count);
    Construct(parm, chunkName);

    const Guid guid = FileGuid(parm);
    if (CustomTargetRegistry_Add(guid, parm, owner, static_cast<uint8_t>(data->SortID)) < 0)
        tb::DebugPrintf("customRT: '%s' is not registered\n", chunkName);
    return parm;
}

// Clearing the mask and flags makes a second call harmless and leaves the parm with its data and
// registration intact.
void ClientParm_ReleaseTargets(ClientParm* parm) {
    if (parm == nullptr) return;
    if (parm->hasTextures != 0)
        for (int32_t i = 0; i < kColourTargets; ++i)
            if ((parm->madeMask & (1u << i)) != 0) renReleaseTargetObjects(&parm->descriptions[i]);
    if (parm->hasDepth != 0) renReleaseTargetObjects(&parm->depthDescription);
    parm->madeMask = 0;
    parm->hasTextures = 0;
    parm->hasDepth = 0;
    parm->depthDescription = DxRenderTarget{};
    parm->depthTexture = DxTexture{};
    for (TextureRecord& texture : parm->textures) texture = TextureRecord{};
}

// Leaves the registry first, so that it no longer holds the target while its objects go. A null
// `data` marks a parm already released and turns a repeat call into a no-op.
void ClientParm_Release(ClientParm* parm) {
    if (parm == nullptr || parm->data == nullptr) return;
    if (parm->registered != 0) CustomTargetRegistry_RemoveTarget(parm);
    parm->registered = 0;
    ClientParm_ReleaseTargets(parm);
    dc::ReleaseClientParm(parm);
    parm->data = nullptr;
}

// Also works on a parm already released, since the release step then does nothing and only the
// memory is left to free.
void ClientParm_Destroy(ClientParm* parm) {
    if (parm == nullptr) return;
    ClientParm_Release(parm);
    parm->~ClientParm();
    Mem_GlobalFree(parm);
}

} // namespace customRT
