#pragma once
// A floating bonus text copy: shrinks while it rises, then removes itself.
#include "platform/scene/registry.h"

class InfoBonusText : public rd::Component {
  RD_COMPONENT(InfoBonusText)
 public:
  /// Steps up clear of a copy created in the same moment at the same place (a crystal's
  /// "+1" beside a touch's), then starts ChangeAlpha.
  void OnCreate() override;
  /// 25 steps of scale -0.04 and height +3, one every 0.01 s; size and height only.
  rd::Routine ChangeAlpha();

 private:
  int steps_ = 0;
};
