// The GPU state builtins, the matrix, frustum and light builtins, and the 3D shapes drawn lit and fogged, all
// through the builtin call path.
#include "Function/Function_Draw3D.h"
#include "Graphics_API/Graphics_Frame.h"
#include "Graphics_API/Graphics_RenderState.h"
#include "Graphics_API/Graphics_Transform.h"
#include "Graphics_API/Graphics_Light.h"
#include "Graphics_API/Graphics_Draw.h"
#include "Function/Function_Graphics.h"
#include "Graphics_Fixture.h"
#include "Graphics_Golden.h"
#include "Support/Support_Data_Structures.h"
#include "../TestSupport/BuiltinCall.h"
#include <cmath>

namespace {

// SetUp runs for each test but the builtin table belongs to the process, so the static flag lets
// the registration happen once.
void RegisterOnce() {
    static bool done = false;
    if (!done) InitFunctions_Draw3D(), done = true;
}

// Script arrays for the builtins.
Arg Array(const std::vector<double>& values) {
    // The Arg starts as the number 0 and its value is then replaced by an array of reals, the form
    // a script would pass.
    Arg a(0);
    QNValue_SetRealArray(&a.v, (int)values.size(), values.data());
    return a;
}
// Reads elements until the accessor returns null past the end, so the caller needs no length. The
// const_cast is there because the accessor takes a non-const pointer; the array is not modified.
std::vector<double> Values(const Result& r) {
    std::vector<double> out;
    for (int i = 0;; i++) {
        QNValue* e = QNArray_GetElementPtr(const_cast<QNValue*>(&r.v), i);
        if (!e) break;
        out.push_back(ValueToReal(e));
    }
    return out;
}
// Reads a render state by its raw index, which lets a test check what a builtin stored without
// going through the matching getter.
uint32_t Word(int i) { return g_States.GetRenderState(i); }

// Render states, lights, the 3D mode and ds structures are globals that outlive a test, so they
// are reset here to keep one test from leaking into the next. The base fixture is set up first and
// torn down last, so these resets run in between.
class Draw3D : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        RegisterOnce();
        ErrorLog::Install();
        g_States.SetDefaults();
        g_LightState.Reset();
        Draw3D_ResetState();
        Ds_DestroyAll();
    }
    void TearDown() override {
        g_States.SetDefaults();
        Ds_DestroyAll();
        GraphicsTest::TearDown();
    }
};

