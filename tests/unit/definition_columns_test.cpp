// The column list read from a definition is the catalogue's, or none at
// all: a column left out would come back holding its default.
#include "cleaner/mover/definition_columns.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct DefinitionCase {
  const char* name;
  // Starts just past the definition's opening parenthesis, with the line break, and runs to the
  // line holding the closing one; bodies missing either end are among the refused cases.
  const char* body;
  // Names keep their backticks, doubled ones too, and are joined by a comma without a space:
  // "`we``ird`,`b`".
  const char* columns;  // nullptr: the catalogue must decide
};

// Refusing a readable body is acceptable, a wrong list is not, so the word VIRTUAL inside a
// comment is enough to refuse. In the escaped line break case the body holds a backslash and an n,
// so the column stays on one line; the refused case holds a real line break, which splits it.
const DefinitionCase kCases[] = {
    {"plain columns and keys",
     "\n  `auto_id` int(11) NOT NULL AUTO_INCREMENT,\n  `logtime` datetime DEFAULT NULL,\n"
     "  PRIMARY KEY (`auto_id`),\n  KEY `logtime` (`logtime`)\n)",
     "`auto_id`,`logtime`"},
    {"every kind of index line",
     "\n  `a` int(11) NOT NULL,\n  `b` text,\n  `g` point NOT NULL,\n  PRIMARY KEY (`a`),\n"
     "  UNIQUE KEY `u` (`a`),\n  FULLTEXT KEY `f` (`b`),\n  SPATIAL KEY `s` (`g`),\n"
     "  CONSTRAINT `c` CHECK (`a` > 0)\n)",
     "`a`,`b`,`g`"},
    {"an invisible column is named",
     "\n  `a` int(11) NOT NULL,\n  `secret` int(11) DEFAULT 7 INVISIBLE\n)", "`a`,`secret`"},
    {"a backtick inside a name", "\n  `we``ird` int(11) DEFAULT NULL,\n  `b` int(11)\n)",
     "`we``ird`,`b`"},
    {"a comment with an escaped line break",
     "\n  `a` int(11) COMMENT 'one\\ntwo',\n  `b` int(11)\n)", "`a`,`b`"},
    {"no index at all", "\n  `only` varchar(10) DEFAULT 'x'\n)", "`only`"},
    {"a virtual column",
     "\n  `a` int(11),\n  `d` int(11) GENERATED ALWAYS AS (`a` * 2) VIRTUAL\n)", nullptr},
    {"a stored column", "\n  `a` int(11),\n  `t` varchar(5) AS (`a`) STORED\n)", nullptr},
    {"a persistent column", "\n  `a` int(11),\n  `t` int(11) AS (`a`) PERSISTENT\n)", nullptr},
    {"a word of a computed column in a comment",
     "\n  `a` int(11) COMMENT 'not VIRTUAL at all'\n)", nullptr},
    {"a period line", "\n  `s` date,\n  `e` date,\n  PERIOD FOR `p` (`s`, `e`)\n)", nullptr},
    {"a column after the indexes", "\n  `a` int(11),\n  KEY `k` (`a`),\n  `b` int(11)\n)",
     nullptr},
    {"a name without its closing backtick", "\n  `a int(11)\n)", nullptr},
    {"an empty name", "\n  `` int(11)\n)", nullptr},
    {"an unquoted column", "\n  a int(11)\n)", nullptr},
    {"a line break inside a value", "\n  `a` int(11) COMMENT 'one\ntwo',\n  `b` int(11)\n)",
     nullptr},
    {"no column", "\n  PRIMARY KEY (`a`)\n)", nullptr},
    {"no closing line", "\n  `a` int(11)", nullptr},
    {"not opening with the line break", "  `a` int(11)\n)", nullptr},
    {"nothing", "", nullptr},
};

TEST(DefinitionColumnsTest, NamesEveryWritableColumnOrLeavesItToTheCatalogue) {
  for (const DefinitionCase& c : kCases) {
    // Filled beforehand, so that a refusal which leaves the string untouched fails the check for
    // "" below.
    std::string columns = "left over";
    const bool told = ColumnsOfDefinition(c.body, &columns);
    // Tested first because comparing a std::string with a null pointer is undefined.
    if (c.columns == nullptr) {
      EXPECT_FALSE(told) << c.name << ": " << columns;
      // No partial list may remain either: with `b` after the index line, "`a`" alone would be
      // wrong.
      EXPECT_EQ(columns, "") << c.name;
    } else {
      EXPECT_TRUE(told) << c.name;
      EXPECT_EQ(columns, c.columns) << c.name;
    }
  }
}

}  // namespace
