#include "os/OS_Http.h"
#include <algorithm>
#include <cstring>
#include <curl/curl.h>
#include <mutex>

namespace Platform_Http {
namespace {
std::once_flag g_init;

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
        curl_easy_getinfo(st->curl, CURLINFO_RESPONSE_CODE, &code);
        bool followed = false;
        if (code >= 300 && code < 400) {
            char* location = nullptr;
            curl_easy_getinfo(st->curl, CURLINFO_REDIRECT_URL, &location);
            followed = location != nullptr;
        }
        if (code >= 200 && !followed && !st->delivered) {
            st->delivered = true;
            curl_off_t cl = -1;
            curl_easy_getinfo(st->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &cl);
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

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* st = static_cast<State*>(user);
    return (st->t->shouldStop && st->t->shouldStop(st->t->context)) ? 1 : 0;
}
} // namespace

bool IsHeaderName(const std::string& s) {
    if (s.empty()) return false;
    for (unsigned char c : s)
        if (c <= 32 || c >= 127 || std::strchr("()<>@,;:\\\"/[]?={}", c)) return false;
    return true;
}

bool IsHeaderValue(const std::string& s) {
    for (unsigned char c : s)
        if ((c < 32 && c != '\t') || c == 127) return false;
    return true;
}

bool IsMethod(const std::string& s) { return IsHeaderName(s); }

std::string Perform(const Transfer& t, int* httpStatus) {
    std::call_once(g_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* c = curl_easy_init();
    if (!c) return "curl: cannot start a transfer";
    State st{&t, {}, false, c};
    char err[CURL_ERROR_SIZE] = {};
    curl_slist* list = nullptr;
    for (const std::string& h : t.headers) list = curl_slist_append(list, h.c_str());
    list = curl_slist_append(list, "Expect:");

    curl_easy_setopt(c, CURLOPT_URL, t.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, (long)std::max(1, t.stallSeconds));
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, err);
    curl_easy_setopt(c, CURLOPT_USERAGENT, t.userAgent.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, HeaderLine);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &st);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, BodyData);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &st);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &st);

    if (t.bodyLength > 0 || t.method == "POST") {
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t)t.bodyLength);
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, t.bodyLength ? t.body : "");
        if (t.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, t.method.c_str());
    } else if (t.method == "HEAD") {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else if (t.method != "GET") {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, t.method.c_str());
    }

    CURLcode rc = curl_easy_perform(c);
    long code = 0;
    if (curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code > 0) *httpStatus = (int)code;
    std::string result;
    if (rc != CURLE_OK) result = std::string("curl: ") + (err[0] ? err : curl_easy_strerror(rc));
    curl_slist_free_all(list);
    curl_easy_cleanup(c);
    return result;
}

} // namespace Platform_Http
