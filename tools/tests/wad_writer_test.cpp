// The package writer's byte layout and its JSON descriptions.
#include "core/text/string_hash.h"
#include "tools/material_record.h"
#include "tools/shader_pack.h"
#include "tools/sound_bank_record.h"
#include "tools/wad_writer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using tools::ByteVector;
using tools::WadWriter;

// Copying with memcpy keeps the read valid at any alignment and takes the host's byte order.
// Nothing is range-checked: offset + 4 must lie inside bytes, which is why several tests assert a
// size before they read.
uint32_t U32(const ByteVector& bytes, size_t offset) {
    uint32_t value;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// Needs offset + 8 to lie inside bytes. The offset may be unaligned: the compressed-file test
// reads a size at byte 4.
uint64_t U64(const ByteVector& bytes, size_t offset) {
    uint64_t value;
    std::memcpy(&value, bytes.data() + offset, 8);
    return value;
}

// The first chunk is a bare 96-byte header, so the second starts at 96 and its header ends at 192.
// Then come the debug length (4 bytes), the debug text (3) and, from 199, the payload, which 15
// padding bytes take from 17 to 32, for 231 bytes in all.
TEST(WadWriterTest, HeadersDebugBlocksAndPadding) {
    WadWriter w;
    const std::string debug = "abc";
    w.NamedValue("VAL", 5);
    w.Chunk(7, "BLOB", ByteVector(17, 0xAB), 0, tools::MakeGuid(1, 2, 3, 4), &debug);
    const ByteVector& bytes = w.Bytes();
    ASSERT_EQ(w.ChunkStarts(), (std::vector<size_t>{0, 96}));
    // A named value: 96 bytes, its value in the length field, no payload.
    EXPECT_EQ(U32(bytes, 0), 0u);
    EXPECT_EQ(U32(bytes, 4), 5u);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data() + 24), "VAL");
    // 17 payload bytes take 32; 3 debug bytes after the 4-byte debug length are not padded.
    EXPECT_EQ(bytes[96], 7);
    // Bytes 2 and 3 hold the flags low byte first, so 0x0800 shows up as 0x08 in byte 3.
    EXPECT_EQ(bytes[96 + 3], 0x08) << "flag 0x800";
    EXPECT_EQ(U32(bytes, 96 + 4), 17u);
    // The GUID's four words lie at header bytes 8 to 23; checking the first and the last catches a
    // shift or a reversed order.
    EXPECT_EQ(U32(bytes, 96 + 8), 1u);
    EXPECT_EQ(U32(bytes, 96 + 20), 4u);
    EXPECT_EQ(U32(bytes, 192), 3u);
    EXPECT_EQ(std::string(bytes.begin() + 196, bytes.begin() + 199), "abc");
    EXPECT_EQ(bytes[199], 0xAB);
    EXPECT_EQ(bytes.size(), 199u + 32u);
}

TEST(WadWriterTest, TablesAreLaidOutAsTheFormatSays) {
    WadWriter w;
    // B_Asset has a pointer at 0 to its own byte 16 and a link at 8 to A_Asset. The link goes by
    // name, so it can refer to an asset that comes later in the list.
    tools::Asset a{"B_Asset", 41, ByteVector(24, 0)};
    a.pointers = {{0, 16}};
    a.links = {{8, "A_Asset"}};
    tools::DataLayout layout;
    w.DataPackage("PKG", {a, {"A_Asset", 7, {1, 2, 3}}}, true, &layout);
    ASSERT_EQ(w.ChunkCount(), 6u) << "package, data, assets, links, fixups, types";
    const ByteVector& bytes = w.Bytes();
    // Assets keep the order in which they are given. B_Asset's 24 bytes are padded, so A_Asset
    // starts at 32 and not at 24.
    EXPECT_EQ(layout.offsets, (std::vector<uint32_t>{0, 32}));
    EXPECT_EQ(static_cast<int64_t>(U64(layout.data, 0)), 16) << "a self-relative displacement";
    // The asset table is sorted by name hash.
    const size_t table = w.ChunkStarts()[2] + 96;
    ASSERT_EQ(U32(bytes, table), 2u);
    // Entries start 8 bytes into the table and take 24 bytes each, with the name hash in their
    // last 8.
    const uint64_t first = U64(bytes, table + 8 + 16);
    const uint64_t second = U64(bytes, table + 8 + 24 + 16);
    EXPECT_LT(first, second);
    // Exactly one of the two names must match, so the check holds whichever hash is the smaller.
    EXPECT_TRUE((first == tools::NameHash64("A_Asset")) != (first == tools::NameHash64("B_Asset")));
    // The type table: N = 42, type 7 has the asset at 32, type 41 the one at 0.
    const size_t types = w.ChunkStarts()[5] + 96;
    // N is the highest type plus one, 41 + 1. After it comes a pair of words for each type: how
    // many assets it has and the index of its first in the offset list. That list starts at 4 + 42
    // * 8 = 340, and type 7's pair is at 4 + 7 * 8 = 60.
    EXPECT_EQ(U32(bytes, types), 42u);
    EXPECT_EQ(U32(bytes, types + 4 + 7 * 8), 1u);
    const uint32_t firstOfSeven = U32(bytes, types + 4 + 7 * 8 + 4);
    EXPECT_EQ(U32(bytes, types + 4 + 42 * 8 + 4 * firstOfSeven), 32u);
}

