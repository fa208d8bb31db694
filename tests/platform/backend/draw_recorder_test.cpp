// What a headless frame would have drawn, on the real Main scene.
#include <gtest/gtest.h>

#include <algorithm>

#include "harness/main_game.h"
#include "platform/audio/headless_audio.h"
#include "platform/backend/headless/draw_recorder.h"

namespace rd::test {
namespace {

// Looks into the recorder's lists of drawn texts and meshes. The recorder fills them while its
// recording flag is on, so a test sets that before the frame it wants to see.
class DrawRecorderTest : public MainScene {
 protected:
  rd::DrawRecorder& Recorder() {
    auto* r = h.engine().GetSystem<rd::DrawRecorder>();
    EXPECT_NE(r, nullptr);
    return *r;
  }
  // The whole text must match; part of a caption is not enough.
  bool ShowsText(const std::string& text) {
    const auto& texts = Recorder().Texts();
    return std::any_of(texts.begin(), texts.end(), [&](const rd::DrawnText& t) { return t.text == text; });
  }
  bool DrawsShape(const std::string& shape) {
    const auto& meshes = Recorder().Meshes();
    return std::any_of(meshes.begin(), meshes.end(), [&](const rd::DrawnMesh& m) { return m.shape == shape; });
  }
};

TEST_F(DrawRecorderTest, ARendererRemovesItAndNoOtherSystem) {
  EXPECT_FALSE(h.engine().RemoveStandIn(rd::StandIn::None)) << "an ordinary system is no stand-in";
  ASSERT_TRUE(h.engine().RemoveStandIn(rd::StandIn::Drawing));
  EXPECT_EQ(h.engine().GetSystem<rd::DrawRecorder>(), nullptr);
  EXPECT_NE(h.engine().GetSystem<rd::HeadlessAudio>(), nullptr) << "the sound stand-in stays";
  EXPECT_FALSE(h.engine().RemoveStandIn(rd::StandIn::Drawing));
  // The scene starts after the removal, so its frames run with no recorder from the beginning.
  Start();
  h.Step(2);  // the frame runs without anything drawing it
}

TEST_F(DrawRecorderTest, RecordsNothingUntilAsked) {
  Start();
  // A frame has run, so the empty lists come from the flag being off.
  h.Step();
  EXPECT_TRUE(Recorder().Meshes().empty());
  EXPECT_TRUE(Recorder().Texts().empty());
}

TEST_F(DrawRecorderTest, TheStartScreenAndThenPlayAsTheyWouldBeDrawn) {
  Start();
  Recorder().recording = true;
  h.Step();
  EXPECT_TRUE(ShowsText("PRESS TO START"));
  EXPECT_FALSE(DrawsShape("sphere")) << "no ball before play";
  const auto& meshes = Recorder().Meshes();
  // A sector counts as the tower here if it was drawn with a named material.
  const bool towerDrawn = std::any_of(
      meshes.begin(), meshes.end(), [](const rd::DrawnMesh& m) { return m.shape == "sector" && !m.material.empty(); });
  EXPECT_TRUE(towerDrawn);

  Press("StartButton");
  h.Step(2);
  EXPECT_FALSE(ShowsText("PRESS TO START"));
  EXPECT_TRUE(DrawsShape("sphere")) << "the ball is in play";
  // The button must be gone from the drawing as well as its caption.
  EXPECT_FALSE(Recorder().Drew("StartButton"));
}

}  // namespace
}  // namespace rd::test
