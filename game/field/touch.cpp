/*
 * Holds what a ring piece does when touched. The contact goes to the ball first; a counted touch
 * then comes back through the piece to Touched, which changes the material and either penalises or
 * scores. Scoring touches share one counter in the manager, and the one that reaches the piece's
 * completion number also bursts the ring. Score, bonus text and progress bar are updated in the
 * same call.
 */
#include "game/field/touch.h"

#include <string>

#include "game/field/BallCotrol.h"
#include "game/field/skin.h"
#include "game/manager/Server.h"
#include "game/names.h"
#include "game/persist/SaveLoad.h"
#include "game/ui/Audio.h"
#include "platform/render/components.h"
#include "platform/scene/scene.h"
#include "platform/ui/components.h"

namespace field {

namespace {

void ShowScore(rd::Text* t, int score, const char* clip) {
  if (!t) return;
  t->text = std::to_string(score);
  if (auto* anim = t->gameObject()->GetComponent<rd::Animator>()) anim->Play(clip);
}

// The template gets its words and colour, then the manager clones it.
// "+3", "-6": the sign is put in front in place, as GCC 12 misreads `"+" + to_string(n)`
// as an overlapping copy under optimisation.
std::string Signed(char sign, int n) {
  std::string text = std::to_string(n);
  text.insert(text.begin(), sign);
  return text;
}

void FloatBonus(Server& server, rd::Text* t, const rd::Color& color, const std::string& words) {
  if (!t) return;
  t->color = color;
  t->text = words;
  // Only x is passed on; the manager takes y and z from the same text. Words and colour must be
  // set before this call, as the clone copies them.
  server.CreateInfoBonusText(t->transform()->localPosition().x);
}

}  // namespace

void UntouchedLook(rd::GameObject& piece, rd::GameObject& manager, rd::Material* material) {
  auto* renderer = piece.GetComponent<rd::MeshRenderer>();
  if (!renderer) return;
  // Assigned before the tint, because setting it afterwards would replace the tinted copy.
  renderer->SetMaterial(material);
  // Tint a copy of its own: the ten pieces share the material asset.
  renderer->OwnMaterial().color = manager.GetComponent<Server>()->SegmentColor;
}

void Touched(rd::GameObject& piece, rd::GameObject& manager, bool& DoubleToching, int& CheckDestroyInt,
             const rd::Ref<rd::GameObject>& ExplosionSegment) {
  auto* server = manager.GetComponent<Server>();
  auto* save = manager.GetComponent<SaveLoad>();
  auto* audio = manager.GetComponent<Audio>();
  const int skin = Skin(*save);
  const int L = save->LevelLoad;

  if (auto* renderer = piece.GetComponent<rd::MeshRenderer>())
    renderer->SetMaterial(server->ConverceSegmentMaterial[skin]);

  if (DoubleToching) {
    audio->Vibro(60);
    if (auto* s = audio->Error.get()) s->Play();
    // Twice what the first touch earns: at LevelLoad 3 a scoring touch gives 4 and a repeated one
    // takes 8, shown as "-8". DoneSegments and the bar stay as they were.
    server->AddScore = -2 - 2 * L;
    server->Score += server->AddScore;
    ShowScore(server->ScoreTextGame.get(), server->Score, "TextMinus");
    FloatBonus(*server, server->BonusInfoTextGame.get(), rd::Color{1, 0, 0, 1}, Signed('-', 2 * (L + 1)));
    return;
  }

  audio->Vibro(20);
  server->DoneSegments += 1;
  server->AddScore = L + 1;
  server->Score += server->AddScore;
  ShowScore(server->ScoreTextGame.get(), server->Score, "TextPlus");
  FloatBonus(*server, server->BonusInfoTextGame.get(), rd::Color{1, 1, 1, 1}, Signed('+', L + 1));
  server->BarControl();

  rd::AudioSource* sound = nullptr;
  // Compared after the increment: with CheckDestroyInt at 10, the piece that raises the count from
  // 9 to 10 completes the ring. Its siblings see the 10 in their own Update.
  if (CheckDestroyInt == server->DoneSegments) {
    CheckDestroyInt = 0;
    if (rd::GameObject* fragment = ExplosionSegment.get()) {
      const rd::Vector3 at = piece.transform()->position();
      for (int a = 0; a < 360; a += 36)
        piece.scene()->Clone(*fragment, at, rd::Quaternion::Euler(90.0f, static_cast<float>(a), 0.0f));
    }
    sound = audio->DoneRing.get();
  } else {
    sound = audio->BallMusic[skin].get();
  }
  if (sound) sound->Play();
  // From now on this piece only costs points.
  DoubleToching = true;
}

void HandToBall(rd::GameObject& piece) {
  rd::GameObject* ball = piece.scene()->FindWithTag(names::kBall);
  auto* control = ball ? ball->GetComponent<BallCotrol>() : nullptr;
  if (!control) return;
  // The ball must know the piece before it is asked to judge the touch.
  control->TochSegment = &piece;
  control->CheckChangeSegment();
}

rd::Routine RemoveAfterThreeSeconds(rd::GameObject* self) {
  int i = 0;
  co_await rd::WaitForSeconds{1.0f};
  for (;;) {
    // Checked after each wait, so i reaches 3 at the third second. At the time scale of 1.3 set by
    // the manager that is about 2.3 s of real time.
    i += 1;
    if (i == 3) {
      self->scene()->Destroy(self);
      co_return;
    }
    co_await rd::WaitForSeconds{1.0f};
  }
}

}  // namespace field
