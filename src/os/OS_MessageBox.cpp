// The message box the program draws itself. SDL's own box on X asks the server for a font of a size a bare X
// server does not have, and then shows nothing; this one draws its text with the painter the graphics layer gives
// (the program's own font) into a window surface, so it shows wherever a window can.
#include "os/OS_Window.h"
#include <SDL2/SDL.h>
#include <algorithm>

namespace pwin {

namespace {
// Null until SetTextPainter is called. Both boxes test it first and return -1 without one, so Lay
// and the drawing code only ever see pictures a painter has made.
TTextPainter g_painter = nullptr;

constexpr int kMargin = 16, kButtonH = 26, kButtonMinW = 80, kButtonGap = 8, kBottom = 12, kMessageWidth = 560;
// Colours are 0xRRGGBB, the layout Fill takes apart.
constexpr uint32_t kPaper = 0xF0F0F0, kInk = 0x000000, kFace = 0xE1E1E1, kFacePressed = 0xCCE4F7, kEdge = 0x707070,
                   kHighlight = 0x0078D7;

// labels and buttons run in parallel: the same index is one button in both, and that index is also
// what the caller gets back. pressed is -1 while no button is held down.
struct Box {
    SDL_Window* window = nullptr;
    TextPicture message;
    std::vector<TextPicture> labels;
    std::vector<SDL_Rect> buttons;
    int focus = 0, pressed = -1;
};

// SDL_MapRGB turns the colour into the surface's own pixel format, so callers need not know it.
// SDL_FillRect clips to the surface, so a rectangle reaching past the edge is cut off.
void Fill(SDL_Surface* s, const SDL_Rect& r, uint32_t rgb) {
    SDL_FillRect(s, &r, SDL_MapRGB(s->format, (rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255));
}

// The picture's ink laid over a ground of one colour, with its top-left corner at (x0, y0).
void Lay(SDL_Surface* s, const TextPicture& p, int x0, int y0, uint32_t ground) {
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            // The ink holds one byte of coverage per pixel, row after row without padding: 0 is
            // bare ground, 255 is full ink.
            int a = p.ink[(size_t)y * p.width + x];
            // Bare pixels are skipped, so the ground colour must already have been painted there;
            // the ground argument only serves the blending.
            if (a == 0) continue;
            uint32_t rgb = 0;
            for (int shift = 0; shift < 24; shift += 8) {
                int g = (int)(ground >> shift) & 255, i = (int)(kInk >> shift) & 255;
                // Each channel is mixed by coverage, and the 127 rounds to the nearest value:
                // ground 240, ink 0 and coverage 128 give (240 * 127 + 127) / 255 = 120, where
                // plain division would give 119.
                rgb |= (uint32_t)((g * (255 - a) + i * a + 127) / 255) << shift;
            }
            Fill(s, SDL_Rect{x0 + x, y0 + y, 1, 1}, rgb);
        }
}

// A row of push buttons: the focused one with a thicker highlighted edge, the pressed one on a darker face.
void DrawButtons(SDL_Surface* s, const std::vector<SDL_Rect>& buttons, const std::vector<TextPicture>& labels,
                 int focus, int pressed) {
    for (size_t i = 0; i < buttons.size(); ++i) {
        const SDL_Rect& b = buttons[i];
        bool lit = (int)i == focus;
        int edge = lit ? 2 : 1;
        uint32_t face = (int)i == pressed ? kFacePressed : kFace;
        // The edge is made by filling the whole button and laying a smaller face over it: a
        // focused 80 by 26 button keeps a face of 76 by 22.
        Fill(s, b, lit ? kHighlight : kEdge);
        Fill(s, SDL_Rect{b.x + edge, b.y + edge, b.w - 2 * edge, b.h - 2 * edge}, face);
        const TextPicture& label = labels[i];
        // The label is blended against the face just drawn, pressed or not; another ground would
        // leave a fringe around the letters.
        Lay(s, label, b.x + (b.w - label.width) / 2, b.y + (b.h - label.height) / 2, face);
    }
}

// Gives the index of the button under the point, or -1 for the gaps and everything around the row.
// A rectangle's right and bottom borders count as outside.
int ButtonAt(const std::vector<SDL_Rect>& buttons, int x, int y) {
    SDL_Point p{x, y};
    for (size_t i = 0; i < buttons.size(); ++i)
        if (SDL_PointInRect(&p, &buttons[i])) return (int)i;
    return -1;
}

void Draw(Box& box) {
    // The surface is asked for at each drawing and not stored, because SDL invalidates it when the
    // window changes size. Without one this drawing is skipped and the box goes on waiting.
    SDL_Surface* s = SDL_GetWindowSurface(box.window);
    if (!s) return;
    Fill(s, SDL_Rect{0, 0, s->w, s->h}, kPaper);
    Lay(s, box.message, kMargin, kMargin, kPaper);
    DrawButtons(s, box.buttons, box.labels, box.focus, box.pressed);
    SDL_UpdateWindowSurface(box.window);
}
} // namespace

// Hands back the painter set before, so that a caller can restore it. Setting null makes both
// boxes return -1.
TTextPainter SetTextPainter(TTextPainter painter) {
    TTextPainter old = g_painter;
    g_painter = painter;
    return old;
}

// Runs its own event loop until the box is answered. Returns the index of the chosen button,
// kBoxClosed when the box is closed or escaped without closeIsDefault, or -1 when it could not be
// shown.
int DrawnMessageBox(const char* title, const char* text, const std::vector<std::string>& buttons, int defaultButton,
                    bool closeIsDefault) {
    if (!g_painter || buttons.empty() || !SDL_WasInit(SDL_INIT_VIDEO)) return -1;
    Box box;
    if (!g_painter(text ? text : "", kMessageWidth, &box.message)) return -1;
    int row = 0;
    for (const std::string& b : buttons) {
        TextPicture label;
        if (!g_painter(b, kMessageWidth, &label)) return -1;
        // 12 pixels are left on each side of the label, but no button is narrower than
        // kButtonMinW: a label of 40 gives 80, one of 100 gives 124.
        int w = std::max(kButtonMinW, label.width + 24);
        box.buttons.push_back(SDL_Rect{0, 0, w, kButtonH});
        box.labels.push_back(std::move(label));
        // The gap is added only from the second button on: two buttons of 80 make a row of 80 + 8
        // + 80 = 168.
        row += w + (row ? kButtonGap : 0);
    }
    // An index out of range falls back to the first button, so focus is a valid index from here
    // on.
    box.focus = defaultButton >= 0 && defaultButton < (int)buttons.size() ? defaultButton : 0;
    // Taken before the loop starts, so moving the focus with Tab or the arrows does not change
    // what Escape or closing the window answers.
    const int fallback = closeIsDefault ? box.focus : kBoxClosed;
    // A message taller than the screen shows its first lines, so that the buttons stay on the screen.
    SDL_Rect usable{0, 0, 0, 0};
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.h > 0) {
        int room = usable.h - (3 * kMargin + kButtonH + kBottom);
        // Cut to whole lines, so that the last one shown is not sliced through. With 1040 usable
        // rows and lines of 16, room is 1040 - 86 = 954, less 10, which makes 944.
        if (box.message.lineHeight > 0) room -= room % box.message.lineHeight;
        if (room > 0 && box.message.height > room) {
            box.message.height = room;
            // Rows are stored top to bottom, so shortening the ink drops the lowest ones and keeps
            // its size equal to width times height.
            box.message.ink.resize((size_t)box.message.width * room);
        }
    }
    const int width = std::max({box.message.width, row, 240}) + 2 * kMargin;
    const int height = kMargin + box.message.height + kMargin + kButtonH + kBottom;
    // Buttons are placed from the right edge leftwards, last one first, which keeps their order on
    // screen. In a window 272 wide, two buttons of 80 land at x 176 and 88.
    for (int i = (int)box.buttons.size() - 1, x = width - kMargin; i >= 0; --i) {
        x -= box.buttons[i].w;
        box.buttons[i].x = x;
        box.buttons[i].y = height - kBottom - kButtonH;
        x -= kButtonGap;
    }

