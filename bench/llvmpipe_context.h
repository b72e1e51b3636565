// The benchmarks' llvmpipe: an OSMesa core context (OpenGL 4.5) over an RGBA8 buffer with 24-bit
// depth and 8-bit stencil, at a given thread count, made current on the calling thread.
#pragma once

// The core header first: OSMesa's own includes the legacy one, which would hide its 1.x types.
#include <GL/glcorearb.h>
#include <GL/osmesa.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

/// Null when OSMesa gives no such context (or cannot make it current over `buffer`).
inline OSMesaContext MakeLlvmpipeContext(std::vector<uint8_t>& buffer, int width, int height,
                                         unsigned threads) {
    setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 1); // read when the screen is made
    buffer.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    const int attributes[] = {OSMESA_FORMAT,
                              OSMESA_RGBA,
                              OSMESA_DEPTH_BITS,
                              24,
                              OSMESA_STENCIL_BITS,
                              8,
                              OSMESA_PROFILE,
                              OSMESA_CORE_PROFILE,
                              OSMESA_CONTEXT_MAJOR_VERSION,
                              4,
                              OSMESA_CONTEXT_MINOR_VERSION,
                              5,
                              0};
    OSMesaContext context = OSMesaCreateContextAttribs(attributes, nullptr);
    if (context != nullptr && !OSMesaMakeCurrent(context, buffer.data(), GL_UNSIGNED_BYTE, width, height)) {
        OSMesaDestroyContext(context);
        return nullptr;
    }
    return context;
}
