// A save container in a temporary Saved Games folder with the save game's buffers, its
// services answering what each test sets, and a section codec whose main blocks carry a
// checked pattern of a chosen size.
#pragma once

#include "platform/save/tests/save_test_support.h"
#include "save/save_game.h"
#include "save/save_stream.h"

#include <cstring>
#include <string>

namespace savegametest {

/// What the save game's services answer.
struct World {
    int64_t now = 2000;
    int32_t difficulty = 2;
    int32_t playTime = 3600;
    bool newGamePlus = false;
    int32_t realmVariable = 3;
    bool realmVariableSet = true;
    std::string texts[4]; // by text id 0-3; an empty text has no entry
    int32_t restarts = 0;
    int32_t restartRequests = 0;
    bool suppressRestart = false;
    std::string dataFolder;
    uint32_t mainBytes = 0; // the pattern the main blocks carry
    uint32_t seed = 1;
};
inline World g_world;

inline uint8_t PatternByte(uint32_t seed, uint32_t index) {
    return static_cast<uint8_t>((seed * 2654435761u + index * 40503u) >> 13);
}

// Main blocks: u32 seed, u32 n, n pattern bytes; the reader checks every byte.
inline void WritePatternBlocks() {
    SaveData_WriteBytes(&g_world.seed, 4);
    SaveData_WriteBytes(&g_world.mainBytes, 4);
    uint8_t chunk[4096];
    for (uint32_t done = 0; done < g_world.mainBytes;) {
        const uint32_t n = g_world.mainBytes - done < sizeof chunk ? g_world.mainBytes - done : sizeof chunk;
        for (uint32_t i = 0; i < n; ++i) chunk[i] = PatternByte(g_world.seed, done + i);
        SaveData_WriteBytes(chunk, n);
        done += n;
    }
}

inline void ReadPatternBlocks() {
    uint32_t seed = 0, n = 0;
    SaveData_ReadBytes(&seed, 4);
    SaveData_ReadBytes(&n, 4);
    uint8_t chunk[4096];
    for (uint32_t done = 0; done < n && SaveData_Stream().error == 0;) {
        const uint32_t count = n - done < sizeof chunk ? n - done : sizeof chunk;
        SaveData_ReadBytes(chunk, count);
        for (uint32_t i = 0; i < count && SaveData_Stream().error == 0; ++i)
            if (chunk[i] != PatternByte(seed, done + i)) SaveData_SetStreamError(kSaveStreamUnderflow);
        done += count;
    }
}

inline const SaveSectionCodec& PatternCodec() {
    static SaveSectionCodec codec = [] {
        SaveSectionCodec c = SaveGame_FramingOnlyCodec();
        c.writeMainBlocks = &WritePatternBlocks;
        c.readMainBlocks = &ReadPatternBlocks;
        return c;
    }();
    return codec;
}

inline SaveGameServices WorldServices() {
    SaveGameServices services{};
    services.now = [] { return g_world.now; };
    services.difficulty = [] { return g_world.difficulty; };
    services.playTimeSeconds = [] { return g_world.playTime; };
    services.newGamePlus = [] { return g_world.newGamePlus; };
    services.levelVariable = [](const char* name, int32_t* value) {
        if (std::strcmp(name, "_GBL_CurrentRealm") != 0 || !g_world.realmVariableSet) return false;
        *value = g_world.realmVariable;
        return true;
    };
    services.lookupText = [](int32_t id, char* text, size_t size) {
        if (id < 0 || id > 3 || g_world.texts[id].empty()) return false;
        std::snprintf(text, size, "%s", g_world.texts[id].c_str());
        return true;
    };
    services.requestRestart = [] { ++g_world.restartRequests; };
    services.takeRestartSuppression = [] {
        const bool was = g_world.suppressRestart;
        g_world.suppressRestart = false;
        return was;
    };
    services.restartFromCheckpoint = [] { ++g_world.restarts; };
    services.dataFolder = [](char* folder, size_t size) {
        std::snprintf(folder, size, "%s", g_world.dataFolder.c_str());
        return !g_world.dataFolder.empty();
    };
    return services;
}

inline void InstallServices() {
    SaveGame_SetServices(WorldServices());
    SaveDataServices services = savetest::RecordingServices();
    SaveGame_FillSaveDataServices(&services);
    SaveData_SetServices(services);
}

class SaveGameFixture : public savetest::SaveFixture {
protected:
    void SetUp() override {
        savetest::SaveFixture::SetUp();
        g_world = World{};
        SaveData_ResetStream();
        SaveGame_Reset();
        SaveGame_SetSectionCodec(&PatternCodec());
        InstallServices();
        ASSERT_NE(SaveData_Init(), nullptr);
    }
    void TearDown() override {
        SaveGame_SetSectionCodec(nullptr);
        SaveGame_SetServices({});
        SaveData_ResetStream();
        savetest::SaveFixture::TearDown();
    }
    /// The container made and opened, its slot table read.
    void OpenContainer() {
        ASSERT_TRUE(SaveData_InitLocation());
        SaveData_Step();
        ASSERT_TRUE(SaveData_SlotTableLoaded());
        Flush();
        ASSERT_EQ(SaveData_QueuedCount(), 0);
    }
    /// An automatic save made at `time`; answers the slot it went to.
    int32_t AutoSave(int64_t time) {
        g_world.now = time;
        EXPECT_GT(SaveGame_Write(true, -1, 5), 0);
        Flush();
        return SaveData_GetAutoChosenSlot();
    }
    SaveSlotHeader DiscHeader(int32_t slot) const {
        SaveSlotHeader header{};
        EXPECT_TRUE(SaveData_ReadFileAt(&header, sizeof header, SaveSlot_Offset(slot)));
        return header;
    }
};

} // namespace savegametest
