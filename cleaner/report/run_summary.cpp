/*
 * Gathers the figures of one cleaning while it runs and turns them into the text lines told at its
 * end. EnterPhase and the Note methods store times and counts in the object, and Lines reads them
 * without changing anything, so it can be called in the middle of a phase. Durations are
 * differences between readings of the one clock m_now. Whatever phase is current when Lines is
 * called is reported as the one that failed, so a failed run must ask for its lines before it
 * enters another phase.
 */
#include "cleaner/report/run_summary.h"

#include "common/commonfunc.h"

namespace {

// What the next run does about what a run that failed in the phase left.
const char* NextRunRepairs(RunPhase phase) {
  // There is no default label, so a compiler that warns about unhandled enumerators can point out
  // a new phase that has no text. The empty text after the switch serves only values outside the
  // enumeration.
  switch (phase) {
    case RunPhase::kNone:
    case RunPhase::kStart:
      return "nothing of the cleaning was done; the next run settles any table or InnoDB file "
             "an earlier run left and starts over";
    case RunPhase::kDatabases:
      return "tables dropped or turned MyISAM stay so; a table left under the prefix totmpmyisam "
             "gets its name back at the start of the next run";
    case RunPhase::kBackup:
      return "the backup copies made were restored before the services started; a table still "
             "under the prefix tobakmyisam (its row count is in the run journal) is restored by "
             "the next run";
    case RunPhase::kStopMysql:
    case RunPhase::kFileRemoval:
    case RunPhase::kRebuild:
      return "InnoDB files set aside went back (or, once new ones were built, were deleted) "
             "before the backup copies were restored; a table still under the prefix "
             "tobakmyisam is restored by the next run";
    case RunPhase::kRestore:
      return "every table still under the prefix tobakmyisam (its row count is in the run "
             "journal) is restored by the next run";
    case RunPhase::kServices:
      return "every table is back; the next run starts the product's services again";
  }
  return "";
}

}  // namespace

const char* PhaseName(RunPhase phase) {
  switch (phase) {
    case RunPhase::kNone: return "none";
    case RunPhase::kStart: return "start and checks";
    case RunPhase::kDatabases: return "per-database work";
    case RunPhase::kBackup: return "backup";
    case RunPhase::kStopMysql: return "stop";
    case RunPhase::kFileRemoval: return "file removal";
    case RunPhase::kRebuild: return "rebuild";
    case RunPhase::kRestore: return "restore";
    case RunPhase::kServices: return "services";
  }
  return "";
}

double RunSummary::Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

void RunSummary::EnterPhase(RunPhase phase) {
  // One reading ends the old phase and begins the new one, so no time is lost between them: phases
  // entered at 10 s and 12.5 s give the first one 2.5 s. A phase entered twice gets two entries.
  const Clock::time_point now = m_now();
  // Before the first call m_phaseStart holds no reading yet, so kNone must not be recorded.
  if (m_phase != RunPhase::kNone) m_phaseTimes.emplace_back(m_phase, Seconds(m_phaseStart, now));
  m_phase = phase;
  m_phaseStart = now;
}

void RunSummary::NoteServicesStopped() {
  // The first stop counts; a repeated call would otherwise move the start of the span and shorten
  // the time reported.
  if (m_bServicesStopped) return;
  m_bServicesStopped = true;
  m_servicesStop = m_now();
}

void RunSummary::NoteServicesStarted() {
  // A start with no stop before it has no span to end, and after the first start the span stays
  // closed.
  if (!m_bServicesStopped || m_bServicesStarted) return;
  m_bServicesStarted = true;
  m_servicesStart = m_now();
}

// Only one name and one start time are held, so a second StartTable before EndTable replaces the
// first. Tables copied at the same time have to be timed by their callers and handed to
// NoteTableTime.
void RunSummary::StartTable(const std::string& name) {
  m_strTable = name;
  m_tableStart = m_now();
}

void RunSummary::EndTable() { NoteTableTime(m_strTable, Seconds(m_tableStart, m_now())); }

