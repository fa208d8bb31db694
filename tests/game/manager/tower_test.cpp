// The tower chain on the real Main scene: ring counts, thresholds, obstacle chance,
// colour, and where every clone stands.
#include <cmath>
#include <set>
#include <string>

#include "game/names.h"
#include "harness/case_names.h"
#include "harness/main_game.h"
#include "platform/scene/engine.h"

namespace rd::test {
namespace {

bool Near(const rd::Quaternion& a, const rd::Quaternion& b) {
  // q and -q are the same rotation.
  float d = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
  // For unit quaternions the dot product is the cosine of half the angle between them, so this
  // limit lets through about half a degree, far less than the 36 degrees between neighbouring
  // pieces.
  return d > 1.0f - 1e-5f;
}

TEST_F(MainScene, RingsAndThresholdsGrowLevelByLevelOverTheFirstThirtyOne) {
  // Levels played one after another from a first start, every run started at its level.
  struct Row {
    // The threshold is the level at which the next ring is added, so each row's threshold is the
    // first level of the row after it. At level 4 the stored threshold 4 matches: the tower grows
    // to two rings and the threshold moves to 7.
    int firstLevel, lastLevel, rings, threshold;
  };
  const Row table[] = {{0, 3, 1, 4}, {4, 6, 2, 7}, {7, 10, 3, 11}, {11, 17, 4, 18}, {18, 30, 5, 31}};
  Start();
  for (const Row& row : table) {
    for (int level = row.firstLevel; level <= row.lastLevel; ++level) {
      SCOPED_TRACE("LevelLoad " + std::to_string(level));
      // Start has already run level 0. Each later level needs its own start-up, since growth
      // happens only there and only on an exact match; skipping the start-up of level 7 would
      // leave the tower at two rings.
      if (level > 0) {
        save->LevelLoad = level;
        server->NextLevel();
        NextRun();
      }
      EXPECT_EQ(save->LevelLoad, level);
      EXPECT_EQ(save->CountTowersLoad, row.rings);
      EXPECT_EQ(server->CountTowersServer, row.rings);
      EXPECT_EQ(save->LevelMultipillerLoad, row.threshold);
      EXPECT_EQ(TowerPieces(names::kPlatform).size(), static_cast<std::size_t>(row.rings));
      // Ten bar pieces per ring: nine segments and the trampoline.
      EXPECT_EQ(server->BarFloat, 10.0f * static_cast<float>(row.rings));
      EXPECT_EQ(ReadFile().CountTowersSave, row.rings);
      EXPECT_EQ(ReadFile().LevelMultipillerSave, row.threshold);
    }
  }
}

// The first four numbers go into the save file before the start-up, the three want values are what
// memory, scene and file must hold after it.
struct GrowthCase {
  const char* name;
  int level, multipiller, towers, letChance;
  int wantTowers, wantMultipiller, wantLetChance;
};

class TowerGrowth : public MainScene, public ::testing::WithParamInterface<GrowthCase> {};

// The test for growth is one of equality, made at a run's start-up only.
TEST_P(TowerGrowth, TheStartUpSetsTheLevelValuesAndWritesThem) {
  const GrowthCase& c = GetParam();
  WriteSave(SaveAt(c.level, c.multipiller, c.towers, c.letChance));
  Start();
  EXPECT_EQ(save->CountTowersLoad, c.wantTowers);
  EXPECT_EQ(save->LevelMultipillerLoad, c.wantMultipiller);
  EXPECT_EQ(save->LetChanceLoad, c.wantLetChance);
  EXPECT_EQ(server->CountTowersServer, c.wantTowers);
  EXPECT_EQ(TowerPieces(names::kPlatform).size(), static_cast<std::size_t>(c.wantTowers));
  EXPECT_EQ(TowerPieces(names::kSegment).size(), static_cast<std::size_t>(9 * c.wantTowers));
  persist::Sohraniatel f = ReadFile();
  EXPECT_EQ(f.LetChanceSave, c.wantLetChance);
  EXPECT_EQ(f.CountTowersSave, c.wantTowers);
  EXPECT_EQ(f.LevelMultipillerSave, c.wantMultipiller);
}

// Growth resets the chance to 10 and the same start-up takes one off, hence 9 in the first row. In
// the replay row the threshold has already moved on to 7, so level 4 adds no second ring and 9
// just falls to 8. In the third row level 5 has passed the threshold 4 without a start-up at it,
// so the tower stays at one ring.
INSTANTIATE_TEST_SUITE_P(Levels, TowerGrowth,
                         ::testing::Values(GrowthCase{"first run at the threshold", 4, 4, 1, 5, 2, 7, 9},
                                           GrowthCase{"replay of the threshold level", 4, 7, 2, 9, 2, 7, 8},
                                           GrowthCase{"threshold level never started", 5, 4, 1, 5, 1, 4, 4},
                                           GrowthCase{"the threshold of 11", 11, 11, 3, 2, 4, 18, 9},
                                           GrowthCase{"the threshold of 31", 31, 31, 5, 2, 6, 53, 9},
                                           GrowthCase{"chance 3 falls to 2", 6, 7, 2, 3, 2, 7, 2},
                                           GrowthCase{"chance 2 stays 2", 6, 7, 2, 2, 2, 7, 2},
                                           GrowthCase{"the first level always resets", 0, 4, 1, 2, 1, 4, 9}),
                         rd::test::RowName{});

TEST_F(MainScene, ObstacleChanceStepsDownOnceAtEveryStartUp) {
  // 10 after the reset and one lower at each run's start-up, down to 2.
  WriteSave(SaveAt(4, 4, 1, 5));
  Start();
  const int want[] = {9, 8, 7, 6, 5, 4, 3, 2, 2, 2};
  for (int run = 0; run < 10; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    if (run > 0) {
      server->RestartGame();
      NextRun();
    }
    EXPECT_EQ(save->LetChanceLoad, want[run]);
    // Level 4 meets the threshold in the first run only; that growth stores 7, so the nine
    // restarts of the same level find no match and keep two rings.
    EXPECT_EQ(save->CountTowersLoad, 2);
  }
}

TEST_F(MainScene, EveryCloneStandsWhereTheTemplatesSayTurnedByItsAngle) {
  WriteSave(SaveAt(11, 11, 3, 5));  // grows to four rings
  Start();
  rd::GameObject* root = h.scene().FindWithTag(names::kAllSegments);
  ASSERT_NE(root, nullptr);
  const rd::Vector3 s = server->Segment->transform()->position();
  const rd::Vector3 t = server->Tramplin->transform()->position();
  const rd::Vector3 p = server->Platform->transform()->position();
  std::vector<rd::GameObject*> clones;
  for (auto& c : root->children())
    if (c->tag == names::kSegment || c->tag == names::kTramplin || c->tag == names::kPlatform)
      clones.push_back(c.get());
  // Four rings of eleven clones: nine segments, one trampoline and one platform. The index ring *
  // 11 + k below relies on this count and on the children keeping the order in which they were
  // made.
  ASSERT_EQ(clones.size(), 44u);
  for (int ring = 0; ring < 4; ++ring) {
    // Rings lie 2.5 apart and each platform 1.0 below its ring: the third ring hangs 5.0 under the
    // template's height, its platform 6.0.
    const float a = static_cast<float>(ring) * 2.5f;
    for (int k = 0; k < 10; ++k) {
      SCOPED_TRACE("ring " + std::to_string(ring + 1) + " piece " + std::to_string(k));
      rd::GameObject* piece = clones[static_cast<std::size_t>(ring * 11 + k)];
      const rd::Vector3 base = k == 2 ? t : s;
      EXPECT_EQ(piece->tag, k == 2 ? "Tramplin" : "Segment");  // the trampoline is the third piece, at 72
      EXPECT_EQ(piece->transform()->localPosition(), (rd::Vector3{base.x, base.y - a, base.z}));
      EXPECT_TRUE(Near(piece->transform()->localRotation(), rd::Quaternion::Euler(90.0f, 36.0f * k, 0.0f)));
    }
    rd::GameObject* floor = clones[static_cast<std::size_t>(ring * 11 + 10)];
    EXPECT_EQ(floor->tag, "Platform");
    EXPECT_EQ(floor->transform()->localPosition(), (rd::Vector3{p.x, p.y - (a + 1.0f), p.z}));
    EXPECT_TRUE(Near(floor->transform()->localRotation(), rd::Quaternion::Euler(90.0f, 0.0f, 0.0f)));
  }
}

TEST_F(MainScene, TheRunColourIsOneOfTheNineWithFullAlpha) {
  const rd::Color nine[9] = {
      {1.0f, 0.34117648f, 0.13333334f, 1.0f},       {0.48235294f, 0.12156863f, 0.63529414f, 1.0f},
      {0.8980392f, 0.22352941f, 0.20784314f, 1.0f}, {0.11764706f, 0.53333336f, 0.8980392f, 1.0f},
      {0.0f, 0.5372549f, 0.48235294f, 1.0f},        {0.99215686f, 0.84705883f, 0.20784314f, 1.0f},
      {0.9843137f, 0.54901963f, 0.0f, 1.0f},        {0.7529412f, 0.7921569f, 0.2f, 1.0f},
      {0.4745098f, 0.33333334f, 0.28235295f, 1.0f}};
  Start();
  std::set<int> drawn;
  for (int run = 0; run < 20; ++run) {
    if (run > 0) {
      server->RestartGame();
      NextRun();
    }
    int found = -1;
    for (int i = 0; i < 9; ++i)
      if (server->SegmentColor == nine[i]) found = i;
    // Stops the test before -1 could enter the set and count as a colour of its own.
    ASSERT_NE(found, -1) << "run " << run;
    EXPECT_EQ(server->SegmentColor.a, 1.0f);
    drawn.insert(found);
  }
  // Twenty even, independent draws from nine colours give four or fewer different ones less than
  // once in 80,000 tries, so a failure here points to a colour that is kept or drawn badly.
  EXPECT_GT(drawn.size(), 4u);  // drawn afresh at every start-up
}

}  // namespace
}  // namespace rd::test
