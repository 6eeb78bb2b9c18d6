// The editor's game loaded from the program's own link record, with a headless graphics device and input state,
// for tests that call the editor's compiled scripts by name and look at its globals and grids.
#pragma once
#include "../TestSupport/BuiltinCall.h"
#include "Code/Code_Constant.h"
#include "Code/Code_Function.h"
#include "Code/Code_Link.h"
#include "Code/Code_Variable.h"
#include "Code/Code_Operators.h"
#include "Code/VM_Call.h"
#include "Font/Font_Main.h"
#include "Function/Function_Graphics.h"
#include "Font/Font_Text.h"
#include "Graphics/Graphics_Window.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Frame.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Graphics_API/PNG_Main.h"
#include "Platform/MemoryManager.h"
#include "IO/IO_Main.h"
#include "IO/IO_MainWindow.h"
#include "Object/Object_Class.h"
#include "Room/Room_Main.h"
#include "Runner/Runner_Load.h"
#include "Runner/Runner_Main.h"
#include "Code/Code_Script.h"
#include "Sprite/Sprite_Main.h"
#include "Background/Background_Main.h"
#include "Support/Support_Data_Structures.h"
#include "Support/Support_Various.h"
#include "Variable/Variable_BuiltIn.h"
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

CompiledGameLink* CompiledGame_FillLink(CompiledGameLink* link);

