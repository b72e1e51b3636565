// What a hostile or stale folder leaves at a file's name before the code under test opens it: a
// symbolic link or a hard link to a file outside, or a named pipe. Tests put one there, run the
// open on a thread of its own and check that it came back on its own and left the outside file
// as it was.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

enum class eStaleName { kSymbolicLink, kHardLink, kNamedPipe };

inline const char* StaleNameText(eStaleName kind) {
    switch (kind) {
    case eStaleName::kSymbolicLink:
        return "a symbolic link";
    case eStaleName::kHardLink:
        return "a hard link";
    case eStaleName::kNamedPipe:
        return "a named pipe";
    }
    return "";
}

inline constexpr eStaleName kStaleNames[] = {eStaleName::kSymbolicLink, eStaleName::kHardLink,
                                             eStaleName::kNamedPipe};

/// Makes `outside` a file holding `text` and puts `kind` at `path` (the links lead to `outside`).
inline void PutStaleName(eStaleName kind, const std::string& path, const std::string& outside,
                         const std::string& text = "kept") {
    std::filesystem::remove(path);
    std::ofstream(outside, std::ios::binary | std::ios::trunc) << text;
    switch (kind) {
    case eStaleName::kSymbolicLink:
        std::filesystem::create_symlink(outside, path);
        break;
    case eStaleName::kHardLink:
        std::filesystem::create_hard_link(outside, path);
        break;
    case eStaleName::kNamedPipe:
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
        break;
    }
}

inline std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

/// Runs `work` on a thread of its own and answers whether it came back on its own within
/// `seconds`. Work still held by the named pipe at `pipe` (an open or a read waiting for the other
/// end) is let go: the test opens the pipe both ways, drains it, then closes it.
inline bool ReturnsOnItsOwn(const std::string& pipe, const std::function<void()>& work, int seconds = 10) {
    std::future<void> done = std::async(std::launch::async, work);
    if (done.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready) return true;
    // Both ends at once: a blocked opener of either kind goes on; a reader then sees the end.
    const int end = open(pipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    for (int i = 0; i < 200 && done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready;
         ++i) {
        char bytes[4096];
        const ssize_t drained = end >= 0 ? read(end, bytes, sizeof bytes) : 0;
        (void)drained;
    }
    if (end >= 0) close(end);
    done.wait();
    return false;
}

} // namespace testsupport
