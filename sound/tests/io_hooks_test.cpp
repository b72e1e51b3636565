#include "sound/io_hooks.h"

#include "filesystem/tests/file_test_support.h"
#include "shim/soundkit/tests/kit_fixture.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace sound::wwise {
namespace {

using namespace soundkit;

// The file system over a temporary root and the kit's memory and stream managers (no engine).
class IoHookTest : public filetest::FileSystemTest {
protected:
    void SetUp() override {
        Start();
        MemorySettings memory;
        memory.hooks = {soundkit::testing::HookAlloc, soundkit::testing::HookFree,
                        soundkit::testing::HookAlloc, soundkit::testing::HookFree};
        ASSERT_EQ(MemoryInit(memory), kSuccess);
        ASSERT_TRUE(StreamMgr::Create(StreamMgrSettings{}));
        StreamMgr::SetCurrentLanguage(u"English(US)");
    }
    void TearDown() override {
        hook_.reset();
        StreamMgr::Destroy();
        MemoryTerm();
        EXPECT_EQ(SoundFiles_OpenCount(), 0);
        filetest::FileSystemTest::TearDown();
    }
    void WriteWem(const std::string& name, const std::string& bytes) {
        filetest::WriteBytes(RootPath("exec/sound/PC_LE/" + name), bytes);
    }
    // Both open phases, as the kit calls them.
    Result OpenDeferred(uint32_t id, FileDesc& desc, bool languageSpecific = false) {
        FileSystemFlags flags;
        flags.isLanguageSpecific = languageSpecific;
        bool sync = false;
        const Result first = hook_->Open(id, kOpenRead, &flags, sync, desc);
        if (first != kSuccess) return first;
        sync = true;
        return hook_->Open(id, kOpenRead, &flags, sync, desc);
    }
    std::unique_ptr<IOHookDeferred> hook_ = std::make_unique<IOHookDeferred>();
};

TEST_F(IoHookTest, ThirtyTwoFilesAtOnceAndAClosedSlotIsReused) {
    for (uint32_t id = 1; id <= 33; ++id) WriteWem(std::to_string(id) + ".wem", "abc");
    FileDesc descs[33];
    for (uint32_t i = 0; i < 32; ++i) ASSERT_EQ(OpenDeferred(i + 1, descs[i]), kSuccess) << i;
    EXPECT_EQ(descs[31].fileSize, 3);
    EXPECT_EQ(SoundFiles_OpenCount(), 32);
    EXPECT_EQ(OpenDeferred(33, descs[32]), kFail);
    EXPECT_EQ(hook_->Close(descs[7]), kSuccess);
    EXPECT_EQ(hook_->Close(descs[7]), kFail); // already closed: the count stays
    EXPECT_EQ(SoundFiles_OpenCount(), 31);
    ASSERT_EQ(OpenDeferred(33, descs[32]), kSuccess);
    EXPECT_EQ(descs[32].fileHandle, 7u);
    for (uint32_t i = 0; i < 33; ++i)
        if (i != 7) EXPECT_EQ(hook_->Close(descs[i]), kSuccess);
}

TEST_F(IoHookTest, LanguageSpecificFilesLiveInTheLanguagesFolder) {
    WriteWem("English(US)/77.wem", "voice");
    WriteWem("77.wem", "sfx");
    FileDesc desc;
    ASSERT_EQ(OpenDeferred(77, desc, true), kSuccess);
    EXPECT_EQ(desc.fileSize, 5);
    EXPECT_NE(std::string(hook_->Slot(static_cast<int32_t>(desc.fileHandle)).path).find("English(US)/77.wem"),
              std::string::npos);
    hook_->Close(desc);
    StreamMgr::SetCurrentLanguage(u"French(France)"); // no such folder: the next open fails
    EXPECT_EQ(OpenDeferred(77, desc, true), kFail);
    EXPECT_EQ(SoundFiles_OpenCount(), 0);
    ASSERT_EQ(OpenDeferred(77, desc, false), kSuccess);
    EXPECT_EQ(desc.fileSize, 3);
    hook_->Close(desc);
}

TEST_F(IoHookTest, RefusesWhatTheKitMustNotGet) {
    FileDesc desc;
    bool sync = false;
    EXPECT_EQ(hook_->Open(u"bank.bnk", kOpenRead, nullptr, sync, desc), kFail);
    EXPECT_EQ(hook_->Open(1u, kOpenWrite, nullptr, sync, desc), kFail);
    EXPECT_EQ(OpenDeferred(404, desc), kFail); // missing file: its slot is free again
    EXPECT_EQ(hook_->Slot(0).fileId.load(), -1);
    desc.fileHandle = 40;
    Transfer transfer;
    EXPECT_EQ(hook_->Read(desc, IoHeuristics{}, transfer), kFail);
    EXPECT_EQ(hook_->Close(desc), kFail);
    EXPECT_EQ(hook_->Write(desc, IoHeuristics{}, transfer), kFail);
    DeviceDesc device;
    hook_->GetDeviceDesc(device);
    EXPECT_EQ(std::u16string(device.deviceName), u"TBPD Deferred");
    EXPECT_EQ(device.deviceNameSize, 14u);
    EXPECT_TRUE(device.canRead);
    EXPECT_FALSE(device.canWrite);

    DeviceSettings settings;
    settings.schedulerTypeFlags = kSchedulerBlocking;
    EXPECT_EQ(hook_->Init(settings), kFail);
    IOHookBlocking blocking;
    settings.schedulerTypeFlags = kSchedulerDeferredLinedUp;
    EXPECT_EQ(blocking.Init(settings), kFail);
    EXPECT_EQ(StreamMgr::GetFileLocationResolver(), nullptr);
}

struct ReadWait {
    std::mutex lock;
    std::condition_variable done;
    Result result = kInvalidParameter;
};

TEST_F(IoHookTest, DeferredReadsReportThroughTheKitsCallback) {
    WriteWem("5.wem", "0123456789");
    FileDesc desc;
    ASSERT_EQ(OpenDeferred(5, desc), kSuccess);
    // The second read runs past the end of the file: a short read fails.
    for (const uint64_t position : {3, 8}) {
        char buffer[4] = {};
        ReadWait wait;
        Transfer transfer;
        transfer.buffer = buffer;
        transfer.filePosition = position;
        transfer.requestedSize = 4;
        transfer.cookie = &wait;
        transfer.callback = [](Transfer* t, Result result) {
            auto* w = static_cast<ReadWait*>(t->cookie);
            std::lock_guard guard(w->lock);
            w->result = result;
            w->done.notify_all();
        };
        ASSERT_EQ(hook_->Read(desc, IoHeuristics{}, transfer), kSuccess);
        std::unique_lock guard(wait.lock);
        wait.done.wait(guard, [&] { return wait.result != kInvalidParameter; });
        EXPECT_EQ(wait.result, position == 3 ? kSuccess : kFail);
        if (position == 3) EXPECT_EQ(std::string(buffer, 4), "3456");
    }
    hook_->Close(desc);
}

TEST_F(IoHookTest, TheKitStreamsThroughTheDeviceTheHookMade) {
    WriteWem("9.wem", "abcdefgh");
    DeviceSettings settings;
    settings.schedulerTypeFlags = kSchedulerDeferredLinedUp;
    ASSERT_EQ(hook_->Init(settings), kSuccess);
    EXPECT_EQ(StreamMgr::GetFileLocationResolver(), hook_.get());
    char out[3] = {};
    ASSERT_EQ(StreamMgr::StreamFile(9, false, 5, 3, out), kSuccess);
    EXPECT_EQ(std::string(out, 3), "fgh");
    EXPECT_EQ(SoundFiles_OpenCount(), 0); // the kit closed it
    hook_->Term();
    EXPECT_EQ(StreamMgr::GetFileLocationResolver(), nullptr);
    EXPECT_EQ(StreamMgr::DestroyDevice(0), kFail); // gone with Term
}

TEST_F(IoHookTest, BlockingHookOpensInTheSecondPhaseAndReadsWhole) {
    WriteWem("3.wem", "xyz");
    IOHookBlocking blocking;
    FileDesc desc;
    bool sync = false;
    ASSERT_EQ(blocking.Open(3u, kOpenRead, nullptr, sync, desc), kSuccess);
    EXPECT_EQ(SoundFiles_OpenCount(), 0); // nothing opened yet
    sync = true;
    ASSERT_EQ(blocking.Open(3u, kOpenRead, nullptr, sync, desc), kSuccess);
    EXPECT_EQ(desc.fileSize, 3);
    char buffer[3];
    Transfer transfer;
    transfer.requestedSize = 3;
    EXPECT_EQ(blocking.Read(desc, IoHeuristics{}, buffer, transfer), kSuccess);
    transfer.filePosition = 1; // only two bytes are left
    EXPECT_EQ(blocking.Read(desc, IoHeuristics{}, buffer, transfer), kFail);
    EXPECT_EQ(blocking.Close(desc), kSuccess);
}

} // namespace
} // namespace sound::wwise
