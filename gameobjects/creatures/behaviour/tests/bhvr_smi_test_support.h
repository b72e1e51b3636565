// Test code for data-described machines: an image assembler that lays out the body, the machine
// table, the state records, the code, the string pool and the name table as a package holds
// them. State ids are known after Layout: entries name reserved routine slots first, and routines
// that name states fill them after it.
// Shared by the tests and the fuzz target.
#pragma once

#include "gameobjects/creatures/behaviour/bhvr_expr.h"
#include "gameobjects/creatures/behaviour/tests/bhvr_expr_test_support.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace bhvr_smi_test {

using bhvr_expr_test::Routine;

struct Decl {
    uint16_t type; // kSli*
    std::string name;
    uint16_t length; // 0: no storage
};

struct Handler {
    std::vector<uint32_t> ids;
    int routine;
};

struct State {
    std::string name;
    int enter = -1;
    int exit = -1;
    std::vector<Handler> handlers;
    std::vector<Decl> decls;
    std::vector<State> children;

    State& Child(const std::string& childName) {
        children.push_back(State{});
        children.back().name = childName;
        return children.back();
    }
};

struct Machine {
    State root;
    int initialiser = -1;
};

struct ImageBuilder {
    std::vector<Machine> machines;
    std::vector<Decl> parameters;
    std::vector<Routine> routines; // routine 0 runs as the image's global initialiser
    std::string pool;
    std::map<std::string, uint32_t> ids; // state name -> id, after Layout

    Machine& AddMachine(const std::string& name) {
        machines.push_back(Machine{});
        machines.back().root.name = name;
        return machines.back();
    }
    /// A routine slot to be filled by Set (entries that name it may be laid out before it is).
    int Reserve() {
        routines.push_back(Routine{});
        return static_cast<int>(routines.size() - 1);
    }
    /// Appends the routine (its pool constants moved into the image's pool); its index.
    int Add(Routine r) {
        const int index = Reserve();
        Set(index, std::move(r));
        return index;
    }
    /// Fills slot `index` (its pool constants moved into the image's pool).
    void Set(int index, Routine r) {
        const auto base = static_cast<uint16_t>(pool.size());
        for (size_t pc = 0; pc < r.code.size();) {
            const int32_t bytes = bhvrExpr_OpcodeBytes(r.code[pc]);
            if (bytes <= 0) break;
            if (r.code[pc] == bhvr_expr_test::CvtRelToAbs && pc + 2 < r.code.size()) {
                uint16_t at = static_cast<uint16_t>(r.code[pc + 1] | r.code[pc + 2] << 8);
                at = static_cast<uint16_t>(at + base);
                r.code[pc + 1] = static_cast<uint8_t>(at);
                r.code[pc + 2] = static_cast<uint8_t>(at >> 8);
            }
            pc += static_cast<size_t>(bytes);
        }
        pool += r.pool;
        routines.at(static_cast<size_t>(index)) = std::move(r);
    }

    static uint32_t RecordSize(const State& s) {
        uint32_t size = 12;
        if (s.enter >= 0) size += 4;
        if (s.exit >= 0) size += 4;
        for (const Handler& h : s.handlers) size += 4 + 4 * static_cast<uint32_t>(h.ids.size());
        for (const State& c : s.children) size += RecordSize(c);
        return size;
    }
    void AssignIds(const State& s, uint32_t at) {
        ids[s.name] = at;
        uint32_t p = at + 12 + (s.enter >= 0 ? 4 : 0) + (s.exit >= 0 ? 4 : 0);
        for (const Handler& h : s.handlers) p += 4 + 4 * static_cast<uint32_t>(h.ids.size());
        for (const State& c : s.children) {
            AssignIds(c, p);
            p += RecordSize(c);
        }
    }
    /// State ids (body offsets) by name; states and entries must not change afterwards.
    void Layout() {
        ids.clear();
        uint32_t at = 28 + 8 * static_cast<uint32_t>(machines.size());
        for (const Machine& m : machines) {
            AssignIds(m.root, at);
            at += RecordSize(m.root);
        }
    }
    uint32_t Id(const std::string& name) const { return ids.at(name); }

