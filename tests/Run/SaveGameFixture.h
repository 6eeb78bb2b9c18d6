// A running layer-format test game for saved games: instances that move, animate and count alarms every step, a
// persistent second room, layers named and unnamed, a room without a caption and globals of every plain kind (one
// never set). Saves are written and loaded through game_save_buffer and game_load_buffer, the load carried out by the
// next frame as in a game.
#pragma once
#include "../TestSupport/BuiltinCall.h"
#include "Base/Base_Console.h"
#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "Function/Function_Layers.h"
#include "Object/Object_Class.h"
#include "Room/Room_Class.h"
#include "Room/Room_Layers.h"
#include "Room/Room_Main.h"
#include "Run/Run_Error.h"
#include "Run/Run_GameSave.h"
#include "Run/Run_Loop.h"
#include "Run/Run_Main.h"
#include "Run/Run_Subsystems.h"
#include "Runner/Runner_Main.h"
#include "TestGame.h"
#include "Variable/Variable_BuiltIn.h"
#include "Variable/Variable_Main.h"
#include <functional>
#include <string>
#include <vector>

void MotionInstance_Register();

// The console lines of the game, gathered through the console's tap.
inline std::vector<std::string>& SaveGameLines() {
    static std::vector<std::string> lines;
    return lines;
}
inline bool SaveGameTapConnected() { return true; }
inline void SaveGameTapSend(const char* text) { SaveGameLines().push_back(text); }
inline const ConsoleTap kSaveGameTap{SaveGameTapConnected, SaveGameTapSend};

class SaveGameTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestGame::Log().clear();
        Console_Configure("", "", true);
        int id;
        if (!Code_Function_Find("instance_create", &id)) MotionInstance_Register();
        if (!Code_Function_Find("layer_get_id", &id)) InitFunctions_Layers();
        if (!Code_Function_Find("buffer_create", &id)) InitFunctions_Buffer();
        if (FindBuiltinVariable("depth") < 0) InitBuiltinVariables();
        Subsystem::Timer_Init();
        Error_Install();
        g_Switches = RunnerSwitches{};
        g_Switches.noErrors = true;
        m_savedVersion = IsVersion2;
        IsVersion2 = true;
        Console_SetTap(&kSaveGameTap);
        Lines().clear();
        Layer_ResetSystem();
        m_ownGlobals = !g_pGlobalObject;
        if (m_ownGlobals) g_pGlobalObject = QNObjectBase_Alloc(4, VALUE_UNSET, true);
    }
    void TearDown() override {
        GameSave_Reset();
        BufferTable_DeleteAll();
        Console_SetTap(nullptr);
        TestGame::Uninstall();
        Layer_ResetSystem();
        IsVersion2 = m_savedVersion;
        RunningFlag = 0;
        Run_RoomChangeRequest = -1;
        Error_ResetState();
        Main_ClearPostedQuit();
        g_VMErrorOccurred = false;
        Error_SetReportHook(nullptr);
        VM_SetErrorReporter(nullptr);
        if (m_ownGlobals) {
            QNObjectBase* global = g_pGlobalObject;
            g_pGlobalObject = nullptr;
            QNObjectBase_Free(global);
        }
    }

    // The game: obj_mover moves and animates (its image speed runs its frame on), obj_counter counts its alarms;
    // rm_b is persistent and is visited once so that two rooms run.
    void StartGame() {
        TestGame::Game g;
        TestGame::Object mover{"obj_mover", {}};
        mover.events = {{EVENT_CREATE, 0,
                         [](CInstance* self) {
                             self->SetHSpeed(1.5f);
                             self->imageSpeed = 0.25f;
                         }},
                        {EVENT_STEP, 0, [](CInstance* self) { self->SetAlarm(1, 3); }}};
        TestGame::Object counter{"obj_counter", {}};
        counter.events = {{EVENT_CREATE, 0, [](CInstance* self) { self->SetAlarm(0, 2); }},
                          {EVENT_ALARM, 0, [](CInstance* self) { self->SetAlarm(0, 2); }}};
        g.objects = {mover, counter};
        g.rooms = {{"rm_a", 60, {{0, 10, 10}, {1, 20, 20}, {0, 40, 30}}, nullptr},
                   {"rm_b", 60, {{1, 5, 5}}, nullptr, true}};
        TestGame::Build(g);
        RunningFlag = 0;
        g_Switches.manualVSync = true;
        Run_Start();
        Run_SwitchRoom(1);
        Run_SwitchRoom(0);
        // Globals: a number, a text, an array; the fourth is never set.
        QNValue_Free(&g_pGlobalObject->slots[0]);
        g_pGlobalObject->slots[0] = QNValue_MakeReal(2.5);
        QNValue_Free(&g_pGlobalObject->slots[1]);
        QNValue_MakeString(&g_pGlobalObject->slots[1], "text");
        QNValue three = QNValue_MakeReal(3);
        QNValue_SetWithIndex(&g_pGlobalObject->slots[2], &three, 1);
        // A named layer with a sprite element and an unnamed one.
        double named = Call("layer_create", {40, "Saved"}).Num();
        Call("layer_x", {named, 7.5});
        Call("layer_sprite_create", {named, 3, 4, 2});
        Call("layer_create", {60});
        Frames(2);
    }
    void Frames(int n) {
        for (int i = 0; i < n && RunningFlag; ++i) Run_Frame();
    }
    // The running game as game_save_buffer writes it.
    std::vector<uint8_t> Save() {
        int b = (int)Call("buffer_create", {4096, 1 /* grow */, 1}).Num();
        Call("game_save_buffer", {b});
        IBuffer* buffer = BufferTable_Get(b);
        std::vector<uint8_t> bytes(buffer->m_pData, buffer->m_pData + buffer->m_UsedSize);
        Call("buffer_delete", {b});
        return bytes;
    }
    // The bytes handed to game_load_buffer; the next frame loads them (and steps the loaded game).
    void Load(const std::vector<uint8_t>& bytes) {
        int b = (int)Call("buffer_create", {(int)std::max<size_t>(bytes.size(), 1), 1, 1}).Num();
        IBuffer* buffer = BufferTable_Get(b);
        buffer->WriteBytes(bytes.data(), 1, (int)bytes.size());
        Call("buffer_seek", {b, 0, 0});
        Call("game_load_buffer", {b});
        Frames(1);
        Call("buffer_delete", {b});
    }
    // Variables as scripts read them.
    static Result Read(CInstance* i, const char* name) {
        Result r;
        const BuiltinVariableEntry* e = BuiltinVariable_Get(FindBuiltinVariable(name));
        if (e) e->getter(i, ARRAY_INDEX_NO_INDEX, &r.v);
        return r;
    }
    static std::vector<std::string>& Lines() { return SaveGameLines(); }
    static bool ConsoleHas(const std::string& s) {
        for (auto& t : Lines())
            if (t.find(s) != std::string::npos) return true;
        return false;
    }

private:
    bool m_savedVersion = false;
    bool m_ownGlobals = false;
};
