// The frame's event tags that the engine adds for the debugger, taken through the builtins a game calls: surfaces
// made, resized and freed, textures flushed, games saved and loaded, and the texts of debug_event and debug
// messages; and the script call stack debug_get_callstack lists.
#include "Debug/Debug_Remote.h"
#include "../TestSupport/BuiltinCall.h"
#include "../TestSupport/Loopback.h"
#include "Buffer/Buffer_Manager.h"
#include "Code/VM_Error.h"
#include "Function/Function_Draw3D.h"
#include "Function/Function_Graphics.h"
#include "Function/Function_Misc.h"
#include "Function/Function_Motion.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Frame.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Object/Object_Main.h"
#include "Run/Run_GameSave.h"
#include "Run/Run_Loop.h"
#include "Runner/Runner_Load.h"
#include "Variable/Variable_BuiltIn.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {
using Tags = std::vector<std::pair<int, std::string>>;

// The tags the next frame status hands over (layer format: after the samples, fps, memory figure and zero word).
Tags TakeTags() {
    std::vector<uint32_t> words = {kDebugMagic, 44, 24, 1, 1, 0};
    std::vector<uint8_t> request(words.size() * 4), reply;
    std::memcpy(request.data(), words.data(), request.size());
    EXPECT_TRUE(Debug_HandleRequest(request.data(), request.size(), &reply));
    auto take = [&](size_t& at, size_t n) {
        uint32_t v = 0;
        if (at + n <= reply.size()) std::memcpy(&v, reply.data() + at, n);
        else ADD_FAILURE() << "the reply ends at " << reply.size();
        at += n;
        return v;
    };
    size_t at = 12 + 8;
    uint32_t samples = take(at, 4);
    at += 4 * (size_t)samples + 4 + 4 + 8;
    Tags tags;
    for (uint32_t n = take(at, 2), k = 0; k < n; k++) {
        int id = (int)take(at, 2);
        uint32_t length = take(at, 4);
        if (length == 0 || at + length > reply.size()) break;
        tags.push_back({id, std::string((const char*)reply.data() + at, length - 1)});
        at += length;
    }
    return tags;
}

// The speed samples the next frame status hands over (layer format: right after its first two words).
std::vector<float> TakeSpeedSamples() {
    std::vector<uint32_t> words = {kDebugMagic, 44, 24, 1, 1, 0};
    std::vector<uint8_t> request(words.size() * 4), reply;
    std::memcpy(request.data(), words.data(), request.size());
    EXPECT_TRUE(Debug_HandleRequest(request.data(), request.size(), &reply));
    uint32_t n = 0;
    if (reply.size() >= 24) std::memcpy(&n, reply.data() + 20, 4);
    if (reply.size() < 24 + 4 * (size_t)n) {
        ADD_FAILURE() << n << " samples in a reply of " << reply.size() << " bytes";
        return {};
    }
    std::vector<float> samples(n);
    if (n) std::memcpy(samples.data(), reply.data() + 24, 4 * (size_t)n);
    return samples;
}
} // namespace

namespace {
class DebuggerTags : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_TRUE(GR_D3D_Init(nullptr, 64, 48, 0));
        ASSERT_TRUE(Start_Frame());
        static bool registered = [] {
            InitFunctions_Graphics();
            InitFunctions_Draw3D();
            InitFunctions_Misc();
            MotionInstance_Register();
            return true;
        }();
        (void)registered;
        ErrorLog::Install();
        ASSERT_TRUE(Debug_OpenServer(FreeLoopbackPort()));
        wasLayer = IsVersion2;
        wasDisabled = g_DebuggerDisabled;
        IsVersion2 = true;
        g_DebuggerDisabled = false;
    }
    void TearDown() override {
        IsVersion2 = wasLayer;
        g_DebuggerDisabled = wasDisabled;
        GameSave_Reset();
        Debug_Reset();
        Error_SetReportHook(nullptr);
        VM_SetErrorReporter(nullptr);
        End_Frame(false);
        GR_Texture_FreeAll();
        g_GR.whiteTextureId = -1;
        g_GR.whiteTexture = nullptr;
        GR_D3D_Shutdown();
    }
    bool wasLayer = false, wasDisabled = false;
};

