// anim_blob_seeds <folder>: the fuzz target's seeds, a hierarchy and a clip of it per file,
// in every key scheme.
#include "core/system/byte_order.h"
#include "tools/anim_builder.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: anim_blob_seeds <folder>\n");
        return 2;
    }
    namespace build = tools::anim;
    const build::HierarchyDesc walker = build::WalkerHierarchy(0x5A17);
    const build::HierarchyDesc chain = build::ChainHierarchy(0xC4A1, 6, 2);
    int written = 0;
    // Each of the three schemes gives one walker and one chain file, so a full run writes seed0 to
    // seed5: walker clips get the even numbers, chain clips the odd ones.
    for (uint32_t scheme = 0; scheme < 3; ++scheme) {
        const std::pair<const build::HierarchyDesc*, build::ClipDesc> clips[] = {
            {&walker, build::WalkCycleClip(walker, scheme)}, {&chain, build::SineClip(chain, scheme, 20)}};
        for (const auto& [desc, clip] : clips) {
            const std::vector<uint8_t> h = build::BuildHierarchy(*desc);
            const std::vector<uint8_t> c = build::BuildClip(*desc, clip);
            // The fuzz target splits its input by this little-endian length: the hierarchy follows
            // it and the remaining bytes are the clip, which needs no length of its own.
            uint8_t length[4];
            StoreLe32(length, static_cast<uint32_t>(h.size()));
            const std::string path = std::string(argv[1]) + "/seed" + std::to_string(written++);
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(length), 4);
            out.write(reinterpret_cast<const char*>(h.data()), static_cast<std::streamsize>(h.size()));
            out.write(reinterpret_cast<const char*>(c.data()), static_cast<std::streamsize>(c.size()));
            // An ofstream creates no folders, so a missing one shows here: the open fails, the
            // writes do nothing and the run ends with 1.
            if (!out) return 1;
        }
    }
    return 0;
}
