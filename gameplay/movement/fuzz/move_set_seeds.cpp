// Writes the move-set tables' fuzz seed: the sample stance in its block form (test.sh).
#include "gameplay/movement/fuzz/move_set_block.h"
#include "gameplay/movement/move_set_tables.h"
#include "resources/wad_data_view.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: move_set_seeds <corpus folder>\n");
        return 2;
    }
    alignas(16) static uint8_t block[movefuzz::kMoveSetBlockBytes];
    const size_t used = movefuzz::MoveSetBlock_WriteSample(block);
    // Addresses mean something only in this process, so the block is turned to offsets before it
    // is saved.
    movefuzz::MoveSetBlock_Relocate(block, used, false);
    // The seed must read back whole, as the target reads it.
    alignas(16) static uint8_t check[movefuzz::kMoveSetBlockBytes];
    std::memcpy(check, block, used);
    // The copy is relocated against its own address, which shows that the saved form does not
    // depend on where the block was built.
    movefuzz::MoveSetBlock_Relocate(check, used, true);
    const auto tables = MoveSetTables_Build(check, WadDataView{check, check + used});
    // The sample has three map slots, one with a null value, hence two directional tables.
    if (tables == nullptr || tables->aim.setCount != 2 || tables->aim.sets[0].weightCount != 2 ||
        tables->directional.size() != 2) {
        std::fprintf(stderr, "move_set_seeds: the sample stance does not read back\n");
        return 1;
    }
    const std::string path = std::string(argv[1]) + "/sample_stance";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(block, 1, used, file) != used) {
        std::fprintf(stderr, "move_set_seeds: cannot write %s\n", path.c_str());
        if (file != nullptr) std::fclose(file);
        return 1;
    }
    // Buffered bytes may only reach the disk on close, so a failed close counts as a failed write.
    return std::fclose(file) == 0 ? 0 : 1;
}
