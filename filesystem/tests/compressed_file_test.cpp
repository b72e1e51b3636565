/*
 * Checks the compressed mode of the OSFile stream calls on real files in a temporary folder.
 * WriteCompressed makes the files, and the tests then look at the raw bytes or reopen them through
 * the same calls. The layout they pin down is a 12-byte header, the letters zlib and the
 * uncompressed size in eight bytes, followed by one zlib stream. Damaged copies of such files must
 * give a read that delivers nothing and sets EIO, and the stream must stay usable after it.
 */
#include "filesystem/os_file.h"

#include "file_test_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <random>
#include <string>

namespace {

using filetest::ReadBytes;
using filetest::SampleBytes;
using filetest::TempFolder;
using filetest::WriteBytes;

// Writes `bytes` compressed, in pieces of `piece` bytes.
void WriteCompressed(const std::string& path, const std::string& bytes, size_t piece) {
    OSFileEntry* file = OSFile_OpenStream(path.c_str(), "wb", kOSFileCompress);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(OSFile_IsCompressed(file));
    // `piece` must not be 0, or the loop would never advance. The last piece may be shorter:
    // 300000 bytes in pieces of 7777 take 38 full writes and one of 4474. Empty `bytes` make no
    // write at all, only an open and a close.
    for (size_t at = 0; at < bytes.size(); at += piece) {
        size_t length = std::min(piece, bytes.size() - at);
        // The count answered is in uncompressed bytes, whatever reaches the disk. A failed ASSERT
        // leaves only this helper; the calling test goes on.
        ASSERT_EQ(OSFile_Write(file, bytes.data() + at, length), length);
    }
    ASSERT_TRUE(OSFile_CloseStream(file));
}

// Unpacks with zlib itself rather than the OSFile reader, so a mistake shared by writer and reader
// can't hide. `size` is only an upper bound: uncompress fails when the output doesn't fit, and
// otherwise puts the real length into `length`.
std::string Inflate(const std::string& stream, size_t size) {
    std::string out(size, '\0');
    uLongf length = size;
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &length,
                         reinterpret_cast<const Bytef*>(stream.data()), stream.size()),
              Z_OK);
    out.resize(length);
    return out;
}

TEST(CompressedFile, ThreeLettersGiveTheHeaderAndAZlibStream) {
    TempFolder folder;
    const std::string path = folder / "abc.bin";
    WriteCompressed(path, "abc", 3);
    const std::string bytes = ReadBytes(path);
    ASSERT_GE(bytes.size(), 13u);
    EXPECT_EQ(bytes.substr(0, 4), "zlib");
    // The size is stored lowest byte first. The explicit length 8 is needed because the literal
    // holds NULs; without it the string would end after the first byte.
    EXPECT_EQ(bytes.substr(4, 8), std::string("\x03\0\0\0\0\0\0\0", 8));
    EXPECT_EQ(Inflate(bytes.substr(12), 16), "abc");
}

TEST(CompressedFile, RoundTripReadsBackAtAnyOffset) {
    TempFolder folder;
    const std::string path = folder / "data.bin";
    const std::string data = SampleBytes(300000);
    WriteCompressed(path, data, 7777);
    EXPECT_LT(ReadBytes(path).size(), data.size());

    // No compress flag is given here: the reader has to recognise the format from the file's
    // content.
    OSFileEntry* file = OSFile_OpenStream(path.c_str(), "rb", 0);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(OSFile_IsCompressed(file));
    EXPECT_EQ(OSFile_Size(file), data.size());
    char first[4];
    // Starts at 1 so that the 0 checked below proves the refused call wrote the count.
    uint64_t bytes = 1;
    EXPECT_FALSE(OSFile_ReadAt(file, 0, first, sizeof first, &bytes)); // offsets are uncompressed
    EXPECT_EQ(bytes, 0u);

    // Pieces of 1000 bytes: every full piece reads whole; the one that runs past the end reads nothing.
    std::string piece(1000, '\0');
    size_t at = 0;
    for (; at + 1000 <= data.size(); at += 1000) {
        ASSERT_EQ(OSFile_Read(file, piece.data(), 1000), 1000u);
        ASSERT_EQ(piece, data.substr(at, 1000));
    }
    // 300 full pieces end exactly at 300000, so this read starts at the end, and the position must
    // stay there.
    EXPECT_EQ(OSFile_Read(file, piece.data(), 1000), 0u);
    EXPECT_EQ(OSFile_Tell(file), static_cast<int64_t>(at));

    std::mt19937 random(3);
    for (int i = 0; i < 40; ++i) {
        // The largest offset is 297999 and the largest length 2000, so no read passes the end,
        // where it would give 0. Offsets jump backwards as well as forwards, which a zlib stream
        // can't do by itself.
        const size_t offset = random() % (data.size() - 2000);
        const size_t length = 1 + random() % 2000;
        ASSERT_TRUE(OSFile_Seek(file, static_cast<int64_t>(offset), 0));
        std::string out(length, '\0');
        ASSERT_EQ(OSFile_Read(file, out.data(), length), length) << offset;
        ASSERT_EQ(out, data.substr(offset, length)) << offset;
    }
    ASSERT_TRUE(OSFile_Seek(file, -8, 2));
    EXPECT_EQ(OSFile_Tell(file), static_cast<int64_t>(data.size() - 8));
    std::string tail(8, '\0');
    EXPECT_EQ(OSFile_Read(file, tail.data(), 8), 8u);
    EXPECT_EQ(tail, data.substr(data.size() - 8));
    EXPECT_FALSE(OSFile_Seek(file, 1, 2)); // past the end
    EXPECT_TRUE(OSFile_CloseStream(file));
}

