/*
 * Calls the signal handler directly and checks that it sets the shared flag g_run to zero, after
 * which IsTimeValid answers false and logs the reason.
 */
#include "common/run_flag.h"

#include <gtest/gtest.h>

#include "app/run_control.h"
#include "tests/support/log_capture.h"

namespace {

TEST(RunFlag, StopSignalClearsTheFlagAndTheCheckSaysSo) {
  LogCapture log;
  ASSERT_TRUE(IsTimeValid());
  EXPECT_FALSE(log.Contains("time is not valid"));
  SignalHandler(15);
  EXPECT_EQ(g_run.load(), 0);
  EXPECT_FALSE(IsTimeValid());
  EXPECT_EQ(log.CountMessage("recv exit signal(15), set to not run..."), 1);
  EXPECT_EQ(log.CountMessage("time is not valid for g_run had been set to zero!"), 1);
  g_run.store(1);  // other tests of this process need it set
}

}  // namespace
