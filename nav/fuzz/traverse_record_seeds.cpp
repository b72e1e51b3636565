// Seeds of traverse_record_fuzz: a mode byte, empty name maps, then a traverse-link record of
// each kind of name and a traverse-path record of a small tree, as the fuzz target reads them.
#include "tools/waypoint_records.h"

#include <cstdio>
#include <string>

namespace {

bool Write(const std::string& folder, const char* name, uint8_t mode, const tools::ByteVector& record) {
    const std::string path = folder + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const uint8_t head[3] = {mode, 0, 0}; // no link or path types
    const bool ok = std::fwrite(head, 1, 3, file) == 3 &&
                    std::fwrite(record.data(), 1, record.size(), file) == record.size();
    return std::fclose(file) == 0 && ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: traverse_record_seeds <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    tools::WaypointTraverseLinkDesc none;
    none.moveType = "None";
    none.distance = 2;
    tools::WaypointTraverseLinkDesc vault = none;
    vault.moveType = "Vault";
    vault.height = 1;
    vault.forwardCallback = "OnVault";
    std::vector<tools::WaypointTraverseNodeDesc> nodes = {
        {1, -1, "Climb", "Root", "", ""},
        {2, 3, "Shimmy", "Mid", "OnMid", "No Entry,Axe on Back"},
        {-1, -1, "Ledge", "Top", "", ""},
        {-1, -1, "DeadEnd", "Dead", "", ""}};
    const bool ok = Write(folder, "link_none", 0, tools::WaypointTraverseLinkRecordBytes(none)) &&
                    Write(folder, "link_vault", 4, tools::WaypointTraverseLinkRecordBytes(vault)) &&
                    Write(folder, "path_tree", 3, tools::WaypointTraversePathRecordBytes(nodes));
    return ok ? 0 : 1;
}
