// A readable description of a package, in JSON, turned into writer calls.
#include "core/text/guid.h"
#include "core/text/string_hash.h"
#include "tools/anim_set_builder.h"
#include "tools/anim_skeleton_builder.h"
#include "tools/banter_rule_writer.h"
#include "tools/glyph_texture.h"
#include "tools/lua_compile.h"
#include "tools/material_record.h"
#include "tools/mesh_builder.h"
#include "tools/model_record.h"
#include "tools/msgs_txt_writer.h"
#include "tools/nav_graph_builder.h"
#include "tools/shader_pack.h"
#include "tools/sound_bank_record.h"
#include "tools/wad_writer.h"
#include "tools/waypoint_records.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>
#include <utility>

namespace tools {

namespace {

using Value = rapidjson::Value;

/// Labels and pointers to them inside one asset's bytes.
struct AssetLayout {
    // Each label's offset from the start of the bytes being read.
    std::map<std::string, uint32_t> labels;
    // Kept in reading order and resolved after the last byte is read, so a pointer may name a
    // label that comes later.
    std::vector<std::pair<uint32_t, std::string>> pointers; // {field offset, label}
};

// Turns JSON values into descriptors and bytes. Its methods return false after storing a message,
// so callers chain them with && and stop at the first failure. Optional values that are absent
// leave the output as it was, which makes whatever the caller put there the default.
struct Reader {
    std::string* error;
    // Prefix of each message; WadDescription_Build sets it to the chunk being read.
    std::string where;
    // Null means that "label" and "ptr" parts are refused. DcRecord and ScriptRecord swap in a
    // layout of their own while they read nested data.
    AssetLayout* layout = nullptr; // while an asset's bytes are read
    // Joined with "/" in front of the file names a description gives.
    std::string baseDir;

    // Returns false in all cases, so that a caller can report and leave in one statement. The last
    // call wins: when a caller answers a failed String with a Fail of its own, the broader message
    // replaces the narrower one.
    bool Fail(const std::string& message) {
        if (error != nullptr) *error = where + ": " + message;
        return false;
    }

    // An absent optional key counts as success and leaves *out alone; a key of the wrong type
    // fails even when it is optional.
    bool String(const Value& object, const char* key, std::string* out, bool required = true) {
        if (!object.HasMember(key)) return !required || Fail(std::string("missing \"") + key + "\"");
        if (!object[key].IsString()) return Fail(std::string("\"") + key + "\" is not a string");
        *out = object[key].GetString();
        return true;
    }

    // Refuses negative numbers, fractions and anything above 4294967295. As in String, `required`
    // decides just what an absent key means.
    bool U32(const Value& object, const char* key, uint32_t* out, bool required = true) {
        if (!object.HasMember(key)) return !required || Fail(std::string("missing \"") + key + "\"");
        if (!object[key].IsUint())
            return Fail(std::string("\"") + key + "\" is not an unsigned 32-bit number");
        *out = object[key].GetUint();
        return true;
    }

    // Has no required form: an absent key keeps the caller's value, such as the -1 that
    // ScriptRecord starts from.
    bool I32(const Value& object, const char* key, int32_t* out) {
        if (!object.HasMember(key)) return true;
        if (!object[key].IsInt()) return Fail(std::string("\"") + key + "\" is not a 32-bit number");
        *out = object[key].GetInt();
        return true;
    }

    // An absent key passes and leaves *out as the caller made it. Callers that need a GUID have to
    // check for the key themselves.
    bool Guid(const Value& object, const char* key, WadGuid* out) {
        if (!object.HasMember(key)) return true;
        if (!object[key].IsString() || !ParseGuid(object[key].GetString(), out))
            return Fail(std::string("\"") + key + "\" is not a GUID text");
        return true;
    }

    // Whole numbers are accepted too. The value is read as a double and narrowed to float, so long
    // decimals are rounded.
    bool Number(const Value& object, const char* key, float* out) {
        if (!object.HasMember(key)) return true;
        if (!object[key].IsNumber()) return Fail(std::string("\"") + key + "\" is not a number");
        *out = static_cast<float>(object[key].GetDouble());
        return true;
    }

    // A fact value: {"symbol": text}, {"number": x}, {"int": n} or {"bool": true/false}.
    bool BanterValue(const Value& v, int64_t* out) {
        // The first key present with the right type wins, and a key of the wrong type is passed
        // over in favour of the next. An "int" is scaled by 2048, so 3 becomes 6144; widening to
        // 64 bits first keeps large values from overflowing. Booleans are stored as the symbols
        // "True" and "False".
        if (v.HasMember("symbol") && v["symbol"].IsString())
            *out = BanterValue_Symbol(v["symbol"].GetString());
        else if (v.HasMember("number") && v["number"].IsNumber())
            *out = BanterValue_Number(v["number"].GetDouble());
        else if (v.HasMember("int") && v["int"].IsInt())
            *out = static_cast<int64_t>(v["int"].GetInt()) * 2048;
        else if (v.HasMember("bool") && v["bool"].IsBool())
            *out = BanterValue_Symbol(v["bool"].IsTrue() ? "True" : "False");
        else
            return Fail("a banter fact value needs \"symbol\", \"number\", \"int\" or \"bool\"");
        return true;
    }

    // {"bank", "groups": [{"concept", "rules": [{"id", "bonus", "followUp", "lines": [{"voice",
    //  "speaker", "skippable", "delay"}], "observer" / "target" / "source" / "general": [{"fact",
    //  "op", value}], "responses": [{"fact", value, "lifetime"}]}]}]}
    bool BanterRules(const Value& v, BanterChunkDesc* out) {
        // Groups are appended to *out as they are completed, so a failure can leave some behind.
        // Part reads into a local chunk and drops it on failure, which keeps half-read rules out
        // of the package.
        if (!v.IsObject() || !String(v, "bank", &out->bank) || !v.HasMember("groups") ||
            !v["groups"].IsArray())
            return Fail("\"banterRules\" needs a \"bank\" and \"groups\"");
        for (const Value& g : v["groups"].GetArray()) {
            BanterGroupDesc group;
            std::string concept_;
            if (!g.IsObject() || !String(g, "concept", &concept_) || !g.HasMember("rules") ||
                !g["rules"].IsArray())
                return Fail("a banter group needs a \"concept\" and \"rules\"");
            // Concepts, rule ids, facts, voices and speakers are handed on as 64-bit name hashes,
            // not as text.
            group.conceptHash = NameHash64(concept_);
            for (const Value& r : g["rules"].GetArray()) {
                BanterRuleDesc rule;
                std::string id, followUp;
                uint32_t bonus = 0;
                // The bonus is compared before it is cast to 8 bits; otherwise 256 would turn into
                // 0 unnoticed.
                if (!r.IsObject() || !String(r, "id", &id) || !String(r, "followUp", &followUp, false) ||
                    !U32(r, "bonus", &bonus, false) || bonus > 255)
                    return Fail("a banter rule needs an \"id\" (and a bonus of 0-255)");
                rule.id = NameHash64(id);
                // A rule without a follow-up gets 0 in place of a hash.
                rule.followUp = followUp.empty() ? 0 : NameHash64(followUp);
                rule.bonus = static_cast<uint8_t>(bonus);
                // Lines are optional, and a value that is not an array counts as none.
                if (r.HasMember("lines") && r["lines"].IsArray())
                    for (const Value& l : r["lines"].GetArray()) {
                        BanterLineDesc line;
                        std::string voice, speaker;
                        if (!l.IsObject() || !String(l, "voice", &voice) || !String(l, "speaker", &speaker) ||
                            !Number(l, "delay", &line.delay))
                            return Fail("a banter line needs a \"voice\" and a \"speaker\"");
                        line.voiceEvent = NameHash64(voice);
                        line.speaker = NameHash64(speaker);
                        // Needs a literal true; an absent key or any other value gives 0.
                        line.skippable = l.HasMember("skippable") && l["skippable"].IsTrue() ? 1 : 0;
                        rule.lines.push_back(line);
                    }
                // Pairs each key with the list it fills, so one loop reads all four kinds of
                // criteria. The pointers lead into `rule`, which therefore must not be moved
                // before the loop is done.
                const std::pair<const char*, std::vector<BanterCriterionDesc>*> lists[] = {
                    {"observer", &rule.observer},
                    {"target", &rule.target},
                    {"source", &rule.source},
                    {"general", &rule.general}};
                for (const auto& [key, list] : lists) {
                    if (!r.HasMember(key)) continue;
                    if (!r[key].IsArray()) return Fail(std::string("\"") + key + "\" is not an array");
                    for (const Value& c : r[key].GetArray()) {
                        BanterCriterionDesc criterion;
                        std::string fact;
                        // "op" is kept as text and not compared with known operators here.
                        if (!c.IsObject() || !String(c, "fact", &fact) || !String(c, "op", &criterion.op) ||
                            !BanterValue(c, &criterion.value))
                            return Fail("a banter criterion needs a \"fact\", an \"op\" and a value");
                        criterion.name = NameHash64(fact);
                        list->push_back(criterion);
                    }
                }
                if (r.HasMember("responses") && r["responses"].IsArray())
                    for (const Value& f : r["responses"].GetArray()) {
                        BanterResponseDesc response;
                        std::string fact;
                        if (!f.IsObject() || !String(f, "fact", &fact) || !BanterValue(f, &response.value))
                            return Fail("a banter response needs a \"fact\" and a value");
                        response.name = NameHash64(fact);
                        // Without a numeric "lifetime" the response keeps its descriptor's
                        // default.
                        if (f.HasMember("lifetime") && f["lifetime"].IsNumber())
                            response.lifetime = f["lifetime"].GetDouble();
                        rule.responses.push_back(response);
                    }
                // Moved into the group after its lines, criteria and responses are all read.
                group.rules.push_back(std::move(rule));
            }
            out->groups.push_back(std::move(group));
        }
        return true;
    }

