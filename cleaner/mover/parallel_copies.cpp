#include "cleaner/mover/parallel_copies.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "common/run_flag.h"
#include "logging/log.h"

namespace {

// One connection of its own and the table operations over it.
struct CopyConnection {
  std::unique_ptr<CMysqlBase> connection;
  std::unique_ptr<CTableOps> tables;
};

}  // namespace

Status MoveOnConnections(unsigned count, unsigned wanted, const DbConnInfo& server,
                         const std::string& dataPath, CTableOps& mainTables,
                         const std::function<Status(CTableOps& tables, unsigned index)>& move) {
  // The main connection moves tables too; the others are opened here, with
  // the same session settings, and closed when the pass ends. One that
  // cannot connect only means fewer tables at once.
  std::vector<CopyConnection> extra;
  for (unsigned i = 1; i < wanted; ++i) {
    CopyConnection copy;
    copy.connection.reset(new (std::nothrow) CMysqlBase(server));
    if (copy.connection == nullptr || copy.connection->connectDB(/*logRefusal=*/false) != 0) {
      FW_LOG('W', "connection %u of %u for copying tables at once failed (%s), go on with %u",
             i + 1, wanted, copy.connection == nullptr ? "no memory"
                                                       : copy.connection->getLastError().c_str(),
             i);
      break;
    }
    copy.tables.reset(new (std::nothrow) CTableOps(*copy.connection, dataPath));
    if (copy.tables == nullptr) break;
    extra.push_back(std::move(copy));
  }

  FW_LOG('I', "%u connections copy tables at once", static_cast<unsigned>(extra.size()) + 1);

  std::atomic<unsigned> next{0};
  std::atomic<bool> stop{false};
  // The first failure that stopped the pass.
  std::mutex stoppedMutex;
  Status stopped = Status::Ok();
  const auto stopWith = [&](const Status& failure) {
    std::lock_guard<std::mutex> lock(stoppedMutex);
    if (stopped.ok()) stopped = failure;
    stop.store(true);
  };
  // Each connection takes the next share until none is left, the run flag
  // is cleared or a table fails the pass; then none takes another.
  auto work = [&](CTableOps& tables) {
    while (!stop.load()) {
      if (!IsTimeValid()) {
        stopWith(RunFlagCleared());
        return;
      }
      const unsigned index = next.fetch_add(1);
      if (index >= count) return;
      const Status moved = move(tables, index);
      if (!moved.ok()) stopWith(moved);
    }
  };

  std::vector<std::thread> threads;
  for (CopyConnection& copy : extra) {
    try {
      threads.emplace_back([&work, &copy] { work(*copy.tables); });
    } catch (const std::system_error& error) {
      FW_LOG('W', "no thread for one more connection copying tables (%s), go on with %u",
             error.what(), static_cast<unsigned>(threads.size()) + 1);
      break;
    }
  }
  work(mainTables);
  for (std::thread& thread : threads) thread.join();
  for (CopyConnection& copy : extra) copy.connection->close();
  return stopped;
}
