/*
 * Requests the game scene after the camera has rendered, not before.
 */
#include "game/manager/LoadScene.h"

#include "game/names.h"
#include "platform/scene/engine.h"

void LoadScene::OnPostRender() { engine().LoadScene(std::string(names::kMainScene)); }

REFLECT_COMPONENT(LoadScene) {}
