// Writes the seed packages of the chunk fuzz target that the sample data set lacks: client
// records of the data-component server (9) with links, pointer fixups, a client GUID value,
// data sizes below and above the defaults, children of a parm that is not made; script chunk records, good
// and bad; game-object groups and records: parents that resolve, that do not and that name the group itself,
// short records, unknown sub-kinds, relocated records with offsets inside and outside. Run by test.sh:
// wad_fuzz_seeds <output folder>.
#include "framework/schema/schema.h"
#include "framework/schema/schema_types.h"
#include "shim/soundkit/bank_writer.h"
#include "shim/soundkit/soundkit.h"
#include "tools/lua_compile.h"
#include "tools/wad_writer.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kDcServer = 9;
constexpr uint32_t kDcKind = 3;

using tools::ClientRecordFields;
using tools::MakeGuid;
using tools::WadWriter;

/// A package with its own scope, parm and context, whose index has room for `entries` dc parms.
template <class Body> WadWriter Package(const std::string& base, uint32_t entries, Body&& body) {
    WadWriter w;
    const std::string chunk = "WAD_" + base;
    w.BeginScope(chunk, 1u << 20, 4)
        .WadParm(chunk, MakeGuid(0x1000, 1, 2, 3), 7, entries, {{kDcServer, kDcKind, 0, entries}});
    w.BeginContext(chunk);
    body(w);
    w.EndScope();
    return w;
}

template <class T> ClientRecordFields Record(uint32_t dataSize, uint32_t align) {
    ClientRecordFields fields;
    fields.identity = kDcServer | (kDcKind << 16);
    fields.typeIndex = static_cast<uint32_t>(dc::TypeNumberOf<T>::value);
    fields.dataSize = dataSize;
    fields.dataAlign = align;
    return fields;
}

void PutGuid(tools::ByteVector* out, const tools::WadGuid& g) {
    for (uint32_t w : g.w) tools::Put32(out, w);
}

tools::WadGuid GoGuid(uint32_t n) {
    return MakeGuid(0x5D3A0000, 0x1111, 0x2222, n);
}

tools::ByteVector GoContextRecord(const std::vector<tools::WadGuid>& parents) {
    tools::ByteVector bytes;
    tools::Put32(&bytes, 0x80000001u);
    for (int i = 0; i < 6; ++i) tools::Put32(&bytes, 0);
    for (size_t i = 0; i < 8; ++i) PutGuid(&bytes, i < parents.size() ? parents[i] : tools::WadGuid{});
    return bytes;
}

tools::ByteVector GoInstanceRecord(const std::string& name, uint32_t size = 164) {
    tools::ByteVector bytes;
    tools::Put32(&bytes, 1u | (2u << 16));
    bytes.resize(28, 0);
    for (char c : name) bytes.push_back(static_cast<uint8_t>(c));
    bytes.resize(100, 0);
    tools::Put32(&bytes, 0); // flags
    for (float f : {1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 1.f, 2.f, 3.f}) tools::PutF32(&bytes, f);
    tools::Put32(&bytes, 0);
    for (uint16_t w : {uint16_t(0), uint16_t(0), uint16_t(0), uint16_t(0xFFFF)}) tools::Put16(&bytes, w);
    bytes.resize(size, 0);
    return bytes;
}

/// A sub-kind 3 record: one entry with one sub-entry; `stray` moves its sub-entry offset.
tools::ByteVector GoRelocatedRecord(uint64_t stray) {
    tools::ByteVector b(72, 0);
    b[0] = 1;
    b[2] = 3;
    b[14] = 1;
    tools::Set64(&b, 16, 8);
    tools::Set32(&b, 24, 1);
    tools::Set64(&b, 32, 4);
    tools::Set64(&b, 40, 24 + stray);
    tools::Set64(&b, 48, 4);
    tools::Set64(&b, 56, 4);
    return b;
}

