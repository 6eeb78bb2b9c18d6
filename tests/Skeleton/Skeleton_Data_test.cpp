// The atlas reader, the skeleton JSON reader and its errors, and a fuzz of damaged texts.
#include "Skeleton/Skeleton_Runtime.h"
#include "SkeletonTestData.h"
#include <gtest/gtest.h>
#include <cstring>
#include <random>
#include <string>

using namespace Skeleton;

namespace {

// The hooks that count here are lambdas without captures, so the counter has to live outside the
// tests. Each test that checks it sets it to zero first.
int g_disposedPages = 0;

// Reads a skeleton against an atlas and owns all three objects for the length of a scope. Nothing
// is asserted here: a refused text leaves data null, and the reader stays alive so that a test can
// still look at its error.
struct Loaded {
    Atlas* atlas = nullptr;
    SkeletonJson* reader = nullptr;
    SkeletonData* data = nullptr;
    Loaded(const char* json, const char* atlasText = SkeletonTestData::kAtlas) {
        // The atlas reader takes a length and not a terminated string, hence the strlen. When the
        // atlas is refused, the null goes on into the reader, a path the fuzz test below takes
        // with its damaged atlases.
        atlas = Atlas_Create(atlasText, (int)std::strlen(atlasText), "");
        reader = SkeletonJson_Create(atlas);
        data = SkeletonJson_ReadSkeletonData(reader, json);
    }
    // Releases in the reverse order of creation: the data's attachments point at regions that
    // belong to the atlas, so the atlas goes last. The calls are made without checks, so each
    // Dispose is also handed null after a failed read.
    ~Loaded() {
        SkeletonData_Dispose(data);
        SkeletonJson_Dispose(reader);
        Atlas_Dispose(atlas);
    }
};

} // namespace

// Reads the shared atlas with hooks in place and follows it from pages to regions to UVs. The
// expected numbers can all be worked out from the text, except the second page's size, which comes
// from the hook.
TEST(SkeletonAtlas, PagesRegionsAndUVs) {
    AtlasTextureHooks hooks;
    // A page without a size line takes the size its texture gives.
    hooks.createTexture = [](AtlasPage* page, const char* path) {
        // Without this size the second page would have nothing to divide by: the region skin at x
        // 1 gets u = 1/16 only because the width is 16 here.
        if (std::strcmp(path, "page2.png") == 0) page->width = page->height = 16;
        page->texture = 7;
    };
    hooks.disposeTexture = [](AtlasPage*) { ++g_disposedPages; };
    // The hooks are global to the runtime and have to be set before Atlas_Create, which calls
    // createTexture while it reads each page.
    Atlas_SetTextureHooks(hooks);
    g_disposedPages = 0;
    const char* text = SkeletonTestData::kAtlas;
    Atlas* atlas = Atlas_Create(text, (int)std::strlen(text), "");
    ASSERT_NE(atlas, nullptr);
    AtlasPage* p1 = atlas->pages;
    ASSERT_NE(p1, nullptr);
    AtlasPage* p2 = p1->next;
    ASSERT_NE(p2, nullptr);
    EXPECT_STREQ(p1->name, "page.png");
    EXPECT_EQ(p1->format, 7);
    // The two pages differ in filter and repeat on purpose: Linear reads as 2 and Nearest as 1,
    // "none" wraps as 1 on both axes and "xy" as 2, so a value carried over from the first page
    // would show.
    EXPECT_EQ(p1->minFilter, 2);
    EXPECT_EQ(p1->uWrap, 1);
    EXPECT_EQ(p1->vWrap, 1);
    EXPECT_EQ(p2->uWrap, 2);
    EXPECT_EQ(p2->vWrap, 2);
    EXPECT_EQ(p2->minFilter, 1);
    EXPECT_EQ(p2->width, 16);

    AtlasRegion* body = Atlas_FindRegion(atlas, "body");
    ASSERT_NE(body, nullptr);
    EXPECT_FLOAT_EQ(body->u2, 0.5f);
    EXPECT_FLOAT_EQ(body->v2, 0.25f);
    // A region without a split line keeps a null pointer, so code that uses splits has to test for
    // it.
    EXPECT_EQ(body->splits, nullptr);
    // No region is called "parts/arm", so the whole name fails first and "arm" is then tried.
    AtlasRegion* arm = Atlas_FindRegion(atlas, "parts/arm");  // the part after the last slash
    ASSERT_NE(arm, nullptr);
    EXPECT_TRUE(arm->rotate);
    EXPECT_FLOAT_EQ(arm->u, 0.5f);
    EXPECT_FLOAT_EQ(arm->u2, (32 + 24) / 64.0f);  // rotated: the height runs along u
    // The other half of the rotation: the width of 8 runs along v, which gives 8/64 = 0.125.
    EXPECT_FLOAT_EQ(arm->v2, 8 / 64.0f);
    ASSERT_NE(arm->splits, nullptr);
    ASSERT_NE(arm->pads, nullptr);
    // The four numbers keep the order of the text: "split: 1, 2, 3, 4" puts 4 in the last place,
    // and "pad: 5, 6, 7, 8" puts 5 in the first.
    EXPECT_EQ(arm->splits[3], 4);
    EXPECT_EQ(arm->pads[0], 5);
    EXPECT_EQ(arm->originalHeight, 24);
    EXPECT_EQ(arm->index, 2);
    AtlasRegion* skin = Atlas_FindRegion(atlas, "skin");
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->page, p2);
    EXPECT_FLOAT_EQ(skin->u, 1 / 16.0f);
    EXPECT_EQ(Atlas_FindRegion(atlas, "body/"), nullptr);  // a trailing slash matches exactly only
    Atlas_Dispose(atlas);
    // One call for each page, made while the hook is still set; clearing the hooks before the
    // dispose would leave the count at 0.
    EXPECT_EQ(g_disposedPages, 2);
    // Puts the empty hooks back, since the tests that follow in this process load atlases too and
    // expect pages with no texture or size given from here.
    Atlas_SetTextureHooks({});
}