TEST_F(Draw3D, StateSettersAndGetters) {
    // Setters return -1, so this value is not an error sign; failures show up in ErrorLog or on
    // the console.
    EXPECT_EQ(Call("gpu_set_zfunc", {3}).Num(), -1);
    EXPECT_EQ(Call("gpu_get_zfunc").Num(), 3);
    EXPECT_EQ(Call("gpu_get_blendmode").Num(), 0);
    Call("gpu_set_blendmode", {1});
    EXPECT_EQ(Call("gpu_get_blendmode").Num(), 1);
    // Separate factors match no simple blend mode, so gpu_get_blendmode answers -1. Word 33 is 1
    // while separate alpha factors are in use and goes back to 0 after the two-factor call below.
    Call("gpu_set_blendmode_ext_sepalpha", {Array({5, 6, 2, 2})});
    EXPECT_EQ(Call("gpu_get_blendmode").Num(), -1);
    EXPECT_EQ(Word(33), 1u);
    EXPECT_EQ(Values(Call("gpu_get_blendmode_ext_sepalpha")), (std::vector<double>{5, 6, 2, 2}));
    Call("gpu_set_blendmode_ext", {Array({2, 1, 9})}); // an array may be longer than two
    EXPECT_EQ(Values(Call("gpu_get_blendmode_ext")), (std::vector<double>{2, 1}));
    EXPECT_EQ(Word(33), 0u);
    EXPECT_EQ(Word(34), 2u);

    // The four flags pack into bits from the lowest up: 1, 0, 1, 0 gives 1 + 4 = 5. Both spellings
    // of colour reach the same state.
    Call("gpu_set_colourwriteenable", {1, 0, 1, 0});
    EXPECT_EQ(Word(24), 5u);
    EXPECT_EQ(Values(Call("gpu_get_colorwriteenable")), (std::vector<double>{1, 0, 1, 0}));

    // Fog: the colour and range change only while fog is turned on.
    Call("gpu_set_fog", {1, 0x0000FF, 10, 100});
    // The script colour 0x0000FF is red in 0xBBGGRR and is read back as 0xFFFF0000, with red and
    // blue swapped and full alpha.
    EXPECT_EQ(Values(Call("gpu_get_fog")), (std::vector<double>{1, 0xFFFF0000u, 10, 100}));
    // 255 is the same red as before, so it is the range that shows the rule: 50 and 60 are dropped
    // and 10 and 100 stay.
    Call("gpu_set_fog", {Array({0, 255, 50, 60})});
    EXPECT_EQ(Values(Call("gpu_get_fog")), (std::vector<double>{0, 0xFFFF0000u, 10, 100}));

    // Samplers: all stages, one stage, a stage out of range, the anisotropy range.
    Call("gpu_set_texrepeat", {1});
    EXPECT_EQ(Call("gpu_get_texrepeat").Num(), 1);
    // Stage 7 is the last one, so reading it shows that the call without a stage index reaches the
    // end of the stages.
    EXPECT_EQ(g_States.GetSamplerState(7, 3), 0u);
    Call("gpu_set_texfilter_ext", {3, 0});
    EXPECT_EQ(Call("gpu_get_texfilter_ext", {3}).Num(), 0);
    EXPECT_EQ(Call("gpu_get_texfilter_ext", {2}).Num(), 1);
    // The whole sampler table is compared, because a stage of 9 or -1 used as an index unchecked
    // could write into another stage's words.
    uint32_t before[RenderStateManager::kSamplerStates];
    std::memcpy(before, g_States.requestedSampler, sizeof before);
    Call("gpu_set_texfilter_ext", {9, 1});
    Call("gpu_set_tex_mip_bias_ext", {-1, 2.5});
    EXPECT_EQ(std::memcmp(before, g_States.requestedSampler, sizeof before), 0);
    Call("gpu_set_tex_mip_bias_ext", {4, 2.5});
    // The bias is a real number, so the stored word has to preserve the fraction. An out-of-range
    // stage reads as -1 and logs no error.
    EXPECT_EQ(Call("gpu_get_tex_mip_bias_ext", {4}).Num(), 2.5);
    EXPECT_EQ(Call("gpu_get_tex_mip_bias_ext", {8}).Num(), -1);
    // 0 lies outside 1 to 16, so the call is refused with a console message, not an ErrorLog
    // entry, and the value stays at 16.
    Call("gpu_set_tex_max_aniso", {0});
    ASSERT_FALSE(console.empty());
    EXPECT_EQ(console.back(), "gpu_set_tex_max_aniso() - value must be between 1 and 16");
    EXPECT_EQ(Call("gpu_get_tex_max_aniso").Num(), 16);
    Call("gpu_set_tex_max_aniso_ext", {2, 4});
    EXPECT_EQ(Call("gpu_get_tex_max_aniso_ext", {2}).Num(), 4);
    Call("gpu_set_tex_mip_enable_ext", {1, 0});
    EXPECT_EQ(Call("gpu_get_tex_mip_enable_ext", {1}).Num(), 0);
    EXPECT_EQ(Call("gpu_get_tex_mip_enable").Num(), 2);
    EXPECT_TRUE(ErrorLog::Texts().empty());
}

