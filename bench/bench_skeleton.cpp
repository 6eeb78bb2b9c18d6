// Skeletal animation: 100 instances of a 50-bone skeleton (a spine with four limbs, one region attachment per bone,
// two animations mixed) posed every frame, and posed and drawn into a surface the size of a large window.
#include "Animation/SkeletonAnimation_Class.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Frame.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_Textures.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Sprite/Sprite_Main.h"
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {
constexpr int kBones = 50, kInstances = 100;

// An atlas of one 64 x 64 page holding one 8 x 16 region at its corner. The region is called
// "part", the name every attachment in SkeletonText uses, so the two texts must change together.
std::string AtlasText() {
    return "page.png\nsize: 64,64\nformat: RGBA8888\nfilter: Nearest,Nearest\nrepeat: none\n"
           "part\n  rotate: false\n  xy: 0, 0\n  size: 8, 16\n  orig: 8, 16\n  offset: 0, 0\n  index: -1\n";
}

// A root, a spine of 9 bones and four limbs of 10 bones each; every bone but the root shows the part. "walk"
// rotates every bone, "wave" the limbs only.
std::string SkeletonText() {
    std::string bones = "{\"name\": \"b0\"}", slots, skin, walk, wave;
    for (int i = 1; i < kBones; i++) {
        // Bones 1 to 9 chain up from the root. The first bone of each limb hangs on the spine two
        // bones lower than the limb before it: 10 on bone 9, 20 on 7, 30 on 5 and 40 on 3. The
        // rest follow the bone before them.
        int parent = i <= 9 ? i - 1 : (i - 10) % 10 == 0 ? 9 - ((i - 10) / 10) * 2 : i - 1;
        // The setup rotation is spread over -45 to 44 degrees: bone 1 gets 37 - 45 = -8, bone 2
        // gets 74 - 45 = 29. The comma needs no test here because b0 already opens the list.
        bones += ",{\"name\": \"b" + std::to_string(i) + "\", \"parent\": \"b" + std::to_string(parent) +
                 "\", \"x\": 6, \"length\": 6, \"rotation\": " + std::to_string((i * 37) % 90 - 45) + "}";
        std::string s = "s" + std::to_string(i), b = "b" + std::to_string(i);
        slots += std::string(i > 1 ? "," : "") + "{\"name\": \"" + s + "\", \"bone\": \"" + b + "\", \"attachment\": \"part\"}";
        skin += std::string(i > 1 ? "," : "") + "\"" + s + "\": {\"part\": {\"x\": 3, \"width\": 8, \"height\": 16}}";
        walk += std::string(i > 1 ? "," : "") + "\"" + b +
                "\": {\"rotate\": [{\"time\": 0, \"angle\": 0}, {\"time\": 0.5, \"angle\": 20}, {\"time\": 1, \"angle\": 0}]}";
        // Limbs start at bone 10, so the comma depends on whether wave is still empty and not on i
        // as in the other lists.
        if (i >= 10)
            wave += std::string(wave.empty() ? "" : ",") + "\"" + b +
                    "\": {\"rotate\": [{\"time\": 0, \"angle\": -10}, {\"time\": 1, \"angle\": 30}]}";
    }
    return "{\"bones\": [" + bones + "], \"slots\": [" + slots + "], \"skins\": {\"default\": {" + skin +
           "}}, \"animations\": {\"walk\": {\"bones\": {" + walk + "}}, \"wave\": {\"bones\": {" + wave + "}}}}";
}

struct Scene {
    int surface = -1;
    Skeleton::Atlas* atlas = nullptr;
    Skeleton::SkeletonJson* reader = nullptr;
    Skeleton::SkeletonData* data = nullptr;
    std::vector<std::unique_ptr<CSkeletonInstance>> instances;
    int frame = 0;

    // Without a device only the skeleton data and instances are made, which is all that Pose
    // needs. Draw needs the device, the surface and the page texture set up here.
    explicit Scene(bool device) {
        Skeleton_InstallServices();
        if (device) {
            // The last argument 0 keeps a driver already chosen in the environment; otherwise
            // SDL's dummy driver lets the benchmark run without a display.
            setenv("SDL_VIDEODRIVER", "dummy", 0);
            GR_D3D_Init(nullptr, 1280, 800, 0);
            Start_Frame();
            GR_Draw_Init();
            surface = GR_Surface_Create(1280, 800, -1);
            GR_Surface_SetTarget(0, surface);
        }
        std::string a = AtlasText(), j = SkeletonText();
        atlas = Skeleton::Atlas_Create(a.c_str(), (int)a.size(), "");
        if (device) {
            std::vector<uint32_t> pixels(64 * 64, 0xFFC08040u);
            int id = GR_Texture_CreateFromData(64, 64, (const uint8_t*)pixels.data(), pixels.size() * 4);
            // The page stores the texture id plus one, so id 0 is kept as 1.
            atlas->pages->texture = id + 1;
        }
        reader = Skeleton::SkeletonJson_Create(atlas);
        data = Skeleton::SkeletonJson_ReadSkeletonData(reader, j.c_str());
        // Everything below depends on the parsed data, so a text the reader refuses ends the run
        // instead of timing nothing.
        if (!data) std::abort();
        for (int i = 0; i < kInstances; i++) {
            auto s = std::make_unique<CSkeletonInstance>(nullptr);
            s->Init(data);
            s->SetMix("walk", "wave", 0.5f);
            // Odd instances start on "wave" and the start frames run from 0 to 29, so the
            // instances do not all work on the same pose.
            if (i % 2) s->SetAnimationOnTrack("wave", 0);
            s->SetFrame(0, (float)(i % 30));
            instances.push_back(std::move(s));
        }
    }
    // Taken down in reverse order of creation: the instances were set up from data, and data was
    // read through the reader and its atlas. The device goes last.
    ~Scene() {
        instances.clear();
        Skeleton::SkeletonData_Dispose(data);
        Skeleton::SkeletonJson_Dispose(reader);
        Skeleton::Atlas_Dispose(atlas);
        // The surface is only created on the device path, so its id also tells whether there is a
        // device to shut down.
        if (surface >= 0) {
            GR_Surface_ResetTarget();
            End_Frame(false);
            GR_Texture_FreeAll();
            // GR_Texture_FreeAll has just released the textures, so the global white texture must
            // be forgotten too: Google Benchmark may run a benchmark function several times, and
            // each run builds a new Scene.
            g_GR.whiteTextureId = -1;
            g_GR.whiteTexture = nullptr;
            GR_D3D_Shutdown();
        }
    }
    // One frame: every instance steps one frame (a tenth of them switch animation, mixing) and is posed.
    void Pose() {
        ++frame;
        for (int i = 0; i < kInstances; i++) {
            CSkeletonInstance* s = instances[i].get();
            // The offset i staggers the switches, so each instance changes every 60 frames and
            // never all at once. Instance 30 gets "walk" at frame 30, (0 + 30) % 2 = 0, and "wave"
            // at frame 90, (1 + 30) % 2 = 1.
            if ((frame + i) % 60 == 0) s->SetAnimation((frame / 60 + i) % 2 ? "wave" : "walk");
            // Ten columns 120 apart and ten rows 75 apart: instance 99 stands at 1120, 735, still
            // inside the 1280 x 800 surface.
            s->Update(frame, 40.0f + (i % 10) * 120, 60.0f + (i / 10) * 75, 1, 1, 0, nullptr);
        }
    }
    void Draw() {
        for (auto& s : instances) CSkeletonSprite::DrawSkeleton(s->skeleton, 0xFFFFFF, 1);
        // Flushing inside the timed part charges the batched drawing to the frame that queued it.
        GraphicsFlush();
    }
};
} // namespace

static void BM_SkeletonPose100(benchmark::State& state) {
    Scene scene(false);
    for (auto _ : state) {
        scene.Pose();
        // Reading the last bone's world position keeps the compiler from treating the posing as
        // unused work.
        benchmark::DoNotOptimize(scene.instances[0]->skeleton->bones[kBones - 1]->worldX);
    }
    // Items are skeletons, so the reported rate is skeletons per second and not frames.
    state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_SkeletonPose100)->Unit(benchmark::kMicrosecond);

static void BM_SkeletonPoseAndDraw100(benchmark::State& state) {
    Scene scene(true);
    for (auto _ : state) {
        scene.Pose();
        scene.Draw();
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_SkeletonPoseAndDraw100)->Unit(benchmark::kMicrosecond);
