/*
 * Writes small JSON scenes into a temporary directory, loads them through a harness and checks
 * either the objects that result or the exact error text. The tests for good input read component
 * fields, references, extensions and includes back from the loaded scene. Those for bad input
 * expect a failed load whose message names the file and the faulty entry. Several tests overwrite
 * a file under the same name between loads, so the order of writing and loading matters. The last
 * test instead loads a scene by name and steps a frame.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "harness/case_names.h"
#include "harness/harness.h"
#include "platform/core/test_components.h"

namespace rd::test {
namespace {

// Members are destroyed in reverse order, so the harness goes before the directory object its
// scene files were written under.
class LoaderTest : public ::testing::Test {
 protected:
  // The unnamed stream is closed at the end of its statement, so the text is on disk before the
  // path is returned and can be loaded at once. Writing a name again replaces the old contents.
  // All files land in one directory, which lets an include give a bare file name.
  std::string Write(const std::string& name, const std::string& text) {
    std::string path = dir.path() + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  TempDir dir;
  Harness h;
};

// The reference "#Target" is used for two kinds of field: target receives the object itself,
// recorder receives the Recorder component on that object. The target is inactive, which must not
// stop either from resolving.
TEST_F(LoaderTest, ReadsEveryFieldKindAndResolvesReferences) {
  std::string path = Write("scene.json", R"({
    "objects": [
      {"name": "Target", "tag": "Let", "active": false, "position": [1, 2, 3], "rotation": [0, 90, 0],
       "components": [{"type": "Recorder", "label": "r"}]},
      {"name": "Holder", "components": [{"type": "Holder", "flag": true, "count": -4, "big": 638400000000000000,
        "level": 0.25, "words": "Ελληνικά", "offset": [1, 2, 3], "tint": [0.5, 0.5, 0.5],
        "turn": [90, 0, 0], "numbers": [7, 8, 9], "target": "#Target", "recorder": "#Target",
        "pair": ["#Target", null]}]}
    ]})");
  ASSERT_TRUE(h.LoadFile(path)) << h.error();
  auto* holder = h.Get<Holder>("Holder");
  ASSERT_NE(holder, nullptr);
  EXPECT_TRUE(holder->flag);
  EXPECT_EQ(holder->count, -4);
  // The value needs more than 32 bits, so reading it through an int would lose it.
  EXPECT_EQ(holder->big, 638400000000000000LL);
  // 0.25 has an exact binary form, so plain equality is enough here, as it is for the 0.5 parts of
  // the tint.
  EXPECT_EQ(holder->level, 0.25f);
  EXPECT_EQ(holder->words, "Ελληνικά");
  // The file gives three numbers for the tint; alpha is then 1.
  EXPECT_EQ(holder->tint, (Color{0.5f, 0.5f, 0.5f, 1.0f}));
  EXPECT_EQ(holder->numbers, (std::array<int, 3>{7, 8, 9}));
  GameObject* target = h.FindAny("Target");
  EXPECT_EQ(holder->target.get(), target);
  EXPECT_EQ(holder->recorder.get(), target->GetComponent<Recorder>());
  EXPECT_EQ(holder->pair[0].get(), target);
  // A null entry leaves its slot empty without shifting the others or failing the load.
  EXPECT_EQ(holder->pair[1].get(), nullptr);
  EXPECT_FALSE(target->activeSelf());
  EXPECT_EQ(target->transform()->localPosition(), (Vector3{1, 2, 3}));
}

// References are resolved once every file is read: the line must still name the file, object,
// component and field the reference came from, for an extension and for an included object.
TEST_F(LoaderTest, AReferenceResolvedLaterNamesTheFileItCameFrom) {
  // The first entry of the pair resolves and the second does not, so the expected message must
  // carry index 1, counted from zero. The object is named 'Manager' although main.json declares
  // it, while the file named is part.json, where the extension stands.
  Write("part.json", R"({"objects": [{"extend": "#Manager",
                                      "components": [{"type": "Holder", "pair": ["#Manager", "#Gone"]}]}]})");
  Write("other.json", R"({"objects": [{"name": "Other", "components": [{"type": "Holder", "target": "#Lost"}]}]})");
  std::string path = Write("main.json", R"({"include": ["part.json"], "objects": [{"name": "Manager"}]})");
  EXPECT_FALSE(h.LoadFile(path));
  EXPECT_EQ(h.error(), dir.path() +
                           "/part.json: object 'Manager', component Holder, field 'pair[1]': dangling "
                           "reference '#Gone'");
  // Rewriting main.json swaps the include, so the second load meets only the fault in other.json.
  // There the object is declared in the included file itself instead of being extended.
  path = Write("main.json", R"({"include": ["other.json"], "objects": [{"name": "Manager"}]})");
  EXPECT_FALSE(h.LoadFile(path));
  EXPECT_EQ(h.error(), dir.path() +
                           "/other.json: object 'Other', component Holder, field 'target': dangling "
                           "reference '#Lost'");
}

// The extended object is declared in the file that does the including, so "#Manager" has to be
// matched across files. The child count is asserted before the first child is read, since indexing
// an empty list would be undefined.
TEST_F(LoaderTest, ExtensionsAddComponentsAndChildrenFromAnotherFile) {
  Write("part.json", R"({"objects": [{"extend": "#Manager", "components": [{"type": "Recorder", "label": "x"}],
                                      "children": [{"name": "Child"}]}]})");
  std::string path = Write("main.json", R"({"include": ["part.json"], "objects": [{"name": "Manager"}]})");
  ASSERT_TRUE(h.LoadFile(path)) << h.error();
  GameObject* m = h.Find("Manager");
  ASSERT_NE(m, nullptr);
  EXPECT_NE(m->GetComponent<Recorder>(), nullptr);
  ASSERT_EQ(m->children().size(), 1u);
  EXPECT_EQ(m->children()[0]->name, "Child");
}

// The pointers refer to string literals, which live as long as the program, so rows can be copied
// freely.
struct BadFile {
  const char* name;
  const char* json;
  const char* expected;  // part of the one error line
};

class BadSceneTest : public LoaderTest, public ::testing::WithParamInterface<BadFile> {};

// The file name is checked apart from the expected text, so a row need only hold the part that is
// special to its fault. Both are substring searches; the last check refuses a message that spreads
// over lines.
TEST_P(BadSceneTest, FailsWithOneLineNamingFileObjectAndField) {
  const BadFile& c = GetParam();
  std::string path = Write("bad.json", c.json);
  EXPECT_FALSE(h.LoadFile(path));
  const std::string& e = h.error();
  EXPECT_NE(e.find("bad.json"), std::string::npos) << e;
  EXPECT_NE(e.find(c.expected), std::string::npos) << e;
  EXPECT_EQ(e.find('\n'), std::string::npos) << "one line: " << e;
}

// Each row should hold a single fault, or the message could be about another one. Misspellings
// such as "cont" and "positon" are deliberate. The missing component row declares T without
// components, so the reference finds its object and fails only on the Recorder, unlike a dangling
// one. Element indexes count from zero: true in [1, true, 3] is reported as numbers[1]. The last
// row is cut off inside the array to make the parser itself fail.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadSceneTest,
    ::testing::Values(
        BadFile{"unknown type", R"({"objects": [{"name": "M", "components": [{"type": "Nope"}]}]})",
                "object 'M', component Nope: unknown component type"},
        BadFile{"unknown field", R"({"objects": [{"name": "M", "components": [{"type": "Holder", "cont": 1}]}]})",
                "object 'M', component Holder, field 'cont': unknown field"},
        BadFile{"wrong value type", R"({"objects": [{"name": "M", "components": [{"type": "Holder", "count": "3"}]}]})",
                "field 'count': expected a 32-bit integer"},
        BadFile{"float for int", R"({"objects": [{"name": "M", "components": [{"type": "Holder", "count": 1.5}]}]})",
                "field 'count'"},
        BadFile{"dangling reference",
                R"({"objects": [{"name": "M", "components": [{"type": "Holder", "target": "#Gone"}]}]})",
                "field 'target': dangling reference '#Gone'"},
        BadFile{"dangling reference in an array",
                R"({"objects": [{"name": "M", "components": [{"type": "Holder", "pair": [null, "#Gone"]}]}]})",
                "object 'M', component Holder, field 'pair[1]': dangling reference '#Gone'"},
        BadFile{"wrong array length",
                R"({"objects": [{"name": "M", "components": [{"type": "Holder", "numbers": [1, 2]}]}]})",
                "field 'numbers': wrong array length 2, expected 3"},
        BadFile{"wrong element type",
                R"({"objects": [{"name": "M", "components": [{"type": "Holder", "numbers": [1, true, 3]}]}]})",
                "field 'numbers[1]'"},
        BadFile{"missing component",
                R"({"objects": [{"name": "T"}, {"name": "M", "components": [{"type": "Holder", "recorder": "#T"}]}]})",
                "'#T' has no Recorder"},
        BadFile{"unknown template",
                R"({"objects": [{"name": "M", "components": [{"type": "Holder", "target": "@NoSuchTemplate"}]}]})",
                "unknown template 'NoSuchTemplate'"},
        BadFile{"unknown object key", R"({"objects": [{"name": "M", "positon": [0, 0, 0]}]})",
                "object 'M': unknown key 'positon'"},
        BadFile{"not JSON", R"({"objects": [)", "parse error"}),
    RowName{});

TEST_F(LoaderTest, IncludeCyclesAndRunawayDepthAreRefusedNamingTheFile) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // the first one is loaded
    std::string line;                                        // the file is dir + "/" + its start
  };
  std::string many;
  // Built in a lambda because the long chain is generated in a loop, while the finished table
  // stays const.
  const std::vector<Case> cases = [&] {
    std::vector<Case> c = {
        {"two files include each other",
         {{"world.json", R"({"include": ["field.json"]})"}, {"field.json", R"({"include": ["world.json"]})"}},
         "field.json: include 'world.json' makes a cycle (world.json -> field.json -> world.json)"},
        {"a file includes itself",
         {{"self.json", R"({"objects": [], "include": ["./self.json"]})"}},
         "self.json: include './self.json' makes a cycle (self.json -> self.json)"},
    };
    // d0.json is the first file of the chain, so d15.json is the sixteenth and still allowed. Its
    // include of d16.json would be the seventeenth, and the error names the file holding that
    // include.
    Case deep{"a chain of 20 files", {}, "d15.json: include 'd16.json' nests files deeper than 16"};
    for (int i = 0; i < 20; ++i)
      deep.files.push_back(
          {"d" + std::to_string(i) + ".json", R"({"include": ["d)" + std::to_string(i + 1) + R"(.json"]})"});
    // Ends the chain with a file that exists and includes nothing, so the depth is the only reason
    // for the load to fail.
    deep.files.push_back({"d20.json", "{}"});
    c.push_back(deep);
    return c;
  }();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto& [name, text] : c.files) Write(name, text);
    // A new harness for each case keeps the error of one case from being taken for that of the
    // next.
    Harness fresh;
    EXPECT_FALSE(fresh.LoadFile(dir.path() + "/" + c.files[0].first));
    // The whole line is compared. For the first case world.json is loaded but field.json is named,
    // because its include closes the cycle. The self include is quoted as written, './self.json',
    // yet appears as self.json in the chain, so differently spelled paths must count as one file.
    EXPECT_EQ(fresh.error(), dir.path() + "/" + c.line);
  }
  // Including one file twice side by side is no cycle.
  Write("part.json", R"({"objects": [{"name": "Part"}]})");
  ASSERT_TRUE(h.LoadFile(Write("twice.json", R"({"include": ["part.json", "part.json"]})"))) << h.error();
}

// Files are parsed once per process and their entries checked once; what a load builds must
// still follow the file as it is now, and a faulty entry must fail every load, not only the
// first.
TEST_F(LoaderTest, ALoadReadsTheFileAsItIsNowAndAFaultFailsEveryLoad) {
  std::string path =
      Write("scene.json", R"({"objects": [{"name": "M", "components": [{"type": "Holder", "count": 1}]}]})");
  ASSERT_TRUE(h.LoadFile(path)) << h.error();
  EXPECT_EQ(h.Get<Holder>("M")->count, 1);
  // The same size, at once: a time on disk would not tell the two apart.
  Write("scene.json", R"({"objects": [{"name": "M", "components": [{"type": "Holder", "count": 2}]}]})");
  ASSERT_TRUE(h.LoadFile(path)) << h.error();
  EXPECT_EQ(h.Get<Holder>("M")->count, 2);
  // Nothing was written since the last load, so this one covers the unchanged file and must give
  // the same count.
  ASSERT_TRUE(h.LoadFile(path)) << h.error();
  EXPECT_EQ(h.Get<Holder>("M")->count, 2);

  std::string bad =
      Write("bad.json", R"({"objects": [{"name": "M", "components": [{"type": "Holder", "count": "3"}]}]})");
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(h.LoadFile(bad));
    EXPECT_NE(h.error().find("field 'count': expected a 32-bit integer"), std::string::npos) << h.error();
  }
}

TEST_F(LoaderTest, AFailedLoadKeepsTheRunningScene) {
  std::string good = Write("good.json", R"({"objects": [{"name": "Still"}]})");
  ASSERT_TRUE(h.LoadFile(good));
  std::string bad = Write("bad.json", R"({"objects": [{"name": "M", "components": [{"type": "Nope"}]}]})");
  EXPECT_FALSE(h.LoadFile(bad));
  // The object from the first scene must outlive the failure, so a load may not drop the running
  // scene until the new one has succeeded.
  EXPECT_NE(h.Find("Still"), nullptr);
}

TEST(LoadingSceneTest, FirstRenderedFrameLoadsMain) {
  Harness h;
  ASSERT_TRUE(h.Load("Loading"));
  EXPECT_EQ(h.scene().name(), "Loading");
  // The scene is still "Loading" right after the load; the switch to "Main" must happen within
  // this single step.
  h.Step(1);
  EXPECT_EQ(h.scene().name(), "Main");
  EXPECT_NE(h.Find("Manager"), nullptr);
}

}  // namespace
}  // namespace rd::test
