// Scripts and code: SCPT, GLOB, CODE, VARI and FUNC.
//   script NAME [code=CODE]     a script; without code= it is the compiled function kxl_Script_NAME. Scripts
//                               named here come first, in this order (so their indices are fixed); every other
//                               compiled script follows in the order the compiled units define them. A listed
//                               script that no unit defines yet keeps its index as an empty slot.
//   global_init CODE            a global initialiser (a CODE entry, or a compiled function name)
//   code NAME bytes=HEX [locals=N] [args=N] [flags=N] [shares=CODE offset=N]
//                               a bytecode entry; shares= makes it a function inside another entry's bytecode
//   code NAME listing=FILE ...  the bytecode written as listing text (kxasm): its "$name$" operands become
//                               variable occurrences, its named calls function occurrences, its strings entries
//                               of the string pool
//   variable NAME KIND ID       a VARI record (KIND: -1 instance, -5 global, -7 local ...)
//   variable_ref NAME CODE POS  an occurrence of a variable: the instruction at byte POS of CODE's bytecode
//   function NAME               a FUNC record (a builtin or script the bytecode calls)
//   function_ref NAME CODE POS  an occurrence of a called function
//   locals CODE NAME...         the local-variable names of a piece of code (FUNC's local tables)
//   variable_counts G I L       the VARI head (default: counted from the records)
#include "Build.h"
#include "Kxasm.h"
#include <fstream>
#include <sstream>
#include <algorithm>
#include <map>

namespace {
struct CodeEntry {
    std::string name, shares, where;
    std::vector<uint8_t> bytes;
    std::vector<AsmNameUse> strings; // string operands to patch with their pool index
    int32_t locals = 0, args = 0, flags = 0, offset = 0;
    uint32_t bytecodeAt = 0; // file position of the bytecode, set while writing
    uint32_t length = 0;
};

struct Occurrence {
    std::string code;
    uint32_t pos;
    std::string where;
};

struct Reference {
    std::string name;
    int32_t kind = 0, id = 0;
    std::vector<Occurrence> occurrences;
};

// Shared by the code modules: the CODE module owns the entries, VARI and FUNC patch its bytecode.
struct CodeState {
    std::vector<CodeEntry> entries;
    std::vector<Reference> variables;
    std::vector<Reference> functions;
    std::vector<std::pair<std::string, std::vector<std::string>>> locals;
    bool countsGiven = false;
    int32_t counts[3] = {};
    std::vector<std::pair<std::string, std::string>> scripts; // (name, code) in manifest order
    std::vector<std::string> globalInit;
    std::vector<std::string> where; // of the global_init lines

    int EntryIndex(const std::string& name) const {
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].name == name) return (int)i;
        return -1;
    }
};
CodeState* g_state = nullptr;

std::vector<uint8_t> Hex(const std::string& text, const std::string& where) {
    std::vector<uint8_t> out;
    std::string digits;
    for (char c : text)
        if (!std::isspace((unsigned char)c) && c != '_') digits += c;
    if (digits.size() % 2) throw BuildError(where + ": odd number of hex digits");
    for (size_t i = 0; i < digits.size(); i += 2) {
        if (!std::isxdigit((unsigned char)digits[i]) || !std::isxdigit((unsigned char)digits[i + 1]))
            throw BuildError(where + ": bad hex digit");
        out.push_back((uint8_t)std::stoi(digits.substr(i, 2), nullptr, 16));
    }
    return out;
}

Reference& FindOrAdd(std::vector<Reference>& list, const std::string& name) {
    for (Reference& r : list)
        if (r.name == name) return r;
    list.push_back(Reference{name});
    return list.back();
}

