#pragma once
// The real Main scene, headless, with the manager's three components at hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/manager/Server.h"
#include "game/persist/SaveLoad.h"
#include "game/persist/save_file.h"
#include "game/ui/Audio.h"
#include "harness/harness.h"
#include "platform/scene/scene.h"

namespace manager_test {

class MainScene : public ::testing::Test {
 public:
  /// Loads Main and runs the start-up frame.
  void Start() {
    ASSERT_TRUE(h.Load("Main")) << h.error();
    h.Step();
    Bind();
  }
  /// A save file as an earlier run would have left it.
  void WriteSave(const persist::Sohraniatel& r) {
    persist::SaveWriteResult w = persist::WriteSaveFile(h.dataDir(), r);
    ASSERT_TRUE(w.ok) << w.error;
  }
  /// A save of a merged record at a level, as the game writes it.
  static persist::Sohraniatel SaveAt(int level, int multipiller, int towers, int letChance) {
    persist::Sohraniatel r;
    r.SaveOldInfoSave = true;
    r.FirstTimeSave = true;
    r.PaidBallSaveNew[0] = r.ActiveBallSaveNew[0] = true;
    r.LevelSave = level;
    r.LevelMultipillerSave = multipiller;
    r.CountTowersSave = towers;
    r.LetChanceSave = letChance;
    return r;
  }
  /// Picks up the manager's components after a (re)load.
  void Bind() {
    manager = h.Find("Manager");
    ASSERT_NE(manager, nullptr);
    server = manager->GetComponent<Server>();
    save = manager->GetComponent<SaveLoad>();
    audio = manager->GetComponent<Audio>();
    ASSERT_TRUE(server && save && audio);
  }
  /// Requests a scene load through the game and lets the next run start.
  void NextRun() {
    h.Step(2);
    Bind();
  }
  persist::Sohraniatel ReadFile() const {
    persist::SaveReadResult r = persist::ReadSaveFileAt(persist::SaveFilePath(h.dataDir()));
    EXPECT_EQ(r.status, persist::SaveReadStatus::Loaded) << r.error;
    return r.record;
  }
  /// Presses the button on the named object as a click would.
  void Press(const std::string& name) {
    rd::GameObject* o = h.Find(name);
    ASSERT_NE(o, nullptr) << name << " is not shown";
    auto* b = o->GetComponent<rd::Button>();
    ASSERT_NE(b, nullptr) << name;
    ASSERT_TRUE(b->Click()) << name;
  }
  bool Shown(const rd::Ref<rd::GameObject>& o) const { return o && o->activeSelf(); }
  /// Removes the live ball (and its remains) so that play stands still.
  void RemoveBall() {
    for (rd::GameObject* b : h.scene().FindAllWithTag("Ball")) h.scene().Destroy(b);
  }
  std::vector<rd::GameObject*> TowerPieces(const std::string& tag) {
    std::vector<rd::GameObject*> out;
    rd::GameObject* root = h.scene().FindWithTag("AllSegments");
    if (!root) return out;
    for (auto& c : root->children())
      if (c->tag == tag) out.push_back(c.get());
    return out;
  }
  float CameraY() const { return server->MainCamera->transform()->position().y; }

  rd::test::Harness h;
  rd::GameObject* manager = nullptr;
  Server* server = nullptr;
  SaveLoad* save = nullptr;
  Audio* audio = nullptr;
};

}  // namespace manager_test
