// The QNOpenAL mixer: turns the playing sources of the current context into one block of output, then moves every
// playing source on by the time the block lasts. Point sampling with a 14-bit fractional step, panning through the
// device's 512-position table, distance attenuation, sound cone and Doppler shift for mono sources.
#include "Sound/QNOpenAL/QNOpenAL.h"
#include "os/OS_Mci.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// Produces the device's output in two passes over the current context's source list.
// ALu_MixSources works out speaker gains and pitch for each playing source, adds its samples to a
// float buffer through a kernel picked by output channels, sample size and source channels, then
// converts the sum to the device format. ALu_AdvanceSources moves the play positions afterwards,
// so it has to follow the mix with the same frame count. The startFrames field carries a mid-block
// start from the first pass to the second. Both passes take the pass lock before the context lock.
std::atomic<int64_t> g_ALuLastMixTime{0};

// The pass lock and the mix buffer are never destroyed: a device thread may still mix while the process exits.
std::mutex& QNOpenAL_PassLock() {
    static std::mutex* lock = new std::mutex();
    return *lock;
}

namespace {

constexpr float kPi = 3.14159265358979323846f;
std::vector<float>& MixBuffer() { // used only under the pass lock
    static std::vector<float>* buffer = new std::vector<float>();
    return *buffer;
}

// ---- play position arithmetic ----

// The fractional step per output frame, in 1/16384 frames. Kept within [0, 2^30) so that a huge pitch or rate
// cannot overflow the position arithmetic.
uint32_t StepOf(const ALbuffer* b, float pitch, const ALCdevice* device) {
    // A step of 16384 is one buffer frame per output frame. A 22050 Hz buffer at pitch 1 on a
    // 44100 Hz device gives ratio 0.5 and step 8192, so each buffer frame is heard twice.
    float ratio = (float)((double)b->frequency * pitch / (double)device->frequency);
    float step = ratio * 16384.0f;
    // Written as a negated comparison so that NaN yields 0 as well as zero and negative steps.
    if (!(step > 0.0f)) return 0;
    if (step >= 1073741824.0f) return 1073741823u;
    return (uint32_t)step;
}

// Brings a play position that lies past the end of its buffer back inside the data: a looping source wraps, a
// queued source moves on through its queue (counting each buffer passed), any other source ends. Returns the
// buffer now playing (null when the source ran out of data). Counts only when `count` is set.
ALbuffer* Settle(ALsource* s, ALbuffer* b, uint64_t* pos, bool count) {
    // Loops because one jump can pass several short buffers: position 250 in a queue of 100-frame
    // buffers passes two and ends at frame 50 of the third.
    while (b && *pos >= b->frames) {
        if (s->looping) {
            // Also keeps the modulo below from dividing by zero.
            if (b->frames == 0) return nullptr; // an empty looping buffer has nothing to play
            *pos %= b->frames;
            break;
        }
        *pos -= b->frames;
        // The last buffer of a queue is counted too, before the source is found to have run out.
        if (count && s->queueHead) s->buffersProcessed++;
        b = s->queueHead ? b->queueNext : nullptr;
    }
    return b;
}

// ---- kernels ----

template <typename T> inline float Sample(const T* p);
// Unsigned 8-bit data rests at 128, so 0 becomes -1.0 and 255 becomes about 0.992.
template <> inline float Sample<uint8_t>(const uint8_t* p) { return ((int)*p - 128) * (1.0f / 128.0f); }
template <> inline float Sample<int16_t>(const int16_t* p) { return *p * (1.0f / 32768.0f); }
template <> inline float Sample<float>(const float* p) { return *p; }

// Adds one source into the mix buffer from output frame `first` for `count` frames, reading its buffer (and the
// buffers queued after it) from the play position without changing the source record.
template <int OUT, typename T, int SRC>
void MixKernel(float* mix, uint32_t first, uint32_t count, ALbuffer* b, ALsource* s, ALCdevice* device) {
    // The effective pitch is written by the gain calculation, which therefore has to run before
    // the kernel in the same block.
    float pitch = (OUT <= 2) ? s->effectivePitch : s->pitch;
    uint64_t pos = s->playPosition;
    b = Settle(s, b, &pos, false);
    if (!b) return;
    // The step comes from the first buffer and the sample type from the template, so the kernel
    // relies on the buffers queued behind it having the same format and rate.
    uint32_t step = StepOf(b, pitch, device);
    uint32_t frac = s->playFraction & 0x3FFF;
    const float* g = s->gains;
    const T* data = (const T*)b->data;
    uint32_t frames = b->frames;
    float* out = mix + (size_t)first * OUT;
    for (uint32_t i = 0; i < count; i++, out += OUT) {
        const T* f = data + pos * SRC;
        if (SRC == 1) {
            float v = Sample<T>(f);
            for (int k = 0; k < OUT; k++) out[k] += v * g[k];
        } else {
            float L = Sample<T>(f), R = Sample<T>(f + 1);
            if (OUT == 1) {
                out[0] += L * g[0];
                out[0] += R * g[0];
            } else if (OUT == 2) {
                out[0] += L * g[0];
                out[1] += R * g[1];
            } else if (OUT == 4) {
                out[0] += L * g[0];
                out[1] += R * g[1];
                out[2] += L * g[2];
                out[3] += R * g[3];
            } else {
                // With six or eight outputs, channels 2 and 3 take the average of left and right,
                // while the remaining pairs take left and right unchanged.
                float M = (L + R) * 0.5f;
                out[0] += L * g[0];
                out[1] += R * g[1];
                out[2] += M * g[2];
                out[3] += M * g[3];
                out[4] += L * g[4];
                out[5] += R * g[5];
                if (OUT == 8) {
                    out[6] += L * g[6];
                    out[7] += R * g[7];
                }
            }
        }
        // Whole frames move from the fraction into the position: fraction 16000 plus step 8192 is
        // 24192, which advances one frame and leaves 7808.
        frac += step;
        pos += frac >> 14;
        frac &= 0x3FFF;
        if (pos >= frames) {
            b = Settle(s, b, &pos, false);
            // A source that runs out adds nothing more, so the rest of the block keeps what the
            // other sources put there.
            if (!b) return;
            // Settle may have moved on to another queued buffer, so the data pointer and length
            // must be fetched again.
            data = (const T*)b->data;
            frames = b->frames;
        }
    }
}

typedef void (*TKernel)(float*, uint32_t, uint32_t, ALbuffer*, ALsource*, ALCdevice*);

// [output channels 1..8][bytes per source sample 1..7][source channels 1..8]
struct KernelTable {
    // Starts as all null. Combinations that Row does not fill, such as 3 bytes per sample or 5
    // output channels, stay null, and ALu_MixSources tests for that before calling.
    TKernel k[9][8][9] = {};
    template <int OUT> void Row() {
        k[OUT][1][1] = MixKernel<OUT, uint8_t, 1>;
        k[OUT][2][1] = MixKernel<OUT, int16_t, 1>;
        k[OUT][4][1] = MixKernel<OUT, float, 1>;
        k[OUT][1][2] = MixKernel<OUT, uint8_t, 2>;
        k[OUT][2][2] = MixKernel<OUT, int16_t, 2>;
        k[OUT][4][2] = MixKernel<OUT, float, 2>;
    }
    KernelTable() {
        Row<1>();
        Row<2>();
        Row<4>();
        Row<6>();
        Row<8>();
    }
};
const KernelTable g_kernels;

// ---- gains ----

struct V3 {
    double x, y, z;
};
V3 Of(const float* f) { return {f[0], f[1], f[2]}; }
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double Len(V3 a) { return std::sqrt(Dot(a, a)); }
// Divides by the length except for a zero vector, which comes back unchanged. CalcSourceGains3D
// relies on this to recognise a source without a direction.
V3 Normalised(V3 a) {
    float l = (float)Len(a);
    return l != 0.0f ? V3{(float)(a.x / l), (float)(a.y / l), (float)(a.z / l)} : a;
}
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V3 Round(V3 a) { return {(float)a.x, (float)a.y, (float)a.z}; }

// Maps a horizontal direction to one of 512 table positions: 0 is ahead (negative z), 128 right,
// 256 behind, 384 left. Within a quarter the position follows the share of x in |x| + |z|, not the
// true angle. For x = -1, z = 1 the share is 64, mirrored to 192 for behind and then to 320 for
// left. The final modulo turns 512 back into 0.
int DirectionToPanPosition(float x, float z) {
    float ax = std::fabs(x), az = std::fabs(z);
    int p = 0;
    float share = ax + az > 0.0f ? 128.0f * ax / (ax + az) : 0.0f;
    if (!(share >= 0.0f && share <= 128.0f)) share = 0.0f; // a position that is not finite pans ahead
    p = (int)std::floor(share + 0.5f);
    if (z > 0.0f) p = 256 - p;
    if (x < 0.0f) p = 512 - p;
    return ((p % 512) + 512) % 512;
}

// Blends the panning table with an even spread. D, the length of (x, z), weights the table, and
// the remaining 1 - D is shared out as 1 / sqrt(speakers). At D = 0 on two speakers each gets
// 0.707 of G; at D = 1 only the table counts.
void ApplyPan(ALsource* s, const ALCdevice* device, float x, float z, float G) {
    int p = DirectionToPanPosition(x, z);
    float D = (float)std::sqrt((double)x * x + (double)z * z);
    float A = (1.0f / (float)std::sqrt((double)device->speakerCount)) * (1.0f - D);
    // Clears the whole array first so that no speaker keeps a gain from an earlier block.
    for (float& g : s->gains) g = 0.0f;
    for (int k = 0; k < device->speakerCount && k < 9; k++)
        s->gains[k] = (float)(((double)device->panning[p][device->speakerChannel[k]] * D + A) * G);
}

// Returns the distance factor for the model. With reference 100, rolloff 1 and distance 300 the
// inverse model gives 100 / 300. With maximum 300 and distance 200 the linear model gives 0.5.
// Settings that would divide by zero, and unknown models, give 1. The unclamped inverse model can
// exceed 1 inside the reference distance: distance 50 gives 2.
float Attenuation(ALenum model, float dist, float ref, float max, float R) {
    bool clamped = model == AL_INVERSE_DISTANCE_CLAMPED || model == AL_LINEAR_DISTANCE_CLAMPED ||
                   model == AL_EXPONENT_DISTANCE_CLAMPED;
    if (clamped) {
        if (max < ref) return 1.0f;
        dist = std::min(std::max(dist, ref), max);
    }
    switch (model) {
    case AL_INVERSE_DISTANCE:
    case AL_INVERSE_DISTANCE_CLAMPED: {
        float d = (float)(ref + (double)R * (dist - ref));
        return ref > 0.0f && d > 0.0f ? ref / d : 1.0f;
    }
    case AL_LINEAR_DISTANCE:
    case AL_LINEAR_DISTANCE_CLAMPED:
        if (max == ref) return 1.0f;
        return (float)(1.0 - (double)R * (std::min(dist, max) - ref) / ((double)max - ref));
    case AL_EXPONENT_DISTANCE:
    case AL_EXPONENT_DISTANCE_CLAMPED:
        return dist > 0.0f && ref > 0.0f ? (float)std::pow((double)dist / ref, -(double)R) : 1.0f;
    default: return 1.0f;
    }
}

// Brings the source into listener space, multiplies distance and cone factors into its gain,
// derives the Doppler pitch and hands the horizontal direction to ApplyPan. Results are left in
// effectivePitch and gains for the kernel.
void CalcSourceGains3D(ALsource* s, const ALCcontext* ctx, const ALCdevice* device) {
    float DF = s->dopplerFactor * ctx->dopplerFactor;
    V3 pos = Of(s->position), dir = Of(s->direction), vel = Of(s->velocity), lvel = Of(ctx->listenerVelocity);
    if (!s->relative) {
        V3 a = Normalised(Of(ctx->listenerAt)), u = Normalised(Of(ctx->listenerUp));
        V3 r = Normalised(Round(Cross(a, u)));
        // The forward component is negated so that ahead is negative z, as DirectionToPanPosition
        // expects. The position is first made relative to the listener; direction and velocity are
        // only rotated.
        auto toListener = [&](V3 X) { return Round(V3{Dot(X, r), Dot(X, u), -Dot(X, a)}); };
        pos = toListener(Round(V3{pos.x - ctx->listenerPosition[0], pos.y - ctx->listenerPosition[1],
                                  pos.z - ctx->listenerPosition[2]}));
        dir = toListener(dir);
        vel = toListener(vel);
        lvel = toListener(lvel);
    } else {
        // A relative source is already in listener space, so only its own velocity can shift the
        // pitch.
        lvel = {0, 0, 0};
    }
    V3 S = Normalised(V3{-pos.x, -pos.y, -pos.z});
    dir = Normalised(dir);
    float dist = (float)Len(pos);

    float B = Attenuation(ctx->distanceModel, dist, s->referenceDistance, s->maxDistance, s->rolloffFactor);

    float angle = 90.0f;
    // The clamp keeps acos inside its domain when rounding pushes the product of two unit vectors
    // slightly past 1.
    if (dir.x != 0 || dir.y != 0 || dir.z != 0)
        angle = (float)(std::acos(std::clamp(Dot(dir, S), -1.0, 1.0)) * 180.0 / kPi);
    float F = 1.0f;
    // Between the cone angles the gain runs linearly: inner 30, outer 90, outer gain 0.2 and angle
    // 60 give 0.6.
    if (s->coneInnerAngle <= angle && angle <= s->coneOuterAngle) {
        float span = s->coneOuterAngle - s->coneInnerAngle;
        F = span > 0.0f ? (float)(1.0 + (s->coneOuterGain - 1.0) * (angle - s->coneInnerAngle) / span) : 1.0f;
    } else if (angle > s->coneOuterAngle) {
        F = s->coneOuterGain;
    }

    float G = (float)(F * (double)(float)(B * (double)s->gain));
    // The limits cover distance, cone and source gain but not the listener gain, which is applied
    // after them. The minimum comes last and wins if it is above the maximum.
    G = std::min(G, s->maxGain);
    G = std::max(G, s->minGain);
    G = (float)(G * (double)ctx->listenerGain);

    if (DF == 0.0f) {
        s->effectivePitch = s->pitch;
    } else {
        double SV = (double)ctx->speedOfSound * ctx->dopplerVelocity;
        double K = SV / DF;
        double vs = Dot(vel, S), vl = Dot(lvel, S);
        // K is the speed at which the divisor below reaches zero. Speeds at or beyond it are
        // pulled back by one unit: with SV 343 and DF 1, a speed of 400 becomes 342.
        auto clampV = [K](double v) { return v >= K ? K - 1 : v <= -K ? 1 - K : v; };
        vs = clampV(vs);
        vl = clampV(vl);
        float ep = (float)((SV - vl * DF) * s->pitch / (SV - vs * DF));
        s->effectivePitch = std::isfinite(ep) && ep > 0.0f ? ep : s->pitch;
    }

    // Inside the reference distance the direction shrinks below unit length, so ApplyPan spreads
    // the sound more evenly as the source nears the listener.
    float len = dist > s->referenceDistance ? dist : s->referenceDistance;
    float x = (float)pos.x, z = (float)pos.z;
    if (len > 0.0f) {
        x = (float)(pos.x / len);
        z = (float)(pos.z / len);
    }
    ApplyPan(s, device, x, z, G);
}

// Used for sources with more than one channel: no attenuation, cone or Doppler. The position only
// sets the pan, and at the origin all speakers get equal gain.
void CalcSourceGainsFlat(ALsource* s, const ALCcontext* ctx, const ALCdevice* device) {
    s->effectivePitch = s->pitch;
    float G = std::max(std::min(s->gain, s->maxGain), s->minGain);
    G = (float)(G * (double)ctx->listenerGain);
    V3 pos = Of(s->position);
    float dist = (float)Len(pos);
    float x = s->position[0], z = s->position[2];
    if (dist > 0.0f) {
        x = (float)(pos.x / dist);
        z = (float)(pos.z / dist);
    }
    ApplyPan(s, device, x, z, G);
}

} // namespace

