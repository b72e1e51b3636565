/*
 * Serializes a BanterChunkDesc front to back into one byte vector. No offsets are stored: a reader
 * finds each list from the counts before it, so the order of the writes is the layout. Fact values
 * are made beforehand with the two BanterValue functions, whose lowest bit tells symbols from
 * numbers.
 */
#include "tools/banter_rule_writer.h"

#include "tools/wad_writer.h"

#include <cmath>
#include <cstring>

namespace tools {

namespace {

constexpr uint32_t kRuleChunkWord = 0x00010017; // server 23, kind 1

template <class T> void Put(std::vector<uint8_t>* out, T value) {
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out->insert(out->end(), bytes, bytes + sizeof(T));
}

void PutCriteria(std::vector<uint8_t>* out, const std::vector<BanterCriterionDesc>& criteria) {
    for (const BanterCriterionDesc& c : criteria) {
        Put(out, c.name);
        Put(out, c.value);
        char op[8] = {};
        // The operator has a fixed field of 8 bytes: "==" is followed by six zeros, while one of 8
        // or more characters is cut and has no terminating zero.
        std::memcpy(op, c.op.data(), c.op.size() < sizeof op ? c.op.size() : sizeof op);
        out->insert(out->end(), op, op + sizeof op);
    }
}

} // namespace

int64_t BanterValue_Symbol(const std::string& symbol) {
    // Odd for a symbol, while numbers are even, so the two can never compare equal.
    return static_cast<int64_t>(NameHash64(symbol) * 2 + 1);
}

int64_t BanterValue_Number(double x) {
    // Keeps steps of 1/1024 and cuts toward zero: 1.5 gives 1536 * 2 = 3072 and -0.0015 gives -2.
    // The doubled result must fit int64_t.
    return static_cast<int64_t>(std::trunc(x * 1024.0)) * 2;
}

std::vector<uint8_t> BanterRuleChunk_Build(const BanterChunkDesc& chunk) {
    std::vector<uint8_t> out;
    Put(&out, kRuleChunkWord);
    Put(&out, uint32_t{0});
    Put(&out, uint32_t{0});
    // The length goes into one byte, so a longer name is cut to 255 characters.
    const size_t n = chunk.bank.size() > 255 ? 255 : chunk.bank.size();
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), chunk.bank.begin(), chunk.bank.begin() + static_cast<std::ptrdiff_t>(n));
    out.push_back(0);
    // Pads the length byte, name and closing zero to a multiple of 8, counted from byte 12: a
    // 4-letter name ends at byte 20, a 7-letter one at 28.
    out.resize(12 + 8 * ((n + 2 + 7) / 8), 0);
    uint64_t total = 0;
    for (const BanterGroupDesc& group : chunk.groups) total += group.rules.size();
    Put(&out, total);
    for (const BanterGroupDesc& group : chunk.groups) {
        Put(&out, group.conceptHash);
        Put(&out, static_cast<int32_t>(group.rules.size()));
        Put(&out, uint32_t{0});
        for (const BanterRuleDesc& rule : group.rules) {
            Put(&out, rule.id);
            for (int i = 0; i < 5; ++i) Put(&out, uint64_t{0});
            Put(&out, rule.followUp);
            // Same order as the lists written below. Each count is one byte, so a list may hold at
            // most 255 entries.
            for (size_t count :
                 {rule.lines.size(), rule.observer.size(), rule.target.size(), rule.source.size(),
                  rule.general.size(), rule.responses.size(), rule.fidgets.size()})
                out.push_back(static_cast<uint8_t>(count));
            out.push_back(rule.bonus);
            for (const BanterLineDesc& line : rule.lines) {
                Put(&out, line.voiceEvent);
                Put(&out, line.speaker);
                Put(&out, line.firstFidget);
                Put(&out, line.fidgetCount);
                out.push_back(line.skippable);
                // Fills the line record so that delay starts at byte 28 and the record takes 32
                // bytes.
                out.push_back(0);
                Put(&out, line.delay);
            }
            PutCriteria(&out, rule.observer);
            PutCriteria(&out, rule.target);
            PutCriteria(&out, rule.source);
            PutCriteria(&out, rule.general);
            for (const BanterResponseDesc& response : rule.responses) {
                Put(&out, response.name);
                Put(&out, response.value);
                Put(&out, response.lifetime);
            }
            for (const BanterFidgetDesc& fidget : rule.fidgets) {
                Put(&out, fidget.animation);
                Put(&out, fidget.offset);
                out.push_back(fidget.flags);
                out.insert(out.end(), 3, 0);
            }
        }
    }
    return out;
}

} // namespace tools
