// collisionbuild <list.txt> <out file>: the "KMLM" or "KMCV" blob of a text triangle list
// (tools/collision_mesh_writer.h).
#include "tools/collision_mesh_writer.h"

#include <cstdio>
#include <fstream>
#include <sstream>

// Reads the whole list, parses it and builds the mesh before opening the output, so a refused list
// leaves an existing output file untouched. The builder runs only if the parse succeeded, and the
// two share one error string. The exit status is 2 for a wrong argument count, 1 for a reported
// failure and 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: collisionbuild <list.txt> <out file>\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "collisionbuild: cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    tools::collision::TriangleList list;
    std::vector<uint8_t> blob;
    std::string error;
    if (!tools::collision::ParseTriangleList(text.str(), &list, &error) ||
        !tools::collision::BuildCollisionMesh(list, &blob, &error)) {
        std::fprintf(stderr, "collisionbuild: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(blob.data()), static_cast<std::streamsize>(blob.size()));
    if (!out) {
        std::fprintf(stderr, "collisionbuild: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
