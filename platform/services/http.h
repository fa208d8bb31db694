#pragma once
// The board's way to the network: one request out, one answer back later. The desktop sends
// on a worker thread (curl_http.h); the browser build answers from its own event loop. Either
// way the answer may come on any thread, and the caller takes it over to the main thread.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rd {

/// One HTTP request; `url` is whole (scheme, host, path, query).
struct HttpRequest {
  /// "GET", "POST" or "PUT".
  std::string method = "GET";
  /// Where it goes, query included.
  std::string url;
  /// Header lines without line ends ("Authorization: Bearer …"); never logged.
  std::vector<std::string> headers;
  /// JSON body; empty for GET.
  std::string body;
};

/// The answer to a request. `status` 0 means no answer came (no connection, timeout, a body
/// too large to be a board's), with `error` saying what happened.
struct HttpResponse {
  /// The HTTP status; 0 when no answer came.
  int status = 0;
  /// The answer's body as received.
  std::string body;
  /// Seconds from a Retry-After header; 0 when there was none.
  int retryAfter = 0;
  /// What went wrong when `status` is 0, in one line.
  std::string error;
};

/// Sends requests without blocking the caller.
class HttpTransport {
 public:
  /// Called once with the answer.
  using Done = std::function<void(HttpResponse)>;
  /// Stops the transport; a transfer under way gives up and its `done` may never run.
  virtual ~HttpTransport() = default;
  /// Starts `request`; `done` runs once with the answer, on whatever thread the transport
  /// uses, and possibly before Send returns.
  virtual void Send(HttpRequest request, Done done) = 0;
};

/// The transport of this build (libcurl on a worker thread on the desktop); null when the
/// build has none.
std::unique_ptr<HttpTransport> MakeDefaultHttpTransport();

}  // namespace rd
