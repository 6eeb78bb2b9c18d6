// The render-state cache, the GPU state stack and the fixed-function switches scripts set.
#pragma once
#include <cstdint>

class RenderStateManager {
public:
    static constexpr int kRenderStates = 36, kSamplerStates = 80, kStackDepth = 32;
    uint64_t renderChanged = 0;
    uint8_t samplerChanged[10] = {};
    uint32_t appliedRender[kRenderStates] = {}, appliedSampler[kSamplerStates] = {};
    uint32_t requestedRender[kRenderStates] = {}, requestedSampler[kSamplerStates] = {};
    uint32_t combinedChanged = 0; // 1 while any bit of renderChanged or samplerChanged is set
    uint32_t stack[kStackDepth][kRenderStates + kSamplerStates] = {};
    int depth = 0;
    // The device's count of state changes when it last held what the cache applied (none of its render and
    // sampler states changed behind the cache since).
    uint64_t deviceChangesSeen = ~uint64_t{0};

    void SetDefaults();
    void SetRenderState(int index, uint32_t value);
    void SetSamplerState(int stage, int state, uint32_t value);
    uint32_t GetRenderState(int index) const;
    uint32_t GetSamplerState(int stage, int state) const;
    void Push();
    void Pop();
    // Sends the changed states to the device; most flushes (one before every read-back, every batch) find none.
    void Flush() {
        if (combinedChanged) FlushChanged();
    }
    void ReapplyAll();
    // Whether the device holds every state the cache applied (none changed behind the cache since).
    bool DeviceHoldsApplied() const;
    int WriteStates(uint32_t out[35]) const;

private:
    void FlushChanged();
    void UpdateCombined();
    bool SamplerBit(int w) const { return (samplerChanged[w >> 3] >> (w & 7)) & 1; }
    void SetSamplerBit(int w, bool on) {
        if (on) samplerChanged[w >> 3] |= (uint8_t)(1 << (w & 7));
        else samplerChanged[w >> 3] &= (uint8_t)~(1 << (w & 7));
    }
};
extern RenderStateManager g_States;

uint32_t RenderState_FloatBits(float f);

void GR_D3D_ApplyRenderState(int index, uint32_t value);
void GR_D3D_ApplySamplerState(int stage, int state, uint32_t value);
void GR_D3D_EnableNormalizeNormals();
void GR_State_SetBlendModeExt(int src, int dest);
void GR_State_SetBlendMode(int mode);
void GR_State_SetColourWriteEnable(bool r, bool g, bool b, bool a);
void GR_State_SetAlphaTest(bool on);
bool GR_State_GetAlphaTest();
void GR_State_SetAlphaTestRef(int value);
int GR_State_GetAlphaTestRef();
void GR_3D_SetCulling(bool on);
void GR_3D_SetHidden(bool on);
void GR_3D_SetLighting(bool on);
void GR_3D_SetShading(bool smooth);
void GR_3D_SetZWriteEnable(bool on);
void GR_3D_SetPerspective(bool on);
void GR_Texture_SetInterpolation(bool on);
void GR_Texture_SetInterpolationExt(int stage, bool on);
bool GR_Texture_GetInterpolation();
void GR_Texture_SetRepeat(bool on);
void GR_Texture_SetRepeatExt(int stage, bool on);
bool GR_Texture_GetRepeat();
void GR_Texture_SetBlending(bool on);
struct GR_LegacyState {
    uint8_t interpolation[8];
    uint8_t repeat[8];
    bool hidden = true, perspective = true;
    bool fogEnable = false;
    uint32_t fogColour = 0;
    float fogStart = 0.0f, fogEnd = 1.0f;
};
extern GR_LegacyState g_Legacy;