    // Over the window that had the keyboard, kept above it. Right after another box closed nobody has it yet (the
    // window it was given back to has not been told so): the box then stands over the program's window.
    SDL_Window* owner = SDL_GetKeyboardFocus();
    if (!owner) owner = ProgramWindow();
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
    if (owner) {
        int ox = 0, oy = 0, ow = 0, oh = 0;
        SDL_GetWindowPosition(owner, &ox, &oy);
        SDL_GetWindowSize(owner, &ow, &oh);
        x = ox + (ow - width) / 2;
        y = oy + (oh - height) / 2;
        if (usable.w > 0 && usable.h > 0) {
            // The lower bound is applied last, so a box larger than the usable area keeps its left
            // and top edges on the screen.
            x = std::max(usable.x, std::min(x, usable.x + usable.w - width));
            y = std::max(usable.y, std::min(y, usable.y + usable.h - height));
        }
    }
    box.window = SDL_CreateWindow(title ? title : "", x, y, width, height, SDL_WINDOW_SHOWN);
    if (!box.window) return -1;
    if (owner) SDL_SetWindowModalFor(box.window, owner);
    SDL_RaiseWindow(box.window);
    SDL_SetWindowInputFocus(box.window);
    // SDL's events carry this number; the loop compares it to tell the box's own input from that
    // of other windows.
    const Uint32 id = SDL_GetWindowID(box.window);
    Draw(box);

