// The animation clips the game's components play by name (the scene's own default clips
// are checked from the scene): all must be there before the first frame.
#include "platform/ui/required_clips.h"

namespace game {

void RequireClips() {
  rd::RequireClips({"TextPlus", "TextMinus", "CristalText", "LederBoardOpen", "LederBoardClose", "SettingBarOpen",
                    "SettingBarClose"});
}

}  // namespace game