TEST_F(DebuggerTags, TheEngineTagsSurfacesSavesAndScriptTexts) {
    int s = (int)Call("surface_create", {8, 4}).Num();
    ASSERT_GE(s, 0);
    Call("surface_resize", {s, 16, 8});
    Call("surface_free", {s});
    Call("draw_texture_flush");
    Call("debug_event", {"checkpoint reached"});
    Call("debug_event", {"VMTraceOff"}); // a command is tagged too
    Call("show_debug_message", {"a debug message"});
    int buffer = BufferTable_Create(1024, 1, 1);
    ASSERT_GE(buffer, 0);
    Call("game_save_buffer", {buffer});
    Call("game_load_buffer", {buffer});
    std::string id = std::to_string(s);
    EXPECT_EQ(TakeTags(), (Tags{{4, "Create 8x4 surface (id " + id + ")"},
                                {4, "Resize surface to 16x8 (id " + id + ")"},
                                {4, "Free surface (id " + id + ")"},
                                {4, "Flushed all textures"},
                                {1, "checkpoint reached"},
                                {1, "VMTraceOff"},
                                {1, "a debug message"},
                                {2, "Save game"},
                                {2, "Load game"}}));
    EXPECT_EQ(TakeTags(), Tags{}) << "the frame status took them";
    // A game that does not allow debugging, or is not in the layer format, tags nothing.
    g_DebuggerDisabled = true;
    Call("surface_free", {(int)Call("surface_create", {8, 4}).Num()});
    Call("debug_event", {"quiet"});
    g_DebuggerDisabled = false;
    IsVersion2 = false;
    Call("draw_texture_flush");
    IsVersion2 = true;
    EXPECT_EQ(Debug_EventTagCount(), 0);
    BufferTable_Delete(buffer);
    EXPECT_TRUE(ErrorLog::Texts().empty()) << ErrorLog::Texts().front();
}

// Every tick of a running game keeps its fps_real for the next frame status: the first 128 of them, however many
// ticks pass, and the status empties them.
TEST_F(DebuggerTags, AFrameStatusHandsOverTheFirst128SpeedSamples) {
    const float kept = g_RunVars.fpsReal;
    TakeSpeedSamples();
    for (int i = 0; i < 200; ++i) {
        g_RunVars.fpsReal = (float)i;
        Debug_Tick();
    }
    std::vector<float> samples = TakeSpeedSamples();
    ASSERT_EQ(samples.size(), 128u);
    EXPECT_EQ(samples.front(), 0.0f);
    EXPECT_EQ(samples.back(), 127.0f);
    EXPECT_TRUE(TakeSpeedSamples().empty());
    g_RunVars.fpsReal = kept;
}

// A restart asked by the game (game_restart) or by the debugger (command 14) ends the room with -200 and is tagged
// only where the game's data allows debugging, like every other tag of the engine's.
TEST_F(DebuggerTags, RestartsAreTaggedOnlyWhereDebuggingIsAllowed) {
    const std::vector<uint32_t> restart = {kDebugMagic, 44, 16, 14};
    std::vector<uint8_t> request(restart.size() * 4), reply;
    std::memcpy(request.data(), restart.data(), request.size());
    const struct {
        bool disabled;
        bool byDebugger;
        Tags tags;
    } cases[] = {
        {false, false, {{2, "Game restarted"}}},
        {false, true, {{2, "Game restarted"}}},
        {true, false, {}},
        {true, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.byDebugger ? "command 14" : "game_restart") + (c.disabled ? ", debugging off" : ""));
        g_DebuggerDisabled = c.disabled;
        Run_RoomChangeRequest = -1;
        if (c.byDebugger) EXPECT_TRUE(Debug_HandleRequest(request.data(), request.size(), &reply));
        else Call("game_restart");
        EXPECT_EQ(Run_RoomChangeRequest, -200);
        EXPECT_EQ(TakeTags(), c.tags);
    }
    Run_RoomChangeRequest = -1;
    EXPECT_TRUE(ErrorLog::Texts().empty()) << ErrorLog::Texts().front();
}

// The call stack as the builtin gives it: one text per record, innermost first, the line counted from 1 when the
// record has one, then the number 0.
TEST_F(DebuggerTags, TheCallStackListsEveryRecordThenZero) {
    StackTraceFrame outer{g_pStackTraceHead, "kxl_Object_obj_main_Step_0", 11};
    StackTraceFrame inner{&outer, "kxl_Script_scr_bump", -1};
    StackTraceFrame* saved = g_pStackTraceHead;
    g_pStackTraceHead = &inner;
    Result r = Call("debug_get_callstack");
    g_pStackTraceHead = saved;
    ASSERT_EQ(r.Kind(), (uint32_t)VALUE_ARRAY);
    QNArray* a = r.v.arr;
    ASSERT_EQ(a->m_rowCount, 1);
    const QNArrayRow& row = a->m_pRows[0];
    ASSERT_EQ(row.length, 3) << "two records and the zero";
    EXPECT_STREQ(QNValue_GetCString(&row.values[0]), "kxl_Script_scr_bump");
    EXPECT_STREQ(QNValue_GetCString(&row.values[1]), "kxl_Object_obj_main_Step_0:12");
    EXPECT_EQ(row.values[2].kind & KIND_MASK, (uint32_t)VALUE_REAL);
    EXPECT_EQ(row.values[2].val, 0.0);
}

} // namespace