TEST(WadWriterTest, JsonDescriptionsMakeTheSameBytesAsCalls) {
    // Each chunk here has its call below, in the same order. The final comparison covers the whole
    // byte stream, so a chunk added or moved on one side needs the same change on the other.
    const std::string json = R"({"chunks": [
        {"kind": "scope", "name": "WAD_R_Test", "heapSize": 2097152, "guidCount": 1},
        {"kind": "wadParm", "name": "WAD_R_Test", "guid": "00000001-0002-0003-0004-000000000005",
         "entryCount": 1, "index": [{"server": 5, "kind": 0, "first": 0, "reserved": 1}]},
        {"kind": "context", "name": "WAD_R_Test"},
        {"kind": "namedValue", "name": "VAL", "value": 9},
        {"kind": "namedBlob", "name": "BLOB", "bytes": [{"text": "hi", "nul": true}, {"u32": [1, 2]}, {"hex": "ff00"},
         {"hash32": "boxEntries"}]},
        {"kind": "file", "name": "a.txt", "bytes": {"text": "abc"}},
        {"kind": "dataPackage", "name": "PKG", "assets": [
            {"name": "GBL_RenderSettings", "type": 209, "bytes": [{"u32": [65536, 1048576]}, {"f32": [1.0]}]},
            {"name": "WST_Global", "type": 207, "bytes": [{"ptr": "names"}, {"u32": [1]}, {"u16": [7]}, {"align": 8},
             {"label": "names"}, {"hash": "WAD_R_Test"}, {"i32": [-1]}]}]},
        {"kind": "chunk", "type": 16, "name": "IGNORED", "bytes": {"zeros": 3}},
        {"kind": "endScope"}
    ]})";
    WadWriter fromJson;
    std::string error;
    ASSERT_TRUE(tools::WadDescription_Build(json, &fromJson, &error)) << error;
    WadWriter byHand;
    tools::WadGuid guid;
    ASSERT_TRUE(tools::ParseGuid("00000001-0002-0003-0004-000000000005", &guid));
    EXPECT_EQ(tools::GuidText(guid), "00000001-0002-0003-0004-000000000005");
    byHand.BeginScope("WAD_R_Test", 2097152, 1).WadParm("WAD_R_Test", guid, 0, 1, {{5, 0, 0, 1}});
    byHand.BeginContext("WAD_R_Test").NamedValue("VAL", 9);
    // The parts of a bytes list are laid end to end without padding: "hi" and its NUL take 3
    // bytes, so the first u32 starts at byte 3.
    ByteVector blob = {'h', 'i', 0};
    tools::Put32(&blob, 1);
    tools::Put32(&blob, 2);
    blob.push_back(0xFF);
    blob.push_back(0);
    tools::Put32(&blob, StringHash32NoCase("BOXENTRIES")); // the hash level-script code keys variables by
    byHand.NamedBlob("BLOB", blob).EmbeddedFile("a.txt", {'a', 'b', 'c'});
    ByteVector settings = tools::Bytes32({65536, 1048576});
    tools::PutF32(&settings, 1.0f);
    // The eight zeros hold the place of the "names" pointer, which the pair {0, 16} below
    // describes. The u32 and the u16 bring the table to 14 bytes, the align part pads it to 16,
    // and the label lands there, hence the target 16.
    ByteVector table(8, 0);
    tools::Put32(&table, 1);
    tools::Put16(&table, 7);
    table.resize(16, 0);
    tools::Put64(&table, tools::NameHash64("WAD_R_Test"));
    tools::Put32(&table, 0xFFFFFFFFu);
    tools::Asset sizes{"WST_Global", 207, table, {{0, 16}}, {}};
    byHand.DataPackage("PKG", {{"GBL_RenderSettings", 209, settings}, sizes});
    byHand.Chunk(16, "IGNORED", ByteVector(3, 0)).EndScope();
    EXPECT_EQ(fromJson.Bytes(), byHand.Bytes());
}