TEST_F(Draw3D, StateArgumentErrors) {
    struct Case {
        const char* builtin;
        std::vector<double> args;
        const char* text;
        double result;
    };
    // The texts are compared exactly, even where they name another spelling than the builtin
    // called, such as gpu_set_tex_filter reporting gpu_set_texfilter. The first one contains a
    // form-feed byte; its literal is split after \x0c because the hex escape would otherwise take
    // the following "a" as another digit.
    const Case cases[] = {
        {"gpu_set_zwriteenable", {},
         "gpu_set_zwriteenable() - wrong number of parameters (takes a single true\x0c" "alse parameter)", -1},
        {"gpu_set_tex_filter", {1, 2}, "gpu_set_texfilter() - should be passed a single parameter", -1},
        {"gpu_set_tex_min_mip", {}, "gpu_set_texminmip() - should be passed a single parameter", -1},
        {"gpu_set_texrepeat_ext", {1}, "gpu_set_texrepeat_ext() - incorrect number of parameters, should be (stage,repeat)",
         -1},
        {"gpu_set_fog", {1, 2}, "gpu_set_fog() - wrong number of parameters (parameters are (enable, color, start, end))",
         -1},
        {"gpu_set_colorwriteenable", {1}, "gpu_set_colourwriteenable() - should be passed four parameters", -1},
        {"gpu_get_zfunc", {1}, "gpu_get_zfunc() - shouldn't take any arguments", 0},
        {"gpu_get_blendmode", {1}, "gpu_get_blendmode() - shouldn't take any arguments", -1},
        {"gpu_get_colourwriteenable", {1}, "gpu_get_colorwriteenable_r() - shouldn't take any arguments", 0},
        {"gpu_get_tex_mip_bias", {1}, "gpu_get_texmipbias() - shouldn't take any parameters", -1},
        {"gpu_get_tex_max_aniso_ext", {}, "gpu_get_texmaxaniso_ext() - should take stage index", -1},
        {"gpu_get_texfilter_ext", {}, "gpu_get_texfilter_ext() - wrong number of arguments - should take stage index", 0},
        {"gpu_set_state", {}, "gpu_set_state() - wrong number of arguments - should take ds_map", -1},
        {"gpu_set_state", {77}, "gpu_set_state() - ds_map index is invalid", -1},
        {"draw_light_get", {}, "draw_light_get() - wrong number of arguments - should take light index", 0},
        {"draw_light_get", {8}, "draw_light_get() - light index out of range", 0},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so the size check below proves that this call logged exactly one
        // error.
        ErrorLog::Texts().clear();
        std::vector<Arg> args(c.args.begin(), c.args.end());
        Result r = Call(c.builtin, args);
        ASSERT_EQ(ErrorLog::Texts().size(), 1u) << c.builtin;
        EXPECT_EQ(ErrorLog::Texts()[0], c.text) << c.builtin;
        // The result of draw_light_get is not compared, so the 0 in its table rows has no effect.
        if (std::strcmp(c.builtin, "draw_light_get") != 0) {
            EXPECT_EQ(r.Num(), c.result) << c.builtin;
        }
    }
    // Refused arrays.
    ErrorLog::Texts().clear();
    Call("gpu_set_fog", {Array({1, 2, 3})});
    Call("gpu_set_blendmode_ext", {Array({1})});
    EXPECT_EQ(ErrorLog::Texts(), (std::vector<std::string>{"gpu_set_fog() - invalid array (must be 4 values)",
                                                           "gpu_set_blendmode_ext() - invalid array (must be 2 values)"}));
    // The length check has to come before anything is written: after both refused arrays these
    // words still read 0 and 5.
    EXPECT_EQ(Word(13), 0u);
    EXPECT_EQ(Word(6), 5u);
}