    // [{"ms", "label"}]: inside the event's tone, labels of at most 63 characters.
    bool Markers(const Value& v, SoundBankEventDesc* event) {
        // Needs event->milliseconds to be final, because marker times are checked against it.
        // SoundBank therefore reads "ms" before it calls this.
        if (!v.IsArray()) return Fail("\"markers\" is not an array");
        for (const Value& m : v.GetArray()) {
            std::string label;
            if (!m.IsObject() || !m.HasMember("ms") || !m["ms"].IsUint() || !String(m, "label", &label))
                return Fail("a marker needs an unsigned \"ms\" and a \"label\"");
            // The end itself is outside: in a tone of 1000 ms, a marker at 999 passes and one at
            // 1000 is refused.
            if (m["ms"].GetUint() >= event->milliseconds) return Fail("a marker lies past its event's tone");
            // The length counts bytes, so characters outside ASCII use up more than one of the 63.
            if (label.empty() || label.size() > 63)
                return Fail("a marker label is empty or above 63 characters");
            event->markers.emplace_back(m["ms"].GetUint(), label);
        }
        return true;
    }

    // {"id", "localized", "events": [{"name", "gain", "tone", "ms", "loop", "gainParameter", "markers"}],
    //  "parameters": [{"name", "default", "gainPerUnit"}]}
    bool SoundBank(const Value& v, SoundBankDesc* out) {
        // The id is the one required key. Events, parameters, aux busses and the file name may all
        // be left out, which gives a bank with empty lists.
        if (!v.IsObject() || !v.HasMember("id") || !v["id"].IsUint())
            return Fail("\"soundBank\" needs an unsigned \"id\"");
        out->bankId = v["id"].GetUint();
        // An absent key, or anything but a literal true, means not localized.
        out->localized = v.HasMember("localized") && v["localized"].IsTrue();
        if (!String(v, "file", &out->file, false)) return Fail("\"file\" is not a name");
        if (out->file.size() > 55) return Fail("\"file\" is longer than 55 characters");
        if (v.HasMember("events")) {
            if (!v["events"].IsArray()) return Fail("\"events\" is not an array");
            for (const Value& e : v["events"].GetArray()) {
                SoundBankEventDesc event;
                // Gain, tone and gain parameter are optional and keep the event descriptor's
                // defaults; the name is required.
                if (!e.IsObject() || !String(e, "name", &event.name) || !Number(e, "gain", &event.gain) ||
                    !Number(e, "tone", &event.toneHz) ||
                    !String(e, "gainParameter", &event.gainParameter, false))
                    return Fail("a sound-bank event needs a \"name\" and numbers");
                if (e.HasMember("ms")) {
                    // At most one minute. The type is tested first because GetUint may be called
                    // only on a value that holds an unsigned number.
                    if (!e["ms"].IsUint() || e["ms"].GetUint() > 60000) return Fail("\"ms\" is not 0-60000");
                    event.milliseconds = e["ms"].GetUint();
                }
                if (e.HasMember("loop")) {
                    if (!e["loop"].IsBool()) return Fail("\"loop\" is not true or false");
                    event.loops = e["loop"].GetBool();
                }
                // Comes after "ms" so that the markers are checked against this event's length and
                // not the default one. Markers has stored its own message, so nothing is added
                // here.
                if (e.HasMember("markers") && !Markers(e["markers"], &event)) return false;
                out->events.push_back(event);
            }
        }
        if (v.HasMember("parameters")) {
            if (!v["parameters"].IsArray()) return Fail("\"parameters\" is not an array");
            for (const Value& p : v["parameters"].GetArray()) {
                SoundBankParameterDesc parameter;
                // Both numbers are optional, so a parameter can be given by name alone.
                if (!p.IsObject() || !String(p, "name", &parameter.name) ||
                    !Number(p, "default", &parameter.defaultValue) ||
                    !Number(p, "gainPerUnit", &parameter.gainPerUnit))
                    return Fail("a sound-bank parameter needs a \"name\" and numbers");
                out->parameters.push_back(parameter);
            }
        }
        // A plain list of names, kept in the order given.
        if (v.HasMember("auxBusses")) {
            if (!v["auxBusses"].IsArray()) return Fail("\"auxBusses\" is not an array");
            for (const Value& b : v["auxBusses"].GetArray()) {
                if (!b.IsString()) return Fail("an aux bus is not a name");
                out->auxBusses.emplace_back(b.GetString());
            }
        }
        return true;
    }

    // An optional number with an upper limit, which lets callers narrow the result without losing
    // bits. *out must hold the default beforehand, and that default is compared with the limit
    // too.
    bool Small(const Value& object, const char* key, uint32_t limit, uint32_t* out) {
        if (!U32(object, key, out, false)) return false;
        if (*out > limit) return Fail(std::string("\"") + key + "\" is above " + std::to_string(limit));
        return true;
    }

    // {"file" (the GUID text naming the target), "follow", "border", "clearMethod", "clearFade",
    //  "depth", "sortId", "count", "width", "height", "size": [x, y, z],
    //  "targets": [{"format", "colour": [r, g, b], "alpha"}]}
    bool CustomTarget(const Value& v, CustomTargetRecordDesc* out) {
        if (!v.IsObject()) return Fail("\"customTarget\" is not an object");
        // Defaults for keys that are absent: one target of 64 by 64, with the other fields 0. They
        // are 32-bit so that Small can range-check them before the casts below.
        uint32_t follow = 0, clearMethod = 0, sortId = 0, count = 1, width = 64, height = 64;
        if (!String(v, "file", &out->file) || !Small(v, "follow", 255, &follow) ||
            !Number(v, "border", &out->border) || !Small(v, "clearMethod", 255, &clearMethod) ||
            !Number(v, "clearFade", &out->clearFade) || !Small(v, "sortId", 127, &sortId) ||
            !Small(v, "count", 8, &count) || !Small(v, "width", 0x7FFF, &width) ||
            !Small(v, "height", 0x7FFF, &height))
            return false;
        // Parsed just to check the text; the record is built from the text in out->file, and this
        // value is dropped.
        WadGuid named;
        if (!ParseGuid(out->file, &named)) return Fail("\"file\" is not a GUID text");
        if (v.HasMember("depth")) {
            if (!v["depth"].IsBool()) return Fail("\"depth\" is not true or false");
            out->depth = v["depth"].GetBool();
        }
        out->follow = static_cast<uint8_t>(follow);
        out->clearMethod = static_cast<uint8_t>(clearMethod);
        // The limits above fit the signed fields: 127 is the largest int8_t and 0x7FFF the largest
        // int16_t, so none of these casts can turn negative.
        out->sortId = static_cast<int8_t>(sortId);
        out->count = static_cast<int8_t>(count);
        out->width = static_cast<int16_t>(width);
        out->height = static_cast<int16_t>(height);
        // Reads a list of exactly n numbers into dst; an absent key leaves the defaults. If an
        // entry is bad, the ones before it are already stored, which does no harm as the caller
        // gives up the record.
        auto floats = [&](const Value& o, const char* key, float* dst, uint32_t n) {
            if (!o.HasMember(key)) return true;
            if (!o[key].IsArray() || o[key].Size() != n)
                return Fail(std::string("\"") + key + "\" is not a list of " + std::to_string(n) +
                            " numbers");
            for (uint32_t i = 0; i < n; ++i) {
                if (!o[key][i].IsNumber()) return Fail(std::string("\"") + key + "\" holds a non-number");
                dst[i] = o[key][i].GetFloat();
            }
            return true;
        };
        if (!floats(v, "size", out->size, 3)) return false;
        if (v.HasMember("targets")) {
            // The limit of 8 also bounds `i`, which indexes out->targets below without a check of
            // its own.
            if (!v["targets"].IsArray() || v["targets"].Size() > 8)
                return Fail("\"targets\" is not a list of 8 at most");
            uint32_t i = 0;
            for (const Value& t : v["targets"].GetArray()) {
                if (!t.IsObject()) return Fail("a custom target's colour target is not an object");
                // Entries fill the slots in order from 0; slots beyond the list keep their
                // defaults.
                CustomTargetColourDesc& d = out->targets[i++];
                uint32_t format = 0;
                if (!Small(t, "format", 255, &format) || !floats(t, "colour", d.colour, 3) ||
                    !Number(t, "alpha", &d.alpha))
                    return false;
                d.format = static_cast<uint8_t>(format);
            }
        }
        return true;
    }

