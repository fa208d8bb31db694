#include "platform/services/leaderboard.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "platform/core/log.h"
#include "platform/device/device.h"
#include "platform/device/private_dirs.h"
#include "platform/device/private_file.h"
#include "platform/ui/components.h"

namespace rd {

namespace {

using nlohmann::json;
using Boards = std::map<std::string, std::vector<std::int64_t>>;

// The file is ours, but it sits on the device where anything may happen to it:
// read it as untrusted, with bounded sizes, and never let a bad file stop the game.
constexpr std::uintmax_t kMaxFileBytes = 1 << 20;
constexpr std::size_t kMaxBoards = 64;
constexpr std::size_t kMaxBoardIdLength = 128;

Boards ReadBoards(const std::string& path, std::size_t kept) {
  Boards boards;
  // Non-blocking and without following a link: a pipe or a planted link in the file's place
  // is unreadable, not a hang or a read of someone else's file.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return boards;
  std::string text;
  struct stat st {};
  bool ok = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            static_cast<std::uintmax_t>(st.st_size) <= kMaxFileBytes;
  while (ok) {
    char chunk[4096];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    text.append(chunk, static_cast<std::size_t>(n));
    ok = text.size() <= kMaxFileBytes;
  }
  if (fd >= 0) ::close(fd);
  json j;
  if (ok) {
    j = json::parse(text, nullptr, /*allow_exceptions=*/false);
    ok = j.is_object() && j.contains("boards") && j["boards"].is_object();
  }
  if (!ok) {
    // Keep the unreadable file for inspection; the next score starts a new one.
    SetAsideUnreadable(path, "leaderboard");
    return boards;
  }
  for (auto& [id, scores] : j["boards"].items()) {
    if (boards.size() >= kMaxBoards || id.size() > kMaxBoardIdLength || !scores.is_array()) continue;
    std::vector<std::int64_t>& list = boards[id];
    for (std::size_t i = 0; i < scores.size(); ++i) {
      const json& s = scores[i];
      if (!s.is_number_integer()) continue;
      // Scores are signed 64-bit; a larger unsigned number would read as a negative one.
      if (s.is_number_unsigned() && s.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
        Log::Line("leaderboard: " + path + ": boards." + id + "[" + std::to_string(i) + "] = " + s.dump() +
                  " is beyond a 64-bit score; left out");
        continue;
      }
      list.push_back(s.get<std::int64_t>());
    }
    std::sort(list.begin(), list.end(), std::greater<>());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    if (list.size() > kept) list.resize(kept);
  }
  return boards;
}

// Temp file in the same directory, flushed to disk, then renamed over the old one:
// a crash at any point leaves either the old file or the new one, never half of one.
// The temp is made afresh and exclusively, never through a link: a link planted under its
// name is removed, not written through. Something that cannot be removed (a directory)
// gets a name beside it.
bool WriteAtomically(const std::string& path, const std::string& bytes) {
  std::filesystem::path p(path);
  std::string dirError;
  if (!MakePrivateDirectories(p.parent_path().string(), dirError)) {
    Log::Line("leaderboard: " + dirError);
    return false;
  }
  std::string tmp = path + ".tmp";
  ::unlink(tmp.c_str());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  for (int i = 1; fd < 0 && errno == EEXIST && i <= 8; ++i) {
    tmp = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(i);
    ::unlink(tmp.c_str());
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  }
  if (fd < 0) {
    Log::Line("leaderboard: cannot write " + tmp + ": " + std::strerror(errno));
    return false;
  }
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  bool ok = true;
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  int err = errno;
  if (::close(fd) != 0) ok = false;
  if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    Log::Line("leaderboard: cannot write " + path + ": " + std::strerror(err));
    ::unlink(tmp.c_str());
    return false;
  }
  // The rename itself is durable only once the directory is flushed.
  int dir = ::open(p.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace

LeaderboardService* LeaderboardService::Get() {
  Engine* e = Engine::Current();
  return e ? e->GetSystem<LeaderboardService>() : nullptr;
}

void LeaderboardService::Initialize(const LeaderboardConfig& config) {
  ++calls.initialize;
  config_ = config;
  if (config_.keptScores < 1) config_.keptScores = 1;
  initialized_ = true;
}

void LeaderboardService::Activate() {
  ++calls.activate;
  active_ = true;
}

void LeaderboardService::Authenticate(Callback done) {
  ++calls.authenticate;
  bool ok = initialized_ && engine_.device().IsReachable() && !failSignIn;
  queue_.push_back({std::move(done), ok, true});
}

void LeaderboardService::ReportScore(std::int64_t score, const std::string& board, Callback done) {
  ++calls.report;
  reports.emplace_back(board, score);
  // Only a signed-in player posts; the local file is the board itself.
  bool ok = signedIn_ && !board.empty() && board.size() <= kMaxBoardIdLength && Store(board, score);
  Queue(std::move(done), ok);
}

void LeaderboardService::Queue(Callback done, bool result) { queue_.push_back({std::move(done), result, false}); }

void LeaderboardService::QueueAnswer(Callback done, bool result, bool signIn) {
  queue_.push_back({std::move(done), result, signIn});
}

bool LeaderboardService::Store(const std::string& board, std::int64_t score) {
  const std::size_t kept = static_cast<std::size_t>(config_.keptScores);
  Boards boards = ReadBoards(FilePath(), kept);
  if (!boards.count(board) && boards.size() >= kMaxBoards) return false;
  std::vector<std::int64_t>& list = boards[board];
  if (std::find(list.begin(), list.end(), score) == list.end()) list.push_back(score);
  std::sort(list.begin(), list.end(), std::greater<>());
  if (list.size() > kept) list.resize(kept);
  json j;
  j["version"] = 1;
  j["boards"] = json::object();
  for (auto& [id, scores] : boards) j["boards"][id] = scores;
  return WriteAtomically(FilePath(), j.dump(2) + "\n");
}

std::vector<std::int64_t> LeaderboardService::BestScores(const std::string& board) const {
  Boards boards = ReadBoards(FilePath(), static_cast<std::size_t>(config_.keptScores));
  auto it = boards.find(board);
  return it == boards.end() ? std::vector<std::int64_t>{} : it->second;
}

std::string LeaderboardService::FilePath() const { return engine_.device().DataDirectory() + "/leaderboards.json"; }

void LeaderboardService::ShowLeaderboard(const std::string& board) {
  ++calls.show;
  Scene* scene = engine_.scene();
  if (!scene) return;
  using namespace board_panel;
  GameObject* panel = OpenScreen(*scene, board);
  AddText(AddElement(*scene, panel, "LeaderBoardTitle", 0, 620, 880, 120), words.title, 72)->bold = true;

  // A record of 0 is the record of no finished level (and a score below 0 is never one): the
  // board lists only what a finished level scored.
  std::vector<std::int64_t> scores = BestScores(board);
  std::erase_if(scores, [](std::int64_t s) { return s <= 0; });
  if (scores.empty())
    AddText(AddElement(*scene, panel, "LeaderBoardEmpty", 0, 200, 880, 100),
            signedIn_ ? words.noScores : words.notSignedIn, 56);
  for (std::size_t i = 0; i < scores.size(); ++i) {
    float y = 460.0f - 90.0f * static_cast<float>(i);
    GameObject* row = AddElement(*scene, panel, "LeaderBoardRow" + std::to_string(i), 0, y, 760, 80);
    AddText(row, std::to_string(i + 1) + ".   " + std::to_string(scores[i]), 56)->color =
        i == 0 ? kGold : Color{1, 1, 1, 1};
  }
  AddButton(*scene, panel, "LeaderBoardClose", 0, -620, 400, 130, {0.95f, 0.35f, 0.35f, 1}, words.close, 60,
            FindScreen(*scene), "LeaderboardBoard.Close");
}

void LeaderboardService::ReadInput(Engine&) {
  if (queue_.empty()) return;
  // Answers queued while delivering wait for the frame after.
  std::vector<Pending> now;
  now.swap(queue_);
  for (Pending& p : now) {
    if (p.signInAnswer) signedIn_ = p.result;
    if (p.done) p.done(p.result);
  }
}

void LeaderboardBoard::Close() { scene().Destroy(gameObject()); }

namespace board_panel {

// The game's canvas, for its reference size.
static const Canvas* FindCanvas(Scene& scene) {
  if (GameObject* c = scene.FindWithTag("Canvas"))
    if (auto* canvas = c->GetComponent<Canvas>()) return canvas;
  const Canvas* found = nullptr;
  scene.ForEachObject([&](GameObject& o) {
    if (!found && o.activeInHierarchy()) found = o.GetComponent<Canvas>();
  });
  return found;
}

GameObject* AddElement(Scene& scene, GameObject* parent, const std::string& name, float x, float y, float w, float h) {
  GameObject* o = scene.CreateObject(name, parent);
  o->transform()->SetLocalPosition({x, y, 0});
  auto* rect = o->AddComponent<RectTransform>();
  rect->width = w;
  rect->height = h;
  return o;
}

Text* AddText(GameObject* o, const std::string& s, int size) {
  auto* t = o->AddComponent<Text>();
  t->text = s;
  t->fontSize = size;
  t->shadow = true;
  return t;
}

GameObject* FindScreen(Scene& scene) {
  GameObject* found = nullptr;
  scene.ForEachObject([&](GameObject& o) {
    if (!found && o.activeSelf() && o.GetComponent<LeaderboardBoard>()) found = &o;
  });
  return found;
}

GameObject* OpenScreen(Scene& scene, const std::string& board) {
  // One board at a time: showing again replaces it.
  scene.ForEachObject([&](GameObject& o) {
    if (o.GetComponent<LeaderboardBoard>()) {
      o.SetActive(false);
      scene.Destroy(&o);
    }
  });
  GameObject* root = scene.CreateObject("LeaderBoardScreen");
  auto* canvas = root->AddComponent<Canvas>();
  if (const Canvas* game = FindCanvas(scene)) {
    canvas->referenceWidth = game->referenceWidth;
    canvas->referenceHeight = game->referenceHeight;
  }
  auto* full = root->AddComponent<RectTransform>();
  full->width = canvas->referenceWidth;
  full->height = canvas->referenceHeight;
  auto* shade = root->AddComponent<Image>();
  shade->sprite = "rect";
  shade->color = {0, 0, 0, 0.8f};  // catches presses, so the game behind takes none
  root->AddComponent<LeaderboardBoard>()->board = board;
  // Opaque: the game's screens behind would make the rows hard to read.
  GameObject* panel = AddElement(scene, root, "LeaderBoardPanel", 0, 0, 960, 1480);
  panel->AddComponent<Image>()->color = kPanel;
  return panel;
}

GameObject* AddButton(Scene& scene, GameObject* parent, const std::string& name, float x, float y, float w, float h,
                      Color color, const std::string& caption, int fontSize, GameObject* target,
                      const std::string& handler) {
  GameObject* o = AddElement(scene, parent, name, x, y, w, h);
  o->AddComponent<Image>()->color = color;
  auto* button = o->AddComponent<Button>();
  button->target = target;
  button->handler = handler;
  AddText(AddElement(scene, o, name + "Text", 0, 0, w, h), caption, fontSize)->bold = true;
  return o;
}

}  // namespace board_panel

REFLECT_COMPONENT(LeaderboardBoard) {
  FIELD(board);
  METHOD(Close);
}

}  // namespace rd