TEST_F(Draw3D, WholeStateMapsAndTheStack) {
    Call("gpu_set_zfunc", {6});
    Call("gpu_set_fog", {1, 0x00FF00, 5, 25});
    Call("gpu_set_tex_max_mip_ext", {5, 3});
    int id = (int)Call("gpu_get_state").Num();
    CDS_Map* map = DsMap_Get(id);
    ASSERT_NE(map, nullptr);
    // 18 render entries plus 80 sampler entries, which is 10 for each of the 8 stages. A new state
    // key has to be added to these counts.
    EXPECT_EQ(map->Size(), 18 + 80);
    // Reference copies of the requested words. They are compared whole, so a state that is missing
    // from the map shows up as a difference.
    uint32_t render[RenderStateManager::kRenderStates], sampler[RenderStateManager::kSamplerStates];
    std::memcpy(render, g_States.requestedRender, sizeof render);
    std::memcpy(sampler, g_States.requestedSampler, sizeof sampler);

    // Everything changed, then the map puts back exactly what it holds.
    Call("gpu_push_state");
    Call("gpu_set_zfunc", {2});
    Call("gpu_set_fog", {0, 0, 0, 0});
    // The four factors may also be passed as separate numbers instead of one array.
    Call("gpu_set_blendmode_ext_sepalpha", {1, 2, 3, 4});
    Call("gpu_set_texfilter", {0});
    Call("gpu_set_tex_max_mip", {1});
    Call("gpu_set_state", {id});
    EXPECT_EQ(std::memcmp(render, g_States.requestedRender, sizeof render), 0);
    EXPECT_EQ(std::memcmp(sampler, g_States.requestedSampler, sizeof sampler), 0);
    EXPECT_EQ(Call("gpu_get_tex_max_mip_ext", {5}).Num(), 3);

    // A map with one key changes one word; keys of stages beyond 7 and unknown keys are ignored.
    int one = DsMap_CreateFromPairs(0);
    // Stage 9 does not exist and "colour" is no state key, so of the three entries just zfunc may
    // take effect.
    DsMap_Get(one)->AddKeyValue("zfunc", 8, nullptr);
    DsMap_Get(one)->AddKeyValue("magfilter9", 0, nullptr);
    DsMap_Get(one)->AddKeyValue("colour", 0, nullptr);
    Call("gpu_set_state", {one});
    // The expected copy is changed in one place, since zfunc lives in render word 9. The
    // comparison then proves that the other words were left alone.
    render[9] = 8;
    EXPECT_EQ(std::memcmp(render, g_States.requestedRender, sizeof render), 0);
    EXPECT_EQ(std::memcmp(sampler, g_States.requestedSampler, sizeof sampler), 0);

    // The pushed state comes back; popping an empty stack says so and changes nothing.
    Call("gpu_set_state", {id});
    Call("gpu_pop_state");
    EXPECT_EQ(Call("gpu_get_zfunc").Num(), 6);
    // One push was made and one pop has used it up, so this pop finds the stack empty. It prints
    // to the console and logs no script error.
    Call("gpu_pop_state");
    EXPECT_EQ(console.back(), "Attempting to drop below bottom of GPU state stack\n");
    EXPECT_EQ(Call("gpu_get_zfunc").Num(), 6);
    EXPECT_TRUE(ErrorLog::Texts().empty());
}