// ---- the two passes ----

void ALu_MixSources(ALCdevice* device, void* out, uint32_t frames) {
    std::lock_guard<std::mutex> pass(QNOpenAL_PassLock());
    ALCcontext* ctx = QNOpenAL_CurrentContext();
    if (!ctx || !device || !out || frames == 0) return;
    MutexScope lock(ctx->lock);

    int outChannels = QNOpenAL_FormatChannels(device->format);
    int outBytes = QNOpenAL_FormatBytes(device->format);
    size_t need = (size_t)frames * (size_t)outChannels;
    std::vector<float>& mixBuffer = MixBuffer();
    if (mixBuffer.size() < need) mixBuffer.resize(need);
    float* mix = mixBuffer.data();
    std::fill(mix, mix + need, 0.0f);

    if (outChannels < 1 || outChannels > 8 || !g_kernels.k[outChannels][2][1]) {
        QNOpenAL_Print("No mixing functions for %d destination channels\n", outChannels);
        return;
    }

    int64_t lastMix = g_ALuLastMixTime.load();
    for (ALsource* s = ctx->sourceHead; s; s = s->next) {
        ALbuffer* b = s->buffer;
        if (s->state != AL_PLAYING || !b || !(s->listenerMask & device->listenerMask)) continue;
        int channels = QNOpenAL_FormatChannels(b->format);
        int bytes = QNOpenAL_FormatBytes(b->format);

        uint32_t first = 0;
        s->startFrames = 0;
        // Delays a source started since the last mix. With a 44100 Hz buffer, 5000 microseconds
        // give 220, so in a 1024-frame block it begins at frame 220 and startFrames becomes 804.
        if (s->playPosition == 0 && lastMix > 0) {
            int64_t offset = (s->startTime - lastMix) * (int64_t)b->frequency / 1000000;
            if (offset > 0 && offset < (int64_t)frames) {
                first = (uint32_t)offset;
                s->startFrames = (int32_t)(frames - first);
            }
        }

        if (channels == 1) CalcSourceGains3D(s, ctx, device);
        else CalcSourceGainsFlat(s, ctx, device);

        if (bytes < 1 || bytes > 7 || !g_kernels.k[outChannels][bytes][1]) {
            QNOpenAL_Print("no mixing function for %d source bytes\n", bytes);
            continue;
        }
        TKernel kernel = channels >= 1 && channels <= 8 ? g_kernels.k[outChannels][bytes][channels] : nullptr;
        if (!kernel) {
            QNOpenAL_Print("no mixing function for %d source channels\n", channels);
            continue;
        }
        kernel(mix, first, frames - first, b, s, device);
    }
    // The media control layer's music (MP3 files played by command strings) joins the mix here.
    if (device->listenerMask & 1) pmci::MixMusic(mix, frames, outChannels, device->frequency);

    if (outBytes == 2) {
        int16_t* o = (int16_t*)out;
        for (size_t i = 0; i < need; i++) {
            float v = mix[i] * 32768.0f;
            // Full scale positive would be 32768 and is clipped to 32767. NaN fails v == v and
            // becomes silence.
            o[i] = v > 32767.0f ? 32767 : v < -32768.0f ? -32768 : v == v ? (int16_t)v : 0;
        }
    } else if (outBytes == 4) {
        std::memcpy(out, mix, need * sizeof(float));
    }
    // Stamped after mixing, as the reference from which the next block measures source starts.
    g_ALuLastMixTime.store(QNOpenAL_Now());
}