TEST(CompressedFile, ShortAndEmptyFiles) {
    TempFolder folder;
    // Twelve bytes that begin with the magic are a plain file.
    const std::string twelve = folder / "twelve.bin";
    WriteBytes(twelve, "zlib\x01\x02\x03\x04\x05\x06\x07\x08");
    OSFileEntry* file = OSFile_OpenStream(twelve.c_str(), "rb", 0);
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(OSFile_IsCompressed(file));
    EXPECT_EQ(OSFile_Size(file), 12u);
    char buffer[16];
    // A plain file gives a short read, 12 of the 16 bytes asked for, unlike a compressed one,
    // where a read past the end gives nothing.
    EXPECT_EQ(OSFile_Read(file, buffer, 16), 12u);
    EXPECT_EQ(std::string(buffer, 4), "zlib");
    EXPECT_TRUE(OSFile_CloseStream(file));

    const std::string empty = folder / "empty.bin";
    // Nothing is written, yet closing must still leave a file that is recognised as compressed,
    // with size 0.
    WriteCompressed(empty, "", 1);
    file = OSFile_OpenStream(empty.c_str(), "rb", 0);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(OSFile_IsCompressed(file));
    EXPECT_EQ(OSFile_Size(file), 0u);
    EXPECT_EQ(OSFile_Read(file, buffer, 1), 0u);
    EXPECT_TRUE(OSFile_CloseStream(file));
}

// Reads the whole file as its header says; answers the count the read gave.
uint64_t ReadWhole(const std::string& path, uint64_t* size) {
    OSFileEntry* file = OSFile_OpenStream(path.c_str(), "rb", 0);
    // A failed open gives a value no read here can give, so it isn't mistaken for the 0 of a
    // failed read.
    if (file == nullptr) return UINT64_MAX;
    *size = OSFile_Size(file);
    std::string out(*size, '\0');
    uint64_t got = OSFile_Read(file, out.data(), *size);
    OSFile_CloseStream(file);
    return got;
}

TEST(CompressedFile, TruncatedOrCorruptFilesReadAsCleanErrors) {
    TempFolder folder;
    const std::string good = folder / "good.bin";
    const std::string data = SampleBytes(200000, 11);
    WriteCompressed(good, data, data.size());
    const std::string bytes = ReadBytes(good);

    struct Case {
        const char* label;
        std::string content;
    };
    std::string flipped = bytes;
    for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 16; ++i)
        flipped[i] = static_cast<char>(~flipped[i]);
    std::string badHeader = bytes;
    // Byte 12 is the first of the zlib stream and names the compression method; 0 is not a valid
    // one.
    badHeader[12] = 0;
    std::string bigger = bytes;
    // 200000 is 0x030D40, so the lowest byte goes from 0x40 to 0x41 without a carry and the header
    // claims 200001.
    bigger[4] = static_cast<char>(bigger[4] + 1); // the header claims one byte more
    std::string checksum = bytes;
    // A zlib stream ends with an Adler-32 of the data. Changing its last byte leaves all the data
    // intact, so this case passes only if reading the whole file also verifies the checksum.
    checksum.back() = static_cast<char>(checksum.back() ^ 1);
    const Case cases[] = {
        {"cut after the header", bytes.substr(0, 13)},
        {"cut in half", bytes.substr(0, bytes.size() / 2)},
        {"cut before the end", bytes.substr(0, bytes.size() - 1)},
        {"flipped bytes", flipped},
        {"bad zlib header", badHeader},
        {"size too large", bigger},
        {"bad checksum", checksum},
    };
    for (const Case& c : cases) {
        const std::string path = folder / "broken.bin";
        WriteBytes(path, c.content);
        uint64_t size = 0;
        // Cleared for each case, so that an EIO left by the previous one can't count. ReadWhole
        // closes the file before errno is checked, so the value must also survive the close.
        errno = 0;
        EXPECT_EQ(ReadWhole(path, &size), 0u) << c.label;
        EXPECT_EQ(errno, EIO) << c.label;
    }

    // A complete header followed by one byte of stream.
    WriteBytes(folder / "header.bin", std::string("zlib\x03\0\0\0\0\0\0\0", 12) + "x");
    uint64_t size = 0;
    EXPECT_EQ(ReadWhole(folder / "header.bin", &size), 0u);
    // The size comes from the header alone and is known even though the stream can't be read.
    EXPECT_EQ(size, 3u);

    // After a failed read a seek back to the start reads the good part again.
    const std::string half = folder / "half.bin";
    WriteBytes(half, bytes.substr(0, bytes.size() / 2));
    OSFileEntry* file = OSFile_OpenStream(half.c_str(), "rb", 0);
    ASSERT_NE(file, nullptr);
    std::string out(data.size(), '\0');
    EXPECT_EQ(OSFile_Read(file, out.data(), data.size()), 0u);
    EXPECT_EQ(OSFile_Tell(file), 0); // a failed read hands nothing over and moves nothing
    ASSERT_TRUE(OSFile_Seek(file, 0, 0));
    EXPECT_EQ(OSFile_Read(file, out.data(), 1000), 1000u);
    EXPECT_EQ(out.substr(0, 1000), data.substr(0, 1000));
    // Asks for the remaining 199000 bytes, which run beyond the cut. The position stays at 1000,
    // so the relative seek below lands on 1500 without going back to the start first.
    EXPECT_EQ(OSFile_Read(file, out.data(), data.size() - 1000), 0u);
    EXPECT_EQ(OSFile_Tell(file), 1000);
    ASSERT_TRUE(OSFile_Seek(file, 500, 1));
    EXPECT_EQ(OSFile_Read(file, out.data(), 10), 10u);
    EXPECT_EQ(out.substr(0, 10), data.substr(1500, 10));
    EXPECT_TRUE(OSFile_CloseStream(file));
}

} // namespace
