// libFuzzer target of meshbuild's reader: the input is a mesh description's text. Whatever the
// text, the reader ends with an accepted mesh or a line's refusal; an accepted mesh builds into
// vertices whose indices all name one, whose normals are unit length and, in a skinned mesh,
// whose weights sum to 1.
#include "tools/mesh_builder.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    tools::mesh::MeshDesc desc;
    std::string error;
    // Generated shapes are the builder's own; only listed meshes are built here (a large torus
    // or texture is slow, not wrong).
    if (!tools::mesh::ParseMeshDesc(std::string(reinterpret_cast<const char*>(data), size), &desc, &error)) {
        if (error.rfind("line ", 0) != 0) std::abort();
        return 0;
    }
    if (desc.shape != tools::mesh::Shape::kListed) return 0;
    const tools::mesh::MeshData mesh = tools::mesh::BuildMeshData(desc);
    if (mesh.indices.size() != desc.corners.size() || mesh.vertices.size() > tools::mesh::kMaxListed)
        std::abort();
    for (const uint16_t index : mesh.indices)
        if (index >= mesh.vertices.size()) std::abort();
    for (const tools::mesh::Vertex& v : mesh.vertices) {
        const float length =
            std::sqrt(v.normal[0] * v.normal[0] + v.normal[1] * v.normal[1] + v.normal[2] * v.normal[2]);
        if (!(std::fabs(length - 1.0f) < 1e-3f)) std::abort();
        if (!desc.Skinned()) continue;
        float sum = 0.0f;
        for (const float w : v.weights) {
            if (!(w >= 0.0f && w <= 1.0f)) std::abort();
            sum += w;
        }
        if (!(std::fabs(sum - 1.0f) < 1e-4f)) std::abort();
    }
    return 0;
}
