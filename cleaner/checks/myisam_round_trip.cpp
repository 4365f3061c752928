// A definition is read as the server writes it: a head line, one column,
// key or constraint a line, then ") " and the table options.
#include "cleaner/checks/myisam_round_trip.h"

#include <cctype>
#include <sstream>
#include <vector>

#include "common/commonfunc.h"

namespace {

struct Definition {
  std::vector<std::string> lines;  // without indentation or trailing comma
  std::string options;
};

// Cuts "CREATE TABLE `t` (\n  `a` int,\n  KEY `k` (`a`)\n) ENGINE=InnoDB" into the lines "`a` int"
// and "KEY `k` (`a`)" and the options " ENGINE=InnoDB".
Definition Split(const std::string& text) {
  Definition definition;
  const size_t bodyStart = text.find(" (\n");
  const size_t optionsStart = text.rfind("\n)");
  if (bodyStart == std::string::npos || optionsStart == std::string::npos ||
      optionsStart < bodyStart) {
    // Text without a recognisable body becomes all options and no lines, so a comparison still
    // sees its words.
    definition.options = text;
    return definition;
  }
  std::istringstream body(text.substr(bodyStart + 3, optionsStart - bodyStart - 3));
  for (std::string line; std::getline(body, line);) {
    const size_t first = line.find_first_not_of(' ');
    line = first == std::string::npos ? std::string() : line.substr(first);
    if (!line.empty() && line.back() == ',') line.pop_back();
    definition.lines.push_back(line);
  }
  // The options end at the next line break, which leaves out a partition clause on the lines
  // below. Without a line break the count is huge and substr takes the rest.
  definition.options = text.substr(optionsStart + 2, text.find('\n', optionsStart + 2) -
                                                         (optionsStart + 2));
  return definition;
}

// An option's name as the server may write it ("`page_compressed`='1'" or
// "KEY_BLOCK_SIZE=8"), upper case and without quotes.
std::string OptionName(const std::string& word) {
  std::string name = word.substr(0, word.find('='));
  std::string bare;
  for (char c : name) {
    if (c != '`') bare += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return bare;
}

std::string OptionValue(const std::string& word) {
  const size_t equals = word.find('=');
  return equals == std::string::npos ? std::string() : AsciiLower(word.substr(equals + 1));
}

// The options a restore rebuilds by itself or that the copy legitimately
// drops.
bool IsRoundTripOption(const std::string& name) {
  return name == "ENGINE" || name == "ROW_FORMAT" || name == "KEY_BLOCK_SIZE" ||
         name == "PAGE_COMPRESSED" || name == "AUTO_INCREMENT";
}

// Both definitions pass through here, so spacing plays no part in their comparison: "
// ENGINE=InnoDB AUTO_INCREMENT=7 DEFAULT CHARSET=utf8" gives "DEFAULT CHARSET=utf8".
std::string KeptOptions(const std::string& options) {
  std::istringstream words(options);
  std::string kept;
  for (std::string word; words >> word;) {
    if (IsRoundTripOption(OptionName(word))) continue;
    kept += (kept.empty() ? "" : " ") + word;
  }
  return kept;
}

// The line without "(250)"-like prefix lengths.
std::string WithoutLengths(const std::string& line) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '(' && i + 1 < line.size() && std::isdigit(static_cast<unsigned char>(line[i + 1]))) {
      size_t end = i + 1;
      while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end]))) ++end;
      // Only digits closed at once by a bracket are dropped: "KEY `k` (`c`(250))" becomes "KEY `k`
      // (`c`)", while "(10,2)" stays.
      if (end < line.size() && line[end] == ')') {
        i = end;
        continue;
      }
    }
    out += line[i];
  }
  return out;
}

