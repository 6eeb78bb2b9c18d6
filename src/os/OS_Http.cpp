/*
 * Runs blocking HTTP transfers through a libcurl that is opened at run time and called through a
 * table of function pointers. Perform first makes sure the library is loaded, then sets up one
 * curl handle per call and hands curl a State on its own stack. While the transfer runs, curl
 * calls back with header lines, body bytes and progress, and these are passed on to the callbacks
 * in the caller's Transfer. Failures come back as text, and an empty string means success.
 * Separate checks tell whether a string can serve as a header name, header value or method.
 */
#include "os/OS_Http.h"
#include <algorithm>
#include <cstring>
#include <curl/curl.h>
#include <dlfcn.h>
#include <mutex>

namespace Platform_Http {
namespace {
// libcurl and the two dozen libraries it needs are loaded on the first transfer, not at program start: most games
// never make a request, and linking them all costs every start a noticeable time.
constexpr const char* kLibraryName = "libcurl.so.4";

// The types must match curl's own declarations exactly, because dlsym returns untyped addresses
// and the compiler cannot check them.
struct Api {
    CURLcode (*globalInit)(long);
    CURL* (*easyInit)();
    CURLcode (*setopt)(CURL*, CURLoption, ...);
    CURLcode (*getinfo)(CURL*, CURLINFO, ...);
    CURLcode (*perform)(CURL*);
    void (*cleanup)(CURL*);
    const char* (*strerror)(CURLcode);
    curl_slist* (*slistAppend)(curl_slist*, const char*);
    void (*slistFreeAll)(curl_slist*);
};

// g_api and g_loadError are written only inside the call_once on this flag, so later readers need
// no lock.
std::once_flag g_load;
Api g_api{};
std::string g_loadError; // empty once the library is loaded

template <typename F> bool Find(void* lib, const char* name, F* out) {
    *out = reinterpret_cast<F>(dlsym(lib, name));
    if (!*out) g_loadError = std::string("the HTTP library ") + kLibraryName + " lacks " + name;
    return *out != nullptr;
}

void LoadLibrary() {
    // RTLD_NOW resolves every symbol here, so an incomplete library fails at load and not in the
    // middle of a transfer. RTLD_LOCAL keeps its symbols out of later lookups by other libraries.
    void* lib = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        // dlerror clears its message when read, so it is called once and the result kept.
        const char* why = dlerror();
        g_loadError = std::string("the HTTP library ") + kLibraryName + " cannot be loaded (" +
                      (why ? why : "not found") + "); install libcurl to make requests";
        return;
    }
    Api a{};
    // The chain stops at the first missing function, so the error text names that one.
    if (!Find(lib, "curl_global_init", &a.globalInit) || !Find(lib, "curl_easy_init", &a.easyInit) ||
        !Find(lib, "curl_easy_setopt", &a.setopt) || !Find(lib, "curl_easy_getinfo", &a.getinfo) ||
        !Find(lib, "curl_easy_perform", &a.perform) || !Find(lib, "curl_easy_cleanup", &a.cleanup) ||
        !Find(lib, "curl_easy_strerror", &a.strerror) || !Find(lib, "curl_slist_append", &a.slistAppend) ||
        !Find(lib, "curl_slist_free_all", &a.slistFreeAll)) {
        dlclose(lib);
        return;
    }
    if (a.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        g_loadError = std::string("the HTTP library ") + kLibraryName + " failed to start";
        return; // kept loaded: a library that started its own threads is not unloaded under them
    }
    // The table is published only when it is complete and curl has started; after a failure its
    // pointers stay null and Load returns the reason.
    g_api = a;
    g_loadError.clear();
}

struct State {
    const Transfer* t;
    HeaderList headers;
    bool delivered = false;
    CURL* curl;
};

// Status lines start a new header block (redirects and interim responses each have one); the blank line ends
// it, and the block of a response that is not followed further is the one reported.
size_t HeaderLine(char* data, size_t size, size_t n, void* user) {
    auto* st = static_cast<State*>(user);
    size_t len = size * n;
    std::string line(data, len);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.compare(0, 5, "HTTP/") == 0) {
        st->headers.clear();
        return len;
    }
    if (line.empty()) {
        long code = 0;
        g_api.getinfo(st->curl, CURLINFO_RESPONSE_CODE, &code);
        bool followed = false;
        if (code >= 300 && code < 400) {
            char* location = nullptr;
            g_api.getinfo(st->curl, CURLINFO_REDIRECT_URL, &location);
            followed = location != nullptr;
        }
        // An interim block such as 100 fails the first test and leaves delivered false, so a later
        // block can still be reported. Once set, the flag holds onHeaders to one call per
        // transfer.
        if (code >= 200 && !followed && !st->delivered) {
            st->delivered = true;
            // The length stays -1 when the response does not state one.
            curl_off_t cl = -1;
            g_api.getinfo(st->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &cl);
            if (st->t->onHeaders) st->t->onHeaders(st->t->context, (int)code, (int64_t)cl, st->headers);
        }
        return len;
    }
    size_t colon = line.find(": ");
    if (colon != std::string::npos) st->headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
    return len;
}

