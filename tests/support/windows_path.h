// Paths as the program speaks them: the POSIX path with every slash turned
// into a backslash ("/tmp/x/data" -> "\tmp\x\data").
#pragma once

#include <string>

inline std::string WindowsPath(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}