TEST(WadWriterTest, BadDescriptionsSayWhatIsWrong) {
    struct Row {
        const char* json;
        const char* message;
    };
    // Each row pairs a description with a part of the error it must give, so the wording around
    // that part may change. Some rows mark a limit exactly: a marker at 100 ms of a 100 ms tone is
    // already past it, so the tone's end is excluded. The unfinished Lua source must fail with its
    // path in the error, which shows that scripts are compiled while the description is built.
    for (
        const Row& row :
        {Row{"{", "JSON error"},
         Row{"{}", "\"chunks\" array"},
         Row{R"({"chunks":[{"kind":"teleport"}]})", "unknown chunk kind"},
         Row{R"({"chunks":[{"kind":"scope","name":"X"}]})", "missing \"heapSize\""},
         Row{R"({"chunks":[{"kind":"clientRef","guid":"not-a-guid"}]})", "not a GUID"},
         Row{R"({"chunks":[{"kind":"namedBlob","name":"B","bytes":{"hex":"abc"}}]})", "odd number"},
         Row{R"({"chunks":[{"kind":"openExternal","type":7,"name":"x"}]})", "not an external"},
         Row{R"({"chunks":[{"kind":"namedBlob","name":"B","bytes":{"ptr":"x"}}]})", "only known in an asset"},
         Row{R"({"chunks":[{"kind":"dataPackage","name":"P","assets":[{"name":"A","bytes":{"ptr":"x"}}]}]})",
             "unknown label"},
         Row{R"({"chunks":[{"kind":"dataPackage","name":"P","assets":[{"name":"A","bytes":[{"label":"x"},
              {"label":"x"}]}]}]})",
             "given twice"},
         Row{R"({"chunks":[{"kind":"lua","name":"S","path":"a.lua","source":"return ("}]})", "a.lua"},
         Row{R"({"chunks":[{"kind":"lua","name":"S","path":"a.lua","sourceFile":"nowhere.lua"}]})",
             "cannot read \"nowhere.lua\""},
         Row{R"({"chunks":[{"kind":"namedBlob","name":"M","bytes":{"material":{"parameters":[{"name":"p","size":300}]}}}]})",
             "\"size\" is above 255"},
         Row{R"({"chunks":[{"kind":"namedBlob","name":"M","bytes":{"material":{"bindings":[{"kind":9}]}}}]})",
             "\"kind\" is above 7"},
         Row{R"({"chunks":[{"kind":"namedBlob","name":"T","bytes":{"customTarget":{"file":"map"}}}]})",
             "\"file\" is not a GUID text"},
         Row{R"({"chunks":[{"kind":"namedBlob","name":"T","bytes":{"customTarget":{"file":"00000001-0002-0003-0004-000000000005","count":9}}}]})",
             "\"count\" is above 8"},
         Row{R"({"chunks":[{"kind":"namedBlob","name":"T","bytes":{"customTarget":{"file":"00000001-0002-0003-0004-000000000005","size":[1,2]}}}]})",
             "\"size\" is not a list of 3"},
         Row{R"({"chunks":[{"kind":"namedBlob","name":"S","bytes":{"soundBank":{"id":1,"events":[{"name":"e","gain":1,"tone":440,"ms":100,"markers":[{"ms":100,"label":"l"}]}]}}}]})",
             "past its event's tone"},
         Row{R"({"chunks":[{"kind":"namedBlob","name":"S","bytes":{"soundBank":{"id":1,"events":[{"name":"e","gain":1,"tone":440,"markers":[{"ms":0,"label":""}]}]}}}]})",
             "label is empty"},
         Row{R"({"chunks":[{"kind":"namedBlob","name":"S","bytes":{"soundBank":{"id":1,"events":[{"name":"e","gain":1,"tone":440,"loop":1}]}}}]})",
             "\"loop\" is not true or false"},
         Row{R"({"chunks":[{"kind":"namedBlob","name":"S","bytes":{"soundBank":{"id":1,"file":"0123456789012345678901234567890123456789012345678901234567"}}}]})",
             "\"file\" is longer than 55 characters"}}) {
        // A new writer for each row keeps whatever a failed build wrote out of the next one.
        WadWriter w;
        std::string error;
        EXPECT_FALSE(tools::WadDescription_Build(row.json, &w, &error)) << row.json;
        EXPECT_NE(error.find(row.message), std::string::npos) << row.json << " -> " << error;
    }
}