// A creature record (type 850) naming the template, with two camera targets and their names.
tools::Asset CreatureAsset(const std::string& name, const std::string& templateName) {
    constexpr int32_t kType = dc::TypeNumberOf<dc::tCreature>::value;
    tools::Asset out{name, kType, {}, {}, {}};
    constexpr uint32_t kCreature = sizeof(dc::tCreature);
    constexpr uint32_t kTarget = sizeof(dc::tCameraTarget);
    const uint32_t goName = dc::FindField(&dc::g_TypeTable[kType], "GOName")->offset;
    const uint32_t targets = dc::FindField(&dc::g_TypeTable[kType], "CameraTargets")->offset;
    out.bytes.resize(kCreature + 2 * kTarget, 0);
    tools::Set32(&out.bytes, targets + 8, 2);
    out.pointers.emplace_back(targets, kCreature);
    const std::pair<uint32_t, std::string> texts[] = {
        {goName, templateName}, {kCreature, "Head"}, {kCreature + kTarget, "Tail"}};
    for (const auto& [field, text] : texts) {
        out.pointers.emplace_back(field, uint32_t(out.bytes.size()));
        out.bytes.insert(out.bytes.end(), text.begin(), text.end());
        out.bytes.push_back(0);
    }
    return out;
}

constexpr uint32_t kSoundServer = 11;

/// A sound package block: the record head, one play and one stop record of "Bell", the kit's
/// bank 16-aligned after them.
tools::ByteVector SoundBankRecord() {
    const std::vector<uint8_t> bank = soundkit::BankWriter(77)
                                          .Event("Bell", 1.0f, std::vector<int16_t>(2048, 64))
                                          .Event("Bell_Stop", 1.0f, std::vector<int16_t>(16, 1))
                                          .GameParameter("Distance_To_Player", 0.0f, 0.0f)
                                          .Build();
    const uint32_t events = 2, offset = (104 + events * 72 + 15) & ~15u;
    tools::ByteVector b(offset, 0);
    tools::Set32(&b, 0, kSoundServer | (1u << 16));
    tools::Set32(&b, 12, events);
    tools::Set32(&b, 16, offset);
    tools::Set32(&b, 20, static_cast<uint32_t>(bank.size()));
    const uint64_t bell = [] {
        uint64_t h = 0;
        for (const char* c = "Bell"; *c != '\0'; ++c) {
            const char u = *c >= 'a' && *c <= 'z' ? static_cast<char>(*c - 32) : *c;
            h += static_cast<uint8_t>(u);
            h *= 1025;
            h ^= h >> 6;
        }
        return h;
    }();
    for (uint32_t i = 0; i < events; ++i) {
        tools::Set64(&b, 104 + i * 72, bell);
        tools::Set32(&b, 104 + i * 72 + 8, i + 1);
        tools::Set32(&b, 104 + i * 72 + 12, soundkit::GetIDFromString(i == 0 ? "Bell" : "Bell_Stop"));
    }
    b.insert(b.end(), bank.begin(), bank.end());
    return b;
}

/// A "LevelSound" asset (`dc::tLevelSound`): two regions of priorities 1 and 2 with their
/// names and reverb buses, the array and texts reached through self-relative fixups.
tools::Asset LevelSoundAsset() {
    tools::Asset a;
    a.name = "LevelSound";
    a.type = 671;
    a.bytes.assign(16 + 2 * 40, 0);
    tools::Set32(&a.bytes, 8, 2); // the region count
    a.pointers.push_back({0, 16});
    const char* texts[] = {"Room_A", "Cave", "Room_B", "Hall"};
    for (uint32_t i = 0; i < 2; ++i) {
        const uint32_t region = 16 + 40 * i;
        a.bytes[region + 24] = static_cast<uint8_t>(1 + i); // Priority
        for (uint32_t k = 0; k < 2; ++k) {
            a.pointers.push_back({region + 8 * k, static_cast<uint32_t>(a.bytes.size())});
            for (const char* c = texts[2 * i + k]; *c != 0; ++c) a.bytes.push_back(static_cast<uint8_t>(*c));
            a.bytes.push_back(0);
        }
    }
    return a;
}

/// Texts and arrays of a sound record placed behind it through pointer fixups.
struct RecordBuilder {
    ClientRecordFields f;
    uint32_t at;
    RecordBuilder(uint32_t kind, int32_t type, uint32_t size) : at(size) {
        f.identity = kSoundServer | (kind << 16);
        f.typeIndex = static_cast<uint32_t>(type);
        f.dataSize = size;
        f.dataAlign = 8;
        f.defaults.resize(size, 0);
    }
    void Text(uint32_t slot, const std::string& value) {
        tools::Set64(&f.defaults, slot, at);
        tools::PutText(&f.defaults, at, value);
        f.fixups.push_back(slot);
        at += static_cast<uint32_t>((value.size() + 16) & ~size_t{15});
    }
    /// An array of `count` elements of `stride` bytes; the offset of its first.
    uint32_t Array(uint32_t slot, uint32_t count, uint32_t stride) {
        const uint32_t first = at;
        at += count * stride;
        f.defaults.resize(at, 0);
        tools::Set64(&f.defaults, slot, first);
        tools::Set32(&f.defaults, slot + 8, count);
        f.fixups.push_back(slot);
        return first;
    }
    /// A 24-byte reference {name, GUID path, is-game-object}.
    void Reference(uint32_t slot, const std::string& name, const std::string& guid) {
        Text(slot, name);
        Text(slot + 8, guid);
        f.defaults[slot + 16] = 1;
    }
};

