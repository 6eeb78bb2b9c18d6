// The media control layer (see OS_Mci.h): the command parser, the MP3 device over libmpg123 and the CD drive.
#include "os/OS_Mci.h"
#include <algorithm>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mpg123.h>
#include <mutex>
#include <vector>

namespace pmci {

namespace {

// ---- words ----

bool Same(const std::string& a, const char* b) {
    // The sizes must match first: the loop indexes a up to b's length, and a longer a that only
    // starts with b must not match.
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; i++)
        if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
    return true;
}

// Splits a command into words at white space; a double-quoted stretch is one word (without its quotes).
int Split(const char* text, std::vector<std::string>* words) {
    const char* p = text;
    while (true) {
        while (*p && std::isspace((unsigned char)*p)) p++;
        if (!*p) return kOk;
        std::string w;
        // A quote counts only at the start of a word: a"b c" gives the two words a"b and c". Text
        // right after a closing quote starts a new word, and "" gives an empty one.
        if (*p == '"') {
            const char* end = std::strchr(p + 1, '"');
            if (!end) return kNoClosingQuote;
            w.assign(p + 1, end);
            p = end + 1;
        } else {
            while (*p && !std::isspace((unsigned char)*p)) w += *p++;
        }
        words->push_back(w);
    }
}

// A whole decimal number of at most nine digits (no sign): the positions and volumes commands take.
bool Integer(const std::string& w, int64_t* out) {
    // Nine digits keep the value below 1,000,000,000, so the later product with the sample rate
    // stays far inside 64 bits. A minus sign fails the digit test, so callers need no check for
    // negative numbers.
    if (w.empty() || w.size() > 9) return false;
    int64_t v = 0;
    for (char c : w) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    *out = v;
    return true;
}

// ---- the MP3 device ----

enum class Mode { Stopped, Playing, Paused };

// One open MP3 file and its playback state. The buffer holds frames first up to first + frames
// (exclusive), and the decoder itself stands at first + frames. Whatever moves the decoder must
// reset first and frames with it, or Fill counts from the wrong place.
struct Music {
    std::string alias;
    mpg123_handle* decoder = nullptr;
    long rate = 0;
    int channels = 0;
    int64_t length = 0;       // frames
    int64_t position = 0;     // the next frame to play
    uint32_t fraction = 0;    // of the output step, in 1/16384 frames
    // to is exclusive: the frame it names is not played.
    int64_t from = 0, to = -1; // the span a play covers (to -1: the end)
    bool repeat = false;
    bool exact = false;
    int volume = 1000;
    Mode mode = Mode::Stopped;
    std::vector<int16_t> samples; // decoded frames from `first` on
    int64_t first = 0;
    size_t frames = 0;

    // decoder is still null when mpg123_new failed in OpenMusic, hence the test.
    ~Music() {
        if (decoder) {
            mpg123_close(decoder);
            mpg123_delete(decoder);
        }
    }
    // Computed anew on each call because Fill can shorten length during a play. With length 5000,
    // a to of 3000 gives 3000, while -1 or 6000 gives 5000.
    int64_t End() const { return to >= 0 && to < length ? to : length; }
    // Both conversions round down. At 44100 Hz, 500 ms is frame 22050 and frame 22050 is 500 ms
    // again.
    int64_t Ms(int64_t f) const { return rate > 0 ? f * 1000 / rate : 0; }
    int64_t Frames(int64_t ms) const { return ms * rate / 1000; }

    // Where the clock stood when the device last moved on without a mixer (microseconds).
    int64_t clockMark = 0;