// Each text breaks at another point: xy with one value, a format line without its colon, a size
// with three values, and an end of text in the middle of a region. None may give a partial atlas.
TEST(SkeletonAtlas, MalformedRecordsRefuseTheWholeAtlas) {
    const char* cases[] = {
        "p.png\nsize: 4,4\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\nr\n rotate: false\n xy: 1\n",
        "p.png\nsize: 4,4\nformat RGBA8888\n",
        "p.png\nsize: 4,4\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\nr\n rotate: false\n xy: 1,1\n"
        " size: 2,2,2\n",
        "p.png\nsize: 4,4\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\nr\n rotate: false\n",
    };
    g_disposedPages = 0;
    AtlasTextureHooks hooks;
    hooks.disposeTexture = [](AtlasPage*) { ++g_disposedPages; };
    Atlas_SetTextureHooks(hooks);
    for (const char* text : cases) EXPECT_EQ(Atlas_Create(text, (int)std::strlen(text), ""), nullptr) << text;
    // Four texts with one page each. The second fails inside the page header, so a page counts as
    // read, and has to be released, even before its header is complete.
    EXPECT_EQ(g_disposedPages, 4);  // pages read before the fault are released
    Atlas_SetTextureHooks({});
    // The text need not end with NUL: only the given length is read.
    std::string cut = std::string(SkeletonTestData::kAtlas).substr(0, 100);
    // The buffer goes on after byte 73 with the start of the region body. A reader that ran past
    // the given length would find that region, so the null region list shows that it stopped.
    Atlas* a = Atlas_Create(cut.c_str(), 73, "");  // the page header whole, no regions
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->regions, nullptr);
    Atlas_Dispose(a);
}

