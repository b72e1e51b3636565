#include "core/system/structured_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace kdx::StructuredData;

// A sink that keeps what it accepts, up to a limit.
class RecordingWriter final : public DataWriter {
public:
    explicit RecordingWriter(size_t limit = SIZE_MAX) : limit_(limit) {}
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

struct Area {
    alignas(16) uint8_t bytes[256];
    CrashWriterContext context;
    Area(uint64_t capacity = 256) { CrashWriterContext_Init(&context, bytes, capacity); }
    std::string Handed() const {
        return std::string(reinterpret_cast<const char*>(context.handedData.load()),
                           context.handedLength.load());
    }
};

const std::string kHeaderRecord("\x82\x00\x00\x01\xA5KDXFD", 10);
const std::string kCloseRecord("\x81\x00\x01", 3);

TEST(StructuredData, ADocumentIsFinishedThenHandedOverAtTheTopOfTheArea) {
    Area area;
    {
        StructuredWindowsData data(&area.context);
        EXPECT_EQ(area.context.used.load(), kHeaderRecord.size());
        EXPECT_EQ(std::string(reinterpret_cast<char*>(area.context.dataStart), kHeaderRecord.size()),
                  kHeaderRecord);
        EXPECT_EQ(StructuredData_WriteString(data.Handler(), "tb_crash_log"), 13);
        EXPECT_EQ(area.context.handOvers.load(), 0u);
    }
    EXPECT_EQ(area.context.handOvers.load(), 1u);
    const std::string handed = area.Handed();
    EXPECT_EQ(handed, kHeaderRecord + "\xACtb_crash_log" + kCloseRecord);
    auto start = reinterpret_cast<uintptr_t>(area.context.handedData.load());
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
        EXPECT_EQ(StructuredData_WriteString(data.Handler(), std::string(40, 'v').c_str()), 22); // 2 + 20 fit
        EXPECT_EQ(area.context.used.load(), 32u);
        EXPECT_EQ(data.Writer()->Write("x", 1), 0u);
    }
    EXPECT_EQ(area.context.handedLength.load(), 32u); // the close record did not fit
}

TEST(StructuredData, AContextHeldElsewhereLeavesTheWriterDetached) {
    Area area;
    area.context.owner.store(0xFFFF0001u); // a thread that never lets go
    {
        WindowsUserdataWriter writer(&area.context);
        EXPECT_FALSE(writer.Attached());
        EXPECT_EQ(writer.Write("abc", 3), 0u);
    }
    EXPECT_EQ(area.context.handOvers.load(), 0u);
    EXPECT_EQ(area.context.owner.load(), 0xFFFF0001u);
}

} // namespace
