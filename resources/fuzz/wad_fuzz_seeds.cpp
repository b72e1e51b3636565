// Writes the seed packages of the chunk fuzz target that the sample data set lacks: client
// records of the data-component server (9) with links, pointer fixups, a client GUID value,
// data sizes below and above the defaults; script chunk records, good and bad. Run by test.sh:
// wad_fuzz_seeds <output folder>.
#include "framework/schema/schema.h"
#include "framework/schema/schema_types.h"
#include "tools/lua_compile.h"
#include "tools/wad_writer.h"

#include <cstdio>
#include <string>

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
    return saved ? 0 : 1;
}