    // With no mixer taking samples (the program runs without audio), a playing device moves on with the clock, as
    // one that plays to speakers would: it ends at the end of its span, or goes round it with repeat.
    void FollowClock(int64_t now) {
        // The mark moves along while the device is stopped or paused, so that time is not made up
        // for when it plays again.
        if (mode != Mode::Playing || rate <= 0) {
            clockMark = now;
            return;
        }
        int64_t elapsed = std::max<int64_t>(now - clockMark, 0);
        int64_t step = elapsed * rate / 1000000;
        // Less than one frame has passed. The mark stays where it is, so that frequent calls add
        // up instead of losing their time.
        if (step <= 0) return;
        // The mark advances only by the time the whole frames took, and the rest counts next time.
        // At 44100 Hz, 1000 microseconds give 44 frames, which take 997, so 3 are carried over.
        clockMark += step * 1000000 / rate;
        int64_t at = position + step, end = End();
        if (at >= end) {
            // from < end also keeps the remainder below from dividing by zero. The remainder
            // covers gaps of several rounds: with a span from 1000 to 5000, reaching 5300 goes on
            // at 1300.
            if (repeat && from < end) {
                at = from + (at - end) % (end - from);
            } else {
                at = end;
                mode = Mode::Stopped;
            }
        }
        // No samples are decoded on the way; a mixer that comes later starts decoding here.
        position = at;
        // The decoder is moved directly and not through Seek, which may round back to the start of
        // an MPEG frame: steps shorter than such a frame would then be undone again.
        fraction = 0;
        first = at;
        frames = 0;
        mpg123_seek(decoder, (off_t)at, SEEK_SET);
    }

    void Seek(int64_t frame) {
        frame = std::clamp<int64_t>(frame, 0, length);
        int spf = mpg123_spf(decoder);
        // With 1152 samples in an MPEG frame, a request for 3000 goes to 2304.
        if (!exact && spf > 0) frame -= frame % spf; // not exactly: the start of the frame that holds it
        off_t at = mpg123_seek(decoder, (off_t)frame, SEEK_SET);
        // The decoder's own answer is preferred, since Fill counts frames from where the decoder
        // really stands. A negative answer is an error, and the requested frame is used instead.
        position = at >= 0 ? (int64_t)at : frame;
        fraction = 0;
        first = position;
        frames = 0;
    }

    // Makes sure the decoded samples hold `position`; false at the end of the data.
    bool Fill() {
        // A loop, because position may lie beyond the next buffer too; buffers before it are
        // decoded and dropped until one holds it.
        while (position >= first + (int64_t)frames) {
            first += (int64_t)frames;
            frames = 0;
            samples.resize(4096 * (size_t)channels);
            size_t done = 0;
            int r = mpg123_read(decoder, (unsigned char*)samples.data(), samples.size() * sizeof(int16_t), &done);
            frames = done / (sizeof(int16_t) * (size_t)channels);
            // A read can return no frames just to report the stream's format. That is not the end
            // of the data, so the loop reads again.
            if (frames == 0 && r != MPG123_NEW_FORMAT) {
                // The data ends before the length the scan found (a damaged file): this is its end.
                length = std::min(length, std::max<int64_t>(first, 0));
                position = std::min(position, length);
                return false;
            }
        }
        return true;
    }

