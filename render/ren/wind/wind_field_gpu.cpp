// The wind field's volumes: made through the graphics layer when a device exists, filled from
// the written copy once a frame, read back through the ring.
#include "render/ren/wind/wind_field_gpu.h"
#include "core/system/debug_output.h"
#include "render/dx11/dx_commands.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_texture.h"
#include "render/ren/wind/wind_field.h"
#include "shim/d3d11/d3d11_types.h"

#include <cstring>
#include <new>

namespace {

// Layout of textures_: 0 to 5 are the simulation volumes, 6 is the velocity volume and 7 to 10 are
// the read-back copies.
constexpr int32_t kVelocity = kWindFieldSimulationVolumes;
constexpr int32_t kFirstReadback = kVelocity + 1;

// Height comes from slices[2] and depth from slices[1], matching the CPU copies, where z steps
// rows and y steps slices. The casts lose nothing: slice counts start as uint8_t and round up to
// 256 at most.
void Describe(DxTexture* t, const int32_t slices[3], uint8_t format, uint8_t usage, uint16_t flags) {
    std::memset(static_cast<void*>(t), 0, sizeof *t);
    t->dimension = 2;
    t->format = format;
    t->usage = usage;
    t->width = static_cast<uint16_t>(slices[0]);
    t->height = static_cast<uint16_t>(slices[2]);
    t->depth = static_cast<uint16_t>(slices[1]);
    t->arraySize = 1;
    t->mipCount = 1;
    t->flags = flags;
}

} // namespace

// Copies the bytes out, so a snapshot built from them does not depend on the texture afterwards.
// On false the outputs are untouched and Map falls back to the CPU copy.
bool MappedBytes(const DxTexture& copy, std::vector<uint8_t>* to, int64_t* rowPitch, int64_t* slicePitch) {
    if (copy.cpuCopy == nullptr || copy.cpuCopySize == 0) return false;
    const auto* from = static_cast<const uint8_t*>(copy.cpuCopy);
    to->assign(from, from + copy.cpuCopySize);
    *rowPitch = copy.cpuRowPitch;
    *slicePitch = copy.cpuSlicePitch;
    return true;
}

// All or nothing: the array is stored in textures_ once each volume has been made, so the
// accessors never expose a partial set. The made flag stops the later loops at the first failure.
bool WindField::CreateTextures() {
    if (DxGetDevice() == nullptr) return false;
    auto* t = new (std::nothrow) DxTexture[kWindFieldTextures];
    if (t == nullptr) return false;
    const size_t cells = static_cast<size_t>(slices[0]) * slices[1] * slices[2];
    bool made = true;
    {
        // One zeroed block is the initial data of all six simulation volumes.
        std::vector<uint8_t> zero;
        try {
            // Four bytes for each R32f cell: 64 x 32 x 64 cells take 524288 bytes. Running out of
            // memory here counts as a failed volume instead of escaping Create as an exception.
            zero.assign(cells * 4, 0);
        } catch (const std::bad_alloc&) {
            made = false;
        }
        const void* initial[1] = {zero.data()};
        for (int32_t i = 0; made && i < kWindFieldSimulationVolumes; ++i) {
            Describe(&t[i], slices, kPixelR32f, kDxTexUsageGpu, kDxTexUnorderedAccess);
            made = DxTexture::Create3D(&t[i], initial, 0, nullptr, 0);
        }
    }
    if (made) {
        Describe(&t[kVelocity], slices, kPixelR16G16B16A16f, kDxTexUsageGpu, kDxTexUnorderedAccess);
        made = DxTexture::Create3D(&t[kVelocity], nullptr, 0, nullptr, 0);
    }
    // A read-back texture without CPU memory counts as a failure, since MappedBytes would have
    // nothing to read from it.
    for (int32_t i = 0; made && i < kWindFieldRing; ++i) {
        Describe(&t[kFirstReadback + i], slices, kPixelR16G16B16A16f, kDxTexUsageReadBack, 0);
        made = DxTexture::Create3D(&t[kFirstReadback + i], nullptr, 0, nullptr, 0) &&
               t[kFirstReadback + i].cpuCopy != nullptr;
    }
    if (!made) {
        tb::DebugPrintf("WindField: the wind volumes (%d x %d x %d cells) could not be made; the field stays "
                        "in CPU memory\n",
                        slices[0], slices[2], slices[1]);
        for (int32_t i = 0; i < kWindFieldTextures; ++i) DxTexture::Release(&t[i]);
        delete[] t;
        return false;
    }
    textures_ = t;
    return true;
}

