// Both mesh blob readers on the input. An accepted blob is written again; that blob must be
// accepted and write back byte for byte (the first write settles fields the reader ignores).
#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_allocator.h"
#include "external/kinemotion2.0/include/kine_motion/util/knm_mesh_serializer.h"

#include <cstdlib>
#include <cstring>

namespace {

template <class Mesh, class Read, class Write, class Release>
void RoundTrip(const uint8_t* data, size_t size, Read read, Write write, Release release) {
    Mesh mesh{};
    if (read(&mesh, data, static_cast<uint32_t>(size)) != KNM_OK) {
        release(&mesh);
        return;
    }
    uint8_t* first = nullptr;
    uint32_t firstSize = 0;
    if (write(&mesh, &first, &firstSize) != KNM_OK) std::abort();
    release(&mesh);
    Mesh again{};
    if (read(&again, first, firstSize) != KNM_OK) std::abort();
    uint8_t* second = nullptr;
    uint32_t secondSize = 0;
    if (write(&again, &second, &secondSize) != KNM_OK) std::abort();
    if (secondSize != firstSize || std::memcmp(first, second, firstSize) != 0) std::abort();
    release(&again);
    Knm_AlignedFree(first);
    Knm_AlignedFree(second);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1u << 20) return 0;
    RoundTrip<KnmConvexMesh>(data, size, KnmReadConvexMesh, KnmWriteConvexMesh, KnmReleaseConvexMesh);
    RoundTrip<KnmLargeTriMesh>(data, size, KnmReadLargeTriMesh, KnmWriteLargeTriMesh, KnmReleaseLargeTriMesh);
    return 0;
}