// "key `k`" for a key line ("PRIMARY KEY (...)", "UNIQUE KEY `k` (...)"),
// "column `c`" for a column, else the line itself.
std::string WhatTheLineIs(const std::string& line) {
  if (line.rfind("PRIMARY KEY", 0) == 0) return "key PRIMARY";
  if (!line.empty() && line[0] == '`') return "column " + line.substr(0, line.find('`', 1) + 1);
  const size_t key = line.find("KEY `");
  // The name must come before the first bracket; "KEY `" further on is not the head of a key line.
  if (key != std::string::npos && line.find('(') > key) {
    const size_t name = key + 4;
    // The length takes in both backticks: in "UNIQUE KEY `k` (`c`)" the name starts at 11 and
    // closes at 13, so three characters are cut out.
    return "key " + line.substr(name, line.find('`', name + 1) + 1 - name);
  }
  return line;
}

}  // namespace

std::string OptionsMyisamCannotCarry(const std::string& definition) {
  std::istringstream words(Split(definition).options);
  std::string found;
  for (std::string word; words >> word;) {
    const std::string name = OptionName(word);
    // ROW_FORMAT is refused for one value only, so ROW_FORMAT=DYNAMIC passes; the other three are
    // refused whatever their value.
    const bool refused = (name == "ROW_FORMAT" && OptionValue(word) == "compressed") ||
                         name == "KEY_BLOCK_SIZE" || name == "PAGE_COMPRESSED" ||
                         name == "PAGE_COMPRESSION_LEVEL";
    if (refused) found += (found.empty() ? "" : " ") + word;
  }
  return found;
}

bool IsPartitioned(const std::string& definition) {
  // The search starts at the options, so a column comment that contains "PARTITION BY" doesn't
  // count.
  const size_t optionsStart = definition.rfind("\n)");
  return optionsStart != std::string::npos &&
         definition.find("PARTITION BY", optionsStart) != std::string::npos;
}

// The name goes into the statement as given, so the caller must quote it. The result is empty when
// the definition has no recognisable body.
std::string UnpartitionedMyisamDefinition(const std::string& definition, const std::string& name) {
  const size_t bodyStart = definition.find(" (\n");
  const Definition split = Split(definition);
  const size_t optionsStart = definition.rfind("\n)");
  if (bodyStart == std::string::npos || optionsStart == std::string::npos) return std::string();
  std::istringstream words(split.options);
  std::string options;
  for (std::string word; words >> word;) {
    // Only the engine is swapped; the other options stay in place, so the server judges them
    // together with MyISAM.
    if (OptionName(word) == "ENGINE") word = "ENGINE=MyISAM";
    options += " " + word;
  }
  return "create temporary table " + name +
         definition.substr(bodyStart, optionsStart + 2 - bodyStart) + options;
}

// Lines are compared by position, which relies on the server listing columns and keys of both
// tables in the same order. The first difference ends the comparison.
std::string RoundTripChange(const std::string& original, const std::string& copy) {
  const Definition before = Split(original);
  const Definition after = Split(copy);
  for (size_t i = 0; i < before.lines.size(); ++i) {
    const std::string& line = before.lines[i];
    if (i >= after.lines.size()) return WhatTheLineIs(line) + " would be lost";
    if (after.lines[i] == line) continue;
    const std::string what = WhatTheLineIs(line);
    // Limited to keys because a column's length is part of its type: varchar(255) turning into
    // varchar(100) must be shown as a changed column. For a key, "KEY `k` (`c`)" against "KEY `k`
    // (`c`(250))" differs in the prefix length alone and is reported as shortened.
    if (what.rfind("key ", 0) == 0 && WithoutLengths(after.lines[i]) == WithoutLengths(line)) {
      return what + " would be shortened";
    }
    return what + " would become " + after.lines[i];
  }
  if (after.lines.size() > before.lines.size()) {
    // All the original's lines have matched by now, so the copy's first extra line sits at the
    // original's line count.
    return after.lines[before.lines.size()] + " would be added";
  }
  // Options come last, once columns and keys are known to agree.
  const std::string options = KeptOptions(after.options);
  if (options != KeptOptions(before.options)) return "the table options would become " + options;
  return std::string();
}
