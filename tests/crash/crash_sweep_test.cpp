// The crash sweep: the real program is stopped at each step of a cleaning in
// turn (each statement, command and file change), either killed itself or
// with its MySQL server killed under it; then it runs without a fault until
// one run completes, and the checks prove that nothing was lost: every table
// under its own name with its rows and its engine, no copy or set-aside file
// left, both flags gone, the product's services started.
//
// The sweep is set through the environment (scripts/crash-sweep.sh and the
// CTest entries set it):
//   FERROWICK_SWEEP_KIND     "program" or "server": who is killed
//   FERROWICK_SWEEP_STEPS    the steps to sweep, "412" or "1-40,412"; when
//                            empty, every k-th step before the product's
//                            services are stopped and every m-th from there
//                            (and, with the server killed, every start of
//                            MySQL and every unlock of a fixed-name table):
//   FERROWICK_SWEEP_EVERY_BEFORE  k (default 1)
//   FERROWICK_SWEEP_EVERY_AFTER   m (default 1)
//   FERROWICK_SWEEP_SHARD    "i/n": only every n-th of those steps, from the
//                            i-th, so that n sweeps share the work
//   FERROWICK_SWEEP_FIXTURE  "small" (default) or "large"
//   FERROWICK_SWEEP_PARALLEL the runs' parallel_copies (default: the setting
//                            absent, one connection). With more than one, the
//                            copies' steps interleave differently in every
//                            run, so a step number names a moment of the run
//                            rather than one statement.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/cleaning_fixture.h"
#include "tests/support/program_process.h"
#include "tests/support/sandbox.h"

namespace {

// The runs of one step make their pauses this many percent of the real ones.
constexpr const char kWaitPercent[] = "10";
// How many runs without a fault may it take to complete.
constexpr int kRecoveryRuns = 3;
// A run that lasts longer never ends: it is killed and the step fails.
constexpr std::chrono::seconds kRunLimit{300};

std::string Variable(const char* name, const std::string& otherwise = "") {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : otherwise;
}

// ---------------------------------------------------------------- fixture

CleaningFixture ChosenFixture() {
  if (Variable("FERROWICK_SWEEP_FIXTURE") == "large") {
    return {{"logdb1", "logdb2", "logdb3"}, 400, 60000};
  }
  return {{"logdb1", "logdb2"}, 8, 20000};
}

// ---------------------------------------------------------------- the plan

// One step of a clean run, from the program's trace: "<n> <S|C|F> <what>".
struct Step {
  char kind;
  std::string what;
};

std::vector<Step> ReadTrace(const std::string& path) {
  std::vector<Step> steps;
  for (const std::string& line : FileLines(path)) {
    const size_t first = line.find(' ');
    if (first == std::string::npos || first + 2 >= line.size()) continue;
    steps.push_back({line[first + 1], line.substr(std::min(line.size(), first + 3))});
  }
  return steps;
}

// The number (1 = the first) of the first step of this kind whose text
// ends with tail; 0 when there is none.
size_t FirstStep(const std::vector<Step>& steps, char kind, const std::string& tail) {
  for (size_t i = 0; i < steps.size(); ++i) {
    const std::string& what = steps[i].what;
    if (steps[i].kind == kind && what.size() >= tail.size() &&
        what.compare(what.size() - tail.size(), tail.size(), tail) == 0) {
      return i + 1;
    }
  }
  return 0;
}

// A stride from the environment: 1 when unset or not a positive number.
size_t Number(const char* name) {
  return std::max(1ul, std::strtoul(Variable(name, "1").c_str(), nullptr, 10));
}

// "12" or "1-40,412" as the steps it names.
std::vector<size_t> ParseSteps(const std::string& text) {
  std::vector<size_t> steps;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, ',');) {
    const size_t dash = part.find('-');
    const size_t first = std::strtoul(part.c_str(), nullptr, 10);
    const size_t last =
        dash == std::string::npos ? first : std::strtoul(part.c_str() + dash + 1, nullptr, 10);
    for (size_t step = first; step != 0 && step <= last; ++step) steps.push_back(step);
  }
  return steps;
}

// Steps where a killed server costs most, swept whatever the strides: each
// start of MySQL (at the rebuild's start it is still creating fresh InnoDB
// files) and each unlock after a table's source was dropped beside its
// MyISAM copy (the copy must already be whole on disk).
std::vector<size_t> ServerKillLandmarks(const std::vector<Step>& steps) {
  std::vector<size_t> landmarks;
  for (size_t i = 0; i < steps.size(); ++i) {
    const bool start = steps[i].kind == 'C' && steps[i].what == "net start KorvathMySql";
    const bool unlock = steps[i].kind == 'S' && steps[i].what == "unlock tables";
    if (start || unlock) landmarks.push_back(i + 1);
  }
  return landmarks;
}

