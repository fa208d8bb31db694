#include "server/redis_client.h"

#include <hiredis/hiredis.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <map>

#include "server/util.h"

namespace board {

namespace {

std::uint16_t Crc16(const char* p, std::size_t n) {
  // CRC-16/XMODEM, as the cluster's key slots use it.
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < n; ++i) {
    crc = static_cast<std::uint16_t>(crc ^ (static_cast<std::uint8_t>(p[i]) << 8));
    for (int k = 0; k < 8; ++k) crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

Reply Copy(const redisReply* r) {
  Reply out;
  if (!r) return out;
  switch (r->type) {
    case REDIS_REPLY_INTEGER:
      out.type = Reply::Type::Integer;
      out.integer = r->integer;
      break;
    case REDIS_REPLY_STRING:
      out.type = Reply::Type::String;
      out.str.assign(r->str, r->len);
      break;
    case REDIS_REPLY_STATUS:
      out.type = Reply::Type::Status;
      out.str.assign(r->str, r->len);
      break;
    case REDIS_REPLY_ERROR:
      out.type = Reply::Type::Error;
      out.str.assign(r->str, r->len);
      break;
    case REDIS_REPLY_ARRAY:
      out.type = Reply::Type::Array;
      for (std::size_t i = 0; i < r->elements; ++i) out.elements.push_back(Copy(r->element[i]));
      break;
    default: break;
  }
  return out;
}

// One connection shared by many request threads. A thread that finds no batch out sends
// every command queued so far back to back and reads their replies; commands that arrive
// meanwhile wait for the next batch. Redis then reads many commands with one system call
// and answers them with one, instead of one wake-up per request on both sides.
class Pipe {
 public:
  Pipe(std::string host, int port, int timeoutMs) : host_(std::move(host)), port_(port), timeoutMs_(timeoutMs) {}

  std::vector<Reply> Call(const std::vector<std::vector<std::string>>& cmds) {
    Job job{&cmds, {}, {}, false, {}};
    std::unique_lock lock(m_);
    queue_.push_back(&job);
    while (!job.done) {
      if (leading_) {
        job.cv.wait(lock);
        continue;
      }
      leading_ = true;
      std::vector<Job*> batch(queue_.begin(), queue_.end());
      queue_.clear();
      lock.unlock();
      RunBatch(batch);
      lock.lock();
      for (Job* j : batch) {
        j->done = true;
        if (j != &job) j->cv.notify_one();
      }
      leading_ = false;
      // The first of those that came meanwhile sends the next batch.
      if (!queue_.empty()) queue_.front()->cv.notify_one();
    }
    if (!job.error.empty()) throw RedisDown(job.error);
    return std::move(job.out);
  }

 private:
  struct Job {
    const std::vector<std::vector<std::string>>* cmds;
    std::vector<Reply> out;
    std::string error;
    bool done;
    std::condition_variable cv;
  };

  void Drop() {
    if (ctx_) redisFree(ctx_);
    ctx_ = nullptr;
  }

  std::string Where() const { return "redis at " + host_ + ":" + std::to_string(port_); }

  // Sends jobs [from, end) and reads their replies; the index of the first job left unanswered.
  std::size_t Exchange(const std::vector<Job*>& batch, std::size_t from, std::string& why) {
    for (std::size_t i = from; i < batch.size(); ++i)
      for (const auto& args : *batch[i]->cmds) {
        std::vector<const char*> argv;
        std::vector<std::size_t> lens;
        for (auto& a : args) {
          argv.push_back(a.data());
          lens.push_back(a.size());
        }
        if (redisAppendCommandArgv(ctx_, static_cast<int>(args.size()), argv.data(), lens.data()) != REDIS_OK) {
          why = ctx_->errstr;
          return from;
        }
      }
    for (std::size_t i = from; i < batch.size(); ++i) {
      std::vector<Reply> out;
      for (std::size_t k = 0; k < batch[i]->cmds->size(); ++k) {
        void* r = nullptr;
        if (redisGetReply(ctx_, &r) != REDIS_OK || !r) {
          why = ctx_->errstr;
          return i;
        }
        out.push_back(Copy(static_cast<redisReply*>(r)));
        freeReplyObject(r);
      }
      batch[i]->out = std::move(out);
    }
    return batch.size();
  }

  void RunBatch(const std::vector<Job*>& batch) {
    std::size_t from = 0;
    std::string why;
    // A connection that went stale while idle (Redis restarted) gets one fresh try: the
    // request threads' commands may run twice, and each is written to allow that.
    for (int attempt = 0; attempt < 2 && from < batch.size(); ++attempt) {
      const bool reused = ctx_ != nullptr;
      if (!ctx_) {
        timeval tv{timeoutMs_ / 1000, (timeoutMs_ % 1000) * 1000};
        ctx_ = redisConnectWithTimeout(host_.c_str(), port_, tv);
        if (!ctx_ || ctx_->err) {
          why = Where() + " unreachable: " + (ctx_ ? ctx_->errstr : "out of memory");
          Drop();
          break;
        }
        redisSetTimeout(ctx_, tv);
      }
      from = Exchange(batch, from, why);
      if (from < batch.size()) {
        why = Where() + " failed: " + why;
        Drop();
        if (!reused) break;
      }
    }
    for (std::size_t i = from; i < batch.size(); ++i) batch[i]->error = why.empty() ? Where() + " failed" : why;
  }

  std::string host_;
  int port_;
  int timeoutMs_;
  redisContext* ctx_ = nullptr;  // the leader's alone
  std::mutex m_;
  std::deque<Job*> queue_;
  bool leading_ = false;
};

// The process's pipes to one node; a thread keeps to one of them.
Pipe& PipeFor(const std::string& host, int port, int timeoutMs, int count) {
  static std::mutex m;
  static std::map<std::string, std::vector<std::unique_ptr<Pipe>>> pipes;
  static std::atomic<unsigned> next{0};
  thread_local unsigned mine = next++;
  std::lock_guard lock(m);
  auto& v = pipes[host + ":" + std::to_string(port)];
  if (v.empty())
    for (int i = 0; i < std::max(1, count); ++i) v.push_back(std::make_unique<Pipe>(host, port, timeoutMs));
  return *v[mine % v.size()];
}

}  // namespace

int KeySlot(const std::string& key) {
  auto open = key.find('{');
  if (open != std::string::npos) {
    auto close = key.find('}', open + 1);
    if (close != std::string::npos && close > open + 1) return Crc16(key.data() + open + 1, close - open - 1) & 16383;
  }
  return Crc16(key.data(), key.size()) & 16383;
}

Redis::Redis(std::string host, int port, int timeoutMs, bool shared, int pipes)
    : seedHost_(std::move(host)), seedPort_(port), timeoutMs_(timeoutMs), shared_(shared), pipes_(pipes) {}

Redis::~Redis() {
  for (auto& n : nodes_) Drop(n);
}

void Redis::Drop(Node& n) {
  if (n.ctx) redisFree(n.ctx);
  n.ctx = nullptr;
}

redisContext* Redis::Connect(Node& n) {
  if (n.ctx) return n.ctx;
  timeval tv{timeoutMs_ / 1000, (timeoutMs_ % 1000) * 1000};
  redisContext* c = redisConnectWithTimeout(n.host.c_str(), n.port, tv);
  if (!c || c->err) {
    std::string why = c ? c->errstr : "out of memory";
    if (c) redisFree(c);
    throw RedisDown("redis at " + n.host + ":" + std::to_string(n.port) + " unreachable: " + why);
  }
  redisSetTimeout(c, tv);
  n.ctx = c;
  return c;
}

Reply Redis::Send(Node& n, const std::vector<std::string>& args, bool asking) {
  if (shared_) {
    Pipe& p = PipeFor(n.host, n.port, timeoutMs_, pipes_);
    if (!asking) return p.Call({args}).at(0);
    return p.Call({{"ASKING"}, args}).at(1);  // ASKING holds for the command right after it
  }
  if (asking) Send(n, {"ASKING"});
  redisContext* c = Connect(n);
  std::vector<const char*> argv;
  std::vector<std::size_t> lens;
  for (auto& a : args) {
    argv.push_back(a.data());
    lens.push_back(a.size());
  }
  auto* r = static_cast<redisReply*>(redisCommandArgv(c, static_cast<int>(args.size()), argv.data(), lens.data()));
  if (!r) {
    std::string why = c->errstr;
    Drop(n);
    throw RedisDown("redis at " + n.host + ":" + std::to_string(n.port) + " failed: " + why);
  }
  Reply out = Copy(r);
  freeReplyObject(r);
  return out;
}

int Redis::NodeIndex(const std::string& host, int port) {
  for (std::size_t i = 0; i < nodes_.size(); ++i)
    if (nodes_[i].host == host && nodes_[i].port == port) return static_cast<int>(i);
  nodes_.push_back(Node{host, port, nullptr});
  return static_cast<int>(nodes_.size()) - 1;
}

void Redis::Discover() {
  int seed = NodeIndex(seedHost_, seedPort_);
  Reply r = Send(nodes_[static_cast<std::size_t>(seed)], {"CLUSTER", "SLOTS"});
  discovered_ = true;
  if (r.error() || r.type != Reply::Type::Array || r.elements.empty()) {
    cluster_ = false;  // a single node (cluster support off)
    return;
  }
  cluster_ = true;
  slots_.assign(16384, static_cast<std::uint16_t>(seed));
  for (const Reply& range : r.elements) {
    if (range.elements.size() < 3 || range.elements[2].elements.size() < 2) continue;
    const Reply& master = range.elements[2];
    int node = NodeIndex(master.elements[0].str, static_cast<int>(master.elements[1].integer));
    for (long long s = range.elements[0].integer; s <= range.elements[1].integer && s < 16384; ++s)
      slots_[static_cast<std::size_t>(s)] = static_cast<std::uint16_t>(node);
  }
}

Reply Redis::Run(const std::string& key, const std::vector<std::string>& args) {
  if (!discovered_) Discover();
  if (!cluster_) return Send(nodes_[0], args);
  const int slot = KeySlot(key);
  int node = slots_[static_cast<std::size_t>(slot)];
  bool asking = false;
  for (int attempt = 0; attempt < 5; ++attempt) {
    Node& n = nodes_[static_cast<std::size_t>(node)];
    Reply r;
    try {
      r = Send(n, args, asking);
    } catch (const RedisDown&) {
      // The map may be stale (a node moved or failed over): ask again once.
      if (attempt > 0) throw;
      discovered_ = false;
      Discover();
      node = slots_[static_cast<std::size_t>(slot)];
      continue;
    }
    if (r.error() && (r.str.rfind("MOVED ", 0) == 0 || r.str.rfind("ASK ", 0) == 0)) {
      // "MOVED <slot> <host>:<port>"
      auto sp = r.str.rfind(' ');
      std::string host;
      int port = 0;
      if (sp == std::string::npos || !SplitHostPort(r.str.substr(sp + 1), host, port) || port == 0) return r;
      node = NodeIndex(host, port);
      asking = r.str[0] == 'A';
      if (!asking) slots_[static_cast<std::size_t>(slot)] = static_cast<std::uint16_t>(node);
      continue;
    }
    return r;
  }
  throw RedisDown("redis cluster keeps redirecting slot " + std::to_string(slot));
}

RedisPool::RedisPool(std::string host, int port, int size, int timeoutMs, int pipes) {
  for (int i = 0; i < size; ++i) free_.push_back(std::make_unique<Redis>(host, port, timeoutMs, true, pipes));
}

RedisPool::Lease RedisPool::Get() {
  std::unique_lock lock(m_);
  cv_.wait(lock, [&] { return !free_.empty(); });
  auto r = std::move(free_.back());
  free_.pop_back();
  return Lease(*this, std::move(r));
}

void RedisPool::Return(std::unique_ptr<Redis> r) {
  {
    std::lock_guard lock(m_);
    free_.push_back(std::move(r));
  }
  cv_.notify_one();
}

}  // namespace board
