// shaderbuild: the layer's shader byte code from a manifest, as a shader pack and as shader
// records.
//   shaderbuild <manifest.json> <out.shaderpack> [--records <dir>] [--blobs <dir>]
// Records are "<name>.record" files with a shader record's package data; blobs are the bare
// byte code ("<name>.hdxb").
#include "tools/shader_pack.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Replaces the file at `path`. A path that cannot be opened leaves the stream failed, so the write
// does nothing and the result is false; a missing directory ends the same way, since the stream
// creates none.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
    const char* records = nullptr;
    const char* blobs = nullptr;
    // Options come in pairs after the two paths. An unknown one sets argc to 0, which ends this
    // loop and fails the check below, so it gets the usage text too.
    for (int i = 3; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--records") == 0)
            records = argv[i + 1];
        else if (std::strcmp(argv[i], "--blobs") == 0)
            blobs = argv[i + 1];
        else
            argc = 0;
    }
    // With complete pairs argc is odd: 3, 5 or 7. A trailing `--records` without its directory
    // makes it 4, which the loop skips and this test refuses.
    if (argc < 3 || argc % 2 == 0) {
        std::fprintf(
            stderr,
            "usage: shaderbuild <manifest.json> <out.shaderpack> [--records <dir>] [--blobs <dir>]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "shaderbuild: cannot read '%s'\n", argv[1]);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::vector<tools::ManifestShader> shaders;
    std::string error;
    if (!tools::ReadShaderManifest(text.str(), &shaders, &error)) {
        std::fprintf(stderr, "shaderbuild: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::vector<tools::ShaderPackEntry> entries;
    // Record ids count from 1 in manifest order. The increment sits behind the null test of
    // `records`, so it runs just when a record is being written.
    uint32_t id = 1;
    for (const tools::ManifestShader& shader : shaders) {
        entries.push_back(
            {tools::ShaderKey(shader.bytecode), static_cast<uint8_t>(shader.stage), shader.bytecode});
        const std::string name = tools::ShaderRecordName(shader.file, shader.stage, shader.variant);
        if (records != nullptr && !WriteFile(std::string(records) + "/" + name + ".record",
                                             tools::ShaderRecordData(id++, shader.features, shader.stage,
                                                                     shader.pass, shader.bytecode))) {
            std::fprintf(stderr, "shaderbuild: cannot write the record of %s\n", name.c_str());
            return 1;
        }
        if (blobs != nullptr && !WriteFile(std::string(blobs) + "/" + name + ".hdxb", shader.bytecode)) {
            std::fprintf(stderr, "shaderbuild: cannot write the byte code of %s\n", name.c_str());
            return 1;
        }
    }
    // The pack goes last: a record or blob that fails returns before this, leaving the files
    // already written but no new pack.
    if (!WriteFile(argv[2], tools::WriteShaderPack(entries))) {
        std::fprintf(stderr, "shaderbuild: cannot write '%s'\n", argv[2]);
        return 1;
    }
    return 0;
}
