// The skeleton test game loaded in-process (as Skeleton_Game_test.cpp loads it), with what the limit and fuzz tests
// need: the hero's files from the source tree, skeleton sprites added from changed copies of them the way a game adds
// them (sprite_add of NAME.json beside NAME.atlas and the page image), instances showing a sprite, builtins called as
// an instance, and frames drawn as a draw event draws them.
#pragma once
#include "../TestSupport/SavedImageGame.h"
#include "Animation/SkeletonAnimation_Class.h"
#include "Code/VM_Call.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_Graphics.h"
#include "Function/Function_Math.h"
#include "Function/Function_Misc.h"
#include "Function/Function_Motion.h"
#include "Function/Function_Resources.h"
#include "Function/Function_Skeleton.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Object/Object_Main.h"
#include "Sprite/Sprite_Main.h"
#include "Support/Support_Data_Structures.h"
#include "Variable/Variable_BuiltIn.h"
#include "Variable/Variable_Main.h"
#include <fstream>
#include <string>
#include <vector>

CompiledGameLink* SkeletonGame_FillLink(CompiledGameLink* link);

class SkeletonGameFixture : public SavedImageGameTest {
protected:
    SkeletonGameFixture() : SavedImageGameTest(SkeletonGame_FillLink, "SkeletonGame", false) {}
    void RegisterBuiltins() override {
        GR_Draw_SetColour(0xFFFFFF);
        GR_Draw_SetAlpha(1);
        InitFunctions_Graphics();
        InitFunctions_Resources();
        InitFunctions_Skeleton();
        InitFunctions_DataStructures();
        InitFunctions_Math();
        InitFunctions_Misc();
        MotionInstance_Register();
    }
    void ReleaseGame() override {
        Draw_CurrentInstance = nullptr;
        Ds_DestroyAll();
        CompiledGame_Release();
    }

    static std::string HeroFile(const char* name) {
        std::ifstream in(std::string(TESSARA_SOURCE_DIR) + "/tests/SkeletonGame/game/data/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void Replace(std::string& text, const std::string& from, const std::string& to) {
        size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    }
    // A skeleton sprite added from the texts (the page image is the hero's); -1 when the game refuses it.
    int AddSkeleton(const std::string& name, const std::string& json, const std::string& atlas) {
        std::ofstream(program + "/" + name + ".json", std::ios::binary) << json;
        std::ofstream(program + "/" + name + ".atlas", std::ios::binary) << atlas;
        if (!m_pageWritten) std::ofstream(program + "/hero.png", std::ios::binary) << HeroFile("hero.png");
        m_pageWritten = true;
        return (int)Call("sprite_add", {name + ".json", 1, 0, 0, 0, 0}).Num();
    }
    // Starts rm_hero once and gives its hero.
    CInstance* StartRoom() {
        if (!Run_CurrentRoom) CompiledGame_StartFirstRoom();
        return Run_CurrentRoom ? Run_CurrentRoom->activeList.head : nullptr;
    }
    // A new instance of the hero's object in the room, showing the sprite (set as a script sets sprite_index).
    CInstance* Show(int sprite) {
        if (!StartRoom()) return nullptr;
        CInstance* i = Instance_Find(Instance_CreateGetId(96, 88, 0));
        if (!i) return nullptr;
        SetVariable(i, "sprite_index", sprite);
        return i;
    }
    // Takes the instance out of the room.
    void Forget(CInstance* i) {
        if (Draw_CurrentInstance == i) Draw_CurrentInstance = nullptr;
        As(i, "instance_destroy");
    }
    static bool SetVariable(CInstance* i, const char* name, double value) {
        QNValue v = QNValue_MakeReal(value);
        return Variable_SetValue(i, FindBuiltinVariable(name), ARRAY_INDEX_NO_INDEX, &v);
    }
    // A builtin called with self and other `self`, as an event's code calls it.
    static Result As(CInstance* self, const char* name, std::vector<Arg> args = {}) {
        return CallWithSelf(self, name, std::move(args));
    }
    // The instance at that frame, drawn by its draw event (draw_self).
    static void DrawAt(CInstance* i, double frame) {
        SetVariable(i, "image_index", frame);
        As(i, "draw_self");
        GraphicsFlush();
    }
    // The pixels of the walk drawn at `time` into a surface (every second pixel of the hero's area).
    std::vector<uint32_t> DrawnAtTime(double time, double alpha = 1) {
        return Drawn([&] { Call("draw_skeleton_time", {0, "walk", "", time, 48, 90, 1, 1, 0, 0xFFFFFF, alpha}); });
    }
    // What `draw` draws into a cleared 96 x 96 surface (every second pixel).
    template <typename Draw> std::vector<uint32_t> Drawn(Draw draw) {
        int s = (int)Call("surface_create", {96, 96}).Num();
        Call("surface_set_target", {s});
        Call("draw_clear_alpha", {0, 1});
        draw();
        Call("surface_reset_target");
        std::vector<uint32_t> pixels;
        for (int y = 0; y < 96; y += 2)
            for (int x = 0; x < 96; x += 2) pixels.push_back((uint32_t)Call("surface_getpixel", {s, x, y}).Num());
        Call("surface_free", {s});
        return pixels;
    }

private:
    bool m_pageWritten = false;
};
