// Writes Ogg Vorbis test files for the sound tests: a sine tone that may change pitch halfway.
//   OggToneMaker out.ogg rate channels seconds hz [hz2 [amplitude]]
// Built on its own (libvorbisenc shares symbol names with the engine's integer decoder, so the two never meet in
// one program).
#include <vorbis/vorbisenc.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// Encodes in one pass: the arguments set up a libvorbis encoder, its three header packets go out
// first, then generated samples are fed in small chunks. Each chunk passes from analysis buffer to
// blocks, to packets, to Ogg pages, and finished pages are written at once. The loop ends on the
// page that carries the end-of-stream mark, not on the sample count. Exit code 2 means too few
// arguments, 1 a failure to open, set up or close.
int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s out.ogg rate channels seconds hz [hz2 [amplitude]]\n", argv[0]);
        return 2;
    }
    const char* out = argv[1];
    long rate = std::atol(argv[2]);
    int channels = std::atoi(argv[3]);
    double seconds = std::atof(argv[4]);
    double hz = std::atof(argv[5]);
    double hz2 = argc > 6 ? std::atof(argv[6]) : hz;
    double amplitude = argc > 7 ? std::atof(argv[7]) : 0.3;
    FILE* f = std::fopen(out, "wb");
    if (!f) return 1;

    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, 0.6f) != 0) return 1;
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 12345);
    ogg_packet header, comments, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &code);
    ogg_page og;
    // Flushing forces out even a part-filled page, so the audio begins on a fresh page, as Vorbis
    // in Ogg requires.
    while (ogg_stream_flush(&os, &og)) {
        std::fwrite(og.header, 1, og.header_len, f);
        std::fwrite(og.body, 1, og.body_len, f);
    }

    long total = (long)std::lround(seconds * rate);
    long done = 0;
    double phase = 0;
    bool eos = false;
    while (!eos) {
        // For 0.05 seconds at 44100, total is 2205 and n runs 1024, 1024, 157, then 0.
        long n = total - done < 1024 ? total - done : 1024;
        if (n > 0) {
            float** buf = vorbis_analysis_buffer(&vd, (int)n);
            for (long i = 0; i < n; i++) {
                double f0 = (done + i) < total / 2 ? hz : hz2;
                // Adding up the phase keeps the wave continuous where the pitch changes; computing
                // it from the sample index would cause a click.
                phase += 2 * M_PI * f0 / rate;
                float v = (float)(amplitude * std::sin(phase));
                for (int c = 0; c < channels; c++) buf[c][i] = v;
            }
            done += n;
            vorbis_analysis_wrote(&vd, (int)n);
        } else {
            // A count of zero tells the encoder the input is over, so that it marks its last
            // packet as end of stream.
            vorbis_analysis_wrote(&vd, 0);
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (!eos && ogg_stream_pageout(&os, &og)) {
                    std::fwrite(og.header, 1, og.header_len, f);
                    std::fwrite(og.body, 1, og.body_len, f);
                    if (ogg_page_eos(&og)) eos = true;
                }
            }
        }
    }
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return std::fclose(f) == 0 ? 0 : 1;
}
