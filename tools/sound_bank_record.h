// A package's sound-bank record (the block of an ".sbp" file's client parm): the 104-byte head,
// one 72-byte record per event the bank registers, and the kit's bank bytes 16-byte aligned
// after them. The sample tools write the level's bank with it.
//
//   tools::SoundBankDesc bank{7, false, {{"Play_Lantern_Loop", 0.4f, 220.0f, 2000}}, {}};
//   tools::ByteVector record = tools::SoundBankRecordBytes(bank);
#pragma once

#include "tools/wad_writer.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tools {

struct SoundBankEventDesc {
    std::string name;
    float gain = 1.0f;
    float toneHz = 440.0f; // a sine of this pitch, 16-bit mono at 48 kHz
    uint32_t milliseconds = 1000;
    bool loops = false;        // the tone starts again at its end until the event is stopped
    std::string gainParameter; // a game parameter the gain follows, or none
    std::vector<std::pair<uint32_t, std::string>> markers; // {ms from the start, label}
};

struct SoundBankParameterDesc {
    std::string name;
    float defaultValue = 0.0f;
    float gainPerUnit = 0.0f;
};

struct SoundBankDesc {
    uint32_t bankId = 0;
    bool localized = false;
    std::string file; // the bank file's base name, read again on a voice language switch (55 at most)
    std::vector<SoundBankEventDesc> events;
    std::vector<SoundBankParameterDesc> parameters;
    std::vector<std::string> auxBusses; // the aux busses the bank defines (regions send to them)
};

/// The record's bytes: word 0 names server 11 and kind 1; each event record holds the name's
/// registry hash, kind 1 and the kit's event id; bytes 48-103 the file's base name, zero-filled
/// (a longer name is cut to 55 characters).
ByteVector SoundBankRecordBytes(const SoundBankDesc& desc);

} // namespace tools