/// A `dc::tSoundEmitter` record: start event, curve, health name, two game-parameter pairs and a
/// zone override, texts placed behind the record through pointer fixups.
ClientRecordFields SoundEmitterRecord(bool channels) {
    RecordBuilder b(2, dc::TypeNumberOf<dc::tSoundEmitter>::value, sizeof(dc::tSoundEmitter));
    tools::ByteVector& d = b.f.defaults;
    d[32] = 1; // Play
    d[37] = 1; // Obstructable
    d[53] = 2; // SplitPositions
    d[54] = 1; // UseStandardRTPCs
    d[55] = 1; // UseHealthRTPC
    d[64] = 1; // UseVelocityRTPC
    d[105] = channels ? 1 : 0;
    tools::Set32(&d, 108, 0x40000000); // 2.0
    tools::Set32(&d, 112, 0x41200000); // 10.0
    tools::Set32(&d, 116, 0x41A00000); // 20.0
    b.Text(8, "Bell");
    b.Text(56, "");
    b.Text(96, "Bell");
    b.Text(120, "Lantern_Curve");
    b.Text(128, "Zone_A"); // the first zone override's name
    tools::Set32(&d, 512, 2);
    const uint32_t pairs = b.Array(520, 2, 16);
    b.Text(pairs, "Heat");
    b.Text(pairs + 8, "GetHeat");
    b.Text(pairs + 16, "Wind");
    b.Text(pairs + 24, "GetWind");
    return b.f;
}

/// A `dc::tSoundPortal` between zones "Zone_A" and "Zone_B".
ClientRecordFields SoundPortalRecord() {
    RecordBuilder b(4, dc::TypeNumberOf<dc::tSoundPortal>::value, sizeof(dc::tSoundPortal));
    b.Reference(24, "Zone_A", "5D3A0007-0000-4000-8000-000000000211");
    b.Reference(48, "Zone_B", "5D3A0007-0000-4000-8000-000000000221");
    b.Text(144, "");
    return b.f;
}

/// A `dc::tSoundGraph` of two zones, each with one link through the portal.
ClientRecordFields SoundGraphRecord() {
    RecordBuilder b(6, dc::TypeNumberOf<dc::tSoundGraph>::value, sizeof(dc::tSoundGraph));
    tools::Set32(&b.f.defaults, 0, 2);  // ZoneCount
    tools::Set32(&b.f.defaults, 8, 2);  // PortalCount
    tools::Set32(&b.f.defaults, 12, 2); // LinkCount
    const uint32_t zones = b.Array(16, 2, 24);
    const uint32_t portals = b.Array(32, 2, 24);
    const uint32_t links = b.Array(64, 2, 24);
    const uint32_t ends = b.Array(96, 2, 4);
    tools::Set32(&b.f.defaults, ends, 1);
    tools::Set32(&b.f.defaults, ends + 4, 2);
    for (uint32_t i = 0; i < 2; ++i) {
        b.Reference(zones + 24 * i, i == 0 ? "Zone_A" : "Zone_B",
                    i == 0 ? "5D3A0007-0000-4000-8000-000000000211" : "5D3A0007-0000-4000-8000-000000000221");
        b.Reference(portals + 24 * i, "Door", "5D3A0007-0000-4000-8000-000000000231");
        b.Reference(links + 24 * i, "Door", "5D3A0007-0000-4000-8000-000000000231");
    }
    return b.f;
}

