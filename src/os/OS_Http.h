// One HTTP transfer over libcurl, run on the calling (worker) thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Platform_Http {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct Transfer {
    std::string url;
    std::string method = "GET";       // GET, POST or any other token
    std::vector<std::string> headers; // "Name: value" lines, already checked
    const void* body = nullptr;
    size_t bodyLength = 0;
    std::string userAgent;
    void* context = nullptr;
    // The final response's status line and headers have arrived (redirects are followed first). contentLength is
    // -1 when the server gave none.
    void (*onHeaders)(void* ctx, int status, int64_t contentLength, const HeaderList& headers) = nullptr;
    // A piece of the body; false ends the transfer with an error.
    bool (*onData)(void* ctx, const void* data, size_t n) = nullptr;
    // Polled during the transfer; true ends it.
    bool (*shouldStop)(void* ctx) = nullptr;
    // A transfer that moves no byte for this many seconds (a silent server included) ends with an error.
    int stallSeconds = 30;
};

// Loads the HTTP library (libcurl, loaded on first use rather than at program start); the empty text once it is
// there, otherwise why it cannot be used. Later calls give the first call's answer.
std::string Load();

// Runs the transfer (loading the library first); the empty text on success, otherwise what went wrong. *httpStatus receives the final
// response's status code (unchanged when no response arrived).
std::string Perform(const Transfer& t, int* httpStatus);

// True when the text may be sent as a header name (a token) or value (no line breaks, no other control
// characters except tab).
bool IsHeaderName(const std::string& s);
bool IsHeaderValue(const std::string& s);
bool IsMethod(const std::string& s);

} // namespace Platform_Http