    // {"name", "flags", "feature", "textureByte", "target", "targets": [GUID],
    //  "parameters": [{"name", "type", "conversion", "size", "offset", "scale"}],
    //  "bindings": [{"kind", "index", "record", "parameter", "class", "uvSet", "scale"}],
    //  "variants": [{"slot", "key"}],
    //  "constants": [numbers]}
    // The shaders of a manifest relative to the description.
    bool Manifest(const std::string& manifest, std::vector<tools::ManifestShader>* shaders) {
        // Shared by ShaderRecordPart and ReadShaders. The file is read whole on each call, so each
        // part that names a manifest parses it again. The reader's own reason is reported behind
        // the manifest's name.
        std::ifstream in(baseDir + "/" + manifest, std::ios::binary);
        if (!in) return Fail("cannot read \"" + manifest + "\"");
        std::stringstream text;
        text << in.rdbuf();
        std::string why;
        return tools::ReadShaderManifest(text.str(), shaders, &why) || Fail(manifest + ": " + why);
    }

    // A material's shader record (server 10, kind 1) from a manifest entry: {"manifest", "file",
    // "stage" ("cs"|"ps"|"vs"|"gs"), "variant", "pass", "features"}; pass and features default to
    // the manifest's.
    bool ShaderRecordPart(const Value& v, ByteVector* out) {
        if (!v.IsObject()) return Fail("\"shaderRecord\" is not an object");
        std::string manifest, file, stage;
        if (!String(v, "manifest", &manifest) || !String(v, "file", &file) || !String(v, "stage", &stage))
            return false;
        // The position in this list is the stage number that manifest entries are compared with:
        // cs 0, ps 1, vs 2, gs 3. Reordering it would pick the wrong shaders.
        static const char* const kStages[] = {"cs", "ps", "vs", "gs"};
        int stageIndex = -1;
        for (int i = 0; i < 4; ++i)
            if (stage == kStages[i]) stageIndex = i;
        if (stageIndex < 0) return Fail("\"stage\" is not one of cs, ps, vs, gs");
        // Variant 0 is taken when the description names none.
        uint32_t variant = 0;
        if (!U32(v, "variant", &variant, false)) return false;
        std::vector<tools::ManifestShader> shaders;
        if (!Manifest(manifest, &shaders)) return false;
        // The first entry that matches file, stage and variant is used, and the search ends there.
        for (const tools::ManifestShader& shader : shaders) {
            if (shader.file != file || shader.stage != stageIndex || shader.variant != variant) continue;
            // Starts from the manifest's values and lets the description replace them, as U32
            // leaves a value alone when its key is absent.
            uint32_t pass = shader.pass, features = shader.features;
            if (!U32(v, "pass", &pass, false) || !U32(v, "features", &features, false)) return false;
            // Checked after the override, so it covers a pass from either source before the cast
            // to 8 bits.
            if (pass > 0xFF) return Fail("\"pass\" is more than 8 bits");
            // 0x1000A holds the server in the low half and the kind in the high half: 10 | 1 <<
            // 16. DcRecord and ScriptRecord build their first words the same way.
            const std::vector<uint8_t> record = tools::ShaderRecordData(
                0x1000Au, features, stageIndex, static_cast<uint8_t>(pass), shader.bytecode);
            out->insert(out->end(), record.begin(), record.end());
            return true;
        }
        return Fail("the manifest has no " + stage + " shader of \"" + file + "\"");
    }

    bool Material(const Value& v, MaterialRecordDesc* out) {
        if (!v.IsObject()) return Fail("\"material\" is not an object");
        uint32_t textureByte = 0;
        // Each of these is optional, so an empty object is a valid material made of the
        // descriptor's defaults.
        if (!String(v, "name", &out->name, false) || !U32(v, "flags", &out->flags, false) ||
            !U32(v, "feature", &out->feature, false) || !Small(v, "textureByte", 255, &textureByte) ||
            !Guid(v, "target", &out->target))
            return false;
        out->textureByte = static_cast<uint8_t>(textureByte);
        if (v.HasMember("targets")) {
            if (!v["targets"].IsArray() || v["targets"].Size() > 8)
                return Fail("\"targets\" is not a list of 8 at most");
            uint32_t i = 0;
            // The size check above keeps `i` below 8. Each GUID goes to the slot of its position,
            // and later slots keep their defaults.
            for (const Value& g : v["targets"].GetArray())
                if (!g.IsString() || !ParseGuid(g.GetString(), &out->targets[i++]))
                    return Fail("a material target is not a GUID text");
        }
        // Runs `each` over an optional array of objects. The callback stores its own message and
        // returns false to stop the walk; an absent key counts as success.
        auto list = [&](const char* key, auto&& each) {
            if (!v.HasMember(key)) return true;
            if (!v[key].IsArray()) return Fail(std::string("\"") + key + "\" is not an array");
            for (const Value& e : v[key].GetArray()) {
                if (!e.IsObject()) return Fail(std::string("an entry of \"") + key + "\" is not an object");
                if (!each(e)) return false; // each says what is wrong
            }
            return true;
        };
        // The lists are read in this order, and && stops at the first that fails, so its message
        // is the one reported.
        const bool listed =
            list("parameters",
                 [&](const Value& e) {
                     MaterialParameterDesc p;
                     // An entry with just a name gets type 1, size 4, conversion 0 and offset 0.
                     // Type and conversion are held to 15, while the stored size may use a full
                     // byte.
                     uint32_t type = 1, conversion = 0, size = 4, offset = 0;
                     if (!String(e, "name", &p.name) || !Small(e, "type", 15, &type) ||
                         !Small(e, "conversion", 15, &conversion) || !Small(e, "size", 255, &size) ||
                         !Small(e, "offset", 0xFFFF, &offset) || !Number(e, "scale", &p.scale))
                         return false;
                     p.entryType = static_cast<uint8_t>(type);
                     p.conversion = static_cast<uint8_t>(conversion);
                     p.storedSize = static_cast<uint8_t>(size);
                     p.offset = static_cast<uint16_t>(offset);
                     out->parameters.push_back(p);
                     return true;
                 }) &&
            list("bindings",
                 [&](const Value& e) {
                     MaterialBindingDesc t;
                     // These write straight into the descriptor, so its own initial values are the
                     // defaults and also have to lie within the limits.
                     if (!Small(e, "kind", 7, &t.kind) || !U32(e, "index", &t.index, false) ||
                         !U32(e, "record", &t.record, false) ||
                         !Small(e, "parameter", 0x1FFF, &t.parameter) ||
                         !Small(e, "class", 255, &t.lodClass) || !Number(e, "scale", &t.scale))
                         return false;
                     if (e.HasMember("uvSet")) {
                         // Read apart from the others because Small handles unsigned numbers and
                         // -1 is a legal value here.
                         if (!e["uvSet"].IsInt() || e["uvSet"].GetInt() < -1 || e["uvSet"].GetInt() > 127)
                             return Fail("\"uvSet\" is not -1 (none) or a set 0-127");
                         t.uvSet = e["uvSet"].GetInt();
                     }
                     out->bindings.push_back(t);
                     return true;
                 }) &&
            list("variants", [&](const Value& e) {
                MaterialVariantDesc variant;
                uint32_t slot = 0;
                if (!Small(e, "slot", 0xFFFF, &slot)) return false;
                // The type is tested before the value is fetched, because GetUint64 may be called
                // only on a number that fits. An absent key gives 0.
                if (e.HasMember("key") && !e["key"].IsUint64())
                    return Fail("\"key\" is not an unsigned 64-bit number");
                variant.slot = static_cast<uint16_t>(slot);
                variant.key = e.HasMember("key") ? e["key"].GetUint64() : 0;
                out->variants.push_back(variant);
                return true;
            });
        if (!listed) return false;
        // Constants are appended as floats in the order given, so a number's place in the list is
        // its place in the record.
        if (v.HasMember("constants")) {
            if (!v["constants"].IsArray()) return Fail("\"constants\" is not an array");
            for (const Value& c : v["constants"].GetArray()) {
                if (!c.IsNumber()) return Fail("a material constant is not a number");
                out->constants.push_back(static_cast<float>(c.GetDouble()));
            }
        }
        return true;
    }

