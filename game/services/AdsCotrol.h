#pragma once
// Uses only the ad service's readiness: shows or hides the two reward buttons.
#include "platform/scene/registry.h"

class AdsCotrol : public rd::Component {
  RD_COMPONENT(AdsCotrol)
 public:
  /// The second-chance button of the game-over screen.
  rd::Ref<rd::GameObject> SecondChanceButton;
  /// The extra-crystal button of the store.
  rd::Ref<rd::GameObject> ExtraCristalButton;

  /// Initialises the ad service when it is supported.
  void OnCreate() override;
  /// Shows the second-chance button exactly when the rewarded placement is ready.
  void SecondChanceButtonCheck();
  /// The same for the extra-crystal button.
  void ExtraCristalButtonCheck();
};
