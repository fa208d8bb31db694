// The browser's HTTP transport: the browser's fetch, answered from its event loop between
// frames (the main thread, never inside a frame). The board server must list this page's
// origin for CORS and expose Retry-After for the wait it asks for to be seen here.
#include <emscripten/fetch.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/services/http.h"

namespace rd {

namespace {

// A board answers in a few hundred bytes; anything far larger is not a board.
constexpr std::uint64_t kMaxBody = 1 << 20;
constexpr unsigned long kTimeoutMs = 20000;

// What one fetch needs to keep alive until it answers: the strings its attributes point into.
struct Job {
  HttpRequest request;
  HttpTransport::Done done;
  std::vector<std::string> headerText;
  std::vector<const char*> headers;
};

int RetryAfter(emscripten_fetch_t* f) {
  std::size_t length = emscripten_fetch_get_response_headers_length(f);
  if (length == 0 || length > 64 * 1024) return 0;
  std::string raw(length + 1, '\0');
  emscripten_fetch_get_response_headers(f, raw.data(), raw.size());
  char** pairs = emscripten_fetch_unpack_response_headers(raw.c_str());
  int seconds = 0;
  for (char** p = pairs; p && p[0] && p[1]; p += 2) {
    std::string name = p[0];
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "retry-after") {
      for (const char* c = p[1]; *c >= '0' && *c <= '9' && seconds <= 86400; ++c) seconds = seconds * 10 + (*c - '0');
    }
  }
  emscripten_fetch_free_unpacked_response_headers(pairs);
  return seconds;
}

void Finished(emscripten_fetch_t* f) {
  Job* job = static_cast<Job*>(f->userData);
  HttpResponse r;
  if (f->status == 0) {
    r.error = std::string("fetch failed: ") + (f->statusText[0] ? f->statusText : "no answer");
  } else if (f->numBytes > kMaxBody) {
    r.error = "answer larger than " + std::to_string(kMaxBody) + " bytes";
  } else {
    r.status = f->status;
    r.body.assign(f->data, static_cast<std::size_t>(f->numBytes));
    r.retryAfter = RetryAfter(f);
  }
  emscripten_fetch_close(f);
  job->done(std::move(r));
  delete job;
}

class FetchTransport : public HttpTransport {
 public:
  void Send(HttpRequest request, Done done) override {
    auto* job = new Job{std::move(request), std::move(done), {}, {}};
    // Header lines ("Name: value") become the name, value pairs fetch takes.
    for (const std::string& line : job->request.headers) {
      std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::size_t start = line.find_first_not_of(' ', colon + 1);
      job->headerText.push_back(line.substr(0, colon));
      job->headerText.push_back(start == std::string::npos ? std::string() : line.substr(start));
    }
    if (job->request.method != "GET") {
      job->headerText.push_back("Content-Type");
      job->headerText.push_back("application/json");
    }
    for (const std::string& s : job->headerText) job->headers.push_back(s.c_str());
    job->headers.push_back(nullptr);

    emscripten_fetch_attr_t attr;
    emscripten_fetch_attr_init(&attr);
    std::strncpy(attr.requestMethod, job->request.method.c_str(), sizeof attr.requestMethod - 1);
    attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
    attr.timeoutMSecs = kTimeoutMs;
    attr.requestHeaders = job->headers.data();
    if (!job->request.body.empty()) {
      attr.requestData = job->request.body.data();
      attr.requestDataSize = job->request.body.size();
    }
    attr.userData = job;
    attr.onsuccess = Finished;
    attr.onerror = Finished;
    emscripten_fetch(&attr, job->request.url.c_str());
  }
};

}  // namespace

std::unique_ptr<HttpTransport> MakeDefaultHttpTransport() { return std::make_unique<FetchTransport>(); }

}  // namespace rd
