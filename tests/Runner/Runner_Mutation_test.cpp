// Thousands of damaged copies of a game: each is refused with a clear message or loads; none crashes (the test
// binaries run under AddressSanitizer and UBSan). Fixed seeds first, then fresh ones for a time budget.
#include "Runner_TestUtil.h"
#include "Code/Code_Constant.h"
#include "Code/Code_Function.h"
#include "Code/Code_Variable.h"
#include "Graphics_API/PNG_Main.h"
#include "Platform/MemoryManager.h"
#include "Runner/Runner_Load.h"
#include "Code/Code_Script.h"
#include "../TestSupport/TimedFuzz.h"
#include <gtest/gtest.h>
#include <cstring>
#include <random>
#include <unistd.h>

namespace {
void Builtin(QNValue&, CInstance*, CInstance*, int, QNValue*) {}

std::vector<uint32_t> ChunkHeads(const std::vector<uint8_t>& f) {
    std::vector<uint32_t> heads;
    for (uint32_t pos = 8; pos + 8 <= f.size(); pos += 8 + Word(f, pos + 4)) heads.push_back(pos);
    return heads;
}

bool ClearMessage(const std::string& e) {
    return e.rfind("The game file is damaged: ", 0) == 0 || e.rfind("Error on load\n", 0) == 0 ||
           e.rfind("Failed to ", 0) == 0 || e.rfind("COMPILATION ERROR in Script: ", 0) == 0;
}
} // namespace

CompiledGameLink* TestGame_FillLink(CompiledGameLink* link);

namespace {
// Loads kCopies damaged copies of `base` (with `link` as the game's link record, or none); returns how many were
// refused.
int DamageAndLoad(const std::vector<uint8_t>& base, CompiledGameLink* link, uint32_t seed, int kCopies, int* loadedOut) {
    const std::vector<uint32_t> heads = ChunkHeads(base);
    EXPECT_GT(heads.size(), 8u);
    std::mt19937 rng(seed);
    auto pick = [&](uint32_t n) { return n ? (uint32_t)(rng() % n) : 0u; };
    const uint32_t interesting[] = {0u, 1u, 4u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFCu,
                                    (uint32_t)base.size(), (uint32_t)base.size() - 4, (uint32_t)base.size() + 4};
    int refused = 0, loaded = 0;
    for (int i = 0; i < kCopies; ++i) {
        std::vector<uint8_t> f = base;
        int kind = i % 5;
        bool mustRefuse = false;
        switch (kind) {
        case 0: // cut short, header left claiming the whole length
            f.resize(pick((uint32_t)f.size()));
            mustRefuse = true;
            break;
        case 1: { // cut short with the FORM length fixed up: a chunk runs past the end
            uint32_t head = heads[pick((uint32_t)heads.size())];
            uint32_t cut = head + 8 + pick(Word(f, head + 4));
            if (cut >= f.size()) cut = (uint32_t)f.size() - 1;
            f.resize(cut);
            uint32_t len = (uint32_t)f.size() - 8;
            std::memcpy(f.data() + 4, &len, 4);
            mustRefuse = Word(base, head + 4) > 0;
            break;
        }
        case 2: { // a chunk length that lies
            uint32_t head = heads[pick((uint32_t)heads.size())];
            uint32_t v = rng() % 2 ? interesting[pick(10)] : Word(f, head + 4) + 4 * (pick(9) - 4);
            std::memcpy(f.data() + head + 4, &v, 4);
            break;
        }
        case 3: { // any word (counts, offsets, ids) set to an awkward value
            uint32_t at = 8 + 4 * pick((uint32_t)(f.size() - 8) / 4);
            uint32_t v = rng() % 3 ? interesting[pick(10)] : (uint32_t)rng();
            std::memcpy(f.data() + at, &v, 4);
            break;
        }
        case 4: // a few random bytes
            for (uint32_t k = 0, n = 1 + pick(4); k < n; ++k) f[pick((uint32_t)f.size())] = (uint8_t)rng();
            break;
        }
        Runner_UseLink(link);
        bool ok = Runner_LoadFromMemory(f.data(), (uint32_t)f.size()) && PrepareLoadedGame();
        if (ok) {
            ++loaded;
        } else {
            ++refused;
            EXPECT_TRUE(ClearMessage(Runner_LoadError())) << "copy " << i << ": \"" << Runner_LoadError() << "\"";
        }
        if (mustRefuse) {
            EXPECT_FALSE(ok) << "copy " << i << " was cut short but loaded";
        }
        FreeLoadedGame();
        Code_Variable_Reset();
        Code_Constant_Free();
    }
    *loadedOut = loaded;
    return refused;
}
} // namespace

TEST(RunnerMutation, DamagedCopiesAreRefusedWithAClearMessageNeverACrash) {
    ResetEngine();
    Code_Constant_SetMessageHook([](const char*) {}); // damaged constant names are refused quietly here
    for (const char* name : {"draw_it", "test_builtin_a", "test_builtin_b"}) Code_Function_Register(name, Builtin, 1);
    int loaded = 0;
    // A bytecode game: every chunk kind with content, texture pages too.
    uint8_t* png = nullptr;
    size_t pngSize = 0;
    const uint32_t pixel = 0xFFFFFFFF;
    ASSERT_TRUE(GR_PNG_Encode(&pixel, 1, 1, &png, &pngSize));
    const std::string path = ::testing::TempDir() + "mutation_page_" + std::to_string(getpid()) + ".png";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(png, 1, pngSize, f);
    std::fclose(f);
    MEM_FREE(png);
    std::vector<uint8_t> base = BuildFromText(RoundTripManifest(16) + "texture " + path + "\ntexture " + path +
                                              "\ntexture_page 0 0 1 1 0 0 1 1 1 1 1\n");
    std::remove(path.c_str());
    const TTextureMaker fakeTextures = [](const uint8_t*, uint32_t, uint32_t, int32_t) { return 7; };
    Runner_SetTextureMaker(fakeTextures);
    testing::internal::CaptureStdout(); // texture pages naming a missing texture are announced
    int refused = DamageAndLoad(base, nullptr, 20261212, 3000, &loaded);
    testing::internal::GetCapturedStdout();
    Runner_SetTextureMaker(nullptr);
    EXPECT_GT(refused, 1000);
    EXPECT_GT(loaded, 0);
    // The compiled test game with its link record.
    CompiledGameLink link{};
    TestGame_FillLink(&link);
    std::vector<uint8_t> compiled(link.data, link.data + link.dataSize);
    refused = DamageAndLoad(compiled, &link, 1212, 1000, &loaded);
    EXPECT_GT(refused, 300);
    EXPECT_GT(loaded, 0);
    // Then fresh damage to both games for a time budget, from a printed seed (TESSARA_FUZZ_SEED repeats a run).
    TimedFuzz fuzz("data files", 5);
    testing::internal::CaptureStdout();
    while (fuzz.More()) {
        SCOPED_TRACE(fuzz.Where());
        const bool bytecode = fuzz.OneIn(2);
        Runner_SetTextureMaker(bytecode ? fakeTextures : nullptr);
        DamageAndLoad(bytecode ? base : compiled, bytecode ? nullptr : &link, (uint32_t)fuzz.Next(), 10, &loaded);
    }
    Runner_SetTextureMaker(nullptr);
    testing::internal::GetCapturedStdout();
    std::printf("[fuzz data files] %d damaged copies\n", fuzz.Cases() * 10);
    Code_Constant_SetMessageHook(nullptr);
    ResetEngine();
}
