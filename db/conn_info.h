// Where the program's connections go and the limits every one of them keeps.
#pragma once

#include <string>

struct DbConnInfo {
  std::string host;
  int port = 0;
  std::string user;
  std::string password;
  std::string database;
  // How long one statement may wait for a lock before it fails.
  unsigned lockWaitSeconds = 60;
  // How long the server may go without answering (a connect, a write, the
  // watchdog's looks while a statement runs) before the wait is given up.
  unsigned serverAnswerSeconds = 60;
  // Tests only: the session is set up as on a server without
  // lock_wait_timeout, so that the watchdog bounds the lock waits.
  bool testOnlyServerLacksLockWaitTimeout = false;
};
