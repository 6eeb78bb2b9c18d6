// Images in the editor's room: sprites fitted or stretched and tinted, surfaces shown and then freed, resources
// that do not exist, and the image's look.
#include "EditorRoom.h"
#include "Sprite/Sprite_Main.h"

using Ids = std::vector<double>;

class Images : public EditorRoom {
protected:
    double Get(TScriptFunction getter, const kxl::Value& i) { return Number(Run(getter, i)); }
};

TEST_F(Images, SourcesSizesAndKinds) {
    kxl::Value i = Run(kxl_Script_VyrUI_image_create, -1, 10, 20);
    EXPECT_EQ((Ids{Get(kxl_Script_VyrUI_image_get_width, i), Get(kxl_Script_VyrUI_image_get_height, i), Get(kxl_Script_VyrUI_image_get_sprite, i),
                   Get(kxl_Script_VyrUI_image_get_background, i), Get(kxl_Script_VyrUI_image_get_blend_color, i)}),
              (Ids{128, 128, -1, -1, 0xFFFFFF}));
    // A separator line: fitted to the 1 x 1 sprite, then widened.
    Run(kxl_Script_VyrUI_image_set_sprite, i, Sprite_Find("spr_separator"), 0, 1);
    Run(kxl_Script_VyrUI_image_set_width, i, 90);
    EXPECT_EQ((Ids{Get(kxl_Script_VyrUI_image_get_width, i), Get(kxl_Script_VyrUI_image_get_height, i), Get(kxl_Script_VyrUI_image_get_sprite, i)}),
              (Ids{90, 1, (double)Sprite_Find("spr_separator")}));
    // A sprite that does not exist: no source, the sub-image kept, the size unchanged.
    Run(kxl_Script_VyrUI_image_set_sprite, i, 999, 3, 1);
    EXPECT_EQ((Ids{Get(kxl_Script_VyrUI_image_get_sprite, i), Get(kxl_Script_VyrUI_image_get_subimg, i), Get(kxl_Script_VyrUI_image_get_width, i)}),
              (Ids{-1, 3, 90}));
    Run(kxl_Script_VyrUI_image_set_background, i, 999, 1);
    EXPECT_EQ((Ids{Get(kxl_Script_VyrUI_image_get_sprite, i), Get(kxl_Script_VyrUI_image_get_background, i), Get(kxl_Script_VyrUI_image_get_subimg, i)}),
              (Ids{-1, -1, 3}));
    Run(kxl_Script_VyrUI_image_set_width, i, -5);
    EXPECT_EQ(Get(kxl_Script_VyrUI_image_get_width, i), 0);
    Run(kxl_Script_VyrUI_image_set_width, i, 0.5);
    EXPECT_EQ(Get(kxl_Script_VyrUI_image_get_width, i), 0.5);
    // A surface fitted to its size; freed, it keeps its id and draws nothing.
    kxl::Value s = Call("surface_create", {kxl::Value(24), kxl::Value(16)});
    Run(kxl_Script_VyrUI_image_set_surface, i, s, 1);
    EXPECT_EQ((Ids{Get(kxl_Script_VyrUI_image_get_surface, i), Get(kxl_Script_VyrUI_image_get_width, i), Get(kxl_Script_VyrUI_image_get_height, i)}),
              (Ids{s.Real(), 24, 16}));
    Call("surface_free", {s});
    Run(kxl_Script_VyrUI_image_update, i);
    Frame();
    EXPECT_EQ(Get(kxl_Script_VyrUI_image_get_surface, i), s.Real());
    Run(kxl_Script_VyrUI_image_destroy, i);
    EXPECT_EQ(Get(kxl_Script_VyrUI_image_get_sprite, i), 0);
}