// Writes the occurrence chain of one reference into the bytecode and returns the first occurrence's offset.
uint32_t Chain(FormWriter& w, const Reference& r, bool wholeWord) {
    std::vector<uint32_t> at;
    for (const Occurrence& o : r.occurrences) {
        int e = g_state->EntryIndex(o.code);
        if (e < 0) throw BuildError(o.where + ": no code named " + o.code);
        const CodeEntry& c = g_state->entries[e];
        if (o.pos % 4 || o.pos + 8 > c.length)
            throw BuildError(o.where + ": position " + std::to_string(o.pos) + " is not an instruction with an operand");
        at.push_back(c.bytecodeAt + o.pos);
    }
    std::sort(at.begin(), at.end());
    if (std::adjacent_find(at.begin(), at.end()) != at.end())
        throw BuildError("\"" + r.name + "\" names one instruction twice");
    for (size_t i = 0; i < at.size(); ++i) {
        int32_t dist = i + 1 < at.size() ? (int32_t)(at[i + 1] - at[i]) : 0;
        uint32_t old = w.Read32(at[i] + 4);
        w.Patch32(at[i] + 4, wholeWord ? (uint32_t)dist : ((old & 0xF0000000u) | ((uint32_t)dist & 0x0FFFFFFFu)));
    }
    return at.empty() ? 0 : at.front();
}

