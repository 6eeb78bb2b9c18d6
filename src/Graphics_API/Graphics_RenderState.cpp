// The render-state cache: engine state words requested by drawing code, sent to the device only at a flush and
// only when they changed; the GPU state stack; the legacy setters of blending, alpha test, filtering, repeat
// and the 3D switches.
#include "Graphics_API/Graphics_Services.h"
#include "Graphics_API/Graphics_Display.h"
#include "Graphics_API/Graphics_Batch.h"
#include "Graphics_API/Graphics_RenderState.h"
#include "Graphics_API/Graphics_3D.h"
#include "Graphics_API/Graphics_Textures.h"
#include "os/Render_Device.h"
#include <cstring>

// Holds two copies of each render and sampler state, the requested value and the one last applied
// to the device, with a changed bit where they differ. Setters touch only the requested copy and
// the bits; a flush sends the marked states and brings the copies together. Saving and restoring
// work on requested values too, so a push and pop around unchanged states costs no device call.
// The legacy setters at the end translate simple switches into these numbered states.
RenderStateManager g_States;
GR_LegacyState g_Legacy;

// Copies the bits without converting the number: 1.0f gives 0x3F800000. Float states such as the
// fog distances travel through the cache's integer words this way.
uint32_t RenderState_FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Indexed by the state numbers that GR_D3D_ApplyRenderState switches on, so both have to keep the
// same order. Entries 6 and 7 (5 and 6) match the default of GR_State_SetBlendMode.
static const uint32_t kRenderDefaults[36] = {
    0, 0, 3, 2, 1, 0, 5, 6, 0, 4, 0, 5, 1, 0, 0, 0, 1, 0 /*0.0f*/, 0x3F800000 /*1.0f*/, 0, 0, 0, 0, 3,
    15, 0, 1, 1, 1, 8, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 5, 6};
// The ten states of one stage; SetDefaults repeats them for each stage.
static const uint32_t kSamplerDefaults[10] = {1, 1, 0, 0, 1, 0, 0x41800000 /*16.0f*/, 0, 16, 2};

// Sums up all changed bits in one flag. Called after every change of a bit, so that a flush can
// tell whether there is anything to send.
void RenderStateManager::UpdateCombined() {
    uint32_t any = renderChanged != 0;
    for (uint8_t b : samplerChanged) any |= b;
    combinedChanged = any ? 1 : 0;
    if (any) g_BatchRoom.pointLimit = nullptr; // points wait for the batch to be drawn with the states it had
}

void RenderStateManager::SetDefaults() {
    // State 0 survives the reset: both its copies are put back after the loop.
    uint32_t keep0a = appliedRender[0], keep0r = requestedRender[0];
    for (int i = 0; i < kRenderStates; i++) appliedRender[i] = requestedRender[i] = kRenderDefaults[i];
    appliedRender[0] = keep0a;
    requestedRender[0] = keep0r;
    for (int w = 0; w < kSamplerStates; w++) appliedSampler[w] = requestedSampler[w] = kSamplerDefaults[w % 10];
    // Marks every state as changed although both copies now agree, because the device may hold
    // something else. The next flush then sends them all.
    renderChanged = (1ull << kRenderStates) - 1;
    std::memset(samplerChanged, 0xFF, sizeof samplerChanged);
    combinedChanged = 1;
    g_BatchRoom.pointLimit = nullptr;
    // Drops whatever was pushed, so a pop after this finds the stack empty.
    depth = 0;
    g_Legacy.fogEnable = false;
    g_Legacy.fogColour = 0;
    g_Legacy.fogStart = 0.0f;
    g_Legacy.fogEnd = 1.0f;
    g_Legacy.hidden = true;
    g_Legacy.perspective = true;
    for (int i = 0; i < 8; i++) {
        g_Legacy.interpolation[i] = 1;
        g_Legacy.repeat[i] = 0;
    }
}

void RenderStateManager::SetRenderState(int index, uint32_t value) {
    if (index < 0 || index >= kRenderStates || requestedRender[index] == value) return;
    // Compared with the applied value, not the last request: going from A to B and back to A
    // before a flush clears the bit again, and nothing is sent.
    if (value != appliedRender[index]) renderChanged |= 1ull << index;
    else renderChanged &= ~(1ull << index);
    requestedRender[index] = value;
    UpdateCombined();
}

void RenderStateManager::SetSamplerState(int stage, int state, uint32_t value) {
    if (stage < 0 || stage > 7 || state < 0 || state > 9) return;
    // Ten words per stage: stage 2, state 3 is word 23. Pop and the flush split it again with / 10
    // and % 10.
    int w = stage * 10 + state;
    if (requestedSampler[w] == value) return;
    SetSamplerBit(w, value != appliedSampler[w]);
    requestedSampler[w] = value;
    UpdateCombined();
}

