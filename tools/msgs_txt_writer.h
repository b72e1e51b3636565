// The localised-text asset "MSGS_TXT": a header of four numbers (messages, subtitle records, tip
// records, 0), then each message as its start line "*<id>*", an optional header line
// ("[[S:...]]" subtitle, "[[D:...]]" death tip) and its text lines. The sample's language
// package and the text tests and benchmarks build theirs here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct MsgsTxtMessage {
    int32_t id = 0;
    std::string header; // a whole header line, or empty
    std::string text;   // lines separated by '\n'
};

/// The asset's text (no terminator), the counts from the messages; a byte-order mark first
/// when asked.
std::string MsgsTxt_Build(const std::vector<MsgsTxtMessage>& messages, bool byteOrderMark = false);
/// The same from a body already in the asset's form: its start lines and header lines counted.
std::string MsgsTxt_FromBody(const std::string& body, bool byteOrderMark = false);

} // namespace tools
