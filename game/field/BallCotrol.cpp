/*
 * Turns contacts into bounces, scoring and the ball's end. OnCollisionStay picks the response by
 * tag and uses two flags to give one bounce per contact, though physics keeps reporting it;
 * OnCollisionExit re-arms the segment flags. Scoring runs beside this: a piece stores itself in
 * TochSegment and calls CheckChangeSegment, which hands the touch back to that piece. Update
 * removes the ball when the score is negative or no towers are left.
 */
#include "game/field/BallCotrol.h"

#include "game/field/SegmentControl.h"
#include "game/field/Tramplin.h"
#include "game/field/skin.h"
#include "game/manager/Server.h"
#include "game/names.h"
#include "game/persist/SaveLoad.h"
#include "game/ui/Audio.h"
#include "platform/physics/components.h"
#include "platform/render/components.h"
#include "platform/scene/scene.h"

REFLECT_COMPONENT(BallCotrol) {
  FIELD(Manager);
  FIELD(TochSegment);
  FIELD(DestroyBall);
  FIELD(CheckBS);
  FIELD(CheckStayPlatform);
  FIELD(CheckStay);
  METHOD(CheckChangeSegment);
}

void BallCotrol::OnCreate() {
  // The scene must hold a manager with Server, SaveLoad and Audio on it: the methods here use them
  // without a test.
  Manager = scene().Find(names::kManager);
  auto* server = Manager->GetComponent<Server>();
  int skin = field::Skin(*Manager->GetComponent<SaveLoad>());
  if (auto* r = gameObject()->GetComponent<rd::MeshRenderer>()) r->SetMaterial(server->BallMaterial[skin]);
  if (auto* trail = gameObject()->GetComponent<rd::TrailRenderer>()) {
    trail->startColor = server->TrainBallColor[skin];
    // Whatever the skin's alpha, the trail starts at 80 % opacity.
    rd::Color c = trail->startColor;
    trail->startColor = rd::Color{c.r, c.g, c.b, 0.8f};
  }
}

void BallCotrol::Bounce() {
  auto* body = gameObject()->GetComponent<rd::Rigidbody>();
  if (!body) return;
  // Clearing the velocity first makes every bounce equal: the impulse alone sets the upward speed,
  // however fast the ball was falling.
  body->SetVelocity(rd::Vector3{0, 0, 0});
  body->AddImpulse(rd::Vector3{0, 5, 0});
}

void BallCotrol::OnCollisionStay(const rd::Collision& other) {
  if (gone_ || !other.gameObject) return;
  const std::string& t = other.gameObject->tag;
  if ((t == names::kSegment || t == names::kTramplin) && !CheckStay) {
    // Meeting a segment or trampoline is what re-arms the platform bounce; leaving the platform
    // does not.
    CheckStayPlatform = false;
    CheckStay = true;
    Bounce();
  } else if (t == names::kPlatform && !CheckStayPlatform) {
    CheckStay = false;
    // Landing on a platform also re-arms scoring, so the next piece touched can count.
    CheckBS = false;
    CheckStayPlatform = true;
    Bounce();
    auto* audio = Manager->GetComponent<Audio>();
    if (auto* src = audio->Platform.get()) src->Play();
    audio->Vibro(30);
  } else if (t == names::kLet) {
    gone_ = true;
    if (DestroyBall) scene().Clone(*DestroyBall, transform()->position(), rd::Quaternion::Identity());
    Manager->GetComponent<Server>()->GameOver();
    scene().Destroy(gameObject());
  }
}

void BallCotrol::OnCollisionExit(const rd::Collision& other) {
  if (!other.gameObject) return;
  const std::string& t = other.gameObject->tag;
  if (t == names::kSegment || t == names::kTramplin) {
    CheckStay = false;
    CheckBS = false;
  }
}

void BallCotrol::CheckChangeSegment() {
  // The first piece to call wins until the flag is cleared, so a ball landing across two pieces is
  // scored for one of them.
  if (CheckBS) return;
  CheckBS = true;
  if (rd::GameObject* piece = TochSegment.get()) {
    if (piece->CompareTag(names::kSegment)) {
      if (auto* s = piece->GetComponent<SegmentControl>()) s->CheckSegment();
    }
    if (piece->CompareTag(names::kTramplin)) {
      if (auto* s = piece->GetComponent<Tramplin>()) s->CheckSegment();
    }
  }
  TochSegment = nullptr;
}

void BallCotrol::Update() {
  if (gone_) return;
  auto* server = Manager->GetComponent<Server>();
  // Tested before the tower count, so a negative score is a game over even when the last tower has
  // gone.
  if (server->Score < 0) {
    // Here the game ends before the effect appears; on an obstacle it is the other way round.
    gone_ = true;
    server->GameOver();
    if (DestroyBall) scene().Clone(*DestroyBall, transform()->position(), rd::Quaternion::Identity());
    scene().Destroy(gameObject());
    return;
  }
  // With no towers left the ball just disappears: no effect and no GameOver call.
  if (server->CountTowersServer == 0) {
    gone_ = true;
    scene().Destroy(gameObject());
  }
}