    // Adds frames from the current position into mix; stops at the end of the span or loops over it.
    void Mix(float* mix, uint32_t count, int outChannels, uint32_t outRate) {
        // The step is a fixed-point number with 14 fraction bits: 16384 is one source frame per
        // output frame. A 22050 Hz file in a 44100 Hz mix gives 8192, so each source frame is used
        // twice. The cap leaves room to add the leftover fraction without overflowing 32 bits.
        uint32_t step = (uint32_t)std::min<double>((double)rate / outRate * 16384.0, 1073741823.0);
        float gain = volume / 1000.0f;
        bool looped = false;
        for (uint32_t i = 0; i < count; i++) {
            // The span is tested first, so nothing is decoded once its end is reached. Fill
            // failing means the data ran out early, and is handled like the end of the span.
            if (position >= End() || !Fill()) {
                if (repeat && !looped && from < End()) {
                    Seek(from);
                    looped = true; // at most one loop per block: a span that decodes to nothing cannot spin
                    // The same output frame is tried again from the start of the span. At i = 0
                    // the unsigned counter wraps round and the loop's increment brings it back to
                    // 0.
                    i--;
                    continue;
                }
                // A step of more than one frame can jump past the end; this keeps the reported
                // position inside the span.
                position = std::min(position, End());
                mode = Mode::Stopped;
                return;
            }
            looped = false;
            const int16_t* f = samples.data() + (size_t)(position - first) * (size_t)channels;
            float L = f[0] * (1.0f / 32768.0f) * gain;
            float R = channels > 1 ? f[1] * (1.0f / 32768.0f) * gain : L;
            // Samples are added, so several devices can sound together. In a mix with more than
            // two channels only the first two receive music.
            float* o = mix + (size_t)i * (size_t)outChannels;
            if (outChannels == 1) {
                o[0] += (L + R) * 0.5f;
            } else {
                o[0] += L;
                o[1] += R;
            }
            // The whole frames go into position and the remainder stays in fraction. With a step
            // of 24576 (one and a half frames) position moves by 1, then by 2, then by 1 again.
            fraction += step;
            position += fraction >> 14;
            fraction &= 0x3FFF;
        }
    }
};

// ---- the built-in CD drive: there is none ----

struct NoDrive : CdDevice {
    int Command(const std::string& command, std::string* reply) override {
        std::vector<std::string> w;
        // Split's error is not looked at: the words found before an unclosed quote still decide
        // the answer.
        Split(command.c_str(), &w);
        if (w.empty()) return kMissingCommandString;
        if (Same(w[0], "open") || Same(w[0], "close")) return kOk;
        // The format's name is not examined, so whatever follows "time format" is accepted.
        if (Same(w[0], "set") && w.size() >= 4 && Same(w[2], "time") && Same(w[3], "format")) return kOk;
        if (Same(w[0], "status") && w.size() >= 4 && Same(w[2], "media") && Same(w[3], "present")) {
            *reply = "false";
            return kOk;
        }
        if (Same(w[0], "status") && w.size() >= 3 && Same(w[2], "mode")) {
            *reply = "not ready";
            return kOk;
        }
        // Whatever is not answered above, such as play, stop or a position query, ends here.
        return kDeviceNotReady;
    }
};

// The steady clock does not jump when the system's time is set, so playing devices do not jump
// either.
int64_t ClockNow() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The layer's shared state. The lock guards mixers, the music list and the devices in it. The list
// holds pointers, so a device keeps its address when the list grows.
struct Layer {
    std::mutex lock;
    int mixers = 0; // mixers taking the devices' samples; with none, playing devices follow the clock
    std::vector<std::unique_ptr<Music>> music;
    NoDrive noDrive;
    CdDevice* cd = nullptr;
    void (*playHook)() = nullptr;
};

Layer& L() {
    static Layer* layer = new Layer(); // never destroyed: the mixer's thread may still call in while the process ends
    return *layer;
}

// Under the lock: every playing device brought up to the clock when no mixer moves it on.
void FollowClock() {
    if (L().mixers > 0) return;
    const int64_t now = ClockNow();
    for (auto& m : L().music) m->FollowClock(now);
}

// Aliases ignore case, so "M1" finds "m1". The caller holds the lock, and the pointer is good only
// until the device is closed.
Music* Find(const std::string& name) {
    for (auto& m : L().music)
        if (Same(m->alias, name.c_str())) return m.get();
    return nullptr;
}

// One byte is kept for the terminator. "stopped" into 5 bytes gives "stop" and kParamOverflow.
// With no buffer the reply is dropped and the command still succeeds.
int Answer(const std::string& text, char* reply, int replySize) {
    if (!reply || replySize <= 0) return kOk;
    size_t n = std::min(text.size(), (size_t)replySize - 1);
    std::memcpy(reply, text.data(), n);
    reply[n] = 0;
    return n < text.size() ? kParamOverflow : kOk;
}

// ---- the MP3 device's commands ----

int OpenMusic(const std::string& path, const std::string& alias) {
    static std::once_flag init;
    std::call_once(init, [] { mpg123_init(); });
    // Opened once only to tell a file that cannot be opened from one that cannot be decoded, which
    // is answered with kInvalidFile further down.
    if (FILE* f = std::fopen(path.c_str(), "rb")) std::fclose(f);
    else return kFileNotFound;

    auto m = std::make_unique<Music>();
    m->alias = alias;
    int err = MPG123_OK;
    m->decoder = mpg123_new(nullptr, &err);
    if (!m->decoder) return kOutOfMemory;
    mpg123_param(m->decoder, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0);
    // All output formats are cleared, then 16-bit signed is allowed at every rate the library
    // lists. The decoder can thus keep the file's own rate, which Mix converts, and its output
    // fits the int16_t buffer.
    mpg123_format_none(m->decoder);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; i++)
        mpg123_format(m->decoder, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    int encoding = 0;
    // The order matters: the format can be read only from an opened file, and the scan comes
    // before mpg123_length so that the length is counted over the whole file rather than
    // estimated.
    if (mpg123_open(m->decoder, path.c_str()) != MPG123_OK ||
        mpg123_getformat(m->decoder, &m->rate, &m->channels, &encoding) != MPG123_OK || m->rate <= 0 ||
        m->channels < 1 || m->channels > 2 || encoding != MPG123_ENC_SIGNED_16 || mpg123_scan(m->decoder) != MPG123_OK)
        return kInvalidFile;
    off_t length = mpg123_length(m->decoder);
    if (length <= 0) return kInvalidFile;
    m->length = (int64_t)length;
    m->Seek(0);

    // The lock is taken only now, so a long scan does not hold up the mixer. The alias test and
    // the insertion share one hold, so no other open can take the alias in between.
    std::lock_guard<std::mutex> hold(L().lock);
    if (Find(alias)) return kDuplicateAlias;
    L().music.push_back(std::move(m));
    return kOk;
}

// Takes "wait" and "notify" out of the words after the device name: the commands here all finish at once.
void DropWaitAndNotify(std::vector<std::string>* w) {
    // Runs from the last word down to index 2, so erasing does not shift words still to be
    // visited. The verb and the device name stay, even for a device called "wait".
    for (size_t i = w->size(); i-- > 2;)
        if (Same((*w)[i], "wait") || Same((*w)[i], "notify")) w->erase(w->begin() + (long)i);
}

// Turns the milliseconds in word i into a frame. The file's very end is still allowed, and *frame
// is written only on success.
int Position(Music* m, const std::vector<std::string>& w, size_t i, int64_t* frame) {
    if (i >= w.size()) return kMissingParameter;
    int64_t ms = 0;
    if (!Integer(w[i], &ms)) return kBadInteger;
    if (m->Frames(ms) > m->length) return kOutOfRange;
    *frame = m->Frames(ms);
    return kOk;
}

int PlayMusic(Music* m, const std::vector<std::string>& w) {
    // -1 stands for "not given". The words are all read into locals first, so a faulty command
    // leaves the device as it was.
    int64_t from = -1, to = -1;
    bool repeat = false;
    for (size_t i = 2; i < w.size(); i++) {
        if (Same(w[i], "repeat")) {
            repeat = true;
        } else if (Same(w[i], "from") || Same(w[i], "to")) {
            int e = Position(m, w, i + 1, Same(w[i], "from") ? &from : &to);
            if (e) return e;
            i++;
        } else {
            return kUnrecognizedKeyword;
        }
    }
    if (from >= 0 && to >= 0 && to < from) return kOutOfRange;
    m->repeat = repeat;
    m->to = to;
    // Without "from" the play goes on at the current position, but a repeat goes back to frame 0.
    m->from = from >= 0 ? from : 0;
    if (from >= 0) m->Seek(from);
    m->mode = Mode::Playing;
    // The clock counts from this moment, not from an older mark.
    m->clockMark = ClockNow();
    return kOk;
}

int StatusMusic(Music* m, const std::vector<std::string>& w, std::string* reply) {
    if (w.size() < 3) return kMissingParameter;
    std::string item;
    // The words are joined with single spaces, so extra blanks between "time" and "format" do not
    // matter, while a surplus word makes the item unknown.
    for (size_t i = 2; i < w.size(); i++) item += (i > 2 ? " " : "") + w[i];
    if (Same(item, "mode")) *reply = m->mode == Mode::Playing ? "playing" : m->mode == Mode::Paused ? "paused" : "stopped";
    else if (Same(item, "position")) *reply = std::to_string(m->Ms(m->position));
    else if (Same(item, "length")) *reply = std::to_string(m->Ms(m->length));
    else if (Same(item, "volume")) *reply = std::to_string(m->volume);
    else if (Same(item, "time format")) *reply = "milliseconds";
    else if (Same(item, "seek exactly")) *reply = m->exact ? "on" : "off";
    else if (Same(item, "start position")) *reply = "0";
    else if (Same(item, "ready") || Same(item, "media present")) *reply = "true";
    else return kUnrecognizedKeyword;
    return kOk;
}

int SetMusic(Music* m, const std::vector<std::string>& w) {
    if (w.size() < 3) return kMissingParameter;
    // Nothing is stored: milliseconds are the only unit Position and StatusMusic work in, so any
    // other format is refused.
    if (Same(w[2], "time")) {
        if (w.size() < 4 || !Same(w[3], "format")) return kUnrecognizedKeyword;
        if (w.size() < 5) return kMissingParameter;
        if (w.size() > 5) return kExtraCharacters;
        return Same(w[4], "milliseconds") || Same(w[4], "ms") ? kOk : kBadTimeFormat;
    }
    if (Same(w[2], "seek")) {
        if (w.size() < 4 || !Same(w[3], "exactly")) return kUnrecognizedKeyword;
        if (w.size() != 5 || !(Same(w[4], "on") || Same(w[4], "off"))) return kMissingParameter;
        m->exact = Same(w[4], "on");
        return kOk;
    }
    return kUnrecognizedKeyword;
}

// Runs under the layer's lock. It does not call the play hook itself but sets *started, and Send
// calls the hook once the lock is released.
int MusicCommand(Music* m, std::vector<std::string>& w, std::string* reply, bool* started) {
    DropWaitAndNotify(&w);
    const std::string& verb = w[0];
    if (Same(verb, "play")) {
        int e = PlayMusic(m, w);
        *started = e == kOk;
        return e;
    }
    if (Same(verb, "status")) return StatusMusic(m, w, reply);
    if (Same(verb, "set")) return SetMusic(m, w);
    if (Same(verb, "setaudio")) {
        if (w.size() < 5 || !Same(w[2], "volume") || !Same(w[3], "to")) return kMissingParameter;
        int64_t v = 0;
        if (!Integer(w[4], &v)) return kBadInteger;
        // The range is 0 to 1000, which Mix turns into a gain of 0 to 1; 250 is a quarter of full
        // amplitude.
        if (v > 1000) return kOutOfRange;
        if (w.size() > 5) return kExtraCharacters;
        m->volume = (int)v;
        return kOk;
    }
    if (Same(verb, "seek")) {
        if (w.size() < 4 || !Same(w[2], "to")) return kMissingParameter;
        int64_t frame = 0;
        if (Same(w[3], "start")) frame = 0;
        else if (Same(w[3], "end")) frame = m->length;
        else if (int e = Position(m, w, 3, &frame)) return e;
        // Reached only with a valid target, so a seek that fails leaves a playing device playing.
        m->mode = Mode::Stopped;
        m->Seek(frame);
        return kOk;
    }
    // The remaining verbs take no further words. An unknown verb followed by more words is
    // therefore answered with kUnrecognizedKeyword, not kUnrecognizedCommand.
    if (w.size() > 2) return kUnrecognizedKeyword;
    if (Same(verb, "stop")) m->mode = Mode::Stopped;
    else if (Same(verb, "pause")) m->mode = m->mode == Mode::Playing ? Mode::Paused : m->mode;
    else if (Same(verb, "resume")) {
        // Resuming a device that is not paused succeeds without doing anything. The fresh mark
        // keeps the pause out of the time played.
        if (m->mode == Mode::Paused) {
            m->mode = Mode::Playing;
            m->clockMark = ClockNow();
            *started = true;
        }
    } else return kUnrecognizedCommand;
    return kOk;
}

int OpenCommand(const std::vector<std::string>& w) {
    if (w.size() < 2) return kMissingParameter;
    // Without an "alias" the path itself becomes the device's name. If a keyword is repeated, its
    // last value holds.
    std::string type, alias = w[1];
    for (size_t i = 2; i < w.size(); i++) {
        if ((Same(w[i], "type") || Same(w[i], "alias")) && i + 1 < w.size()) {
            (Same(w[i], "type") ? type : alias) = w[i + 1];
            i++;
        } else if (!Same(w[i], "shareable") && !Same(w[i], "wait") && !Same(w[i], "notify")) {
            // "type" or "alias" gets here only as the last word, with no value after it.
            return Same(w[i], "type") || Same(w[i], "alias") ? kMissingStringArgument : kUnrecognizedKeyword;
        }
    }
    // More than four characters are needed, so a bare ".mp3" does not count as an MP3 file. The
    // extension matters only when no type was given.
    std::string ext = w[1].size() > 4 ? w[1].substr(w[1].size() - 4) : "";
    if (Same(type, "mpegvideo") || (type.empty() && Same(ext, ".mp3"))) return OpenMusic(w[1], alias);
    return kInvalidDeviceName;
}

bool IsCd(const std::string& name) { return Same(name, "cdaudio"); }

} // namespace

