/*
 * Text is assembled into one body first and the counts are taken by scanning that body, so
 * messages given as structs and bodies passed in ready-made get their header line by the same
 * path.
 */
#include "tools/msgs_txt_writer.h"

#include <cstdint>
#include <cstdio>

namespace tools {

namespace {

// Digits must fill the space between two stars and give 1 to INT32_MAX: "*12*" passes, "*0*" and
// "**" do not. Text after the second star is ignored.
bool IsStartLine(const std::string& line) {
    if (line.size() < 3 || line[0] != '*') return false;
    size_t i = 1;
    uint64_t value = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
        value = value * 10 + uint64_t(line[i] - '0');
        // Checked at each digit, so value cannot overflow however long the run is.
        if (value > INT32_MAX) return false;
        ++i;
    }
    return i > 1 && i < line.size() && line[i] == '*' && value > 0;
}

std::string Header(size_t messages, size_t subtitles, size_t tips, bool byteOrderMark) {
    char numbers[80];
    std::snprintf(numbers, sizeof numbers, "%zu %zu %zu 0\n", messages, subtitles, tips);
    return std::string(byteOrderMark ? "\xEF\xBB\xBF" : "") + numbers;
}

} // namespace

std::string MsgsTxt_Build(const std::vector<MsgsTxtMessage>& messages, bool byteOrderMark) {
    std::string body;
    for (const MsgsTxtMessage& m : messages) {
        body += "*" + std::to_string(m.id) + "*\n";
        if (!m.header.empty()) body += m.header + "\n";
        body += m.text + "\n";
    }
    return MsgsTxt_FromBody(body, byteOrderMark);
}

std::string MsgsTxt_FromBody(const std::string& body, bool byteOrderMark) {
    size_t messages = 0, subtitles = 0, tips = 0;
    bool afterStart = false;
    for (size_t at = 0; at < body.size();) {
        size_t end = body.find('\n', at);
        if (end == std::string::npos) end = body.size();
        const std::string line = body.substr(at, end - at);
        if (IsStartLine(line)) {
            ++messages;
            afterStart = true;
        } else {
            // A record tag counts only on the line straight after a start line.
            if (afterStart && line.rfind("[[S:", 0) == 0) ++subtitles;
            if (afterStart && line.rfind("[[D:", 0) == 0) ++tips;
            afterStart = false;
        }
        at = end + 1;
    }
    return Header(messages, subtitles, tips, byteOrderMark) + body;
}

} // namespace tools