// Loads the shared skeleton and checks at least one value from each kind of section. Slots and
// bones are addressed by their place in the text, so slot 2 is "skin", slot 5 is "linked" and bone
// 3 is "lower".
TEST(SkeletonReader, ReadsEverySection) {
    Loaded l(SkeletonTestData::kSkeleton);
    ASSERT_NE(l.data, nullptr) << (l.reader->error ? l.reader->error : "");
    SkeletonData* d = l.data;
    EXPECT_STREQ(d->hash, "h");
    EXPECT_FLOAT_EQ(d->height, 60);
    EXPECT_EQ(d->bonesCount, 8);
    EXPECT_EQ(SkeletonData_FindBoneIndex(d, "lower"), 3);
    EXPECT_EQ(SkeletonData_FindBoneIndex(d, "nope"), -1);
    EXPECT_EQ(d->bones[5]->inheritRotation, 0);
    EXPECT_EQ(d->slots[1]->blendMode, 1);
    // "bendPositive": false is stored as a direction of -1, not as 0.
    EXPECT_EQ(d->ikConstraints[0]->bendDirection, -1);
    EXPECT_EQ(d->pathConstraints[0]->positionMode, POSITION_FIXED);
    EXPECT_FLOAT_EQ(d->transformConstraints[0]->offsetX, 2);
    ASSERT_NE(d->defaultSkin, nullptr);
    EXPECT_EQ(d->skinsCount, 2);

    // The weighted mesh: bone counts then indexes, and x, y, weight per bone.
    auto* mesh = reinterpret_cast<MeshAttachment*>(Skin_GetAttachment(d->defaultSkin, 2, "skin"));
    ASSERT_NE(mesh, nullptr);
    // The mesh has 8 uv numbers but 24 vertex numbers, so it is read as weighted. Its four
    // vertices have 1, 1, 2 and 1 bones: four counts and five indexes make the 9 entries, and five
    // bones with x, y and weight make the 15 vertex numbers. The world length stays 2 x 4 = 8,
    // whatever the number of bones.
    const int bones[] = {1, 2, 1, 3, 2, 2, 3, 1, 2};
    ASSERT_EQ(mesh->super.bonesCount, 9);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(mesh->super.bones[i], bones[i]);
    EXPECT_EQ(mesh->super.verticesCount, 15);
    EXPECT_EQ(mesh->super.worldVerticesLength, 8);
    EXPECT_EQ(mesh->trianglesCount, 6);
    // UVs inside the region of page 2 (size 3 x 4 at 1, 2 on an unsized page: the hook gave no size).
    auto* linked = reinterpret_cast<MeshAttachment*>(Skin_GetAttachment(d->defaultSkin, 5, "copy"));
    ASSERT_NE(linked, nullptr);
    auto* parent = reinterpret_cast<MeshAttachment*>(Skin_GetAttachment(d->defaultSkin, 5, "linked"));
    // "copy" names its parent before it can rely on the parent having been read, so the link is
    // made by name and checked here by address. With no deform setting in the text, inheritDeform
    // comes out as 1.
    EXPECT_EQ(linked->parentMesh, parent);
    EXPECT_EQ(linked->triangles, parent->triangles);  // shared, not copied
    EXPECT_EQ(linked->inheritDeform, 1);

    // Slot 0 has a "body" in both skins. This one has to come from "red", and its path shows that
    // the region's name may differ from the attachment's.
    auto* red = reinterpret_cast<RegionAttachment*>(Skin_GetAttachment(SkeletonData_FindSkin(d, "red"), 0, "body"));
    ASSERT_NE(red, nullptr);
    EXPECT_STREQ(red->path, "skin");
    EXPECT_FLOAT_EQ(red->g, 0);
    auto* arm = reinterpret_cast<RegionAttachment*>(Skin_GetAttachment(d->defaultSkin, 1, "arm"));
    ASSERT_NE(arm, nullptr);
    // The arm's region is rotated: UVs start at (u2, v2).
    EXPECT_FLOAT_EQ(arm->uvs[0], arm->region->u2);
    EXPECT_FLOAT_EQ(arm->uvs[1], arm->region->v2);
    EXPECT_FLOAT_EQ(arm->uvs[2], arm->region->u);

    ASSERT_EQ(d->eventsCount, 2);
    EXPECT_STREQ(d->events[0]->stringValue, "left");
    ASSERT_EQ(d->animationsCount, 2);
    Animation* walk = SkeletonData_FindAnimation(d, "walk");
    ASSERT_NE(walk, nullptr);
    // The duration is the latest key of any timeline: the shear and the last event both reach time
    // 2, while the other bone timelines end at 1.
    EXPECT_FLOAT_EQ(walk->duration, 2);
    // Two slot timelines, four for the hip, one ik, one transform, three path, two deform, one
    // draw order and one for the events: 2 + 4 + 1 + 1 + 3 + 2 + 1 + 1 = 15.
    EXPECT_EQ(walk->timelinesCount, 15);
    EXPECT_EQ(walk->timelines[0]->kind, TIMELINE_COLOR);  // slots come first
    EXPECT_EQ(walk->timelines[walk->timelinesCount - 1]->kind, TIMELINE_EVENT);
}

