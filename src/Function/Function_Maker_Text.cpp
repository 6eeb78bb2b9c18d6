// Base64, MD5 and SHA-1 of texts and files, and opening URLs with the desktop's handler.
#include "Function/Function_Maker_Internal.h"
#include "Base/Base_Common.h"
#include "Support/LoadSave.h"
#include "IO/IO_Services.h"
#include "Platform/MemoryManager.h"
#include "Support/Support_Digest.h"
#include "Support/Support_UTF8.h"
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

namespace maker {
namespace {

// The text of argument 0 with its byte length (a number becomes its text).
const char* ArgText(int argc, QNValue* args, size_t* length) {
    const char* t = Text(argc, args, 0);
    *length = std::strlen(t);
    return t;
}

MAKER_FN(F_base64_encode) {
    size_t n;
    const char* t = ArgText(argc, args, &n);
    // Four characters for every three bytes: a text past the longest one the runtime makes is refused.
    if ((n + 2) / 3 * 4 > QN_MAX_STRING_BYTES) {
        VM_Error("base64_encode :: the result would be longer than %d bytes", (int)QN_MAX_STRING_BYTES);
        SetText(result, "");
        return;
    }
    std::vector<char> out(n / 3 * 4 + 8, 0);
    Base64_Encode(t, n, out.data());
    SetText(result, out.data());
}

MAKER_FN(F_base64_decode) {
    size_t n;
    const char* t = ArgText(argc, args, &n);
    int capacity = (int)(n * 3 / 4) + 4;
    std::vector<char> out((size_t)capacity, 0);
    Base64_Decode(t, capacity, out.data(), true);
    out.back() = 0;
    SetText(result, out.data());
}

// 16-bit units, little-endian, one per decoded character.
std::vector<uint8_t> Utf16Units(const char* text) {
    std::vector<uint8_t> units;
    const char* p = text;
    while (*p) {
        uint16_t c = UTF8_DecodeChar(&p);
        units.push_back((uint8_t)(c & 0xFF));
        units.push_back((uint8_t)(c >> 8));
    }
    return units;
}

void Md5Hex(QNValue& result, const void* bytes, size_t n) {
    MD5Context ctx;
    MD5_Init(&ctx);
    MD5_Update(&ctx, bytes, n);
    MD5_Final(&ctx);
    char hex[33];
    MD5_DigestToHex(&ctx, hex);
    SetText(result, hex);
}
void Sha1Hex(QNValue& result, const void* bytes, size_t n) {
    SHA1Context ctx;
    SHA1_Init(&ctx);
    SHA1_Update(&ctx, bytes, n);
    SHA1_Final(&ctx);
    char hex[41];
    SHA1_DigestToHex(&ctx, hex);
    SetText(result, hex);
}

MAKER_FN(F_md5_string_utf8) {
    size_t n;
    const char* t = ArgText(argc, args, &n);
    Md5Hex(result, t, n);
}
MAKER_FN(F_md5_string_unicode) {
    size_t n;
    std::vector<uint8_t> u = Utf16Units(ArgText(argc, args, &n));
    Md5Hex(result, u.data(), u.size());
}
MAKER_FN(F_sha1_string_utf8) {
    size_t n;
    const char* t = ArgText(argc, args, &n);
    Sha1Hex(result, t, n);
}
MAKER_FN(F_sha1_string_unicode) {
    size_t n;
    std::vector<uint8_t> u = Utf16Units(ArgText(argc, args, &n));
    Sha1Hex(result, u.data(), u.size());
}

// Feeds a file of the sandbox to a digest: a save-area file streamed in pieces of 2048 bytes, a file beside the
// program whole. False when the file is in neither place or cannot be read.
template <class Feed> bool DigestFile(const char* name, Feed feed) {
    if (LoadSave_SaveFileExists(name)) {
        std::string path = LoadSave_MapSavePath(name);
        FILE* f = path.empty() ? nullptr : LoadSave_OpenFileUtf8(path.c_str(), "rb");
        if (!f) return false;
        uint8_t chunk[2048];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) feed(chunk, got);
        std::fclose(f);
        return true;
    }
    if (!LoadSave_BundleFileExists(name)) return false;
    size_t size = 0;
    uint8_t* data = LoadSave_ReadBundleFile(name, &size);
    if (!data) return false;
    feed(data, size);
    MEM_FREE(data);
    return true;
}

MAKER_FN(F_md5_file) {
    MD5Context ctx;
    MD5_Init(&ctx);
    if (!DigestFile(Text(argc, args, 0), [&](const void* b, size_t n) { MD5_Update(&ctx, b, n); })) {
        SetText(result, "");
        return;
    }
    MD5_Final(&ctx);
    char hex[33];
    MD5_DigestToHex(&ctx, hex);
    SetText(result, hex);
}
MAKER_FN(F_sha1_file) {
    SHA1Context ctx;
    SHA1_Init(&ctx);
    if (!DigestFile(Text(argc, args, 0), [&](const void* b, size_t n) { SHA1_Update(&ctx, b, n); })) {
        SetText(result, "");
        return;
    }
    SHA1_Final(&ctx);
    char hex[41];
    SHA1_DigestToHex(&ctx, hex);
    SetText(result, hex);
}

// ---- URLs ----

// An absolute path as the path of a file URL: bytes other than letters, digits, '/' and "-._~" percent-encoded,
// so that a '%', '#', '?' or blank in a file name reaches the handler as part of the name.
std::string FileUrlPath(const std::string& path) {
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') out += (char)c;
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

void OpenUrl(QNValue& result, int argc, QNValue* args, int expected) {
    SetReal(result, 0);
    if (argc != expected) {
        Error("Illegal argument count");
        return;
    }
    if (!IsString(args[0])) {
        Error("Illegal argument type");
        return;
    }
    const char* text = QNValue_GetCString(&args[0]);
    if (!text) text = "";
    const char* colon = std::strchr(text, ':');
    if (!colon || colon == text + 1) {
        // A local file: a saved one, else one beside the program.
        std::string path;
        if (LoadSave_SaveFileExists(text)) path = LoadSave_MapSavePath(text);
        else if (LoadSave_BundleFileExists(text)) path = LoadSave_MapBundlePath(text);
        else {
            Error("Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or "
                  "included file.");
            return;
        }
        if (!path.empty()) {
            std::string url = "file://" + FileUrlPath(LoadSave_FullName(path.c_str()));
            SetReal(result, OpenURL(url.c_str()));
            return;
        }
    }
    if (Text_StartsWithNoCase(text, "file:/")) {
        Error("file URI protocol not support.");
        return;
    }
    SetReal(result, OpenURL(text));
}
MAKER_FN(F_url_open) { OpenUrl(result, argc, args, 1); }
MAKER_FN(F_url_open_ext) { OpenUrl(result, argc, args, 2); }
MAKER_FN(F_url_open_full) { OpenUrl(result, argc, args, 3); }
MAKER_FN(F_url_get_domain) { SetText(result, "localhost"); }
} // namespace

void RegisterUrls() {
    Code_Function_Register("Quon_OpenURL", F_url_open, 1);
    Code_Function_Register("Quon_OpenURL_ext", F_url_open_ext, 2);
    Code_Function_Register("Quon_OpenURL_full", F_url_open_full, 3);
    Code_Function_Register("url_open", F_url_open, 1);
    Code_Function_Register("url_open_ext", F_url_open_ext, 2);
    Code_Function_Register("url_open_full", F_url_open_full, 3);
    Code_Function_Register("url_get_domain", F_url_get_domain, 1);
}

void RegisterEncodings() {
    Code_Function_Register("base64_encode", F_base64_encode, 1);
    Code_Function_Register("base64_decode", F_base64_decode, 1);
    Code_Function_Register("md5_string_utf8", F_md5_string_utf8, 1);
    Code_Function_Register("md5_string_unicode", F_md5_string_unicode, 1);
    Code_Function_Register("md5_file", F_md5_file, 1);
    Code_Function_Register("sha1_string_utf8", F_sha1_string_utf8, 1);
    Code_Function_Register("sha1_string_unicode", F_sha1_string_unicode, 1);
    Code_Function_Register("sha1_file", F_sha1_file, 1);
}
} // namespace maker
