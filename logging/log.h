// The one line macro: FW_LOG('E', "delete %s failed!", path) writes
// "MM-DD hh:mm:ss E file.cpp:42  | delete ... failed!\n".
#pragma once

#include "logging/log_writer.h"

#define FW_LOG(level, format, ...)                                                        \
  do {                                                                                    \
    char fwStamp_[15];                                                                    \
    LogTimeStamp(fwStamp_);                                                               \
    WriteLog("%s %c %s:%-4d| " format "\n", fwStamp_, level, SourceBaseName(__FILE__),    \
             __LINE__, ##__VA_ARGS__);                                                    \
  } while (0)
