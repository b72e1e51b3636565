// libFuzzer target of the save loader: each input is parsed as a loaded save by the game's
// section codec, through the developer checkpoint file or through a slot of a temporary
// container. Byte 0 picks the form:
//   0: the input is the checkpoint file as it stands (its three lengths first);
//   1: a checkpoint file of the input's sections (a u16 main and a u16 progression length, the
//      rest split by them), the main section behind the right format word;
//   2: those sections in slot byte 1 (mod 20), layout byte 2, behind a committed header naming
//      their lengths; the slot is loaded and parsed;
//   3: the input is slot byte 1's image from its header on, with the commit mark set.
#include "core/system/debug_output.h"
#include "filesystem/mount.h"
#include "platform/save/save_data.h"
#include "save/save_game.h"
#include "save/save_sections.h"
#include "save/save_stream.h"
#include "shim/win32/known_folder.h"
#include "testsupport/fuzz_temp_folder.h"
#include "testsupport/small_memory.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string g_folder;

void Quiet(const char*) {}

void Setup() {
    testsupport::StartSmallMemory();
    tb::SetDebugSink(std::getenv("WYRM_FUZZ_LOG") != nullptr ? nullptr : &Quiet);
    g_folder = testsupport::FuzzTempFolder("save_load_fuzz");
    setenv("PUB_PATH", g_folder.c_str(), 1);
    if (!sysStartFileSystem()) std::abort();
    win32::SHSetKnownFolderPath(win32::FOLDERID_SavedGames, 0, nullptr, g_folder.c_str());
    if (!SaveData_InitLocation() || SaveData_Init() == nullptr) std::abort();
    SaveGameServices services{};
    services.dataFolder = [](char* folder, size_t size) {
        std::snprintf(folder, size, "%s", g_folder.c_str());
        return true;
    };
    SaveGame_SetServices(services);
    // The game's section readers (the map, quests, game state, difficulty, banter facts).
    SaveGame_SetSectionCodec(&SaveGame_GameCodec());
    SaveDataServices data{};
    SaveGame_FillSaveDataServices(&data);
    SaveData_SetServices(data);
    SaveData_Step(); // the slot table
    SaveData_Flush();
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 ||
        (!bytes.empty() && write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())))
        std::abort();
    close(fd);
}

void Append(std::vector<uint8_t>& out, const void* data, size_t size) {
    if (size == 0) return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

/// Splits the input into the three sections, the main one behind the format word.
void Sections(const uint8_t* data, size_t size, std::vector<uint8_t> out[3]) {
    if (size < 4) return;
    uint16_t lengths[2];
    std::memcpy(lengths, data, 4);
    data += 4;
    size -= 4;
    const size_t main = lengths[0] < size ? lengths[0] : size;
    const size_t progression = lengths[1] < size - main ? lengths[1] : size - main;
    const uint32_t format = kSaveFormatWord;
    Append(out[0], &format, 4);
    Append(out[0], data, main);
    Append(out[1], data + main, progression);
    Append(out[2], data + main + progression, size - main - progression);
}

void ParseCheckpoint(const std::vector<uint8_t>& file) {
    WriteFile(g_folder + "/checkpoint.SGA", file);
    SaveGame_SetCheckpointName("checkpoint");
    SaveGame_ParseLoaded();
}

void LoadSlot(int32_t slot, const std::vector<uint8_t>& image, bool commit) {
    const int fd = open(SaveData_GetPath(), O_WRONLY);
    if (fd < 0) std::abort();
    const int64_t base = SaveSlot_Offset(slot);
    const size_t size = image.size() < kSaveSlotSize ? image.size() : kSaveSlotSize;
    if (size > 0 && pwrite(fd, image.data(), size, base) != static_cast<ssize_t>(size)) std::abort();
    const int32_t mark = kSlotKindValid;
    if (commit && pwrite(fd, &mark, sizeof mark, base + kSlotKindOffset) != sizeof mark) std::abort();
    close(fd);
    SaveData_ReopenContainer();
    SaveData_Step(); // the slot table again
    SaveData_Flush();
    SaveGame_Load(slot, true);
    SaveGame_ParseLoaded();
    SaveGame_ReloadWorldState(slot);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (Setup(), true);
    (void)ready;
    if (size < 3 || size > 2 * kSaveSlotSize) return 0;
    const uint8_t form = data[0] % 4;
    const int32_t slot = data[1] % kSaveSlotCount;
    SaveData_Stream().counter[0] = SaveData_Stream().counter[1] = SaveData_Stream().counter[2] = 0;
    if (form == 0) {
        ParseCheckpoint(std::vector<uint8_t>(data + 1, data + size));
    } else if (form == 1) {
        std::vector<uint8_t> sections[3];
        Sections(data + 1, size - 1, sections);
        std::vector<uint8_t> file;
        for (const std::vector<uint8_t>& section : sections) {
            const uint32_t length = static_cast<uint32_t>(section.size());
            Append(file, &length, 4);
        }
        for (const std::vector<uint8_t>& section : sections) Append(file, section.data(), section.size());
        ParseCheckpoint(file);
    } else if (form == 2) {
        std::vector<uint8_t> sections[3];
        Sections(data + 3, size - 3, sections);
        SaveSlotHeader header{};
        header.kind = kSlotKindValid;
        header.layoutFlag = data[2] & 1;
        header.section1Length = static_cast<int32_t>(sections[0].size());
        header.section2Length = static_cast<int32_t>(sections[1].size());
        header.section3Length = static_cast<int32_t>(sections[2].size());
        std::vector<uint8_t> image(kSection1OffsetLayout1 + sections[0].size());
        std::memcpy(image.data(), &header, sizeof header);
        const uint32_t offsets[3] = {SaveSlot_Section1Offset(header.layoutFlag), kSection2Offset,
                                     kSection3Offset};
        for (int i = 0; i < 3; ++i) {
            const size_t room =
                i == 0 ? image.size() - offsets[0] : (i == 1 ? kSection2Max : kSection3MaxLayout0);
            if (!sections[i].empty())
                std::memcpy(image.data() + offsets[i], sections[i].data(),
                            sections[i].size() < room ? sections[i].size() : room);
        }
        LoadSlot(slot, image, false);
    } else {
        LoadSlot(slot, std::vector<uint8_t>(data + 2, data + size), true);
    }
    SaveGame_SetLoadPhase(0);
    return 0;
}
