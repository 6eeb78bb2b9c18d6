// The choice between machine code and the step-by-step run: made from the middle of a few batches timed each way in
// turns (a batch that fills the caches, or one kept from its processor, does not decide it), at once where one way
// is far the slower, and made again after a while, so that a choice made in a busy moment does not hold for the
// whole run.
#include "os/Render_Shader.h"
#include "os/Render_ShaderJit.h"
#include <gtest/gtest.h>

using namespace rdev;

namespace {

struct ShaderTrialCase {
    const char* name;
    int n;             // trial batches begun
    uint32_t cost[16]; // ticks a lane of each: even ones machine code, odd ones step by step (0: not in yet)
    int choice;        // 0 undecided, 1 machine code, 2 step by step
};

const ShaderTrialCase kShaderTrialCases[] = {
    // The palette quad's costs as timed on a busy machine: the first step-by-step batch fills the caches and takes
    // three times the machine code's, the others a third of it. Its least, beside the machine code's, once chose the
    // machine code that draws the quad in twice the time.
    {"a way whose first batch fills the caches wins by its middle", 16,
     {2367, 1388, 493, 162, 456, 157, 477, 168, 456, 152, 477, 152, 446, 152, 456, 152}, 2},
    {"one quick batch of the slower way does not win the trial", 16,
     {450, 160, 455, 165, 90, 158, 460, 170, 470, 150, 465, 160, 440, 155, 452, 162}, 2},
    {"batches kept from their processor do not lose the trial", 16,
     {300, 900, 90000, 910, 310, 880, 305, 70000, 298, 905, 60000, 899, 302, 920, 299, 930}, 1},
    {"a batch another thread has not yet timed is left out", 16,
     {300, 900, 0, 910, 310, 0, 305, 890, 298, 905, 301, 899, 302, 920, 299, 930}, 1},
    {"a step-by-step run far the slower loses after three batches each way", 6, {300, 4000, 320, 3900, 310, 5200}, 1},
    {"machine code far the slower loses after three batches each way", 6, {4000, 300, 3900, 320, 5200, 310}, 2},
    {"ways within three times of each other are timed on", 6, {300, 800, 320, 950, 310, 700}, 0},
    {"a first batch that fills the caches does not end the trial early", 6, {300, 60000, 320, 400, 310, 380}, 0},
    // A new program's first batch of machine code finds its instructions and tables out of the caches: timed at
    // four times its later ones, it once kept the first frame running step-by-step batches of twelve times the cost.
    {"the machine code's cold first batch does not hold the trial", 6, {1600, 4000, 320, 3900, 310, 5200}, 1},
    {"a cold first batch beside a step-by-step run within three times is timed on", 6, {1600, 800, 320, 950, 310, 700}, 0},
    {"too few batches decide nothing", 4, {300, 4000, 320, 3900}, 0},
};

TEST(ShaderRunTrial, ChoosesByTheMiddleOfEachWaysBatches) {
    for (const ShaderTrialCase& c : kShaderTrialCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShaderTrial::Choose(c.cost, c.n), c.choice);
    }
}

TEST(ShaderRunTrial, AChoiceIsMadeAgainAfterAWhile) {
    // A program found quicker step by step: its draws skip the lists altogether, and after kStepwiseDraws of them
    // every list's trial begins anew (its costs cleared), with the program's batches worked out into lists again.
    ShaderMachineCode machine;
    ShaderMachineCode::Variant& kept = machine.variants.emplace_back();
    ShaderMachineCode::Variant& other = machine.variants.emplace_back();
    for (ShaderMachineCode::Variant* v : {&kept, &other}) {
        v->trial.choice = 2;
        v->trial.turn = ShaderTrial::kBatches;
        for (int k = 0; k < ShaderTrial::kBatches; k++) v->trial.cost[k] = 100u + (uint32_t)k;
    }
    other.trial.choice = 1;
    other.trial.since = 77;
    machine.stepwise = true;
    for (uint32_t d = 0; d + 1 < ShaderMachineCode::kStepwiseDraws; d++) machine.DrawnStepwise();
    EXPECT_TRUE(machine.stepwise.load()) << "made again too soon";
    EXPECT_EQ(kept.trial.choice.load(), 2);
    machine.DrawnStepwise();
    EXPECT_FALSE(machine.stepwise.load()) << "the step-by-step choice held for good";
    for (ShaderMachineCode::Variant* v : {&kept, &other}) {
        EXPECT_EQ(v->trial.choice.load(), 0);
        EXPECT_EQ(v->trial.turn.load(), 0);
        EXPECT_EQ(v->trial.since.load(), 0u);
        for (int k = 0; k < ShaderTrial::kBatches; k++) EXPECT_EQ(v->trial.cost[k].load(), 0u) << "cost " << k;
    }
    // Drawn on step by step past the next stretch, it is made again once more.
    machine.stepwise = true;
    for (uint32_t d = 0; d < ShaderMachineCode::kStepwiseDraws; d++) machine.DrawnStepwise();
    EXPECT_FALSE(machine.stepwise.load());
}

TEST(ShaderRunTrial, ASpansFewPixelsAreTimedApartAndDoNotTurnTheProgramStepByStep) {
    // The few pixels at a span's end (a quad's rows beside its diagonal) cost more to enter the code for than their
    // work: a list's narrow batches have a trial of their own, and found quicker step by step they run so alone,
    // while the list's full spans keep their code. (An LCD grid drawn three pixels a texel met such batches first,
    // and drew every span step by step at a quarter of its machine code's speed.)
    struct Case {
        int lanes, choice;
        bool narrow, stepwise;
    };
    const Case cases[] = {{8, 2, true, false},   {ShaderTrial::kNarrow - 8, 2, true, false},
                          {ShaderTrial::kNarrow, 2, false, true}, {256, 2, false, true},
                          {256, 1, false, false}, {8, 1, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lanes << " lanes, choice " << c.choice);
        ShaderMachineCode machine;
        ShaderMachineCode::Variant& v = machine.variants.emplace_back();
        ShaderTrial& trial = v.TrialFor(c.lanes);
        EXPECT_EQ(&trial, c.narrow ? &v.narrowTrial : &v.trial);
        machine.Chosen(trial, c.choice, c.lanes);
        EXPECT_EQ(trial.choice.load(), c.choice);
        EXPECT_EQ((c.narrow ? v.trial : v.narrowTrial).choice.load(), 0) << "the other width's trial was decided";
        EXPECT_EQ(machine.stepwise.load(), c.stepwise);
        // A program turned step by step times both trials again after a while.
        for (uint32_t d = 0; d < ShaderMachineCode::kStepwiseDraws; d++) machine.DrawnStepwise();
        EXPECT_EQ(trial.choice.load(), c.stepwise ? 0 : c.choice);
    }
}

} // namespace
