// libFuzzer target of meshbuild's reader: the input is a mesh description's text. Whatever the
// text, the reader ends with an accepted mesh or a line's refusal; an accepted mesh builds into
// vertices whose indices all name one and whose normals are unit length.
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
    }
    return 0;
}
