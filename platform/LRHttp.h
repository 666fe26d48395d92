// HTTP and HTTPS download into memory over QtNetwork, bounded in size and time, with an
// optional proxy. Usable from any thread that is not running another event loop call.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lr::platform {

struct THttpOptions {
    std::string ProxyAddress;   // "host:port" (port 8080 when missing); empty: no proxy
    std::string ProxyUser;
    std::string ProxyPassword;  // used for the connection only: never logged nor put in errors
    int64_t MaxSize = int64_t(256) * 1024 * 1024;
    int TimeoutMs = 60000;      // without any data arriving
};

// Called while data arrives (total -1 when unknown); returning false aborts the download.
using THttpProgress = std::function<bool(int64_t received, int64_t total)>;

// Whether the name starts with "http://" or "https://" (any case).
bool IsHttpUrl(const std::string& url);

// Downloads the whole resource. False with a short reason on any failure: bad URL, other
// scheme, network error, HTTP status other than 2xx, larger than MaxSize, time-out, abort.
bool HttpFetch(const std::string& url, const THttpOptions& options, std::vector<uint8_t>& data,
               std::string& error, const THttpProgress& progress = {});

}  // namespace lr::platform
