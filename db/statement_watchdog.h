// Keeps a statement from waiting without end. A statement that has run for a
// few seconds is watched from a thread of its own, over a second connection
// with short limits of its own: while the server answers and lists the
// statement's connection, the statement runs on, however long it takes (a
// copy of a large table keeps the socket silent for many minutes). When the
// server has not been seen running it for serverAnswerSeconds, the statement
// is ended from the client side (the socket is shut down), and it fails with
// a client error. Where the server has no lock_wait_timeout, a statement seen
// waiting for a lock for lockWaitSeconds is ended with kill query, as the
// server itself would end it elsewhere.
#pragma once

#include <mysql.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "db/conn_info.h"

class StatementWatchdog {
 public:
  enum class Verdict {
    kNone,             // the statement ended by itself
    kServerSilent,     // the server did not answer the watchdog's looks
    kStatementUnseen,  // the server answered but listed no such connection
    kLockWaitEnded,    // ended with kill query after a lock wait
  };
  struct Outcome {
    Verdict verdict = Verdict::kNone;
    // How long the server went unanswering, or the statement waited for a lock.
    unsigned seconds = 0;
    // The statement was given up from the client side: its connection is shut.
    bool CutOff() const {
      return verdict == Verdict::kServerSilent || verdict == Verdict::kStatementUnseen;
    }
  };

  explicit StatementWatchdog(const DbConnInfo& info);
  // Stops the thread; a statement still watched is left to itself.
  ~StatementWatchdog();
  StatementWatchdog(const StatementWatchdog&) = delete;
  StatementWatchdog& operator=(const StatementWatchdog&) = delete;

  // A statement on watched, whose server-side id is connectionId, starts now.
  // boundLockWaits: the server does not bound its lock waits itself.
  void Begin(MYSQL* watched, unsigned long connectionId, bool boundLockWaits);
  // The statement has returned (or its rows were read); what the watchdog
  // did to it. Once this returns, the watchdog no longer touches watched.
  Outcome End();

 private:
  using Clock = std::chrono::steady_clock;

  void Run();
  // Looks at the statement until it ends or a limit runs out; called and
  // returning with the lock held.
  void Watch(std::unique_lock<std::mutex>& lock, unsigned long long statement);
  bool Ended(unsigned long long statement) const;
  static unsigned SecondsSince(Clock::time_point moment);

  const DbConnInfo m_info;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::thread m_thread;
  bool m_stopping = false;
  // The statement watched: its number, counted from 1, and whether it runs.
  unsigned long long m_statement = 0;
  bool m_running = false;
  Clock::time_point m_started;
  MYSQL* m_watched = nullptr;
  unsigned long m_connectionId = 0;
  bool m_boundLockWaits = false;
  Outcome m_outcome;
};
