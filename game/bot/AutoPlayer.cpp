#include "game/bot/AutoPlayer.h"

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "game/bot/angles.h"
#include "game/field/MoveAll.h"
#include "game/field/SegmentControl.h"
#include "game/field/Tramplin.h"
#include "game/field/UpDown.h"
#include "game/manager/Server.h"
#include "game/names.h"
#include "game/persist/SaveLoad.h"
#include "platform/input/input.h"
#include "platform/physics/components.h"
#include "platform/scene/scene.h"
#include "platform/ui/canvas_system.h"
#include "platform/ui/components.h"

REFLECT_COMPONENT(AutoPlayer) {}

namespace {

// The ring pieces' faces lie this far below their pivots (the templates' slab).
constexpr float kFaceBelowPivot = 0.35f;
// Degrees the ball must keep from an obstacle's centre: its radius and the obstacle's
// half width at the slots' distance from the axis, and a little more.
constexpr float kObstacleClearance = 11.0f;
// Degrees the ball must land inside a piece: a falling ball sinks a little into the face
// and touches everything within about 4.6° of its lowest point.
constexpr float kEdgeMargin = 6.0f;
constexpr float kPi = 3.14159265358979f;

struct Session {
  bot::Settings settings;
  bool installed = false;
  bool done = false;
  int levelsPassed = 0;
  int restarts = 0;
  int restartsThisLevel = 0;
  int level = -1;
  double levelStart = 0.0;
  double firstStart = -1.0;
  long long scoreTotal = 0;
};
Session& S() {
  static Session s;
  return s;
}

class BotSystem : public rd::System {
 public:
  void SceneLoaded(rd::Engine& engine) override {
    if (!engine.scene() || engine.scene()->name() != names::kMainScene) return;
    engine.scene()->CreateObject(std::string(names::kAutoPlayer))->AddComponent<AutoPlayer>();
  }
};

using bot::Wrap180;
using bot::Wrap360;

// Angle in the tower's frame, from +x towards -z (the way a piece sweeps).
float AngleOf(const rd::Vector3& local) { return Wrap360(std::atan2(-local.z, local.x) * 180.0f / kPi); }

bool Visible(const rd::Ref<rd::GameObject>& r) { return r && r->activeInHierarchy(); }

}  // namespace

float AutoPlayer::ChooseTarget(float ballAngle, const Piece* pieces, int pieceCount, const float* obstacles,
                               int obstacleCount, float maxTurn) {
  float best = std::numeric_limits<float>::quiet_NaN();
  float bestCost = std::numeric_limits<float>::infinity();
  for (int p = 0; p < pieceCount; ++p) {
    // Keep off the seams, where the ball would touch the neighbour too.
    for (float off = kEdgeMargin; off <= 36.0f - kEdgeMargin; off += 0.5f) {
      const float phi = Wrap360(pieces[p].start + off);
      float clearance = 180.0f;
      for (int o = 0; o < obstacleCount; ++o) clearance = std::fmin(clearance, std::fabs(Wrap180(obstacles[o] - phi)));
      if (clearance < kObstacleClearance) continue;
      const float turn = std::fabs(Wrap180(phi - ballAngle));
      float cost = turn + 0.2f * std::fabs(off - 18.0f);
      if (clearance < 25.0f) cost += 2.0f * (25.0f - clearance);
      if (pieces[p].touched) cost += 500.0f;
      if (turn > maxTurn) cost += 2000.0f;
      if (cost < bestCost) {
        bestCost = cost;
        best = phi;
      }
    }
  }
  return best;
}

void AutoPlayer::ReleasePointer() {
  if (!pressing_) return;
  rd::Input::SetPointerDown(false);
  pressing_ = false;
  placed_ = false;
}

void AutoPlayer::Press(rd::GameObject* buttonObject) {
  ReleasePointer();
  if (tapping_) {
    // The finger went down on the button last frame: lift it there, which clicks.
    rd::Input::SetPointerDown(false);
    tapping_ = false;
    wait_ = 30;
    return;
  }
  if (--wait_ > 0) return;
  // A tap through the pointer, as a finger would: a recorded run then holds the press.
  auto* canvas = engine().GetSystem<rd::CanvasSystem>();
  std::optional<rd::CanvasRect> r = canvas ? canvas->WindowRectOf(*buttonObject) : std::nullopt;
  if (!r) return;
  rd::Input::MovePointer(rd::Vector2{r->x + r->width * 0.5f, r->y + r->height * 0.5f});
  rd::Input::SetPointerDown(true);
  tapping_ = true;
}

