// A deletion the system refuses is logged with the path, the Windows code the
// platform layer answers in, and the system's text for it.
#include "common/process_ops.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/platform.h"
#include "tests/support/log_capture.h"

namespace {

// A file of the proc file system: its deletion fails, even for root.
constexpr char kUndeletable[] = "/proc/self/status";

TEST(ProcessOpsFailure, RefusedDeletionsNameThePathAndTheCode) {
  const std::string path = kUndeletable;
  const std::string code = std::to_string(platform::kErrorAccessDenied);
  const std::string text = platform::SystemMessageText(platform::kErrorAccessDenied);
  ASSERT_FALSE(text.empty());
  struct Case {
    std::function<bool()> remove;
    std::string detail;
  };
  const Case cases[] = {
      {[&] { return RemoveFile(path); }, "delete file " + path + " failed(" + code + ":" + text + ")"},
      {[&] { return RemoveFolderTree(path); },
       "delete folder tree " + path + " failed(" + code + ":" + text + ")"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    EXPECT_FALSE(c.remove()) << c.detail;
    EXPECT_EQ(log.CountMessage(c.detail), 1) << log.Text();
  }
}

}  // namespace