TEST_F(Draw3D, MatrixBuilders) {
    // Sizes are compared first, so a result of the wrong length fails the check and is not read
    // past its end. The tolerance absorbs single-precision rounding in the sines and cosines.
    auto near = [](const std::vector<double>& a, const std::vector<double>& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); i++)
            if (std::fabs(a[i] - b[i]) > 1e-5) return false;
        return true;
    };
    std::vector<double> id = Values(Call("matrix_build_identity"));
    // The arguments are position, rotation in degrees and scale. The translation lands in elements
    // 12 to 14, the layout for row vectors multiplied from the left.
    std::vector<double> t = Values(Call("matrix_build", {10, 20, 30, 0, 0, 0, 1, 1, 1}));
    std::vector<double> want = id;
    want[12] = 10, want[13] = 20, want[14] = 30;
    EXPECT_TRUE(near(t, want));
    Result rz = Call("matrix_build", {0, 0, 0, 0, 0, 90, 1, 1, 1});
    // A positive turn about Z takes +X to -Y, which looks counter-clockwise on a screen whose y
    // grows downwards.
    EXPECT_TRUE(near(Values(Call("matrix_transform_vertex", {Arg::Value(rz.v), 1, 0, 0})), {0, -1, 0}));
    std::vector<double> s = Values(Call("matrix_build", {0, 0, 0, 0, 0, 0, 2, 3, 4}));
    EXPECT_EQ(s[0], 2);
    EXPECT_EQ(s[5], 3);
    EXPECT_EQ(s[10], 4);
    // A rotation about X then Y agrees with composing the single rotations in that order.
    Result rx = Call("matrix_build", {0, 0, 0, 30, 0, 0, 1, 1, 1});
    // matrix_multiply applies its first argument first, as the translate and scale case below
    // shows. The product ry x rx therefore turns by 40 about Y before it turns by 30 about X, and
    // the builder must match that.
    Result ry = Call("matrix_build", {0, 0, 0, 0, 40, 0, 1, 1, 1});
    Result both = Call("matrix_build", {0, 0, 0, 30, 40, 0, 1, 1, 1});
    EXPECT_TRUE(near(Values(Call("matrix_multiply", {Arg::Value(ry.v), Arg::Value(rx.v)})), Values(both)));
    Result tr = Call("matrix_build", {1, 0, 0, 0, 0, 0, 1, 1, 1});
    Result sc = Call("matrix_build", {0, 0, 0, 0, 0, 0, 2, 2, 2});
    Result ts = Call("matrix_multiply", {Arg::Value(tr.v), Arg::Value(sc.v)});
    // The origin moves to x = 1 and is then doubled to 2. Scaling first would leave it at 1.
    EXPECT_TRUE(near(Values(Call("matrix_transform_vertex", {Arg::Value(ts.v), 0, 0, 0})), {2, 0, 0}));

    // Getting and setting the device's matrices.
    Call("matrix_set", {2, Arg::Value(tr.v)});
    EXPECT_TRUE(near(Values(Call("matrix_get", {2})), Values(tr)));
    EXPECT_TRUE(near(Values(Call("d3d_transform_vertex", {5, 5, 5})), {6, 5, 5}));
    Call("d3d_transform_set_identity");
    EXPECT_TRUE(ErrorLog::Texts().empty());

    // Nine bad calls, and the expected list below follows their order. ErrorLog records a fatal
    // error and lets the test go on, so they can be gathered in one run. The type must be 0 to 2,
    // and a matrix needs 16 elements, so 15 are refused.
    Call("matrix_set", {3, Arg::Value(tr.v)});
    Call("matrix_set", {2, Array(std::vector<double>(15, 0.0))});
    Call("matrix_get", {-1});
    Call("matrix_build", {1, 2, 3});
    Call("matrix_multiply", {Arg::Value(tr.v)});
    Call("matrix_multiply", {Arg::Value(tr.v), 5});
    Call("matrix_multiply", {Arg::Value(tr.v), Array({1, 2})});
    Call("matrix_build_projection_perspective", {0, 10, 1, 100});
    Call("matrix_build_projection_perspective_fov", {60, 0, 1, 100});
    EXPECT_EQ(ErrorLog::Texts(), (std::vector<std::string>{
                                     "FATAL Illegal matrix type", "FATAL Illegal matrix", "FATAL Illegal matrix type",
                                     "FATAL Illegal argument count or type",
                                     "FATAL Illegal argument count expected 2 got 1",
                                     "FATAL Illegal argument type expected array",
                                     "FATAL Illegal matrix expected array with 16 elements",
                                     "FATAL matrix_build_projection_perspective() - can't have width or height of zero",
                                     "FATAL matrix_build_projection_perspective_fov() - can't have fov or aspect of zero"}));
}

