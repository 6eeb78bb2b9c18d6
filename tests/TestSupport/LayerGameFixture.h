// A compiled test game in the layer format, loaded from its link record on a 160 x 120 headless device with the
// drawing, layer and camera builtins, and released again after each test.
#pragma once
#include "../Sprite/Sprite_Fixture.h"
#include "Graphics_API/Graphics_Services.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Frame.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Graphics_API/Graphics_Shader.h"
#include "BuiltinCall.h"
#include "CompiledGame.h"
#include "Function/Function_Graphics.h"
#include "Function/Function_Layers.h"
#include "Room/Room_Camera.h"
#include "Room/Room_Draw.h"
#include "Room/Room_Layers.h"

class LayerGameTest : public SpriteDeviceTest {
protected:
    typedef CompiledGameLink* (*FillLink)(CompiledGameLink* link);
    explicit LayerGameTest(FillLink fill) : m_fill(fill) {}

    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_TRUE(GR_D3D_Init(nullptr, 160, 120, 0));
        ASSERT_TRUE(Start_Frame());
        GR_Draw_Init();
        Runner_SetTextureMaker(Sprite_MakeDataTexture);
        InitFunctions_Graphics();
        InitFunctions_Layers();
        RegisterMore();
        Camera_RegisterBuiltins();
        ErrorLog::Install();
        InitBuiltinVariables();
        CCameraManager::Clear();
        Camera_CreateInternal();
        BeforeLoad();
        // As the program's builtin registration does once the header is read: the drawing learns the format.
        Runner_SetBuiltinRegistration([] { g_GR_LayerFormat = IsVersion2; });
        ASSERT_TRUE(CompiledGame_Load(&m_link, m_fill)) << Runner_LoadError();
        Room_ResetDrawState();
    }
    void TearDown() override {
        ReleaseGame();
        SpriteDeviceTest::TearDown();
    }
    // The game's builtins beyond drawing, layers and cameras.
    virtual void RegisterMore() {}
    // What the game needs ready before it loads.
    virtual void BeforeLoad() {}
    // Frees the run rooms, the loaded game and every table the load filled; the device stays open.
    void ReleaseGame() {
        Run_FreeRunRooms();
        Run_CurrentRoom = nullptr;
        Error_SetReportHook(nullptr);
        VM_SetErrorReporter(nullptr);
        FreeLoadedGame();
        GR_Shader_FreeAll(); // the game's shaders, which a program frees at its shut-down
        Runner_UseLink(nullptr);
        Runner_SetBuiltinRegistration(nullptr);
        g_GR_LayerFormat = false;
        Runner_SetTextureMaker(nullptr);
        Room_FreeAll();
        Layer_ResetSystem();
        CCameraManager::DestroyAll();
        Object_FreeAll();
        CompiledGame_FreeTables();
        Room_ResetDrawState();
        IsVersion2 = false;
    }
    // Starts the game's first room.
    void StartRoom() {
        CompiledGame_StartFirstRoom();
        ASSERT_NE(Run_CurrentRoom, nullptr);
    }
    CompiledGameLink m_link;

private:
    FillLink m_fill;
};