bool Save(const std::string& folder, const std::string& name, const WadWriter& w) {
    if (w.Save(folder + "/" + name + ".wad")) return true;
    std::fprintf(stderr, "wad_fuzz_seeds: cannot write %s/%s.wad\n", folder.c_str(), name.c_str());
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: wad_fuzz_seeds <output folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    dc::BuildFieldIndex();
    const tools::WadGuid tweenGuid = MakeGuid(0x11111111, 0x22223333, 0x44445555, 0x55555555);
    bool saved = true;

    // A camera with a template text (a pointer fixup), a link that names nothing and one that
    // names the tween parm after it, and the GUID of the next client.
    ClientRecordFields camera = Record<dc::tCamera>(sizeof(dc::tCamera), alignof(dc::tCamera));
    const uint32_t size = sizeof(dc::tCamera);
    const uint32_t templateAt = static_cast<uint32_t>(
        dc::FindField(&dc::g_TypeTable[dc::TypeNumberOf<dc::tCamera>::value], "TemplateSymbol")->offset);
    camera.defaults.resize(size, 0);
    tools::Set64(&camera.defaults, templateAt, size);
    tools::PutText(&camera.defaults, size, "CameraTemplate");
    tools::Set32(&camera.defaults, 16, size + 16);
    tools::Set32(&camera.defaults, 20, size + 32);
    tools::PutText(&camera.defaults, size + 16, "0-0-0-0-0");
    tools::PutText(&camera.defaults, size + 32, tools::GuidText(tweenGuid));
    camera.fixups = {templateAt};
    camera.links = {16, 20};
    camera.auxIndex = 1;
    camera.animChannelCount = 1; // kept through the end of the load
    ClientRecordFields tween = Record<dc::tTween>(sizeof(dc::tTween), 0);
    tween.defaults.resize(sizeof(dc::tTween), 0);
    tools::Set32(&tween.defaults, 0, 0x3F800000); // Time 1.0
    saved &= Save(folder, "dc_links", Package("DcLinks", 4, [&](WadWriter& w) {
                      w.ClientGuidValue("Level.Camera." + tools::GuidText(MakeGuid(1, 2, 3, 4)));
                      w.ClientParm("DC_Camera", MakeGuid(5, 6, 7, 8), tools::ClientRecordBytes(camera));
                      w.ClientParm("DC_Tween", tweenGuid, tools::ClientRecordBytes(tween));
                  }));

    // A data size below the type's size, and one above defaults that end early.
    ClientRecordFields small = Record<dc::tCamera>(16, 8);
    small.defaults.resize(16, 0x41);
    ClientRecordFields shortDefaults = Record<dc::tTween>(sizeof(dc::tTween), 16);
    shortDefaults.defaults.resize(8, 0);
    shortDefaults.auxIndex = 2;
    saved &= Save(folder, "dc_sizes", Package("DcSizes", 4, [&](WadWriter& w) {
                      w.ClientGuidValue("Broken.GUID");
                      w.ClientParm("DC_Small", MakeGuid(9, 9, 9, 9), tools::ClientRecordBytes(small));
                      w.ClientParm("DC_ShortDefaults", {}, tools::ClientRecordBytes(shortDefaults));
                  }));
    // A begin-children whose parm is not made (no server 23): the child joins no parent, the end
    // pops the empty parent and the parm after it is a top-level one.
    tools::ByteVector lost;
    tools::Put32(&lost, 23u | 0x80000000u);
    for (uint32_t i = 0; i < 3; ++i) tools::Put32(&lost, 0);
    saved &= Save(folder, "lost_parent", Package("LostParent", 2, [&](WadWriter& w) {
                      w.BeginChildren().ClientParm("DC_Lost", MakeGuid(7, 7, 7, 7), lost);
                      w.ClientParm("DC_Child", MakeGuid(8, 8, 8, 8), tools::ClientRecordBytes(tween));
                      w.EndChildren();
                      w.ClientParm("DC_Top", MakeGuid(9, 8, 7, 6), tools::ClientRecordBytes(tween));
                  }));
    // Script chunk records: a main chunk, a module, a record shorter than its header, source
    // text instead of a precompiled chunk, a truncated chunk, and a header whose texts fill
    // their fields without a terminator.
    auto script = [](const std::string& path, const std::string& module, const std::string& source) {
        tools::LuaScriptRecord record{path, module, !module.empty(), {}};
        std::string error;
        if (!tools::CompileLuaChunk(source, tools::LuaChunkName(path), &record.chunk, &error))
            std::fprintf(stderr, "wad_fuzz_seeds: %s\n", error.c_str());
        return record;
    };
    const tools::LuaScriptRecord main =
        script("scripts/seed/main.lua", "", "local t = {1, 'two', {3}} return #t");
    const tools::LuaScriptRecord module =
        script("scripts/seed/module.lua", "seed.module", "return {answer = function() return 42 end}");
    tools::ByteVector truncated = tools::LuaScriptRecordBytes(main);
    truncated.resize(tools::kLuaScriptHeaderSize + (truncated.size() - tools::kLuaScriptHeaderSize) / 2);
    tools::ByteVector unterminated = tools::LuaScriptRecordBytes(module);
    for (size_t i = 0; i < 512; ++i) unterminated[i] = static_cast<uint8_t>('a' + i % 26);
    saved &= Save(
        folder, "lua_scripts", Package("LuaScripts", 0, [&](WadWriter& w) {
            w.LuaScript("SCR_Main", main);
            w.LuaScript("SCR_Module", module);
            w.Chunk(36, "SCR_Short", tools::ByteVector(100, 0x1B));
            w.LuaScript("SCR_Text", {"scripts/seed/text.lua", "", false, {'r', 'e', 't', 'u', 'r', 'n'}});
            w.Chunk(36, "SCR_Truncated", truncated);
            w.Chunk(36, "SCR_Unterminated", unterminated);
        }));
    // Game-object groups under the package's default GUID, nested through parent GUIDs.
    {
        WadWriter w;
        const std::string chunk = "WAD_GoGroups";
        tools::WadGuid root;
        tools::ParseGuid("ABCDEFAB-CDEF-ABCD-EFAB-CDEFABCDEF69", &root);
        w.BeginScope(chunk, 1u << 20, 32).BeginChildren();
        w.WadParm(chunk, MakeGuid(0x1000, 1, 2, 3), 7, 24, {{1, 2, 0, 16}, {1, 3, 16, 8}});
        w.ClientParm("CXT_GoGroups", GoGuid(0x100), GoContextRecord({})).EndChildren();
        w.BeginContext(chunk);
        w.BeginChildren().ClientParm("ROOT_GoGroups", root, GoContextRecord({}));
        w.BeginChildren().ClientParm("CXT_A", GoGuid(0x200), GoContextRecord({}));
        w.ClientParm("GO_One", GoGuid(0x211), GoInstanceRecord("GO_One"));
        w.ClientParm("GO_Short", GoGuid(0x221), GoInstanceRecord("GO_Short", 120));
        w.ClientParm("REL_Good", GoGuid(0x231), GoRelocatedRecord(0));
        w.ClientParm("REL_Stray", GoGuid(0x241), GoRelocatedRecord(4000));
        tools::ByteVector unknown = GoInstanceRecord("GO_Kind9");
        unknown[2] = 9;
        w.ClientParm("GO_Kind9", GoGuid(0x251), unknown);
        tools::ByteVector placeholder = GoInstanceRecord("GO_Placeholder");
        placeholder[2] = 4;
        w.ClientParm("GO_Placeholder", GoGuid(0x261), placeholder);
        w.EndChildren();
        w.BeginChildren().ClientParm("CXT_B", GoGuid(0x300), GoContextRecord({GoGuid(0x200)}));
        w.ClientParm("GO_Two", GoGuid(0x311), GoInstanceRecord("GO_Two"));
        w.EndChildren();
        w.ClientParm("CXT_Both", GoGuid(0x400), GoContextRecord({GoGuid(0x200), GoGuid(0x300)}));
        w.ClientParm("CXT_Self", GoGuid(0x500), GoContextRecord({GoGuid(0x500)}));
        w.ClientParm("CXT_Nowhere", GoGuid(0x600), GoContextRecord({GoGuid(0xDEAD)}));
        w.EndChildren();
        w.EndScope();
        saved &= Save(folder, "go_groups", w);
    }
    // A template with a component and the creature record that names it: the link after the
    // load gives the template the creature's camera targets.
    {
        WadWriter w;
        const std::string chunk = "WAD_GoTargets";
        w.BeginScope(chunk, 1u << 20, 16).BeginChildren();
        w.WadParm(chunk, MakeGuid(0x1000, 7, 8, 9), 7, 8, {{1, 1, 0, 4}, {1, 2, 4, 4}});
        w.ClientParm("CXT_GoTargets", GoGuid(0x100), GoContextRecord({})).EndChildren();
        w.BeginContext(chunk);
        w.DataPackage("PKG_GoTargets", {CreatureAsset("CRT_Target", "TPL_Target")});
        tools::ByteVector templateRecord(64, 0);
        templateRecord[0] = 1;
        templateRecord[2] = 1;
        w.BeginChildren().ClientParm("TPL_Target", GoGuid(0x700), templateRecord);
        w.ClientParm("GO_TargetPart", GoGuid(0x701), GoInstanceRecord("GO_TargetPart"));
        w.EndChildren();
        w.EndScope();
        saved &= Save(folder, "go_targets", w);
    }
    // A decal template and an object of it under the package's default GUID, with the package's
    // decal context: the object's construction makes the decal.
    {
        WadWriter w;
        const std::string chunk = "WAD_Decals";
        constexpr uint32_t kDecalServer = 14;
        tools::WadGuid root;
        tools::ParseGuid("ABCDEFAB-CDEF-ABCD-EFAB-CDEFABCDEF69", &root);
        w.BeginScope(chunk, 1u << 20, 32).BeginChildren();
        w.WadParm(chunk, MakeGuid(0x1000, 1, 2, 3), 7, 48,
                  {{1, 2, 0, 16}, {1, 1, 16, 16}, {kDecalServer, 0, 32, 16}});
        w.ClientParm("CXT_Decals", GoGuid(0x100), GoContextRecord({}));
        tools::ByteVector decalContext;
        tools::Put32(&decalContext, kDecalServer | 0x80000000u);
        w.ClientParm("", tools::WadGuid{}, decalContext).EndChildren();
        w.BeginContext(chunk);
        tools::ByteVector templateRecord;
        tools::Put32(&templateRecord, 1u | (1u << 16));
        templateRecord.resize(64, 0);
        w.BeginChildren().ClientParm("TPL_Decal", GoGuid(0x990), templateRecord);
        ClientRecordFields decal = Record<dc::tDecal>(sizeof(dc::tDecal), 8);
        decal.identity = kDecalServer;
        decal.animChannelFirst = 0xFFFD; // placed on its object
        decal.defaults.resize(sizeof(dc::tDecal), 0);
        w.BeginChildren().ClientParm("DCL_Decal", tools::WadGuid{}, tools::ClientRecordBytes(decal));
        w.ClientParm("TPL_Inner", GoGuid(0x991), templateRecord).EndChildren(); // no material among them
        w.EndChildren();
        w.BeginChildren().ClientParm("ROOT_Decals", root, GoContextRecord({}));
        w.BeginChildren().ClientParm("CXT_Props", GoGuid(0x200), GoContextRecord({}));
        tools::ByteVector instance = GoInstanceRecord("GO_Decal");
        tools::ByteVector templateGuid;
        PutGuid(&templateGuid, GoGuid(0x990));
        std::copy(templateGuid.begin(), templateGuid.end(), instance.begin() + 12);
        w.ClientParm("GO_Decal", GoGuid(0x211), instance);
        w.EndChildren();
        w.EndChildren();
        w.EndScope();
        saved &= Save(folder, "decals", w);
    }
    // A sound context with a bank, two emitters (one of separated channels), a portal and a
    // two-zone graph, and the package's "LevelSound" regions.
    {
        WadWriter w;
        const std::string chunk = "WAD_Sound";
        w.BeginScope(chunk, 1u << 20, 4)
            .WadParm(chunk, MakeGuid(0x1000, 4, 5, 6), 7, 6,
                     {{kSoundServer, 1, 0, 1},
                      {kSoundServer, 2, 1, 3},
                      {kSoundServer, 4, 4, 1},
                      {kSoundServer, 6, 5, 1}});
        w.BeginContext(chunk);
        w.DataPackage("PKG_Sound", {LevelSoundAsset()});
        tools::ByteVector context;
        tools::Put32(&context, kSoundServer | 0x80000000u);
        for (int i = 0; i < 3; ++i) tools::Put32(&context, 0);
        w.ClientParm("CXT_Sound", MakeGuid(0x5000, 1, 1, 1), context);
        w.BeginContext("CXT_Sound");
        w.ClientParm("SND_Bank", MakeGuid(0x5000, 2, 2, 2), SoundBankRecord());
        w.ClientParm("SND_Lantern", MakeGuid(0x5000, 3, 3, 3),
                     tools::ClientRecordBytes(SoundEmitterRecord(false)));
        w.ClientParm("SND_Channels", MakeGuid(0x5000, 4, 4, 4),
                     tools::ClientRecordBytes(SoundEmitterRecord(true)));
        w.ClientParm("SND_Door", MakeGuid(0x5000, 5, 5, 5), tools::ClientRecordBytes(SoundPortalRecord()));
        w.ClientParm("SND_Graph", MakeGuid(0x5000, 6, 6, 6), tools::ClientRecordBytes(SoundGraphRecord()));
        w.EndScope();
        saved &= Save(folder, "sound", w);
    }
    return saved ? 0 : 1;
}
