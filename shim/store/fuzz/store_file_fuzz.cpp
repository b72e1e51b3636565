// libFuzzer target of the in-process store's file: the input is written as the file, read by
// the store's start, then written back by storing and read again; what the first read kept
// must survive the round trip.
#include "shim/store/local_store.h"
#include "shim/store/steam_api.h"
#include "testsupport/fuzz_temp_folder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string MakeStorePath() {
    return testsupport::FuzzTempFolder("store_fuzz") + "/store.txt";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The store's messages go to standard error: test.sh runs this with -close_fd_mask=2.
    static const std::string path = MakeStorePath();
    {
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (out == nullptr) std::abort();
        if (size > 0 && std::fwrite(data, 1, size, out) != size) std::abort();
        std::fclose(out);
    }
    steam::LocalStoreConfig config;
    std::snprintf(config.filePath, sizeof config.filePath, "%s", path.c_str());
    steam::UseLocalStore(config);
    if (!steam::SteamAPI_Init()) std::abort();
    const steam::LocalStoreRecord first = steam::LocalStore_GetRecord();
    steam::SteamUserStats()->StoreStats();
    steam::SteamAPI_Shutdown();

    steam::UseLocalStore(config);
    if (!steam::SteamAPI_Init()) std::abort();
    const steam::LocalStoreRecord again = steam::LocalStore_GetRecord();
    if (std::strcmp(first.richPresenceKey, again.richPresenceKey) != 0 ||
        std::strcmp(first.richPresenceValue, again.richPresenceValue) != 0)
        std::abort();
    steam::SteamAPI_Shutdown();
    steam::UseNoStore();
    return 0;
}
