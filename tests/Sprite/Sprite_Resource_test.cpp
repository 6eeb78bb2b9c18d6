// The SPRT and BGND readers, the tables, bounding boxes, masks and the precise collision tests.
#include "Sprite_Fixture.h"
#include "Base/Base_DataFile.h"
#include "Graphics_API/Graphics_Services.h"
#include <cstring>

namespace {

// A little data file built word by word; offsets count from its first byte.
struct Blob {
    std::vector<uint8_t> b;
    uint32_t Here() const { return (uint32_t)b.size(); }
    uint32_t Word(int32_t v) {
        uint32_t at = Here();
        b.resize(b.size() + 4);
        std::memcpy(&b[at], &v, 4);
        return at;
    }
    void Set(uint32_t at, int32_t v) { std::memcpy(&b[at], &v, 4); }
    uint32_t Text(const char* s) {
        uint32_t at = Here();
        b.insert(b.end(), s, s + std::strlen(s) + 1);
        return at;
    }
    uint32_t Bytes(std::vector<uint8_t> v) {
        uint32_t at = Here();
        b.insert(b.end(), v.begin(), v.end());
        return at;
    }
    DataView View() { return DataView{b.data(), (uint32_t)b.size()}; }
};

// A classic record: fields 0x00..0x38, then the frame entries, the mask count and the masks.
uint32_t ClassicRecord(Blob& f, uint32_t name, int w, int h, int frames, int masks, std::vector<uint8_t> maskBytes) {
    uint32_t at = f.Word(name);
    for (int v : {w, h, 0, w - 1, h - 1, 0, 1, 0, 1, 0, 1, 0, 0, frames}) f.Word(v);
    for (int i = 0; i < frames; i++) f.Word(0);
    f.Word(masks);
    f.Bytes(maskBytes);
    return at;
}

TEST(SpriteChunk, ClassicAndExtendedRecordsMasksAndEmptySlots) {
    Blob f;
    f.Word(0); // padding: offset 0 means "no record"
    uint32_t body = f.Word(3);
    uint32_t slot[3] = {f.Word(0), f.Word(0), f.Word(0)};
    uint32_t n0 = f.Text("spr_five"), n2 = f.Text("spr_ext");
    // 5 x 2 pixels, 3 frames, one mask: 1 byte a row; row 0 = 10100, row 1 = 00001.
    uint32_t r0 = ClassicRecord(f, n0, 5, 2, 3, 1, {0xA0, 0x08});
    // Extended form outside layer data: frame count -1, format word, kind 0, then the payload at 0x44.
    uint32_t r2 = f.Word(n2);
    for (int v : {9, 1, 0, 8, 0, 0, 1, 0, 1, 0, 1, 0, 0, -1, 0, 0}) f.Word(v);
    f.Word(0); // frame count 0 stays: no frames follow in this form outside layer data
    f.Set(slot[0], r0);
    f.Set(slot[2], r2);
    ASSERT_TRUE(Sprite_Load(f.View(), body, f.Here() - body));
    ASSERT_EQ(Sprite_Count(), 3);
    EXPECT_FALSE(Sprite_Exists(1));
    EXPECT_EQ(Sprite_Get(1), nullptr);
    EXPECT_STREQ(Sprite_GetName(1), "<undefined>");
    EXPECT_STREQ(Sprite_GetName(7), "<undefined>");
    EXPECT_EQ(Sprite_Find("spr_ext"), 2);
    CSprite* s = Sprite_Get(0);
    EXPECT_EQ(s->frameCount, 3);
    EXPECT_EQ(s->fileMaskCount, 1);
    EXPECT_FALSE(s->maskPerFrame);
    s->ExpandMasks();
    ASSERT_EQ(s->MaskCount(), 1);
    EXPECT_EQ(std::vector<uint8_t>(s->masks[0]), (std::vector<uint8_t>{1, 0, 1, 0, 0, 0, 0, 0, 0, 1}));
    // Every frame uses the one mask: (frame 2, pixel 2,0) is solid, (pixel 1,0) is not.
    InstanceBox box{0, 0, 4, 1};
    EXPECT_TRUE(s->CollidePoint(2, box, 0, 0, 1, 1, 0, 2, 0));
    EXPECT_FALSE(s->CollidePoint(-1, box, 0, 0, 1, 1, 0, 1, 0));
    EXPECT_EQ(Sprite_Get(2)->frameCount, 0);
    EXPECT_EQ(Sprite_Get(2)->width, 9);
    // Deleting keeps the slot; new sprites go to the end.
    EXPECT_TRUE(Sprite_Delete(0));
    EXPECT_FALSE(Sprite_Delete(0));
    EXPECT_EQ(Sprite_Find("spr_five"), -1);
    EXPECT_EQ(Sprite_Add(new CSprite()), 3);
    EXPECT_STREQ(Sprite_GetName(3), "__newsprite3");
    Sprite_FreeAll();
}

// Masks wider than a byte take two bytes a row, the rows and the masks packed one after another; as many masks as
// frames give each frame its own. A chunk of no sprites leaves an empty table.
TEST(SpriteChunk, WideMasksOnePerFrameAndAnEmptyChunk) {
    Blob f;
    f.Word(0);
    uint32_t body = f.Word(1), slot = f.Word(0);
    uint32_t name = f.Text("spr_nine");
    // 9 x 2 pixels, 3 frames, 3 masks of 2 rows of 2 bytes each.
    uint32_t rec = ClassicRecord(f, name, 9, 2, 3, 3,
                                 {0x80, 0x80, 0x00, 0x00,   // mask 0: pixels 0 and 8 of row 0
                                  0x00, 0x00, 0x00, 0x80,   // mask 1: pixel 8 of row 1
                                  0x01, 0x00, 0x00, 0x00}); // mask 2: pixel 7 of row 0
    f.Set(slot, rec);
    ASSERT_TRUE(Sprite_Load(f.View(), body, f.Here() - body));
    CSprite* s = Sprite_Get(0);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->maskPerFrame);
    s->ExpandMasks();
    ASSERT_EQ(s->MaskCount(), 3);
    using Row = std::vector<uint8_t>;
    EXPECT_EQ(Row(s->masks[0]), (Row{1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Row(s->masks[1]), (Row{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(Row(s->masks[2]), (Row{0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Each frame tests its own mask: pixel (8, 0) is solid in frame 0 only, (7, 0) in frame 2 only.
    InstanceBox box{0, 0, 8, 1};
    EXPECT_TRUE(s->CollidePoint(0, box, 0, 0, 1, 1, 0, 8, 0));
    EXPECT_FALSE(s->CollidePoint(1, box, 0, 0, 1, 1, 0, 8, 0));
    EXPECT_TRUE(s->CollidePoint(1, box, 0, 0, 1, 1, 0, 8, 1));
    EXPECT_TRUE(s->CollidePoint(2, box, 0, 0, 1, 1, 0, 7, 0));
    EXPECT_FALSE(s->CollidePoint(0, box, 0, 0, 1, 1, 0, 7, 0));
    Sprite_FreeAll();

    Blob empty;
    empty.Word(0);
    uint32_t none = empty.Word(0);
    ASSERT_TRUE(Sprite_Load(empty.View(), none, empty.Here() - none));
    EXPECT_EQ(Sprite_Count(), 0);
    EXPECT_EQ(Sprite_Get(0), nullptr);
    EXPECT_STREQ(Sprite_GetName(0), "<undefined>");
    Sprite_FreeAll();
}

TEST(SpriteChunk, DamagedRecordsAreRefused) {
    struct Case {
        const char* what;
        int frames, masks;
        int32_t entry; // offset of frame 0's page entry
        bool cut;      // the masks are cut short
    };
    const Case cases[] = {
        {"entry beyond the file", 1, 0, 1 << 30, false},
        {"masks cut short", 1, 4, 0, true},
        {"huge frame count", 0x3FFFFFFF, 0, 0, false},
        {"negative frame count", -5, 0, 0, false},
    };
    for (const Case& c : cases) {
        Blob f;
        f.Word(0);
        uint32_t body = f.Word(1), slot = f.Word(0);
        uint32_t name = f.Text("s");
        uint32_t rec = f.Word(name);
        for (int v : {8, 8, 0, 7, 7, 0, 1, 0, 1, 0, 1, 0, 0, c.frames}) f.Word(v);
        if (c.frames == 1) f.Word(c.entry);
        f.Word(c.masks);
        if (c.cut) f.Bytes({0xFF, 0xFF});
        f.Set(slot, rec);
        EXPECT_FALSE(Sprite_Load(f.View(), body, f.Here() - body)) << c.what;
        Sprite_FreeAll();
    }
    Blob f;
    uint32_t body = f.Word(2);
    f.Word(0);
    EXPECT_FALSE(Sprite_Load(f.View(), body, f.Here() - body)) << "count beyond the chunk";
}

TEST(SpriteCull, RadiusOfTheFarthestCorner) {
    struct Case {
        int w, h, xo, yo, r;
    } cases[] = {{10, 20, 0, 0, 23}, {16, 16, 8, 8, 12}, {1, 1, 0, 0, 2}, {4, 3, 4, 3, 5}};
    for (auto c : cases) {
        CSprite s;
        s.width = c.w, s.height = c.h, s.xOrigin = c.xo, s.yOrigin = c.yo;
        s.ComputeCullRadius();
        EXPECT_EQ(s.cullRadius, c.r) << c.w << "x" << c.h;
    }
}

class SpriteMasks : public SpriteDeviceTest {};

TEST_F(SpriteMasks, BoundingBoxModes) {
    CSprite* s = Sprite_Get(FourFrameSprite());
    EXPECT_EQ((std::vector<int>{s->bboxLeft, s->bboxTop, s->bboxRight, s->bboxBottom}), (std::vector<int>{2, 2, 13, 13}));
    s->SetBoundingBox(0, 0, 3, 3); // ignored outside manual mode
    EXPECT_EQ(s->bboxRight, 13);
    s->SetBoundingBoxMode(BBOX_FULL);
    EXPECT_EQ((std::vector<int>{s->bboxLeft, s->bboxTop, s->bboxRight, s->bboxBottom}), (std::vector<int>{0, 0, 15, 15}));
    s->SetBoundingBoxMode(BBOX_MANUAL);
    s->SetBoundingBox(1, 2, 3, 4);
    EXPECT_EQ((std::vector<int>{s->bboxLeft, s->bboxTop, s->bboxRight, s->bboxBottom}), (std::vector<int>{1, 2, 3, 4}));
    s->SetBoundingBoxMode(BBOX_AUTOMATIC);
    EXPECT_EQ(s->bboxRight, 13);
    s->SetBoundingBoxMode(7);
    EXPECT_EQ(s->bboxMode, BBOX_AUTOMATIC);
}

TEST_F(SpriteMasks, MasksFromAlphaAndTheirAbsence) {
    CSprite* s = Sprite_Get(FourFrameSprite());
    ASSERT_EQ(s->MaskCount(), 4);
    InstanceBox box{-8, -8, 7, 7};
    // Origin (8, 8) at room (0, 0): frame pixel (2, 2) is room (-6, -6); (1, 1) is transparent.
    EXPECT_TRUE(s->CollidePoint(0, box, 0, 0, 1, 1, 0, -6, -6));
    EXPECT_FALSE(s->CollidePoint(0, box, 0, 0, 1, 1, 0, -7, -7));
    EXPECT_FALSE(s->CollidePoint(0, box, 0, 0, 1, 1, 0, 8, 0)); // outside the frame
    // Scale 2 doubles the reach; xscale 2, dx = -1 with the origin at 0 would be column -1.
    EXPECT_TRUE(s->CollidePoint(0, box, 0, 0, 2, 2, 0, -12, -12));
    // Precise off: no masks, the tests answer by the box alone.
    s->SetPrecise(false);
    EXPECT_EQ(s->MaskCount(), 0);
    EXPECT_TRUE(s->CollidePoint(0, box, 0, 0, 1, 1, 0, -7, -7));
    s->SetPrecise(true);
    EXPECT_EQ(s->MaskCount(), 4);
}

TEST_F(SpriteMasks, RectangleEllipseAndLineTests) {
    CSprite* s = Sprite_Get(FourFrameSprite());
    InstanceBox box{0, 0, 15, 15}; // the sprite at (8, 8): frame pixel = room pixel
    struct Case {
        const char* what;
        int kind; // 0 rectangle, 1 ellipse, 2 line
        int a, b, c, d;
        bool hit;
    } cases[] = {
        {"rectangle in the border", 0, 0, 0, 1, 15, false},
        {"rectangle touching the body", 0, 0, 0, 2, 2, true},
        {"rectangle right of the body", 0, 14, 0, 20, 20, false},
        {"ellipse inside the border corner", 1, 0, 0, 3, 3, false},
        {"small ellipse centred on the body corner", 1, 0, 0, 4, 4, true},
        {"ellipse over the body", 1, 0, 0, 8, 8, true},
        {"horizontal line in the border", 2, 0, 1, 15, 1, false},
        {"horizontal line reversed through the body", 2, 15, 5, 0, 5, true},
        {"diagonal through the body", 2, 0, 0, 15, 15, true},
        {"diagonal clipping only the corner", 2, 0, 2, 2, 0, false},
        {"steep line through the body", 2, 4, 0, 5, 15, true},
    };
    for (const Case& c : cases) {
        bool hit = c.kind == 0   ? s->CollideRectangle(0, box, 8, 8, 1, 1, 0, c.a, c.b, c.c, c.d)
                   : c.kind == 1 ? s->CollideEllipse(0, box, 8, 8, 1, 1, 0, c.a, c.b, c.c, c.d)
                                 : s->CollideLine(0, box, 8, 8, 1, 1, 0, c.a, c.b, c.c, c.d);
        EXPECT_EQ(hit, c.hit) << c.what;
    }
    // Rotated 45 degrees, the corner pixel (2, 2) has moved: the rotated form is used.
    EXPECT_FALSE(s->CollideRectangle(0, box, 8, 8, 1, 1, 45, 2, 2, 2, 2));
    EXPECT_TRUE(s->CollideRectangle(0, box, 8, 8, 1, 1, 45, 8, 8, 8, 8));
}

// A room pixel one to the left of a sprite scaled by 2 (origin 0) lies half a column outside its frame: the
// single-sprite tests take the floor of -0.5 (column -1: not solid), also at an angle too small to count, while the
// sprite-against-sprite test truncates it (column 0: solid).
TEST_F(SpriteMasks, HalfAColumnLeftOfTheFrameIsOutsideForOneSpriteAndInsideForTwo) {
    CSprite* s = new CSprite();
    s->SetFrames({CBitmap32::ConstructFilled(2, 1, 0xFF000000u)}, 0, 0);
    Sprite_Add(s);
    CSprite* o = new CSprite();
    o->SetFrames({CBitmap32::ConstructFilled(1, 1, 0xFF000000u)}, 0, 0);
    Sprite_Add(o);
    ASSERT_EQ(s->MaskCount(), 1);
    InstanceBox box{9, 0, 13, 0};
    for (float angle : {0.0f, 0.00005f}) {
        EXPECT_FALSE(s->CollidePoint(0, box, 10, 0, 2, 1, angle, 9, 0)) << angle;
        EXPECT_TRUE(s->CollidePoint(0, box, 10, 0, 2, 1, angle, 10, 0)) << angle;
    }
    EXPECT_FALSE(s->CollideRectangle(0, box, 10, 0, 2, 1, 0, 9, 0, 9, 0));
    InstanceBox ob{9, 0, 9, 0};
    EXPECT_TRUE(s->PreciseCollision(0, box, 10, 0, 2, 1, 0, o, 0, ob, 9, 0, 1, 1, 0));
}

TEST_F(SpriteMasks, SpriteAgainstSprite) {
    CSprite* a = Sprite_Get(FourFrameSprite());
    CSprite* b = Sprite_Get(FourFrameSprite());
    InstanceBox ba{0, 0, 15, 15};
    struct Case {
        const char* what;
        int bx, by;
        float scale, angle;
        bool hit;
    } cases[] = {
        {"bodies overlap", 18, 8, 1, 0, true},
        {"only borders overlap", 20, 20, 1, 0, false}, // a's body ends at room 13, b's starts at 14
        {"scaled other reaches over", 24, 8, 2, 0, true},
        {"scaled other falls short", 27, 8, 2, 0, false},
        {"rotated other reaches over", 20, 8, 1, 45, true},
        {"rotated other misses", 24, 24, 1, 45, false},
    };
    for (const Case& c : cases) {
        InstanceBox bb{c.bx - 16, c.by - 16, c.bx + 16, c.by + 16};
        EXPECT_EQ(a->PreciseCollision(0, ba, 8, 8, 1, 1, 0, b, 0, bb, c.bx, c.by, c.scale, c.scale, c.angle), c.hit)
            << c.what;
    }
    EXPECT_FALSE(a->PreciseCollision(0, ba, 8, 8, 1, 1, 0, nullptr, 0, ba, 8, 8, 1, 1, 0));
}

// Scales near zero (a script may set image_xscale to anything) put every tested point but the origin far outside
// the frame: the precise tests answer "not solid" there for every shape, rotated or not, and a sprite so scaled
// meets another only at its origin.
TEST_F(SpriteMasks, ScalesNearZeroTestPointsFarOutsideTheFrame) {
    CSprite* s = Sprite_Get(FourFrameSprite());
    CSprite* o = Sprite_Get(FourFrameSprite());
    InstanceBox box{0, 0, 15, 15};
    for (float scale : {1e-30f, -1e-30f}) {
        for (float angle : {0.0f, 30.0f}) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << " angle " << angle);
            EXPECT_FALSE(s->CollidePoint(0, box, 8, 8, scale, scale, angle, 0, 0));
            EXPECT_FALSE(s->CollideRectangle(0, box, 8, 8, scale, scale, angle, 0, 0, 3, 3));
            EXPECT_FALSE(s->CollideEllipse(0, box, 8, 8, scale, scale, angle, 0, 0, 4, 4));
            EXPECT_FALSE(s->CollideLine(0, box, 8, 8, scale, scale, angle, 0, 1, 15, 4));
            EXPECT_TRUE(s->PreciseCollision(0, box, 8, 8, scale, scale, angle, o, 0, box, 8, 8, 1, 1, 0));
            EXPECT_FALSE(s->PreciseCollision(0, box, 8, 8, scale, scale, angle, o, 0, box, 20, 20, 1, 1, 0));
        }
    }
}

// Instances scaled up (a script may set image_xscale to a billion) make boxes of billions of points: the precise
// tests answer as they do unscaled, in bounded time, for every shape and for two sprites, and boxes held at the ends
// of the integers (a scale past them) are scanned without wrapping round.
TEST_F(SpriteMasks, HugeScalesAnswerAsUnscaledAndFinish) {
    CSprite* s = Sprite_Get(FourFrameSprite());
    CSprite* o = Sprite_Get(FourFrameSprite());
    struct Case {
        const char* what;
        int kind; // 0 rectangle, 1 ellipse, 2 line (a, b, c, d in pixels of the unscaled image), 3 sprite at (a, b)
        int a, b, c, d;
        bool hit;
    } cases[] = {
        {"rectangle in the border", 0, 0, 0, 1, 15, false},
        {"rectangle touching the body", 0, 0, 0, 2, 2, true},
        {"rectangle right of the body", 0, 14, 0, 20, 20, false},
        {"ellipse inside the border corner", 1, 0, 0, 2, 2, false},
        {"ellipse over the body", 1, 0, 0, 8, 8, true},
        {"line in the border", 2, 0, 1, 15, 1, false},
        {"diagonal through the body", 2, 0, 0, 15, 15, true},
        {"diagonal clipping only the corner", 2, 0, 2, 2, 0, false},
        {"steep line through the body", 2, 4, 0, 5, 15, true},
        {"bodies overlap", 3, 18, 8, 0, 0, true},
        {"only borders overlap", 3, 20, 20, 0, 0, false},
    };
    for (int64_t scale : {int64_t(1), int64_t(1) << 10, int64_t(1) << 25}) {
        // Pixel p of the unscaled image is room pixels p * scale to (p + 1) * scale - 1. Positions this far out
        // are floats a few pixels apart: rectangles keep a quarter of a pixel from the edges they name.
        auto at = [&](int p) { return (int)(p * scale); };
        int q = (int)(scale / 4);
        auto box = [&](int cx, int cy) {
            return InstanceBox{at(cx - 8), at(cy - 8), at(cx + 8) - 1, at(cy + 8) - 1};
        };
        float f = (float)scale;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << " at scale " << scale);
            InstanceBox b = box(8, 8);
            bool hit = false;
            switch (c.kind) {
            case 0: hit = s->CollideRectangle(0, b, at(8), at(8), f, f, 0, at(c.a) + q, at(c.b) + q,
                                               at(c.c + 1) - 1 - q, at(c.d + 1) - 1 - q);
                break;
            case 1: hit = s->CollideEllipse(0, b, at(8), at(8), f, f, 0, at(c.a), at(c.b), at(c.c), at(c.d)); break;
            case 2: hit = s->CollideLine(0, b, at(8), at(8), f, f, 0, at(c.a), at(c.b), at(c.c), at(c.d)); break;
            default:
                hit = s->PreciseCollision(0, b, at(8), at(8), f, f, 0, o, 0, box(c.a, c.b), at(c.a), at(c.b), f, f, 0);
            }
            EXPECT_EQ(hit, c.hit);
        }
    }
    // Scaled past the integers: the boxes are the whole plane.
    const InstanceBox all{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    for (float angle : {0.0f, 30.0f}) {
        SCOPED_TRACE(testing::Message() << "angle " << angle);
        EXPECT_TRUE(s->CollideRectangle(0, all, 0, 0, 1e9f, 1e9f, angle, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX));
        EXPECT_TRUE(s->CollideEllipse(0, all, 0, 0, 1e9f, 1e9f, angle, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX));
        EXPECT_TRUE(s->CollideLine(0, all, 0, 0, 1e9f, 1e9f, angle, INT32_MIN, INT32_MIN + 1, INT32_MAX, INT32_MAX));
        EXPECT_TRUE(s->PreciseCollision(0, all, 0, 0, 1e9f, 1e9f, angle, o, 0, all, 5, 5, 1e9f, -1e9f, angle));
        // Scaled 2e8 the image ends at 1.6e9: the corner of the plane is outside it.
        EXPECT_FALSE(s->CollideRectangle(0, all, 0, 0, 2e8f, 2e8f, angle, INT32_MAX - 3, INT32_MAX - 3, INT32_MAX,
                                         INT32_MAX));
        EXPECT_FALSE(s->CollideRectangle(0, all, 0, 0, 2e8f, 2e8f, angle, 1700000000, INT32_MIN, INT32_MAX,
                                         INT32_MAX));
    }
}

TEST_F(SpriteMasks, CollisionMaskShapesAndJoinedFrames) {
    CSprite* s = Sprite_Get(FourFrameSprite());
    auto count = [&](int f) {
        int n = 0;
        for (uint8_t v : s->masks[f]) n += v;
        return n;
    };
    s->BuildCollisionMask(true, BBOX_MANUAL, 0, 0, 0, 0, MASK_SHAPE_ELLIPSE, 0);
    EXPECT_EQ(count(0), 1) << "a 1 x 1 ellipse is one pixel";
    s->BuildCollisionMask(true, BBOX_FULL, 0, 0, 0, 0, MASK_SHAPE_RECTANGLE, 0);
    EXPECT_EQ(count(3), 256);
    s->BuildCollisionMask(true, BBOX_MANUAL, 0, 0, 14, 14, MASK_SHAPE_DIAMOND, 0);
    EXPECT_EQ(s->masks[0][7 * 16 + 7], 1);
    EXPECT_EQ(s->masks[0][0], 0);
    EXPECT_EQ(s->masks[0][2 * 16 + 0], 0);
    s->BuildCollisionMask(true, BBOX_AUTOMATIC, 0, 0, 0, 0, MASK_SHAPE_PRECISE, 0);
    EXPECT_EQ((std::vector<int>{s->bboxLeft, s->bboxTop, s->bboxRight, s->bboxBottom}), (std::vector<int>{2, 2, 13, 13}));
    EXPECT_EQ(count(1), 144);
    // Without separate masks later frames join frame 0's mask.
    CSprite* t = new CSprite();
    CBitmap32* f0 = CBitmap32::ConstructFilled(4, 1, 0);
    CBitmap32* f1 = CBitmap32::ConstructFilled(4, 1, 0);
    for (int i = 0; i < 4; i++) f0->Pixels()[i] = f1->Pixels()[i] = 0;
    f0->Pixels()[0] = 0xFF000000u;
    f1->Pixels()[3] = 0xFF000000u;
    t->SetFrames({f0, f1}, 0, 0);
    Sprite_Add(t);
    t->BuildCollisionMask(false, BBOX_FULL, 0, 0, 0, 0, MASK_SHAPE_PRECISE, 0);
    EXPECT_EQ(t->masks[0], (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(t->masks[1], (std::vector<uint8_t>{1, 0, 0, 1}));
    t->BuildCollisionMask(false, BBOX_FULL, 0, 0, 0, 0, 9, 0);
    EXPECT_EQ(t->MaskCount(), 0) << "an unknown shape leaves no masks";
}

TEST(BackgroundChunk, RecordsEntriesAndDamage) {
    Blob f;
    f.Word(0);
    uint32_t body = f.Word(2), s0 = f.Word(0);
    f.Word(0);
    uint32_t name = f.Text("bg_one");
    uint32_t entry = f.Bytes(std::vector<uint8_t>(22, 0));
    int16_t fw = 40, fh = 30;
    std::memcpy(&f.b[entry + 16], &fw, 2);
    std::memcpy(&f.b[entry + 18], &fh, 2);
    uint32_t rec = f.Word(name);
    for (int v : {1, 0, 1, (int)entry, 0}) f.Word(v);
    f.Set(s0, rec);
    ASSERT_TRUE(Background_Load(f.View(), body, f.Here() - body));
    EXPECT_EQ(Background_Count(), 2);
    EXPECT_TRUE(Background_Exists(0));
    EXPECT_FALSE(Background_Exists(1));
    EXPECT_EQ(Background_Find("bg_one"), 0);
    EXPECT_EQ(Background_Get(0)->width, 40);
    EXPECT_EQ(Background_Get(0)->height, 30);
    EXPECT_TRUE(Background_Get(0)->transparent);
    EXPECT_STREQ(Background_GetName(1), "<undefined>");
    f.Set(rec + 16, 1 << 30);
    EXPECT_FALSE(Background_Load(f.View(), body, f.Here() - body));
    Background_FreeAll();

    // In layer-format data a record of tile-data version 1 has no tile fields: nothing after it is read as tiles.
    Blob g;
    g.Word(0);
    uint32_t body1 = g.Word(1), slot1 = g.Word(0);
    uint32_t name1 = g.Text("bg_v1");
    uint32_t rec1 = g.Word(name1);
    for (int v : {0, 0, 0, 0, 1, 16, 16, 2, 2, 4, 1, 3}) g.Word(v); // a version 1, then what would be tile fields
    g.Set(slot1, rec1);
    const bool layers = g_GR_LayerFormat;
    g_GR_LayerFormat = true;
    ASSERT_TRUE(Background_Load(g.View(), body1, g.Here() - body1));
    g_GR_LayerFormat = layers;
    CBackground* b = Background_Get(0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ((std::vector<int>{b->tileWidth, b->tileHeight, b->borderX, b->borderY, b->columns}),
              (std::vector<int>{0, 0, 0, 0, 0}));
    Background_FreeAll();

    // A chunk of no backgrounds leaves the table empty.
    Blob none;
    none.Word(0);
    uint32_t body0 = none.Word(0);
    ASSERT_TRUE(Background_Load(none.View(), body0, none.Here() - body0));
    EXPECT_EQ(Background_Count(), 0);
    EXPECT_FALSE(Background_Exists(0));
    EXPECT_STREQ(Background_GetName(0), "<undefined>");
    Background_FreeAll();
}

} // namespace