    // Appends the bytes of one part to *out. The keys are tried in the order below and the first
    // one present decides the kind, so an object with both "hex" and "text" is read as hex. Some
    // kinds take a modifier, such as "nul" beside "text". Since everything is appended, the offset
    // of a part is the size of *out when its turn comes.
    bool Part(const Value& part, ByteVector* out) {
        if (!part.IsObject()) return Fail("a bytes part is not an object");
        if (part.HasMember("hex")) {
            if (!part["hex"].IsString()) return Fail("\"hex\" is not a string");
            const std::string hex = part["hex"].GetString();
            // Two digits make one byte, with no separators: "0aff" gives 0x0A and 0xFF.
            if (hex.size() % 2 != 0) return Fail("\"hex\" has an odd number of digits");
            for (size_t i = 0; i < hex.size(); i += 2) {
                unsigned value = 0;
                // The width in %2x stops the scan after two characters, so it does not run on into
                // the next pair.
                if (std::sscanf(hex.c_str() + i, "%2x", &value) != 1)
                    return Fail("\"hex\" holds a non-digit");
                out->push_back(static_cast<uint8_t>(value));
            }
        } else if (part.HasMember("text")) {
            if (!part["text"].IsString()) return Fail("\"text\" is not a string");
            // Built from a C string, so the text ends at its first zero character. Use "nul" for a
            // terminator and "hex" or "zeros" for zeros in the middle.
            const std::string text = part["text"].GetString();
            out->insert(out->end(), text.begin(), text.end());
            if (part.HasMember("nul") && part["nul"].IsTrue()) out->push_back(0);
        } else if (part.HasMember("u32")) {
            if (!part["u32"].IsArray()) return Fail("\"u32\" is not an array");
            for (const Value& v : part["u32"].GetArray()) {
                if (!v.IsUint()) return Fail("\"u32\" holds a value that is not an unsigned 32-bit number");
                // Values are appended without padding; put an "align" part in front where the
                // format needs a boundary.
                Put32(out, v.GetUint());
            }
        } else if (part.HasMember("u64")) {
            if (!part["u64"].IsArray()) return Fail("\"u64\" is not an array");
            for (const Value& v : part["u64"].GetArray()) {
                if (!v.IsUint64()) return Fail("\"u64\" holds a value that is not an unsigned 64-bit number");
                Put64(out, v.GetUint64());
            }
        } else if (part.HasMember("f32")) {
            if (!part["f32"].IsArray()) return Fail("\"f32\" is not an array");
            for (const Value& v : part["f32"].GetArray()) {
                if (!v.IsNumber()) return Fail("\"f32\" holds a value that is not a number");
                PutF32(out, static_cast<float>(v.GetDouble()));
            }
        } else if (part.HasMember("zeros")) {
            if (!part["zeros"].IsUint()) return Fail("\"zeros\" is not a count");
            // Appends that many zero bytes: {"zeros": 12} on 20 bytes makes 32.
            out->resize(out->size() + part["zeros"].GetUint(), 0);
        } else if (part.HasMember("i32")) {
            if (!part["i32"].IsArray()) return Fail("\"i32\" is not an array");
            for (const Value& v : part["i32"].GetArray()) {
                if (!v.IsInt()) return Fail("\"i32\" holds a value that is not a 32-bit number");
                // The cast keeps the bit pattern of negative values, so -1 is handed on as
                // 0xFFFFFFFF.
                Put32(out, static_cast<uint32_t>(v.GetInt()));
            }
        } else if (part.HasMember("u16")) {
            if (!part["u16"].IsArray()) return Fail("\"u16\" is not an array");
            for (const Value& v : part["u16"].GetArray()) {
                // Refused instead of cut: without the check 65536 would be written as 0.
                if (!v.IsUint() || v.GetUint() > 0xFFFF) return Fail("\"u16\" holds a value over 16 bits");
                Put16(out, static_cast<uint16_t>(v.GetUint()));
            }
        } else if (part.HasMember("hash")) {
            if (!part["hash"].IsString()) return Fail("\"hash\" is not a name");
            Put64(out, NameHash64(part["hash"].GetString()));
        } else if (part.HasMember("hashExact")) {
            if (!part["hashExact"].IsString()) return Fail("\"hashExact\" is not a name");
            // Takes eight bytes like "hash" but goes through StringHash64 in place of NameHash64,
            // so the two keys cannot be exchanged for one another.
            Put64(out, StringHash64(part["hashExact"].GetString()));
        } else if (part.HasMember("hash32")) {
            // The 32-bit name hash level-script code keys its variables and natives by.
            if (!part["hash32"].IsString()) return Fail("\"hash32\" is not a name");
            Put32(out, StringHash32NoCase(part["hash32"].GetString()));
        } else if (part.HasMember("soundBank")) {
            // Parsed into a local descriptor first, so nothing is appended to *out unless the
            // whole bank was read.
            SoundBankDesc bank;
            if (!SoundBank(part["soundBank"], &bank)) return false;
            const ByteVector record = SoundBankRecordBytes(bank);
            out->insert(out->end(), record.begin(), record.end());
        } else if (part.HasMember("banterRules")) {
            BanterChunkDesc chunk;
            if (!BanterRules(part["banterRules"], &chunk)) return false;
            const std::vector<uint8_t> bytes = BanterRuleChunk_Build(chunk);
            out->insert(out->end(), bytes.begin(), bytes.end());
        } else if (part.HasMember("animRecord")) {
            std::vector<uint8_t> record;
            // The text picks one of the sample records known to SampleAnimationRecord; a name it
            // does not know fails here.
            if (!part["animRecord"].IsString() ||
                !tools::anim::SampleAnimationRecord(part["animRecord"].GetString(), &record))
                return Fail("\"animRecord\" names no sample animation record");
            out->insert(out->end(), record.begin(), record.end());
        } else if (part.HasMember("shaderRecord")) {
            if (!ShaderRecordPart(part["shaderRecord"], out)) return false;
        } else if (part.HasMember("material")) {
            MaterialRecordDesc material;
            if (!Material(part["material"], &material)) return false;
            const ByteVector record = MaterialRecordBytes(material);
            out->insert(out->end(), record.begin(), record.end());
        } else if (part.HasMember("customTarget")) {
            CustomTargetRecordDesc target;
            if (!CustomTarget(part["customTarget"], &target)) return false;
            const ByteVector record = CustomTargetRecordBytes(target);
            out->insert(out->end(), record.begin(), record.end());
        } else if (part.HasMember("model") || part.HasMember("staticMesh")) {
            // One of a sample model's or static mesh set's records, from a mesh description
            // relative to this one.
            const bool isStatic = part.HasMember("staticMesh");
            const char* key = isStatic ? "staticMesh" : "model";
            const Value& m = part[key];
            if (!m.IsObject() || !m.HasMember("mesh") || !m["mesh"].IsString() || !m.HasMember("record") ||
                !m["record"].IsString())
                return Fail(std::string("\"") + key + "\" needs \"mesh\" and \"record\"");
            // Relative to the description's directory, not to the directory the tool was started
            // in.
            const std::string path = baseDir + "/" + m["mesh"].GetString();
            std::ifstream file(path, std::ios::binary);
            if (!file) return Fail("cannot read " + path);
            std::stringstream text;
            text << file.rdbuf();
            tools::mesh::MeshDesc mesh;
            std::string why;
            // The mesh parser's reason is passed on behind the path, because the chunk number
            // alone would not show which file is wrong.
            if (!tools::mesh::ParseMeshDesc(text.str(), &mesh, &why)) return Fail(path + ": " + why);
            // The default depends on the kind, and "flags" replaces it whole: "flags": 1 on a
            // static mesh gives 1 and not 0x81.
            uint32_t flags = isStatic ? 0x80u : 0u;
            if (m.HasMember("flags")) {
                if (!m["flags"].IsUint()) return Fail(std::string("\"") + key + "\" flags are not a number");
                flags = m["flags"].GetUint();
            }
            tools::model::ModelRecords records;
            // Checked before any placement is read, because no joints move a static set.
            if (isStatic && mesh.Skinned())
                return Fail("a \"staticMesh\" mesh weighs joints: static sets are rigid");
            if (isStatic) {
                // Placements as [x, y, z] each; the group is the showing context's id path.
                tools::model::StaticMeshPlacement placement;
                placement.partFlags = flags;
                // At least one placement is needed, and 1,024 is the upper limit for a part.
                if (!m.HasMember("at") || !m["at"].IsArray() || m["at"].Size() == 0 || m["at"].Size() > 1024)
                    return Fail("\"staticMesh\" needs \"at\": 1 to 1,024 placements");
                for (const Value& at : m["at"].GetArray()) {
                    if (!at.IsArray() || at.Size() != 3)
                        return Fail("a \"staticMesh\" placement is not [x, y, z]");
                    std::array<float, 3> t{};
                    for (rapidjson::SizeType k = 0; k < 3; ++k) {
                        if (!at[k].IsNumber()) return Fail("a \"staticMesh\" placement is not [x, y, z]");
                        t[k] = at[k].GetFloat();
                    }
                    placement.translations.push_back(t);
                }
                if (m.HasMember("group")) {
                    // An empty list is accepted and hashed as no bytes. Without "group" the key
                    // keeps the placement's default.
                    if (!m["group"].IsArray() || m["group"].Size() > kGuidListCapacity)
                        return Fail("\"staticMesh\" group is not a list of GUIDs");
                    std::vector<::Guid> ids;
                    for (const Value& g : m["group"].GetArray()) {
                        ::Guid id{};
                        if (!g.IsString() || !Guid_FromString(&id, g.GetString()))
                            return Fail("\"staticMesh\" group is not a list of GUIDs");
                        ids.push_back(id);
                    }
                    // Hashes the ids' raw bytes as one block, so their order matters: [A, B] and
                    // [B, A] give different keys.
                    placement.groupKey = BytesHash64(ids.data(), ids.size() * sizeof(::Guid));
                }
                records = tools::model::BuildStaticMeshRecords(mesh, placement);
            } else {
                // "skin": [low, high], the heights joint 1 takes over between.
                tools::model::SkinDesc skin;
                // "skin" weighs a mesh that has no weights of its own. Having both would leave two
                // answers to which joint moves a vertex, hence the refusal.
                const bool skinned = m.HasMember("skin");
                if (skinned && mesh.Skinned())
                    return Fail("a model's \"skin\" is given for a mesh that weighs its own joints");
                if (skinned) {
                    const Value& k = m["skin"];
                    // Equal heights are allowed. Writing the test as a negated <= also refuses
                    // values that cannot be ordered.
                    if (!k.IsArray() || k.Size() != 2 || !k[0].IsNumber() || !k[1].IsNumber() ||
                        !(k[0].GetFloat() <= k[1].GetFloat()))
                        return Fail("a model's \"skin\" is not [low, high] with low <= high");
                    skin.low = k[0].GetFloat();
                    skin.high = k[1].GetFloat();
                }
                // "layers": the layer mask of the model's draw items (1, the main view's, by default).
                uint64_t layers = 1;
                if (m.HasMember("layers")) {
                    // Read as a 32-bit number, so a description can name the lower 32 layers of
                    // the 64-bit mask. An empty mask is refused.
                    if (!m["layers"].IsUint() || m["layers"].GetUint() == 0)
                        return Fail("a model's \"layers\" is not a nonzero number");
                    layers = m["layers"].GetUint();
                }
                // A null skin tells the builder that the description gave none; the mesh may still
                // carry weights.
                records = tools::model::BuildModelRecords(mesh, flags, skinned ? &skin : nullptr, layers);
            }
            // All three records are built each time and one is kept. A package that needs all
            // three repeats the part with the same mesh, flags and placements or skin, so that its
            // records agree.
            const std::string which = m["record"].GetString();
            const std::vector<uint8_t>* chosen = which == "geometry"    ? &records.geometry
                                                 : which == "data"      ? &records.data
                                                 : which == "component" ? &records.component
                                                                        : nullptr;
            if (chosen == nullptr)
                return Fail(std::string("\"") + key +
                            "\" records are \"geometry\", \"data\" or \"component\"");
            out->insert(out->end(), chosen->begin(), chosen->end());
        } else if (part.HasMember("glyphTexture")) {
            // {"width", "height", "cell", "characters"}: a font's glyphs in the font's order.
            const Value& g = part["glyphTexture"];
            // The characters are required; width, height and cell fall back to the descriptor's
            // own values.
            if (!g.IsObject() || !g.HasMember("characters") || !g["characters"].IsString())
                return Fail("\"glyphTexture\" needs \"characters\"");
            tools::glyphs::GlyphTextureDesc desc;
            desc.characters = g["characters"].GetString();
            if (!U32(g, "width", &desc.width, false) || !U32(g, "height", &desc.height, false) ||
                !U32(g, "cell", &desc.cellWidth, false))
                return false;
            std::vector<uint8_t> texture;
            std::string why;
            // Whether the glyphs fit the given sizes is left to the builder, whose reason is
            // reported.
            if (!tools::glyphs::BuildGlyphTexture(desc, &texture, &why))
                return Fail("\"glyphTexture\": " + why);
            out->insert(out->end(), texture.begin(), texture.end());
        } else if (part.HasMember("msgsTxt")) {
            // A text source in the asset's own form, relative to the description: the header's
            // counts are taken from it, and the asset ends with its terminator.
            if (!part["msgsTxt"].IsString()) return Fail("\"msgsTxt\" is not a file name");
            const std::string path = baseDir + "/" + part["msgsTxt"].GetString();
            std::ifstream file(path, std::ios::binary);
            if (!file) return Fail("cannot read " + path);
            std::stringstream body;
            body << file.rdbuf();
            const std::string text = MsgsTxt_FromBody(body.str());
            out->insert(out->end(), text.begin(), text.end());
            // The terminator is added here because inserting text.begin() to text.end() leaves out
            // the string's own.
            out->push_back(0);
        } else if (part.HasMember("dcRecord")) {
            if (!DcRecord(part["dcRecord"], out)) return false;
        } else if (part.HasMember("waypointCurve")) {
            if (!WaypointCurve(part["waypointCurve"], out)) return false;
        } else if (part.HasMember("navObstacle")) {
            // {"shape": 0 cylinder, 1 cone, 2 box; "zoneFlags": NoEnemy 1, NoSon 2, NoVarek 4, LeashZone 8}
            const Value& o = part["navObstacle"];
            if (!o.IsObject()) return Fail("\"navObstacle\" is not an object");
            // Both default to 0, a cylinder without flags. Zone flags add up, so 9 is NoEnemy and
            // LeashZone, and 15 has all four set.
            uint32_t shape = 0, zoneFlags = 0;
            if (!Small(o, "shape", 2, &shape) || !Small(o, "zoneFlags", 15, &zoneFlags)) return false;
            const ByteVector record =
                WaypointObstacleRecordBytes(static_cast<uint8_t>(shape), static_cast<uint8_t>(zoneFlags));
            out->insert(out->end(), record.begin(), record.end());
        } else if (part.HasMember("navGraph")) {
            if (!NavGraph(part["navGraph"], out)) return false;
        } else if (part.HasMember("traverseLink")) {
            if (!TraverseLink(part["traverseLink"], out)) return false;
        } else if (part.HasMember("scriptRecord")) {
            if (!ScriptRecord(part["scriptRecord"], out)) return false;
        } else if (part.HasMember("align")) {
            // Pads with zeros up to the next multiple, counted from the start of *out and not of
            // the package: 13 bytes with "align": 8 become 16, and 16 stay 16. Zero is refused
            // because the loop divides by it.
            if (!part["align"].IsUint() || part["align"].GetUint() == 0)
                return Fail("\"align\" is not a count");
            while (out->size() % part["align"].GetUint() != 0) out->push_back(0);
        } else if (part.HasMember("label") || part.HasMember("ptr")) {
            const char* key = part.HasMember("label") ? "label" : "ptr";
            // Labels need somebody to resolve them afterwards. ReadAsset, DcRecord and
            // ScriptRecord do so and set a layout; a plain chunk's bytes have none.
            if (layout == nullptr)
                return Fail(std::string("\"") + key + "\" is only known in an asset's bytes");
            if (!part[key].IsString()) return Fail(std::string("\"") + key + "\" is not a name");
            // Taken before anything is appended, so it is the offset of the next byte, or of the
            // pointer field itself.
            const uint32_t at = static_cast<uint32_t>(out->size());
            if (part.HasMember("label")) {
                // A label adds no bytes. emplace leaves an existing entry in place and reports it,
                // which is how a repeated name is found.
                if (!layout->labels.emplace(part["label"].GetString(), at).second)
                    return Fail(std::string("the label \"") + part["label"].GetString() +
                                "\" is given twice");
            } else {
                // Reserves eight zero bytes and notes where they are. The owner of the layout
                // looks up the label once all parts are read.
                layout->pointers.emplace_back(at, part["ptr"].GetString());
                Put64(out, 0);
            }
        } else {
            return Fail("a bytes part needs \"hex\", \"text\", \"u16\", \"u32\", \"i32\", \"u64\", \"f32\", "
                        "\"hash\", \"hashExact\", \"hash32\", \"zeros\", \"align\", \"soundBank\", \"banterRules\", "
                        "\"animRecord\", \"material\", \"model\", \"staticMesh\", \"glyphTexture\", "
                        "\"msgsTxt\", \"dcRecord\", \"scriptRecord\", \"customTarget\", \"waypointCurve\", "
                        "\"navObstacle\", \"navGraph\", \"traverseLink\", \"label\" or \"ptr\"");
        }
        return true;
    }

