/*
 * Builds raw bank records in memory and feeds them to the record check. One well-formed block must
 * pass and yield its event count, bank id and offset; then one field, length or alignment is
 * spoiled at a time, and each variant must be refused with a reason.
 */
#include "sound/bank_record.h"

#include "shim/soundkit/bank_writer.h"
#include "shim/soundkit/tests/kit_fixture.h"

#include <cstring>

namespace sound::wwise {
namespace {

// A record of `events` event records followed, at the next 16-byte boundary, by a bank.
std::vector<uint8_t> Record(uint32_t events, uint32_t bankId = 42) {
    const std::vector<uint8_t> bank = soundkit::BankWriter(bankId).AuxBus("Cave").Build();
    // Adding 15 and clearing the low four bits rounds up to 16; a sum already on the boundary
    // stays as it is.
    const uint32_t offset = (kBankRecordHeaderBytes + events * kSoundEventClientBytes + 15) & ~15u;
    std::vector<uint8_t> out(offset + bank.size(), 0);
    out[0] = kSoundServerByte;
    out[2] = kSoundKindBank;
    const uint32_t fields[] = {events, offset, static_cast<uint32_t>(bank.size())};
    // Event count, bank offset and bank size sit at bytes 12, 16 and 20, the positions the cases
    // below overwrite.
    std::memcpy(out.data() + 12, fields, sizeof fields);
    std::memcpy(out.data() + offset, bank.data(), bank.size());
    return out;
}

void Put(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}

TEST(BankRecord, ChecksEverythingItNamesAgainstTheBlock) {
    {
        const soundkit::testing::AlignedBlock block(Record(2));
        BankRecordView view;
        ASSERT_TRUE(SoundBankRecord_Check(block.data(), block.size(), &view, nullptr));
        EXPECT_EQ(view.eventCount, 2u);
        EXPECT_EQ(view.bankId, 42u);
        EXPECT_EQ(view.bankOffset, 256u); // 104 + 144 rounded up to 16
    }
    // The huge values would slip through 32-bit sums: 0x7FFFFFFF events of 72 bytes plus the
    // 104-byte header wrap to 32, and 0xFFFFFFF0 is a multiple of 16, so alignment alone does not
    // reject it.
    struct Case {
        const char* what;
        void (*spoil)(std::vector<uint8_t>&);
        size_t cut = 0;
        size_t shift = 0;
    } cases[] = {
        {"not a bank record", [](std::vector<uint8_t>& b) { b[2] = 2; }},
        {"events past the block", [](std::vector<uint8_t>& b) { Put(b, 12, 0x7FFFFFFF); }},
        {"offset and size past the block", [](std::vector<uint8_t>& b) { Put(b, 16, 0xFFFFFFF0); }},
        {"27-byte bank", [](std::vector<uint8_t>& b) { Put(b, 20, 27); }},
        {"misaligned bank", [](std::vector<uint8_t>& b) { Put(b, 16, 248); }},
        {"block cut inside the bank", [](std::vector<uint8_t>&) {}, 1},
        {"block shorter than the header", [](std::vector<uint8_t>& b) { b.resize(103); }},
        {"misaligned block", [](std::vector<uint8_t>&) {}, 0, 8},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = Record(2);
        c.spoil(bytes);
        bytes.resize(bytes.size() - c.cut);
        const soundkit::testing::AlignedBlock block(bytes, c.shift);
        // Reset for each case, so a reason left by an earlier one cannot satisfy the test.
        const char* why = nullptr;
        EXPECT_FALSE(SoundBankRecord_Check(block.data(), block.size(), nullptr, &why)) << c.what;
        EXPECT_NE(why, nullptr) << c.what;
    }
}

} // namespace
} // namespace sound::wwise
