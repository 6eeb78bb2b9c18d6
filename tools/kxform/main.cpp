// kxform: packs a game into its data file.
//   kxform --manifest FILE --out DATA [--link LINK.cpp] [--fill NAME] [--units LISTFILE] [UNIT.cpp ...]
// The compiled units (given one per line in LISTFILE and/or on the command line) are scanned for their scripts,
// events and marked references; --link writes the program's link unit with the data file embedded in it.
#include "Build.h"
#include <cstdio>
#include <fstream>

int main(int argc, char** argv) {
    std::string manifest, out, link, fill = "CompiledGame_FillLink";
    std::vector<std::string> units;
    try {
        for (int i = 1; i < argc; ++i) {
            std::string a = argv[i];
            auto next = [&]() -> std::string {
                if (i + 1 >= argc) throw BuildError(a + " needs a value");
                return argv[++i];
            };
            if (a == "--manifest") manifest = next();
            else if (a == "--out") out = next();
            else if (a == "--link") link = next();
            else if (a == "--fill") fill = next();
            else if (a == "--units") {
                std::ifstream in(next());
                if (!in) throw BuildError("cannot read the unit list " + std::string(argv[i]));
                std::string line;
                while (std::getline(in, line))
                    if (!line.empty()) units.push_back(line);
            } else if (!a.empty() && a[0] == '-') throw BuildError("unknown option " + a);
            else units.push_back(a);
        }
        if (manifest.empty() || out.empty()) throw BuildError("usage: kxform --manifest FILE --out DATA [--link LINK.cpp]");
        BuildContext ctx;
        std::vector<uint8_t> data = BuildGame(ReadManifest(manifest), ScanUnits(units), &ctx);
        if (!WriteFileAtomically(out, data.data(), data.size())) throw BuildError("cannot write " + out);
        if (!link.empty()) {
            std::string text = GenerateLinkUnit(ctx, data, fill);
            if (!WriteFileAtomically(link, text.data(), text.size())) throw BuildError("cannot write " + link);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kxform: %s\n", e.what());
        return 1;
    }
    return 0;
}