TEST_F(Draw3D, ScriptMatrixStackAndFrustum) {
    EXPECT_EQ(Call("matrix_stack_is_empty").Num(), 1);
    Result tr = Call("matrix_build", {5, 0, 0, 0, 0, 0, 1, 1, 1});
    Result sc = Call("matrix_build", {0, 0, 0, 0, 0, 0, 3, 3, 3});
    // Pushing a matrix multiplies it with the current top, so each entry holds the combined
    // transform.
    Call("matrix_stack_push", {Arg::Value(tr.v)});
    EXPECT_EQ(Call("matrix_stack_is_empty").Num(), 0);
    Call("matrix_stack_push", {Arg::Value(sc.v)}); // scale x translate: the scaling applies first
    std::vector<double> top = Values(Call("matrix_stack_top"));
    EXPECT_EQ(top[0], 3);
    // The scale applies before the translation, so the offset stays 5. The opposite order would
    // give 15.
    EXPECT_EQ(top[12], 5);
    // Without an argument, push duplicates the top. Two pops then remove the copy and the scaled
    // entry, leaving the plain translation.
    Call("matrix_stack_push");
    EXPECT_EQ(Values(Call("matrix_stack_top")), top);
    Call("matrix_stack_pop");
    Call("matrix_stack_pop");
    EXPECT_EQ(Values(Call("matrix_stack_top"))[12], 5);
    // Set replaces the top and does not multiply: the translation of 5 is gone.
    Call("matrix_stack_set", {Arg::Value(sc.v)});
    EXPECT_EQ(Values(Call("matrix_stack_top"))[12], 0);
    // More pops than there are entries. The extra ones are ignored without an error, and the top
    // then reads as identity.
    for (int i = 0; i < 5; i++) Call("matrix_stack_pop");
    EXPECT_EQ(Values(Call("matrix_stack_top")), Values(Call("matrix_build_identity")));
    EXPECT_TRUE(ErrorLog::Texts().empty());
    // Fifty pushes fit and the next one reports a full stack. The stack is cleared afterwards so
    // that the bad arguments below meet their own checks and not the full one.
    for (int i = 0; i < 50; i++) Call("matrix_stack_push");
    EXPECT_TRUE(ErrorLog::Texts().empty());
    Call("matrix_stack_push");
    Call("matrix_stack_clear");
    Call("matrix_stack_push", {4});
    Call("matrix_stack_push", {Array({1, 2, 3})});
    Call("matrix_stack_set", {4});
    Call("matrix_stack_set", {Array({1})});
    EXPECT_EQ(ErrorLog::Texts(), (std::vector<std::string>{"FATAL matrix_stack_push() - stack is full",
                                                           "matrix_stack_push() - argument must be matrix",
                                                           "FATAL matrix_stack_multiply() - matrix not valid",
                                                           "matrix_stack_set() - expects matrix",
                                                           "FATAL matrix_stack_set() - Illegal matrix"}));
    // The refused pushes must not leave an entry behind.
    EXPECT_EQ(Call("matrix_stack_is_empty").Num(), 1);

    // An identity view and an orthographic projection 100 wide: the left plane is (1, 0, 0, 50).
    Call("matrix_set", {0, Arg::Value(Call("matrix_build_identity").v)});
    // The half-texel adjustment is off while the projection is set, so the planes sit at exact
    // distances. It is global state and is turned on again straight away.
    g_Transform.halfTexel = false;
    Call("matrix_set", {1, Arg::Value(Call("matrix_build_projection_ortho", {100, 100, -100, 100}).v)});
    g_Transform.halfTexel = true;
    // Before any frustum_build the planes face away from every point whose coordinates add up to more than 0.
    for (auto [x, y, z, passes] : {std::tuple{1, 1, 1, 0}, {-1, -1, -1, 1}, {0, 0, 0, 1}, {5, -3, 0, 0}})
        EXPECT_EQ(Call("frustum_test_sphere", {x, y, z, 1}).Num(), passes) << x << "," << y << "," << z;
    Call("frustum_build");
    EXPECT_EQ(Call("frustum_test_sphere", {0, 0, 0, 1}).Num(), 1);
    // The left plane is at x = -50 and the radius is 1. At -50.5 the centre is 0.5 outside, so the
    // sphere still reaches in and passes; at -51.5 it is 1.5 outside and fails.
    EXPECT_EQ(Call("frustum_test_sphere", {-50.5, 0, 0, 1}).Num(), 1);
    EXPECT_EQ(Call("frustum_test_sphere", {-51.5, 0, 0, 1}).Num(), 0);
    EXPECT_EQ(Call("frustum_test_sphere", {1000, 0, 0, 1}).Num(), 0);
}