// The steps to sweep; `always` are swept whatever the strides.
std::vector<size_t> PlannedSteps(size_t total, size_t servicesStopStep,
                                 const std::vector<size_t>& always) {
  const std::string listed = Variable("FERROWICK_SWEEP_STEPS");
  if (!listed.empty()) return ParseSteps(listed);
  const size_t everyBefore = Number("FERROWICK_SWEEP_EVERY_BEFORE");
  const size_t everyAfter = Number("FERROWICK_SWEEP_EVERY_AFTER");
  std::vector<size_t> steps = always;
  for (size_t step = 1; step < servicesStopStep && step <= total; step += everyBefore) {
    steps.push_back(step);
  }
  for (size_t step = servicesStopStep; step <= total; step += everyAfter) steps.push_back(step);
  std::sort(steps.begin(), steps.end());
  steps.erase(std::unique(steps.begin(), steps.end()), steps.end());
  // The shard's share: every n-th, from the i-th.
  const std::string shard = Variable("FERROWICK_SWEEP_SHARD", "0/1");
  const size_t index = std::strtoul(shard.c_str(), nullptr, 10);
  const size_t slash = shard.find('/');
  const size_t count =
      slash == std::string::npos ? 1 : std::max(1ul, std::strtoul(&shard[slash + 1], nullptr, 10));
  std::vector<size_t> share;
  for (size_t i = index; i < steps.size(); i += count) share.push_back(steps[i]);
  return share;
}

// Steps of a clean run that the sweep's plan and checks depend on.
struct Landmarks {
  size_t servicesStop;   // the first command that stops a product service
  size_t requestFlag;    // the request flag's deletion
  size_t lastStatement;  // the last SQL statement
};

Landmarks FindLandmarks(const std::vector<Step>& steps) {
  Landmarks landmarks{FirstStep(steps, 'C', "net stop \"korvath cserver\""),
                      FirstStep(steps, 'F', "innodb_clean"), 0};
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].kind == 'S') landmarks.lastStatement = i + 1;
  }
  return landmarks;
}

// ---------------------------------------------------------------- one run

// One installation of the fixture, with its own server and the cleaning
// requested.
class StepInstallation {
 public:
  explicit StepInstallation(const std::vector<std::string>& databases)
      : installation_(FERROWICK_BINARY) {
    PrepareCleaning(installation_, databases);
    const std::string connections = Variable("FERROWICK_SWEEP_PARALLEL");
    if (connections.empty()) return;
    const std::string settings = installation_.root() + "/ferrowick.ini";
    std::ofstream(settings) << "[cleaning]\nparallel_copies=" << connections << "\n";
    // The program reads the settings file only when no one else can.
    chmod(settings.c_str(), 0600);
  }

  // The data goes with the installation: its server need not shut down
  // cleanly, which would take seconds per step.
  ~StepInstallation() { installation_.KillServer(); }
  StepInstallation(const StepInstallation&) = delete;
  StepInstallation& operator=(const StepInstallation&) = delete;

  SandboxInstallation& get() { return installation_; }

  // Runs the program with its pauses shortened and the given fault settings.
  int Run(std::vector<std::string> environment) {
    environment.push_back(std::string("FERROWICK_FAULT_WAIT_PERCENT=") + kWaitPercent);
    const int code = WaitAtMost(installation_.Start(environment), kRunLimit);
    codes_.push_back(code);
    return code;
  }

  std::string PidFile() const { return installation_.sandboxDir() + "/mysqld.pid"; }
  const std::vector<int>& codes() const { return codes_; }

 private:
  SandboxInstallation installation_;
  std::vector<int> codes_;
};

// ---------------------------------------------------------------- the sweep

class CrashSweepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kind_ = Variable("FERROWICK_SWEEP_KIND");
    ASSERT_TRUE(kind_ == "program" || kind_ == "server")
        << "set FERROWICK_SWEEP_KIND to program or server";
    fixture_ = ChosenFixture();
    // The fixture is built once; every step starts from a copy of its data
    // folder.
    data_.reset(new FixtureDataFolder(fixture_));
    ASSERT_FALSE(HasFailure());
  }

  // A clean run with the trace on: its steps.
  std::vector<Step> CountSteps() {
    StepInstallation installation(fixture_.databases);
    const std::string trace = installation.get().sandboxDir() + "/trace.txt";
    EXPECT_EQ(installation.Run({"FERROWICK_FAULT_TRACE=" + trace}), 0)
        << LastLogLines(installation.get());
    const std::vector<std::string> differences = Differences(installation.get(), data_->expected());
    EXPECT_TRUE(differences.empty()) << "a run without a fault:\n  " << Join(differences);
    return ReadTrace(trace);
  }

  static std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n  ";
    return text;
  }

  // The run stopped at step, then runs without a fault until one completes;
  // a failure names the step and shows how to run it again.
  void SweepStep(size_t step, const std::vector<Step>& steps, const Landmarks& landmarks) {
    StepInstallation installation(fixture_.databases);
    SandboxInstallation& sandbox = installation.get();
    int code = installation.Run({"FERROWICK_FAULT_KIND=" + kind_,
                                 "FERROWICK_FAULT_STEP=" + std::to_string(step),
                                 "FERROWICK_FAULT_SERVER_PID_FILE=" + installation.PidFile()});
    // A program killed once the request flag was gone had done the
    // cleaning: the next run finds no request, removes the in-progress flag
    // and answers 2. A run whose server was killed goes on to its end.
    const int completed = kind_ == "program" && step >= landmarks.requestFlag ? 2 : 0;
    for (int run = 0; run < kRecoveryRuns && code != completed && code != 0 && code != -1; ++run) {
      code = installation.Run({});
    }
    std::vector<std::string> problems;
    // The stand-in for the service start leaves this file when the server it
    // was to kill while starting had already ended by itself.
    const std::string exitedByItself = sandbox.sandboxDir() + "/exited-while-starting";
    if (std::filesystem::exists(exitedByItself)) problems.push_back(ReadWholeFile(exitedByItself));
    if (code == -1) problems.push_back("a run did not end within its time");
    if (code != completed) {
      problems.push_back("no run completed (expected exit " + std::to_string(completed) + ")");
    }
    // A completed cleaning leaves MySQL running. A server killed at the
    // program's last statement may have answered it first, and one killed
    // later is no longer the program's to see: then the check starts it.
    if (code == 0 && (kind_ == "program" || step < landmarks.lastStatement) &&
        !ServerAnswers(sandbox)) {
      problems.push_back("MySQL does not answer after the completed run");
    }
    if (!ServerAnswers(sandbox) && !sandbox.StartServer()) {
      problems.push_back("MySQL does not start again");
    }
    const std::vector<std::string> differences = Differences(sandbox, data_->expected());
    problems.insert(problems.end(), differences.begin(), differences.end());
    if (problems.empty()) return;

    std::string codes;
    for (int each : installation.codes()) codes += " " + std::to_string(each);
    const Step& what = steps[std::min(step, steps.size()) - 1];
    ADD_FAILURE() << "step " << step << " of " << steps.size() << " (" << what.kind << " "
                  << what.what << "), " << kind_ << " killed; exit codes:" << codes << "\n  "
                  << Join(problems) << "last log lines:\n"
                  << LastLogLines(sandbox) << "run it again with:\n    FERROWICK_PRISTINE='"
                  << data_->runPristine() << "' FERROWICK_SWEEP_KIND=" << kind_
                  << " FERROWICK_SWEEP_STEPS=" << step << " FERROWICK_SWEEP_FIXTURE="
                  << Variable("FERROWICK_SWEEP_FIXTURE", "small") << " FERROWICK_SWEEP_PARALLEL='"
                  << Variable("FERROWICK_SWEEP_PARALLEL") << "' "
                  << ::testing::internal::GetArgvs()[0];
  }

  std::string kind_;
  CleaningFixture fixture_;
  std::unique_ptr<FixtureDataFolder> data_;
};

TEST_F(CrashSweepTest, EveryStepStoppedLosesNoRowAndTheNextRunCompletes) {
  const std::vector<Step> steps = CountSteps();
  ASSERT_FALSE(HasFailure()) << "the clean run must pass its checks before any step is swept";
  const Landmarks landmarks = FindLandmarks(steps);
  ASSERT_NE(landmarks.servicesStop, 0u);
  ASSERT_NE(landmarks.requestFlag, 0u);
  const std::vector<size_t> planned = PlannedSteps(
      steps.size(), landmarks.servicesStop,
      kind_ == "server" ? ServerKillLandmarks(steps) : std::vector<size_t>());
  std::cout << "[ sweep    ] " << kind_ << " killed, parallel_copies "
            << Variable("FERROWICK_SWEEP_PARALLEL", "absent") << ": " << steps.size()
            << " steps in a clean run, the services stop at step " << landmarks.servicesStop
            << ", " << planned.size() << " steps swept" << std::endl;
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < planned.size(); ++i) {
    SweepStep(planned[i], steps, landmarks);
    if ((i + 1) % 20 == 0 || i + 1 == planned.size()) {
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::steady_clock::now() - start)
                               .count();
      std::cout << "[ sweep    ] " << (i + 1) << " of " << planned.size() << " steps in "
                << seconds << " s" << std::endl;
    }
  }
}

}  // namespace