int Send(const char* command, char* reply, int replySize) {
    // Emptied before anything can fail, so the caller finds a valid empty text after an error as
    // well.
    if (reply && replySize > 0) reply[0] = 0;
    std::vector<std::string> w;
    if (!command) return kMissingCommandString;
    if (int e = Split(command, &w)) return e;
    if (w.empty()) return kMissingCommandString;
    if (w.size() < 2) return kMissingParameter;

    std::string text;
    int e = kOk;
    bool started = false;
    // Tested before "open", so that opening the drive also goes to the CD device. It gets the
    // original command text rather than the split words.
    if (IsCd(w[1])) {
        CdDevice* cd = L().cd ? L().cd : &L().noDrive;
        e = cd->Command(command, &text);
    } else if (Same(w[0], "open")) {
        // Called without the lock, because OpenMusic takes it itself and a std::mutex cannot be
        // locked twice by one thread.
        e = OpenCommand(w);
    } else {
        std::unique_lock<std::mutex> hold(L().lock);
        // Without a mixer, positions are brought up to date first, so that status, pause and the
        // rest act on the present moment.
        FollowClock();
        // Tested before the lookup, so "close all" closes everything even if a device has the
        // alias "all".
        if (Same(w[0], "close") && Same(w[1], "all")) {
            L().music.clear();
        } else if (Music* m = Find(w[1])) {
            if (Same(w[0], "close")) {
                DropWaitAndNotify(&w);
                if (w.size() > 2) return kUnrecognizedKeyword;
                // Erasing destroys the Music and its decoder while the lock is held, so MixMusic
                // cannot be using it. m must not be touched afterwards.
                L().music.erase(std::find_if(L().music.begin(), L().music.end(),
                                             [m](const std::unique_ptr<Music>& p) { return p.get() == m; }));
            } else {
                e = MusicCommand(m, w, &text, &started);
            }
        } else {
            e = kInvalidDeviceName;
        }
    }
    // The lock was released at the end of the block above. A hook that calls MusicPlaying would
    // otherwise wait for it forever.
    if (started && L().playHook) L().playHook();
    if (e != kOk) return e;
    return Answer(text, reply, replySize);
}