    // A waypoint curve record: {"name" (the curve object's name, hashed upper-cased), "radiusScale",
    // "secondScale", "radius": [[x, y] ...], "second": [[x, y] ...]}.
    bool WaypointCurve(const Value& v, ByteVector* out) {
        if (!v.IsObject()) return Fail("\"waypointCurve\" is not an object");
        WaypointCurveDesc curve;
        std::string name;
        if (!String(v, "name", &name, false)) return false;
        // Without a name the curve keeps the descriptor's default hash.
        if (!name.empty()) curve.nameHash = NameHash64(name);
        // Each key is paired with the address of the field it fills, so both scales share one
        // check.
        for (auto [key, scale] :
             {std::pair{"radiusScale", &curve.radiusScale}, std::pair{"secondScale", &curve.secondScale}}) {
            if (!v.HasMember(key)) continue;
            if (!v[key].IsNumber()) return Fail(std::string("\"") + key + "\" is not a number");
            *scale = v[key].GetFloat();
        }
        for (auto [key, points] : {std::pair{"radius", &curve.radius}, std::pair{"second", &curve.second}}) {
            if (!v.HasMember(key)) continue;
            // Each list is limited by itself, so both may hold 65535 points. An absent key leaves
            // its list empty.
            if (!v[key].IsArray() || v[key].Size() > 0xFFFF)
                return Fail(std::string("\"") + key + "\" is not a list of at most 65535 points");
            for (const Value& p : v[key].GetArray()) {
                if (!p.IsArray() || p.Size() != 2 || !p[0].IsNumber() || !p[1].IsNumber())
                    return Fail(std::string("a point of \"") + key + "\" is not [x, y]");
                points->push_back({p[0].GetFloat(), p[1].GetFloat()});
            }
        }
        // Built after both lists are complete, so an error leaves *out unchanged.
        const ByteVector record = WaypointCurveRecordBytes(curve);
        out->insert(out->end(), record.begin(), record.end());
        return true;
    }