void AutoPlayer::Update() {
  Session& s = S();
  rd::GameObject* manager = scene().Find(names::kManager);
  if (!manager) return;
  auto* server = manager->GetComponent<Server>();
  auto* save = manager->GetComponent<SaveLoad>();
  if (!server || !save) return;
  const double now = engine().time.time;
  if (s.firstStart < 0) s.firstStart = now;
  // The level being played, from its first run on (the end-of-level screen has already
  // moved LevelLoad on to the next one).
  if (s.level < 0) {
    s.level = save->LevelLoad;
    s.levelStart = now;
  }
  if (s.done) {
    ReleasePointer();
    return;
  }

  if (Visible(server->NextLevelButton)) {
    if (!sawLevelEnd_) {
      sawLevelEnd_ = true;
      wait_ = 30;
      ++s.levelsPassed;
      s.scoreTotal += server->Score;
      std::fprintf(s.settings.out, "level %d  rings %d  score %d  game seconds %.1f  restarts %d\n", s.level + 1,
                   save->CountTowersLoad, server->Score, now - s.levelStart, s.restartsThisLevel);
      std::fflush(s.settings.out);
      s.level = save->LevelLoad;
      s.levelStart = now;
      s.restartsThisLevel = 0;
      if (s.settings.levels > 0 && s.levelsPassed >= s.settings.levels) {
        s.done = true;
        ReleasePointer();
        return;
      }
    }
    Press(server->NextLevelButton.get());
    return;
  }
  if (Visible(server->RestartButton)) {
    if (!sawGameOver_) {
      sawGameOver_ = true;
      wait_ = 30;
      ++s.restarts;
      ++s.restartsThisLevel;
    }
    Press(server->RestartButton.get());
    return;
  }
  if (Visible(server->ContinueButton)) {
    // Back from a pause, as a player coming back to the game would.
    if (wait_ <= 0) wait_ = 30;
    Press(server->ContinueButton.get());
    return;
  }
  if (Visible(server->StartButton)) {
    if (wait_ <= 0) wait_ = 30;
    Press(server->StartButton.get());
    return;
  }
  Steer(*server);
}

