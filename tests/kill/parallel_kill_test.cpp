// Cleanings with several connections copying tables at once, each killed
// (SIGKILL) at a random moment of its backup or its restore; then the
// program runs again until one run completes, and nothing may be lost:
// every table under its own name with its rows and its engine, no copy or
// file set aside left, both flags gone, the product's services started.
//
// The moments come from a seeded generator; the seed is printed, and
// FERROWICK_KILL_SEED runs the same moments again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/cleaning_fixture.h"
#include "tests/support/program_process.h"
#include "tests/support/sandbox.h"

namespace fs = std::filesystem;

namespace {

// How many runs are killed: the backup and the restore in turn.
constexpr int kKills = 4;
// The line a run logs when its copies begin, once for the backup and once
// for the restore.
constexpr const char kCopiesBegin[] = "3 connections copy tables at once";
// The kill comes this many milliseconds at most after that line: about
// as long as the fixture's copies take.
constexpr int kLatestKillMs = 400;
// How many runs without a kill may it take to complete.
constexpr int kRecoveryRuns = 3;
// A run that lasts longer never ends: it is killed and the case fails.
constexpr std::chrono::seconds kRunLimit{300};

unsigned ChosenSeed() {
  const char* seed = std::getenv("FERROWICK_KILL_SEED");
  if (seed != nullptr && *seed != '\0') return static_cast<unsigned>(std::stoul(seed));
  return std::random_device()();
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// One installation of the fixture whose settings file asks for three
// connections, with the cleaning requested.
class ParallelInstallation {
 public:
  explicit ParallelInstallation(const std::vector<std::string>& databases)
      : installation_(FERROWICK_BINARY) {
    PrepareCleaning(installation_, databases);
    const std::string settings = installation_.root() + "/ferrowick.ini";
    std::ofstream(settings) << "[cleaning]\nparallel_copies=3\n";
    // The program reads the settings file only when no one else can.
    chmod(settings.c_str(), 0600);
  }

  SandboxInstallation& get() { return installation_; }

 private:
  SandboxInstallation installation_;
};

class ParallelKillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_.reset(new FixtureDataFolder(fixture_));
    ASSERT_FALSE(HasFailure());
  }

  // Kills the run `after` ms past the occurrence-th kCopiesBegin line (or
  // lets it end, when it ends first); then runs until one run completes.
  // Returns what differs from a completed cleaning, with the exit codes.
  std::vector<std::string> KillAndRecover(size_t occurrence, int afterMs, std::string* codes) {
    ParallelInstallation installation(fixture_.databases);
    SandboxInstallation& sandbox = installation.get();
    const pid_t pid = sandbox.Start();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (Occurrences(sandbox.LogText(), kCopiesBegin) < occurrence && ProcessRunning(pid) &&
           std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
    kill(pid, SIGKILL);
    int code = WaitAtMost(pid, kRunLimit);
    *codes = std::to_string(code);
    std::vector<std::string> problems;
    if (Occurrences(sandbox.LogText(), kCopiesBegin) < occurrence) {
      problems.push_back("the killed run never logged '" + std::string(kCopiesBegin) + "' " +
                         std::to_string(occurrence) + " time(s)");
    }
    // A run killed once the request flag was gone had done the cleaning:
    // the next one finds no request and answers 2. One that ended before
    // the kill completed by itself.
    const int completed = code == 0 || fs::exists(sandbox.requestFlag()) ? 0 : 2;
    for (int run = 0; run < kRecoveryRuns && code != completed && code != -1; ++run) {
      code = WaitAtMost(sandbox.Start(), kRunLimit);
      *codes += " " + std::to_string(code);
    }
    if (code != completed) {
      problems.push_back("no run completed (expected exit " + std::to_string(completed) + ")");
    }
    if (!ServerAnswers(sandbox) && !sandbox.StartServer()) {
      problems.push_back("MySQL does not start again");
    }
    const std::vector<std::string> differences = Differences(sandbox, data_->expected());
    problems.insert(problems.end(), differences.begin(), differences.end());
    if (!problems.empty()) problems.push_back("last log lines:\n" + LastLogLines(sandbox));
    return problems;
  }

  const CleaningFixture fixture_{{"logdb1", "logdb2", "logdb3"}, 200, 20000};
  std::unique_ptr<FixtureDataFolder> data_;
};

TEST_F(ParallelKillTest, AKillDuringTheCopiesLosesNoRowAndTheNextRunCompletes) {
  const unsigned seed = ChosenSeed();
  std::cout << "[ seed     ] " << seed << " (FERROWICK_KILL_SEED=" << seed
            << " kills at the same moments again)" << std::endl;
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay(0, kLatestKillMs);
  for (int kill = 0; kill < kKills; ++kill) {
    const bool restore = kill % 2 == 1;
    const int afterMs = delay(random);
    std::string codes;
    const std::vector<std::string> problems =
        KillAndRecover(restore ? 2 : 1, afterMs, &codes);
    std::cout << "[ kill     ] " << (restore ? "restore" : "backup") << " + " << afterMs
              << " ms: exit codes " << codes << std::endl;
    if (problems.empty()) continue;
    std::string text;
    for (const std::string& problem : problems) text += "\n  " + problem;
    ADD_FAILURE() << "killed " << afterMs << " ms after the " << (restore ? "restore's" : "backup's")
                  << " copies began (seed " << seed << "); exit codes " << codes << text;
  }
}

}  // namespace