// Returns the requested value, which the device may not have received yet; 0 for an index out of
// range.
uint32_t RenderStateManager::GetRenderState(int index) const {
    return (index >= 0 && index < kRenderStates) ? requestedRender[index] : 0;
}

uint32_t RenderStateManager::GetSamplerState(int stage, int state) const {
    if (stage < 0 || stage > 7 || state < 0 || state > 9) return 0;
    return requestedSampler[stage * 10 + state];
}

void RenderStateManager::Push() {
    // A full stack saves nothing, so pushes and pops pair up only while the nesting stays within
    // kStackDepth.
    if (depth >= kStackDepth) {
        GR_ConsoleOutput("GPU state stack has run out of space\n");
        return;
    }
    std::memcpy(stack[depth], requestedRender, sizeof requestedRender);
    std::memcpy(stack[depth] + kRenderStates, requestedSampler, sizeof requestedSampler);
    depth++;
}

void RenderStateManager::Pop() {
    if (depth <= 0) {
        // Nothing was pushed: the states stay as they are.
        GR_ConsoleOutput("Attempting to drop below bottom of GPU state stack\n");
        depth = 0;
        return;
    }
    depth--;
    const uint32_t* e = stack[depth];
    // Restored through the setters, so only states that differ are marked, and the device sees
    // them at the next flush.
    for (int i = 0; i < kRenderStates; i++) SetRenderState(i, e[i]);
    for (int w = 0; w < kSamplerStates; w++) SetSamplerState(w / 10, w % 10, e[kRenderStates + w]);
}

// Sends the marked states and records them as applied. The device's change counter also moves for
// these calls, so whether it matched is noted before the first one. Only then is the new count
// taken over; a mismatch caused from elsewhere stays visible for ReapplyAll to act on.
void RenderStateManager::FlushChanged() {
    // A device that held what the cache applied still does once the changes are sent.
    const bool matched = deviceChangesSeen == rdev::Device::StateChanges();
    if (renderChanged) {
        for (int i = 0; i < kRenderStates; i++)
            if (renderChanged & (1ull << i)) {
                GR_D3D_ApplyRenderState(i, requestedRender[i]);
                appliedRender[i] = requestedRender[i];
            }
        renderChanged = 0;
    }
    // Whole bytes of sampler bits at a time.
    for (int byte = 0; byte < (int)sizeof samplerChanged; byte++) {
        // Eight states are skipped with one test when none of them changed.
        if (!samplerChanged[byte]) continue;
        for (int w = byte * 8; w < byte * 8 + 8 && w < kSamplerStates; w++)
            if (SamplerBit(w)) {
                GR_D3D_ApplySamplerState(w / 10, w % 10, requestedSampler[w]);
                appliedSampler[w] = requestedSampler[w];
            }
        samplerChanged[byte] = 0;
    }
    combinedChanged = 0;
    if (matched) deviceChangesSeen = rdev::Device::StateChanges();
}

// Every render state and stage 0's sampler states are sent again where the device may hold others (set behind the
// cache, or a new device); the device keeps a value it already holds as it is.
void RenderStateManager::ReapplyAll() {
    // An equal count means nobody changed the device since the cache last did, so the full resend
    // can be left out.
    if (deviceChangesSeen != rdev::Device::StateChanges()) {
        for (int i = 0; i < kRenderStates; i++) {
            GR_D3D_ApplyRenderState(i, requestedRender[i]);
            appliedRender[i] = requestedRender[i];
        }
        renderChanged = 0;
        for (int w = 0; w < 10; w++) {
            GR_D3D_ApplySamplerState(0, w, requestedSampler[w]);
            appliedSampler[w] = requestedSampler[w];
            SetSamplerBit(w, false);
        }
        // Bits of stages 1 to 7 may still be set, so the flag is worked out anew rather than
        // cleared; the flush below sends those.
        UpdateCombined();
        deviceChangesSeen = rdev::Device::StateChanges();
    }
    Flush();
}

bool RenderStateManager::DeviceHoldsApplied() const { return deviceChangesSeen == rdev::Device::StateChanges(); }

// Leaves out state 0, so out[0] holds state 1 and out[34] holds state 35. These are requested
// values, flushed or not.
int RenderStateManager::WriteStates(uint32_t out[35]) const {
    for (int i = 1; i < kRenderStates; i++) out[i - 1] = requestedRender[i];
    return 35;
}

// ---- translation to the device ----

