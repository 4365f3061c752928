// The outcome of an operation that can end in more than one way, returned
// upward instead of a bool beside a flag: ok, nothing to do (an end that is
// no failure), gone (the table or file it concerns is no longer there), or
// failed, with what went wrong and the file or table it concerns. The cause
// is logged once, where it is decided; callers tell the outcomes apart by
// kind.
#pragma once

#include <string>
#include <utility>

struct Status {
  enum class Kind { kOk, kNothingToDo, kGone, kFailed };

  static Status Ok() { return Status(); }
  static Status NothingToDo(std::string message, std::string subject) {
    return Status(Kind::kNothingToDo, std::move(message), std::move(subject));
  }
  static Status Gone(std::string message, std::string subject) {
    return Status(Kind::kGone, std::move(message), std::move(subject));
  }
  static Status Failed(std::string message, std::string subject) {
    return Status(Kind::kFailed, std::move(message), std::move(subject));
  }

  bool ok() const { return kind == Kind::kOk; }

  Kind kind = Kind::kOk;
  std::string message;
  std::string subject;

 private:
  Status() = default;
  Status(Kind k, std::string m, std::string s)
      : kind(k), message(std::move(m)), subject(std::move(s)) {}
};