void RunSummary::NoteTableTime(const std::string& name, double seconds) {
  // The starting value of -1 lets even a table that took 0 seconds be noted. On a tie the earlier
  // table stays.
  if (seconds > m_slowestSeconds) {
    m_slowestSeconds = seconds;
    m_strSlowestTable = name;
  }
}

std::vector<std::string> RunSummary::Lines(bool succeeded, const InnodbFileSizes& filesAfter,
                                           size_t journalCopies) const {
  std::vector<std::string> lines;
  const Clock::time_point now = m_now();
  if (m_filesBefore.measured && filesAfter.measured) {
    // Shared tablespace and redo logs are compared as one sum: 900 + 100 bytes before and 300 +
    // 100 after give 600 bytes given back. Equal sums read as 0 bytes given back.
    const long long before =
        static_cast<long long>(m_filesBefore.sharedTablespace + m_filesBefore.redoLogs);
    const long long after =
        static_cast<long long>(filesAfter.sharedTablespace + filesAfter.redoLogs);
    // Files that grew (a failed run that put the old ones back, say) gave
    // nothing back: the line says how much more they take.
    const std::string change =
        before >= after ? FormatString("%lld bytes given back to the disk", before - after)
                        : FormatString("%lld bytes more taken on the disk", after - before);
    lines.push_back(FormatString(
        "summary: ibdata %llu bytes before, %llu after; redo logs %llu bytes before, %llu after; "
        "%s",
        static_cast<unsigned long long>(m_filesBefore.sharedTablespace),
        static_cast<unsigned long long>(filesAfter.sharedTablespace),
        static_cast<unsigned long long>(m_filesBefore.redoLogs),
        static_cast<unsigned long long>(filesAfter.redoLogs), change.c_str()));
  } else {
    lines.push_back("summary: the sizes of InnoDB's files could not be measured");
  }
  lines.push_back(FormatString(
      "summary: tables dropped %u, turned MyISAM for good %u, days purged %u, backed up %u, "
      "restored %u",
      m_nDropped, m_nMyisam, m_nPurgedDays, m_nBackedUp, m_nRestored));
  std::string times;
  // Works on a copy because the phase still running is added for this text only; a later call
  // reports it again with a longer time.
  std::vector<std::pair<RunPhase, double>> phases = m_phaseTimes;
  if (m_phase != RunPhase::kNone) phases.emplace_back(m_phase, Seconds(m_phaseStart, now));
  for (const auto& phase : phases) {
    times += FormatString("%s%s %.1f s", times.empty() ? "" : ", ", PhaseName(phase.first),
                          phase.second);
  }
  // The whole run counts from construction, so it also holds the time before the first EnterPhase
  // and can exceed the sum of the phases.
  lines.push_back(FormatString("summary: phase times: %s; whole run %.1f s", times.c_str(),
                               Seconds(m_runStart, now)));
  // Tested first because m_bServicesStopped stays true after the services have started again.
  if (m_bServicesStarted) {
    lines.push_back(FormatString("summary: the product's services were stopped for %.1f s",
                                 Seconds(m_servicesStop, m_servicesStart)));
  } else if (m_bServicesStopped) {
    lines.push_back(FormatString(
        "summary: the product's services have been stopped for %.1f s and are not started",
        Seconds(m_servicesStop, now)));
  }
  if (m_slowestSeconds >= 0) {
    lines.push_back(FormatString("summary: slowest table %s (%.2f s)", m_strSlowestTable.c_str(),
                                 m_slowestSeconds));
  }
  if (!succeeded) {
    lines.push_back(FormatString("summary: the run failed in phase %s; %s", PhaseName(m_phase),
                                 NextRunRepairs(m_phase)));
    if (journalCopies > 0) {
      lines.push_back(FormatString("summary: the run journal keeps the row counts of %u backup "
                                   "copies for the next run",
                                   static_cast<unsigned>(journalCopies)));
    }
  }
  return lines;
}
