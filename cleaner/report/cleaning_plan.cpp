/*
 * Turns a filled CleaningPlan into console text, changing nothing and querying nothing. FormatPlan
 * appends the sections in a fixed order, most of them a heading with a count followed by a line
 * for each entry. Two flags come first: a run under way only adds a notice, while a missing
 * database ends the text there.
 */
#include "cleaner/report/cleaning_plan.h"

#include "common/commonfunc.h"

namespace {

// Counts 1024 * 1024 bytes to the megabyte, so 1572864 bytes give "1.5 MB".
std::string Megabytes(uint64_t bytes) {
  return FormatString("%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
}

}  // namespace

std::string FormatPlan(const CleaningPlan& plan) {
  std::string text;
  if (plan.runUnderWay) {
    text += "A run is under way now (another instance holds the single-instance marker); this "
            "look does not wait for it and does not hold the marker.\n";
  }
  // Returns before the table sections, which would otherwise print as empty headings and zero
  // sizes.
  if (plan.noDatabase) {
    text += "No database is declared in dbinfo.conf: a run would end at once and change "
            "nothing.\n";
    return text;
  }
  text += FormatString("Tables to drop: %u\n", static_cast<unsigned>(plan.dropped.size()));
  for (const PlannedTable& table : plan.dropped) {
    text += "  drop " + table.schema + "." + table.name + "\n";
    for (const std::string& folder : table.folders) text += "    with folder " + folder + "\n";
  }
  text += FormatString("Tables to turn MyISAM for good: %u\n",
                       static_cast<unsigned>(plan.myisam.size()));
  for (const PlannedTable& table : plan.myisam) {
    text += "  myisam " + table.schema + "." + table.name + "\n";
  }
  text += FormatString(
      "Days the disk guard would purge (an estimate at today's free space): %u\n",
      static_cast<unsigned>(plan.purgedDays.size()));
  for (const std::string& day : plan.purgedDays) text += "  purge " + day + "\n";
  // Summed in a pass of its own because the heading with the total is printed before the tables.
  uint64_t backupBytes = 0;
  for (const PlannedTable& table : plan.backedUp) backupBytes += table.bytes;
  text += FormatString("Tables to back up to MyISAM and restore to InnoDB: %u (%s)\n",
                       static_cast<unsigned>(plan.backedUp.size()), Megabytes(backupBytes).c_str());
  for (const PlannedTable& table : plan.backedUp) {
    // The cast makes the argument match %llu on platforms where uint64_t is a different type, such
    // as unsigned long.
    text += FormatString("  backup %s.%s %llu\n", table.schema.c_str(), table.name.c_str(),
                         static_cast<unsigned long long>(table.bytes));
  }
  if (!plan.carried.empty()) {
    text += FormatString(
        "The server's own InnoDB tables to carry through the rebuild as Aria tables: %u\n",
        static_cast<unsigned>(plan.carried.size()));
  }
  for (const PlannedTable& table : plan.carried) {
    text += "  carry " + table.schema + "." + table.name + "\n";
  }
  // Without a measurement freeBytes may still hold its initial 0, which would read as a full disk,
  // so the whole line is left out.
  if (plan.diskMeasured) {
    text += "Disk space needed at the peak of the backup: " + Megabytes(plan.peakBytes) + ", " +
            Megabytes(plan.freeBytes) + " free now\n";
  }
  text += "ibdata now: " + Megabytes(plan.sharedTablespaceNow) +
          "; expected after the run (an estimate): " + Megabytes(plan.sharedTablespaceAfter) +
          "\n";
  return text;
}
