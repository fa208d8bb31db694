// The desktop's HTTP transport: libcurl on one worker thread, requests in the order sent.
// One easy handle is reused so the connection to the board stays open between requests.
// libcurl is opened by that thread when the transport is made (only with a board): linked
// into the game, it and the thirty libraries it pulls in would load at every start, before
// the first frame, board or not.
#include <curl/curl.h>
#include <dlfcn.h>

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/services/http.h"

namespace rd {

namespace {

// A board answers in a few hundred bytes; anything far larger is not a board.
constexpr std::size_t kMaxBody = 1 << 20;
constexpr long kConnectSeconds = 5;
constexpr long kTotalSeconds = 20;

struct Received {
  std::string body;
  int retryAfter = 0;
  bool tooLarge = false;
  const std::atomic<bool>* stopping = nullptr;
};

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* r = static_cast<Received*>(user);
  std::size_t n = size * count;
  if (r->body.size() + n > kMaxBody) {
    r->tooLarge = true;
    return 0;  // aborts the transfer
  }
  r->body.append(data, n);
  return n;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* r = static_cast<Received*>(user);
  std::size_t n = size * count;
  static constexpr char kName[] = "retry-after:";
  constexpr std::size_t kLen = sizeof(kName) - 1;
  if (n > kLen) {
    bool match = true;
    for (std::size_t i = 0; i < kLen && match; ++i)
      match = static_cast<char>(std::tolower(static_cast<unsigned char>(data[i]))) == kName[i];
    if (match) {
      int seconds = 0;
      for (std::size_t i = kLen; i < n; ++i) {
        char c = data[i];
        if (c >= '0' && c <= '9') {
          seconds = seconds * 10 + (c - '0');
          if (seconds > 86400) break;
        } else if (c != ' ' && c != '\t') {
          break;
        }
      }
      r->retryAfter = seconds;
    }
  }
  return n;
}

/// The libcurl calls the transport makes, looked up in the library once it is opened.
struct Curl {
// clang-format off
#define RD_CURL_CALLS(X)                                                         \
  X(curl_global_init) X(curl_easy_init) X(curl_easy_cleanup) X(curl_easy_reset) \
  X(curl_easy_setopt) X(curl_easy_perform) X(curl_easy_getinfo)                  \
  X(curl_easy_strerror) X(curl_slist_append) X(curl_slist_free_all)
// clang-format on
#define RD_CURL_POINTER(name) decltype(&::name) name = nullptr;
  RD_CURL_CALLS(RD_CURL_POINTER)
#undef RD_CURL_POINTER
  /// Why the library could not be used; empty when every call was found.
  std::string error;
};

/// Opens libcurl (once per process) and finds its calls; kept open until the process ends.
const Curl& LoadCurl() {
  static const Curl curl = [] {
    Curl c;
    void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      const char* why = dlerror();
      c.error = std::string("cannot open libcurl: ") + (why ? why : "libcurl.so.4 not found");
      return c;
    }
#define RD_CURL_FIND(name)                                         \
  c.name = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name)); \
  if (!c.name && c.error.empty()) c.error = "libcurl has no " #name;
    RD_CURL_CALLS(RD_CURL_FIND)
#undef RD_CURL_FIND
    if (c.error.empty() && c.curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) c.error = "libcurl did not start";
    return c;
  }();
  return curl;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* r = static_cast<Received*>(user);
  return r->stopping->load() ? 1 : 0;  // non-zero aborts: the game is closing
}

class CurlTransport : public HttpTransport {
 public:
  CurlTransport() : worker_([this] { Run(); }) {}
  ~CurlTransport() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    stopFlag_ = true;  // a transfer under way gives up at its next progress call
    wake_.notify_all();
    worker_.join();
  }

  void Send(HttpRequest request, Done done) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      jobs_.push_back({std::move(request), std::move(done)});
    }
    wake_.notify_one();
  }

 private:
  struct Job {
    HttpRequest request;
    Done done;
  };

  void Run() {
    const Curl& api = LoadCurl();
    CURL* curl = api.error.empty() ? api.curl_easy_init() : nullptr;
    const std::string error = api.error.empty() ? "libcurl did not start" : api.error;
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_) break;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job.done(curl ? Perform(curl, job.request) : HttpResponse{0, {}, 0, error});
    }
    if (curl) api.curl_easy_cleanup(curl);
  }

  HttpResponse Perform(CURL* curl, const HttpRequest& req) {
    const Curl& c = LoadCurl();
    c.curl_easy_reset(curl);
    Received r;
    r.stopping = &stopFlag_;
    curl_slist* headers = nullptr;
    for (const std::string& h : req.headers) headers = c.curl_slist_append(headers, h.c_str());
    if (!req.body.empty() || req.method != "GET")
      headers = c.curl_slist_append(headers, "Content-Type: application/json");
    c.curl_easy_setopt(curl, CURLOPT_URL, req.url.c_str());
    // Only the board's own schemes; no redirects, so an answer cannot send us elsewhere.
    c.curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    c.curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    c.curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    c.curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
    c.curl_easy_setopt(curl, CURLOPT_TIMEOUT, kTotalSeconds);
    c.curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    c.curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    if (req.method != "GET") {
      c.curl_easy_setopt(curl, CURLOPT_POSTFIELDS, req.body.c_str());
      c.curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    }
    c.curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    c.curl_easy_setopt(curl, CURLOPT_WRITEDATA, &r);
    c.curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    c.curl_easy_setopt(curl, CURLOPT_HEADERDATA, &r);
    c.curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    c.curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    c.curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &r);
    CURLcode rc = c.curl_easy_perform(curl);
    HttpResponse out;
    if (rc == CURLE_OK) {
      long status = 0;
      c.curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
      out.status = static_cast<int>(status);
      out.body = std::move(r.body);
      out.retryAfter = r.retryAfter;
    } else {
      out.error = r.tooLarge ? "answer larger than " + std::to_string(kMaxBody) + " bytes" : c.curl_easy_strerror(rc);
    }
    c.curl_slist_free_all(headers);
    return out;
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::atomic<bool> stopFlag_{false};
  std::thread worker_;
};

}  // namespace

std::unique_ptr<HttpTransport> MakeDefaultHttpTransport() { return std::make_unique<CurlTransport>(); }

}  // namespace rd
