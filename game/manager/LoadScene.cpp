#include "game/manager/LoadScene.h"

#include "platform/scene/engine.h"

void LoadScene::OnPostRender() { engine().LoadScene("Main"); }

REGISTER_COMPONENT(LoadScene) {}
