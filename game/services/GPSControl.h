#pragma once
// Leaderboard bar, sign-in, posting the record and showing the board.
#include "platform/scene/registry.h"
#include "platform/ui/components.h"

class GPSControl : public rd::Component {
  RD_COMPONENT(GPSControl)
 public:
  /// Its interactivity follows the result of the sign-in.
  rd::Ref<rd::Button> LeaderBoardButton;
  /// The leaderboard bar; plays "LederBoardOpen" and "LederBoardClose".
  rd::Ref<rd::GameObject> DashBoardBarImage;
  /// Whether the bar is open (CloseBallPanel of Server clears it too).
  bool OpenDashBoardBool = false;

  /// Bar button: opens (and signs in) or closes the bar.
  void GPSOpen();
  /// Signs in while the network is reachable; the answer sets the button's interactivity.
  void AuthenticateUser();
  /// Reports the record as a 64-bit score to the best-score board.
  static void PostToLeaderBoard(int newScore);
  /// Shows the service's board of best scores.
  static void ShowLeadeBoard();
  /// Puts the leaderboard's words of language `lang` on the bar's button and the board.
  void CheckBoardWords(const std::string& lang);
};
