// A writer the services' stop did not stop: once, right after the first SQL
// step of the program's that begins with a given text, it sends one
// statement on a connection of its own. Set it with Arm, observe with
// platform::SetStepObserver(WriteAfterStep::Observe).
#pragma once

#include <string>
#include <utility>

#include "platform/step_point.h"
#include "tests/support/sandbox_sql.h"

struct WriteAfterStep {
  SandboxSql* connection = nullptr;
  std::string stepStart;
  std::string statement;
  bool tried = false;
  bool acknowledged = false;

  // The one pending write (the observer is a plain function).
  static WriteAfterStep& Pending() {
    static WriteAfterStep pending;
    return pending;
  }
  static void Arm(SandboxSql* connection, std::string stepStart, std::string statement) {
    Pending() = WriteAfterStep{connection, std::move(stepStart), std::move(statement)};
  }
  static void Observe(platform::StepKind kind, const std::string& what) {
    WriteAfterStep& write = Pending();
    if (kind != platform::StepKind::kSql || write.tried || what.rfind(write.stepStart, 0) != 0) {
      return;
    }
    write.tried = true;
    write.acknowledged = write.connection->Exec(write.statement);
  }
};