class CodeModule : public ChunkModule {
public:
    CodeModule() { g_state = &m_state; }
    ~CodeModule() override {
        if (g_state == &m_state) g_state = nullptr;
    }
    const char* Tag() const override { return "CODE"; }
    bool Directive(BuildContext&, const ::Directive& d) override {
        CodeState& s = m_state;
        if (d.word == "code") {
            CodeEntry e;
            e.name = d.Arg(0);
            e.where = d.Where();
            if (s.EntryIndex(e.name) >= 0) throw BuildError(d.Where() + ": code " + e.name + " is defined twice");
            std::string hex, listing;
            d.Key("shares", &e.shares, 1);
            if (d.Key("listing", &listing, 1)) {
                std::string path = DirectivePath(d, listing);
                std::ifstream in(path, std::ios::binary);
                if (!in) throw BuildError(d.Where() + ": cannot read " + path);
                std::stringstream text;
                text << in.rdbuf();
                AsmProgram program;
                std::string error;
                if (!Kxasm_Assemble(text.str(), path, &program, &error)) throw BuildError(error);
                e.bytes = std::move(program.bytes);
                e.strings = std::move(program.strings);
                for (const AsmNameUse& u : program.variables)
                    FindOrAdd(s.variables, u.name).occurrences.push_back({e.name, u.pos, d.Where()});
                for (const AsmNameUse& u : program.functions)
                    FindOrAdd(s.functions, u.name).occurrences.push_back({e.name, u.pos, d.Where()});
            } else if (!d.Key("bytes", &hex, 1) && e.shares.empty()) {
                throw BuildError(d.Where() + ": code needs bytes=HEX or listing=FILE");
            } else {
                e.bytes = Hex(hex, d.Where());
            }
            e.locals = (int32_t)d.KeyInt("locals", 0, 1);
            e.args = (int32_t)d.KeyInt("args", 0, 1);
            e.flags = (int32_t)d.KeyInt("flags", 0, 1);
            e.offset = (int32_t)d.KeyInt("offset", 0, 1);
            if (e.locals < 0 || e.locals > 0xFFFF || e.args < 0 || e.args > 0x1FFF || e.flags < 0 || e.flags > 7)
                throw BuildError(d.Where() + ": locals, args or flags out of range");
            s.entries.push_back(std::move(e));
        } else if (d.word == "variable") {
            Reference& r = FindOrAdd(s.variables, d.Arg(0));
            r.kind = (int32_t)d.Int(1);
            r.id = (int32_t)d.Int(2);
        } else if (d.word == "variable_ref") {
            FindOrAdd(s.variables, d.Arg(0)).occurrences.push_back({d.Arg(1), (uint32_t)d.Int(2), d.Where()});
        } else if (d.word == "function") {
            FindOrAdd(s.functions, d.Arg(0));
        } else if (d.word == "function_ref") {
            FindOrAdd(s.functions, d.Arg(0)).occurrences.push_back({d.Arg(1), (uint32_t)d.Int(2), d.Where()});
        } else if (d.word == "locals") {
            s.locals.emplace_back(d.Arg(0), std::vector<std::string>(d.args.begin() + 1, d.args.end()));
        } else if (d.word == "variable_counts") {
            s.countsGiven = true;
            for (int i = 0; i < 3; ++i) s.counts[i] = (int32_t)d.Int(i);
        } else if (d.word == "script") {
            std::string code;
            d.Key("code", &code, 1);
            for (const auto& sc : s.scripts)
                if (sc.first == d.Arg(0)) throw BuildError(d.Where() + ": script " + d.Arg(0) + " is listed twice");
            s.scripts.emplace_back(d.Arg(0), code);
        } else if (d.word == "global_init") {
            s.globalInit.push_back(d.Arg(0));
            s.where.push_back(d.Where());
        } else {
            return false;
        }
        return true;
    }
    void Finish(BuildContext& ctx) override {
        CodeState& s = m_state;
        for (CodeEntry& e : s.entries) {
            if (e.shares.empty()) continue;
            int other = s.EntryIndex(e.shares);
            if (other < 0 || !s.entries[other].shares.empty())
                throw BuildError(e.where + ": shares= must name a top-level code entry");
        }
        ctx.scripts.clear();
        std::map<std::string, bool> compiled;
        for (const std::string& n : ctx.units.scripts) compiled[n] = true;
        for (const auto& sc : s.scripts) {
            if (!sc.second.empty() && s.EntryIndex(sc.second) < 0)
                throw BuildError("script " + sc.first + " names the missing code " + sc.second);
            ctx.scripts.push_back({sc.first, sc.second, !sc.second.empty() || compiled.count(sc.first) > 0});
        }
        for (const std::string& n : ctx.units.scripts) {
            bool listed = false;
            for (const auto& sc : s.scripts) listed = listed || sc.first == n;
            if (!listed) ctx.scripts.push_back({n, ""});
        }
    }
    void Write(BuildContext& ctx, FormWriter& w) override {
        CodeState& s = m_state;
        if (s.entries.empty()) return; // a compiled game has no bytecode: the chunk stays empty
        bool current = ctx.version >= 15;
        w.U32((uint32_t)s.entries.size());
        std::vector<uint32_t> slots;
        for (size_t i = 0; i < s.entries.size(); ++i) slots.push_back(w.Reserve32());
        if (!current) {
            for (size_t i = 0; i < s.entries.size(); ++i) {
                CodeEntry& e = s.entries[i];
                w.Patch32(slots[i], w.Pos());
                const std::vector<uint8_t>& b = e.shares.empty() ? e.bytes : s.entries[s.EntryIndex(e.shares)].bytes;
                w.Str(e.name);
                w.U32((uint32_t)b.size());
                e.bytecodeAt = w.Pos();
                e.length = (uint32_t)b.size();
                w.Bytes(b.data(), b.size());
                for (const AsmNameUse& u : e.strings) w.Patch32(e.bytecodeAt + u.pos + 4, w.StringIndex(u.name));
                w.Align(4);
            }
            return;
        }
        // Current form: the bytecode blobs first, then the 20-byte entries pointing back at them.
        for (CodeEntry& e : s.entries) {
            if (!e.shares.empty()) continue;
            e.bytecodeAt = w.Pos();
            e.length = (uint32_t)e.bytes.size();
            w.Bytes(e.bytes.data(), e.bytes.size());
            for (const AsmNameUse& u : e.strings) w.Patch32(e.bytecodeAt + u.pos + 4, w.StringIndex(u.name));
            w.Align(4);
        }
        for (size_t i = 0; i < s.entries.size(); ++i) {
            CodeEntry& e = s.entries[i];
            if (!e.shares.empty()) {
                const CodeEntry& top = s.entries[s.EntryIndex(e.shares)];
                e.bytecodeAt = top.bytecodeAt;
                e.length = top.length;
            }
            w.Patch32(slots[i], w.Pos());
            w.Str(e.name);
            w.U32(e.length);
            w.U16((uint16_t)e.locals);
            w.U16((uint16_t)(e.args | (e.flags << 13)));
            w.I32((int32_t)(e.bytecodeAt - w.Pos()));
            w.I32(e.offset);
        }
    }

private:
    CodeState m_state;
};

