// The audio debug displays: every playing QNOpenAL source with its buffer, queue and position, and the sync-group
// display. Drawn through the debug overlay's outlined text and filled boxes; they change nothing.
#include "Base/Base_Common.h"
#include "Sound/QNOpenAL/QNOpenAL.h"
#include "Sound/Sound_Audio.h"
#include "Sound/Sound_Ogg.h"
#include <cstdarg>
#include <cstdio>

namespace {
constexpr uint32_t kOutline = 0x0FF00000, kWhite = 0xFFFFFFFF, kRed = 0xFF0000FF;

// The attribute needs this separate declaration, since GCC does not accept it after the declarator
// of a definition. It has the compiler check the arguments from the sixth on against the format in
// the fifth.
void Print(const AudioDebugDraw& d, float x, float y, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void Print(const AudioDebugDraw& d, float x, float y, uint32_t colour, const char* format, ...) {
    // Longer text is cut to 511 characters and still terminated, so a long buffer or file name
    // cannot overrun the array.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (d.text) d.text(x, y, text, kOutline, colour);
}
} // namespace

void Audio_DrawDebugOverlay(const AudioDebugDraw& d) {
    if (!d.text || !d.box || !d.textWidth) return;
    float w3 = d.textWidth("MMM"), w5 = d.textWidth("MMMMM"), w8 = d.textWidth("MMMMMMMM"), h = d.lineHeight;
    ALCcontext* ctx = QNOpenAL_CurrentContext();
    if (!ctx) return;
    // Held until the function returns, so the source list and the buffer queues are walked under
    // the context's lock and the drawing calls run with it taken.
    MutexScope lock(ctx->lock);
    Print(d, 10, 100, kWhite, "Audio Debug!");
    Print(d, 10, 100 + h, kWhite, "Active Sources");
    float y = 100 + 2 * h;
    for (ALsource* s = ctx->sourceHead; s; s = s->next) {
        if (s->state != AL_PLAYING) continue;
        // Columns are spaced by the width of runs of "M", so they follow the font; the queue boxes
        // start one eight-letter column after the position.
        float x1 = 10, x2 = x1 + w3, x3 = x2 + w3, x4 = x3 + w3, x5 = x4 + w3, x6 = x5 + w5, x7 = x6 + w8;
        Print(d, x1, y, kWhite, "%d", (int)s->id);
        Print(d, x2, y, kWhite, "%d", s->buffer ? (int)s->buffer->id : -1);
        Print(d, x3, y, kWhite, "%d", s->buffersProcessed);
        Print(d, x4, y, kWhite, "%d", s->buffersQueued);
        // Gain is shown in steps of 1/65536: 0.5 prints as 32768 and 1.0 as 65536.
        Print(d, x5, y, kWhite, "%d", Int32Saturated((double)s->gain * 65536.0)); // a script's gain has no upper bound
        Print(d, x6, y, kWhite, "%-10s", s->buffer && s->buffer->name ? s->buffer->name : "none");
        Print(d, x7, y, kWhite, "%08x", s->playPosition);
        float x = x7 + w8;
        for (ALbuffer* b = s->queueHead; b; b = b->queueNext) {
            d.box(x, y, 100, h, kWhite);
            Print(d, x + 40, y, kRed, "%d", (int)b->id);
            // The marker appears only in the box of the buffer now playing. The test for frames
            // keeps the division from a zero; position 11025 of 44100 frames puts the marker 25
            // units into the 100 wide box.
            if (b == s->buffer && b->frames > 0)
                d.box(x + (float)((double)s->playPosition * 100.0 / (double)b->frames), y, 1, h, kRed);
            x += 105;
        }
        y += h;
    }
}

// Draws nothing while the debug index is -1. An index without a group shows only the number of
// groups, and a valid one shows the queue of its source and a line for each channel.
void Audio_DrawSyncGroupDebug(const AudioDebugDraw& d) {
    if (!d.text || !d.box) return;
    int index = g_OggAudio.SyncGroupDebug();
    if (index == -1) return;
    float h = d.lineHeight;
    OggSyncThread* g = g_OggAudio.SyncGroup(index);
    if (!g) {
        Print(d, 10, 100, kWhite, "Audio Sync Count %d", g_OggAudio.SyncGroupCount());
        return;
    }
    Print(d, 10, 100, kWhite, "Audio Sync Count %d Debug %d, %d channels, %d fails", g_OggAudio.SyncGroupCount(), index,
          g->added, g->failures);
    float y = 100 + 2 * h;
    // Zeroed first, so a query that fails leaves nothing undefined to draw.
    ALint queued = 0, offset = 0, state = 0;
    alGetSourcei(g->alSource, AL_BUFFERS_QUEUED, &queued);
    alGetSourcei(g->alSource, AL_SAMPLE_OFFSET, &offset);
    alGetSourcei(g->alSource, AL_SOURCE_STATE, &state);
    int channels = !g->channels.empty() && g->channels[0]->info ? g->channels[0]->info->channels : 1;
    for (ALint i = 0; i < queued; i++) {
        d.box(10 + 105.0f * i, y, 100, h, kWhite);
        // Two bytes per sample and the channel count turn the offset into bytes, with 16384 bytes
        // filling a box: offset 2048 in stereo gives 2048 * 100 * 2 * 2 / 16384 = 50, the middle.
        if (i == 0) d.box(10 + (float)offset * 100 * 2 * channels / 16384, y, 1, h, kRed);
    }
    Print(d, 10, y, kWhite, "%d buffers queued", queued);
    y += 2 * h;
    for (int k = 0; k < g->added && k < (int)g->channels.size(); k++, y += h) {
        SOggChannel* c = g->channels[k];
        CSoundAsset* s = c->pendingSound;
        // This colour, split by a gain above 0.01, lasts only while the source plays; the three
        // other states each replace it below. A channel without a sound counts as silent.
        uint32_t colour = s && s->gain > 0.01f ? 0xFF00FF00 : 0xFF0000FF;
        if (state == AL_INITIAL) colour = 0xFF00FFFF;
        else if (state == AL_PAUSED) colour = 0xFFFF0000;
        else if (state == AL_STOPPED) colour = 0xFFFF00FF;
        // INT64_MAX stands for no known length and is shown as 0, which also skips the modulo
        // below.
        long long total = c->totalSamples == INT64_MAX ? 0 : c->totalSamples;
        long long now = state == AL_PLAYING || state == AL_PAUSED || state == AL_STOPPED ? total : 0;
        // The group's mix position runs on past the end of a channel, so it is wrapped: position
        // 2500 in a length of 1000 shows 500.
        long long pos = total > 0 ? g->mixPosition % total : 0;
        Print(d, 10, y, colour, "Channel %d : %s : %lld bytes %d channels %d hz synclen %lld (%lld)", k,
              s && s->fileName ? s->fileName : "NULL", now, c->info ? c->info->channels : 1,
              c->info ? (int)c->info->rate : 44100, total, pos);
    }
}