WindField::~WindField() {
    ReleaseTextures();
}

// Clearing the pointer makes a second call do nothing, which matters because the destructor calls
// this again after a shutdown release. It also makes ReadbackCopy return null, so the next Map
// reads the CPU copies.
void WindField::ReleaseTextures() {
    if (textures_ == nullptr) return;
    for (int32_t i = 0; i < kWindFieldTextures; ++i) DxTexture::Release(&textures_[i]);
    delete[] textures_;
    textures_ = nullptr;
}

void WindField_ReleaseGpu() {
    if (WindField* field = WindField_Get()) field->ReleaseTextures();
}

const DxTexture* WindField::SimulationVolume(int32_t index) const {
    return textures_ != nullptr && index >= 0 && index < kWindFieldSimulationVolumes ? &textures_[index]
                                                                                     : nullptr;
}

const DxTexture* WindField::VelocityVolume() const {
    return textures_ != nullptr ? &textures_[kVelocity] : nullptr;
}

const DxTexture* WindField::ReadbackCopy(int32_t index) const {
    return textures_ != nullptr && index >= 0 && index < kWindFieldRing ? &textures_[kFirstReadback + index]
                                                                        : nullptr;
}

// Call after the simulation has filled the slot from WriteCopy and before the next BeginFrame
// moves writtenCopy on; otherwise the wrong slot is uploaded.
void WindField::RecordVelocity(DxGfxContext* gfx) {
    if (textures_ == nullptr || gfx == nullptr || injected_[writtenCopy]) return;
    const Copy& c = copies_[writtenCopy];
    const int64_t row = slices[0] * 8, slice = row * slices[2];
    // The upload loop steps through the bytes with tight pitches, so padded rows would shear the
    // volume and a short buffer would be read past its end.
    if (c.rowPitch != row || c.slicePitch != slice ||
        static_cast<int64_t>(c.bytes.size()) < slice * slices[1])
        return;
    DxTexture& velocity = textures_[kVelocity];
    DxTexture& readback = textures_[kFirstReadback + writtenCopy];
    // One update per depth slice: the update packet carries one pitch. The copy stays unchanged
    // until the simulation writes it again, a ring later, long after the list has run.
    for (int32_t y = 0; y < slices[1]; ++y) {
        // The box's far edges are exclusive, so back = y + 1 covers one depth slice. For 64 x 32 x
        // 64 cells a row is 512 bytes and a slice 32768, so y = 3 reads from byte 98304.
        d3d11::D3D11_BOX box{};
        box.left = 0;
        box.top = 0;
        box.front = static_cast<uint32_t>(y);
        box.right = static_cast<uint32_t>(slices[0]);
        box.bottom = static_cast<uint32_t>(slices[2]);
        box.back = static_cast<uint32_t>(y) + 1;
        DxCommandList_AppendUpdateSubresource(&gfx->list, velocity.resource, 0, &box,
                                              c.bytes.data() + y * slice, static_cast<uint32_t>(row));
    }
    // Recorded after the updates so the copy picks up this frame's velocities, and before the
    // read-back request so that the request sees the copied data.
    gfx->CopyResource(readback.resource, velocity.resource);
    gfx->ReadBackTexture(nullptr, nullptr, &readback);
}
