#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "harness/harness.h"
#include "platform/core/test_components.h"
#include "platform/scene/build_pace.h"

namespace rd::test {
namespace {

// A scene with what a load sets handles on: nested objects, references by id, into an
// array, to a component and to templates, an extension from an included file.
constexpr const char* kPart = R"({"objects": [
  {"extend": "#Root", "components": [{"type": "Holder", "target": "#Leaf", "pair": ["@Platform", "#Root"]}],
   "children": [{"name": "Added", "components": [{"type": "Recorder", "label": "added"}]}]}]})";
constexpr const char* kScene = R"({"include": ["part.json"], "objects": [
  {"name": "Root", "components": [{"type": "Recorder", "label": "root"}], "children": [
    {"name": "Mid", "children": [{"name": "Leaf", "components": [{"type": "Recorder", "label": "leaf"}]}]},
    {"name": "Off", "active": false, "components": [{"type": "Holder", "recorder": "#Root", "target": "@Ball"}]}]},
  {"name": "Other", "components": [{"type": "Holder", "target": "#Mid", "pair": [null, "#Off"]}]}]})";

class BuildAheadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Write("part.json", kPart);
    path = Write("scene.json", kScene);
    ASSERT_TRUE(h.LoadFile(path)) << h.error();
    // Some handles freed and some kept, so a load takes slots from the middle of the table.
    std::vector<std::unique_ptr<GameObject>> made;
    for (int i = 0; i < 40; ++i) made.push_back(std::make_unique<GameObject>());
    for (std::size_t i = 0; i < made.size(); i += 3) made[i].reset();
    kept = std::move(made);
  }
  std::string Write(const std::string& name, const std::string& text) {
    std::string p = dir.path() + "/" + name;
    std::ofstream(p) << text;
    return p;
  }

  // Every object and component of the loaded scene, templates included, in order, with its
  // handle key and the keys its references hold.
  std::string Handles() {
    std::ostringstream out;
    std::function<void(const GameObject&)> walk = [&](const GameObject& o) {
      out << o.name << ' ' << o.HandleKey() << '\n';
      for (auto& c : o.components()) {
        out << "  " << c->TypeName() << ' ' << c->HandleKey();
        if (auto* holder = dynamic_cast<Holder*>(c.get()))
          out << " refs " << Key(holder->target.get()) << ' ' << Key(holder->recorder.get()) << ' '
              << Key(holder->pair[0].get()) << ' ' << Key(holder->pair[1].get());
        out << '\n';
      }
      for (auto& ch : o.children()) walk(*ch);
    };
    for (auto& r : h.engine().scene()->roots()) walk(*r);
    for (auto& t : h.engine().scene()->templates()) walk(*t);
    return out.str();
  }
  static std::uint64_t Key(const Object* o) { return o ? o->HandleKey() : 0; }

  // Runs `load` in a child process (the handle table as it is now, for each call alike) and
  // returns what it printed.
  static std::string InChild(const std::function<std::string()>& load) {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      const std::string text = load();
      for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = write(fds[1], text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return text;
  }

  TempDir dir;
  Harness h;
  std::string path;
  std::vector<std::unique_ptr<GameObject>> kept;
};

TEST_F(BuildAheadTest, ObjectsBuiltAheadTakeTheHandlesTheLoadWouldHaveGiven) {
  auto load = [&](bool ahead, bool paced = false) {
    return [&, ahead, paced] {
      h.engine().PaceBuildsAhead(paced);
      if (ahead) h.engine().PrepareScene("Test");
      h.Step();  // the build starts here
      std::string error;
      if (!h.engine().LoadSceneNow("Test", error)) return "load failed: " + error;
      if (h.engine().loadedBuiltAhead_() != ahead) return std::string("built ahead: wrong way");
      return Handles();
    };
  };
  const std::string built = InChild(load(false));
  const std::string ahead = InChild(load(true));
  const std::string paced = InChild(load(true, true));
  EXPECT_NE(built.find("Holder"), std::string::npos) << built;
  EXPECT_EQ(ahead, built);
  EXPECT_EQ(paced, built);
}

// A paced build rests once it has worked its share, unless it is asked to hurry; a thread
// that is not paced never rests.
TEST(BuildPace, RestsAfterItsShareOfWorkUnlessHurried) {
  auto workedShare = [] {
    const auto until = std::chrono::steady_clock::now() + BuildPace::kWork;
    while (std::chrono::steady_clock::now() < until) {
    }
  };
  const long long before = BuildPace::rests_();
  workedShare();
  BuildPace::Step();
  EXPECT_EQ(BuildPace::rests_(), before) << "not paced";

  std::atomic<bool> hurry{false};
  BuildPace::Begin(hurry);
  workedShare();
  BuildPace::Step();
  EXPECT_EQ(BuildPace::rests_(), before + 1);
  hurry = true;
  workedShare();
  BuildPace::Step();
  EXPECT_EQ(BuildPace::rests_(), before + 1) << "hurried";
  BuildPace::End();
}

TEST_F(BuildAheadTest, ASceneBuiltAheadRunsLikeOneBuiltInItsLoad) {
  h.engine().PrepareScene("Test");
  h.Step();
  Recorder::Events().clear();
  std::string error;
  ASSERT_TRUE(h.engine().LoadSceneNow("Test", error)) << error;
  ASSERT_TRUE(h.engine().loadedBuiltAhead_());
  h.Step();
  EXPECT_EQ(Recorder::Events(), (std::vector<std::string>{"create root", "create leaf", "create added"}));
  auto* other = h.Get<Holder>("Other");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->target.get(), h.FindAny("Mid"));
  EXPECT_EQ(other->pair[1].get(), h.FindAny("Off"));
  GameObject* root = h.FindAny("Root");
  auto* extended = root->GetComponent<Holder>();
  ASSERT_NE(extended, nullptr);
  EXPECT_EQ(extended->target.get(), h.FindAny("Leaf"));
  ASSERT_NE(extended->pair[0].get(), nullptr);
  EXPECT_TRUE(extended->pair[0]->isTemplate());
  EXPECT_EQ(extended->pair[1].get(), root);
}

TEST_F(BuildAheadTest, AFileChangedMeanwhileIsReadAgain) {
  h.engine().PrepareScene("Test");
  h.Step();
  // Same length, one name changed: only the bytes tell.
  std::string changed = kScene;
  changed.replace(changed.find("\"Leaf\", \"components\""), 6, "\"Lear\"");
  std::string text = kScene;
  ASSERT_EQ(changed.size(), text.size());
  Write("scene.json", changed);
  std::string error;
  EXPECT_FALSE(h.engine().LoadSceneNow("Test", error));  // "#Leaf" now dangles
  EXPECT_NE(error.find("dangling reference '#Leaf'"), std::string::npos) << error;
  EXPECT_FALSE(h.engine().loadedBuiltAhead_());
}

}  // namespace
}  // namespace rd::test
