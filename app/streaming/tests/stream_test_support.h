// Shared set-up of the streaming tests: the package tests' file system, package server and
// loader, plus the streaming manager started over them with a frame stack for the signature
// reads; packages written into the mount root, frames run, and packages placed in slots.
#pragma once

#include "app/flow/game_flow.h"
#include "app/seams.h"
#include "app/streaming/detail/wad_stream_state.h"
#include "core/memory/alloc_scope.h"
#include "core/memory/frame_stack.h"
#include "core/system/timer.h"
#include "framework/server/svr_globals.h"
#include "platform/language/language_list.h"
#include "resources/tests/resources_test_support.h"

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace streamtest {

/// The streaming manager started for a test, with a frame stack for the signature reads when
/// the thread has none; `Stop` releases it and gives the frame stack back.
class StreamManagerScope {
public:
    void Start() {
        if (FrameStack_Current() == nullptr) {
            static std::vector<uint8_t> block(4u << 20);
            AllocScope_Push(&scope_, AllocScope_Current(), kAllocScopeKindThread);
            FrameStack_Init(&stack_, block.data(), static_cast<uint32_t>(block.size()));
            scope_.frameStack = &stack_;
            scopePushed_ = true;
        }
        GameFlow_LinkStreaming(); // as the gameplay start-up does
        WadStream_Init();
        // No language package unless a test asks for one.
        WadStream_State().languageLoaded = Language_GetText();
    }
    void Stop() {
        WadStream_Release();
        if (scopePushed_) Mem_PopAllocScope(&scope_);
        scopePushed_ = false;
    }

private:
    AllocScope scope_{};
    FrameStackAllocator stack_{};
    bool scopePushed_ = false;
};

class StreamTest : public restest::PackageTest {
public:
    void SetUp() override {
        PackageTest::SetUp();
        manager_.Start();
    }

    void TearDown() override {
        ExternalFileLoader_SetReadFilter(nullptr);
        manager_.Stop();
        PackageTest::TearDown();
    }

    /// A package "<base>.wad" with its scope, parm and context; assets go into one data package.
    void WritePackage(const std::string& base, uint32_t heapSize = 2u << 20,
                      const std::vector<tools::Asset>& assets = {}, uint32_t padBytes = 0) {
        Write(base, Wad(base, heapSize, 1, [&](tools::WadWriter& w) {
                  if (!assets.empty()) w.DataPackage("PKG_" + base, assets);
                  if (padBytes > 0) w.Chunk(16, "PAD", tools::ByteVector(padBytes, 0x5A));
              }));
    }

    /// One frame of streaming, inside an immediate scope as the frame runs it.
    static void Frame() {
        svrImmediateScope immediate;
        WadStream_Update();
    }

    /// Frames until `done` holds (false after `seconds` of frames).
    static bool RunUntil(const std::function<bool()>& done, double seconds = 20.0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            Frame();
        }
        return true;
    }

    /// Frames until the manager stays idle through two frames in a row.
    static bool RunUntilIdle(double seconds = 20.0) {
        int idleFrames = 0;
        return RunUntil(
            [&] {
                idleFrames = WadStream_IsIdle() ? idleFrames + 1 : 0;
                return idleFrames >= 2;
            },
            seconds);
    }

    static void Want(std::initializer_list<const char*> names) {
        std::vector<const char*> list(names);
        svrImmediateScope immediate;
        WadStream_SetWanted(static_cast<int32_t>(list.size()), list.data());
    }

    /// Reads a package and puts it into a level slot of its (new) record, as a finished load does.
    WadLevelSlot* PlaceLevel(const std::string& name, uint32_t flags) {
        const int32_t id = WadStream_GetOrAddLevel(name.c_str(), true);
        WadLevelRecord* record = WadStream_FindLevelById(id);
        ExternalFileLoader_SetPendingWadId(id);
        wadContext* context = LoadSync(name);
        ExternalFileLoader_SetPendingWadId(-1);
        if (record == nullptr || context == nullptr) return nullptr;
        ExternalFileLoader_ForgetContext(context);
        WadLevelSlot* slot = WadStream_FreeLevelSlot();
        slot->record = static_cast<int16_t>(WadStream_LevelIndex(record));
        slot->context = context;
        record->slot = static_cast<int32_t>(slot - WadStream_State().levelSlots);
        record->flags |= flags;
        return slot;
    }

    /// The same for a resource package "R_<name>" needed by nothing yet.
    WadRsrcSlot* PlaceRsrc(const std::string& name, uint32_t flags) {
        WadStreamState& s = WadStream_State();
        WadRsrcRecord* record = WadStream_FindRsrcByName(name.c_str());
        if (record == nullptr) {
            record = &s.rsrcs[s.rsrcCount];
            *record = WadRsrcRecord{};
            std::snprintf(record->name, sizeof record->name, "%s", name.c_str());
            record->selfIndex = static_cast<int16_t>(s.rsrcCount++);
            record->slot = -1;
        }
        wadContext* context = LoadSync("R_" + name);
        if (context == nullptr) return nullptr;
        ExternalFileLoader_ForgetContext(context);
        WadRsrcSlot* slot = WadStream_FreeRsrcSlot();
        slot->record = record->selfIndex;
        slot->context = context;
        record->slot = static_cast<int32_t>(slot - s.rsrcSlots);
        record->flags |= flags;
        return slot;
    }

    /// Package contexts the server still holds.
    int32_t ContextCount() const { return wads->activeContexts.count + wads->inactiveContexts.count; }

private:
    StreamManagerScope manager_;
};

} // namespace streamtest
