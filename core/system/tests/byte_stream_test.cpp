/*
 * Exercises the memory and file streams at their edges: full windows, short reads, failed opens
 * and borrowed handles. Read and Write return how much they managed, while ReadExact takes
 * everything or nothing. File tests run on a ScratchFile whose bytes equal their own offsets, so a
 * value read tells where the stream stood. RecordingOut stands in for a real sink to show how
 * PadToAlignment splits its writes.
 */
#include "core/system/byte_stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A scratch file under the build tree, removed afterwards.
class ScratchFile {
public:
    explicit ScratchFile(size_t bytes) {
        // mkstemp replaces the X characters in place, so the name has to be a writable array and
        // is copied to path_ only after the call.
        char name[] = "/tmp/wyrm_stream_XXXXXX";
        int fd = mkstemp(name);
        path_ = name;
        std::string content(bytes, '\0');
        // Byte i holds i, cut to eight bits, which lets the tests check positions by value.
        for (size_t i = 0; i < bytes; ++i) content[i] = static_cast<char>(i);
        if (write(fd, content.data(), bytes) != static_cast<ssize_t>(bytes))
            ADD_FAILURE() << "could not write";
        close(fd);
    }
    ~ScratchFile() { unlink(path_.c_str()); }
    const char* Path() const { return path_.c_str(); }

private:
    std::string path_;
};

TEST(MemoryOutBuffer, FillsItsWindowAndStops) {
    char window[12];
    std::memset(window, '#', sizeof window);
    // The buffer is told of 10 of the 12 bytes; the last two '#' characters must survive.
    tb::MemoryOutBuffer out(window, 10);
    EXPECT_EQ(out.Write("abcd", 4), 4u);
    // Four bytes are in already, so only six of these eight fit. The rest is dropped and the
    // return value tells the caller.
    EXPECT_EQ(out.Write("efghijkl", 8), 6u);
    EXPECT_EQ(out.GetSize(), 10u);
    EXPECT_EQ(out.Write("z", 1), 0u);
    EXPECT_EQ(std::string(window, 12), "abcdefghij##");
    out.Reset();
    EXPECT_EQ(out.GetSize(), 0u);
    EXPECT_EQ(window[0], 'a'); // not cleared
    EXPECT_EQ(out.GetCapacity(), 10u);
    EXPECT_STREQ(out.GetName(), "memory");

    tb::MemoryOutBuffer none(nullptr, 0);
    EXPECT_EQ(none.Write("a", 1), 0u);
}

TEST(MemoryInBuffer, NeverReadsPastItsWindow) {
    const char data[] = "0123456789";
    tb::MemoryInBuffer in(data, 10);
    char out[16] = {};
    EXPECT_FALSE(in.ReadExact(out, 11)); // fails without consuming
    EXPECT_EQ(in.GetRemaining(), 10u);
    EXPECT_TRUE(in.ReadExact(out, 4));
    EXPECT_EQ(std::string(out, 4), "0123");
    in.Skip(2);
    // Four bytes read and two skipped leave four, so a request for 100 comes back short instead of
    // failing.
    EXPECT_EQ(in.Read(out, 100), 4u);
    EXPECT_EQ(std::string(out, 4), "6789");
    EXPECT_EQ(in.Read(out, 1), 0u);
    in.Skip(5);
    EXPECT_EQ(in.GetRemaining(), 0u);
}

TEST(FileInBuffer, OpenReadSkipAndMissingFiles) {
    tb::FileInBuffer missing;
    EXPECT_FALSE(missing.Open("/nonexistent/wyrm/file"));
    EXPECT_FALSE(missing.Open("/tmp")) << "a directory";
    EXPECT_FALSE(missing.Open("/dev/zero")) << "a device would never end";
    char out[128];
    // After failed opens the stream has to act as an empty one: nothing remains, reads give 0 and
    // Skip simply returns.
    EXPECT_EQ(missing.GetRemaining(), 0u);
    EXPECT_EQ(missing.Read(out, 10), 0u);
    missing.Skip(10);

    ScratchFile file(100);
    tb::FileInBuffer in;
    ASSERT_TRUE(in.Open(file.Path()));
    EXPECT_STREQ(in.GetName(), file.Path());
    EXPECT_EQ(in.GetRemaining(), 100u);
    EXPECT_EQ(in.Read(out, 30), 30u);
    EXPECT_EQ(out[29], 29);
    EXPECT_EQ(in.GetRemaining(), 70u);
    // One byte more than the 70 left: the call must fail and leave the position where it was.
    EXPECT_FALSE(in.ReadExact(out, 71));
    EXPECT_EQ(in.GetRemaining(), 70u);
    in.Skip(0);
    EXPECT_EQ(in.GetRemaining(), 70u);
    in.Skip(1000);
    EXPECT_EQ(in.GetRemaining(), 0u);
    EXPECT_EQ(in.Read(out, 10), 0u);
}

