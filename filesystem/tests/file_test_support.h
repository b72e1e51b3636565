// Shared pieces of the file-system tests: a fresh temporary folder, small file helpers, the
// file system started over a temporary mount root, and a gate that holds the file worker.
#pragma once

#include "filesystem/mount.h"
#include "filesystem/sys_file.h"
#include "testsupport/stale_names.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace filetest {

class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/wyrm-files-XXXXXX";
        const char* made = mkdtemp(pattern);
        path_ = made != nullptr ? made : "";
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Bytes that compress somewhat: runs of a few symbols with random lengths.
inline std::string SampleBytes(size_t size, uint32_t seed = 7) {
    std::mt19937 random(seed);
    std::string bytes;
    bytes.reserve(size);
    while (bytes.size() < size) {
        char symbol = static_cast<char>('a' + random() % 16);
        size_t run = 1 + random() % 12;
        for (size_t i = 0; i < run && bytes.size() < size; ++i) bytes.push_back(symbol);
        if (random() % 4 == 0) bytes.push_back(static_cast<char>(random()));
    }
    bytes.resize(size);
    return bytes;
}

inline size_t FilesIn(const std::string& folder) {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
    return count;
}

using testsupport::ReturnsOnItsOwn;

/// The file system started with PUB_PATH at a fresh temporary folder, stopped afterwards.
class FileSystemTest : public testing::Test {
protected:
    void SetUp() override {}
    void TearDown() override {
        if (started_) sysStopFileSystem();
        unsetenv("PUB_PATH");
    }

    /// Writes the mount configuration (when given) and starts the file system.
    void Start(const std::string& configuration = "") {
        if (!configuration.empty()) WriteBytes(root_ / "exec/configuration.pcpath", configuration);
        setenv("PUB_PATH", root_.Path().c_str(), 1);
        sysStartFileSystem();
        started_ = true;
    }

    std::string RootPath(const std::string& relative) const { return root_ / relative; }

    TempFolder root_;
    bool started_ = false;
};

/// Holds the file worker: the completion callback of a one-byte read waits inside the worker
/// until Release. Requests issued after the gate on its queue, or on any queue once the worker
/// is held, wait behind it. The gate's own records go straight back to the pool.
class WorkerGate {
public:
    explicit WorkerGate(const TempFolder& folder, int32_t queue = kAsyncFileDefaultQueue)
        : path_(folder / "gate.bin") {
        WriteBytes(path_, "g");
        AsyncFileRequest* open =
            AsyncFile_Open(&handle_, path_.c_str(), AsyncFile_GetQueue(queue), kAsyncFileModeRead);
        EXPECT_NE(open, nullptr);
        if (open == nullptr) return;
        EXPECT_EQ(AsyncFile_Wait(open), 0);
        AsyncFile_Release(open);
        AsyncFileRequestDesc read{};
        read.kind = kAFK_Read;
        read.file = handle_.file;
        read.buffer = &byte_;
        read.length = 1;
        read.completion.function = &Hold;
        read.completion.words[0] = reinterpret_cast<uint64_t>(this);
        read_ = AsyncFile_Issue(handle_.queue, read);
        EXPECT_NE(read_, nullptr);
    }
    ~WorkerGate() {
        Release();
        if (handle_.file == nullptr) return;
        AsyncFileRequestDesc close{};
        close.kind = kAFK_Close;
        close.file = handle_.file;
        AsyncFileRequest* request = AsyncFile_Issue(handle_.queue, close);
        AsyncFile_Wait(request);
        AsyncFile_Release(request);
        unlink(path_.c_str());
    }
    WorkerGate(const WorkerGate&) = delete;
    WorkerGate& operator=(const WorkerGate&) = delete;

    /// Returns once the worker is inside the gate.
    void WaitUntilHeld() {
        while (!held_.load(std::memory_order_acquire)) usleep(100);
    }
    /// Lets the worker go on; any thread, once.
    void Release() {
        if (released_.exchange(true) || read_ == nullptr) return;
        open_.store(true, std::memory_order_release);
        AsyncFile_Wait(read_);
        AsyncFile_Release(read_);
    }

private:
    static void Hold(AsyncFileCompletion* block, int32_t, int32_t) {
        auto* gate = reinterpret_cast<WorkerGate*>(block->words[0]);
        gate->held_.store(true, std::memory_order_release);
        while (!gate->open_.load(std::memory_order_acquire)) usleep(100);
    }

    std::string path_;
    AsyncFileHandle handle_{};
    AsyncFileRequest* read_ = nullptr;
    char byte_ = 0;
    std::atomic<bool> held_{false};
    std::atomic<bool> open_{false};
    std::atomic<bool> released_{false};
};

} // namespace filetest