static uint32_t BlendFactor(uint32_t v) { return (v >= 2 && v <= 17) ? v : 1; }
// Like its neighbours, replaces values outside the accepted range with a fixed one, so the device
// gets no unknown code: 0 and 9 both give 8.
static uint32_t Comparison(uint32_t v) { return (v >= 1 && v <= 7) ? v : 8; }
static uint32_t StencilOp(uint32_t v) { return (v >= 2 && v <= 8) ? v : 1; }

void GR_D3D_ApplyRenderState(int index, uint32_t v) {
    rdev::Device* d = g_GR.device;
    if (!d) return;
    using namespace rdev;
    // Translates the engine's numbering to the device's. States 0, 14, 19 and 22 have no case:
    // they are cached and can be read back, but nothing is sent for them.
    switch (index) {
    case 1: d->SetRenderState(RS_ZENABLE, v); break;
    case 2: d->SetRenderState(RS_FILLMODE, v == 1 ? 1 : v == 2 ? 2 : 3); break;
    case 3: d->SetRenderState(RS_SHADEMODE, v == 1 ? 1 : 2); break;
    case 4: d->SetRenderState(RS_ZWRITEENABLE, v); break;
    case 5: d->SetRenderState(RS_ALPHATESTENABLE, v); break;
    case 6: d->SetRenderState(RS_SRCBLEND, BlendFactor(v)); break;
    case 7: d->SetRenderState(RS_DESTBLEND, BlendFactor(v)); break;
    // The device's codes lie one higher: 0, 1 and 2 become 1, 2 and 3, and anything else 1.
    case 8: d->SetRenderState(RS_CULLMODE, v == 1 ? 2 : v == 2 ? 3 : 1); break;
    case 9: d->SetRenderState(RS_ZFUNC, Comparison(v)); break;
    case 10: d->SetRenderState(RS_ALPHAREF, v); break;
    case 11: d->SetRenderState(RS_ALPHAFUNC, Comparison(v)); break;
    case 12: d->SetRenderState(RS_ALPHABLENDENABLE, v); break;
    case 13: d->SetRenderState(RS_FOGENABLE, v); break;
    case 15: d->SetRenderState(RS_FOGCOLOR, v); break;
    case 16: d->SetRenderState(RS_FOGTABLEMODE, v <= 2 ? v : 3); break;
    // v holds the bits of a float here and must not be converted.
    case 17: d->SetRenderState(RS_FOGSTART, v); break;
    case 18: d->SetRenderState(RS_FOGEND, v); break;
    case 20: d->SetRenderState(RS_RANGEFOGENABLE, v); break;
    case 21: d->SetRenderState(RS_LIGHTING, v); break;
    case 23: d->SetRenderState(RS_FOGVERTEXMODE, v <= 2 ? v : 3); break;
    case 24: d->SetRenderState(RS_COLORWRITEENABLE, v & 15); break;
    case 25: d->SetRenderState(RS_STENCILENABLE, v); break;
    case 26: d->SetRenderState(RS_STENCILFAIL, StencilOp(v)); break;
    case 27: d->SetRenderState(RS_STENCILZFAIL, StencilOp(v)); break;
    case 28: d->SetRenderState(RS_STENCILPASS, StencilOp(v)); break;
    case 29: d->SetRenderState(RS_STENCILFUNC, Comparison(v)); break;
    case 30: d->SetRenderState(RS_STENCILREF, v); break;
    case 31: d->SetRenderState(RS_STENCILMASK, v); break;
    case 32: d->SetRenderState(RS_STENCILWRITEMASK, v); break;
    // Separate alpha blending: the device blends alpha with its own pair of factors while this is on.
    case 33: d->SetRenderState(RS_SEPARATEALPHABLENDENABLE, v); break;
    case 34: d->SetRenderState(RS_SRCBLENDALPHA, BlendFactor(v)); break;
    case 35: d->SetRenderState(RS_DESTBLENDALPHA, BlendFactor(v)); break;
    default: break;
    }
}

void GR_D3D_ApplySamplerState(int stage, int state, uint32_t v) {
    rdev::Device* d = g_GR.device;
    if (!d || stage < 0 || stage > 7) return;
    using namespace rdev;
    // Only filters and addressing reach the device; states 4 to 9 are kept in the cache alone.
    switch (state) {
    case 0: d->SetSamplerState(stage, SAMP_MAGFILTER, v == 1 ? TEXF_LINEAR : TEXF_POINT); break;
    case 1: d->SetSamplerState(stage, SAMP_MINFILTER, v == 1 ? TEXF_LINEAR : TEXF_POINT); break;
    case 2: d->SetSamplerState(stage, SAMP_ADDRESSU, v ? TADDRESS_CLAMP : TADDRESS_WRAP); break;
    case 3: d->SetSamplerState(stage, SAMP_ADDRESSV, v ? TADDRESS_CLAMP : TADDRESS_WRAP); break;
    default: break;
    }
}

