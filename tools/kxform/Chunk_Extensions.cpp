// EXTN: extension packages, their library files and the functions scripts call by name.
//   extension_package NAME [second=T] [third=T]
//                               a package; the files below belong to it until the next package
//   extension_file FILE [init=NAME] [final=NAME] [kind=N]
//                               a library file of the package (FILE as the data names it, e.g. "TFile.dll");
//                               init/final name a script or a function of the package run at game start / end
//   extension_function NAME ID EXTERNAL RESULT [ARGUMENT ...] [kind=N]
//                               a function of the file: its script name, id (unique over all packages), the
//                               symbol the library exports, the result and argument types (r real, s string);
//                               kind defaults to 12
#include "Build.h"
#include <set>

namespace {
constexpr int32_t kTypeString = 1, kTypeReal = 2;
constexpr int64_t kMaxId = 0xFFFFF;

struct FunctionDef {
    std::string name, external;
    int32_t id = 0, kind = 12, result = kTypeReal;
    std::vector<int32_t> args;
};
struct FileDef {
    std::string name, init, final_;
    int32_t kind = 1;
    std::vector<FunctionDef> functions;
};
struct PackageDef {
    std::string name, second, third;
    std::vector<FileDef> files;
};

int32_t Type(const std::string& t, const ::Directive& d) {
    if (t == "r") return kTypeReal;
    if (t == "s") return kTypeString;
    throw BuildError(d.Where() + ": the type \"" + t + "\" is neither r (real) nor s (string)");
}

class ExtensionModule : public ChunkModule {
public:
    const char* Tag() const override { return "EXTN"; }
    bool Directive(BuildContext&, const ::Directive& d) override {
        if (d.word == "extension_package") {
            PackageDef p;
            p.name = d.Arg(0);
            d.Key("second", &p.second, 1);
            d.Key("third", &p.third, 1);
            m_packages.push_back(std::move(p));
        } else if (d.word == "extension_file") {
            if (m_packages.empty()) throw BuildError(d.Where() + ": extension_file comes after an extension_package");
            FileDef f;
            f.name = d.Arg(0);
            d.Key("init", &f.init, 1);
            d.Key("final", &f.final_, 1);
            f.kind = (int32_t)d.KeyInt("kind", 1, 1);
            m_packages.back().files.push_back(std::move(f));
        } else if (d.word == "extension_function") {
            if (m_packages.empty() || m_packages.back().files.empty())
                throw BuildError(d.Where() + ": extension_function comes after an extension_file");
            FunctionDef fn;
            fn.name = d.Arg(0);
            int64_t id = d.Int(1);
            if (id < 0 || id > kMaxId)
                throw BuildError(d.Where() + ": the function id " + std::to_string(id) + " is out of range (0 to " +
                                 std::to_string(kMaxId) + ")");
            fn.id = (int32_t)id;
            fn.external = d.Arg(2);
            fn.result = Type(d.Arg(3), d);
            for (size_t i = 4; i < d.args.size(); ++i)
                if (d.args[i].find('=') == std::string::npos) fn.args.push_back(Type(d.args[i], d));
            fn.kind = (int32_t)d.KeyInt("kind", 12, 4);
            if (!m_ids.insert(fn.id).second)
                throw BuildError(d.Where() + ": the function id " + std::to_string(fn.id) + " is used twice");
            if (!m_names.insert(fn.name).second)
                throw BuildError(d.Where() + ": the extension function " + fn.name + " is defined twice");
            m_packages.back().files.back().functions.push_back(std::move(fn));
        } else {
            return false;
        }
        return true;
    }
    void Write(BuildContext&, FormWriter& w) override {
        w.OffsetList(m_packages.size(), [&](size_t p) {
            const PackageDef& pk = m_packages[p];
            w.Str(pk.name);
            w.Str(pk.second);
            w.Str(pk.third);
            w.OffsetList(pk.files.size(), [&](size_t f) {
                const FileDef& fd = pk.files[f];
                w.Str(fd.name);
                w.Str(fd.final_);
                w.Str(fd.init);
                w.I32(fd.kind);
                w.OffsetList(fd.functions.size(), [&](size_t k) {
                    const FunctionDef& fn = fd.functions[k];
                    w.Str(fn.name);
                    w.I32(fn.id);
                    w.I32(fn.kind);
                    w.I32(fn.result);
                    w.Str(fn.external);
                    w.U32((uint32_t)fn.args.size());
                    for (int32_t a : fn.args) w.I32(a);
                });
            });
        });
    }

private:
    std::vector<PackageDef> m_packages;
    std::set<int32_t> m_ids;
    std::set<std::string> m_names;
};
} // namespace

std::unique_ptr<ChunkModule> MakeExtensionModule() { return std::make_unique<ExtensionModule>(); }
