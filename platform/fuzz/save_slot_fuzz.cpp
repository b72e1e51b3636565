// libFuzzer target of the save container's slot reader. Each input becomes a container: byte 0
// picks the slot its bytes land in, byte 1 whether the file is cut inside them (bit 0) and
// whether a commit mark follows the image (bit 1), the rest is the slot's image (its header
// first). A cut container must be refused at the start. The slot table is loaded as at
// start-up, then every slot
// is asked for its header and each of its sections into buffers of exactly the size the
// header claims, so that the address sanitiser sees any read past them.
#include "core/system/debug_output.h"
#include "platform/save/save_data.h"
#include "shim/win32/known_folder.h"
#include "testsupport/fuzz_temp_folder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string g_container;

void Quiet(const char*) {}

void Setup() {
    win32::SHSetKnownFolderPath(win32::FOLDERID_SavedGames, 0, nullptr,
                                testsupport::FuzzTempFolder("save_fuzz").c_str());
    tb::SetDebugSink(std::getenv("WYRM_FUZZ_LOG") != nullptr ? nullptr : &Quiet);
    if (!SaveData_InitLocation()) std::abort();
    g_container = SaveData_GetPath();
}

volatile uint8_t g_sink;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (Setup(), true);
    (void)ready;
    if (size < 2 || size - 2 > kSaveSlotSize) return 0;
    const int32_t slot = data[0] % kSaveSlotCount;
    const bool cut = (data[1] & 1) != 0;
    const bool commit = (data[1] & 2) != 0;
    const int64_t base = SaveSlot_Offset(slot);

    const int fd = open(g_container.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0) std::abort();
    if (ftruncate(fd, kSaveFileSize) != 0) std::abort();
    if (size > 2 && pwrite(fd, data + 2, size - 2, base) != static_cast<ssize_t>(size - 2)) std::abort();
    const int32_t mark = kSlotKindValid;
    if (commit && pwrite(fd, &mark, sizeof mark, base + kSlotKindOffset) != sizeof mark) std::abort();
    if (cut && ftruncate(fd, base + static_cast<int64_t>(size - 2) / 2) != 0) std::abort();
    close(fd);

    SaveData_Reset();
    // A cut container is refused whole; a whole one is always taken.
    const bool located = SaveData_InitLocation();
    if (located == cut) std::abort();
    if (!located) return 0;
    SaveData_Step(); // the container header, the options record and the slot table

    int32_t listed[kSaveSlotCount];
    g_sink = static_cast<uint8_t>(SaveData_ListSlots(false, listed) + SaveData_FindFreeManualSlot());
    for (int32_t index = 0; index < kSaveSlotCount; ++index) {
        SaveSlotHeader header;
        if (!SaveData_GetSlotHeader(index, &header)) continue;
        const int32_t claimed[3] = {header.section1Length, header.section2Length, header.section3Length};
        for (int32_t section = 1; section <= 3; ++section) {
            const uint32_t capacity = static_cast<uint32_t>(claimed[section - 1]);
            std::vector<uint8_t> buffer(capacity);
            uint32_t length = 0;
            if (SaveData_ReadSlotSection(index, section, buffer.data(), capacity, &length) && length > 0)
                g_sink = static_cast<uint8_t>(g_sink + buffer[length - 1]);
        }
    }
    return 0;
}
