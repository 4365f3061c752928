// Puts a sandbox's stand-in service commands (net, taskkill) first on PATH
// for the life of the object, so that operations run in-process reach that
// sandbox's server; the previous PATH comes back afterwards.
#pragma once

#include <cstdlib>
#include <string>

class ToolsOnPath {
 public:
  explicit ToolsOnPath(const std::string& root) {
    const char* path = std::getenv("PATH");
    m_previous = path != nullptr ? path : "";
    setenv("PATH", (root + "/tools:" + m_previous).c_str(), 1);
  }
  ~ToolsOnPath() { setenv("PATH", m_previous.c_str(), 1); }
  ToolsOnPath(const ToolsOnPath&) = delete;
  ToolsOnPath& operator=(const ToolsOnPath&) = delete;

 private:
  std::string m_previous;
};