// Goes straight to the device, as the cache has no number for this state; neither a flush nor
// ReapplyAll sends it again.
void GR_D3D_EnableNormalizeNormals() {
    if (g_GR.device) g_GR.device->SetRenderState(rdev::RS_NORMALIZENORMALS, 1);
}

// ---- legacy setters ----

void GR_State_SetBlendModeExt(int src, int dest) {
    g_States.SetRenderState(6, (uint32_t)src);
    g_States.SetRenderState(7, (uint32_t)dest);
    // The alpha pair follows the colour pair, so the blending is the same whether state 33 uses it
    // or not.
    g_States.SetRenderState(34, (uint32_t)src);
    g_States.SetRenderState(35, (uint32_t)dest);
}

void GR_State_SetBlendMode(int mode) {
    switch (mode) {
    case 1: GR_State_SetBlendModeExt(5, 2); break;
    case 2: GR_State_SetBlendModeExt(5, 4); break;
    case 3: GR_State_SetBlendModeExt(1, 4); break;
    default: GR_State_SetBlendModeExt(5, 6); break;
    }
}

void GR_State_SetColourWriteEnable(bool r, bool g, bool b, bool a) {
    // One bit per channel: red, green and blue without alpha give 1 + 2 + 4 = 7.
    g_States.SetRenderState(24, (r ? 1 : 0) + (g ? 2 : 0) + (b ? 4 : 0) + (a ? 8 : 0));
}

void GR_State_SetAlphaTest(bool on) {
    // Without a device the request is dropped, not cached.
    if (g_GR.device) g_States.SetRenderState(5, on ? 1 : 0);
}
bool GR_State_GetAlphaTest() { return g_States.GetRenderState(5) != 0; }
void GR_State_SetAlphaTestRef(int value) { g_States.SetRenderState(10, (uint32_t)value); }
int GR_State_GetAlphaTestRef() { return (int)g_States.GetRenderState(10); }
void GR_3D_SetCulling(bool on) { g_States.SetRenderState(8, on ? 2 : 0); }
void GR_3D_SetHidden(bool on) {
    // Remembered separately because the depth test also depends on the 3D mode: state 1 is on only
    // when both are, so it cannot tell what was asked for.
    g_Legacy.hidden = on;
    g_States.SetRenderState(1, (GR_3D_GetMode() && on) ? 1 : 0);
}
void GR_3D_SetLighting(bool on) { g_States.SetRenderState(21, on ? 1 : 0); }
void GR_3D_SetShading(bool smooth) { g_States.SetRenderState(3, smooth ? 2 : 1); }
void GR_3D_SetZWriteEnable(bool on) { g_States.SetRenderState(4, on ? 1 : 0); }
void GR_3D_SetPerspective(bool on) { g_Legacy.perspective = on; }

void GR_Texture_SetInterpolation(bool on) {
    for (int s = 0; s < 8; s++) {
        g_Legacy.interpolation[s] = on;
        // States 0 and 1 are the magnifying and minifying filters, always set together here.
        g_States.SetSamplerState(s, 0, on ? 1 : 0);
        g_States.SetSamplerState(s, 1, on ? 1 : 0);
    }
}

void GR_Texture_SetInterpolationExt(int stage, bool on) {
    if (stage < 0 || stage > 7) return;
    g_Legacy.interpolation[stage] = on;
    g_States.SetSamplerState(stage, 0, on ? 1 : 0);
    g_States.SetSamplerState(stage, 1, on ? 1 : 0);
}

// Stage 0 answers for all stages, even if another was set differently with the Ext version.
bool GR_Texture_GetInterpolation() { return g_Legacy.interpolation[0] != 0; }

void GR_Texture_SetRepeat(bool on) {
    for (int s = 0; s < 8; s++) {
        g_Legacy.repeat[s] = on;
        // The sense is reversed: 0 is translated to wrapping and 1 to clamping, for u (state 2)
        // and v (state 3).
        g_States.SetSamplerState(s, 2, on ? 0 : 1);
        g_States.SetSamplerState(s, 3, on ? 0 : 1);
    }
}

void GR_Texture_SetRepeatExt(int stage, bool on) {
    if (stage < 0 || stage > 7) return;
    g_Legacy.repeat[stage] = on;
    g_States.SetSamplerState(stage, 2, on ? 0 : 1);
    g_States.SetSamplerState(stage, 3, on ? 0 : 1);
}

bool GR_Texture_GetRepeat() { return g_Legacy.repeat[0] != 0; }

void GR_Texture_SetBlending(bool on) {
    // Draws the waiting batch first, so that its vertices keep the stage operations they were
    // queued under.
    GraphicsFlush();
    GR_Texture_SetStageOps(on);
}