    // Input for other windows is dropped, as behind any modal box; their window events are given back afterwards.
    std::vector<SDL_Event> kept;
    // Must differ from every possible answer, the button indices and fallback, since the loop runs
    // for as long as answer holds it.
    constexpr int kNone = -3;
    int answer = kNone;
    while (answer == kNone) {
        SDL_Event e;
        if (!SDL_WaitEventTimeout(&e, 200)) continue;
        switch (e.type) {
        case SDL_QUIT:
            // A request to quit does not answer the box. It is held until the box is gone and then
            // left to the program's own loop.
            kept.push_back(e);
            break;
        case SDL_WINDOWEVENT:
            if (e.window.windowID != id) {
                // Held in a list and not pushed back at once: this loop would fetch it again
                // straight away and spin.
                kept.push_back(e);
            } else if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                answer = fallback;
            } else {
                // Any other event of the box's own window, such as being uncovered, repaints it
                // whole.
                Draw(box);
            }
            break;
        case SDL_KEYDOWN:
            if (e.key.windowID != id) break;
            switch (e.key.keysym.sym) {
            case SDLK_RETURN:
            case SDLK_KP_ENTER:
            case SDLK_SPACE:
                answer = box.focus;
                break;
            case SDLK_ESCAPE:
                answer = fallback;
                break;
            case SDLK_TAB:
            case SDLK_RIGHT:
            case SDLK_LEFT: {
                int n = (int)box.buttons.size();
                bool back = e.key.keysym.sym == SDLK_LEFT || (e.key.keysym.sym == SDLK_TAB && (e.key.keysym.mod & KMOD_SHIFT));
                // Stepping back adds n - 1 so that the sum never goes negative: with 3 buttons,
                // back from 0 is (0 + 2) % 3 = 2.
                box.focus = (box.focus + (back ? n - 1 : 1)) % n;
                Draw(box);
                break;
            }
            default:
                break;
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.windowID == id && e.button.button == SDL_BUTTON_LEFT) {
                box.pressed = ButtonAt(box.buttons, e.button.x, e.button.y);
                if (box.pressed >= 0) box.focus = box.pressed;
                Draw(box);
            }
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.windowID == id && e.button.button == SDL_BUTTON_LEFT) {
                // A click counts only when the left button is released over the same push button
                // it went down on; sliding off before letting go cancels it.
                if (box.pressed >= 0 && ButtonAt(box.buttons, e.button.x, e.button.y) == box.pressed) answer = box.pressed;
                box.pressed = -1;
                Draw(box);
            }
            break;
        default:
            break;
        }
    }
    SDL_DestroyWindow(box.window);
    // The keyboard goes back to the window that had it (without a window manager nobody else gives it back).
    if (owner) {
        SDL_RaiseWindow(owner);
        SDL_SetWindowInputFocus(owner);
    } else {
        GiveFocusBack();
    }
    // Pushed back only once the loop has ended, in the order they came, for the program's next
    // event loop.
    for (SDL_Event& e : kept) SDL_PushEvent(&e);
    return answer;
}


