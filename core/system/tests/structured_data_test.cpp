/*
 * Checks the crash document writer byte by byte against MessagePack, then as a whole through a
 * separate decoder. Setters turn a key and value into one record and pass it to a DataWriter,
 * which is either the RecordingWriter here or the writer over a fixed memory area. For the area, a
 * document opens with a header record, fills up from the bottom, and on destruction is closed and
 * handed over near the top. The context's owner, used, handedData and handedLength fields carry
 * that state between steps. Sinks may accept less than offered, so several tests look at the
 * returned counts.
 */
#include "core/system/structured_data.h"

#include "testsupport/crash_records.h"

#include <gtest/gtest.h>

#include <functional>

#include <string>
#include <vector>

namespace {

using namespace kdx::StructuredData;

// A sink that keeps what it accepts, up to a limit.
class RecordingWriter final : public DataWriter {
public:
    explicit RecordingWriter(size_t limit = SIZE_MAX) : limit_(limit) {}
    // Takes what still fits and returns that count, so a caller sees a short write as a smaller
    // number and not as an error.
    uint64_t Write(const void* bytes, uint64_t length) override {
        size_t room = limit_ - bytes_.size();
        size_t count = length < room ? static_cast<size_t>(length) : room;
        bytes_.append(static_cast<const char*>(bytes), count);
        return count;
    }
    void Flush() override { ++flushes_; }
    const std::string& Bytes() const { return bytes_; }
    int Flushes() const { return flushes_; }

private:
    size_t limit_;
    std::string bytes_;
    int flushes_ = 0;
};

// Writes the text through the handler and returns only the bytes in front of it. On the way it
// checks that the result counts header and text together and that the text itself is unchanged.
std::string Header(const std::string& text) {
    RecordingWriter writer;
    WriteHandler handler{&writer, &StructuredData_WriteHandler};
    int32_t result = StructuredData_WriteString(handler, text.c_str());
    EXPECT_EQ(static_cast<size_t>(result), writer.Bytes().size());
    EXPECT_EQ(writer.Bytes().substr(writer.Bytes().size() - text.size()), text);
    return writer.Bytes().substr(0, writer.Bytes().size() - text.size());
}

TEST(StructuredData, StringHeadersByLength) {
    struct Case {
        size_t length;
        std::string header;
    };
    // The lengths sit on both sides of each change of header form: up to 31 the length is inside
    // the first byte (0xA0 + 31 = 0xBF), up to 255 it takes one more byte, up to 65535 two, and
    // beyond that four, high byte first.
    const Case cases[] = {
        {0, "\xA0"},
        {31, "\xBF"},
        {32, std::string("\xD9\x20", 2)},
        {255, std::string("\xD9\xFF", 2)},
        {256, std::string("\xDA\x01\x00", 3)},
        {65535, std::string("\xDA\xFF\xFF", 3)},
        {65536, std::string("\xDB\x00\x01\x00\x00", 5)},
    };
    for (const Case& c : cases) EXPECT_EQ(Header(std::string(c.length, 'k')), c.header) << c.length;
}

TEST(StructuredData, AShortSinkShowsInTheResult) {
    RecordingWriter writer(10);
    WriteHandler handler{&writer, &StructuredData_WriteHandler};
    EXPECT_EQ(StructuredData_WriteString(handler, std::string(40, 'x').c_str()), 10); // 2 + 40 offered
}

// A context over its own 16-aligned bytes. A smaller capacity uses only the front of the array,
// which lets tests fill the area with little data.
struct Area {
    alignas(16) uint8_t bytes[256];
    CrashWriterContext context;
    Area(uint64_t capacity = 256) { CrashWriterContext_Init(&context, bytes, capacity); }
    // Copies by pointer and length, since the records contain zero bytes.
    std::string Handed() const {
        return std::string(reinterpret_cast<const char*>(context.handedData.load()),
                           context.handedLength.load());
    }
};

// A map of two entries: key 0 holds the record kind, here 0, and key 1 a five-character string.
// The length 10 is given explicitly because a plain C string would end at the first zero byte.
const std::string kHeaderRecord("\x82\x00\x00\x01\xA5KDXFD", 10);
// A map of one entry, with kind 1 under key 0.
const std::string kCloseRecord("\x81\x00\x01", 3);

// The header record is there as soon as the object exists, while the close record and the
// hand-over wait for its destructor. Hence the inner scope: the handed fields mean something only
// after it ends.
TEST(StructuredData, ADocumentIsFinishedThenHandedOverAtTheTopOfTheArea) {
    Area area;
    {
        StructuredWindowsData data(&area.context);
        EXPECT_EQ(area.context.used.load(), kHeaderRecord.size());
        EXPECT_EQ(std::string(reinterpret_cast<char*>(area.context.dataStart), kHeaderRecord.size()),
                  kHeaderRecord);
        // One header byte and 12 characters.
        EXPECT_EQ(StructuredData_WriteString(data.Handler(), "tb_crash_log"), 13);
        EXPECT_EQ(area.context.handOvers.load(), 0u);
    }
    EXPECT_EQ(area.context.handOvers.load(), 1u);
    const std::string handed = area.Handed();
    EXPECT_EQ(handed, kHeaderRecord + "\xACtb_crash_log" + kCloseRecord);
    auto start = reinterpret_cast<uintptr_t>(area.context.handedData.load());
    // The start is rounded down to 16, so up to 15 bytes stay free above the end. Here 10 + 13 + 3
    // = 26 bytes: 256 - 26 = 230 rounds down to 224, and the document ends at 250.
    EXPECT_EQ(start % 16, 0u);
    EXPECT_LE(start + handed.size(), reinterpret_cast<uintptr_t>(area.bytes) + sizeof(area.bytes));
    EXPECT_GT(start + handed.size() + 16, reinterpret_cast<uintptr_t>(area.bytes) + sizeof(area.bytes));
    EXPECT_EQ(area.context.owner.load(), 0u); // released
}

TEST(StructuredData, FinishingTwiceWritesOneCloseRecord) {
    Area area;
    {
        StructuredWindowsData data(&area.context);
        data.Finish();
        // The second call must change nothing, and neither may the destructor that follows it. The
        // same holds for the plain document below, where a repeat would show as a second flush.
        data.Finish();
        EXPECT_TRUE(data.Finished());
    }
    EXPECT_EQ(area.Handed(), kHeaderRecord + kCloseRecord);

    RecordingWriter writer;
    struct Document : StructuredData {
        explicit Document(DataWriter* w) : StructuredData(w) {}
    } document(&writer);
    document.Finish();
    document.Finish();
    EXPECT_EQ(writer.Bytes(), kCloseRecord);
    EXPECT_EQ(writer.Flushes(), 1);
}

TEST(StructuredData, AFullAreaAcceptsNothingMore) {
    Area area(32);
    {
        StructuredWindowsData data(&area.context);
        // The header record takes 10 of the 32 bytes, which leaves 22 for a string that needs 42.
        // The part that fits is kept.
        EXPECT_EQ(StructuredData_WriteString(data.Handler(), std::string(40, 'v').c_str()), 22); // 2 + 20 fit
        EXPECT_EQ(area.context.used.load(), 32u);
        EXPECT_EQ(data.Writer()->Write("x", 1), 0u);
    }
    EXPECT_EQ(area.context.handedLength.load(), 32u); // the close record did not fit
}

TEST(StructuredData, AContextHeldElsewhereLeavesTheWriterDetached) {
    Area area;
    // A foreign owner value stands for another thread holding the context. The writer must give up
    // and not wait forever, accept no bytes, and on destruction neither hand over nor clear an
    // owner that is not its own.
    area.context.owner.store(0xFFFF0001u); // a thread that never lets go
    {
        WindowsUserdataWriter writer(&area.context);
        EXPECT_FALSE(writer.Attached());
        EXPECT_EQ(writer.Write("abc", 3), 0u);
    }
    EXPECT_EQ(area.context.handOvers.load(), 0u);
    EXPECT_EQ(area.context.owner.load(), 0xFFFF0001u);
}

struct Document : StructuredData {
    explicit Document(DataWriter* writer) : StructuredData(writer) {}
};

// Builds a string from byte values, zero bytes included, which a literal would need escapes and a
// length for.
std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

TEST(StructuredData, EachSetterWritesOneRecordWithItsMessagePackType) {
    const Guid guid{0x04030201u, 0x08070605u, 0x0C0B0A09u, 0x100F0E0Du}; // bytes 01 02 .. 10 in memory
    const char* const texts[] = {"a", "b"};
    const int32_t ints[] = {1, -1};
    const uint8_t flags[] = {0, 5};
    // The setter is a std::function and not a plain pointer because some cases capture the arrays
    // and the guid above.
    struct Case {
        const char* name;
        std::function<void(StructuredData&)> set;
        std::string value;
    };
    const Case cases[] = {
        {"int32", [](StructuredData& d) { d.SetInt32("k", -2); }, Bytes({0xD2, 0xFF, 0xFF, 0xFF, 0xFE})},
        {"uint32", [](StructuredData& d) { d.SetUInt32("k", 1); }, Bytes({0xCE, 0, 0, 0, 1})},
        {"uint64", [](StructuredData& d) { d.SetUInt64("k", 0x0102030405060708ull); },
         Bytes({0xCF, 1, 2, 3, 4, 5, 6, 7, 8})},
        {"int64", [](StructuredData& d) { d.SetInt64("k", -1); },
         Bytes({0xD3, 255, 255, 255, 255, 255, 255, 255, 255})},
        {"int16", [](StructuredData& d) { d.SetInt16("k", 258); }, Bytes({0xD1, 1, 2})},
        {"uint16", [](StructuredData& d) { d.SetUInt16("k", 7); }, Bytes({0xCD, 0, 7})},
        {"int8", [](StructuredData& d) { d.SetSignedByte("k", -3); }, Bytes({0xD0, 0xFD})},
        {"uint8", [](StructuredData& d) { d.SetByte("k", 9); }, Bytes({0xCC, 9})},
        {"float", [](StructuredData& d) { d.SetFloat("k", 1.5f); }, Bytes({0xCA, 0x3F, 0xC0, 0, 0})},
        {"double", [](StructuredData& d) { d.SetDouble("k", -2.0); },
         Bytes({0xCB, 0xC0, 0, 0, 0, 0, 0, 0, 0})},
        {"string", [](StructuredData& d) { d.SetString("k", nullptr); }, Bytes({0xA0})},
        {"binary", [](StructuredData& d) { d.SetBinary("k", "xyz", 3); }, Bytes({0xC4, 3, 'x', 'y', 'z'})},
        {"strings", [&](StructuredData& d) { d.SetStringArray("k", texts, 2); },
         Bytes({0x92, 0xA1, 'a', 0xA1, 'b'})},
        {"int32s", [&](StructuredData& d) { d.SetInt32Array("k", ints, 2); },
         Bytes({0x92, 0xD2, 0, 0, 0, 1, 0xD2, 0xFF, 0xFF, 0xFF, 0xFF})},
        {"bools", [&](StructuredData& d) { d.SetBoolArray("k", flags, 2); }, Bytes({0x92, 0xC2, 0xC3})},
        {"guid memory order", [&](StructuredData& d) { d.SetGuid("k", guid); },
         Bytes({0xD8, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})},
        {"guid RFC 4122 order",
         [&](StructuredData& d) {
             // With byte order 1 the first four bytes are reversed as a group, then the next two
             // pairs; the last eight keep their order. So 1 2 3 4 5 6 7 8 becomes 4 3 2 1 6 5 8 7.
             d.SetGuidByteOrder(1);
             d.SetGuid("k", guid);
         },
         Bytes({0xD8, 0, 4, 3, 2, 1, 6, 5, 8, 7, 9, 10, 11, 12, 13, 14, 15, 16})},
    };
    // What each field record starts with: a map of three entries, kind 2 under key 0, the name "k"
    // under key 2, and key 3, whose value follows directly. Only that value differs between cases.
    const std::string start = Bytes({0x83, 0x00, 0x02, 0x02, 0xA1, 'k', 0x03});
    for (const Case& c : cases) {
        // A new sink and document for each case, so a changed byte order or an earlier record
        // cannot carry over into the next.
        RecordingWriter writer;
        Document document(&writer);
        c.set(document);
        EXPECT_EQ(writer.Bytes(), start + c.value) << c.name;
        EXPECT_EQ(writer.Flushes(), 1) << c.name; // immediate mode flushes every record
    }

    RecordingWriter quiet;
    Document document(&quiet);
    // With immediate mode off, neither a setter nor Finish flushes.
    document.SetImmediate(false);
    document.SetInt32("k", 1);
    document.Finish();
    EXPECT_EQ(quiet.Flushes(), 0);
}

TEST(StructuredData, PassTimestampsAreAnArray16Of141UInt64) {
    RecordingWriter writer;
    Document document(&writer);
    uint64_t stamps[kPassTimestampCount] = {};
    // Marks the last slot only, so the final nine bytes show that the array was written to its
    // end.
    stamps[140] = 0xAB;
    document.SetPassTimestamps(stamps);
    const std::string key = "\xB2tb_pass_timestamps";
    const std::string& bytes = writer.Bytes();
    // Four bytes up to the key, the key with its length byte, one byte for key 3, three for the
    // array header, then nine for each number: 4 + 19 + 1 + 3 + 1269 = 1296. In the array header
    // 0x8D is 141.
    ASSERT_EQ(bytes.size(), 4 + key.size() + 1 + 3 + 141 * 9);
    EXPECT_EQ(bytes.substr(4, key.size()), key);
    EXPECT_EQ(bytes.substr(4 + key.size() + 1, 3), Bytes({0xDC, 0x00, 0x8D}));
    EXPECT_EQ(bytes.substr(bytes.size() - 9), Bytes({0xCF, 0, 0, 0, 0, 0, 0, 0, 0xAB}));
}

TEST(StructuredData, ADocumentDecodesWithAnIndependentReader) {
    alignas(16) static uint8_t area[4096];
    CrashWriterContext context;
    CrashWriterContext_Init(&context, area, sizeof area);
    const char* const lines[] = {"<1> Boot", "<2> Connecting"};
    {
        StructuredWindowsData data(&context);
        data.SetInt32("tb_pcdx_memglbl_LowMem", 128);
        data.SetString("tb_exception_dx11_hr", "0x00000000");
        data.SetStringArray("tb_crash_log", lines, 2);
        data.SetAssertionFailure();
        data.SetFloat("tb_player_pos_x", 2.5f);
        data.SetRelookSessionName("session");
        // A 40-character key is past the 31 that fit in a one-byte string header, so the decoder
        // also meets the longer form in key position.
        data.SetString(std::string(40, 'k').c_str(), "str 8 key");
    }
    const testsupport::CrashStream stream =
        testsupport::DecodeCrashStream(context.handedData.load(), context.handedLength.load());
    ASSERT_TRUE(stream.wellFormed);
    // Seven fields between the header and close records. Keys() below lists the fields alone.
    ASSERT_EQ(stream.records.size(), 9u);
    EXPECT_EQ(stream.records.front().kind, 0);
    EXPECT_EQ(stream.records.front().key, "KDXFD");
    EXPECT_EQ(stream.records.back().kind, 1);
    EXPECT_EQ(stream.Keys(),
              (std::vector<std::string>{"tb_pcdx_memglbl_LowMem", "tb_exception_dx11_hr", "tb_crash_log",
                                        "tb_assertion_failure", "tb_player_pos_x", "QVRRelookSessionName",
                                        std::string(40, 'k')}));
    EXPECT_EQ(stream.Find("tb_pcdx_memglbl_LowMem")->unsignedInteger, 128u);
    EXPECT_EQ(stream.Find("tb_crash_log")->strings, (std::vector<std::string>{"<1> Boot", "<2> Connecting"}));
    EXPECT_TRUE(stream.Find("tb_assertion_failure")->boolean);
    EXPECT_EQ(stream.Find("tb_player_pos_x")->real, 2.5);
}

TEST(StructuredData, ReplaceAndResetTheContext) {
    Area area(64);
    // One byte over the capacity is refused as a whole. Nothing is cut short, and the hand-over
    // count does not move.
    EXPECT_FALSE(CrashWriterContext_Replace(&area.context, std::string(65, 'x').data(), 65));
    EXPECT_EQ(area.context.handOvers.load(), 0u);
    ASSERT_TRUE(
        CrashWriterContext_Replace(&area.context, std::string(64, 'y').data(), 64)); // the capacity fits
    EXPECT_EQ(area.Handed(), std::string(64, 'y'));
    ASSERT_TRUE(CrashWriterContext_Replace(&area.context, "abcde", 5));
    EXPECT_EQ(area.Handed(), "abcde");
    // Replacing sets the used length and does not add to it: 5, not 64 + 5.
    EXPECT_EQ(area.context.used.load(), 5u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(area.context.handedData.load()) % 16, 0u);
    // 64 - 5 = 59, rounded down to a multiple of 16, is 48.
    EXPECT_EQ(area.context.handedData.load(), area.context.area + 48); // ends within 16 of the top

    ASSERT_TRUE(CrashWriterContext_Reset(&area.context));
    EXPECT_EQ(area.context.used.load(), 0u);
    EXPECT_EQ(area.context.dataStart, area.context.area);
    area.context.owner.store(0xFFFF0001u);
    // Reset needs ownership as well, so it fails while another owner value is stored.
    EXPECT_FALSE(CrashWriterContext_Reset(&area.context));
    area.context.owner.store(0);
}

} // namespace
