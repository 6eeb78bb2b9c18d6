// A compiled test game whose scripts draw into surfaces and save them as PNG files in a private save area: loaded
// from its link record on a 320 x 200 headless device, with the console captured, its scripts run by name and the
// saved files compared with committed images.
#pragma once
#include "../Sprite/Sprite_Fixture.h"
#include "Graphics_API/Graphics_Services.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Frame.h"
#include "Graphics_API/Graphics_Draw.h"
#include "BuiltinCall.h"
#include "CompiledGame.h"
#include "FileSandboxFixture.h"
#include "Code/VM_Call.h"
#include "Room/Room_Draw.h"
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

class SavedImageGameTest : public FileSandboxTest {
protected:
    typedef CompiledGameLink* (*FillLink)(CompiledGameLink* link);
    // `goldenFolder` is the test folder under tests/ whose golden/ holds the images; `applyScale` how they decode.
    SavedImageGameTest(FillLink fill, const char* goldenFolder, bool applyScale)
        : m_fill(fill), m_goldenFolder(goldenFolder), m_applyScale(applyScale) {}

    void SetUp() override {
        FileSandboxTest::SetUp();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_TRUE(GR_D3D_Init(nullptr, 320, 200, 0));
        ASSERT_TRUE(Start_Frame());
        GR_Draw_Init();
        Room_ResetDrawState();
        Runner_SetTextureMaker(Sprite_MakeDataTexture);
        m_oldConsole = GR_SetConsole([](const char* t) { Console().push_back(t); });
        Register();
        ASSERT_TRUE(CompiledGame_Load(&m_link, m_fill)) << Runner_LoadError();
    }
    void TearDown() override {
        GR_SetConsole(m_oldConsole);
        Error_SetReportHook(nullptr);
        VM_SetErrorReporter(nullptr);
        ReleaseGame();
        Runner_SetTextureMaker(nullptr);
        SpriteDevice_Close();
        FileSandboxTest::TearDown();
    }
    // Registers the builtins the game's scripts call (and sets the drawing state it starts from).
    virtual void RegisterBuiltins() = 0;
    // Registers the builtins and the builtin variables, captures the errors and empties the console; again after a
    // test released the game to load another.
    void Register() {
        RegisterBuiltins();
        ErrorLog::Install();
        Console().clear();
        InitBuiltinVariables();
    }
    // Releases the loaded game and every table the load and the run filled.
    virtual void ReleaseGame() { CompiledGame_Release(); }

    // Runs the game's script of that name with self and other `self`.
    void Run(const char* script, CInstance* self = nullptr) {
        QNValue result = QNValue_MakeUndefined();
        int index = Script_Find(script);
        ASSERT_GE(index, 0) << script;
        VM_CallScript(self, self, &result, 0, index, nullptr);
        QNValue_Free(&result);
    }
    // The PNG the game saved as `file`, compared with tests/FOLDER/golden/NAME.png (written there instead when
    // TESSARA_UPDATE_GOLDEN is set); a mismatch leaves the actual image beside the test binary.
    void ExpectSavedImage(const char* file, const char* golden) {
        std::string bytes = ReadFile(saveRoot + file);
        ASSERT_FALSE(bytes.empty()) << "the game saved no " << file;
        std::string path = std::string(TESSARA_SOURCE_DIR) + "/tests/" + m_goldenFolder + "/golden/" + golden + ".png";
        if (std::getenv("TESSARA_UPDATE_GOLDEN")) {
            std::ofstream(path, std::ios::binary) << bytes;
            return;
        }
        std::string expected = ReadFile(path);
        ASSERT_FALSE(expected.empty()) << "no expected image " << path;
        int w = 0, h = 0, ew = 0, eh = 0;
        std::vector<uint32_t> actual = PngPixels(bytes, &w, &h, m_applyScale);
        ASSERT_FALSE(actual.empty()) << "the saved " << file << " does not decode";
        std::vector<uint32_t> wanted = PngPixels(expected, &ew, &eh, m_applyScale);
        ASSERT_FALSE(wanted.empty()) << "the expected " << path << " does not decode";
        ASSERT_EQ(w, ew);
        ASSERT_EQ(h, eh);
        int bad = 0, first = -1;
        for (int i = 0; i < w * h; i++)
            if (actual[i] != wanted[i] && bad++ == 0) first = i;
        if (bad) std::ofstream(std::string(golden) + ".actual.png", std::ios::binary) << bytes;
        EXPECT_EQ(bad, 0) << golden << ": first differing pixel at (" << first % w << ", " << first / w << ")";
    }
    // What the game wrote to the console, a line a call.
    static std::vector<std::string>& Console() {
        static std::vector<std::string> lines;
        return lines;
    }
    // The pixels of PNG bytes (0xAARRGGBB), empty when they do not decode.
    static std::vector<uint32_t> PngPixels(const std::string& bytes, int* w, int* h, bool applyScale) {
        uint32_t* p = GR_PNG_Decode((const uint8_t*)bytes.data(), bytes.size(), w, h, applyScale);
        std::vector<uint32_t> out;
        if (p) out.assign(p, p + (size_t)*w * *h);
        GR_PNG_Release();
        return out;
    }
    CompiledGameLink m_link;

private:
    FillLink m_fill;
    const char* m_goldenFolder;
    bool m_applyScale;
    GR_ConsoleFn m_oldConsole = nullptr;
};