void AutoPlayer::Steer(Server& server) {
  (void)server;
  // What was moved in the last frame, in pixels; it turns the tower in this one.
  const float moved = pendingPixels_;
  pendingPixels_ = 0.0f;
  rd::GameObject* ball = scene().FindWithTag(names::kBall);
  rd::GameObject* tower = scene().FindWithTag(names::kAllSegments);
  if (!ball || !tower || !FindSurface()) {
    ReleasePointer();
    return;
  }
  const rd::Vector3 bp = ball->transform()->position();
  float radius = 0.25f;
  if (auto* sc = ball->GetComponent<rd::SphereCollider>()) radius = sc->radius;
  const float ballBottom = bp.y - radius;

  // The ring the ball meets next: the highest one whose face is below the ball.
  rd::Transform* tt = tower->transform();
  float ringY = -std::numeric_limits<float>::infinity();
  for (int c = 0; c < tt->childCount(); ++c) {
    rd::GameObject* o = tt->GetChild(c)->gameObject();
    if (!o->activeInHierarchy() || (!o->CompareTag(names::kSegment) && !o->CompareTag(names::kTramplin))) continue;
    const float y = o->transform()->position().y;
    if (y - kFaceBelowPivot < ballBottom + 0.05f && y > ringY) ringY = y;
  }
  if (!std::isfinite(ringY)) {
    ReleasePointer();
    return;
  }

  std::vector<Piece> pieces;
  std::vector<float> obstacles;
  float obstacleTop = ringY - kFaceBelowPivot;
  for (int c = 0; c < tt->childCount(); ++c) {
    rd::GameObject* o = tt->GetChild(c)->gameObject();
    if (!o->activeInHierarchy() || std::fabs(o->transform()->position().y - ringY) > 0.01f) continue;
    Piece piece;
    const rd::Vector3 x = o->transform()->localRotation() * rd::Vector3{1, 0, 0};
    piece.start = AngleOf(x);
    // By exact type: the ring's pieces are walked every frame, and dynamic_cast over each
    // piece's components was most of the bot's frame.
    if (auto* seg = o->GetExact<SegmentControl>()) {
      piece.touched = seg->TouchinSegment;
      for (const auto& let : seg->Let) {
        if (!let || !let->activeInHierarchy()) continue;
        obstacles.push_back(AngleOf(tt->InverseTransformPoint(let->transform()->position())));
        // A mover counts at its highest: its local z runs downwards in the world.
        float pivot = let->transform()->position().y;
        if (auto* mover = let->GetExact<UpDown>())
          pivot += let->transform()->localPosition().z - std::fmin(mover->Up, mover->Down);
        float top = pivot + 0.3f;
        if (auto* box = let->GetComponent<rd::BoxCollider>()) top = pivot + box->center.y + 0.5f * box->size.y;
        obstacleTop = std::fmax(obstacleTop, top);
      }
    } else if (auto* tr = o->GetExact<Tramplin>()) {
      piece.touched = tr->TouchinSegment;
    } else {
      continue;
    }
    pieces.push_back(piece);
  }

  // Turn only while the ball is clear of everything that a turn could sweep into it.
  const float gate = obstacleTop + 0.06f;
  const bool clear = ballBottom > gate;
  const float dt = engine().time.deltaTime;
  auto* rect = surface_->GetComponent<rd::RectTransform>();
  const float width = rect ? rect->width : 1080.0f;
  const float degreesPerPixel = dt * rd::Input::Sensitivity() * width * 0.125f;
  // How far the tower can still turn before the ball sinks below the gate: the flight
  // under gravity, at the thumb's speed, less a few frames for lifting the thumb.
  float maxTurn = 0.0f;
  if (clear && dt > 0.0f) {
    float vy = 0.0f;
    if (auto* body = ball->GetComponent<rd::Rigidbody>()) vy = body->velocity().y;
    const float g = 9.81f, h = ballBottom - gate;
    const float seconds = (vy + std::sqrt(vy * vy + 2.0f * g * h)) / g;
    const float frames = std::floor(seconds / dt) - 1.0f;
    maxTurn = std::fmax(0.0f, 0.85f * frames * S().settings.maxPixelsPerFrame * degreesPerPixel);
  }
  const float ballAngle = AngleOf(tt->InverseTransformPoint(bp));
  const float target = ChooseTarget(ballAngle, pieces.data(), static_cast<int>(pieces.size()), obstacles.data(),
                                    static_cast<int>(obstacles.size()), maxTurn);
  if (std::isnan(target) || !clear || degreesPerPixel <= 0.0f) {
    // Hold still: a pointer that stays put turns nothing.
    return;
  }
  // The pointer moved in the last frame turns the tower only after this frame's hooks:
  // count it as done already, or every move would be made twice.
  const float pending = moved * degreesPerPixel;
  const float turn = Wrap180(target - ballAngle - pending);
  if (std::fabs(turn) < 0.5f) return;

  const Session& s = S();
  const float w = screenWidth_;
  if (!pressing_) {
    // Put the thumb down in one frame and press in the next, so the jump back to the
    // press point is never read as a drag.
    if (!placed_) {
      pointerX_ = pressX_;
      rd::Input::MovePointer(rd::Vector2{pointerX_, pressY_});
      placed_ = true;
      return;
    }
    rd::Input::SetPointerDown(true);
    pressing_ = true;
    return;
  }
  // Dragging right raises the ball's angle in the tower's frame.
  float dx = turn / degreesPerPixel;
  const float cap = s.settings.maxPixelsPerFrame;
  dx = std::fmax(-cap, std::fmin(cap, dx));
  if (pointerX_ + dx < 0.1f * w || pointerX_ + dx > 0.9f * w) {
    // Out of room: lift the thumb, it comes back to the middle next frame.
    ReleasePointer();
    return;
  }
  pointerX_ += dx;
  pendingPixels_ = dx;
  placed_ = false;
  rd::Input::MovePointer(rd::Vector2{pointerX_, pressY_});
}

bool AutoPlayer::FindSurface() {
  if (surface_ && surface_->activeInHierarchy()) return true;
  surface_ = nullptr;
  scene().ForEachObject([&](rd::GameObject& o) {
    if (!surface_ && o.activeInHierarchy() && o.GetComponent<MoveAll>()) surface_ = &o;
  });
  auto* canvas = engine().GetSystem<rd::CanvasSystem>();
  if (!surface_ || !canvas) return false;
  // Where a thumb goes down on the surface and on nothing drawn above it.
  const float w = static_cast<float>(canvas->viewportWidth()), h = static_cast<float>(canvas->viewportHeight());
  screenWidth_ = w;
  for (float fy : {0.55f, 0.6f, 0.5f, 0.65f, 0.45f, 0.7f})
    for (float fx : {0.5f, 0.4f, 0.6f})
      if (canvas->HitTest({fx * w, fy * h}) == surface_.get()) {
        pressX_ = fx * w;
        pressY_ = fy * h;
        return true;
      }
  surface_ = nullptr;
  return false;
}

namespace bot {

void Install(rd::Engine& engine, const Settings& settings) {
  Session& s = S();
  s = Session{};
  s.settings = settings;
  s.installed = true;
  engine.AddSystem(std::make_shared<BotSystem>());
}

bool Done() { return S().done; }
int LevelsPassed() { return S().levelsPassed; }
int Restarts() { return S().restarts; }

void PrintSummary() {
  const Session& s = S();
  std::fprintf(s.settings.out, "passed %d of %d levels, score %lld, restarts %d\n", s.levelsPassed, s.settings.levels,
               s.scoreTotal, s.restarts);
  std::fflush(s.settings.out);
}

}  // namespace bot
