/*
 * Collects items in call order and lays them out as a bank that BankView::Open can read. The
 * adding methods just append to items_ and return the writer, so calls can be chained; Build does
 * all the layout and leaves the writer unchanged, so it can be called again after more items.
 * Looping is the one call that depends on order, since it marks the item added last.
 */
#include "shim/soundkit/bank_writer.h"

#include "shim/soundkit/soundkit.h"

#include <bit>
#include <cstring>

namespace soundkit {
namespace {

void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    std::memcpy(out.data() + at, &v, 4);
}

// Copies at most 63 characters. The target bytes were zeroed when the buffer was made, so the 64th
// stays the terminator that BankView::Open asks for. A longer name is cut, and its reader derives
// the id from the cut name.
void PutName(std::vector<uint8_t>& out, size_t at, const std::string& name) {
    std::memcpy(out.data() + at, name.data(), std::min<size_t>(name.size(), kBankNameBytes - 1));
}

} // namespace

BankWriter& BankWriter::Event(const std::string& name, float gain, const std::vector<int16_t>& pcm,
                              const std::string& gainParameter,
                              const std::vector<std::pair<uint32_t, std::string>>& markers) {
    items_.push_back({name, BankEntryKind::kEvent, gain, GetIDFromString(gainParameter.c_str()),
                      SourceKind::kInBank, 0, pcm, markers});
    return *this;
}

BankWriter& BankWriter::StreamedEvent(const std::string& name, float gain, uint32_t fileId, bool localized) {
    items_.push_back({name,
                      BankEntryKind::kEvent,
                      gain,
                      0,
                      localized ? SourceKind::kStreamedLocalized : SourceKind::kStreamed,
                      fileId,
                      {},
                      {}});
    return *this;
}

BankWriter& BankWriter::Looping() {
    // Does nothing when the last item is not an event or there is none, so a misplaced call cannot
    // set an event flag on another kind of entry.
    if (!items_.empty() && items_.back().kind == BankEntryKind::kEvent) items_.back().loops = true;
    return *this;
}

BankWriter& BankWriter::GameParameter(const std::string& name, float defaultValue, float gainPerUnit) {
    items_.push_back({name,
                      BankEntryKind::kGameParameter,
                      defaultValue,
                      std::bit_cast<uint32_t>(gainPerUnit),
                      SourceKind::kNone,
                      0,
                      {},
                      {}});
    return *this;
}

BankWriter& BankWriter::State(const std::string& group, const std::string& name) {
    items_.push_back(
        {name, BankEntryKind::kState, 0, GetIDFromString(group.c_str()), SourceKind::kNone, 0, {}, {}});
    return *this;
}

BankWriter& BankWriter::Switch(const std::string& group, const std::string& name) {
    items_.push_back(
        {name, BankEntryKind::kSwitch, 0, GetIDFromString(group.c_str()), SourceKind::kNone, 0, {}, {}});
    return *this;
}

BankWriter& BankWriter::AuxBus(const std::string& name) {
    items_.push_back({name, BankEntryKind::kAuxBus, 0, 0, SourceKind::kNone, 0, {}, {}});
    return *this;
}

std::vector<uint8_t> BankWriter::Build() const {
    // The entry table has a fixed size, so the start of the data area is known before any data is
    // written: two items give 28 + 2 * 96 = 220. Offsets inside entries count from there, not from
    // the start of the bank.
    const uint32_t dataOffset = kBankHeaderBytes + static_cast<uint32_t>(items_.size()) * kBankEntryBytes;
    std::vector<uint8_t> data;
    std::vector<uint8_t> out(dataOffset, 0);
    for (size_t i = 0; i < items_.size(); ++i) {
        const Item& item = items_[i];
        const size_t e = kBankHeaderBytes + i * kBankEntryBytes;
        PutName(out, e, item.name);
        PutU32(out, e + 64, static_cast<uint32_t>(item.kind));
        PutU32(out, e + 68, std::bit_cast<uint32_t>(item.a));
        PutU32(out, e + 72, item.b);
        PutU32(out, e + 76, static_cast<uint32_t>(item.source) | (item.loops ? kEventLoops << 16 : 0u));
        if (item.source == SourceKind::kInBank) {
            PutU32(out, e + 80, static_cast<uint32_t>(data.size()));
            PutU32(out, e + 84, static_cast<uint32_t>(item.pcm.size()));
            const size_t at = data.size();
            // Samples take 2 bytes and marker records 72, so the data area keeps an even length
            // and samples appended later start on an even offset, as Open requires. dataOffset is
            // even for any number of items.
            data.resize(at + item.pcm.size() * 2);
            std::memcpy(data.data() + at, item.pcm.data(), item.pcm.size() * 2);
        } else {
            PutU32(out, e + 80, item.fileId);
        }
        // Taken after the samples were appended, so the markers of an event follow its own
        // samples. Items without markers still get an offset inside the data area and a count of
        // 0.
        PutU32(out, e + 88, static_cast<uint32_t>(data.size()));
        PutU32(out, e + 92, static_cast<uint32_t>(item.markers.size()));
        for (const auto& [sample, label] : item.markers) {
            const size_t at = data.size();
            data.resize(at + kBankMarkerBytes, 0);
            std::memcpy(data.data() + at, &sample, 4);
            std::memcpy(data.data() + at + 8, label.data(),
                        std::min<size_t>(label.size(), kBankNameBytes - 1));
        }
    }
    out.insert(out.end(), data.begin(), data.end());
    // The header comes last because it holds the final length of the bank and of the data. The
    // bytes left alone, such as the high byte of the version, are zero from the start and must
    // stay so for Open to accept them.
    std::memcpy(out.data(), "SKBK", 4);
    out[4] = 1;
    PutU32(out, 8, static_cast<uint32_t>(out.size()));
    PutU32(out, 12, bankId_);
    PutU32(out, 16, static_cast<uint32_t>(items_.size()));
    PutU32(out, 20, dataOffset);
    PutU32(out, 24, static_cast<uint32_t>(data.size()));
    return out;
}

std::vector<uint8_t> BuildMedia(const std::vector<int16_t>& pcm) {
    // The vector starts zeroed, so the high bytes of the channel count and sample width are right
    // without being written. 480 samples make a block of 976 bytes.
    std::vector<uint8_t> out(kMediaHeaderBytes + pcm.size() * 2);
    std::memcpy(out.data(), "SKWM", 4);
    PutU32(out, 4, kSampleRate);
    out[8] = 1;
    out[10] = 16;
    PutU32(out, 12, static_cast<uint32_t>(pcm.size()));
    if (!pcm.empty()) std::memcpy(out.data() + kMediaHeaderBytes, pcm.data(), pcm.size() * 2);
    return out;
}

} // namespace soundkit