// A channel is two hexadecimal digits: index 3 of "ff000080" is 0x80 = 128, and 128/255 is about
// 0.50196. Text that is too short, a digit that is not hexadecimal and a null pointer all give -1,
// which no proper channel can be.
TEST(SkeletonReader, ColourChannels) {
    EXPECT_FLOAT_EQ(SkeletonJson_ColorChannel("ff000080", 0), 1);
    EXPECT_FLOAT_EQ(SkeletonJson_ColorChannel("ff000080", 1), 0);
    EXPECT_NEAR(SkeletonJson_ColorChannel("ff000080", 3), 0.50196f, 1e-5);
    EXPECT_FLOAT_EQ(SkeletonJson_ColorChannel("red", 0), -1);
    EXPECT_FLOAT_EQ(SkeletonJson_ColorChannel("ff0g0080", 1), -1);
    EXPECT_FLOAT_EQ(SkeletonJson_ColorChannel(nullptr, 1), -1);
}

// With no slots in the file, the slot name "x" cannot be found, and its index of -1 is used as the
// key. The attachment has no path either, so its own name "body" finds the region.
TEST(SkeletonReader, AFileWithoutSlotsKeepsAttachmentsUnderNoSlot) {
    Loaded l(R"({"bones": [{"name": "root"}], "skins": {"default": {"x": {"body": {}}}}})");
    ASSERT_NE(l.data, nullptr);
    EXPECT_NE(Skin_GetAttachment(l.data->defaultSkin, -1, "body"), nullptr);
    Loaded notDefault(R"({"bones": [{"name": "root"}], "skins": {"Default": {}}})");
    ASSERT_NE(notDefault.data, nullptr);
    EXPECT_EQ(notDefault.data->defaultSkin, nullptr);  // the name is compared exactly
}

// Meshes of two vertices: as many numbers as uvs are plain vertices, anything else weighted (a bone count, then
// bone, x, y, weight per bone). A key given twice under one slot keeps both entries; lookups find the later one.
// Colours come from eight hexadecimal digits; any other text gives -1 in every channel.
TEST(SkeletonReader, MeshVerticesRepeatedKeysAndColours) {
    Loaded l(R"({"bones": [{"name": "root"}, {"name": "arm", "parent": "root"}],
      "slots": [{"name": "s", "bone": "root"}],
      "skins": {"default": {"s": {
        "plain": {"type": "mesh", "path": "body", "uvs": [0, 0, 1, 1], "triangles": [], "vertices": [1, 2, 3, 4]},
        "weighted": {"type": "mesh", "path": "body", "uvs": [0, 0, 1, 1], "triangles": [],
          "vertices": [1, 0, 5, 7, 1, 1, 0, 5, 9, 1]},
        "twice": {"path": "body", "x": 1},
        "twice": {"path": "body", "x": 2},
        "half": {"path": "body", "color": "ff000080"},
        "named": {"path": "body", "color": "red"}}}}})");
    ASSERT_NE(l.data, nullptr) << (l.reader->error ? l.reader->error : "");
    Skin* skin = l.data->defaultSkin;
    auto* plain = reinterpret_cast<MeshAttachment*>(Skin_GetAttachment(skin, 0, "plain"));
    ASSERT_NE(plain, nullptr);
    // A null bones pointer is what tells a plain mesh from a weighted one.
    EXPECT_EQ(plain->super.bones, nullptr);
    EXPECT_EQ(plain->super.verticesCount, 4);
    auto* weighted = reinterpret_cast<MeshAttachment*>(Skin_GetAttachment(skin, 0, "weighted"));
    ASSERT_NE(weighted, nullptr);
    // The ten numbers split into two vertices of five: count 1, bone 0, then x, y and weight.
    // Counts and bones go to one array as 1, 0, 1, 0, the rest to the other as 5, 7, 1, 5, 9, 1.
    ASSERT_EQ(weighted->super.bonesCount, 4);
    const int bones[] = {1, 0, 1, 0};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(weighted->super.bones[i], bones[i]) << i;
    ASSERT_EQ(weighted->super.verticesCount, 6);
    const float vertices[] = {5, 7, 1, 5, 9, 1};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(weighted->super.vertices[i], vertices[i]) << i;
    EXPECT_EQ(weighted->super.worldVerticesLength, 4);
    auto* twice = reinterpret_cast<RegionAttachment*>(Skin_GetAttachment(skin, 0, "twice"));
    ASSERT_NE(twice, nullptr);
    EXPECT_FLOAT_EQ(twice->x, 2);
    int entries = 0;
    // Walks the list itself, because a lookup by name stops at one entry and could not show that
    // the earlier one is still there.
    for (SkinEntry* e = skin->entries; e; e = e->next) entries += std::strcmp(e->name, "twice") == 0;
    EXPECT_EQ(entries, 2);
    auto* half = reinterpret_cast<RegionAttachment*>(Skin_GetAttachment(skin, 0, "half"));
    ASSERT_NE(half, nullptr);
    EXPECT_FLOAT_EQ(half->r, 1);
    EXPECT_FLOAT_EQ(half->g, 0);
    EXPECT_FLOAT_EQ(half->b, 0);
    EXPECT_NEAR(half->a, 0.50196f, 1e-5);
    auto* named = reinterpret_cast<RegionAttachment*>(Skin_GetAttachment(skin, 0, "named"));
    ASSERT_NE(named, nullptr);
    // A bad colour does not refuse the file: the attachment is made, and its channels carry the
    // -1.
    for (float channel : {named->r, named->g, named->b, named->a}) EXPECT_FLOAT_EQ(channel, -1);
}