// A data-component record from its description: the head by ClientRecordBytes, each "ptr" an
// offset into the default data named by a fixup, the joint word in the placement.
TEST(WadWriterTest, DcRecordsPlaceTheirTextsThroughFixups) {
    // The two pointers fill bytes 0 to 15, which is the declared size, and the texts lie behind
    // it. "A" with its NUL ends at 18, the align part moves on to 24 and "Bee" starts there, so
    // the pointers hold 16 and 24.
    const std::string json = R"({"chunks": [{"kind": "namedBlob", "name": "R", "bytes": {"dcRecord": {
        "server": 11, "kind": 4, "type": 34, "size": 16, "joint": -3,
        "data": [{"ptr": "a"}, {"ptr": "b"}, {"label": "a"}, {"text": "A", "nul": true}, {"align": 8},
                 {"label": "b"}, {"text": "Bee", "nul": true}]}}}]})";
    WadWriter fromJson;
    std::string error;
    ASSERT_TRUE(tools::WadDescription_Build(json, &fromJson, &error)) << error;
    tools::ClientRecordFields fields;
    // The server takes the low 16 bits and the kind the bits above: 11 and 4 give 262155.
    fields.identity = 11 | 4u << 16;
    fields.typeIndex = 34;
    fields.dataSize = 16;
    fields.dataAlign = 8;
    // Joint -3 as a 16-bit two's complement value, 65536 - 3.
    fields.animChannelFirst = 0xFFFD;
    // The fixups list where the pointers stand, not where they point.
    fields.fixups = {0, 8};
    fields.defaults.resize(16, 0);
    tools::Set64(&fields.defaults, 0, 16);
    tools::Set64(&fields.defaults, 8, 24);
    tools::PutText(&fields.defaults, 16, "A");
    fields.defaults.resize(24, 0);
    tools::PutText(&fields.defaults, 24, "Bee");
    WadWriter byHand;
    byHand.NamedBlob("R", tools::ClientRecordBytes(fields));
    EXPECT_EQ(fromJson.Bytes(), byHand.Bytes());

    // A link: the field holds its GUID text's offset and the record lists the field.
    const std::string linked = R"({"chunks": [{"kind": "namedBlob", "name": "R", "bytes": {"dcRecord": {
        "server": 17, "kind": 0, "type": 104, "size": 8, "links": [["f", "g"]],
        "data": [{"zeros": 4}, {"label": "f"}, {"zeros": 4}, {"label": "g"}, {"text": "G", "nul": true}]}}}]})";
    WadWriter linkedJson;
    ASSERT_TRUE(tools::WadDescription_Build(linked, &linkedJson, &error)) << error;
    tools::ClientRecordFields linkFields;
    linkFields.identity = 17;
    linkFields.typeIndex = 104;
    linkFields.dataSize = 8;
    linkFields.dataAlign = 8;
    // Label "f" marks the field at 4 and "g" the text at 8, so the value 8 is written at 4 and the
    // record's list gets the 4. Unlike a "ptr" part, which fills 8 bytes, a link is written as 32
    // bits.
    linkFields.links = {4};
    linkFields.defaults.resize(8, 0);
    tools::Set32(&linkFields.defaults, 4, 8);
    tools::PutText(&linkFields.defaults, 8, "G");
    WadWriter linkedByHand;
    linkedByHand.NamedBlob("R", tools::ClientRecordBytes(linkFields));
    EXPECT_EQ(linkedJson.Bytes(), linkedByHand.Bytes());

    // Refused are a pointer to a label that is not defined, a link between two such labels, and a
    // joint of -9. Only the failure counts here; the error's wording is left open.
    for (const char* bad :
         {R"({"chunks":[{"kind":"namedBlob","name":"R","bytes":{"dcRecord":{"server":11,"kind":2,
                               "type":31,"size":8,"data":{"ptr":"nowhere"}}}}]})",
          R"({"chunks":[{"kind":"namedBlob","name":"R","bytes":{"dcRecord":{"server":11,"kind":2,
                               "type":31,"size":8,"links":[["a","b"]],"data":{"zeros":8}}}}]})",
          R"({"chunks":[{"kind":"namedBlob","name":"R","bytes":{"dcRecord":{"server":11,"kind":2,
                               "type":31,"size":8,"joint":-9,"data":{"zeros":8}}}}]})"}) {
        WadWriter w;
        EXPECT_FALSE(tools::WadDescription_Build(bad, &w, &error)) << bad;
    }
}

