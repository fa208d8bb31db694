/*
 * Mirrors the save record's crystal count into the text on its own object. Show compares the count
 * with shown_ and rewrites the label on a difference; creation fills it silently, while later
 * updates may also play the clip.
 */
#include "game/economy/CristalBalance.h"

#include <string>

#include "game/names.h"
#include "game/persist/SaveLoad.h"
#include "platform/scene/scene.h"
#include "platform/ui/components.h"

void CristalBalance::OnCreate() {
  manager_ = scene().Find(names::kManager);
  Show(false);
}

void CristalBalance::Update() { Show(true); }

void CristalBalance::Show(bool pop) {
  auto* save = manager_ ? manager_->GetComponent<SaveLoad>() : nullptr;
  auto* text = gameObject()->GetComponent<rd::Text>();
  if (!save || !text) return;
  const bool changed = save->CristalCountLoad != shown_;
  // An empty label is filled even without a change: shown_ starts at 0, so a balance of 0 would
  // otherwise never be written.
  if (!changed && !text->text.empty()) return;
  shown_ = save->CristalCountLoad;
  text->text = std::to_string(shown_);
  if (pop && changed && !popClip.empty())
    if (auto* anim = gameObject()->GetComponent<rd::Animator>()) anim->Play(popClip);
}

REFLECT_COMPONENT(CristalBalance) { FIELD(popClip); }