TEST(SkeletonReader, ErrorsNameTheirCauseAndRefuseTheData) {
    // Each row is a small skeleton with a fault and the exact message it must give. Where two
    // things are wrong, the row also fixes the order of the checks: a path constraint's bones come
    // before its target, and a linked mesh's skin before its parent. Some faults are numeric:
    // index 1 in a mesh of one vertex, bone 9 in a skeleton of one bone, and a draw order offset
    // of 3 with a single slot.
    struct Case {
        const char* json;
        // For a syntax error the message ends with the rest of the text from where parsing
        // stopped. In the hexadecimal row the 0 is taken as a number, so the rest begins at the x.
        const char* error;
    } cases[] = {
        {"{\"bones\": [1, 2,]}", "Invalid skeleton JSON: ]}"},
        {"{\"bones\": [{\"name\": \"a\", \"x\": 0x10}]}", "Invalid skeleton JSON: x10}]}"},
        {"{}", "Missing or invalid key: bones"},
        {"{\"bones\": [{\"name\": \"a\", \"parent\": \"b\"}]}", "Parent bone not found: b"},
        {"{\"bones\": [{\"x\": 1}]}", "Missing or invalid key: name"},
        {"{\"bones\": [{\"name\": \"a\"}], \"slots\": [{\"name\": \"s\", \"bone\": \"q\"}]}", "Slot bone not found: q"},
        {"{\"bones\": [{\"name\": \"a\"}], \"ik\": [{\"name\": \"k\", \"bones\": [\"z\"], \"target\": \"a\"}]}",
         "IK bone not found: z"},
        {"{\"bones\": [{\"name\": \"a\"}], \"ik\": [{\"name\": \"k\", \"bones\": [\"a\"], \"target\": \"t\"}]}",
         "Target bone not found: t"},
        {"{\"bones\": [{\"name\": \"a\"}], \"ik\": [{\"name\": \"k\", \"target\": \"a\"}]}",
         "Missing or invalid key: bones"},
        {"{\"bones\": [{\"name\": \"a\"}], \"transform\": [{\"name\": \"k\", \"bones\": [\"z\"], \"target\": \"a\"}]}",
         "Transform bone not found: z"},
        {"{\"bones\": [{\"name\": \"a\"}], \"path\": [{\"name\": \"k\", \"bones\": [\"z\"], \"target\": \"s\"}]}",
         "Path bone not found: z"},
        {"{\"bones\": [{\"name\": \"a\"}], \"path\": [{\"name\": \"k\", \"bones\": [\"a\"], \"target\": \"s\"}]}",
         "Target slot not found: s"},
        {"{\"bones\": [{\"name\": \"a\"}], \"skins\": {\"default\": {\"s\": {\"x\": {\"type\": \"Mesh\"}}}}}",
         "Unknown attachment type: Mesh"},
        {"{\"bones\": [{\"name\": \"a\"}], \"skins\": {\"default\": {\"s\": {\"x\": {\"path\": \"nowhere\"}}}}}",
         "Region not found: nowhere"},
        {"{\"bones\": [{\"name\": \"a\"}], \"skins\": {\"default\": {\"s\": {\"x\": {\"type\": \"linkedmesh\", "
         "\"path\": \"body\", \"parent\": \"m\", \"skin\": \"gone\"}}}}}",
         "Skin not found: gone"},
        {"{\"bones\": [{\"name\": \"a\"}], \"skins\": {\"default\": {\"s\": {\"x\": {\"type\": \"linkedmesh\", "
         "\"path\": \"body\", \"parent\": \"m\"}}}}}",
         "Parent mesh not found: m"},
        {"{\"bones\": [{\"name\": \"a\"}], \"skins\": {\"default\": {\"s\": {\"x\": {\"type\": \"mesh\", "
         "\"path\": \"body\", \"uvs\": [0, 0], \"triangles\": [0, 0, 1], \"vertices\": [1, 2]}}}}}",
         "Invalid triangles: x"},
        {"{\"bones\": [{\"name\": \"a\"}], \"skins\": {\"default\": {\"s\": {\"x\": {\"type\": \"mesh\", "
         "\"path\": \"body\", \"uvs\": [0, 0], \"triangles\": []}}}}}",
         "Missing or invalid key: vertices"},
        {"{\"bones\": [{\"name\": \"a\"}], \"skins\": {\"default\": {\"s\": {\"x\": {\"type\": \"boundingbox\", "
         "\"vertexCount\": 1, \"vertices\": [1, 9, 0, 0, 1]}}}}}",
         "Invalid vertices: x"},
        {"{\"bones\": [{\"name\": \"a\"}], \"skins\": {\"default\": {\"s\": {\"x\": {\"type\": \"path\", "
         "\"vertexCount\": 3, \"vertices\": [1, 2, 3, 4, 5, 6]}}}}}",
         "Missing or invalid key: lengths"},
        {"{\"bones\": [{\"name\": \"a\"}], \"animations\": {\"w\": {\"slots\": {\"q\": {}}}}}", "Slot not found: q"},
        {"{\"bones\": [{\"name\": \"a\"}], \"animations\": {\"w\": {\"bones\": {\"q\": {}}}}}", "Bone not found: q"},
        {"{\"bones\": [{\"name\": \"a\"}], \"animations\": {\"w\": {\"bones\": {\"a\": {\"spin\": []}}}}}",
         "Invalid timeline type for a bone: spin"},
        {"{\"bones\": [{\"name\": \"a\"}], \"slots\": [{\"name\": \"s\", \"bone\": \"a\"}], "
         "\"animations\": {\"w\": {\"slots\": {\"s\": {\"flash\": []}}}}}",
         "Invalid timeline type for a slot: flash"},
        {"{\"bones\": [{\"name\": \"a\"}], \"animations\": {\"w\": {\"paths\": {\"p\": {}}}}}",
         "Path constraint not found: p"},
        {"{\"bones\": [{\"name\": \"a\"}], \"animations\": {\"w\": {\"events\": [{\"name\": \"e\"}]}}}",
         "Event not found: e"},
        {"{\"bones\": [{\"name\": \"a\"}], \"skins\": {\"default\": {}}, "
         "\"animations\": {\"w\": {\"deform\": {\"default\": {\"s\": {}}}}}}",
         "Slot not found: s"},
        {"{\"bones\": [{\"name\": \"a\"}], \"slots\": [{\"name\": \"s\", \"bone\": \"a\"}], \"skins\": {\"default\": {}}, "
         "\"animations\": {\"w\": {\"deform\": {\"default\": {\"s\": {\"m\": []}}}}}}",
         "Attachment not found: m"},
        {"{\"bones\": [{\"name\": \"a\"}], \"slots\": [{\"name\": \"s\", \"bone\": \"a\"}], "
         "\"animations\": {\"w\": {\"drawOrder\": [{\"offsets\": [{\"slot\": \"s\", \"offset\": 3}]}]}}}",
         "Invalid draw order offset for slot: s"},
    };
    for (const Case& c : cases) {
        // The message is printed while Loaded is being constructed, so the capture has to start
        // before it. Google Test allows one stdout capture at a time, so it is also closed before
        // the checks that could leave the test.
        testing::internal::CaptureStdout();
        Loaded l(c.json);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(l.data, nullptr) << c.json;
        ASSERT_NE(l.reader->error, nullptr) << c.json;
        EXPECT_STREQ(l.reader->error, c.error) << c.json;
        EXPECT_EQ(out, std::string("Skeleton Error:") + c.error + "\n") << c.json;
    }
    // An over-long message is cut to 255 bytes.
    std::string longName(400, 'n');
    // The prefix "Parent bone not found: " is 23 bytes, so 423 are cut to 255 and 232 of the n's
    // remain. The joined text lives only until the end of this statement, so the error read
    // afterwards must be the reader's own copy.
    Loaded l(("{\"bones\": [{\"name\": \"a\", \"parent\": \"" + longName + "\"}]}").c_str());
    ASSERT_NE(l.reader->error, nullptr);
    EXPECT_EQ(std::strlen(l.reader->error), 255u);
}

