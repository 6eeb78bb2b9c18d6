// The label: its defaults and its drawing (a label takes no input).
#include "../../scripts/VyrUI/VyrUI_widget.h"

// Sets a label's defaults and draws its text at (dx, dy) in user event 0. The drawing reads the
// instance variables afresh, so a changed text, font or colour shows the next time the label is
// drawn. It sets the shared font, alignment and colour without putting the old ones back.
KXL_EVENT(obj_VyrUI_label, Create, 0) {
    frame.Line(1);
    kxl::Var(self, KXL_INSTANCE(dx)) = 0;
    kxl::Var(self, KXL_INSTANCE(dy)) = 0;
    kxl::Var(self, KXL_INSTANCE(text)) = kxl::Value("");
    kxl::Var(self, KXL_INSTANCE(font)) = KXL_FONT(fnt_VyrUI_ss_8);
    kxl::Var(self, KXL_INSTANCE(font_color_enabled)) = 0;
    kxl::Var(self, KXL_INSTANCE(font_color_disabled)) = kxl::Call(self, other, KXL_BUILTIN(make_colour_rgb), 175, 175, 175);
    kxl::Var(self, KXL_INSTANCE(font_halign)) = 0;
    kxl::Var(self, KXL_INSTANCE(font_valign)) = 0;
    kxl::Var(self, KXL_INSTANCE(frame)) = -1;
    kxl::Var(self, KXL_INSTANCE(enabled)) = 1;
    kxl::Var(self, KXL_INSTANCE(vis)) = 1;
    kxl::Var(self, KXL_INSTANCE(zorder)) = 0;
}

// User event 0: the text about its anchor; an empty text leaves the drawing state alone.
KXL_EVENT(obj_VyrUI_label, Other, 10) {
    frame.Line(1);
    if (!kxl::Truth(kxl::Var(self, KXL_INSTANCE(vis)))) return;
    kxl::Value text = kxl::Var(self, KXL_INSTANCE(text));
    // The kind is tested first, so a number is not compared with a string: a text holding 0 is
    // drawn, while "" returns here.
    if (text.Kind() == VALUE_STRING && kxl::Eq(text, "")) return;
    frame.Line(3);
    kxl::Call(self, other, KXL_BUILTIN(draw_set_font), kxl::Var(self, KXL_INSTANCE(font)));
    kxl::Call(self, other, KXL_BUILTIN(draw_set_halign), kxl::Var(self, KXL_INSTANCE(font_halign)));
    kxl::Call(self, other, KXL_BUILTIN(draw_set_valign), kxl::Var(self, KXL_INSTANCE(font_valign)));
    bool enabled = kxl::Truth(kxl::Var(self, KXL_INSTANCE(enabled)));
    // The colour is the one look that depends on enabled; a disabled label keeps its place and
    // font.
    kxl::Call(self, other, KXL_BUILTIN(draw_set_colour),
              enabled ? kxl::Var(self, KXL_INSTANCE(font_color_enabled)) : kxl::Var(self, KXL_INSTANCE(font_color_disabled)));
    frame.Line(5);
    kxl::Call(self, other, KXL_BUILTIN(draw_text), kxl::Var(self, KXL_INSTANCE(dx)), kxl::Var(self, KXL_INSTANCE(dy)), text);
}
