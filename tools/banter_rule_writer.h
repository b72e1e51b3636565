// The banter rule chunk of a package (server 23, kind 1): the 12-byte record header, the bank
// name, the total rule count at 12 + 8 * ceil((n + 2) / 8), then groups {concept, rule count,
// pad} of rules back to back. The sample level's chunk and the banter tests and fuzz seeds are
// built here; the layout is the game's, the values tagged as it reads them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

/// A tagged fact value: symbols hash * 2 + 1, numbers trunc(x * 1024) * 2.
int64_t BanterValue_Symbol(const std::string& symbol);
int64_t BanterValue_Number(double x);

struct BanterCriterionDesc {
    uint64_t name = 0;
    int64_t value = 0;
    std::string op = "==";
};

struct BanterResponseDesc {
    uint64_t name = 0;
    int64_t value = 0;
    double lifetime = 1.7976931348623157e308;
};

struct BanterLineDesc {
    uint64_t voiceEvent = 0;
    uint64_t speaker = 0;
    uint64_t firstFidget = 0;
    uint16_t fidgetCount = 0;
    uint8_t skippable = 0;
    float delay = 0.0f;
};

struct BanterFidgetDesc {
    uint64_t animation = 0;
    float offset = 0.0f;
    uint8_t flags = 0;
};

struct BanterRuleDesc {
    uint64_t id = 0;
    uint64_t followUp = 0;
    uint8_t bonus = 0;
    std::vector<BanterLineDesc> lines;
    std::vector<BanterCriterionDesc> observer, target, source, general;
    std::vector<BanterResponseDesc> responses;
    std::vector<BanterFidgetDesc> fidgets;
};

struct BanterGroupDesc {
    uint64_t conceptHash = 0;
    std::vector<BanterRuleDesc> rules;
};

struct BanterChunkDesc {
    std::string bank;
    std::vector<BanterGroupDesc> groups;
};

/// The chunk's bytes, header included (the header's other words zero).
std::vector<uint8_t> BanterRuleChunk_Build(const BanterChunkDesc& chunk);

} // namespace tools