    // A traverse link record: {"moveType" (the link type's name in the global record's map),
    // "distance", "height", "xOffset", "forwardCallback", "backwardCallback"}.
    bool TraverseLink(const Value& v, ByteVector* out) {
        if (!v.IsObject()) return Fail("\"traverseLink\" is not an object");
        WaypointTraverseLinkDesc link;
        // Only "moveType" is required. The numbers and both callbacks keep the descriptor's
        // defaults when absent.
        if (!String(v, "moveType", &link.moveType) || !Number(v, "distance", &link.distance) ||
            !Number(v, "height", &link.height) || !Number(v, "xOffset", &link.xOffset) ||
            !String(v, "forwardCallback", &link.forwardCallback, false) ||
            !String(v, "backwardCallback", &link.backwardCallback, false))
            return false;
        const ByteVector record = WaypointTraverseLinkRecordBytes(link);
        out->insert(out->end(), record.begin(), record.end());
        return true;
    }

    // A navigation graph record built with Recast over boxes: {"boxes": [[min x, y, z, max x, y, z]
    // ...] (world coordinates, at most 64), "dynamic": 0 or 1}; the builder's settings otherwise
    // (0.2 m cells, 25 m tiles).
    bool NavGraph(const Value& v, ByteVector* out) {
        if (!v.IsObject()) return Fail("\"navGraph\" is not an object");
        // An empty list is refused, so the builder gets at least one mesh.
        if (!v.HasMember("boxes") || !v["boxes"].IsArray() || v["boxes"].Empty() || v["boxes"].Size() > 64)
            return Fail("\"navGraph\" needs \"boxes\", a list of 1 to 64 boxes");
        NavGraphDesc desc;
        for (const Value& box : v["boxes"].GetArray()) {
            if (!box.IsArray() || box.Size() != 6)
                return Fail("a box of \"navGraph\" is not [min xyz, max xyz]");
            // Minimum corner in 0-2, maximum corner in 3-5.
            std::array<float, 6> f{};
            for (uint32_t i = 0; i < 6; ++i) {
                if (!box[i].IsNumber()) return Fail("a box of \"navGraph\" holds a value that is not a number");
                f[i] = box[i].GetFloat();
            }
            // Each axis needs a real extent: a flat box such as a floor with equal heights is
            // refused, and so are swapped corners.
            if (!(f[0] < f[3] && f[1] < f[4] && f[2] < f[5]))
                return Fail("a box of \"navGraph\" has a minimum that is not below its maximum");
            // Each box becomes a mesh of its own, split into its minimum and maximum corner.
            desc.meshes.push_back(NavBoxMesh({f[0], f[1], f[2]}, {f[3], f[4], f[5]}));
        }
        uint32_t dynamic = 0;
        if (!Small(v, "dynamic", 1, &dynamic)) return false;
        desc.dynamic = int32_t(dynamic);
        NavGraphBuilt built;
        std::string why;
        // Valid boxes can still fail in the builder, and its reason is reported then.
        if (!NavGraph_Build(desc, &built, &why)) return Fail("\"navGraph\": " + why);
        out->insert(out->end(), built.record.begin(), built.record.end());
        return true;
    }

    // A data-component client record: {"server", "kind", "type" (the schema type number), "size"
    // and "align" of the record, "joint" (its placement's joint word, 0 when absent), "data": its
    // default data, whose "ptr" parts become offsets into the data that the record's fixups name}.
    bool DcRecord(const Value& v, ByteVector* out) {
        if (!v.IsObject()) return Fail("\"dcRecord\" is not an object");
        // Server, kind and alignment may be left out, the alignment then being 8. Type and size
        // have no usable default and are required.
        uint32_t server = 0, kind = 0, type = 0, size = 0, align = 8;
        if (!Small(v, "server", 255, &server) || !Small(v, "kind", 255, &kind) || !U32(v, "type", &type) ||
            !U32(v, "size", &size) || !U32(v, "align", &align, false))
            return false;
        // The nested data gets its own labels, counted from the data's start and hidden from the
        // surrounding asset. The outer layout is put back before the result is looked at, so even
        // a failure leaves no pointer to this local behind.
        AssetLayout data;
        AssetLayout* outer = layout;
        layout = &data;
        ByteVector defaults;
        const bool read = Bytes(v, "data", &defaults);
        layout = outer;
        if (!read) return false;
        // Short data is filled up with zeros and longer data is kept: with size 32, 20 bytes grow
        // to 32 and 48 stay 48. The extra room holds what pointers and links lead to, such as GUID
        // texts.
        if (defaults.size() < size) defaults.resize(size, 0);
        ClientRecordFields fields;
        // Server in the low half, kind in the high half: server 10 and kind 1 give 0x1000A. The
        // limit of 255 on each keeps them from overlapping.
        fields.identity = server | kind << 16;
        fields.typeIndex = type;
        fields.dataSize = size;
        fields.dataAlign = align;
        if (v.HasMember("joint")) {
            // The placement's joint word: -1 world-placed, -3 the owner's model root, a joint from 0.
            if (!v["joint"].IsInt() || v["joint"].GetInt() < -3 || v["joint"].GetInt() > 0x7FFF)
                return Fail("\"joint\" is not -3..32767");
            // The cast keeps the low 16 bits, so -1 is stored as 0xFFFF and -3 as 0xFFFD, above
            // the largest joint, 0x7FFF.
            fields.animChannelFirst = static_cast<uint16_t>(v["joint"].GetInt());
        }
        // Runs after the whole data is read, so labels may follow the pointers that name them.
        for (const auto& [field, label] : data.pointers) {
            const auto target = data.labels.find(label);
            if (target == data.labels.end()) return Fail("\"ptr\" names the unknown label \"" + label + "\"");
            // Replaces the eight reserved zeros with the target's offset in the data and lists the
            // field as a fix-up. For a label at 64, the field holds 64.
            Set64(&defaults, field, target->second);
            fields.fixups.push_back(field);
        }
        // "links": [[field label, GUID text label]]: the 4-byte field gets the text's offset and
        // the record lists it among the links the package resolves to clients.
        if (v.HasMember("links")) {
            if (!v["links"].IsArray()) return Fail("\"links\" is not an array");
            for (const Value& l : v["links"].GetArray()) {
                if (!l.IsArray() || l.Size() != 2 || !l[0].IsString() || !l[1].IsString())
                    return Fail("a link is not [field label, text label]");
                // Both names are looked up among the data's labels: the first marks the field to
                // fill, the second the start of the GUID text.
                const auto field = data.labels.find(l[0].GetString());
                const auto text = data.labels.find(l[1].GetString());
                if (field == data.labels.end() || text == data.labels.end())
                    return Fail("a link names an unknown label");
                // All four bytes of the field must exist: in 32 bytes of data a label at 28 passes
                // and one at 29 fails. The size counted is the one after zero-filling.
                if (field->second + 4 > defaults.size()) return Fail("a link field lies past the data");
                // Link fields are four bytes wide, unlike the eight bytes of a "ptr", and are
                // listed apart from the fix-ups.
                Set32(&defaults, field->second, static_cast<uint32_t>(text->second));
                fields.links.push_back(static_cast<uint32_t>(field->second));
            }
        }
        // Moved last, because the pointers and links above still write into it.
        fields.defaults = std::move(defaults);
        const ByteVector record = ClientRecordBytes(fields);
        out->insert(out->end(), record.begin(), record.end());
        return true;
    }

