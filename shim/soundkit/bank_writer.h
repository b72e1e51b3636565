// Writes banks and streamed files of the layer's format (bank_format.h): for the sample tools,
// tests and fuzz seeds.
#pragma once

#include "shim/soundkit/bank_format.h"

#include <cstdint>
#include <string>
#include <vector>

namespace soundkit {

class BankWriter {
public:
    explicit BankWriter(uint32_t bankId) : bankId_(bankId) {}
    /// An event playing `pcm` from the bank; `markers` are {sample, label}.
    BankWriter& Event(const std::string& name, float gain, const std::vector<int16_t>& pcm,
                      const std::string& gainParameter = {},
                      const std::vector<std::pair<uint32_t, std::string>>& markers = {});
    BankWriter& StreamedEvent(const std::string& name, float gain, uint32_t fileId, bool localized);
    /// The event added last loops its source until it is stopped.
    BankWriter& Looping();
    BankWriter& GameParameter(const std::string& name, float defaultValue, float gainPerUnit);
    BankWriter& State(const std::string& group, const std::string& name);
    BankWriter& Switch(const std::string& group, const std::string& name);
    BankWriter& AuxBus(const std::string& name);
    std::vector<uint8_t> Build() const;

private:
    struct Item {
        std::string name;
        BankEntryKind kind;
        float a;
        uint32_t b;
        SourceKind source;
        uint32_t fileId;
        std::vector<int16_t> pcm;
        std::vector<std::pair<uint32_t, std::string>> markers;
        bool loops = false;
    };
    uint32_t bankId_;
    std::vector<Item> items_;
};

std::vector<uint8_t> BuildMedia(const std::vector<int16_t>& pcm);

} // namespace soundkit
