/*
 * Pins down what the formatting functions do at the edges of their buffers: how much text is kept,
 * where the NUL goes and what the return value means. Several tests fill the buffer with "#"
 * first, so a byte written outside the permitted range shows up as a changed fill. The functions
 * differ in their answers, which may be characters stored, full length, size needed or plain
 * success, and the expectations keep these apart.
 */
#include "core/text/format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

namespace {

TEST(Format, SafeSnprintfNeverWritesPastSizeMinusOneAndAlwaysTerminates) {
    for (size_t size = 1; size <= 12; ++size) {
        char buffer[16];
        std::memset(buffer, '#', sizeof buffer);
        int n = SafeSnprintf(buffer, size, "%s", "abcdefghij");
        // The answer is the count of characters stored, not the length wanted: size 4 gives 3 and
        // "abc", while sizes 11 and 12 both give 10.
        EXPECT_EQ(n, static_cast<int>(std::min<size_t>(size - 1, 10))) << size;
        EXPECT_EQ(buffer[n], '\0');
        EXPECT_EQ(std::string(buffer), std::string("abcdefghij").substr(0, n));
        for (size_t i = size; i < sizeof buffer; ++i)
            EXPECT_EQ(buffer[i], '#') << "byte " << i << " size " << size;
    }
    char eight[8];
    EXPECT_EQ(SafeSnprintf(eight, sizeof eight, "abcdefghij"), 7);
    EXPECT_STREQ(eight, "abcdefg");
    EXPECT_EQ(SafeSnprintf(eight, sizeof eight, "abc"), 3);
    char untouched = '#';
    EXPECT_EQ(SafeSnprintf(&untouched, 0, "abc"), 0);
    EXPECT_EQ(untouched, '#');
}

TEST(Format, FailedFormatGivesTheEmptyText) {
    // A wide string that cannot be converted makes the run-time library fail.
    const wchar_t bad[] = {static_cast<wchar_t>(0xD800), 0};
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    // The "x" stands before the failing conversion, so a partial result must be discarded as well.
    EXPECT_EQ(SafeSnprintf(buffer, sizeof buffer, "x%lsy", bad), 0);
    EXPECT_STREQ(buffer, "");
    char fixed[80];
    EXPECT_EQ(FormatFixed80(fixed, "%ls", bad), 0);
    EXPECT_STREQ(fixed, "");
}

size_t LengthOf(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    size_t n = FormattedLength(format, arguments);
    va_end(arguments);
    return n;
}

TEST(Format, FormattedLengthCountsTheNul) {
    EXPECT_EQ(LengthOf("%d-%s", 42, "ab"), 6u);
    EXPECT_EQ(LengthOf(""), 1u);
}

TEST(Format, NameBufferKeeps55Characters) {
    const std::string sixty(60, 'n');
    // The extra bytes are a guard. Of the 64 characters asked for, 55 stay, the NUL is at index 55
    // and name[56] must keep its fill.
    char name[kNameBufferSize + 4];
    std::memset(name, '#', sizeof name);
    NameBuffer_Printf(name, "MAT_%s", sixty.c_str());
    EXPECT_EQ(std::string(name), ("MAT_" + sixty).substr(0, 55));
    EXPECT_EQ(name[56], '#');

    NameBuffer buffer;
    EXPECT_STREQ(buffer.Format("%s", sixty.c_str()).text, sixty.substr(0, 55).c_str());
    EXPECT_STREQ(buffer.Format(nullptr).text, "");
}

TEST(Format, TextBufferFillsToCapacityMinusOne) {
    char area[9];
    std::memset(area, '#', sizeof area);
    TextBuffer text{area, 8, 0};
    EXPECT_TRUE(text.Appendf("%s", "abcdef"));
    EXPECT_EQ(text.length, 6);
    EXPECT_FALSE(text.Appendf("xyz")); // keeps one more character and is full
    EXPECT_EQ(text.length, 7);
    EXPECT_STREQ(area, "abcdefx");
    EXPECT_FALSE(text.AppendComma());
    EXPECT_STREQ(area, "abcdefx");
    EXPECT_EQ(area[8], '#');

    char big[64];
    TextBuffer table{big, sizeof big, 0};
    big[0] = '\0';
    table.Appendf("%d", 3);
    table.AppendTableLengths();
    table.AppendComma();
    EXPECT_STREQ(big, "3|table lengths=,");
}

TEST(Format, ScratchBufferIsPerThread) {
    TextBuffer mine;
    TextBuffer_InitScratch(&mine);
    EXPECT_EQ(mine.capacity, 4096);
    mine.Appendf("main");
    char* otherData = nullptr;
    std::thread([&] {
        TextBuffer other;
        TextBuffer_InitScratch(&other);
        other.Appendf("worker");
        otherData = other.data;
    }).join();
    // Only the address is compared; the memory behind it was handed to a thread that has ended, so
    // it is not read. The join above guarantees that otherData is set.
    EXPECT_NE(otherData, mine.data);
    EXPECT_STREQ(mine.data, "main");
    TextBuffer_InitScratch(&mine); // starts over
    EXPECT_STREQ(mine.data, "");
}

TEST(Format, GroupedNumbers) {
    // 999 and 1000 lie on the two sides of the first comma. INT64_MIN has no positive counterpart
    // in int64_t, so it cannot simply be negated before its digits are grouped.
    const std::pair<int64_t, const char*> integers[] = {
        {0, "0"},
        {5, "5"},
        {-5, "-5"},
        {999, "999"},
        {1000, "1,000"},
        {1000000, "1,000,000"},
        {1234567, "1,234,567"},
        {-1000000, "-1,000,000"},
        {INT64_MIN, "-9,223,372,036,854,775,808"},
    };
    char buffer[kGroupedNumberSize];
    for (const auto& [value, text] : integers) EXPECT_STREQ(FormatIntGrouped(buffer, value), text) << value;

    EXPECT_STREQ(FormatFloatGrouped(buffer, 1234.5f, 2), "1,234.50");
    // 1234.25 is exact in binary, so rounding to one decimal is a true tie, and it is expected to
    // go to the even digit 2.
    EXPECT_STREQ(FormatFloatGrouped(buffer, -1234.25f, 1), "-1,234.2");
    // The integer part is zero, so the sign cannot come from it.
    EXPECT_STREQ(FormatFloatGrouped(buffer, -0.5f, 2), "-0.50");
    // Zero decimals still give one.
    EXPECT_STREQ(FormatFloatGrouped(buffer, 7.0f, 0), "7.0");
}

TEST(Format, HexAndPrintableDumps) {
    const uint8_t bytes[] = {0x0A, 0xFF};
    char buffer[8];
    EXPECT_TRUE(FormatHexBytes(buffer, sizeof buffer, bytes, 2, true));
    EXPECT_STREQ(buffer, "0A FF ");
    // Four digits and the NUL fill the 5 bytes exactly; with a space after each byte the need is 2
    // * 3 + 1 = 7.
    EXPECT_TRUE(FormatHexBytes(buffer, 5, bytes, 2, false));
    EXPECT_STREQ(buffer, "0AFF");
    std::strcpy(buffer, "keep");
    EXPECT_FALSE(FormatHexBytes(buffer, 6, bytes, 2, true)); // needs 7
    EXPECT_STREQ(buffer, "keep");

    const uint8_t text[] = {'a', 0x01, ' ', 0x7F, 'Z'};
    EXPECT_EQ(FormatPrintable(buffer, sizeof buffer, text, 5), 0u);
    EXPECT_STREQ(buffer, "a. .Z");
    // 0 means success; otherwise the answer is the size needed, here 5 characters and the NUL. The
    // buffer keeps its earlier text.
    EXPECT_EQ(FormatPrintable(buffer, 5, text, 5), 6u);
    EXPECT_STREQ(buffer, "a. .Z");
}

TEST(Format, PrintableTextEscapesEverythingButPrintableAscii) {
    const struct {
        std::string in;
        size_t length;
        std::string out;
    } cases[] = {
        {"WAD_R_System", SIZE_MAX, "WAD_R_System"},
        {"A\x1b[31mB\n\t", SIZE_MAX, "A\\x1B[31mB\\x0A\\x09"},
        {"\x7f\x80\xff", SIZE_MAX, "\\x7F\\x80\\xFF"},
        {"abcdef", 3, "abc"}, // a field of three bytes without a NUL
        {std::string(kPrintableTextSize, 'x'), SIZE_MAX, std::string(kPrintableTextSize - 4, 'x') + "..."},
        {std::string(kPrintableTextSize, '\x1b'), SIZE_MAX,
         [] {
             // An escape takes four characters and is not cut: as many whole ones as fit go before
             // the "..." and the NUL, which need four bytes.
             std::string escaped;
             for (size_t i = 0; i < (kPrintableTextSize - 4) / 4; ++i) escaped += "\\x1B";
             return escaped + "...";
         }()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::string(Text_Printable(c.in.c_str(), c.length).text), c.out) << c.in;
    EXPECT_STREQ(Text_Printable(nullptr).text, "");
}

TEST(Format, Fixed80CutsAt79) {
    char buffer[80];
    const std::string hundred(100, 'h');
    EXPECT_EQ(FormatFixed80(buffer, "%s:%s", "key", "sig"), 7);
    EXPECT_STREQ(buffer, "key:sig");
    EXPECT_EQ(FormatFixed80(buffer, "%s", hundred.c_str()), 79);
    EXPECT_EQ(std::strlen(buffer), 79u);
}

// The length of the whole text comes back even when only 63 characters fit.
TEST(FormatString64, CutsAt63AndAnswersTheFullLength) {
    char buffer[64];
    const std::string hundred(100, 'x');
    // Unlike SafeSnprintf, the answer can exceed the buffer (100 against 64), so it must not be
    // used as an index without a check.
    EXPECT_EQ(FormatString64(buffer, "%s", hundred.c_str()), 100);
    EXPECT_EQ(std::strlen(buffer), 63u);
    EXPECT_EQ(FormatString64(buffer, "%s%02d", "Worker", 7), 8);
    EXPECT_STREQ(buffer, "Worker07");
    EXPECT_EQ(FormatString64(buffer, "%u:%02u:%02u", 1u, 2u, 3u), 7);
    EXPECT_STREQ(buffer, "1:02:03");
}

} // namespace