size_t BodyData(char* data, size_t size, size_t n, void* user) {
    auto* st = static_cast<State*>(user);
    size_t len = size * n;
    if (st->t->onData && !st->t->onData(st->t->context, data, len)) return 0; // aborts with a write error
    return len;
}

// curl calls this regularly, even while no data moves, so a stalled transfer can also be stopped.
// A nonzero result makes perform end with an error.
int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* st = static_cast<State*>(user);
    return (st->t->shouldStop && st->t->shouldStop(st->t->context)) ? 1 : 0;
}
} // namespace

bool IsHeaderName(const std::string& s) {
    if (s.empty()) return false;
    // Control characters, spaces, bytes from 127 up and the separators are refused: "X-Id" passes,
    // "X Id" does not. The zero byte is caught by the first test, which matters because strchr
    // would find it as the terminator.
    for (unsigned char c : s)
        if (c <= 32 || c >= 127 || std::strchr("()<>@,;:\\\"/[]?={}", c)) return false;
    return true;
}

// Refusing line breaks keeps a value on its own header line. Tabs, bytes from 128 up and an empty
// value are accepted.
bool IsHeaderValue(const std::string& s) {
    for (unsigned char c : s)
        if ((c < 32 && c != '\t') || c == 127) return false;
    return true;
}

bool IsMethod(const std::string& s) { return IsHeaderName(s); }

// The load is tried once per process, so a failure is remembered and the same text is returned on
// each later call.
std::string Load() {
    std::call_once(g_load, LoadLibrary);
    return g_loadError;
}

// An HTTP error status such as 404 is still a success here: the result is empty and the status
// goes to httpStatus.
std::string Perform(const Transfer& t, int* httpStatus) {
    std::string missing = Load();
    if (!missing.empty()) return missing;
    CURL* c = g_api.easyInit();
    if (!c) return "curl: cannot start a transfer";
    State st{&t, {}, false, c};
    char err[CURL_ERROR_SIZE] = {};
    curl_slist* list = nullptr;
    for (const std::string& h : t.headers) list = g_api.slistAppend(list, h.c_str());
    // A name with no value removes the header curl would add by itself, so a large body is sent
    // without first waiting for a 100 response.
    list = g_api.slistAppend(list, "Expect:");

    g_api.setopt(c, CURLOPT_URL, t.url.c_str());
    g_api.setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    g_api.setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // setopt is variadic and converts nothing, so numeric options need a real long, hence the L
    // suffixes and the casts.
    g_api.setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    g_api.setopt(c, CURLOPT_MAXREDIRS, 10L);
    // Keeps curl from using signals for its timeouts, which would disturb a program with several
    // threads.
    g_api.setopt(c, CURLOPT_NOSIGNAL, 1L);
    g_api.setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    // A transfer under 1 byte per second for stallSeconds is given up. The time is at least 1,
    // since 0 would switch the check off. No total limit is set, so a slow but moving download may
    // run on.
    g_api.setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    g_api.setopt(c, CURLOPT_LOW_SPEED_TIME, (long)std::max(1, t.stallSeconds));
    g_api.setopt(c, CURLOPT_ERRORBUFFER, err);
    g_api.setopt(c, CURLOPT_USERAGENT, t.userAgent.c_str());
    g_api.setopt(c, CURLOPT_HTTPHEADER, list);
    g_api.setopt(c, CURLOPT_HEADERFUNCTION, HeaderLine);
    g_api.setopt(c, CURLOPT_HEADERDATA, &st);
    g_api.setopt(c, CURLOPT_WRITEFUNCTION, BodyData);
    g_api.setopt(c, CURLOPT_WRITEDATA, &st);
    // curl calls the progress function only when this is 0.
    g_api.setopt(c, CURLOPT_NOPROGRESS, 0L);
    g_api.setopt(c, CURLOPT_XFERINFOFUNCTION, Progress);
    g_api.setopt(c, CURLOPT_XFERINFODATA, &st);

    if (t.bodyLength > 0 || t.method == "POST") {
        // The explicit size lets the body contain zero bytes. curl does not copy the body, so it
        // must stay valid until perform returns.
        g_api.setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t)t.bodyLength);
        g_api.setopt(c, CURLOPT_POSTFIELDS, t.bodyLength ? t.body : "");
        // Only the method word changes: a PUT with 10 bytes is set up as a POST and sent under the
        // name PUT.
        if (t.method != "POST") g_api.setopt(c, CURLOPT_CUSTOMREQUEST, t.method.c_str());
    } else if (t.method == "HEAD") {
        // Tells curl to expect no body; changing only the method word would leave it waiting for
        // one.
        g_api.setopt(c, CURLOPT_NOBODY, 1L);
    } else if (t.method != "GET") {
        g_api.setopt(c, CURLOPT_CUSTOMREQUEST, t.method.c_str());
    }

    CURLcode rc = g_api.perform(c);
    long code = 0;
    // The status is stored even when the transfer failed after the response began. Without any
    // response the caller's value is left as it was.
    if (g_api.getinfo(c, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code > 0) *httpStatus = (int)code;
    std::string result;
    if (rc != CURLE_OK) result = std::string("curl: ") + (err[0] ? err : g_api.strerror(rc));
    // curl uses the header list without copying it, so it is freed only after perform.
    g_api.slistFreeAll(list);
    g_api.cleanup(c);
    return result;
}

} // namespace Platform_Http
