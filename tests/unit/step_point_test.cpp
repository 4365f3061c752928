// Every file the platform layer creates, renames or deletes for the program,
// and every command it runs, passes the step point once, whatever the
// outcome; the log writer's own file does not.
#include "platform/step_point.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "logging/log.h"
#include "platform/platform.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

namespace {

using platform::StepKind;

// Runs platform operations one at a time and compares the steps reported for each with an expected
// list. The fixture installs Record as the observer, which appends to g_steps; the test clears
// that list before each action and reads it afterwards. Step carries equality for the comparison
// and a stream operator so that a mismatch prints readably.
struct Step {
  StepKind kind;
  std::string what;
  bool operator==(const Step& other) const { return kind == other.kind && what == other.what; }
};

std::ostream& operator<<(std::ostream& out, const Step& step) {
  return out << static_cast<int>(step.kind) << ":" << step.what;
}

// Global because the observer is a plain function with no object to keep its state in.
std::vector<Step> g_steps;

void Record(StepKind kind, const std::string& what) { g_steps.push_back({kind, what}); }

class StepPointTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetStepObserver(Record); }
  // Takes the observer away again, so that later tests in the same process do not add to g_steps.
  void TearDown() override { platform::SetStepObserver(nullptr); }
  std::string Path(const std::string& relative) const { return folder_.Path(relative); }

  TempFolder folder_;
  LogCapture log_;
};

TEST_F(StepPointTest, EachFileChangeAndCommandIsOneStep) {
  folder_.Write("gone.txt", "x");
  folder_.Write("tree/a/file.txt", "x");
  folder_.Write("from.txt", "x");
  const std::string gone = Path("gone.txt");
  const std::string tree = Path("tree");
  const std::string from = Path("from.txt");
  const std::string to = Path("to.txt");
  const std::string secret = Path("secret.cnf");
  const std::string flag = Path("flag");
  unsigned error = 0;
  int errorNumber = 0;
  struct Case {
    const char* what;
    std::function<bool()> action;  // true when it succeeded
    bool succeeds;
    std::vector<Step> steps;
  };
  // The cases run in order and build on each other: the second deletion needs the first to have
  // removed the file, and the last case looks at the renamed file and at the two bytes "pw"
  // written to the private one.
  const Case cases[] = {
      {"delete a file", [&] { return platform::DeleteOneFile(gone, &error); }, true,
       {{StepKind::kFileChange, gone}}},
      // Done from the program's side, though nothing was there.
      {"delete a missing file", [&] { return platform::DeleteOneFile(gone, &error); }, false,
       {{StepKind::kFileChange, gone}}},
      {"delete a tree", [&] { return platform::DeleteTree(tree) == 0; }, true,
       {{StepKind::kFileChange, tree}}},
      {"rename", [&] { return platform::RenameOver(from, to, &error); }, true,
       {{StepKind::kFileChange, from + " -> " + to}}},
      {"write a private file", [&] { return platform::WritePrivateFile(secret, "pw", &error); },
       true, {{StepKind::kFileChange, secret}}},
      {"create a flag", [&] { return platform::CreateOrOpenFile(flag, &error); }, true,
       {{StepKind::kFileChange, flag}}},
      {"run a command", [&] { return platform::RunShell("exit 3", &errorNumber) == 3; }, true,
       {{StepKind::kCommand, "exit 3"}}},
      {"write a log line",
       [&] {
         FW_LOG('I', "not a step");
         return log_.Contains("| not a step\n");
       },
       true, {}},
      {"make folders", [&] { return platform::CreateFolderTree(Path("x/y")) == 0; }, true, {}},
      {"look at files",
       [&] { return platform::PathExists(to) && platform::FileSize(secret) == 2; }, true, {}},
  };
  for (const Case& c : cases) {
    g_steps.clear();
    // The counter is not reset between cases, so only its growth is compared. It is checked beside
    // the observer's list: a step must be both counted and reported.
    const unsigned long long before = platform::StepCount();
    EXPECT_EQ(c.action(), c.succeeds) << c.what;
    EXPECT_EQ(g_steps, c.steps) << c.what;
    EXPECT_EQ(platform::StepCount() - before, c.steps.size()) << c.what;
  }
}

}  // namespace
