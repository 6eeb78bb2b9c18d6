// The code generator of pixel programs (a shared module of its own, built against LLVM and opened by the device on
// its first shaded draw). It compiles a list of lane nodes (os/Render_ShaderJit.h) into one function that walks
// the batch eight lanes at a time, every node's value held in a vector register. Each operation rounds as the
// device's step-by-step run rounds: no operations are fused or reordered (no fast-math, no multiply-add), minimum,
// maximum, comparisons and choices keep that run's results for NaN and signed zeros, and the library's functions
// are called for each group through the device's own helpers (the same functions that run gives its lanes).
#include "os/Render_Shader.h"
#include "os/Render_ShaderJit.h"
#include <llvm/ExecutionEngine/Orc/JITTargetMachineBuilder.h>
#include <llvm/ExecutionEngine/Orc/LLJIT.h>
#include <llvm/ExecutionEngine/Orc/ThreadSafeModule.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/TargetSelect.h>
#include <llvm/Support/raw_ostream.h>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace rdev;

namespace {

// Lists longer than this are run step by step: compiling them would take too long (a list of a few hundred
// nodes takes tens of milliseconds).
constexpr size_t kMaxNodes = 2000;

JitHelpers g_helpers;
std::mutex g_lock;
// Made once and kept to the end of the process: code is released from it (by programs freed as late as the
// process's exit, in any order), so it is never torn down under them.
llvm::orc::LLJIT* g_jit = nullptr;
unsigned g_serial = 0;

void SetError(char* error, size_t size, const std::string& text) {
    if (error && size) std::snprintf(error, size, "%s", text.c_str());
}

bool Start(std::string* why) {
    if (g_jit) return true;
    llvm::InitializeNativeTarget();
    llvm::InitializeNativeTargetAsmPrinter();
    auto builder = llvm::orc::JITTargetMachineBuilder::detectHost();
    if (!builder) {
        *why = llvm::toString(builder.takeError());
        return false;
    }
    // Every product and sum rounded on its own, as the step-by-step run rounds them.
    builder->getOptions().AllowFPOpFusion = llvm::FPOpFusion::Strict;
    builder->setCodeGenOptLevel(llvm::CodeGenOpt::Default);
    auto jit = llvm::orc::LLJITBuilder().setJITTargetMachineBuilder(std::move(*builder)).create();
    if (!jit) {
        *why = llvm::toString(jit.takeError());
        return false;
    }
    g_jit = jit->release();
    return true;
}

struct Code {
    llvm::orc::ResourceTrackerSP tracker;
};

llvm::Value* Shuffle(llvm::IRBuilder<>& b, llvm::Value* x, llvm::Value* y, std::vector<int> mask) {
    return b.CreateShuffleVector(x, y, llvm::ArrayRef<int>(mask));
}

// One function's generation.
struct Gen {
    llvm::LLVMContext& cx;
    llvm::Module& m;
    llvm::IRBuilder<> b;
    bool quads;
    llvm::Type* f32;
    llvm::Type* i32;
    llvm::Type* i64;
    llvm::VectorType* vf; // eight floats
    llvm::VectorType* vi; // eight integers
    llvm::Value* helperAddress[3] = {};

    Gen(llvm::LLVMContext& c, llvm::Module& mod, bool q)
        : cx(c), m(mod), b(c), quads(q), f32(llvm::Type::getFloatTy(c)), i32(llvm::Type::getInt32Ty(c)),
          i64(llvm::Type::getInt64Ty(c)), vf(llvm::FixedVectorType::get(f32, 8)), vi(llvm::FixedVectorType::get(i32, 8)) {}

    llvm::Constant* F(float v) { return llvm::ConstantFP::get(vf, v); }
    llvm::Value* Splat(llvm::Value* s) { return b.CreateVectorSplat(8, s); }
    llvm::Value* Intrinsic1(llvm::Intrinsic::ID id, llvm::Value* a) {
        llvm::Function* f = llvm::Intrinsic::getDeclaration(&m, id, {vf});
        return b.CreateCall(f, {a});
    }
    // x ? 1 : 0
    llvm::Value* Ones(llvm::Value* mask) { return b.CreateSelect(mask, F(1.0f), F(0.0f)); }
    // The processor's minimum and maximum of (x, y): y unless x is strictly below (above) it.
    llvm::Value* MinPs(llvm::Value* x, llvm::Value* y) { return b.CreateSelect(b.CreateFCmpOLT(x, y), x, y); }
    llvm::Value* MaxPs(llvm::Value* x, llvm::Value* y) { return b.CreateSelect(b.CreateFCmpOGT(x, y), x, y); }
    llvm::Value* Trunc(llvm::Value* a) {
        llvm::Value* bounded = MinPs(MaxPs(a, F(-8388608.0f)), F(8388608.0f));
        llvm::Value* t = b.CreateSIToFP(b.CreateFPToSI(bounded, vi), vf);
        llvm::Value* small = b.CreateFCmpOLT(Intrinsic1(llvm::Intrinsic::fabs, a), F(8388608.0f)); // false for NaN
        return b.CreateSelect(small, t, a);
    }
    llvm::Value* Floor(llvm::Value* a) {
        llvm::Value* t = Trunc(a);
        return b.CreateSelect(b.CreateFCmpOGT(t, a), b.CreateFSub(t, F(1.0f)), t);
    }
    llvm::Value* NotZero(llvm::Value* a) { return b.CreateFCmpUNE(a, F(0.0f)); }

