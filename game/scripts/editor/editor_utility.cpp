// Utility scripts: hexadecimal text of numbers and colours (six digits, red first), a comparison of two grids and
// a debug print. Bit operations work on the value truncated to a 64-bit integer, as the language's do.
#include "../Scripts.h"

// dec_to_hex(n): two upper-case hexadecimal digits per byte, from the most significant non-zero byte down.
KXL_SCRIPT(dec_to_hex) {
    kxl::Value n = kxl::Arg(argc, args, 0);
    frame.Line(1);
    kxl::Value digits = "0123456789ABCDEF";
    kxl::Value text = "";                                                           // var text = "";
    if (!kxl::Truth(n)) text = "00";                                                // if (!n) text = "00";
    frame.Line(3);
    while (kxl::Truth(n)) {
        frame.Line(4);
        kxl::Value byte = n & 255;                                                  // var byte = n & 255;
        text = kxl::Call(self, other, KXL_BUILTIN(string_char_at), digits, kxl::Div(byte, 16) + 1) +
               kxl::Call(self, other, KXL_BUILTIN(string_char_at), digits, kxl::Mod(byte, 16) + 1) + text;
        frame.Line(6);
        n = n >> 8;                                                                 // n = n >> 8;
    }
    frame.Line(8);
    return kxl::Return(result, text);
}

// hex_to_dec(s): the value of the first six hexadecimal digits of s, either case.
KXL_SCRIPT(hex_to_dec) {
    kxl::Value s = kxl::Arg(argc, args, 0);
    frame.Line(1);
    s = kxl::Call(self, other, KXL_BUILTIN(string_upper),
                  kxl::Call(self, other, KXL_BUILTIN(string_copy), s, 1,
                            kxl::Call(self, other, KXL_BUILTIN(min), 6, kxl::Call(self, other, KXL_BUILTIN(string_length), s))));
    frame.Line(2);
    kxl::Value value = 0;                                                           // var value = 0;
    frame.Line(3);
    for (kxl::Value i = 1; kxl::Le(i, kxl::Call(self, other, KXL_BUILTIN(string_length), s)); i = i + 1) {
        frame.Line(4);
        kxl::Value digit = kxl::Call(self, other, KXL_BUILTIN(string_pos), kxl::Call(self, other, KXL_BUILTIN(string_char_at), s, i),
                                     "0123456789ABCDEF") - 1;
        value = (value << 4) | digit;                                               // value = (value << 4) | digit;
    }
    frame.Line(6);
    return kxl::Return(result, value);
}

// color_to_hex(colour): the six-digit text of a colour, red first.
KXL_SCRIPT(color_to_hex) {
    kxl::Value colour = kxl::Arg(argc, args, 0);
    frame.Line(1);
    if (kxl::Eq(colour, 0)) return kxl::Return(result, "000000");
    frame.Line(2);
    kxl::Value rgb = ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
    frame.Line(3);
    kxl::Value text = kxl::Script(self, other, kxl_Script_dec_to_hex, rgb);
    frame.Line(4);
    while (kxl::Lt(kxl::Call(self, other, KXL_BUILTIN(string_length), text), 6))
        text = kxl::Call(self, other, KXL_BUILTIN(string_insert), "0", text, 1);
    frame.Line(6);
    return kxl::Return(result, text);
}

// hex_to_color(s): the colour of a six-digit text, red first.
KXL_SCRIPT(hex_to_color) {
    kxl::Value s = kxl::Arg(argc, args, 0);
    frame.Line(1);
    kxl::Value value = kxl::Script(self, other, kxl_Script_hex_to_dec, s);
    frame.Line(2);
    return kxl::Return(result, ((value & 0xFF) << 16) | (value & 0xFF00) | ((value >> 16) & 0xFF));
}

// ds_grid_compare(a, b): 1 when every cell of the two grids is equal.
KXL_SCRIPT(ds_grid_compare) {
    kxl::Value a = kxl::Arg(argc, args, 0), b = kxl::Arg(argc, args, 1);
    frame.Line(1);
    for (kxl::Value i = 0; kxl::Lt(i, kxl::Call(self, other, KXL_BUILTIN(ds_grid_width), a)); i = i + 1) {
        for (kxl::Value j = 0; kxl::Lt(j, kxl::Call(self, other, KXL_BUILTIN(ds_grid_height), b)); j = j + 1) {
            frame.Line(3);
            if (kxl::Ne(kxl::Call(self, other, KXL_BUILTIN(ds_grid_get), a, i, j), kxl::Call(self, other, KXL_BUILTIN(ds_grid_get), b, i, j)))
                return kxl::Return(result, 0);
        }
    }
    frame.Line(6);
    return kxl::Return(result, 1);
}

// print(...): the arguments' texts separated by ", " as one debug message.
KXL_SCRIPT(print) {
    frame.Line(1);
    kxl::Value text = "";
    frame.Line(2);
    for (int i = 0; i < argc; ++i) {
        frame.Line(3);
        text = text + kxl::Call(self, other, KXL_BUILTIN(string), kxl::Arg(argc, args, i));
        if (i < argc - 1) text = text + kxl::Value(", ");
    }
    frame.Line(6);
    kxl::Call(self, other, KXL_BUILTIN(show_debug_message), text);
    return result;
}