class EditorGame : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        Support_InitThreadMarker();
        ASSERT_TRUE(GR_D3D_Init(nullptr, 1024, 768, 0));
        ASSERT_TRUE(Start_Frame());
        GR_Draw_Init();
        IO_Init();
        IO_StartStep(); // the first step carries nothing; window messages count from here
        Runner_SetTextureMaker(Sprite_MakeDataTexture);
        Builtins_RegisterAll();
        ErrorLog::Install();
        InitBuiltinVariables();
        IO_RegisterVariables();
        std::memset(&m_link, 0, sizeof m_link);
        CompiledGame_FillLink(&m_link);
        Runner_UseLink(&m_link);
        ASSERT_TRUE(Runner_LoadFromMemory(m_link.data, m_link.dataSize)) << Runner_LoadError();
        ASSERT_TRUE(PrepareLoadedGame()) << Runner_LoadError();
        // The editor's scripts run with the editor instance as self; this one stands alone, in no room.
        m_self = new CInstance(0, 0, 100000, -1, false);
    }
    void TearDown() override {
        for (CInstance* i : m_widgets) {
            InstanceIdHash_Remove(i->id);
            delete i;
        }
        delete m_self;
        GridPictures_Free();
        Ds_DestroyAll();
        Error_SetReportHook(nullptr);
        VM_SetErrorReporter(nullptr);
        FreeLoadedGame();
        Runner_UseLink(nullptr);
        Runner_SetTextureMaker(nullptr);
        Room_FreeAll();
        Object_FreeAll();
        Code_Function_Free();
        Code_Variable_Reset();
        Code_Constant_Free();
        Script_ClearForLoad();
        ClearBuiltinVariables();
        Sprite_FreeAll();
        Background_FreeAll();
        GR_Text_Shutdown();
        Font_Shutdown();
        IO_Shutdown();
        End_Frame(false);
        GR_Surface_FreeAll();
        GR_Texture_FreeAll();
        g_GR.whiteTextureId = -1;
        g_GR.whiteTexture = nullptr;
        GR_D3D_Shutdown();
    }

    // A script of the editor by name, with numbers, texts or values as arguments.
    Result Script(const char* name, std::vector<Arg> args = {}) {
        int index = Script_Find(name);
        Result r;
        if (index < 0) {
            ADD_FAILURE() << "no script " << name;
            return r;
        }
        std::vector<QNValue*> argv;
        for (Arg& a : args) argv.push_back(&a.v);
        VM_CallScript(m_self, nullptr, &r.v, (int)argv.size(), index, argv.data());
        for (Arg& a : args) QNValue_Free(&a.v);
        return r;
    }
    // The editor's globals by name: the cells its compiled scripts use (the slots the link record gives).
    QNValue* Global(const char* name) {
        for (VariableReference** v = m_link.variables; v && *v; ++v)
            if (std::strcmp((*v)->name, name) == 0 && (*v)->slot >= 0) return g_pGlobalObject->GetSlot((*v)->slot);
        ADD_FAILURE() << "the editor names no global " << name;
        static QNValue none;
        none = QNValue_MakeUndefined();
        return &none;
    }
    void Set(const char* name, Arg v) {
        QNValue_Assign(Global(name), &v.v);
        QNValue_Free(&v.v);
    }
    double Num(const char* name) { return ValueToReal(Global(name)); }
    std::string Text(const char* name) {
        const char* t = QNValue_GetCString(Global(name));
        return t ? t : "";
    }
    // Cells of the current image.
    double Colour(int x, int y) { return Call("ds_grid_get", {Num("__T_IMAGE_GRID"), x, y}).Num(); }
    double Alpha(int x, int y) { return Call("ds_grid_get", {Num("__T_IMAGE_GRID_ALPHA"), x, y}).Num(); }
    void SetPixel(int x, int y, double colour, double alpha) {
        Call("ds_grid_set", {Num("__T_IMAGE_GRID"), x, y, colour});
        Call("ds_grid_set", {Num("__T_IMAGE_GRID_ALPHA"), x, y, alpha});
    }
    // A W x H image of one colour and alpha as the current state, its history that one state, the view at zoom
    // z from (100, 100) in a workspace at (0, 0) of 1024 x 768.
    void NewImage(int w, int h, double colour = 16777215, double alpha = 0) {
        Set("__T_VERSION", "1.0.30");
        Set("__T_FILENAME", "");
        Set("__T_MODIFIED", 0);
        Set("__T_IMAGE_WIDTH", w);
        Set("__T_IMAGE_HEIGHT", h);
        Set("__T_IMAGE_X_REPEAT", 1);
        Set("__T_IMAGE_Y_REPEAT", 1);
        Set("__T_IMAGE_ZOOM", 8);
        Set("__T_IMAGE_X", 100);
        Set("__T_IMAGE_Y", 100);
        Set("__T_WORKSPACE_X", 0);
        Set("__T_WORKSPACE_Y", 0);
        Set("__T_WORKSPACE_WIDTH", 1024);
        Set("__T_WORKSPACE_HEIGHT", 768);
        Set("__T_GRID_COLOR", 8421504);
        Set("__T_MAX_UNDO", 200);
        double grid = Call("ds_grid_create", {w, h}).Num(), alphaGrid = Call("ds_grid_create", {w, h}).Num();
        Call("ds_grid_clear", {grid, colour});
        Call("ds_grid_clear", {alphaGrid, alpha});
        double list = Call("ds_list_create").Num(), alphaList = Call("ds_list_create").Num();
        Call("ds_list_add", {list, grid});
        Call("ds_list_add", {alphaList, alphaGrid});
        Set("__T_IMAGE_GRID", grid);
        Set("__T_IMAGE_GRID_ALPHA", alphaGrid);
        Set("__T_IMAGE_GRID_LIST", list);
        Set("__T_IMAGE_GRID_ALPHA_LIST", alphaList);
        Set("__T_IMAGE_GRID_IND", 0);
        Set("__T_IMAGE_GRID_TEMP", -1);
        Set("__T_IMAGE_GRID_ALPHA_TEMP", -1);
        Set("__T_IMAGE_SURF", -1);
        Set("__T_IMAGE_SURF_UPDATE", 0);
    }
    // The pointer at (x, y) of the window, as the next step sees it.
    static void PointerAt(int x, int y) {
        pwin::Message m;
        m.type = pwin::MSG_MOUSEMOVE;
        m.x = x;
        m.y = y;
        Platform_WindowProc(m);
        IO_StartStep();
    }

    // An instance variable of the editor instance (self), by name.
    QNValue* Field(const char* name) {
        for (VariableReference** v = m_link.variables; v && *v; ++v)
            if (std::strcmp((*v)->name, name) == 0 && (*v)->slot >= 0) return m_self->GetSlot((*v)->slot);
        ADD_FAILURE() << "the editor names no variable " << name;
        static QNValue none;
        none = QNValue_MakeUndefined();
        return &none;
    }
    // A check box as the editor sees one: a live instance whose `checked` holds the state, its id in the editor
    // instance's variable `field`.
    void CheckBox(const char* field, bool checked) {
        // A check box of the toolkit's own object: the toolkit takes no other instance for one.
        CInstance* box = new CInstance(0, 0, 100001 + (int)m_widgets.size(), Object_Find("obj_VyrUI_checkbox"), false);
        InstanceIdHash_Insert(box->id, box);
        m_widgets.push_back(box);
        QNValue on = QNValue_MakeReal(checked ? 1 : 0);
        for (VariableReference** v = m_link.variables; v && *v; ++v)
            if (std::strcmp((*v)->name, "checked") == 0) QNValue_Assign(box->GetSlot((*v)->slot), &on);
        QNValue id = QNValue_MakeReal(box->id);
        QNValue_Assign(Field(field), &id);
    }

    // Compares the surface with tests/Editor/golden/NAME.png (written there instead when TESSARA_UPDATE_GOLDEN is
    // set). On a mismatch NAME.actual.png and NAME.difference.png (differing pixels red on grey) are written in
    // the working folder, the build's test folder.
    static void ExpectGolden(int surface, const std::string& name) {
        GraphicsFlush();
        int w = GR_Surface_GetWidth(surface), h = GR_Surface_GetHeight(surface);
        uint32_t* px = GR_Surface_ReadPixels(surface, 0, 0, w, h);
        ASSERT_NE(px, nullptr);
        auto write = [&](const std::string& to, const uint32_t* argb) {
            std::vector<uint8_t> rgba((size_t)w * h * 4);
            for (int i = 0; i < w * h; i++) {
                rgba[i * 4 + 0] = (uint8_t)(argb[i] >> 16);
                rgba[i * 4 + 1] = (uint8_t)(argb[i] >> 8);
                rgba[i * 4 + 2] = (uint8_t)argb[i];
                rgba[i * 4 + 3] = (uint8_t)(argb[i] >> 24);
            }
            uint8_t* png = nullptr;
            size_t size = 0;
            ASSERT_TRUE(GR_PNG_Encode(rgba.data(), w, h, &png, &size));
            std::ofstream(to, std::ios::binary).write((const char*)png, (std::streamsize)size);
            MEM_FREE(png);
        };
        std::string path = std::string(TESSARA_SOURCE_DIR) + "/tests/Editor/golden/" + name + ".png";
        if (std::getenv("TESSARA_UPDATE_GOLDEN")) {
            write(path, px);
            MEM_FREE(px);
            return;
        }
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (file.empty()) {
            MEM_FREE(px);
            FAIL() << "no expected image " << path;
        }
        int ew = 0, eh = 0;
        uint32_t* decoded = GR_PNG_Decode(file.data(), file.size(), &ew, &eh, false);
        ASSERT_NE(decoded, nullptr);
        std::vector<uint32_t> expected(decoded, decoded + (size_t)ew * eh);
        GR_PNG_Release();
        ASSERT_EQ(ew, w);
        ASSERT_EQ(eh, h);
        std::vector<uint32_t> difference((size_t)w * h);
        int bad = 0, first = -1;
        for (int i = 0; i < w * h; i++) {
            bool differs = expected[i] != px[i];
            difference[i] = differs ? 0xFFFF0000u : 0xFF808080u;
            if (differs && bad++ == 0) first = i;
        }
        if (bad) {
            write(name + ".actual.png", px);
            write(name + ".difference.png", difference.data());
        }
        MEM_FREE(px);
        EXPECT_EQ(bad, 0) << name << ": first differing pixel at (" << first % w << ", " << first / w
                          << "); see " << name << ".actual.png and " << name << ".difference.png";
    }

    CompiledGameLink m_link;
    CInstance* m_self = nullptr;
    std::vector<CInstance*> m_widgets;
};
