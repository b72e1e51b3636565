// wadwrite: writes a package (.wad) from a JSON description, or a texture pack and its TOC.
//   wadwrite <description.json> <out.wad> [--compressed]
//   wadwrite --texpack <description.json> <out-base> [--embedded]
//     writes <out-base>.texpack and, unless the TOC opens the pack, <out-base>.texpack.toc
//   wadwrite --lodpack <description.json> <out-base>
//     writes <out-base>.lodpack (a shared pack) or <out-base>.ls, and <out-base>.lodpack.toc
#include "tools/lod_pack_writer.h"
#include "tools/tex_pack_writer.h"
#include "tools/wad_writer.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// A failed open is not tested on its own: it leaves the stream in a failed state, the write then
// does nothing, and the last line returns false. An older file at the path loses its content on a
// successful open.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Prints its own message on failure, so the caller only has to return 1. Binary mode passes the
// bytes on without newline translation.
bool ReadText(const char* path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "wadwrite: cannot read '%s'\n", path);
        return false;
    }
    std::stringstream stream;
    // An empty input makes this insertion set the fail bit of the string stream, but that is not
    // tested: the text comes out empty and the parser decides about it.
    stream << in.rdbuf();
    *text = stream.str();
    return true;
}

// argc counts the program name and the mode switch too, so 4 means two paths. A wrong command line
// returns 2; a failed read, parse or write returns 1.
int WriteLodPack(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: wadwrite --lodpack <description.json> <out-base>\n");
        return 2;
    }
    std::string text;
    if (!ReadText(argv[2], &text)) return 1;
    tools::LodPackDescription pack;
    std::string error;
    if (!tools::LodPack_ParseDescription(text, &pack, &error)) {
        std::fprintf(stderr, "wadwrite: %s: %s\n", argv[2], error.c_str());
        return 1;
    }
    const tools::LodPackFiles files = tools::LodPack_Build(pack);
    const std::string base = argv[3];
    // The data goes first, and a failure there skips the TOC. If only the TOC fails, the data file
    // stays on disk.
    if (!WriteFile(base + tools::LodPack_DataExtension(pack), files.data) ||
        !WriteFile(base + ".lodpack.toc", files.toc)) {
        std::fprintf(stderr, "wadwrite: cannot write the pack '%s'\n", argv[3]);
        return 1;
    }
    return 0;
}

int WriteTexPack(int argc, char** argv) {
    // argv[4] is compared only when argc is 5, so the test never reads past the given arguments.
    if (argc < 4 || argc > 5 || (argc == 5 && std::strcmp(argv[4], "--embedded") != 0)) {
        std::fprintf(stderr, "usage: wadwrite --texpack <description.json> <out-base> [--embedded]\n");
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "wadwrite: cannot read '%s'\n", argv[2]);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::vector<tools::TexPackTexture> textures;
    std::string error;
    if (!tools::TexPack_ParseDescription(text.str(), &textures, &error)) {
        std::fprintf(stderr, "wadwrite: %s: %s\n", argv[2], error.c_str());
        return 1;
    }
    const bool embedded = argc == 5;
    const tools::TexPackFiles files = tools::TexPack_Build(textures, embedded);
    const std::string base = argv[3];
    // With --embedded only the pack is written, and files.toc is left unused.
    if (!WriteFile(base + ".texpack", files.pack) || (!embedded && !WriteFile(base + ".texpack.toc", files.toc))) {
        std::fprintf(stderr, "wadwrite: cannot write '%s.texpack'\n", argv[3]);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Both switches are tested before the argument count. Otherwise "wadwrite --texpack d.json",
    // with argc 3, would pass the check below and be read as a description named "--texpack".
    if (argc >= 2 && std::strcmp(argv[1], "--texpack") == 0) return WriteTexPack(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "--lodpack") == 0) return WriteLodPack(argc, argv);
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
    // The directory handed to the builder: "data/a/pack.json" gives "data/a", and a bare
    // "pack.json" gives ".".
    const std::string baseDir = slash == std::string::npos ? "." : path.substr(0, slash);
    if (!tools::WadDescription_Build(text.str(), &writer, &error, baseDir)) {
        std::fprintf(stderr, "wadwrite: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    // The check at the top lets argc be 4 only with --compressed, so the count alone selects
    // compression.
    if (!writer.Save(argv[2], argc == 4)) {
        std::fprintf(stderr, "wadwrite: cannot write '%s'\n", argv[2]);
        return 1;
    }
    return 0;
}