TEST(SkeletonReader, DamagedTextsAreRefusedNeverCrash) {
    // Random damage to a skeleton that uses every section, and to its atlas: each read either gives data that
    // can be posed and animated, or refuses with a message.
    std::mt19937 rng(3301);
    // Makes one to three edits on a copy of the text: a printable character written over another,
    // a few bytes removed, a character of JSON syntax inserted, a digit put in, or a piece of up
    // to 12 bytes repeated elsewhere. No edit writes a NUL, which would end the text early and
    // hide the damage after it.
    auto damage = [&](std::string s) {
        int edits = 1 + (int)(rng() % 3);
        // An erase can empty a short text, and the remainder by a size of zero just below is
        // undefined.
        for (int e = 0; e < edits && !s.empty(); ++e) {
            std::size_t at = rng() % s.size();
            switch (rng() % 5) {
            case 0: s[at] = (char)(' ' + rng() % 95); break;
            case 1: s.erase(at, 1 + rng() % 6); break;
            case 2: s.insert(at, 1, "0123456789-.,:[]{}\"e"[rng() % 20]); break;
            case 3: s[at] = "0123456789"[rng() % 10]; break;
            default: s.insert(at, s.substr(rng() % s.size(), 1 + rng() % 12)); break;
            }
        }
        return s;
    };
    const std::string json = SkeletonTestData::kSkeleton, atlas = SkeletonTestData::kAtlas;
    int refused = 0, read = 0;
    // Refused skeletons print their message, so the output is held back for the whole loop. Inside
    // it only EXPECT is used, as an ASSERT would return and leave the capture open.
    testing::internal::CaptureStdout();
    for (int i = 0; i < 1500; ++i) {
        // Every third round damages the atlas and keeps the skeleton whole, the other two do the
        // opposite: 500 and 1000 rounds. With one text left intact, a refusal can be traced to the
        // other.
        std::string j = i % 3 == 2 ? json : damage(json);
        std::string a = i % 3 == 2 ? damage(atlas) : atlas;
        Loaded l(j.c_str(), a.c_str());
        if (!l.data) {
            ++refused;
            // A message is asked for only when the atlas was read; if the atlas itself was
            // refused, having no data is enough.
            if (l.atlas) {
                EXPECT_NE(l.reader->error, nullptr);
            }
            continue;
        }
        ++read;
        // The qualified name is needed because, after the using directive, a bare Skeleton could
        // mean either the namespace or the type.
        Skeleton::Skeleton* s = Skeleton_Create(l.data);
        AnimationStateData* sd = AnimationStateData_Create(l.data);
        AnimationState* st = AnimationState_Create(sd);
        SkeletonBounds* b = SkeletonBounds_Create();
        for (int k = 0; k < l.data->animationsCount; ++k) {
            // Alternates between tracks 0 and 1, so that two animations, such as walk and idle,
            // run on the skeleton together.
            AnimationState_SetAnimation(st, k % 2, l.data->animations[k], 1);
            // Seven steps of 0.4 come to 2.8 seconds, which passes the end of the undamaged walk
            // at 2 and so also covers its last events and the keys at its end.
            for (float t = 0; t < 2.5f; t += 0.4f) {
                AnimationState_Update(st, 0.4f);
                AnimationState_Apply(st, s);
                // The order matters: Apply changes the local pose, the world transforms are
                // computed from it, and the bounds are then taken from those transforms.
                Skeleton_UpdateWorldTransform(s);
                SkeletonBounds_Update(b, s, 1);
            }
        }
        // Puts on each skin in turn, then resets the slots so that setup attachments are looked up
        // in the last one.
        for (int k = 0; k < l.data->skinsCount; ++k) Skeleton_SetSkin(s, l.data->skins[k]);
        Skeleton_SetSlotsToSetupPose(s);
        // These objects were built on l.data, which goes away when l leaves scope at the end of
        // the round, so they are disposed before it.
        SkeletonBounds_Dispose(b);
        AnimationState_Dispose(st);
        AnimationStateData_Dispose(sd);
        Skeleton_Dispose(s);
    }
    testing::internal::GetCapturedStdout();
    // Guards the test itself: if nearly all rounds were refused, or nearly all were read, one of
    // the two paths would hardly have been tried.
    EXPECT_GT(refused, 100);
    EXPECT_GT(read, 100);
}

