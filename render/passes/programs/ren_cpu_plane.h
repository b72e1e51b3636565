// The renderer's CPU programs read and write the headless layer's views through this: a view's
// first mip and slice as rows of elements, a buffer view as words.
#pragma once

#include "shim/d3d11/cpu_programs.h"
#include "shim/d3d11/format_info.h"
#include "shim/d3d11/resources.h"

#include <cstddef>
#include <cstdint>

/// A view's first mip and slice, for elements of 1 to 16 bytes (not valid otherwise).
struct renCpuPlane {
    uint8_t* first = nullptr;
    size_t pitch = 0;
    d3d11::UINT bytes = 0;
    d3d11::UINT width = 0, height = 0;
    d3d11::DXGI_FORMAT format{};

    explicit renCpuPlane(const d3d11::ID3D11View* view) {
        uint8_t* base = nullptr;
        if (!d3d11::ViewMemory(view, &base, &pitch, &width, &height)) return;
        format = view->Format();
        bytes = d3d11::GetFormatInfo(format).bytes;
        if (bytes >= 1 && bytes <= 16 && size_t{bytes} * width <= pitch) first = base;
    }
    bool Valid() const { return first != nullptr; }
    uint8_t* At(d3d11::UINT x, d3d11::UINT y) const { return first + size_t{y} * pitch + size_t{x} * bytes; }
};

/// A buffer view's words (null when the view is none or its range leaves the buffer).
inline uint32_t* renCpuBufferWords(const d3d11::ID3D11View* view, size_t* words) {
    using namespace d3d11;
    *words = 0;
    if (view == nullptr || view->Resource() == nullptr) return nullptr;
    ID3D11Resource* resource = view->Resource();
    if (resource->Shape().dimension != D3D11_RESOURCE_DIMENSION_BUFFER) return nullptr;
    const ViewRange& range = view->Range();
    const size_t first = size_t{range.firstElement} * range.elementBytes;
    const size_t bytes = size_t{range.numElements} * range.elementBytes;
    if (first > resource->ByteSize() || bytes > resource->ByteSize() - first || resource->Bytes() == nullptr)
        return nullptr;
    *words = bytes / 4;
    return reinterpret_cast<uint32_t*>(resource->Bytes() + first);
}
