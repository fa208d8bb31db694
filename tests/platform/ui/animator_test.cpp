/*
 * Checks animation clips at three levels: clip text handed to the parser, the clip files in the
 * asset directory, and Animator components stepped frame by frame in a Harness. Parsing and
 * loading give back a clip or a message in the caller's error string, so the first two levels need
 * no scene and sample the tracks directly. The playing tests build objects through one fixture
 * helper, let the default clip start by itself on a step, and then read the transform, text or
 * image it wrote to. Frames are fixed steps multiplied by the engine's time scale, and the
 * expected frame counts depend on that.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "harness/case_names.h"
#include "harness/harness.h"
#include "platform/core/log.h"
#include "platform/scene/loader.h"
#include "platform/ui/canvas_system.h"
#include "platform/ui/clip.h"

namespace rd::test {
namespace {

// --- clip files ---------------------------------------------------------------------

struct BadClip {
  const char* name;
  const char* text;
  const char* error;
};

// Each row is one malformed clip with the full message it must give.
class BadClipTest : public ::testing::TestWithParam<BadClip> {};

TEST_P(BadClipTest, SaysWhatIsWrong) {
  std::string error;
  // The clip name "X" appears in none of the expected messages: the parser reports the place
  // inside the clip, and the file path is put in front elsewhere, as the logging test at the end
  // shows.
  EXPECT_FALSE(AnimationClip::Parse("X", GetParam().text, error));
  // The whole message is compared, so rewording an error in the parser means changing its row here
  // too.
  EXPECT_EQ(error, GetParam().error);
}

// Indices in the messages count keys from 0 and name the offending key. In KeyTimesGoingBack the
// times run 0.5 then 0.2, so the second key is blamed, as position[1].
INSTANTIATE_TEST_SUITE_P(
    Cases, BadClipTest,
    ::testing::Values(
        BadClip{"NotJson", "{\"keys\": ", "not valid JSON"},
        BadClip{"NotAnObject", "[1, 2]", "expected {\"length\": s, \"keys\": {...}}"},
        BadClip{"NoKeys", "{\"length\": 1}", "expected {\"length\": s, \"keys\": {...}}"},
        BadClip{"UnknownTrack", "{\"keys\": {\"postion\": [[0, 1, 2, 3]]}}",
                "keys: unknown track \"postion\" (position, scale or color)"},
        BadClip{"UnknownEntry", "{\"keys\": {}, \"lenght\": 1}", "unknown entry \"lenght\""},
        BadClip{"NoTrack", "{\"keys\": {}}", "keys: no track"},
        BadClip{"EmptyTrack", "{\"keys\": {\"scale\": []}}", "keys.scale: expected a non-empty list of [t, x, y, z]"},
        BadClip{"ShortKey", "{\"keys\": {\"scale\": [[0, 1, 1]]}}", "keys.scale[0]: expected [t, x, y, z]"},
        BadClip{"NonNumberInAKey", "{\"keys\": {\"color\": [[0, 1, 1, 1, 1], [1, 1, \"red\", 1, 1]]}}",
                "keys.color[1]: expected [t, r, g, b, a]"},
        BadClip{"KeyTimesGoingBack", "{\"keys\": {\"position\": [[0.5, 0, 0, 0], [0.2, 0, 1, 0]]}}",
                "keys.position[1]: key times must start at 0 or later and never go back"},
        BadClip{"LengthBeforeTheLastKey",
                "{\"length\": 0.5, \"keys\": {\"position\": [[0, 0, 0, 0], [1.2, 0, 491, 0]]}}",
                "length 0.5 ends before the last key at 1.2"},
        BadClip{"NegativeLength", "{\"length\": -1, \"keys\": {\"position\": [[0, 0, 0, 0]]}}",
                "length: expected seconds, 0 or more"},
        BadClip{"LoopNotABool", "{\"loop\": 1, \"keys\": {\"position\": [[0, 0, 0, 0], [1, 1, 0, 0]]}}",
                "loop: expected true or false"},
        BadClip{"LoopingWithoutALength", "{\"loop\": true, \"keys\": {\"position\": [[0, 0, 0, 0]]}}",
                "loop: a looping clip needs a length above 0"}),
    RowName{});

// The track has keys at 0.2, 0.5, 0.5 and 1.2 s, which covers the hold before the first key, a
// plain blend, a jump and the hold after the last key in one clip.
TEST(AnimationTrackTest, InterpolatesLinearlyAndHoldsTheEndsExactly) {
  std::string error;
  auto clip = AnimationClip::Parse(
      "Rise", "{\"keys\": {\"position\": [[0.2, 0, 10, 0], [0.5, 0, 40, 0], [0.5, 0, 100, 0], [1.2, 0, 491.0, 0]]}}",
      error);
  ASSERT_TRUE(clip) << error;
  EXPECT_FLOAT_EQ(clip->length, 1.2f) << "without a length the clip ends at its last key";
  const AnimationTrack& t = *clip->position;
  // Time 0 lies before the first key at 0.2, so that key's value is held instead of being
  // extrapolated.
  EXPECT_EQ(t.Sample(0.0f)[1], 10.0f);
  // 0.35 is halfway from 0.2 to 0.5, so y is 10 + 0.5 * (40 - 10) = 25.
  EXPECT_FLOAT_EQ(t.Sample(0.35f)[1], 25.0f);
  // Of the two keys at 0.5 the later one wins: 100, not 40.
  EXPECT_EQ(t.Sample(0.5f)[1], 100.0f) << "two keys at one time: a jump";
  // Compared exactly, not approximately: at the last key its own value must come back without
  // blending error, because objects come to rest on it.
  EXPECT_EQ(t.Sample(1.2f)[1], 491.0f);
  EXPECT_EQ(t.Sample(7.0f)[1], 491.0f);
}

// --- the clips the game ships -------------------------------------------------------

struct ShippedClip {
  // Serves as the file name too: the clip is read from animations/<name>.json.
  const char* name;
  // Expected end values (nullopt: the clip has no such track).
  std::optional<std::array<float, 3>> position, scale;
  // Four components, r, g, b, a, where the tracks above have three.
  std::optional<std::array<float, 4>> color;
};

class ShippedClipTest : public ::testing::TestWithParam<ShippedClip> {};

// Samples each clip at its own length and compares that with the resting pose in the table.
// Changing the last key of a clip file therefore means changing its row.
TEST_P(ShippedClipTest, ParsesAndEndsWhereItsObjectRests) {
  const ShippedClip& c = GetParam();
  std::string error;
  auto clip = AnimationClip::Load(c.name, AssetDirectory() + "/animations/" + c.name + ".json", error);
  ASSERT_TRUE(clip) << error;
  EXPECT_GT(clip->length, 0.1f);
  EXPECT_LT(clip->length, 2.0f) << "a menu clip must not hold the player up";
  // Drops the fourth sampled component so that the result compares with a three-component row. It
  // dereferences the track unchecked, so it may run only after the presence checks below have
  // passed.
  auto end3 = [&](const std::optional<AnimationTrack>& t) {
    auto v = t->Sample(clip->length);
    return std::array<float, 3>{v[0], v[1], v[2]};
  };
  // Presence is compared both ways: a track the row doesn't list fails just as a missing one does.
  // These are ASSERTs because the code after them dereferences the tracks.
  ASSERT_EQ(clip->position.has_value(), c.position.has_value());
  ASSERT_EQ(clip->scale.has_value(), c.scale.has_value());
  ASSERT_EQ(clip->color.has_value(), c.color.has_value());
  if (c.position) {
    EXPECT_EQ(end3(clip->position), *c.position);
  }
  if (c.scale) {
    EXPECT_EQ(end3(clip->scale), *c.scale);
  }
  if (c.color) {
    EXPECT_EQ(clip->color->Sample(clip->length), *c.color);
  }
}

using V3 = std::array<float, 3>;
using V4 = std::array<float, 4>;
// The closing clips end folded flat along one axis: SettingBarClose at y scale 0, LederBoardClose
// at x scale 0.
INSTANTIATE_TEST_SUITE_P(Clips, ShippedClipTest,
                         ::testing::Values(ShippedClip{"TextPlus", std::nullopt, V3{1, 1, 1}, V4{1, 1, 1, 1}},
                                           ShippedClip{"TextMinus", std::nullopt, V3{1, 1, 1}, V4{1, 1, 1, 1}},
                                           ShippedClip{"CristalText", std::nullopt, V3{1, 1, 1}, V4{1, 1, 1, 1}},
                                           ShippedClip{"SettingBarOpen", V3{0, -250, 0}, V3{1, 1, 1}, std::nullopt},
                                           ShippedClip{"SettingBarClose", V3{0, -55, 0}, V3{1, 0, 1}, std::nullopt},
                                           ShippedClip{"LederBoardOpen", V3{285, 0, 0}, V3{1, 1, 1}, std::nullopt},
                                           ShippedClip{"LederBoardClose", V3{75, 0, 0}, V3{0, 1, 1}, std::nullopt},
                                           ShippedClip{"PassedTextRise", V3{0, 491.0f, 0}, V3{1, 1, 1}, std::nullopt}),
                         RowName{});

// A looping clip goes from its end back to its start, so any difference between the two samples
// would show as a jump in every round.
TEST(ShippedLoopingClip, TheHintHandEndsWhereItStartsSoItsRoundsJoin) {
  std::string error;
  auto clip = AnimationClip::Load("HandSwipe", AssetDirectory() + "/animations/HandSwipe.json", error);
  ASSERT_TRUE(clip) << error;
  EXPECT_TRUE(clip->loop);
  // Pointers let one loop visit both optional tracks without copying them.
  for (auto* t : {&clip->position, &clip->scale}) {
    ASSERT_TRUE(t->has_value());
    EXPECT_EQ((*t)->Sample(0), (*t)->Sample(clip->length));
  }
}

// Compares the poses in both directions. SettingBarClose ends at y -55 with y scale 0, so
// SettingBarOpen has to start there, and the close has to start at the open pose of y -250 and
// scale 1. A mismatch would make the bar snap when it is toggled.
TEST(ShippedClipPairs, EachOpeningStartsWhereTheClosingEnds) {
  for (auto [open, close] :
       {std::pair{"SettingBarOpen", "SettingBarClose"}, std::pair{"LederBoardOpen", "LederBoardClose"}}) {
    std::string e1, e2;
    auto o = AnimationClip::Load(open, AssetDirectory() + "/animations/" + open + ".json", e1);
    auto c = AnimationClip::Load(close, AssetDirectory() + "/animations/" + close + ".json", e2);
    // One check covers both files; the two error strings are printed together, and the one that
    // loaded adds nothing.
    ASSERT_TRUE(o && c) << e1 << e2;
    EXPECT_EQ(o->position->Sample(0), c->position->Sample(c->length)) << open;
    EXPECT_EQ(o->scale->Sample(0), c->scale->Sample(c->length)) << open;
    EXPECT_EQ(c->position->Sample(0), o->position->Sample(o->length)) << close;
    EXPECT_EQ(c->scale->Sample(0), o->scale->Sample(o->length)) << close;
  }
}

// --- playing ------------------------------------------------------------------------

class AnimatorTest : public ::testing::Test {
 protected:
  // The scale makes one step advance a clip by 1.3/60 s, about 0.0217 s of game time.
  void SetUp() override {
    h.LoadEmpty();
    canvas = h.engine().GetSystem<CanvasSystem>();
    h.engine().time.timeScale = 1.3f;  // the game's own
  }
  // Builds an animated object that has not started yet. The default clip is set before the first
  // step, so the tests need no Play call. Pass withText as false to leave the object without a
  // Text, which changes where a colour track goes.
  Animator* Animated(const char* name, const std::string& clip, bool withText = true) {
    GameObject* o = h.scene().CreateObject(name);
    o->AddComponent<RectTransform>();
    if (withText) o->AddComponent<Text>();
    auto* a = o->AddComponent<Animator>();
    a->defaultClip = clip;
    return a;
  }
  Harness h;
  CanvasSystem* canvas = nullptr;
};

TEST_F(AnimatorTest, PassedTextRiseEndsAtExactly491AndHoldsIt) {
  Animator* a = Animated("PassedText", "PassedTextRise");
  Transform* t = a->transform();
  // 1.2 / 0.02167 is about 55.4 frames, so with the tolerance of 2 a count from 54 to 57 passes.
  int frames = 0;
  float last = -1;
  bool monotonic = true;
  // The clip has to be running before the loop starts, since the loop ends as soon as isPlaying is
  // false.
  h.Step();
  // The cap of 1000 turns a clip that never ends into a failed check instead of a hang.
  while (a->isPlaying() && frames < 1000) {
    float y = t->localPosition().y;
    monotonic = monotonic && y >= last;
    last = y;
    h.Step();
    ++frames;
  }
  EXPECT_TRUE(monotonic);
  EXPECT_EQ(t->localPosition().y, 491.0f);
  EXPECT_EQ(t->localPosition().x, 0.0f);
  EXPECT_EQ(t->localScale().x, 1.0f);
  // 1.2 s of game time at 1.3 x 1/60 s a frame.
  EXPECT_NEAR(frames, 1.2 / (1.3 / 60.0), 2);
  h.Step(30);
  EXPECT_EQ(t->localPosition().y, 491.0f) << "the last key is held";
  // Moves the object by hand after the clip has ended; a clip that kept writing its held key would
  // pull it back to 491.
  t->SetLocalPosition({0, 500, 0});
  h.Step(5);
  EXPECT_EQ(t->localPosition().y, 500.0f) << "a stopped clip no longer writes";
}

TEST_F(AnimatorTest, ClipsRunInGameTimeAndADisabledAnimatorDoesNothing) {
  Animator* a = Animated("Bar", "SettingBarOpen", false);
  Animator* off = Animated("Other", "SettingBarOpen", false);
  // Disabled before the first step, so its default clip never gets a chance to start.
  off->enabled = false;
  off->transform()->SetLocalPosition({7, 7, 7});
  h.Step(4);
  // Four steps are about 0.087 s of game time, which is partway through the clip. The lower bound
  // of -260 lies past the resting -250 and so tolerates a small overshoot.
  Vector3 mid = a->transform()->localPosition();
  EXPECT_LT(mid.y, -55.0f);
  EXPECT_GT(mid.y, -260.0f);
  h.engine().time.timeScale = 0.0f;  // the pause
  // With the scale at 0 these frames add no clip time: the pose must stay bit for bit the same,
  // and the clip must count as playing, not finished.
  h.Step(100);
  EXPECT_EQ(a->transform()->localPosition(), mid);
  EXPECT_TRUE(a->isPlaying());
  h.engine().time.timeScale = 1.3f;
  // 60 steps at 1.3 give 1.3 s of game time, enough for the rest of the clip.
  h.Step(60);
  EXPECT_FALSE(a->isPlaying());
  EXPECT_EQ(a->transform()->localPosition(), (Vector3{0, -250, 0}));
  EXPECT_EQ(off->transform()->localPosition(), (Vector3{7, 7, 7}));
  EXPECT_FALSE(off->gameObject()->GetComponent<Animator>()->time_ > 0);
}

// The first object has a Text and the second has an Image and no Text, so each takes the colour of
// its clip on a different component.
TEST_F(AnimatorTest, ColourGoesToTheTextOrElseTheImage) {
  Animator* text = Animated("Score", "TextPlus");
  Animator* image = Animated("Panel", "TextMinus", false);
  // The Image is added after the Animator, but still before the first step.
  auto* img = image->gameObject()->AddComponent<Image>();
  h.Step(2);
  Color flash = text->gameObject()->GetComponent<Text>()->color;
  EXPECT_LT(flash.r, 0.5f) << "green flash";
  EXPECT_LT(img->color.g, 0.5f) << "red flash";
  // Runs well past the flash, so both colours and the scale must be back at plain white and 1.
  h.Step(60);
  EXPECT_EQ(text->gameObject()->GetComponent<Text>()->color, (Color{1, 1, 1, 1}));
  EXPECT_EQ(text->transform()->localScale(), (Vector3{1, 1, 1}));
  EXPECT_EQ(img->color, (Color{1, 1, 1, 1}));
}

TEST_F(AnimatorTest, MissingOrBadClipsAreLoggedOnceAndStop) {
  TempDir dir;
  // A scale key with two numbers where t, x, y, z are expected.
  std::ofstream(dir.path() + "/Broken.json") << "{\"keys\": {\"scale\": [[0, 1]]}}";
  canvas->SetClipDirectory(dir.path());
  std::vector<std::string> lines;
  // Collects the log lines of both animators; two lines in total means one for each clip.
  Log::SetSink([&](std::string_view l) { lines.emplace_back(l); });
  Animator* bad = Animated("A", "Broken");
  Animator* missing = Animated("B", "NoSuchClip");
  h.Step(10);
  // Asking for the failed clips again must not load and report them a second time.
  missing->Play("NoSuchClip");
  bad->Play("Broken");
  h.Step(10);
  // Taken off before the assertions: the sink refers to the local vector, and a failing ASSERT
  // returns from the test at once.
  Log::SetSink(nullptr);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "animator: " + dir.path() + "/Broken.json: keys.scale[0]: expected [t, x, y, z]");
  EXPECT_EQ(lines[1], "animator: " + dir.path() + "/NoSuchClip.json: no such clip file");
  EXPECT_FALSE(bad->isPlaying());
  EXPECT_FALSE(missing->isPlaying());
  // The broken clip has a scale track, so an unchanged scale shows that nothing of it was applied.
  EXPECT_EQ(bad->transform()->localScale(), (Vector3{1, 1, 1}));
}

}  // namespace
}  // namespace rd::test