// The texts are string literals: they stay valid for the whole run and the caller must not free
// them.
const char* ErrorText(int error) {
    switch (error) {
    case kOk: return "The command succeeded.";
    case kInvalidDeviceId: return "The device number is not valid.";
    case kUnrecognizedKeyword: return "The command holds a word the device does not know.";
    case kUnrecognizedCommand: return "The command is not known.";
    case kHardware: return "The device has a hardware fault.";
    case kInvalidDeviceName: return "The device is not open or its name is not known.";
    case kOutOfMemory: return "There is not enough memory for the command.";
    case kDeviceOpen: return "The device name is already in use by this program.";
    case kMissingCommandString: return "There is no command.";
    case kParamOverflow: return "The reply is too long for the space given for it.";
    case kMissingStringArgument: return "A word the command needs after a keyword is missing.";
    case kBadInteger: return "A number in the command is not a whole number in range.";
    case kMissingParameter: return "The command needs a parameter it was not given.";
    case kUnsupportedFunction: return "The device cannot do this.";
    case kFileNotFound: return "The file was not found.";
    case kDeviceNotReady: return "The device is not ready (is there a disc in the drive?).";
    case kOutOfRange: return "A value in the command is out of range.";
    case kDuplicateAlias: return "The alias is already used by an open device.";
    case kBadTimeFormat: return "The time format is not known to the device.";
    case kNoClosingQuote: return "A quotation mark has no closing quotation mark.";
    case kInvalidFile: return "The file cannot be played: it is damaged or not an MP3 file.";
    case kExtraCharacters: return "The command has words after its end.";
    default: return "Unknown media control error.";
    }
}