// A script object's record: the 80-byte head naming its class and its flags, its data a packed
// typed record whose fix-ups are the "ptr" parts (offsets into the payload).
TEST(WadWriterTest, ScriptRecordsPackTheirDataWithFixups) {
    const std::string json = R"({"chunks": [{"kind": "namedBlob", "name": "R", "bytes": {"scriptRecord": {
        "class": "SCR_TextObject", "node": 3, "flags": 4,
        "data": [{"i32": [0, 0]}, {"ptr": "t"}, {"label": "t"}, {"text": "Hi", "nul": true}]}}}]})";
    WadWriter fromJson;
    std::string error;
    ASSERT_TRUE(tools::WadDescription_Build(json, &fromJson, &error)) << error;
    tools::ByteVector record;
    // The expected record is put together word by word, so the layout is checked against plain
    // numbers. The first word packs 5 and 2 as low and high halves; the second is the full length,
    // 80 head bytes, 24 for the packed record's own header and 19 of data, 123 in all.
    tools::Put32(&record, 5 | 2u << 16);
    tools::Put32(&record, 80 + 24 + 19);
    // Zeros fill bytes 8 to 23 so that the class name starts at 24; the next resize pads the
    // name's field up to 68.
    record.resize(24, 0);
    const std::string className = "SCR_TextObject";
    record.insert(record.end(), className.begin(), className.end());
    record.resize(68, 0);
    tools::Put32(&record, 0);
    // Four half-words close the 80-byte head. Node 3 is the second, and the description's flags 4
    // joined with the packed-data bit 1 give the 5.
    for (const uint16_t v : {0, 3, 0, 5}) tools::Put16(&record, v); // its flags beside the packed-data bit
    // The 19 is the length of the data that follows: two i32 (8 bytes), the pointer (8) and "Hi"
    // with its NUL (3), with no padding at the end. The pointer stands at data byte 8 and holds
    // 16, where the text begins.
    for (const uint32_t v : {0xFFFFFFFFu, 19u, 1u, 6u, 8u, 8u}) tools::Put32(&record, v);
    tools::Put32(&record, 0);
    tools::Put32(&record, 0);
    tools::Put64(&record, 16);
    record.insert(record.end(), {'H', 'i', 0});
    WadWriter byHand;
    byHand.NamedBlob("R", record);
    EXPECT_EQ(fromJson.Bytes(), byHand.Bytes());

    // Refused are a record without a class, a pointer to an undefined label, an align of 12, and
    // flags of 65536, one more than the 16-bit field can hold.
    for (const char* bad :
         {R"({"chunks":[{"kind":"namedBlob","name":"R","bytes":{"scriptRecord":{"data":{"zeros":8}}}}]})",
          R"({"chunks":[{"kind":"namedBlob","name":"R","bytes":{"scriptRecord":{"class":"A",
                               "data":{"ptr":"nowhere"}}}}]})",
          R"({"chunks":[{"kind":"namedBlob","name":"R","bytes":{"scriptRecord":{"class":"A",
                               "align":12,"data":{"zeros":8}}}}]})",
          R"({"chunks":[{"kind":"namedBlob","name":"R","bytes":{"scriptRecord":{"class":"A",
                               "flags":65536,"data":{"zeros":8}}}}]})"}) {
        WadWriter w;
        EXPECT_FALSE(tools::WadDescription_Build(bad, &w, &error)) << bad;
    }
}

// A material record: the head's table offsets point at each table in turn, right behind the last.
// A custom target's record: the schema's fields at their offsets, the file name's GUID text behind
// the 304 data bytes, named by the one fixup.
TEST(WadWriterTest, CustomTargetRecordsPlaceTheirFieldsAndFileName) {
    WadWriter w;
    std::string error;
    ASSERT_TRUE(tools::WadDescription_Build(
        R"({"chunks":[{"kind":"namedBlob","name":"CRT","bytes":{"customTarget":{)"
        R"("file":"00000001-0002-0003-0004-000000000005","follow":2,"clearMethod":3,"clearFade":0.5,)"
        R"("depth":true,"sortId":4,"count":2,"width":128,"height":32,"size":[10,20,30],)"
        R"("targets":[{"format":1,"colour":[0.25,0.5,0.75],"alpha":1},{"format":7}]}}}]})",
        &w, &error))
        << error;
    const ByteVector& bytes = w.Bytes();
    // The payload starts after the 96-byte chunk header, and the length word leaves out the
    // padding. The record therefore ends at its true last byte, which the checks that count back
    // from the end rely on.
    const ByteVector record(bytes.begin() + 96, bytes.begin() + 96 + U32(bytes, 4));
    tools::CustomTargetRecordDesc desc;
    desc.file = "00000001-0002-0003-0004-000000000005";
    desc.follow = 2;
    desc.clearMethod = 3;
    desc.clearFade = 0.5f;
    desc.depth = true;
    desc.sortId = 4;
    desc.count = 2;
    desc.width = 128;
    desc.height = 32;
    desc.size[0] = 10, desc.size[1] = 20, desc.size[2] = 30;
    desc.targets[0] = {1, {0.25f, 0.5f, 0.75f}, 1.0f};
    desc.targets[1].format = 7;
    // Equality shows that the JSON fields reach the matching members of the description. It says
    // nothing about where they are stored, so the literal offsets further down pin the layout
    // itself.
    EXPECT_EQ(record, tools::CustomTargetRecordBytes(desc));
    EXPECT_EQ(U32(record, 0), 10u | 3u << 16) << "server 10, kind 3";

    // The default data as the schema lays it out (the record's data lies at its end).
    ByteVector data(record.end() - 304 - 37, record.end() - 37);
    const auto f32 = [&](size_t at) {
        float f;
        std::memcpy(&f, &data[at], sizeof f);
        return f;
    };
    EXPECT_EQ(data[8], 2) << "follow";
    EXPECT_EQ(data[16], 3) << "clear method";
    EXPECT_EQ(f32(20), 0.5f) << "clear fade";
    EXPECT_EQ(data[24], 1) << "depth";
    EXPECT_EQ(data[25], 4) << "sort id";
    EXPECT_EQ(data[26], 2) << "count";
    EXPECT_EQ(data[27], 1) << "format 0";
    EXPECT_EQ(data[52], 7) << "format 1";
    EXPECT_EQ(f32(32), 0.25f);
    EXPECT_EQ(f32(40), 0.75f);
    EXPECT_EQ(f32(48), 1.0f) << "alpha 0";
    // Width and height share one word as 16-bit halves, with width in the low one.
    EXPECT_EQ(U32(data, 276), 128u | 32u << 16) << "width, height";
    EXPECT_EQ(f32(284), 20.0f) << "size y";
    // The stored value is an offset from the start of the data, so 304 is the first byte after it.
    EXPECT_EQ(U32(data, 0), 304u) << "the file name right behind the data";
    EXPECT_EQ(std::string(record.end() - 37, record.end() - 1), desc.file);
}