bool ALu_AnyPlaying() {
    std::lock_guard<std::mutex> pass(QNOpenAL_PassLock());
    ALCcontext* ctx = QNOpenAL_CurrentContext();
    if (!ctx) return false;
    MutexScope lock(ctx->lock);
    for (ALsource* s = ctx->sourceHead; s; s = s->next)
        if (s->state == AL_PLAYING) return true;
    return pmci::MusicPlaying();
}

void ALu_AdvanceSources(ALCdevice* device, uint32_t frames) {
    std::lock_guard<std::mutex> pass(QNOpenAL_PassLock());
    ALCcontext* ctx = QNOpenAL_CurrentContext();
    if (!ctx || !device) return;
    MutexScope lock(ctx->lock);
    for (ALsource* s = ctx->sourceHead; s; s = s->next) {
        ALbuffer* b = s->buffer;
        if (s->state != AL_PLAYING || !b) continue;
        // A source that began mid-block has only played the frames after its start.
        uint32_t n = s->startFrames > 0 ? (uint32_t)s->startFrames : frames;
        s->startFrames = 0;
        // Needs 64 bits, since a step can reach almost 2^30. Step 8192 over 1024 frames is
        // 8388608, or 512 buffer frames.
        uint64_t frac = (uint64_t)s->playFraction + (uint64_t)StepOf(b, s->pitch, device) * n;
        uint64_t pos = (uint64_t)s->playPosition + (frac >> 14);
        s->playFraction = (uint32_t)(frac & 0x3FFF);
        if (pos < b->frames) {
            s->playPosition = (uint32_t)pos;
            continue;
        }
        // Buffers are counted as processed here and not while mixing, so each one is counted once.
        ALbuffer* now = Settle(s, b, &pos, true);
        if (now) {
            s->buffer = now;
            s->playPosition = (uint32_t)pos;
        } else if (s->looping) {
            // A looping source whose buffer holds no frames stays where it is.
            s->playPosition = 0;
        } else {
            s->playPosition = 0;
            s->state = AL_STOPPED;
            // A queued source drops its finished buffer; a source with a single buffer keeps it
            // attached.
            if (s->queueHead) s->buffer = nullptr;
        }
    }
}
