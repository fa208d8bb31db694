#pragma once
// Small components that record what the engine does to them.
#include <array>
#include <string>
#include <vector>

#include "platform/scene/engine.h"
#include "platform/scene/registry.h"

namespace rd::test {

/// Records its hooks into a shared log.
class Recorder : public Component {
  RD_COMPONENT(Recorder)
 public:
  static std::vector<std::string>& Events() {
    static std::vector<std::string> events;
    return events;
  }
  std::string label;
  float lastDelta = -1;
  int updates = 0;
  void OnCreate() override { Events().push_back("create " + label); }
  void Update() override {
    ++updates;
    lastDelta = engine().time.deltaTime;
  }
};

/// Holds references of every kind, for cloning and loading tests.
class Holder : public Component {
  RD_COMPONENT(Holder)
 public:
  bool flag = false;
  int count = 0;
  std::int64_t big = 0;
  float level = 0;
  std::string words;
  Vector3 offset;
  Color tint;
  Quaternion turn;
  std::array<int, 3> numbers{};
  Ref<GameObject> target;
  Ref<Recorder> recorder;
  std::array<Ref<GameObject>, 2> pair;
};

/// Steps a float level like the game's fades do.
class Fader : public Component {
  RD_COMPONENT(Fader)
 public:
  int steps = 0;
  bool finished = false;
  float level = 0;
  Routine Fade() {
    float i = 1.0f;
    for (;;) {
      level = i;
      ++steps;
      co_await WaitForSeconds{0.03f};
      i -= 0.01f;
      if (i < 0.0f) break;
    }
    finished = true;
  }
};

}  // namespace rd::test