    // A script object's component record (server 5): the 80-byte head {type word (5 | kind << 16),
    // total size, four id words, the class name in 44 bytes, capacity, value, first node, node
    // count, flags} and its data as a packed typed record {type, payload size, fix-up count, head
    // words, alignment; the fix-ups; the payload}, whose "ptr" parts the fix-ups name. Keys:
    // "class", "kind" (2), "type" (-1), "align" (8), "node" (-1), "flags" (0: the object's flags,
    // the packed-data bit always added; 4 keeps its updates off), "data".
    bool ScriptRecord(const Value& v, ByteVector* out) {
        if (!v.IsObject()) return Fail("\"scriptRecord\" is not an object");
        std::string className;
        // Defaults for the optional keys; only "class" and "data" have to be given.
        uint32_t kind = 2, align = 8, flags = 0;
        int32_t type = -1, node = -1;
        if (!String(v, "class", &className) || !U32(v, "kind", &kind, false) ||
            !U32(v, "align", &align, false) || !U32(v, "flags", &flags, false))
            return false;
        // The flags share the head with other 16-bit fields, so a larger value would be cut by the
        // cast below.
        if (flags > 0xFFFF) return Fail("\"flags\" is over 65535");
        if (v.HasMember("type") && !I32(v, "type", &type)) return false;
        if (v.HasMember("node") && !I32(v, "node", &node)) return false;
        // The name's field has 44 bytes, so 43 characters leave room for at least one zero behind
        // it.
        if (className.empty() || className.size() > 43) return Fail("\"class\" needs 1 to 43 characters");
        if (kind > 255) return Fail("\"kind\" is over 255");
        // A power of two shares no bits with the number below it: 16 & 15 is 0, while 24 & 23 is
        // 16 and is refused.
        if (align < 8 || align > 4096 || (align & (align - 1)) != 0)
            return Fail("\"align\" is not a power of two of 8 to 4096");
        if (node < -1 || node > 0x7FFF) return Fail("\"node\" is not -1..32767");
        // Same exchange as in DcRecord: offsets count from the payload's start, and the outer
        // layout returns before any exit.
        AssetLayout data;
        AssetLayout* outer = layout;
        layout = &data;
        ByteVector payload;
        const bool read = Bytes(v, "data", &payload);
        layout = outer;
        if (!read) return false;
        std::vector<uint32_t> fixups;
        // Each pointer field gets its target's payload offset, and its own offset goes into the
        // fix-up list. Fix-ups stay in the order in which the "ptr" parts were read.
        for (const auto& [field, label] : data.pointers) {
            const auto target = data.labels.find(label);
            if (target == data.labels.end()) return Fail("\"ptr\" names the unknown label \"" + label + "\"");
            Set64(&payload, field, target->second);
            fixups.push_back(field);
        }
        // Five words: type, payload size, fix-up count, head words and alignment. It has to match
        // the five Put32 calls below.
        constexpr uint32_t kTypedHeader = 20;
        // Counts the words before the payload. Two fix-ups give (20 + 8) / 4 = 7.
        const uint32_t headWords = (kTypedHeader + 4 * static_cast<uint32_t>(fixups.size())) / 4;
        ByteVector record;
        Put32(&record, 5 | kind << 16);
        Put32(&record, 0); // the total, below
        // Zeroes bytes 8 to 23, the four id words, so that the class name starts at 24.
        record.resize(24, 0);
        record.insert(record.end(), className.begin(), className.end());
        // Fills the name's field up to 24 + 44 = 68. The fields from here to the flags take 12
        // bytes more and complete the 80-byte head.
        record.resize(68, 0);
        Put32(&record, 0);                           // capacity
        Put16(&record, 0);                           // value
        Put16(&record, static_cast<uint16_t>(node)); // first node
        Put16(&record, 0);                           // node count
        // Bit 0 is set whatever the description says, because the data behind the head is packed:
        // "flags": 4 is stored as 5.
        Put16(&record, static_cast<uint16_t>(flags | 1)); // flags: the record's and packed typed data
        // The typed record starts here, directly behind the head at offset 80. A type of -1 is
        // written as 0xFFFFFFFF.
        Put32(&record, static_cast<uint32_t>(type));
        Put32(&record, static_cast<uint32_t>(payload.size()));
        Put32(&record, static_cast<uint32_t>(fixups.size()));
        Put32(&record, headWords);
        Put32(&record, align);
        for (const uint32_t f : fixups) Put32(&record, f);
        record.insert(record.end(), payload.begin(), payload.end());
        // Covers the head, the typed header, the fix-ups and the payload: with two fix-ups and 24
        // payload bytes it is 80 + 20 + 8 + 24 = 132.
        const auto total = static_cast<uint32_t>(record.size());
        // Patched in after the last append, when the size is final and the buffer can no longer
        // move.
        std::memcpy(record.data() + 4, &total, 4);
        out->insert(out->end(), record.begin(), record.end());
        return true;
    }

