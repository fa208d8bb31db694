#pragma once
// The level-passed text: writes its words, waits for its clip to reach 491, hands over once.
#include "platform/scene/registry.h"

class PassedText : public rd::Component {
  RD_COMPONENT(PassedText)
 public:
  /// The manager object, found by name at creation.
  rd::Ref<rd::GameObject> Manager;

  void OnCreate() override;
  void Update() override;
};
