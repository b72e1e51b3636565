// wadwrite: writes a package (.wad) from a JSON description.
//   wadwrite <description.json> <out.wad> [--compressed]
#include "tools/wad_writer.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "--compressed") != 0)) {
        std::fprintf(stderr, "usage: wadwrite <description.json> <out.wad> [--compressed]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "wadwrite: cannot read '%s'\n", argv[1]);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    tools::WadWriter writer;
    std::string error;
    const std::string path = argv[1];
    const size_t slash = path.find_last_of('/');
    const std::string baseDir = slash == std::string::npos ? "." : path.substr(0, slash);
    if (!tools::WadDescription_Build(text.str(), &writer, &error, baseDir)) {
        std::fprintf(stderr, "wadwrite: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    if (!writer.Save(argv[2], argc == 4)) {
        std::fprintf(stderr, "wadwrite: cannot write '%s'\n", argv[2]);
        return 1;
    }
    return 0;
}