    // A call of a helper through its address, eight lanes passed in memory.
    llvm::Value* Call(int which, llvm::FunctionType* type, std::vector<llvm::Value*> args) {
        llvm::Value* fn = b.CreateIntToPtr(helperAddress[which], type->getPointerTo());
        return b.CreateCall(type, fn, args);
    }
};

bool Generate(Gen& g, llvm::Function* fn, const JitNode* nodes, size_t count, const JitOutput* outputs, size_t outCount,
              std::string* why) {
    llvm::IRBuilder<>& b = g.b;
    llvm::LLVMContext& cx = g.cx;
    llvm::Type* f32 = g.f32;
    llvm::Type* i32 = g.i32;
    llvm::Type* i8p = llvm::Type::getInt8PtrTy(cx);
    llvm::Type* fp = f32->getPointerTo();
    llvm::Type* fpp = fp->getPointerTo();
    llvm::Type* ip = i32->getPointerTo();
    llvm::StructType* stageType = llvm::StructType::get(cx, {ip, i32, i32, i32, i32});
    llvm::StructType* argsType = llvm::StructType::get(cx, {fp, fpp, fpp, fp, i8p, i32, stageType->getPointerTo()});
    llvm::BasicBlock* entry = llvm::BasicBlock::Create(cx, "entry", fn);
    llvm::BasicBlock* loop = llvm::BasicBlock::Create(cx, "group", fn);
    llvm::BasicBlock* done = llvm::BasicBlock::Create(cx, "done", fn);
    b.SetInsertPoint(entry);
    llvm::Value* args = b.CreateBitCast(fn->getArg(0), argsType->getPointerTo());
    auto field = [&](int k, llvm::Type* t) { return b.CreateLoad(t, b.CreateStructGEP(argsType, args, k)); };
    llvm::Value* block = field(0, fp);
    llvm::Value* inputs = field(1, fpp);
    llvm::Value* outs = field(2, fpp);
    llvm::Value* regs = field(3, fp);
    llvm::Value* stages = field(4, i8p);
    llvm::Value* lanes = field(5, i32);
    llvm::Value* textures = field(6, stageType->getPointerTo());
    // Each sampled stage's texture: its texels, pitch, width and height (as integers and as floats).
    struct Tex {
        llvm::Value *pixels = nullptr, *pitch, *width, *height, *widthF, *heightF;
    } tex[8];
    for (size_t n = 0; n < count; n++) {
        if (nodes[n].kind != JN_SAMPLE) continue;
        Tex& t = tex[nodes[n].imm & 7];
        if (t.pixels) continue;
        llvm::Value* at = b.CreateConstGEP1_32(stageType, textures, nodes[n].imm & 7);
        auto part = [&](int k, llvm::Type* type) { return b.CreateLoad(type, b.CreateStructGEP(stageType, at, k)); };
        t.pixels = part(0, ip);
        t.pitch = g.Splat(part(1, i32));
        llvm::Value* w = part(2, i32);
        llvm::Value* h = part(3, i32);
        t.width = g.Splat(w);
        t.height = g.Splat(h);
        t.widthF = g.Splat(b.CreateSIToFP(w, f32));
        t.heightF = g.Splat(b.CreateSIToFP(h, f32));
    }
    for (int k = 0; k < 3; k++) g.helperAddress[k] = nullptr;
    const uint64_t addr[3] = {(uint64_t)(uintptr_t)g_helpers.lanes1, (uint64_t)(uintptr_t)g_helpers.lanes2,
                              (uint64_t)(uintptr_t)g_helpers.sample};
    for (int k = 0; k < 3; k++) g.helperAddress[k] = llvm::ConstantInt::get(g.i64, addr[k]);
    auto blockValue = [&](uint32_t k) { return b.CreateLoad(f32, b.CreateConstGEP1_32(f32, block, k)); };
    // Lane memory for the helpers' calls, made once.
    llvm::ArrayType* eight = llvm::ArrayType::get(f32, 8);
    auto buffer = [&]() {
        llvm::AllocaInst* a = b.CreateAlloca(eight);
        a->setAlignment(llvm::Align(32));
        return a;
    };
    llvm::Value* bufA = buffer();
    llvm::Value* bufB = buffer();
    llvm::Value* bufO = buffer();
    auto asFloats = [&](llvm::Value* buf) { return b.CreateBitCast(buf, fp); };
    auto asVector = [&](llvm::Value* buf) { return b.CreateBitCast(buf, g.vf->getPointerTo()); };
    auto asInts = [&](llvm::Value* buf) { return b.CreateBitCast(buf, g.vi->getPointerTo()); };

    // What every group shares, worked out before the loop.
    std::vector<llvm::Value*> pre(count, nullptr), pre2(count, nullptr), pre3(count, nullptr);
    for (size_t n = 0; n < count; n++) {
        const JitNode& N = nodes[n];
        switch (N.kind) {
        case JN_INPUT:
            pre[n] = b.CreateLoad(fp, b.CreateConstGEP1_32(fp, inputs, N.a));
            break;
        case JN_SHARED:
            pre[n] = g.Splat(blockValue(N.a));
            break;
        case JN_AFFINE:
            pre[n] = g.Splat(blockValue(N.a));
            pre2[n] = g.Splat(blockValue(N.b));
            break;
        case JN_ROWS: {
            llvm::Value* top = g.Splat(blockValue(N.a));
            llvm::Value* bottom = g.Splat(blockValue(N.b));
            pre[n] = Shuffle(b, top, bottom, {0, 1, 2, 3, 12, 13, 14, 15});
            pre2[n] = g.Splat(blockValue(N.c));
            break;
        }
        default: break;
        }
    }
    std::vector<llvm::Value*> outPtr(outCount);
    for (size_t k = 0; k < outCount; k++) outPtr[k] = b.CreateLoad(fp, b.CreateConstGEP1_32(fp, outs, outputs[k].buffer));
    llvm::Value* any = b.CreateICmpSGT(lanes, llvm::ConstantInt::get(i32, 0));
    b.CreateCondBr(any, loop, done);

    b.SetInsertPoint(loop);
    llvm::PHINode* at = b.CreatePHI(i32, 2);
    at->addIncoming(llvm::ConstantInt::get(i32, 0), entry);
    // The lanes of the group: eight from `at`, or (quads) four columns from `at` of the upper row, then the same
    // four of the lower row (lanes `lanes` further on in the batch).
    llvm::Value* laneIndex;
    llvm::Value* column = nullptr;
    {
        std::vector<llvm::Constant*> steps;
        for (int k = 0; k < 8; k++) steps.push_back(llvm::ConstantInt::get(i32, g.quads ? (k & 3) : k));
        llvm::Value* base = b.CreateAdd(g.Splat(at), llvm::ConstantVector::get(steps));
        if (g.quads) {
            column = b.CreateSIToFP(base, g.vf);
            llvm::Value* lower = Shuffle(b, g.Splat(llvm::ConstantInt::get(i32, 0)), g.Splat(lanes), {0, 1, 2, 3, 12, 13, 14, 15});
            laneIndex = b.CreateSIToFP(b.CreateAdd(base, lower), g.vf);
        } else {
            laneIndex = b.CreateSIToFP(base, g.vf);
        }
    }
    auto load = [&](llvm::Value* ptr) -> llvm::Value* {
        if (!g.quads) return b.CreateAlignedLoad(g.vf, b.CreateBitCast(b.CreateGEP(f32, ptr, at), g.vf->getPointerTo()), llvm::MaybeAlign(4));
        llvm::VectorType* v4 = llvm::FixedVectorType::get(f32, 4);
        llvm::Value* top = b.CreateAlignedLoad(v4, b.CreateBitCast(b.CreateGEP(f32, ptr, at), v4->getPointerTo()), llvm::MaybeAlign(4));
        llvm::Value* bottom = b.CreateAlignedLoad(v4, b.CreateBitCast(b.CreateGEP(f32, ptr, b.CreateAdd(at, lanes)), v4->getPointerTo()), llvm::MaybeAlign(4));
        return Shuffle(b, top, bottom, {0, 1, 2, 3, 4, 5, 6, 7});
    };
    auto store = [&](llvm::Value* v, llvm::Value* ptr) {
        if (!g.quads) {
            b.CreateAlignedStore(v, b.CreateBitCast(b.CreateGEP(f32, ptr, at), g.vf->getPointerTo()), llvm::MaybeAlign(4));
            return;
        }
        llvm::VectorType* v4 = llvm::FixedVectorType::get(f32, 4);
        b.CreateAlignedStore(Shuffle(b, v, v, {0, 1, 2, 3}), b.CreateBitCast(b.CreateGEP(f32, ptr, at), v4->getPointerTo()), llvm::MaybeAlign(4));
        b.CreateAlignedStore(Shuffle(b, v, v, {4, 5, 6, 7}),
                             b.CreateBitCast(b.CreateGEP(f32, ptr, b.CreateAdd(at, lanes)), v4->getPointerTo()), llvm::MaybeAlign(4));
    };

    llvm::Type* vd = b.getVoidTy();
    llvm::FunctionType* lanes1Type = llvm::FunctionType::get(vd, {i32, fp, fp}, false);
    llvm::FunctionType* lanes2Type = llvm::FunctionType::get(vd, {i32, fp, fp, fp}, false);
    llvm::FunctionType* sampleType = llvm::FunctionType::get(vd, {i8p, i32, i32, fp, fp, i32->getPointerTo()}, false);
    auto lanesCall1 = [&](int op, llvm::Value* a) {
        b.CreateStore(a, asVector(bufA));
        g.Call(0, lanes1Type, {llvm::ConstantInt::get(i32, op), asFloats(bufO), asFloats(bufA)});
        return b.CreateLoad(g.vf, asVector(bufO));
    };
    auto lanesCall2 = [&](int op, llvm::Value* a, llvm::Value* c) {
        b.CreateStore(a, asVector(bufA));
        b.CreateStore(c, asVector(bufB));
        g.Call(1, lanes2Type, {llvm::ConstantInt::get(i32, op), asFloats(bufO), asFloats(bufA), asFloats(bufB)});
        return b.CreateLoad(g.vf, asVector(bufO));
    };

    std::vector<llvm::Value*> v(count, nullptr);
    for (size_t n = 0; n < count; n++) {
        const JitNode& N = nodes[n];
        auto operand = [&](uint32_t k) -> llvm::Value* { return k < n ? v[k] : nullptr; };
        llvm::Value* A = nullptr;
        llvm::Value* B = nullptr;
        llvm::Value* C = nullptr;
        switch (N.kind) {
        case JN_INPUT: v[n] = load(pre[n]); break;
        case JN_SHARED: v[n] = pre[n]; break;
        case JN_AFFINE: v[n] = b.CreateFAdd(pre[n], b.CreateFMul(pre2[n], laneIndex)); break;
        case JN_ROWS:
            if (!g.quads) {
                *why = "rows outside quads";
                return false;
            }
            v[n] = b.CreateFAdd(pre[n], b.CreateFMul(pre2[n], column));
            break;
        case JN_OP: {
            A = operand(N.a);
            const uint8_t op = N.op;
            const bool two = op >= SHOP_ADD && op <= SHOP_SHR, three = op >= SHOP_MAD && op <= SHOP_LERP;
            if (two || three) B = operand(N.b);
            if (three) C = operand(N.c);
            if (!A || ((two || three) && !B) || (three && !C)) {
                *why = "an operand out of order";
                return false;
            }
            llvm::Value* r = nullptr;
            switch (op) {
            case SHOP_ADD: r = b.CreateFAdd(A, B); break;
            case SHOP_SUB: r = b.CreateFSub(A, B); break;
            case SHOP_MUL: r = b.CreateFMul(A, B); break;
            case SHOP_DIV: r = b.CreateFDiv(A, B); break;
            case SHOP_MIN: r = g.MinPs(B, A); break;
            case SHOP_MAX: r = g.MaxPs(B, A); break;
            case SHOP_LT: r = g.Ones(b.CreateFCmpOLT(A, B)); break;
            case SHOP_LE: r = g.Ones(b.CreateFCmpOLE(A, B)); break;
            case SHOP_GT: r = g.Ones(b.CreateFCmpOGT(A, B)); break;
            case SHOP_GE: r = g.Ones(b.CreateFCmpOGE(A, B)); break;
            case SHOP_EQ: r = g.Ones(b.CreateFCmpOEQ(A, B)); break;
            case SHOP_NE: r = g.Ones(b.CreateFCmpUNE(A, B)); break;
            case SHOP_AND: r = g.Ones(b.CreateAnd(g.NotZero(A), g.NotZero(B))); break;
            case SHOP_OR: r = g.Ones(b.CreateOr(g.NotZero(A), g.NotZero(B))); break;
            case SHOP_STEP: r = b.CreateSelect(b.CreateFCmpOLT(B, A), g.F(0.0f), g.F(1.0f)); break;
            case SHOP_NEG: r = b.CreateFNeg(A); break;
            case SHOP_ABS: r = g.Intrinsic1(llvm::Intrinsic::fabs, A); break;
            case SHOP_SIGN:
                r = b.CreateSelect(b.CreateFCmpOGT(A, g.F(0.0f)), g.F(1.0f),
                                   b.CreateSelect(b.CreateFCmpOLT(A, g.F(0.0f)), g.F(-1.0f), g.F(0.0f)));
                break;
            case SHOP_FLOOR: r = g.Floor(A); break;
            case SHOP_FRACT: r = b.CreateFSub(A, g.Floor(A)); break;
            case SHOP_TRUNC: r = g.Trunc(A); break;
            case SHOP_CEIL: r = g.Intrinsic1(llvm::Intrinsic::ceil, A); break;
            case SHOP_ROUND: r = g.Intrinsic1(llvm::Intrinsic::nearbyint, A); break;
            case SHOP_SQRT: r = g.Intrinsic1(llvm::Intrinsic::sqrt, A); break;
            case SHOP_RSQRT: r = b.CreateFDiv(g.F(1.0f), g.Intrinsic1(llvm::Intrinsic::sqrt, A)); break;
            case SHOP_NOT: r = g.Ones(b.CreateFCmpOEQ(A, g.F(0.0f))); break;
            case SHOP_SATURATE: r = g.MinPs(g.MaxPs(A, g.F(0.0f)), g.F(1.0f)); break;
            case SHOP_MAD: r = b.CreateFAdd(b.CreateFMul(A, B), C); break;
            case SHOP_SELECT: r = b.CreateSelect(g.NotZero(A), B, C); break;
            case SHOP_CLAMP: r = g.MinPs(C, g.MaxPs(B, A)); break;
            case SHOP_LERP: r = b.CreateFAdd(A, b.CreateFMul(b.CreateFSub(B, A), C)); break;
            default:
                if (two) r = lanesCall2(op, A, B);
                else if (op >= SHOP_NEG && op <= SHOP_BNOT) r = lanesCall1(op, A);
                break;
            }
            if (!r) {
                *why = "operation " + std::to_string(op);
                return false;
            }
            v[n] = r;
            break;
        }
        case JN_SAMPLE: {
            A = operand(N.a);
            B = operand(N.b);
            if (!A || !B) {
                *why = "a sample's operand out of order";
                return false;
            }
            // Where every lane's texels lie inside the texture they are read here; otherwise (addressing, NaN) the
            // device's own sampling takes the group.
            const Tex& t = tex[N.imm & 7];
            auto ci = [&](int k) { return g.Splat(llvm::ConstantInt::get(i32, k)); };
            auto gather = [&](llvm::Value* index) {
                return b.CreateMaskedGather(g.vi, b.CreateGEP(i32, t.pixels, index), llvm::Align(4));
            };
            // The texels at index + each offset: read as runs where the lanes' places follow each other (a
            // span along a texture row), else gathered one by one.
            auto fetch = [&](llvm::Value* index, std::vector<llvm::Value*> offsets) {
                std::vector<llvm::Constant*> steps;
                for (int k = 0; k < 8; k++) steps.push_back(llvm::ConstantInt::get(i32, k));
                llvm::Value* first = b.CreateExtractElement(index, (uint64_t)0);
                llvm::Value* along = b.CreateICmpEQ(index, b.CreateAdd(g.Splat(first), llvm::ConstantVector::get(steps)));
                llvm::Value* run = b.CreateICmpEQ(b.CreateBitCast(along, b.getInt8Ty()), b.getInt8(0xFF));
                llvm::BasicBlock* runs = llvm::BasicBlock::Create(cx, "run", fn);
                llvm::BasicBlock* apart = llvm::BasicBlock::Create(cx, "apart", fn);
                llvm::BasicBlock* got = llvm::BasicBlock::Create(cx, "fetched", fn);
                b.CreateCondBr(run, runs, apart);
                std::vector<llvm::Value*> inRuns, gathered;
                b.SetInsertPoint(runs);
                for (llvm::Value* o : offsets) {
                    llvm::Value* at = b.CreateGEP(i32, t.pixels, b.CreateAdd(first, o));
                    inRuns.push_back(b.CreateAlignedLoad(g.vi, b.CreateBitCast(at, g.vi->getPointerTo()), llvm::MaybeAlign(4)));
                }
                llvm::BasicBlock* runsEnd = b.GetInsertBlock();
                b.CreateBr(got);
                b.SetInsertPoint(apart);
                for (llvm::Value* o : offsets) gathered.push_back(gather(b.CreateAdd(index, g.Splat(o))));
                llvm::BasicBlock* apartEnd = b.GetInsertBlock();
                b.CreateBr(got);
                b.SetInsertPoint(got);
                std::vector<llvm::Value*> out;
                for (size_t k = 0; k < offsets.size(); k++) {
                    llvm::PHINode* phi = b.CreatePHI(g.vi, 2);
                    phi->addIncoming(inRuns[k], runsEnd);
                    phi->addIncoming(gathered[k], apartEnd);
                    out.push_back(phi);
                }
                return out;
            };
            llvm::Value* pitch1 = b.CreateExtractElement(t.pitch, (uint64_t)0);
            llvm::Value* inside;
            std::function<llvm::Value*()> fast;
            if (!(N.flags & kJitLinear)) {
                // floor(x * size) held to +-1e9 (NaN to +1e9), as an integer.
                auto floorIndex = [&](llvm::Value* x, llvm::Value* size) {
                    llvm::Value* c = g.MaxPs(g.MinPs(b.CreateFMul(x, size), g.F(1e9f)), g.F(-1e9f));
                    llvm::Value* i = b.CreateFPToSI(c, g.vi);
                    return b.CreateAdd(i, b.CreateSExt(b.CreateFCmpOLT(c, b.CreateSIToFP(i, g.vf)), g.vi));
                };
                llvm::Value* col = floorIndex(A, t.widthF);
                llvm::Value* row = floorIndex(B, t.heightF);
                inside = b.CreateAnd(b.CreateICmpULT(col, t.width), b.CreateICmpULT(row, t.height));
                fast = [&, col, row]() { return fetch(b.CreateAdd(b.CreateMul(row, t.pitch), col), {b.getInt32(0)})[0]; };
            } else {
                auto place = [&](llvm::Value* x, llvm::Value* size) {
                    return g.MinPs(g.MaxPs(b.CreateFSub(b.CreateFMul(x, size), g.F(0.5f)), g.F(-1e9f)), g.F(1e9f));
                };
                llvm::Value* fu = place(A, t.widthF);
                llvm::Value* fv = place(B, t.heightF);
                llvm::Value* flu = g.Intrinsic1(llvm::Intrinsic::floor, fu);
                llvm::Value* flv = g.Intrinsic1(llvm::Intrinsic::floor, fv);
                llvm::Value* x0 = b.CreateFPToSI(flu, g.vi);
                llvm::Value* y0 = b.CreateFPToSI(flv, g.vi);
                inside = b.CreateAnd(b.CreateAnd(b.CreateICmpSGE(x0, ci(0)), b.CreateICmpSLE(x0, b.CreateSub(t.width, ci(2)))),
                                     b.CreateAnd(b.CreateICmpSGE(y0, ci(0)), b.CreateICmpSLE(y0, b.CreateSub(t.height, ci(2)))));
                fast = [&, fu, fv, flu, flv, x0, y0]() {
                    auto weight = [&](llvm::Value* f, llvm::Value* fl) {
                        llvm::Value* w = b.CreateFPToSI(b.CreateFMul(b.CreateFSub(f, fl), g.F(256.0f)), g.vi);
                        return b.CreateSelect(b.CreateICmpSLT(w, ci(255)), w, ci(255));
                    };
                    llvm::Value* fx = weight(fu, flu);
                    llvm::Value* fy = weight(fv, flv);
                    llvm::Value* wx = b.CreateSub(ci(256), fx);
                    llvm::Value* wy = b.CreateSub(ci(256), fy);
                    llvm::Value* at0 = b.CreateAdd(b.CreateMul(y0, t.pitch), x0);
                    std::vector<llvm::Value*> four =
                        fetch(at0, {b.getInt32(0), b.getInt32(1), pitch1, b.CreateAdd(pitch1, b.getInt32(1))});
                    llvm::Value *ta = four[0], *tb = four[1], *tc = four[2], *td = four[3];
                    llvm::Value* r = ci(0);
                    for (int sh = 0; sh < 32; sh += 8) {
                        auto byte = [&](llvm::Value* x) { return b.CreateAnd(b.CreateLShr(x, ci(sh)), ci(255)); };
                        llvm::Value* top = b.CreateAdd(b.CreateMul(byte(ta), wx), b.CreateMul(byte(tb), fx));
                        llvm::Value* bot = b.CreateAdd(b.CreateMul(byte(tc), wx), b.CreateMul(byte(td), fx));
                        llvm::Value* sum = b.CreateAdd(b.CreateAdd(b.CreateMul(top, wy), b.CreateMul(bot, fy)), ci(32768));
                        r = b.CreateOr(r, b.CreateShl(b.CreateLShr(sum, ci(16)), ci(sh)));
                    }
                    return r;
                };
            }
            llvm::Value* all = b.CreateICmpEQ(b.CreateBitCast(inside, b.getInt8Ty()), b.getInt8(0xFF));
            llvm::BasicBlock* quick = llvm::BasicBlock::Create(cx, "inside", fn);
            llvm::BasicBlock* slow = llvm::BasicBlock::Create(cx, "addressed", fn);
            llvm::BasicBlock* join = llvm::BasicBlock::Create(cx, "sampled", fn);
            b.CreateCondBr(all, quick, slow);
            b.SetInsertPoint(quick);
            llvm::Value* quickTexels = fast();
            llvm::BasicBlock* quickEnd = b.GetInsertBlock();
            b.CreateBr(join);
            b.SetInsertPoint(slow);
            b.CreateStore(A, asVector(bufA));
            b.CreateStore(B, asVector(bufB));
            g.Call(2, sampleType,
                   {stages, llvm::ConstantInt::get(i32, N.imm), llvm::ConstantInt::get(i32, N.flags), asFloats(bufA),
                    asFloats(bufB), b.CreateBitCast(bufO, i32->getPointerTo())});
            llvm::Value* slowTexels = b.CreateLoad(g.vi, asInts(bufO));
            llvm::BasicBlock* slowEnd = b.GetInsertBlock();
            b.CreateBr(join);
            b.SetInsertPoint(join);
            llvm::PHINode* texels = b.CreatePHI(g.vi, 2);
            texels->addIncoming(quickTexels, quickEnd);
            texels->addIncoming(slowTexels, slowEnd);
            v[n] = texels;
            break;
        }
        case JN_CHANNEL: {
            A = operand(N.a);
            if (!A || nodes[N.a].kind != JN_SAMPLE || N.imm > 3) {
                *why = "a channel of no sample";
                return false;
            }
            const int sh = N.imm == 3 ? 24 : 16 - 8 * N.imm;
            llvm::Value* byte = b.CreateAnd(b.CreateLShr(A, g.Splat(llvm::ConstantInt::get(i32, sh))),
                                            g.Splat(llvm::ConstantInt::get(i32, 255)));
            v[n] = b.CreateFMul(b.CreateSIToFP(byte, g.vf), g.F(1.0f / 255.0f));
            break;
        }
        case JN_GATHER: {
            A = operand(N.a);
            if (!A || N.c == 0 || N.c > kShaderRegisters * 4) {
                *why = "a gather out of range";
                return false;
            }
            // The index held to 0 .. c - 1 (maxps taking NaN to 0), truncated; the register at b + imm * index,
            // held to the last one.
            llvm::Value* held = g.MinPs(g.MaxPs(A, g.F(0.0f)), g.F((float)(N.c - 1)));
            llvm::Value* index = b.CreateFPToSI(held, g.vi);
            llvm::Value* reg = b.CreateAdd(g.Splat(llvm::ConstantInt::get(i32, N.b)),
                                           b.CreateMul(index, g.Splat(llvm::ConstantInt::get(i32, N.imm))));
            llvm::Value* last = g.Splat(llvm::ConstantInt::get(i32, kShaderRegisters * 4 - 1));
            reg = b.CreateSelect(b.CreateICmpSLT(reg, last), reg, last);
            llvm::Value* ptrs = b.CreateGEP(f32, regs, reg);
            v[n] = b.CreateMaskedGather(g.vf, ptrs, llvm::Align(4));
            break;
        }
        case JN_DERIV: {
            A = operand(N.a);
            if (!A || !g.quads) {
                *why = "a derivative outside quads";
                return false;
            }
            // Each quad's right column less its left, and its lower row less its upper.
            llvm::Value* dx = b.CreateFSub(Shuffle(b, A, A, {1, 1, 3, 3, 5, 5, 7, 7}),
                                           Shuffle(b, A, A, {0, 0, 2, 2, 4, 4, 6, 6}));
            llvm::Value* dy = b.CreateFSub(Shuffle(b, A, A, {4, 5, 6, 7, 4, 5, 6, 7}),
                                           Shuffle(b, A, A, {0, 1, 2, 3, 0, 1, 2, 3}));
            if (N.op == SHOP_DDX) v[n] = dx;
            else if (N.op == SHOP_DDY) v[n] = dy;
            else {
                llvm::Value* ax = g.Intrinsic1(llvm::Intrinsic::fabs, dx);
                llvm::Value* ay = g.Intrinsic1(llvm::Intrinsic::fabs, dy);
                v[n] = N.imm ? b.CreateFAdd(ax, ay) : b.CreateFAdd(ay, ax);
            }
            break;
        }
        case JN_PACK: {
            llvm::Value* ch[4] = {operand(N.a), operand(N.b), operand(N.c), operand(N.d)};
            if (!ch[0] || !ch[1] || !ch[2] || !ch[3]) {
                *why = "a colour's channel out of order";
                return false;
            }
            // Each channel held to 0 .. 1 (NaN to 0), scaled and rounded to its byte.
            const int shifts[4] = {16, 8, 0, 24};
            llvm::Value* word = nullptr;
            for (int k = 0; k < 4; k++) {
                llvm::Value* x = g.MinPs(g.MaxPs(ch[k], g.F(0.0f)), g.F(1.0f));
                llvm::Value* byte = b.CreateFPToSI(b.CreateFAdd(b.CreateFMul(x, g.F(255.0f)), g.F(0.5f)), g.vi);
                byte = b.CreateShl(byte, g.Splat(llvm::ConstantInt::get(i32, shifts[k])));
                word = word ? b.CreateOr(word, byte) : byte;
            }
            v[n] = b.CreateBitCast(word, g.vf);
            break;
        }
        default: *why = "node kind " + std::to_string(N.kind); return false;
        }
        if (v[n]->getType() != g.vf && N.kind != JN_SAMPLE) {
            *why = "a node of the wrong type";
            return false;
        }
    }
    for (size_t k = 0; k < outCount; k++) {
        const uint32_t n = outputs[k].node;
        if (n >= count || nodes[n].kind == JN_SAMPLE) {
            *why = "an output of no value";
            return false;
        }
        store(v[n], outPtr[k]);
    }
    llvm::Value* next = b.CreateAdd(at, llvm::ConstantInt::get(i32, g.quads ? 4 : 8));
    at->addIncoming(next, b.GetInsertBlock());
    b.CreateCondBr(b.CreateICmpSLT(next, lanes), loop, done);
    b.SetInsertPoint(done);
    b.CreateRetVoid();
    return true;
}

void* Compile(const JitNode* nodes, size_t count, const JitOutput* outputs, size_t outCount, int quads,
              JitFunction* function, char* error, size_t size) {
    *function = nullptr;
    if (count == 0 || count > kMaxNodes) {
        SetError(error, size, "too many nodes");
        return nullptr;
    }
    std::lock_guard<std::mutex> hold(g_lock);
    std::string why;
    if (!Start(&why)) {
        SetError(error, size, why);
        return nullptr;
    }
    auto context = std::make_unique<llvm::LLVMContext>();
    auto module = std::make_unique<llvm::Module>("shader", *context);
    module->setDataLayout(g_jit->getDataLayout());
    const std::string name = "shader" + std::to_string(++g_serial);
    llvm::FunctionType* type = llvm::FunctionType::get(llvm::Type::getVoidTy(*context), {llvm::Type::getInt8PtrTy(*context)}, false);
    llvm::Function* fn = llvm::Function::Create(type, llvm::Function::ExternalLinkage, name, module.get());
    fn->addFnAttr(llvm::Attribute::NoUnwind);
    Gen g(*context, *module, quads != 0);
    if (!Generate(g, fn, nodes, count, outputs, outCount, &why)) {
        SetError(error, size, why);
        return nullptr;
    }
    std::string text;
    llvm::raw_string_ostream report(text);
    if (llvm::verifyFunction(*fn, &report)) {
        SetError(error, size, "invalid code: " + report.str());
        return nullptr;
    }
    auto code = std::make_unique<Code>();
    code->tracker = g_jit->getMainJITDylib().createResourceTracker();
    if (llvm::Error e = g_jit->addIRModule(code->tracker, llvm::orc::ThreadSafeModule(std::move(module), std::move(context)))) {
        SetError(error, size, llvm::toString(std::move(e)));
        return nullptr;
    }
    auto symbol = g_jit->lookup(name);
    if (!symbol) {
        SetError(error, size, llvm::toString(symbol.takeError()));
        llvm::consumeError(code->tracker->remove());
        return nullptr;
    }
    *function = (JitFunction)(uintptr_t)symbol->getAddress();
    return code.release();
}

void Release(void* handle) {
    if (!handle) return;
    std::lock_guard<std::mutex> hold(g_lock);
    Code* code = (Code*)handle;
    if (code->tracker) llvm::consumeError(code->tracker->remove());
    delete code;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int TessaraShaderCodegen(int version, const JitHelpers* helpers, JitApi* api) {
    if (version != kJitVersion || !helpers || !api) return 0;
    g_helpers = *helpers;
    api->compile = Compile;
    api->release = Release;
    return 1;
}