// Golden image: a sprite at its size and stretched, a tinted swatch, a sub-image of a strip and a separator line.
TEST_F(Images, ImagesDrawn) {
    kxl::Value plain = Run(kxl_Script_VyrUI_image_create, -1, 10, 10);
    Run(kxl_Script_VyrUI_image_set_sprite, plain, Sprite_Find("spr_icon_open"), 0, 1);
    kxl::Value big = Run(kxl_Script_VyrUI_image_create, -1, 30, 10);
    Run(kxl_Script_VyrUI_image_set_sprite, big, Sprite_Find("spr_icon_open"), 0, 0);
    Run(kxl_Script_VyrUI_image_set_width, big, 40);
    Run(kxl_Script_VyrUI_image_set_height, big, 24);
    kxl::Value swatch = Run(kxl_Script_VyrUI_image_create, -1, 80, 10);
    Run(kxl_Script_VyrUI_image_set_sprite, swatch, Sprite_Find("spr_color_selected"), 1, 1);
    Run(kxl_Script_VyrUI_image_set_blend_color, swatch, 0x3050E0);
    kxl::Value tool = Run(kxl_Script_VyrUI_image_create, -1, 115, 10);
    Run(kxl_Script_VyrUI_image_set_sprite, tool, Sprite_Find("spr_tool_bucket"), 5, 1);
    kxl::Value line = Run(kxl_Script_VyrUI_image_create, -1, 10, 45);
    Run(kxl_Script_VyrUI_image_set_sprite, line, Sprite_Find("spr_separator"), 0, 1);
    Run(kxl_Script_VyrUI_image_set_width, line, 130);
    Frame();
    ExpectScreen("images", 0, 0, 150, 70);
}

// A hidden image: its fields and its source change without a redraw; its depth, its container and its visibility
// redraw whatever it shows. Hiding or moving it leaves the mouse capture as it is.
TEST_F(Images, AHiddenImageAsksForARedrawOnlyForItsPlaceAmongWidgets) {
    auto pending = [] { return Number(kxl::Global(KXL_GLOBAL(VYRUI_BACK_SURFACE_UPDATE))); };
    kxl::Value i = Run(kxl_Script_VyrUI_image_create, -1, 10, 20);
    kxl::Value w = Run(kxl_Script_VyrUI_window_create, 200, 200, 200, 150);
    kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = i;
    Run(kxl_Script_VyrUI_image_set_visible, i, 0);
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR))), i.Real());
    kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = -1;
    Frame();
    ASSERT_EQ(pending(), 0);
    const std::function<void()> quiet[] = {
        [&] { Run(kxl_Script_VyrUI_image_set_x, i, 11); },
        [&] { Run(kxl_Script_VyrUI_image_set_y, i, 21); },
        [&] { Run(kxl_Script_VyrUI_image_set_width, i, 50); },
        [&] { Run(kxl_Script_VyrUI_image_set_height, i, 40); },
        [&] { Run(kxl_Script_VyrUI_image_set_blend_color, i, 255); },
        [&] { Run(kxl_Script_VyrUI_image_set_sprite, i, Sprite_Find("spr_icon_open"), 0, 1); },
        [&] { Run(kxl_Script_VyrUI_image_update, i); },
    };
    for (size_t k = 0; k < std::size(quiet); ++k) {
        quiet[k]();
        EXPECT_EQ(pending(), 0) << "setter " << k;
    }
    Run(kxl_Script_VyrUI_image_set_depth, i, 2);
    EXPECT_EQ(pending(), 1) << "depth";
    Frame();
    kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = i;
    Run(kxl_Script_VyrUI_image_set_frame, i, w);
    EXPECT_EQ(pending(), 1) << "container";
    EXPECT_EQ(Number(kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR))), i.Real());
    EXPECT_EQ(Number(Field(w, KXL_INSTANCE(surf_update))), 1);
    kxl::Global(KXL_GLOBAL(VYRUI_COMPONENT_SELECTED_CUR)) = -1;
    Frame();
    Run(kxl_Script_VyrUI_image_set_visible, i, 0);
    EXPECT_EQ(Number(Field(w, KXL_INSTANCE(surf_update))), 1) << "visibility, even unchanged";
}
