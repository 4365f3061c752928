// The comparison of a table's definition with that of its would-be MyISAM
// copy, on texts as MariaDB 10.11 writes them.
#include "cleaner/checks/myisam_round_trip.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Holds what a MyISAM copy may lose without being reported: the engine, the AUTO_INCREMENT counter
// and the row format. The quoted comment contains a blank, so splitting the options at every blank
// would tear it apart.
const std::string kOriginal =
    "CREATE TABLE `t` (\n"
    "  `id` int(11) NOT NULL AUTO_INCREMENT,\n"
    "  `k` varchar(300) DEFAULT NULL,\n"
    "  PRIMARY KEY (`id`),\n"
    "  KEY `k` (`k`)\n"
    ") ENGINE=InnoDB AUTO_INCREMENT=12 DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci "
    "ROW_FORMAT=DYNAMIC COMMENT='two words'";

// The copy differs from the original in its first line too, by TEMPORARY and another table name,
// and that must not count as a change. The body has to end with a line end, and its last line has
// no comma.
std::string Copy(const std::string& body, const std::string& options) {
  return "CREATE TEMPORARY TABLE `fwscratchcopy` (\n" + body + ") " + options;
}

const std::string kBody =
    "  `id` int(11) NOT NULL AUTO_INCREMENT,\n"
    "  `k` varchar(300) DEFAULT NULL,\n"
    "  PRIMARY KEY (`id`),\n"
    "  KEY `k` (`k`)\n";
// The counter and ROW_FORMAT are absent, as opposed to kOriginal; with kBody this is the copy that
// counts as equal.
const std::string kOptions =
    "ENGINE=MyISAM DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci COMMENT='two words'";

// An empty change means that the copy is as good as the original.
struct Case {
  const char* name;
  std::string copy;
  std::string change;
};

class RoundTripChangeTest : public ::testing::TestWithParam<Case> {};

TEST_P(RoundTripChangeTest, NamesTheFirstDifference) {
  EXPECT_EQ(RoundTripChange(kOriginal, GetParam().copy), GetParam().change);
}

// Each case after the first alters one thing. A key cut to a prefix, `k`(250), has its own
// wording, while other altered keys and columns are shown with their new definition. For options
// the message lists all that remain except the engine: without the COMMENT, only the character set
// and collation are named.
INSTANTIATE_TEST_SUITE_P(
    Copies, RoundTripChangeTest,
    ::testing::Values(
        Case{"same_but_engine_counter_and_row_format", Copy(kBody, kOptions), ""},
        Case{"key_shortened",
             Copy("  `id` int(11) NOT NULL AUTO_INCREMENT,\n  `k` varchar(300) DEFAULT NULL,\n"
                  "  PRIMARY KEY (`id`),\n  KEY `k` (`k`(250))\n",
                  kOptions),
             "key `k` would be shortened"},
        Case{"key_made_a_hash",
             Copy("  `id` int(11) NOT NULL AUTO_INCREMENT,\n  `k` varchar(300) DEFAULT NULL,\n"
                  "  PRIMARY KEY (`id`),\n  KEY `k` (`k`) USING HASH\n",
                  kOptions),
             "key `k` would become KEY `k` (`k`) USING HASH"},
        Case{"column_changed",
             Copy("  `id` int(11) NOT NULL AUTO_INCREMENT,\n  `k` varchar(250) DEFAULT NULL,\n"
                  "  PRIMARY KEY (`id`),\n  KEY `k` (`k`)\n",
                  kOptions),
             "column `k` would become `k` varchar(250) DEFAULT NULL"},
        Case{"key_lost",
             Copy("  `id` int(11) NOT NULL AUTO_INCREMENT,\n  `k` varchar(300) DEFAULT NULL,\n"
                  "  PRIMARY KEY (`id`)\n",
                  kOptions),
             "key `k` would be lost"},
        Case{"option_changed",
             Copy(kBody, "ENGINE=MyISAM DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci"),
             "the table options would become DEFAULT CHARSET=utf8mb4 "
             "COLLATE=utf8mb4_general_ci"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The result is the offending options as they are spelled in the definition, joined by a blank,
// and empty when there are none. The row format alone does not decide: DYNAMIC in kOriginal
// passes, COMPRESSED is named. The character set beside it is left out.
TEST(OptionsMyisamCannotCarryTest, NamesOnlyInnodbsCompressionOptions) {
  EXPECT_EQ(OptionsMyisamCannotCarry(kOriginal), "");
  EXPECT_EQ(OptionsMyisamCannotCarry("CREATE TABLE `a` (\n  `id` int(11)\n) ENGINE=InnoDB "
                                     "DEFAULT CHARSET=latin1 ROW_FORMAT=COMPRESSED "
                                     "KEY_BLOCK_SIZE=8"),
            "ROW_FORMAT=COMPRESSED KEY_BLOCK_SIZE=8");
  EXPECT_EQ(OptionsMyisamCannotCarry("CREATE TABLE `b` (\n  `id` int(11)\n) ENGINE=InnoDB "
                                     "`page_compressed`='1' `page_compression_level`='3'"),
            "`page_compressed`='1' `page_compression_level`='3'");
}

TEST(UnpartitionedMyisamDefinitionTest, KeepsColumnsKeysAndOptionsWithoutThePartitions) {
  // The partition clause follows the options on a new line and repeats "ENGINE = InnoDB" for each
  // partition, so the engine of the table is only the first one.
  const std::string partitioned =
      "CREATE TABLE `p` (\n  `d` int(11) NOT NULL,\n  KEY `d` (`d`)\n) ENGINE=InnoDB DEFAULT "
      "CHARSET=latin1\n PARTITION BY RANGE (`d`)\n(PARTITION `p0` VALUES LESS THAN (10) ENGINE "
      "= InnoDB,\n PARTITION `p1` VALUES LESS THAN MAXVALUE ENGINE = InnoDB)";
  EXPECT_TRUE(IsPartitioned(partitioned));
  EXPECT_FALSE(IsPartitioned(kOriginal));
  // The target name is put in as given, already quoted and with its schema. The engine is
  // exchanged, the column, key and remaining option are carried over, and the text ends before the
  // partition clause.
  EXPECT_EQ(UnpartitionedMyisamDefinition(partitioned, "`s`.`x`"),
            "create temporary table `s`.`x` (\n  `d` int(11) NOT NULL,\n  KEY `d` (`d`)\n) "
            "ENGINE=MyISAM DEFAULT CHARSET=latin1");
  // The partition clause of the original is no difference either: a copy made without partitions
  // still compares as equal.
  EXPECT_EQ(RoundTripChange(partitioned, "CREATE TEMPORARY TABLE `x` (\n  `d` int(11) NOT "
                                         "NULL,\n  KEY `d` (`d`)\n) ENGINE=MyISAM DEFAULT "
                                         "CHARSET=latin1"),
            "");
}

}  // namespace