namespace {
// The report box: a text area with a scroll bar over a row of buttons.
constexpr int kReportW = 600, kReportH = 500, kAreaPad = 4, kBarW = 16, kLineStep = 3, kThumbMin = 20;
constexpr uint32_t kAreaPaper = 0xFFFFFF, kTrack = 0xE8E8E8, kThumb = 0xA0A0A0;

// State of one report box, in a window of fixed size. After the start scroll changes only through
// ScrollTo, which keeps it between 0 and MaxScroll; the drawing and the thumb rely on that range.
struct Report {
    SDL_Window* window = nullptr;
    SDL_Rect area{10, 10, kReportW - 20, kReportH - 58}; // the bordered text area, scroll bar inside it
    TextPicture text;
    std::vector<TextPicture> labels;
    std::vector<SDL_Rect> buttons;
    int focus = 0, pressed = -1;
    int scroll = 0;           // the text's first row shown
    int dragFrom = -1;        // the pointer's y where a thumb drag began, -1 when none
    int dragScroll = 0;       // the scroll then
    // Where the text goes: the area less a border of 1, the padding, and the bar on the right.
    // With the constants above that is 554 by 432.
    SDL_Rect Inner() const { return {area.x + 1 + kAreaPad, area.y + 1 + kAreaPad, area.w - 2 - 2 * kAreaPad - kBarW, area.h - 2 - 2 * kAreaPad}; }
    SDL_Rect Track() const { return {area.x + area.w - 1 - kBarW, area.y + 1, kBarW, area.h - 2}; }
    // 0 when the whole text fits, so that it cannot be scrolled at all.
    int MaxScroll() const { return std::max(0, text.height - Inner().h); }
    SDL_Rect Thumb() const {
        SDL_Rect t = Track();
        // The thumb's share of the track is the visible share of the text, but at least kThumbMin
        // so that it can still be grabbed: 4320 rows of text with 432 visible give 440 * 432 /
        // 4320 = 44. Text that fits gives a thumb as long as the track.
        int h = text.height > 0 ? std::max(kThumbMin, (int)((int64_t)t.h * Inner().h / std::max(text.height, Inner().h))) : t.h;
        h = std::min(h, t.h);
        int m = MaxScroll();
        // The thumb covers the free part of the track in proportion to the scroll: with a height
        // of 44 and a MaxScroll of 3888, a scroll of 1944 puts it 396 * 1944 / 3888 = 198 below
        // the top. The 64-bit product keeps long texts from overflowing.
        return {t.x + 2, t.y + (m > 0 ? (int)((int64_t)(t.h - h) * scroll / m) : 0), kBarW - 4, h};
    }
    void ScrollTo(int y) { scroll = std::max(0, std::min(y, MaxScroll())); }
    int Line() const { return text.lineHeight > 0 ? text.lineHeight : 16; }
    // One line less than the visible height, so that a line of the old page stays in view after
    // paging.
    int Page() const { return std::max(Line(), Inner().h - Line()); }
};

// Turns each "\r\n" and each lone "\r" into one "\n" before painting, so "a\r\nb\rc" becomes three
// lines. It calls g_painter unchecked; the caller must have made sure there is one.
bool PaintReport(const std::string& raw, int width, TextPicture* out) {
    std::string t;
    t.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r') {
            t += '\n';
            if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
        } else {
            t += raw[i];
        }
    }
    return g_painter(t, width, out);
}

void DrawReport(Report& r) {
    SDL_Surface* s = SDL_GetWindowSurface(r.window);
    if (!s) return;
    Fill(s, SDL_Rect{0, 0, s->w, s->h}, kPaper);
    Fill(s, r.area, kEdge);
    Fill(s, SDL_Rect{r.area.x + 1, r.area.y + 1, r.area.w - 2, r.area.h - 2}, kAreaPaper);
    const SDL_Rect in = r.Inner();
    // Both loops stop at the end of the visible area as well as of the picture; without the first
    // limit, long text would run over the border and the buttons.
    for (int y = 0; y < in.h && r.scroll + y < r.text.height; ++y) {
        const uint8_t* row = r.text.ink.data() + (size_t)(r.scroll + y) * r.text.width;
        for (int x = 0; x < in.w && x < r.text.width; ++x) {
            int a = row[x];
            if (a == 0) continue;
            int v = (255 * (255 - a) + 127) / 255; // black ink over white paper
            Fill(s, SDL_Rect{in.x + x, in.y + y, 1, 1}, (uint32_t)(v << 16 | v << 8 | v));
        }
    }
    Fill(s, r.Track(), kTrack);
    Fill(s, r.Thumb(), kThumb);
    DrawButtons(s, r.buttons, r.labels, r.focus, r.pressed);
    SDL_UpdateWindowSurface(r.window);
}
} // namespace

