// Golden images of the graphics tests: the back buffer compared with tests/Graphics/golden/NAME.png (written there
// when TESSARA_UPDATE_GOLDEN is set). On a mismatch NAME.actual.png and NAME.diff.png are written in the test's
// working folder (the build folder).
#pragma once
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_Transform.h"
#include "Graphics_API/PNG_Main.h"
#include "Platform/MemoryManager.h"
#include "os/Render_Device.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace golden {

inline std::vector<uint32_t> ToRgba(const std::vector<uint32_t>& argb) {
    std::vector<uint32_t> out(argb.size());
    for (size_t i = 0; i < argb.size(); i++) {
        uint32_t p = argb[i];
        out[i] = (p & 0xFF00FF00u) | ((p >> 16) & 0xFF) | ((p & 0xFF) << 16);
    }
    return out;
}

inline bool WritePng(const std::string& path, const std::vector<uint32_t>& rgba, int w, int h) {
    uint8_t* bytes = nullptr;
    size_t size = 0;
    if (!GR_PNG_Encode(rgba.data(), w, h, &bytes, &size)) return false;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes), (std::streamsize)size);
    MEM_FREE(bytes);
    return (bool)out;
}

// Gives the test device a back buffer of another size, with the viewport and 2D view over all of it.
inline bool ResizeBackBuffer(int w, int h) {
    if (!g_GR.device->Reset(w, h)) return false;
    g_GR.backBufferWidth = w, g_GR.backBufferHeight = h;
    GR_D3D_SetViewport(0, 0, w, h);
    GR_Transform_SetView2D(0, 0, (float)w, (float)h, 0);
    return true;
}

// The back buffer's pixels (0xAARRGGBB) after every pending draw.
inline std::vector<uint32_t> BackBuffer(int* w, int* h) {
    GraphicsFlush();
    rdev::Surface* bb = g_GR.device->GetBackBuffer();
    *w = bb->width;
    *h = bb->height;
    std::vector<uint32_t> px((size_t)bb->width * bb->height);
    for (int y = 0; y < bb->height; y++)
        for (int x = 0; x < bb->width; x++) px[(size_t)y * bb->width + x] = bb->pixels[(size_t)y * bb->pitch + x];
    rdev::Device::Release(bb);
    return px;
}

// Compares the whole back buffer (alpha ignored) with the expected image.
inline void ExpectBackBuffer(const char* name) {
    int w = 0, h = 0;
    std::vector<uint32_t> rgba = ToRgba(BackBuffer(&w, &h));
    std::string path = std::string(TESSARA_SOURCE_DIR) + "/tests/Graphics/golden/" + name + ".png";
    if (std::getenv("TESSARA_UPDATE_GOLDEN")) {
        ASSERT_TRUE(WritePng(path, rgba, w, h));
        return;
    }
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string bytes = ss.str();
    ASSERT_FALSE(bytes.empty()) << "no expected image " << path;
    int ew = 0, eh = 0;
    uint32_t* want = GR_PNG_Decode(bytes.data(), bytes.size(), &ew, &eh, false);
    ASSERT_NE(want, nullptr);
    std::vector<uint32_t> expected(want, want + (size_t)ew * eh);
    GR_PNG_Release();
    ASSERT_EQ(ew, w);
    ASSERT_EQ(eh, h);
    std::vector<uint32_t> expectedRgba = ToRgba(expected);
    int bad = 0, first = -1;
    std::vector<uint32_t> diff(rgba.size(), 0xFF000000u);
    for (size_t i = 0; i < rgba.size(); ++i)
        if ((rgba[i] | 0xFF000000u) != (expectedRgba[i] | 0xFF000000u)) {
            diff[i] = 0xFF0000FFu;
            if (bad++ == 0) first = (int)i;
        }
    if (bad) {
        WritePng(std::string(name) + ".actual.png", rgba, w, h);
        WritePng(std::string(name) + ".diff.png", diff, w, h);
    }
    EXPECT_EQ(bad, 0) << name << ": first differing pixel at (" << first % w << ", " << first / w << "); see " << name
                      << ".actual.png and " << name << ".diff.png in the test's folder";
}

} // namespace golden
