/*
 * Turns INI text from memory or from a file into one handler call per setting. Both entry points
 * feed single characters to a LineBuffer, which hands each finished line to ParseLine, while the
 * Parser carries the section, the last name, the line count and the first error from line to line.
 * A failed line is reported and parsing goes on, so the handler can still receive settings after a
 * failure.
 */
#include "filesystem/ini_reader.h"

#include "core/system/file_info.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr size_t kNameSize = 64;
constexpr size_t kSectionSize = 64;

struct Parser {
    IniHandler handler;
    IniFailHandler onFail;
    void* user;
    char section[kSectionSize];
    char previousName[kNameSize];
    int32_t lineNumber;
    int32_t error;
    char line[kIniMaxLine + 1]; // the line as read, for the failure report
};

bool IsSpace(char c) {
    // The cast matters: std::isspace is undefined for negative values, which bytes of 0x80 and up
    // are where char is signed.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

char* SkipSpace(char* text) {
    while (*text != '\0' && IsSpace(*text)) ++text;
    return text;
}

void TrimEnd(char* text) {
    size_t length = std::strlen(text);
    while (length > 0 && IsSpace(text[length - 1])) text[--length] = '\0';
}

// The first of `stops` or an inline comment (';' after whitespace), or the end.
char* FindStopOrComment(char* text, const char* stops) {
    // Starting at false keeps a ';' that is the very first character: "a =;b" yields the value
    // ";b", while "a = ;b" yields an empty one.
    bool afterSpace = false;
    for (; *text != '\0'; ++text) {
        if (stops != nullptr && std::strchr(stops, *text) != nullptr) break;
        if (afterSpace && *text == ';') break;
        afterSpace = IsSpace(*text);
    }
    return text;
}

void CopyBounded(char* destination, size_t size, const char* source) {
    std::snprintf(destination, size, "%s", source);
}

void Fail(Parser& parser, const char* reason = nullptr) {
    if (parser.error == 0) parser.error = parser.lineNumber;
    if (parser.onFail != nullptr) parser.onFail(parser.user, parser.lineNumber, parser.line, reason);
}

void ParseLine(Parser& parser, char* line, bool tooLong) {
    ++parser.lineNumber;
    // Copied before the parsing below writes terminators into the line, so the report shows it
    // whole.
    if (parser.onFail != nullptr) CopyBounded(parser.line, sizeof parser.line, line);
    if (tooLong) {
        Fail(parser, "is longer than 300 characters");
        return;
    }
    // The && chain stops at the terminator, so a line shorter than three characters is never read
    // past its end. Dropping the mark here also keeps it out of the indentation test.
    if (parser.lineNumber == 1 && static_cast<unsigned char>(line[0]) == 0xEF &&
        static_cast<unsigned char>(line[1]) == 0xBB && static_cast<unsigned char>(line[2]) == 0xBF)
        line += 3;
    TrimEnd(line);
    char* start = SkipSpace(line);
    const bool indented = start > line;
    if (*start == '\0' || *start == ';' || *start == '#') return;

    // Tested before '[' and '=', so after "a = 1" an indented "b = 2" is passed on as another
    // value of a, with the text "b = 2". Directly after a section header there is no previous
    // name, and indented lines are parsed like others.
    if (indented && parser.previousName[0] != '\0') {
        char* end = FindStopOrComment(start, nullptr);
        *end = '\0';
        TrimEnd(start);
        if (parser.handler(parser.user, parser.section, parser.previousName, start) == 0) Fail(parser);
        return;
    }
    if (*start == '[') {
        char* end = FindStopOrComment(start + 1, "]");
        if (*end != ']') {
            Fail(parser, "opens a section it never closes");
            return;
        }
        *end = '\0';
        CopyBounded(parser.section, sizeof parser.section, start + 1);
        parser.previousName[0] = '\0';
        return;
    }
    char* end = FindStopOrComment(start, "=:");
    if (*end != '=' && *end != ':') {
        Fail(parser, "has no '=' or ':'");
        return;
    }
    *end = '\0';
    TrimEnd(start);
    char* value = end + 1;
    char* comment = FindStopOrComment(value, nullptr);
    *comment = '\0';
    value = SkipSpace(value);
    TrimEnd(value);
    // Set before the handler answers, so continuation lines go to this name even when its first
    // value is refused.
    CopyBounded(parser.previousName, sizeof parser.previousName, start);
    if (parser.handler(parser.user, parser.section, start, value) == 0) Fail(parser);
}

// Collects lines of at most kIniMaxLine characters; longer ones are reported as too long.
struct LineBuffer {
    char text[kIniMaxLine + 2];
    size_t length = 0;
    bool tooLong = false;

    void Add(char c) {
        if (length < static_cast<size_t>(kIniMaxLine))
            text[length++] = c;
        else
            tooLong = true;
    }
    void Finish(Parser& parser) {
        if (length > 0 && text[length - 1] == '\r') --length;
        text[length] = '\0';
        ParseLine(parser, text, tooLong);
        length = 0;
        tooLong = false;
    }
};

Parser MakeParser(IniHandler handler, void* user, IniFailHandler onFail) {
    // Zeroing leaves the section empty, which is what settings before the first header are
    // reported with.
    Parser parser{};
    parser.handler = handler;
    parser.onFail = onFail;
    parser.user = user;
    return parser;
}

} // namespace

int32_t Ini_ParseText(const char* text, size_t length, IniHandler handler, void* user,
                      IniFailHandler onFail) {
    Parser parser = MakeParser(handler, user, onFail);
    LineBuffer line;
    size_t i = 0;
    for (; i < length && text[i] != '\0'; ++i) {
        if (text[i] == '\n')
            line.Finish(parser);
        else
            line.Add(text[i]);
    }
    if (line.length > 0 || line.tooLong) line.Finish(parser);
    return parser.error;
}

int32_t Ini_ParseFile(const char* path, IniHandler handler, void* user, IniFailHandler onFail) {
    const int fd = File_OpenRegular(path, O_RDONLY); // never waits on a pipe or device
    FILE* file = fd >= 0 ? fdopen(fd, "r") : nullptr;
    if (file == nullptr) {
        if (fd >= 0) close(fd);
        return -1;
    }
    Parser parser = MakeParser(handler, user, onFail);
    LineBuffer line;
    // c is an int so that a 0xFF byte is not taken for EOF.
    for (int c; (c = std::getc(file)) != EOF;) {
        if (c == '\n')
            line.Finish(parser);
        else
            line.Add(static_cast<char>(c));
    }
    if (line.length > 0 || line.tooLong) line.Finish(parser);
    std::fclose(file);
    return parser.error;
}
