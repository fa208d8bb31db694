#pragma once
// The leaderboard's words in the game's eleven languages: the bar's button caption and the
// in-game board. The language table of Localizator holds the screens' own captions; these
// are the board's, looked up by the same language names.
#include <string>

#include "platform/services/leaderboard.h"

/// The board's words for the language `name` (a name without a row gets the English ones).
rd::LeaderboardWords BoardWordsFor(const std::string& name);

/// Caption of the leaderboard bar's button for the language `name`.
std::string LeaderboardCaptionFor(const std::string& name);