TEST_F(Draw3D, Lights) {
    EXPECT_EQ(Call("draw_light_get_ambient").Num(), 4294967295.0);
    // The direction (0, 0, 10) comes back as (0, 0, -1): scaled to unit length and reversed. The
    // first two values returned are the enabled flag and the kind, 0 for directional and 1 for
    // point.
    Call("d3d_light_define_direction", {0, 0, 0, 10, 0xFFFFFF});
    EXPECT_EQ(Values(Call("draw_light_get", {0})), (std::vector<double>{0, 0, 0, 0, -1, 1, 4294967295.0}));
    Call("draw_light_define_point", {3, 10, 20, 30, 200, 0x0000FF});
    Call("draw_light_enable", {3, 1});
    // A point light reports its position, then its range. The colour comes back in script order
    // with full alpha added, so 0x0000FF reads as 0xFF0000FF.
    EXPECT_EQ(Values(Call("draw_light_get", {3})), (std::vector<double>{1, 1, 10, 20, 30, 200, 0xFF0000FF}));
    // Redefining a light keeps whether it is enabled.
    Call("d3d_light_define_direction", {3, 1, 0, 0, 0});
    EXPECT_EQ(Values(Call("draw_light_get", {3}))[0], 1);
    Call("draw_set_lighting", {1});
    EXPECT_EQ(Call("draw_get_lighting").Num(), 1);
    EXPECT_EQ(Word(21), 1u);
    Call("d3d_light_define_ambient", {0x102030});
    EXPECT_EQ(Call("draw_light_get_ambient").Num(), 0x102030);
    EXPECT_TRUE(ErrorLog::Texts().empty());
    // The valid indices are 0 to 7, so 8, -1 and 9 log one error each, whether the call enables or
    // defines a light.
    Call("d3d_light_enable", {8, 1});
    Call("d3d_light_enable", {-1, 1});
    Call("d3d_light_define_point", {9, 0, 0, 0, 1, 0});
    EXPECT_EQ(ErrorLog::Texts().size(), 3u);
    EXPECT_TRUE(ErrorLog::Has("Light index out of range - must be between 0 and 7 (inclusive)"));
}

// A point light straight above a small white floor, at 100 units: it lights the floor by 1 / (1 + 100 / range), and a
// range of 0 (or one short of the floor) lights nothing. Directional lights light it whatever its distance.
TEST_F(Draw3D, PointLightsFallOffWithTheirRange) {
    GR_Draw_SetColour(0xFFFFFF);
    Call("d3d_start");
    // With no ambient light and a white floor, the pixel read back is the contribution of the
    // light alone.
    Call("d3d_light_define_ambient", {0});
    Call("d3d_set_lighting", {1});
    struct Case {
        const char* what;
        int kind; // 0 directional, 1 point
        double range;
        uint32_t grey;
    } cases[] = {
        {"range 200", 1, 200, 170},   // 1 / 1.5
        {"range 1000", 1, 1000, 231}, // 1 / 1.1
        {"range 0", 1, 0, 0},
        {"range 50, floor out of reach", 1, 50, 0},
        {"directional, from above", 0, 0, 255},
    };
    for (const Case& c : cases) {
        // Each case starts from black, so a bright pixel from the case before cannot be mistaken
        // for this one's result.
        GR_D3D_Clear(0xFF000000u, 3);
        if (c.kind == 1) Call("d3d_light_define_point", {1, 12, 12, 100, c.range, 0xFFFFFF});
        else Call("d3d_light_define_direction", {1, 0, 0, -1, 0xFFFFFF});
        Call("d3d_light_enable", {1, 1});
        // The floor is just 4 units wide and centred under the light at (12, 12), so its corners
        // are almost exactly 100 away too and the shading is nearly flat. For range 200 that gives
        // 255 / (1 + 100 / 200) = 170.
        Call("d3d_draw_floor", {10, 10, 0, 14, 14, 0, -1, 1, 1});
        uint32_t p = Pixel(12, 12);
        // The light is white, so the three channels must agree. One step of tolerance covers
        // rounding: 255 / 1.1 is 231.8.
        for (int shift : {0, 8, 16}) EXPECT_NEAR((int)((p >> shift) & 0xFF), (int)c.grey, 1) << c.what << ", channel at bit " << shift;
    }
    // A disabled light adds nothing.
    GR_D3D_Clear(0xFF000000u, 3);
    Call("d3d_light_enable", {1, 0});
    Call("d3d_draw_floor", {10, 10, 0, 14, 14, 0, -1, 1, 1});
    EXPECT_EQ(Pixel(12, 12) & 0xFFFFFF, 0u);
    Call("d3d_set_lighting", {0});
    Call("d3d_end");
    EXPECT_TRUE(ErrorLog::Texts().empty());
}

