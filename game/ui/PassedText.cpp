#include "game/ui/PassedText.h"

#include "game/manager/Server.h"
#include "game/names.h"
#include "game/persist/SaveLoad.h"
#include "game/ui/Localizator.h"
#include "platform/scene/scene.h"
#include "platform/ui/components.h"

void PassedText::OnCreate() {
  Manager = scene().Find(names::kManager);
  rd::GameObject* manager = Manager.get();
  auto* text = gameObject()->GetComponent<rd::Text>();
  if (!manager || !text) return;
  auto* loc = manager->GetComponent<Localizator>();
  auto* save = manager->GetComponent<SaveLoad>();
  if (!loc || !save) return;
  // LevelLoad is advanced only after this text has done its work: the number is the level just passed.
  text->text = loc->Level + "\n" + std::to_string(save->LevelLoad + 1) + "\n" + loc->passed;
}

void PassedText::Update() {
  // Exact on purpose: the clip's last key is held exactly, and 500 afterwards makes this fire once.
  if (transform()->localPosition().y != 491.0f) return;
  if (auto* anim = gameObject()->GetComponent<rd::Animator>()) anim->enabled = false;
  transform()->SetLocalPosition({0.0f, 500.0f, 0.0f});
  if (rd::GameObject* manager = Manager.get())
    if (auto* server = manager->GetComponent<Server>()) server->SaveParametrs();
}

REFLECT_COMPONENT(PassedText) { FIELD(Manager); }