void SetCdDevice(CdDevice* device) { L().cd = device; }

void MixMusic(float* mix, uint32_t frames, int channels, uint32_t rate) {
    if (!mix || frames == 0 || channels < 1 || rate == 0) return;
    // Held for the whole block, so a command sees a device either before or after the block, not
    // halfway through it.
    std::lock_guard<std::mutex> hold(L().lock);
    for (auto& m : L().music)
        if (m->mode == Mode::Playing) m->Mix(mix, frames, channels, rate);
}

bool MusicPlaying() {
    std::lock_guard<std::mutex> hold(L().lock);
    // A device that reached its end on the clock since the last call is stopped here before the
    // modes are read.
    FollowClock();
    for (auto& m : L().music)
        if (m->mode == Mode::Playing) return true;
    return false;
}

void SetPlayHook(void (*hook)()) { L().playHook = hook; }

void SetMixerPresent(bool present) {
    std::lock_guard<std::mutex> hold(L().lock);
    if (!present) {
        // Mixers are counted, so with two present the clock takes over only after both have gone.
        // A surplus stop leaves the count at 0.
        L().mixers = std::max(L().mixers - 1, 0);
        // From here the clock moves the playing devices on.
        const int64_t now = ClockNow();
        // The marks may date from before the mixer started. Left alone, the next FollowClock would
        // skip all the time the mixer had already played.
        if (L().mixers == 0)
            for (auto& m : L().music) m->clockMark = now;
        return;
    }
    // Must come before the count goes up, because FollowClock does nothing once a mixer is
    // counted.
    FollowClock(); // up to now on the clock; the mixer moves them on from here
    L().mixers++;
}

void CloseAll() {
    std::lock_guard<std::mutex> hold(L().lock);
    // Only the devices go; the mixer count, the play hook and the CD device stay, so files can be
    // opened again afterwards.
    L().music.clear();
}

} // namespace pmci
