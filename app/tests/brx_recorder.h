// A stand-in for the crash-reporter library that keeps what its start call was given, so the
// crash handler's tests can check the arguments. Loaded by the tests only.
#pragma once

#include <cstdint>

struct BrxRecordedStart {
    int32_t calls;
    char libraryFolder[256];
    char dumpFolder[512];
    char uploadUrl[512];
    char locale[128];
    char productName[64];
    char iconFile[256];
    char attachments[4][64]; // up to the ending empty entry
    int32_t attachmentCount;
    uint64_t values[5]; // the four values after the attachments, then the one after the callback
    bool callbackGiven;
    int32_t count;
};

/// The exported reader, looked up by name: the last start call's record.
using BrxRecordedStartReader = const BrxRecordedStart* (*)();
constexpr const char* kBrxRecorderReader = "brx_recorder_start";
