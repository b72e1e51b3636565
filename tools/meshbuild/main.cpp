// meshbuild <description.txt> <out folder>: writes "<name>.mesh" and "<name>.tex" for the
// description's shape and texture (tools/mesh_builder.h), named after the description.
#include "tools/mesh_builder.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// A failed open leaves the stream in its failed state, so the write does nothing and the one check
// after it covers both steps.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) std::fprintf(stderr, "meshbuild: cannot write %s\n", path.c_str());
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: meshbuild <description.txt> <out folder>\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "meshbuild: cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream text;
    // An empty description inserts nothing and sets only this stream's fail bit; the parser still
    // gets an empty string.
    text << in.rdbuf();
    tools::mesh::MeshDesc desc;
    std::string error;
    if (!tools::mesh::ParseMeshDesc(text.str(), &desc, &error)) {
        std::fprintf(stderr, "meshbuild: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    // Only the last extension goes: "in/a.b.txt" with "out" gives "out/a.b". The folder must
    // exist, as opening a stream creates none.
    const std::string base = std::string(argv[2]) + "/" + std::filesystem::path(argv[1]).stem().string();
    // A failed mesh write skips the texture; a failed texture write leaves the mesh file behind.
    return WriteFile(base + ".mesh", tools::mesh::BuildMesh(desc)) &&
                   WriteFile(base + ".tex", tools::mesh::BuildTexture(desc))
               ? 0
               : 1;
}
