#include "shim/soundkit/tests/kit_fixture.h"

#include <cstring>
#include <map>
#include <thread>

namespace soundkit {
namespace {

using testing::AlignedBlock;
using testing::KitTest;

// Files by id in memory; language-specific ids are stored under id + 1,000,000. Records the
// open phases it saw.
class MemoryFiles : public FileLocationResolver {
public:
    std::map<uint32_t, std::vector<uint8_t>> files;
    std::vector<bool> phases;
    DeviceId device = kInvalidDevice;

    Result Open(uint32_t fileId, OpenMode mode, FileSystemFlags* flags, bool& syncOpen,
                FileDesc& out) override {
        phases.push_back(syncOpen);
        const uint32_t key = fileId + (flags != nullptr && flags->isLanguageSpecific ? 1000000 : 0);
        if (mode != kOpenRead || !files.contains(key)) return kFail;
        out.fileHandle = key;
        out.fileSize = syncOpen ? static_cast<int64_t>(files[key].size()) : 0;
        out.deviceId = device;
        return kSuccess;
    }
    Result Open(const char16_t*, OpenMode, FileSystemFlags*, bool&, FileDesc&) override { return kFail; }
    bool Serve(const FileDesc& file, const Transfer& transfer) const {
        const std::vector<uint8_t>& bytes = files.at(static_cast<uint32_t>(file.fileHandle));
        if (transfer.filePosition + transfer.requestedSize > bytes.size()) return false;
        std::memcpy(transfer.buffer, bytes.data() + transfer.filePosition, transfer.requestedSize);
        return true;
    }
};

// Completes reads from a thread of its own, as a file system worker does.
class DeferredHook : public IOHookDeferred {
public:
    explicit DeferredHook(MemoryFiles& files) : files_(files) {}
    int closes = 0;
    bool failReads = false;

    Result Close(FileDesc&) override {
        ++closes;
        return kSuccess;
    }
    uint32_t GetBlockSize(FileDesc&) override { return 1; }
    void GetDeviceDesc(DeviceDesc&) override {}
    uint32_t GetDeviceData() override { return 0; }
    Result Read(FileDesc& file, const IoHeuristics&, Transfer& transfer) override {
        const bool ok = !failReads && files_.Serve(file, transfer);
        std::thread([&transfer, ok] { transfer.callback(&transfer, ok ? kSuccess : kFail); }).detach();
        return kSuccess;
    }
    Result Write(FileDesc&, const IoHeuristics&, Transfer&) override { return kFail; }
    void Cancel(FileDesc&, Transfer&, bool&) override {}

private:
    MemoryFiles& files_;
};

class BlockingHook : public IOHookBlocking {
public:
    Result Close(FileDesc&) override { return kSuccess; }
    uint32_t GetBlockSize(FileDesc&) override { return 1; }
    void GetDeviceDesc(DeviceDesc&) override {}
    uint32_t GetDeviceData() override { return 0; }
    Result Read(FileDesc&, const IoHeuristics&, void*, Transfer&) override { return kFail; }
    Result Write(FileDesc&, const IoHeuristics&, void*, Transfer&) override { return kFail; }
};

class StreamTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        DeviceSettings settings;
        settings.schedulerTypeFlags = kSchedulerDeferredLinedUp;
        files_.device = StreamMgr::CreateDevice(settings, &hook_);
        ASSERT_NE(files_.device, kInvalidDevice);
        StreamMgr::SetFileLocationResolver(&files_);
    }
    void TearDown() override {
        test::Drain();
        StreamMgr::DestroyDevice(files_.device);
        KitTest::TearDown();
    }
    MemoryFiles files_;
    DeferredHook hook_{files_};
};

TEST_F(StreamTest, ReadsThroughTwoOpenPhasesTheDeviceAndClose) {
    files_.files[12] = {1, 2, 3, 4, 5, 6};
    files_.files[1000012] = {9, 9};
    uint8_t out[3] = {};
    int64_t size = 0;
    ASSERT_EQ(StreamMgr::StreamFile(12, false, 2, 3, out, &size), kSuccess);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[2], 5);
    EXPECT_EQ(size, 6);
    EXPECT_EQ(files_.phases, (std::vector<bool>{false, true}));
    EXPECT_EQ(hook_.closes, 1);
    ASSERT_EQ(StreamMgr::StreamFile(12, true, 0, 2, out), kSuccess);
    EXPECT_EQ(out[0], 9);

    EXPECT_EQ(StreamMgr::StreamFile(12, false, 5, 3, out), kFail); // past the end: nothing read
    EXPECT_EQ(StreamMgr::StreamFile(13, false, 0, 1, out), kFail);
    hook_.failReads = true;
    EXPECT_EQ(StreamMgr::StreamFile(12, false, 0, 1, out), kFail);
    EXPECT_EQ(hook_.closes, 4); // every opened file is closed, read or not
}

TEST_F(StreamTest, StreamedEventsPlayTheirFileOnceRead) {
    files_.files[500] = BuildMedia(std::vector<int16_t>(2000, 8192));
    files_.files[501] = {'b', 'a', 'd'};
    const AlignedBlock bank(BankWriter(2)
                                .StreamedEvent("Voice", 1.0f, 500, false)
                                .StreamedEvent("Broken", 1.0f, 501, false)
                                .Build());
    ASSERT_EQ(Load(bank), kSuccess);
    RegisterGameObj(1);
    ASSERT_NE(PostEvent("Voice", 1), kInvalidPlayingId);
    ASSERT_NE(PostEvent("Broken", 1), kInvalidPlayingId);
    test::Drain();
    RenderAudio();
    EXPECT_FLOAT_EQ(test::MixBuffer()[0], 0.25f);
    EXPECT_EQ(test::PlayingCount(), 1u); // the unreadable file ends at once
    RenderAudio();
    EXPECT_EQ(test::PlayingCount(), 0u);
}

TEST_F(StreamTest, DevicesMustMatchTheirSchedulerAndLanguageHandlersRunLastFirst) {
    BlockingHook blocking;
    DeviceSettings settings;
    settings.schedulerTypeFlags = kSchedulerDeferredLinedUp;
    EXPECT_EQ(StreamMgr::CreateDevice(settings, &blocking), kInvalidDevice);
    settings.schedulerTypeFlags = kSchedulerBlocking;
    EXPECT_EQ(StreamMgr::CreateDevice(settings, &hook_), kInvalidDevice);
    const DeviceId id = StreamMgr::CreateDevice(settings, &blocking);
    ASSERT_NE(id, kInvalidDevice);
    EXPECT_EQ(StreamMgr::DestroyDevice(id), kSuccess);
    EXPECT_EQ(StreamMgr::DestroyDevice(id), kFail);

    static std::vector<int> order;
    order.clear();
    int first = 1, second = 2;
    auto handler = [](const char16_t* language, void* cookie) {
        EXPECT_EQ(std::u16string(language), u"English(US)");
        order.push_back(*static_cast<int*>(cookie));
    };
    StreamMgr::AddLanguageChangeObserver(handler, &first);
    StreamMgr::AddLanguageChangeObserver(handler, &second);
    StreamMgr::SetCurrentLanguage(u"English(US)");
    EXPECT_EQ(order, (std::vector<int>{2, 1}));
    StreamMgr::RemoveLanguageChangeObserver(&second);
    StreamMgr::RemoveLanguageChangeObserver(&first);
    StreamMgr::SetCurrentLanguage(u"0123456789012345678901234567890123456789");
    EXPECT_EQ(std::u16string(StreamMgr::GetCurrentLanguage()).size(), 31u);
}

} // namespace
} // namespace soundkit
