// libFuzzer target of the profile reader and the JSON layer: each input (after its first byte)
// is parsed as a stream in the mode bit 0 of byte 0 picks, dumped and written back both ways,
// then read as a profile file; a profile that reads is written and read back twice. The pickup database knows
// "P0" ... "P1099" (index n, slot n mod 70, so slots from 64 on are refused) and the profile version is 7.
#include "core/system/byte_stream.h"
#include "core/system/debug_output.h"
#include "save/json_document.h"
#include "save/profile.h"
#include "testsupport/fuzz_temp_folder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

void Quiet(const char*) {}
void QuietLine(const char*) {}

int32_t PickupIndex(const char* name) {
    if (name[0] != 'P' || name[1] < '0' || name[1] > '9') return -1;
    char* end = nullptr;
    const long n = std::strtol(name + 1, &end, 10);
    return *end == '\0' && n >= 0 && n < 1100 ? static_cast<int32_t>(n) : -1;
}

const char* PickupName(int32_t index) {
    static char name[16];
    std::snprintf(name, sizeof name, "P%d", index);
    return name;
}

const std::string& ProfilePath() {
    static const std::string path = [] {
        tb::SetDebugSink(std::getenv("WYRM_FUZZ_LOG") != nullptr ? nullptr : &Quiet);
        JsonDump_SetSink(&QuietLine);
        ProfileServices services{};
        services.profileVersion = [] { return 7; };
        services.pickupIndexByName = &PickupIndex;
        services.pickupName = &PickupName;
        services.pickupSlot = [](int32_t index) { return index % 70; };
        Profile_SetServices(services);
        return testsupport::FuzzTempFolder("profile_json_fuzz") + "/profile.json";
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = ProfilePath();
    if (size == 0) return 0;
    const int32_t mode = (data[0] & 1) != 0 ? kJsonParseRelaxed : kJsonParseDefault;
    const uint8_t* text = data + 1;
    const size_t length = size - 1;

    JsonDocument document;
    JsonDocument_Begin(&document, nullptr, 0);
    tb::MemoryInBuffer in(text, length);
    if (JsonDocument_ParseStream(&document, in, mode)) {
        JsonDump_Object(document.Root());
        static uint8_t out[1 << 16];
        tb::MemoryOutBuffer pretty(out, sizeof out);
        (void)JsonValue_WriteTo(pretty, document.Root(), true);
        tb::MemoryOutBuffer compact(out, sizeof out);
        (void)JsonValue_WriteTo(compact, document.Root(), false);
        (void)JsonGetI32(document.Root(), "version", -1);
        (void)JsonGetU64(document.Root(), "version", 0);
        (void)JsonGetString(document.Root(), "name", nullptr);
    }
    JsonDocument_Free(&document);

    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || (length != 0 && write(fd, text, length) != static_cast<ssize_t>(length))) std::abort();
    close(fd);
    Profile profile;
    Profile_SetDefaults(&profile);
    if (Profile_ReadFile(&profile, path.c_str())) {
        // What was read writes back and reads back; the first write leaves out empty classes,
        // zero scores and default upgrades, so from the second on a profile stays the same.
        static Profile twice, thrice;
        const std::string again = path + ".again";
        if (!Profile_WriteFile(profile, again.c_str()) || !Profile_ReadFile(&twice, again.c_str()))
            std::abort();
        if (!Profile_WriteFile(twice, again.c_str()) || !Profile_ReadFile(&thrice, again.c_str()))
            std::abort();
        if (std::memcmp(&twice, &thrice, sizeof twice) != 0) std::abort();
    }
    return 0;
}