TEST(FileInBuffer, ReadsOnlyTheWindowMeasuredAtOpen) {
    ScratchFile file(10);
    tb::FileInBuffer in;
    ASSERT_TRUE(in.Open(file.Path()));
    // The file grows to 14 bytes after the stream measured 10, and the four new bytes must stay
    // out of reach.
    FILE* appender = fopen(file.Path(), "ab");
    fwrite("more", 1, 4, appender);
    fclose(appender);
    char out[32];
    EXPECT_EQ(in.Read(out, sizeof out), 10u);
    EXPECT_EQ(in.GetRemaining(), 0u);
    EXPECT_EQ(in.Read(out, sizeof out), 0u);
}

TEST(FileInBuffer, OverAHandedInFileFromItsPosition) {
    ScratchFile file(100);
    FILE* handle = fopen(file.Path(), "rb");
    ASSERT_NE(handle, nullptr);
    fseek(handle, 40, SEEK_SET);
    {
        tb::FileInBuffer in(handle, "handed in");
        EXPECT_EQ(in.GetRemaining(), 60u);
        // Measuring what remains (100 - 40 = 60) must not disturb the caller's position in the
        // file.
        EXPECT_EQ(ftell(handle), 40);
        EXPECT_STREQ(in.GetName(), "handed in");
    }
    // The next byte has the value 40, its own offset, so the handle is both open and unmoved.
    EXPECT_EQ(fgetc(handle), 40); // still open after the stream is gone
    fclose(handle);

    // With no file the given name is dropped too, and GetName returns an empty string, not null.
    tb::FileInBuffer none(nullptr, "ignored");
    EXPECT_STREQ(none.GetName(), "");
    EXPECT_EQ(none.GetRemaining(), 0u);
}

TEST(FileOutBuffer, CountsFromThePositionAndKeepsNamesTo127Characters) {
    ScratchFile file(0);
    FILE* handle = fopen(file.Path(), "wb");
    ASSERT_NE(handle, nullptr);
    // Written before the stream exists, to show that GetSize includes what the handle already
    // holds: 12, then 15 after three more bytes.
    fwrite("twelve bytes", 1, 12, handle);
    const std::string longName(200, 'n');
    {
        tb::FileOutBuffer out(handle, longName.c_str());
        EXPECT_EQ(out.GetSize(), 12u);
        EXPECT_EQ(out.Write("abc", 3), 3u);
        EXPECT_EQ(out.GetSize(), 15u);
        EXPECT_EQ(std::string(out.GetName()), longName.substr(0, 127));
        out.Flush();
    }
    EXPECT_EQ(ftell(handle), 15); // not closed by the stream
    fclose(handle);

    tb::FileOutBuffer none;
    EXPECT_EQ(none.Write("a", 1), 0u);
    EXPECT_EQ(none.GetSize(), 0u);
    none.Flush();
    EXPECT_FALSE(none.Open("/nonexistent/wyrm/out"));

    tb::FileOutBuffer created;
    ASSERT_TRUE(created.Open(file.Path()));
    EXPECT_EQ(created.Write("xy", 2), 2u);
    // The file is opened again while created still holds it, so the two bytes have to leave the
    // stdio buffer before its size is measured.
    created.Flush();
    tb::FileInBuffer back;
    ASSERT_TRUE(back.Open(file.Path()));
    EXPECT_EQ(back.GetRemaining(), 2u); // "wb" truncated the file
}

} // namespace

namespace {

// Records the length of every write and keeps the bytes.
class RecordingOut final : public tb::OutBuffer {
public:
    uint64_t GetSize() override { return bytes.size(); }
    uint64_t Write(const void* data, uint64_t length) override {
        // Logged before the append, so the test sees the size of each chunk and not just the
        // total.
        writes.push_back(length);
        bytes.append(static_cast<const char*>(data), length);
        return length;
    }
    void Flush() override {}
    const char* GetName() override { return "recording"; }
    std::string bytes;
    std::vector<uint64_t> writes;
};

TEST(OutBuffer, PadToAlignmentWritesWholeChunksThenTheRest) {
    struct Case {
        uint64_t start, alignment;
        std::vector<uint64_t> writes;
    } cases[] = {
        {5, 512, {128, 128, 128, 123}}, // 507 bytes of padding
        {3, 4, {1}},
        {256, 128, {}}, // already aligned
        {0, 16, {}},
        {1, 256, {128, 127}},
    };
    for (const Case& c : cases) {
        RecordingOut out;
        // The starting bytes are placed directly, not through Write, so that writes holds only the
        // padding. For a start of 5 and an alignment of 512 that is 507 = 3 * 128 + 123.
        out.bytes.assign(c.start, 'x');
        const uint64_t written = out.PadToAlignment(c.alignment);
        EXPECT_EQ(out.writes, c.writes) << c.start << " to " << c.alignment;
        EXPECT_EQ(out.bytes.size() % c.alignment, 0u);
        EXPECT_EQ(written, out.bytes.size() - c.start);
        // Everything from the old end onwards has to be zero; npos also comes back when no padding
        // was added.
        EXPECT_EQ(out.bytes.find_first_not_of('\0', c.start), std::string::npos);
    }
}

} // namespace
