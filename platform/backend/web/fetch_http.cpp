// The browser's HTTP transport: fetch(), answered from the page's event loop, so `done`
// runs on the main thread between frames. The board must allow the page's origin (CORS).
#include <emscripten.h>

#include <cstdlib>
#include <map>
#include <string>

#include "platform/services/http.h"

namespace rd {

namespace {

std::map<int, HttpTransport::Done>& Pending() {
  static std::map<int, HttpTransport::Done> pending;
  return pending;
}

// Header lines joined by "\n"; an answer bigger than a board's is cut off as no answer.
// The formatter leaves the JavaScript bodies alone: it would split their === and !==.
// clang-format off
EM_JS(void, web_fetch, (int id, const char* method, const char* url, const char* headers, const char* body), {
  var init = { method: UTF8ToString(method), headers: {}, credentials: "omit", redirect: "error" };
  UTF8ToString(headers).split("\n").forEach(function (line) {
    var at = line.indexOf(":");
    if (at > 0) init.headers[line.slice(0, at).trim()] = line.slice(at + 1).trim();
  });
  if (init.method !== "GET") init.body = UTF8ToString(body);
  var controller = typeof AbortController === "function" ? new AbortController() : null;
  if (controller) { init.signal = controller.signal; setTimeout(function () { controller.abort(); }, 20000); }
  var answer = function (status, text, retry, error) {
    var t = stringToNewUTF8(text), e = stringToNewUTF8(error);
    Module["_ringdrop_web_http_done"](id, status, t, retry, e);
    _free(t);
    _free(e);
  };
  fetch(UTF8ToString(url), init).then(function (r) {
    var retry = parseInt(r.headers.get("Retry-After") || "0", 10) || 0;
    return r.text().then(function (text) {
      if (text.length > 1048576) answer(0, "", 0, "answer too large");
      else answer(r.status, text, retry, "");
    });
  }).catch(function (e) { answer(0, "", 0, String(e && e.message || e)); });
});
// clang-format on

class FetchTransport : public HttpTransport {
 public:
  void Send(HttpRequest request, Done done) override {
    static int next = 0;
    const int id = ++next;
    Pending()[id] = std::move(done);
    std::string headers;
    for (const std::string& h : request.headers) headers += h + "\n";
    web_fetch(id, request.method.c_str(), request.url.c_str(), headers.c_str(), request.body.c_str());
  }
};

}  // namespace

std::unique_ptr<HttpTransport> MakeDefaultHttpTransport() { return std::make_unique<FetchTransport>(); }

}  // namespace rd

extern "C" EMSCRIPTEN_KEEPALIVE void ringdrop_web_http_done(int id, int status, const char* body, int retryAfter,
                                                            const char* error) {
  auto& pending = rd::Pending();
  auto it = pending.find(id);
  if (it == pending.end()) return;
  rd::HttpTransport::Done done = std::move(it->second);
  pending.erase(it);
  rd::HttpResponse r;
  r.status = status;
  r.body = body ? body : "";
  r.retryAfter = retryAfter;
  r.error = error ? error : "";
  done(std::move(r));
}