class ScriptModule : public ChunkModule {
public:
    const char* Tag() const override { return "SCPT"; }
    void Write(BuildContext& ctx, FormWriter& w) override {
        // The offset list, with offset 0 for a slot whose script is not defined yet.
        w.U32((uint32_t)ctx.scripts.size());
        std::vector<uint32_t> slots;
        for (size_t i = 0; i < ctx.scripts.size(); ++i) slots.push_back(w.Reserve32());
        for (size_t i = 0; i < ctx.scripts.size(); ++i) {
            const auto& sc = ctx.scripts[i];
            if (!sc.present) {
                w.Patch32(slots[i], 0);
                continue;
            }
            w.Patch32(slots[i], w.Pos());
            w.Str(sc.name);
            w.I32(sc.code.empty() ? ctx.FunctionIndex("kxl_Script_" + sc.name) : g_state->EntryIndex(sc.code));
        }
    }
};

class GlobalInitModule : public ChunkModule {
public:
    const char* Tag() const override { return "GLOB"; }
    void Write(BuildContext& ctx, FormWriter& w) override {
        if (g_state->globalInit.empty()) return;
        w.U32((uint32_t)g_state->globalInit.size());
        for (size_t i = 0; i < g_state->globalInit.size(); ++i) {
            const std::string& n = g_state->globalInit[i];
            int index = g_state->EntryIndex(n);
            if (index < 0) index = ctx.FunctionIndex(n);
            if (index < 0) throw BuildError(g_state->where[i] + ": global_init names no code: " + n);
            w.I32(index);
        }
    }
};

class VariableModule : public ChunkModule {
public:
    const char* Tag() const override { return "VARI"; }
    void Write(BuildContext& ctx, FormWriter& w) override {
        const CodeState& s = *g_state;
        if (s.variables.empty()) return;
        if (ctx.version >= 15) {
            int32_t g = 0, inst = 0, l = 0;
            for (const Reference& r : s.variables) {
                if (r.kind == -5) g = std::max(g, r.id + 1);
                else if (r.kind == -1 && r.id >= 0 && r.id < 10000000) inst = std::max(inst, r.id + 1);
            }
            for (const CodeEntry& e : s.entries) l = std::max(l, e.locals);
            if (s.countsGiven) g = s.counts[0], inst = s.counts[1], l = s.counts[2];
            w.I32(g);
            w.I32(inst);
            w.I32(l);
        }
        for (const Reference& r : s.variables) {
            w.Str(r.name);
            if (ctx.version >= 15) {
                w.I32(r.kind);
                w.I32(r.id);
            }
            w.U32((uint32_t)r.occurrences.size());
            w.U32(Chain(w, r, false));
        }
    }
};

class FunctionModule : public ChunkModule {
public:
    const char* Tag() const override { return "FUNC"; }
    void Write(BuildContext& ctx, FormWriter& w) override {
        const CodeState& s = *g_state;
        if (s.functions.empty() && s.locals.empty()) return;
        if (ctx.version >= 15) w.U32((uint32_t)s.functions.size());
        for (const Reference& r : s.functions) {
            w.Str(r.name);
            w.U32((uint32_t)r.occurrences.size());
            w.U32(Chain(w, r, true));
        }
        if (ctx.version < 15) return;
        w.U32((uint32_t)s.locals.size());
        for (const auto& t : s.locals) {
            w.U32((uint32_t)t.second.size());
            w.Str(t.first);
            for (size_t j = 0; j < t.second.size(); ++j) {
                w.U32((uint32_t)j);
                w.Str(t.second[j]);
            }
        }
    }
};
} // namespace

int CodeEntryIndex(const std::string& name) { return g_state ? g_state->EntryIndex(name) : -1; }

std::unique_ptr<ChunkModule> MakeCodeModule() { return std::make_unique<CodeModule>(); }
std::unique_ptr<ChunkModule> MakeScriptModule() { return std::make_unique<ScriptModule>(); }
std::unique_ptr<ChunkModule> MakeGlobalInitModule() { return std::make_unique<GlobalInitModule>(); }
std::unique_ptr<ChunkModule> MakeVariableModule() { return std::make_unique<VariableModule>(); }
std::unique_ptr<ChunkModule> MakeFunctionModule() { return std::make_unique<FunctionModule>(); }
