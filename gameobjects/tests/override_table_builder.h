// Builds the package record of an override table (server 1, sub-kind 3): a 24-byte header with
// the group count at 14 and the table's path at 16, the groups, their entries, then the texts
// and data, every offset as the relocated copy expects it. Tests and the fuzz seeds use it.
#pragma once

#include "core/text/guid.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace gotest {

struct OverrideEntrySpec {
    int32_t type;
    std::string path;
    std::vector<uint8_t> data;
    uint32_t key = 0;
};
struct OverrideGroupSpec {
    std::string path;
    std::vector<OverrideEntrySpec> entries;
};

inline std::string PathText(std::initializer_list<Guid> guids) {
    std::string text;
    for (const Guid& g : guids) {
        char buffer[kGuidTextSize];
        g.ToString(buffer);
        if (!text.empty()) text += '.';
        text += buffer;
    }
    return text;
}

template <class T> std::vector<uint8_t> Bytes(const T& value) {
    std::vector<uint8_t> out(sizeof value);
    std::memcpy(out.data(), &value, sizeof value);
    return out;
}

inline std::vector<uint8_t> OverrideTableBytes(const std::string& path,
                                               const std::vector<OverrideGroupSpec>& groups) {
    size_t entryCount = 0;
    for (const OverrideGroupSpec& g : groups) entryCount += g.entries.size();
    const size_t entriesAt = 24 + 24 * groups.size();
    std::vector<uint8_t> out(entriesAt + 24 * entryCount, 0);
    auto put = [&](size_t at, const void* p, size_t n) { std::memcpy(out.data() + at, p, n); };
    auto append = [&](const void* p, size_t n) {
        while (out.size() % 8 != 0) out.push_back(0);
        const size_t at = out.size();
        out.insert(out.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
        return at;
    };
    auto text = [&](const std::string& s) { return append(s.c_str(), s.size() + 1); };
    auto offset = [&](size_t slot, size_t from, size_t target) {
        const uint64_t o = target - from;
        put(slot, &o, 8);
    };
    const uint32_t word = 1u | (3u << 16);
    put(0, &word, 4);
    const auto count = static_cast<uint16_t>(groups.size());
    put(14, &count, 2);
    offset(16, 24, text(path));
    size_t entry = entriesAt;
    for (size_t g = 0; g < groups.size(); ++g) {
        const size_t at = 24 + 24 * g;
        const auto n = static_cast<int32_t>(groups[g].entries.size());
        put(at, &n, 4);
        offset(at + 8, at, text(groups[g].path));
        offset(at + 16, at, entry);
        for (const OverrideEntrySpec& e : groups[g].entries) {
            offset(entry, entry, e.data.empty() ? text("") : append(e.data.data(), e.data.size()));
            offset(entry + 8, entry, text(e.path));
            put(entry + 16, &e.key, 4);
            put(entry + 20, &e.type, 4);
            entry += 24;
        }
    }
    while (out.size() % 8 != 0) out.push_back(0);
    return out;
}

/// A pose entry's data: three axis rows, the translation and the joint.
inline std::vector<uint8_t> PoseData(float x, float y, float z, uint32_t joint) {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 0};
    std::memcpy(&m[15], &joint, 4);
    return Bytes(m);
}

} // namespace gotest
