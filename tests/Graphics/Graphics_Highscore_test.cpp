// draw_highscore draws with the text subsystem: names from the left edge, scores against the right one.
#include "Graphics_Fixture.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Font/Font_Text.h"
#include "Run/Run_Score.h"

TEST_F(GraphicsTest, HighscoreTableDrawsWithTheCurrentFont) {
    Highscore_Clear();
    Highscore_Add("ABC", 77);
    GR_Draw_SetColour(0xFFFFFF);
    Highscore_Draw(0, 0, W, 40);
    int left = 0, right = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            if ((Pixel(x, y) & 0xFFFFFF) == 0) continue;
            if (x < W / 2) ++left; // the name
            else ++right;          // the scores, right-aligned
        }
    EXPECT_GT(left, 0);
    EXPECT_GT(right, 0);
    Highscore_Clear();
}
