#pragma once
// The crystal balance shown in the store: follows the save record's count, and pops when the
// count changes while it is shown (extra crystals taken, a skin bought).
#include <string>

#include "platform/scene/registry.h"

class CristalBalance : public rd::Component {
  RD_COMPONENT(CristalBalance)
 public:
  /// Clip played on the text's animator when the count changes ("" for none).
  std::string popClip = "CristalText";
  void OnCreate() override;
  void Update() override;

 private:
  void Show(bool pop);
  rd::Ref<rd::GameObject> manager_;
  int shown_ = 0;
};