// The atlas loader by requested kind, its two error texts (cleared by the next request), and a linked mesh that
// shares its parent's arrays: disposed before or after the parent, the arrays are freed once, by the parent.
TEST(SkeletonAtlasLoader, KindsErrorsAndSharedMeshArrays) {
    Atlas* atlas = Atlas_Create(SkeletonTestData::kAtlas, (int)std::strlen(SkeletonTestData::kAtlas), "");
    AttachmentLoader* loader = AtlasAttachmentLoader_Create(atlas);
    // A request and what it must leave behind. The kind made can differ from the kind asked for: a
    // linked mesh comes back as a plain ATTACHMENT_MESH. Errors come in two halves, a fixed text
    // and the name or number it is about.
    struct Case {
        int type;
        const char* path;
        int made;  // the kind made, -1 for none
        const char* error1;
        const char* error2;
    } cases[] = {
        {ATTACHMENT_REGION, "body", ATTACHMENT_REGION, nullptr, nullptr},
        {ATTACHMENT_BOUNDING_BOX, "anything", ATTACHMENT_BOUNDING_BOX, nullptr, nullptr},
        {ATTACHMENT_LINKED_MESH, "body", ATTACHMENT_MESH, nullptr, nullptr},
        {ATTACHMENT_PATH, "anything", ATTACHMENT_PATH, nullptr, nullptr},
        {ATTACHMENT_MESH, "nowhere", -1, "Region not found: ", "nowhere"},
        {7, "body", -1, "Unknown attachment type: ", "7"},
        {-1, "body", -1, "Unknown attachment type: ", "-1"},
        {ATTACHMENT_REGION, "body", ATTACHMENT_REGION, nullptr, nullptr},  // the last error is gone
    };
    for (const Case& c : cases) {
        // All rows use the same loader, and their order counts: the last one follows three
        // failures and shows that a good request clears what they left.
        Attachment* a = AttachmentLoader_CreateAttachment(loader, nullptr, c.type, "x", c.path);
        EXPECT_EQ(a ? a->type : -1, c.made) << c.type;
        if (c.error1) {
            EXPECT_STREQ(loader->error1, c.error1) << c.type;
            EXPECT_STREQ(loader->error2, c.error2) << c.type;
        } else {
            EXPECT_EQ(loader->error1, nullptr) << c.type;
            EXPECT_EQ(loader->error2, nullptr) << c.type;
        }
        // For the refused rows this passes null, which Attachment_Dispose has to accept.
        Attachment_Dispose(a);
    }

    for (bool parentFirst : {true, false}) {
        auto* parent = reinterpret_cast<MeshAttachment*>(AttachmentLoader_CreateAttachment(loader, nullptr, ATTACHMENT_MESH, "p", "body"));
        auto* linked = reinterpret_cast<MeshAttachment*>(AttachmentLoader_CreateAttachment(loader, nullptr, ATTACHMENT_LINKED_MESH, "l", "body"));
        ASSERT_NE(parent, nullptr);
        ASSERT_NE(linked, nullptr);
        parent->super.verticesCount = 6;
        parent->super.worldVerticesLength = 6;
        // The arrays come from the runtime's own allocator because disposing the parent hands them
        // back to the runtime. Six floats are the x and y of three vertices, and three zero
        // indexes form one triangle within range.
        parent->super.vertices = static_cast<float*>(AllocateZeroed(6, sizeof(float), __FILE__, __LINE__));
        parent->regionUVs = static_cast<float*>(AllocateZeroed(6, sizeof(float), __FILE__, __LINE__));
        parent->trianglesCount = 3;
        parent->triangles = static_cast<unsigned short*>(AllocateZeroed(3, sizeof(unsigned short), __FILE__, __LINE__));
        // The parent is filled before the link is made, and the link comes before the UV update:
        // only the parent was given region UVs, so the linked mesh has none to work from until it
        // is linked.
        MeshAttachment_SetParentMesh(linked, parent);
        MeshAttachment_UpdateUVs(linked);
        EXPECT_EQ(linked->super.vertices, parent->super.vertices);
        EXPECT_NE(linked->uvs, nullptr);
        // Under the address sanitizer a second free of a shared array fails the test.
        if (parentFirst) {
            Attachment_Dispose(&parent->super.super);
            Attachment_Dispose(&linked->super.super);
        } else {
            Attachment_Dispose(&linked->super.super);
            Attachment_Dispose(&parent->super.super);
        }
    }
    AttachmentLoader_Dispose(loader);
    Atlas_Dispose(atlas);
}