    // Accepts a single part or an array of parts. DcRecord and ScriptRecord call it for their
    // nested data, so records can hold parts of the same kinds.
    bool Bytes(const Value& object, const char* key, ByteVector* out, bool required = true) {
        if (!object.HasMember(key)) return !required || Fail(std::string("missing \"") + key + "\"");
        const Value& bytes = object[key];
        if (bytes.IsArray()) {
            // Parts are joined in order without gaps. If one fails, the bytes of the earlier parts
            // stay in *out, and callers give up the whole buffer.
            for (const Value& part : bytes.GetArray())
                if (!Part(part, out)) return false;
            return true;
        }
        return Part(bytes, out);
    }
};

bool ReadAsset(Reader& r, const Value& v, tools::Asset* asset) {
    if (!v.IsObject()) return r.Fail("an asset is not an object");
    AssetLayout layout;
    // Points at a local for the time of the Bytes call and is cleared before any return, so
    // "label" and "ptr" work in an asset's bytes and are refused again afterwards.
    r.layout = &layout;
    // Name and bytes are required; without "type" the asset keeps its own default.
    const bool read = r.String(v, "name", &asset->name) && r.I32(v, "type", &asset->type) &&
                      r.Bytes(v, "bytes", &asset->bytes);
    r.layout = nullptr;
    if (!read) return false;
    // Pointers go to the writer as pairs of field and target offset, and the reserved zeros in the
    // bytes stay. This differs from the records, which store the offset in the field itself.
    for (const auto& [field, label] : layout.pointers) {
        const auto target = layout.labels.find(label);
        if (target == layout.labels.end()) return r.Fail("\"ptr\" names the unknown label \"" + label + "\"");
        asset->pointers.emplace_back(field, target->second);
    }
    // Numeric pairs for bytes given without labels. They are added behind the pairs from "ptr"
    // parts, and both kinds may be used in one asset.
    if (v.HasMember("pointers")) {
        if (!v["pointers"].IsArray()) return r.Fail("\"pointers\" is not an array");
        for (const Value& p : v["pointers"].GetArray()) {
            if (!p.IsArray() || p.Size() != 2 || !p[0].IsUint() || !p[1].IsUint())
                return r.Fail("a pointer is not [field offset, target offset]");
            asset->pointers.emplace_back(p[0].GetUint(), p[1].GetUint());
        }
    }
    // Links lead to other assets, so the target is a name and is handed to the writer unresolved.
    if (v.HasMember("links")) {
        if (!v["links"].IsArray()) return r.Fail("\"links\" is not an array");
        for (const Value& l : v["links"].GetArray()) {
            if (!l.IsArray() || l.Size() != 2 || !l[0].IsUint() || !l[1].IsString())
                return r.Fail("a link is not [field offset, asset name]");
            asset->links.emplace_back(l[0].GetUint(), l[1].GetString());
        }
    }
    return true;
}

// A script record: "path", "module" (a module when present), and the chunk compiled from "source"
// or "sourceFile", or given as "bytes".
bool ReadLuaScript(Reader& r, const Value& c, WadWriter* w, const std::string& name) {
    tools::LuaScriptRecord record;
    if (!r.String(c, "path", &record.path)) return false;
    // The key's presence alone makes the script a module, and its value must then be a string.
    record.isModule = c.HasMember("module");
    if (record.isModule && !r.String(c, "module", &record.module)) return false;
    std::string source;
    // "sourceFile" goes before "source", and "bytes" is read when neither is there.
    if (c.HasMember("sourceFile")) {
        std::string file;
        if (!r.String(c, "sourceFile", &file)) return false;
        // Opened in binary mode so that the compiler gets the file's line endings as they are.
        std::ifstream in(r.baseDir + "/" + file, std::ios::binary);
        if (!in) return r.Fail("cannot read \"" + file + "\"");
        std::stringstream text;
        text << in.rdbuf();
        source = text.str();
    } else if (c.HasMember("source")) {
        if (!r.String(c, "source", &source)) return false;
    } else {
        // A ready chunk is written as given and skips the compiler. No layout is set here, so
        // labels work just inside nested records.
        if (!r.Bytes(c, "bytes", &record.chunk)) return false;
        w->LuaScript(name, record);
        return true;
    }
    std::string error;
    // The chunk name is derived from the script's path, not from the source file's name, so the
    // same source under another path gets another chunk name.
    if (!tools::CompileLuaChunk(source, tools::LuaChunkName(record.path), &record.chunk, &error))
        return r.Fail(error);
    w->LuaScript(name, record);
    return true;
}

// Shader records for the files a "files" list names, from the manifest "manifestFile": each a
// sized blob under the shader's generated name, numbered as shaderbuild numbers its records.
bool ReadShaders(Reader& r, const Value& c, WadWriter* w) {
    std::string manifest;
    if (!r.String(c, "manifestFile", &manifest)) return false;
    if (!c.HasMember("files") || !c["files"].IsArray()) return r.Fail("\"files\" is missing or not an array");
    std::vector<tools::ManifestShader> shaders;
    // The manifest is read once for the whole list of files.
    if (!r.Manifest(manifest, &shaders)) return false;
    for (const Value& file : c["files"].GetArray()) {
        if (!file.IsString()) return r.Fail("a shader file is not a string");
        bool found = false;
        // One file can have several stages and variants, and each match becomes a blob. The index
        // runs over the whole manifest, so a shader's number does not depend on which files are
        // listed: the fifth entry is number 5 either way.
        for (size_t i = 0; i < shaders.size(); ++i) {
            const tools::ManifestShader& shader = shaders[i];
            if (shader.file != file.GetString()) continue;
            found = true;
            w->SizedBlob(tools::ShaderRecordName(shader.file, shader.stage, shader.variant),
                         tools::ShaderRecordData(static_cast<uint32_t>(i + 1), shader.features, shader.stage,
                                                 shader.pass, shader.bytecode));
        }
        // A file without any match is an error, so a misspelt name cannot silently drop its
        // shaders.
        if (!found) return r.Fail(std::string("the manifest has no shader of \"") + file.GetString() + "\"");
    }
    return true;
}

// Reads the fields that the kinds share, then passes the rest to the branch for "kind", which
// calls the writer. Opening and closing kinds are entries of their own, so the nesting follows
// from their order in the description.
bool OneChunk(Reader& r, const Value& c, WadWriter* w) {
    if (!c.IsObject()) return r.Fail("a chunk is not an object");
    std::string kind;
    if (!r.String(c, "kind", &kind)) return false;
    std::string name;
    // Optional for every kind here; the branches use the name without checking whether it is
    // empty.
    if (!r.String(c, "name", &name, false)) return false;
    WadGuid guid;
    // A chunk without "guid" passes on the default WadGuid.
    if (!r.Guid(c, "guid", &guid)) return false;
    uint32_t flags = 0;
    if (!r.U32(c, "flags", &flags, false)) return false;
    // Tested before the cast, so a wide value is refused and not cut to its low 16 bits.
    if (flags > 0xFFFF) return r.Fail("\"flags\" is more than 16 bits");
    const auto flags16 = static_cast<uint16_t>(flags);
    if (kind == "scope") {
        uint32_t heap = 0, guids = 0;
        // The heap size must be given; the GUID count falls back to 0.
        if (!r.U32(c, "heapSize", &heap) || !r.U32(c, "guidCount", &guids, false)) return false;
        w->BeginScope(name, heap, guids);
    } else if (kind == "endScope") {
        w->EndScope();
    } else if (kind == "wadParm") {
        uint32_t value = 0, entries = 0;
        if (!r.U32(c, "value", &value, false) || !r.U32(c, "entryCount", &entries, false)) return false;
        std::vector<ResourceRecord> index;
        if (c.HasMember("index")) {
            if (!c["index"].IsArray()) return r.Fail("\"index\" is not an array");
            for (const Value& rec : c["index"].GetArray()) {
                // "kind" may be left out and is then 0; the other three fields are required.
                uint32_t server = 0, sub = 0, first = 0, reserved = 0;
                if (!rec.IsObject() || !r.U32(rec, "server", &server) || !r.U32(rec, "kind", &sub, false) ||
                    !r.U32(rec, "first", &first) || !r.U32(rec, "reserved", &reserved))
                    return r.Fail("an index record needs \"server\", \"first\" and \"reserved\"");
                // Both become single bytes in the record, so larger values have to be stopped
                // before the casts.
                if (server > 255 || sub > 255) return r.Fail("an index record's server or kind is over 255");
                index.push_back({static_cast<uint8_t>(server), static_cast<uint8_t>(sub), first, reserved});
            }
        }
        w->WadParm(name, guid, value, entries, index);
    } else if (kind == "context") {
        w->BeginContext(name);
    } else if (kind == "clientParm") {
        ByteVector bytes;
        // The layout is null at this level, so a bare "label" or "ptr" fails; inside a "dcRecord"
        // or "scriptRecord" part they work.
        if (!r.Bytes(c, "bytes", &bytes)) return false;
        w->ClientParm(name, guid, bytes, flags16);
    } else if (kind == "streamedAnimSet") {
        // Each streamed group's bytes in a blob of its own ahead of the set, which records
        // where in the file they start.
        if (!c.HasMember("groups") || !c["groups"].IsArray())
            return r.Fail("\"groups\" is missing or not an array");
        // All names are checked before anything is written, so a bad one does not leave some of
        // the groups in the package.
        std::vector<std::string> names;
        for (const Value& g : c["groups"].GetArray()) {
            if (!g.IsString() || g.GetStringLength() == 0 || g.GetStringLength() > 55)
                return r.Fail("a streamed group needs a name of 1 to 55 characters");
            names.emplace_back(g.GetString());
        }
        // Built before the blobs, because it supplies their bytes, but written after them, once
        // the file offsets are filled in.
        tools::anim::StreamedSetRecord set = tools::anim::BuildStreamedSetRecord(names);
        for (size_t i = 0; i < names.size(); ++i) {
            // Has to come right before the group's NamedBlob: the size so far plus the blob's
            // chunk header is where its data will start. With 4096 bytes written, that is 4096 +
            // kChunkHeaderBytes. Another chunk in between would make the offset wrong.
            set.SetFileOffset(i, static_cast<uint32_t>(w->Bytes().size() + kChunkHeaderBytes));
            w->NamedBlob("ANMG_" + names[i], set.groups[i]);
        }
        w->ClientParm(name, guid, set.record, flags16);
    } else if (kind == "clientRef") {
        w->ClientRef(name, guid, flags16);
    } else if (kind == "beginChildren") {
        w->BeginChildren();
    } else if (kind == "endChildren") {
        w->EndChildren();
    } else if (kind == "namedValue") {
        uint32_t value = 0;
        if (!r.U32(c, "value", &value)) return false;
        w->NamedValue(name, value);
    } else if (kind == "namedBlob" || kind == "sizedBlob" || kind == "heapBlob" || kind == "file") {
        // These four kinds differ just in the writer call, so their bytes are read once here and
        // one of the tests below matches.
        ByteVector bytes;
        if (!r.Bytes(c, "bytes", &bytes)) return false;
        if (kind == "namedBlob") w->NamedBlob(name, bytes);
        if (kind == "sizedBlob") w->SizedBlob(name, bytes);
        if (kind == "heapBlob") w->HeapBlob(name, bytes);
        if (kind == "file") w->EmbeddedFile(name, bytes);
    } else if (kind == "dataPackage") {
        if (!c.HasMember("assets") || !c["assets"].IsArray())
            return r.Fail("\"assets\" is missing or not an array");
        std::vector<tools::Asset> assets;
        for (const Value& v : c["assets"].GetArray()) {
            // Created in place and then filled. A failure leaves a half-read asset in this local
            // list, but the package is not written in that case.
            assets.emplace_back();
            if (!ReadAsset(r, v, &assets.back())) return false;
        }
        // On unless the key says otherwise: absent or true writes the table, any other value
        // leaves it out.
        const bool typeTable = !c.HasMember("typeTable") || c["typeTable"].IsTrue();
        w->DataPackage(name, assets, typeTable);
    } else if (kind == "aliases") {
        if (!c.HasMember("aliases") || !c["aliases"].IsArray())
            return r.Fail("\"aliases\" is missing or not an array");
        std::vector<std::pair<std::string, WadGuid>> aliases;
        for (const Value& a : c["aliases"].GetArray()) {
            std::string alias;
            WadGuid aliasGuid;
            // The name is required. An alias without "guid" keeps the default WadGuid.
            if (!a.IsObject() || !r.String(a, "name", &alias) || !r.Guid(a, "guid", &aliasGuid)) return false;
            aliases.emplace_back(alias, aliasGuid);
        }
        w->ClientAliases(name, aliases);
    } else if (kind == "openExternal") {
        uint32_t type = 0;
        if (!r.U32(c, "type", &type)) return false;
        // Refused here so that other chunk types cannot be opened as external files; the "chunk"
        // kind below takes any 16-bit type.
        if (type != 31 && type != 32 && type != 52 && type != 53 && type != 54)
            return r.Fail("\"type\" is not an external-file chunk type (31, 32, 52, 53, 54)");
        w->OpenExternal(static_cast<uint16_t>(type), name);
    } else if (kind == "closeExternal") {
        w->CloseExternal();
    } else if (kind == "shaders") {
        // Writes one blob per matching shader, so a single entry of the description can add many
        // chunks.
        if (!ReadShaders(r, c, w)) return false;
    } else if (kind == "lua") {
        if (!ReadLuaScript(r, c, w, name)) return false;
    } else if (kind == "chunk") {
        uint32_t type = 0;
        ByteVector bytes;
        // The raw form for types without a kind of their own. "bytes" is optional, which allows
        // chunks without content.
        if (!r.U32(c, "type", &type) || !r.Bytes(c, "bytes", &bytes, false)) return false;
        if (type > 0xFFFF) return r.Fail("\"type\" is more than 16 bits");
        w->Chunk(static_cast<uint16_t>(type), name, bytes, flags16, guid);
    } else {
        // Reached also by misspelt kinds, as the comparisons are exact and case matters.
        return r.Fail("unknown chunk kind \"" + kind + "\"");
    }
    return true;
}

} // namespace

// Entries are written in the order of the "chunks" array. The first error ends the work, but
// chunks written before it stay in the writer, so a caller should not use its contents after a
// false. `error` may be null if the reason is not wanted.
bool WadDescription_Build(const std::string& json, WadWriter* writer, std::string* error,
                          const std::string& baseDir) {
    rapidjson::Document document;
    document.Parse<rapidjson::kParseIterativeFlag>(json.c_str(), json.size()); // no recursion
    if (document.HasParseError()) {
        if (error != nullptr)
            *error = std::string("JSON error at offset ") + std::to_string(document.GetErrorOffset()) + ": " +
                     rapidjson::GetParseError_En(document.GetParseError());
        return false;
    }
    // "description" is the prefix until the loop sets a chunk's. The layout starts as null, and
    // ReadAsset sets it when needed.
    Reader reader{error, "description", nullptr, baseDir};
    if (!document.IsObject() || !document.HasMember("chunks") || !document["chunks"].IsArray())
        return reader.Fail("the description needs a \"chunks\" array");
    size_t index = 0;
    for (const Value& chunk : document["chunks"].GetArray()) {
        // Counts from 0 and is set before the chunk is read, so an error in the first entry begins
        // with "chunk 0: ".
        reader.where = "chunk " + std::to_string(index++);
        if (!OneChunk(reader, chunk, writer)) return false;
    }
    return true;
}

} // namespace tools
