#include "game/ui/ShowTogether.h"

void ShowTogether::OnActiveChanged_() {
  // Follows the object's own flag, not its parents': hiding a whole canvas hides the
  // followers through their own parents already.
  if (follower && follower.get() != gameObject()) follower->SetActive(gameObject()->activeSelf());
}

REFLECT_COMPONENT(ShowTogether) { FIELD(follower); }