// Shows the text until press returns true for a button, and returns that button's index, or -1
// when the box could not be shown. press may change the text it is handed, and the box then shows
// the new one.
int DrawnReportBox(const char* title, const std::string& text, const std::vector<ReportButton>& buttons,
                   TReportPress press, void* context) {
    if (!g_painter || buttons.empty() || !SDL_WasInit(SDL_INIT_VIDEO)) return -1;
    Report r;
    if (!PaintReport(text, r.Inner().w, &r.text)) return -1;
    int left = r.area.x, right = r.area.x + r.area.w;
    const int y = kReportH - kBottom - kButtonH;
    // Sized up front because the positions are filled in by two later passes, one for each side.
    r.buttons.resize(buttons.size());
    for (size_t i = 0; i < buttons.size(); ++i) {
        TextPicture label;
        if (!g_painter(buttons[i].label, kReportW, &label)) return -1;
        int w = std::max(kButtonMinW, label.width + 24);
        r.labels.push_back(std::move(label));
        r.buttons[i] = SDL_Rect{0, y, w, kButtonH};
    }
    for (size_t i = 0; i < buttons.size(); ++i)
        if (!buttons[i].right) {
            r.buttons[i].x = left;
            left += r.buttons[i].w + kButtonGap;
        }
    // Walks backwards so that the last right-hand button touches the area's right edge and the
    // order is kept: two of 80 land at x 510 and 422. Testing before decrementing lets the
    // unsigned index end at 0.
    for (size_t i = buttons.size(); i-- > 0;)
        if (buttons[i].right) {
            right -= r.buttons[i].w;
            r.buttons[i].x = right;
            right -= kButtonGap;
        }

    SDL_Window* owner = SDL_GetKeyboardFocus();
    if (!owner) owner = ProgramWindow();
    int x = SDL_WINDOWPOS_CENTERED, wy = SDL_WINDOWPOS_CENTERED;
    SDL_Rect usable{0, 0, 0, 0};
    if (owner) {
        int ox = 0, oy = 0, ow = 0, oh = 0;
        SDL_GetWindowPosition(owner, &ox, &oy);
        SDL_GetWindowSize(owner, &ow, &oh);
        x = ox + (ow - kReportW) / 2;
        wy = oy + (oh - kReportH) / 2;
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
            x = std::max(usable.x, std::min(x, usable.x + usable.w - kReportW));
            wy = std::max(usable.y, std::min(wy, usable.y + usable.h - kReportH));
        }
    }
    r.window = SDL_CreateWindow(title ? title : "", x, wy, kReportW, kReportH, SDL_WINDOW_SHOWN);
    if (!r.window) return -1;
    if (owner) SDL_SetWindowModalFor(r.window, owner);
    SDL_RaiseWindow(r.window);
    SDL_SetWindowInputFocus(r.window);
    const Uint32 id = SDL_GetWindowID(r.window);
    DrawReport(r);

    std::vector<SDL_Event> kept;
    int answer = -1;
    // A copy that press may edit; the caller's text stays as it was.
    std::string current = text;
    auto PressCurrent = [&](int b) {
        std::string before = current;
        if (press(context, b, &current)) return true;
        if (current != before) {
            TextPicture repainted;
            // The new picture replaces the old one only if painting succeeds; otherwise the old
            // text stays on show.
            if (PaintReport(current, r.Inner().w, &repainted)) r.text = std::move(repainted);
            // A shorter text lowers MaxScroll, so the old scroll is brought back into range before
            // the next drawing.
            r.ScrollTo(r.scroll);
        }
        return false;
    };
    while (answer < 0) {
        SDL_Event e;
        if (!SDL_WaitEventTimeout(&e, 200)) continue;
        // The switch only notes which button was pressed; press itself is called after it, in one
        // place for keys and mouse.
        int pressedNow = -1;
        switch (e.type) {
        case SDL_QUIT:
            kept.push_back(e);
            break;
        case SDL_WINDOWEVENT:
            // Closing from the title bar is no answer: only the buttons end the box.
            if (e.window.windowID != id) kept.push_back(e);
            else if (e.window.event != SDL_WINDOWEVENT_CLOSE) DrawReport(r);
            break;
        case SDL_KEYDOWN:
            if (e.key.windowID != id) break;
            switch (e.key.keysym.sym) {
            case SDLK_RETURN:
            case SDLK_KP_ENTER:
            case SDLK_SPACE: pressedNow = r.focus; break;
            case SDLK_TAB: {
                int n = (int)r.buttons.size();
                r.focus = (r.focus + ((e.key.keysym.mod & KMOD_SHIFT) ? n - 1 : 1)) % n;
                break;
            }
            case SDLK_UP: r.ScrollTo(r.scroll - r.Line()); break;
            case SDLK_DOWN: r.ScrollTo(r.scroll + r.Line()); break;
            case SDLK_PAGEUP: r.ScrollTo(r.scroll - r.Page()); break;
            case SDLK_PAGEDOWN: r.ScrollTo(r.scroll + r.Page()); break;
            case SDLK_HOME: r.ScrollTo(0); break;
            case SDLK_END: r.ScrollTo(r.MaxScroll()); break;
            default: break;
            }
            DrawReport(r);
            break;
        case SDL_MOUSEWHEEL:
            if (e.wheel.windowID != id) break;
            // A positive wheel step scrolls towards the top, and a flipped wheel reverses the
            // sign. One step with lines of 16 moves 48 rows.
            r.ScrollTo(r.scroll - (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1) * e.wheel.y * kLineStep * r.Line());
            DrawReport(r);
            break;
        case SDL_MOUSEBUTTONDOWN: {
            if (e.button.windowID != id || e.button.button != SDL_BUTTON_LEFT) break;
            SDL_Point p{e.button.x, e.button.y};
            SDL_Rect track = r.Track(), thumb = r.Thumb();
            // The thumb lies inside the track, so it has to be tested first.
            if (SDL_PointInRect(&p, &thumb)) {
                r.dragFrom = p.y;
                r.dragScroll = r.scroll;
            } else if (SDL_PointInRect(&p, &track)) {
                // A click above or below the thumb moves one page towards the pointer.
                r.ScrollTo(r.scroll + (p.y < thumb.y ? -r.Page() : r.Page()));
            } else {
                r.pressed = ButtonAt(r.buttons, p.x, p.y);
                if (r.pressed >= 0) r.focus = r.pressed;
            }
            DrawReport(r);
            break;
        }
        case SDL_MOUSEMOTION:
            if (e.motion.windowID != id || r.dragFrom < 0) break;
            {
                SDL_Rect track = r.Track(), thumb = r.Thumb();
                int travel = track.h - thumb.h;
                // Worked out from where the drag began and not from the last motion, so rounding
                // does not build up. With 396 of travel and a MaxScroll of 3888, 10 pixels down
                // add 38880 / 396 = 98 rows. No travel means a thumb filling the track, which
                // would divide by zero.
                if (travel > 0) r.ScrollTo(r.dragScroll + (int)((int64_t)(e.motion.y - r.dragFrom) * r.MaxScroll() / travel));
            }
            DrawReport(r);
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.windowID != id || e.button.button != SDL_BUTTON_LEFT) break;
            if (r.pressed >= 0 && ButtonAt(r.buttons, e.button.x, e.button.y) == r.pressed) pressedNow = r.pressed;
            r.pressed = -1;
            // Releasing the left button ends a drag wherever the pointer is within the window.
            r.dragFrom = -1;
            DrawReport(r);
            break;
        default:
            break;
        }
        // By now the button has been redrawn as released, so it does not look held down while
        // press runs. If press returns false the box stays open and is drawn again with whatever
        // text it left.
        if (pressedNow >= 0 && PressCurrent(pressedNow)) answer = pressedNow;
        else if (pressedNow >= 0) DrawReport(r);
    }
    SDL_DestroyWindow(r.window);
    if (owner) {
        SDL_RaiseWindow(owner);
        SDL_SetWindowInputFocus(owner);
    } else {
        GiveFocusBack();
    }
    for (SDL_Event& e : kept) SDL_PushEvent(&e);
    return answer;
}

} // namespace pwin