// A textured block lit by a directional light in fog beside the same block with lighting off.
class Draw3DScene : public Draw3D {};

TEST_F(Draw3DScene, LitFoggedTexturedBlocks) {
    // The fixture's 64 x 48 back buffer becomes 192 x 128 for the picture.
    ASSERT_TRUE(golden::ResizeBackBuffer(192, 128));
    // Four 8 x 8 squares: (0, 0) gives an even sum and 0xFF3060C0, while (8, 0) gives 1 and
    // 0xFFE0C040.
    std::vector<uint32_t> checker(16 * 16);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) checker[y * 16 + x] = ((x / 8 + y / 8) & 1) ? 0xFFE0C040u : 0xFF3060C0u;
    int tex = MakeTexture(16, 16, checker);
    ASSERT_GE(tex, 0);
    GR_Draw_SetColour(0xFFFFFF);
    Call("d3d_start");
    GR_D3D_Clear(0xFF202830u, 3);
    Call("gpu_set_texrepeat", {1});
    Call("gpu_set_texfilter", {0});
    // The camera stands at (0, -220, 130), looks at the origin with z up, and sees from 1 to 1000
    // units. The aspect of 1.5 has to match the 192 x 128 picture, or the blocks would be
    // stretched.
    Call("d3d_set_projection_ext", {0, -220, 130, 0, 0, 0, 0, 0, 1, 45, 1.5, 1, 1000});
    // The camera is about 255 units from the origin, so the blocks lie near the start of the 200
    // to 700 range and are tinted lightly.
    Call("d3d_set_fog", {1, 0x808080, 200, 700});
    Call("d3d_light_define_ambient", {0x404040});
    Call("d3d_light_define_direction", {0, 1, 1, -1, 0xFFFFFF});
    Call("d3d_light_enable", {0, 1});
    Call("d3d_set_culling", {1});

    Call("d3d_set_lighting", {1});
    // Set replaces the previous transform and add appends to it, so the block turns about its own
    // centre and is then moved aside. The reverse order would swing it around the origin.
    Call("d3d_transform_set_rotation_z", {30});
    Call("d3d_transform_add_translation", {-60, 0, 0});
    Call("d3d_draw_block", {-35, -35, -35, 35, 35, 35, tex, 2, 2});
    // The same block, angle and texture with lighting off. Fog stays on for both, so the shading
    // of the faces is what sets the two apart.
    Call("d3d_set_lighting", {0});
    Call("d3d_transform_set_rotation_z", {30});
    Call("d3d_transform_add_translation", {60, 0, 0});
    Call("d3d_draw_block", {-35, -35, -35, 35, 35, 35, tex, 2, 2});
    // A floor reaching far back shows the fog's gradient.
    Call("d3d_set_culling", {0});
    Call("d3d_transform_set_identity");
    // The floor lies at z = -36, one unit under the blocks' base at -35, so the two surfaces do
    // not compete for the same depth. Its far edge is over 800 units from the camera, past the end
    // of the fog at 700, and so takes the pure fog colour.
    Call("d3d_draw_floor", {-400, -40, -36, 400, 600, -36, tex, 16, 16});
    Call("d3d_end");
    EXPECT_TRUE(ErrorLog::Texts().empty());
    // Compares the finished back buffer with the stored picture of this name, so an intended
    // change to lighting, fog or texturing needs a new picture.
    golden::ExpectBackBuffer("lit_fogged_blocks");
    // Fog, culling and the light are switched off after the comparison, since doing it earlier
    // could not be allowed to affect the drawing above.
    Call("d3d_set_fog", {0, 0, 0, 0});
    Call("d3d_set_culling", {0});
    Call("d3d_light_enable", {0, 0});
}

} // namespace