TEST(WadWriterTest, MaterialRecordsLayTheirTablesBehindTheHead) {
    WadWriter w;
    std::string error;
    ASSERT_TRUE(tools::WadDescription_Build(
        R"({"chunks":[{"kind":"namedBlob","name":"MTL","bytes":{"material":{"name":"MTL_A","flags":65536,)"
        R"("parameters":[{"name":"$material.cst_Tint","type":2,"size":12,"offset":4}],)"
        R"("bindings":[{"kind":2,"index":1,"record":5,"parameter":3}],"variants":[{"slot":2,"key":99}],)"
        R"("targets":["00000001-0002-0003-0004-000000000005"],"constants":[1.5,2]}}}]})",
        &w, &error))
        << error;
    const ByteVector& bytes = w.Bytes();
    const ByteVector record(bytes.begin() + 96, bytes.begin() + 96 + U32(bytes, 4));
    tools::MaterialRecordDesc desc;
    desc.name = "MTL_A";
    desc.flags = 65536;
    // The 0 between type 2 and size 12 is the conversion. The JSON does not give one, so this also
    // checks that it defaults to 0.
    desc.parameters = {{"$material.cst_Tint", 2, 0, 12, 4}};
    desc.bindings = {{2, 1, 5, 3}};
    desc.variants = {{2, 99}};
    ASSERT_TRUE(tools::ParseGuid("00000001-0002-0003-0004-000000000005", &desc.targets[0]));
    desc.constants = {1.5f, 2.0f};
    EXPECT_EQ(record, tools::MaterialRecordBytes(desc));
    EXPECT_EQ(U32(record, 0), 10u);
    // The tables follow one another without gaps: a 24-byte descriptor from 232, a 12-byte binding
    // from 256, a 16-byte variant from 268 and the constants from 284, ending at 292. A change to
    // the size of the head or of an entry moves every offset after it.
    EXPECT_EQ(U32(record, 192), 232u) << "the descriptors right behind the head";
    EXPECT_EQ(U32(record, 200), 232u + 24u);
    EXPECT_EQ(U32(record, 204), 1u);
    EXPECT_EQ(U32(record, 216), 232u + 24u + 12u);
    EXPECT_EQ(U32(record, 224), 232u + 24u + 12u + 16u);
    // The constants are measured in bytes, not in values: two floats give 8.
    EXPECT_EQ(U32(record, 228), 8u);
    // The kind takes the low three bits, hence its limit of 7, and the parameter starts at bit 3:
    // 2 | (3 << 3) = 26.
    EXPECT_EQ(U32(record, 232 + 24), 2u | (3u << 3)) << "kind and declaring parameter";
    EXPECT_EQ(record[232 + 16], 2) << "entry type 2, conversion 0";
    EXPECT_EQ(U32(record, 48), 1u) << "the first target identifier";
    EXPECT_EQ(record.size(), 232u + 24u + 12u + 16u + 8u);
}

