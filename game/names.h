#pragma once
// The names the game's code finds scene objects by, as the scene files write them
// (assets/scenes): compared as exact strings, so a name changed there changes here.
#include <string_view>

namespace names {

// Tags.

/// The ball.
inline constexpr std::string_view kBall = "Ball";
/// A colour segment of a ring.
inline constexpr std::string_view kSegment = "Segment";
/// A trampoline, the piece that takes the place of a segment.
inline constexpr std::string_view kTramplin = "Tramplin";
/// The platform under a ring (a save platform too).
inline constexpr std::string_view kPlatform = "Platform";
/// An obstacle: the ball dies on it.
inline constexpr std::string_view kLet = "Let";
/// The parent of every ring piece, platform and save platform: the tower's frame.
inline constexpr std::string_view kAllSegments = "AllSegments";
/// The effect the ball leaves where it dies.
inline constexpr std::string_view kDestroySphere = "DestroySphere";
/// The user-interface root that parents the floating texts.
inline constexpr std::string_view kCanvas = "Canvas";

// Object names.

/// The object that carries the game-wide components (Server, SaveLoad, Audio ...).
inline constexpr std::string_view kManager = "Manager";
/// The object the bot's component is put on (made by the code, not by a scene).
inline constexpr std::string_view kAutoPlayer = "AutoPlayer";

// Scene names.

/// The scene shown while the game starts.
inline constexpr std::string_view kLoadingScene = "Loading";
/// The game scene: one life of it is a run.
inline constexpr std::string_view kMainScene = "Main";

}  // namespace names