    /// The whole image: 12 header bytes, then the body.
    std::vector<uint8_t> Build() {
        Layout();
        std::vector<uint8_t> body(28 + 8 * machines.size(), 0);
        auto put = [](std::vector<uint8_t>& out, size_t at, uint32_t v) {
            if (out.size() < at + 4) out.resize(at + 4);
            for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
        };
        auto push = [&](std::vector<uint8_t>& out, uint32_t v) { put(out, out.size(), v); };
        // Code: routine offsets.
        std::vector<uint8_t> code;
        std::vector<uint32_t> offsets;
        for (const Routine& r : routines) {
            offsets.push_back(static_cast<uint32_t>(code.size()));
            code.insert(code.end(), r.code.begin(), r.code.end());
        }
        // Names: the parameter block, then each machine's groups (root first, then its states
        // in record order), then the texts.
        std::vector<uint8_t> names;
        std::vector<std::pair<size_t, std::string>> textFixups; // where a name offset goes
        uint32_t parameterSlots = 0;
        for (const Decl& d : parameters) parameterSlots += d.length;
        push(names, parameterSlots | static_cast<uint32_t>(parameters.size()) << 16);
        auto pushDecls = [&](const std::vector<Decl>& decls, uint32_t* slot) {
            for (const Decl& d : decls) {
                const uint32_t first = d.length == 0 ? 0xFFFF : *slot;
                *slot += d.length;
                push(names, first | static_cast<uint32_t>(d.type) << 16);
                textFixups.push_back({names.size(), d.name});
                push(names, 0);
            }
        };
        uint32_t parameterSlot = 0;
        pushDecls(parameters, &parameterSlot);
        std::map<const State*, uint32_t> entryOf;
        std::vector<uint32_t> variableCounts;
        for (const Machine& m : machines) {
            uint32_t slot = 0;
            std::vector<const State*> order;
            // Record order: a state, then its children depth first.
            std::function<void(const State&)> walk = [&](const State& s) {
                order.push_back(&s);
                for (const State& c : s.children) walk(c);
            };
            walk(m.root);
            for (const State* s : order) {
                entryOf[s] = static_cast<uint32_t>(names.size());
                uint32_t groupSlots = 0;
                for (const Decl& d : s->decls) groupSlots += d.length;
                push(names, groupSlots | static_cast<uint32_t>(s->decls.size()) << 16);
                textFixups.push_back({names.size(), s->name});
                push(names, 0);
                pushDecls(s->decls, &slot);
            }
            variableCounts.push_back(slot);
        }
        std::map<std::string, uint32_t> textAt;
        for (auto& [at, text] : textFixups) {
            auto it = textAt.find(text);
            if (it == textAt.end()) {
                it = textAt.emplace(text, static_cast<uint32_t>(names.size())).first;
                names.insert(names.end(), text.begin(), text.end());
                names.push_back(0);
            }
            put(names, at, it->second);
        }
        // Records.
        std::function<void(const State&, uint32_t)> record = [&](const State& s, uint32_t parent) {
            const auto at = static_cast<uint32_t>(body.size());
            push(body, 4u << 24 | RecordSize(s));
            push(body, parent);
            push(body, entryOf.at(&s));
            if (s.enter >= 0) push(body, 1u << 24 | offsets.at(static_cast<size_t>(s.enter)));
            if (s.exit >= 0) push(body, 2u << 24 | offsets.at(static_cast<size_t>(s.exit)));
            for (const Handler& h : s.handlers) {
                push(body, 3u << 24 | offsets.at(static_cast<size_t>(h.routine)));
                for (size_t i = 0; i < h.ids.size(); ++i)
                    push(body, h.ids[i] | (i + 1 < h.ids.size() ? 0x80000000u : 0u));
            }
            for (const State& c : s.children) record(c, at);
        };
        for (size_t m = 0; m < machines.size(); ++m) {
            put(body, 28 + 8 * m, variableCounts[m]);
            const int init = machines[m].initialiser;
            put(body, 32 + 8 * m, init >= 0 ? offsets.at(static_cast<size_t>(init)) : 0);
            record(machines[m].root, 0);
        }
        const auto codeAt = static_cast<uint32_t>(body.size());
        body.insert(body.end(), code.begin(), code.end());
        const auto poolAt = static_cast<uint32_t>(body.size());
        body.insert(body.end(), pool.begin(), pool.end());
        body.push_back(0);
        const auto namesAt = static_cast<uint32_t>(body.size());
        body.insert(body.end(), names.begin(), names.end());
        put(body, 8, codeAt);
        put(body, 12, poolAt);
        put(body, 16, namesAt);
        put(body, 20, parameterSlots);
        put(body, 24, static_cast<uint32_t>(machines.size()));
        std::vector<uint8_t> image(12, 0);
        image.insert(image.end(), body.begin(), body.end());
        return image;
    }
};

} // namespace bhvr_smi_test