TEST(WadWriterTest, ScriptRecordsCarryTheirHeaderAndAChunkOfTheGamesLua) {
    WadWriter w;
    std::string error;
    ASSERT_TRUE(tools::WadDescription_Build(
        R"({"chunks":[{"kind":"lua","name":"S","path":"a/b.lua","module":"m.x","source":"return 1"},)"
        R"({"kind":"lua","name":"T","path":"c.lua","bytes":{"text":"x"}}]})",
        &w, &error))
        << error;
    const ByteVector& bytes = w.Bytes();
    const size_t payload = 96;
    EXPECT_EQ(bytes[0], 36);
    const uint32_t length = U32(bytes, 4);
    // The path and the module name have 256 bytes each and the module word has 4, so the code
    // starts at 516. The length is asserted first because the signature check reads four bytes
    // from there.
    ASSERT_GT(length, tools::kLuaScriptHeaderSize + 4);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data() + payload), "a/b.lua");
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data() + payload + 256), "m.x");
    EXPECT_EQ(U32(bytes, payload + 512), 1u) << "a module";
    // These four bytes open a precompiled Lua chunk, so the source was compiled and not stored as
    // text.
    EXPECT_EQ(std::string(bytes.begin() + payload + 516, bytes.begin() + payload + 520), "\x1bLua");
    const size_t second = w.ChunkStarts()[1];
    // A script given as "bytes" is stored as it stands, not compiled: the single "x" adds one byte
    // to the header. It names no module, so its module word is 0.
    EXPECT_EQ(U32(bytes, second + 4), tools::kLuaScriptHeaderSize + 1);
    EXPECT_EQ(U32(bytes, second + 96 + 512), 0u) << "a main chunk";
    // Texts longer than their fields are cut to 255 characters and terminated.
    const ByteVector cut =
        tools::LuaScriptRecordBytes({std::string(300, 'p'), std::string(300, 'm'), true, {}});
    // Byte 254 is the last that can hold a character. The last byte of each field, 255 and 511,
    // stays a NUL so that a reader of the path cannot run on into the module name.
    EXPECT_EQ(cut[254], 'p');
    EXPECT_EQ(cut[255], 0);
    EXPECT_EQ(cut[511], 0);
}

// The system package's shaders: the records of the listed files, numbered by their place in the
// manifest as shaderbuild numbers them, under the names the renderer looks up.
TEST(WadWriterTest, ShaderChunksWriteTheListedFilesRecordsAsSizedBlobs) {
    const std::string manifest = R"({"shaders": [
        {"file": "A.hlsl", "stage": "vs", "outputs": [{"semantic": "SV_Position", "system": 1}]},
        {"file": "b.hlsl", "stage": "ps", "cpu": 5},
        {"file": "A.hlsl", "stage": "ps", "variant": 7, "features": 3, "pass": 2, "cpu": 1}]})";
    // The process id in the name keeps test processes that run at the same time from sharing, or
    // removing, one directory.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("wyrm-shader-chunk-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the build reads it.
    std::ofstream(dir / "shaders.json") << manifest;
    WadWriter fromJson;
    std::string error;
    // The last argument is the directory in which the relative manifest name is looked up.
    ASSERT_TRUE(tools::WadDescription_Build(
        R"({"chunks":[{"kind":"shaders","manifestFile":"shaders.json","files":["A.hlsl"]}]})", &fromJson,
        &error, dir.string()))
        << error;
    std::vector<tools::ManifestShader> shaders;
    ASSERT_TRUE(tools::ReadShaderManifest(manifest, &shaders, &error)) << error;
    WadWriter byHand;
    byHand.SizedBlob("a_vs_00000000", tools::ShaderRecordData(1, 0, 2, 0, shaders[0].bytecode));
    // This record is number 3 because b.hlsl keeps its place in the count although it is not
    // written; counting only the listed files would give 2. After the number come features 3, cpu
    // 1 and pass 2. The first record's shader names no cpu, and 2 is used for it.
    byHand.SizedBlob("a_ps_00000007", tools::ShaderRecordData(3, 3, 1, 2, shaders[2].bytecode));
    EXPECT_EQ(fromJson.Bytes(), byHand.Bytes());

    // Refused are a listed file that the manifest does not have, a manifest that does not exist,
    // and a list entry that is not a string.
    for (const char* json :
         {R"({"chunks":[{"kind":"shaders","manifestFile":"shaders.json","files":["c.hlsl"]}]})",
          R"({"chunks":[{"kind":"shaders","manifestFile":"none.json","files":[]}]})",
          R"({"chunks":[{"kind":"shaders","manifestFile":"shaders.json","files":[1]}]})"}) {
        WadWriter w;
        EXPECT_FALSE(tools::WadDescription_Build(json, &w, &error, dir.string())) << json;
        EXPECT_TRUE(error.find("c.hlsl") != std::string::npos ||
                    error.find("none.json") != std::string::npos ||
                    error.find("not a string") != std::string::npos)
            << error;
    }
    std::filesystem::remove_all(dir);
}

// A model's component record carries the layer mask its draw items are offered to: the main
// view's 1 unless "layers" names others; a mask of none is refused.
TEST(WadWriterTest, AModelsComponentRecordCarriesItsLayers) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("wyrm-model-layers-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "quad.txt") << "quad 1 1\n";
    // Builds one model chunk and returns its bytes, or an empty vector if the build fails, with
    // the reason in error. The extra text is spliced in right behind a finished value, so it must
    // bring its own leading comma.
    const auto component = [&](const std::string& extra, std::string* error) {
        WadWriter w;
        const std::string json =
            R"({"chunks":[{"kind":"chunk","type":29,"bytes":{"model":{"mesh":"quad.txt","record":"component")" +
            extra + "}}}]}";
        return tools::WadDescription_Build(json, &w, error, dir.string()) ? w.Bytes() : ByteVector{};
    };
    std::string error;
    const ByteVector plain = component("", &error);
    const ByteVector screen = component(R"(,"layers":2)", &error);
    ASSERT_FALSE(plain.empty()) << error;
    ASSERT_FALSE(screen.empty()) << error;
    // The start of the 80-byte record is found from the end, so it does not depend on how much
    // mesh data comes before it. One offset serves both outputs, because another mask value does
    // not change the size.
    const size_t record = plain.size() - 80; // the component record closes the chunk
    EXPECT_EQ(U64(plain, record + 56), 1u);
    EXPECT_EQ(U64(screen, record + 56), 2u);
    // A quoted "2" is refused like the 0: the mask has to be a number.
    for (const char* bad : {R"(,"layers":0)", R"(,"layers":"2")"}) {
        EXPECT_TRUE(component(bad, &error).empty()) << bad;
        EXPECT_NE(error.find("layers"), std::string::npos) << error;
    }
    std::filesystem::remove_all(dir);
}

// A mesh that weighs its own joints makes a skinned model (64 bytes a vertex); a model's
// height skin over it, or a static set of it, is refused.
TEST(WadWriterTest, AMeshWithItsOwnWeightsIsASkinnedModelOnly) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("wyrm-model-skin-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "limb.txt") << "limb 2 0 1 0 0.2 0.5 0.2\n";
    // Here part is a whole member of "bytes", key included, so one helper can try both a model and
    // a static mesh. As above, an empty result means that the build failed.
    const auto build = [&](const std::string& part, std::string* error) {
        WadWriter w;
        const std::string json = R"({"chunks":[{"kind":"chunk","type":29,"bytes":{)" + part + "}}]}";
        return tools::WadDescription_Build(json, &w, error, dir.string()) ? w.Bytes() : ByteVector{};
    };
    std::string error;
    const ByteVector geometry = build(R"("model":{"mesh":"limb.txt","record":"geometry"})", &error);
    ASSERT_FALSE(geometry.empty()) << error;
    // 80 + 24 * 64 = 1616 is only a lower bound, since the size also counts the chunk's own
    // header.
    EXPECT_GE(geometry.size(), 80u + 24u * 64u) << "36 indices, then 24 vertices of 64 bytes";
    EXPECT_TRUE(build(R"("model":{"mesh":"limb.txt","record":"data","skin":[0,1]})", &error).empty());
    EXPECT_NE(error.find("weighs its own joints"), std::string::npos) << error;
    EXPECT_TRUE(build(R"("staticMesh":{"mesh":"limb.txt","at":[[0,0,0]],"record":"data"})", &error).empty());
    EXPECT_NE(error.find("static sets are rigid"), std::string::npos) << error;
    std::filesystem::remove_all(dir);
}

TEST(WadWriterTest, CompressedFilesCarryTheSizeAndAZlibStream) {
    const ByteVector plain(1000, 'x');
    const ByteVector packed = tools::CompressFile(plain);
    // Twelve bytes come before the stream, the four-letter tag and the 64-bit unpacked size, so
    // there must be more than that before byte 12 is read.
    ASSERT_GT(packed.size(), 12u);
    EXPECT_EQ(std::string(packed.begin(), packed.begin() + 4), "zlib");
    EXPECT_EQ(U64(packed, 4), 1000u);
    // 0x78 stands for deflate with a 32 KB window. The byte after it varies with the compression
    // level and is not checked.
    EXPECT_EQ(packed[12], 0x78) << "a zlib header";
}

} // namespace

// The bank record names its file in bytes 48-103, NUL-terminated and zero-filled.
TEST(WadWriterTest, ASoundBankRecordNamesItsFile) {
    // A short name, the longest that fits, and none. With 55 characters the loop below has only
    // byte 103 left to check, the NUL; with an empty name it checks all 56 bytes of the field.
    for (const std::string& file : {std::string("VO_Zez100"), std::string(55, 'n'), std::string()}) {
        tools::SoundBankDesc desc;
        desc.bankId = 3;
        desc.localized = true;
        desc.file = file;
        const ByteVector bytes = tools::SoundBankRecordBytes(desc);
        // Asserted before the reads, which go as far as byte 103.
        ASSERT_GE(bytes.size(), 104u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 48)), file);
        for (size_t i = 48 + file.size(); i < 104; ++i) ASSERT_EQ(bytes[i], 0) << i;
    }
}
