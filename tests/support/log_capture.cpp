/*
 * Sends the log writer's output to a file in a randomly named temporary folder and puts the
 * earlier path back at the end. Each query reads that file afresh, so it sees what has been
 * written up to the call.
 */
#include "tests/support/log_capture.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "logging/log_writer.h"

namespace fs = std::filesystem;

LogCapture::LogCapture() : m_previousPath(GetLogPath()) {
  std::random_device random;
  m_folder = (fs::temp_directory_path() / ("fw-log-" + std::to_string(random()))).string();
  fs::create_directories(m_folder);
  m_path = m_folder + "/test.log";
  SetLogPath(m_path);
}

LogCapture::~LogCapture() {
  // The writer is pointed away first, so that its path no longer lies in the folder being deleted.
  SetLogPath(m_previousPath);
  std::error_code ignored;
  fs::remove_all(m_folder, ignored);
}

std::string LogCapture::Text() const {
  // Text mode: the log is written in text mode (CRLF line ends on Windows).
  std::ifstream in(m_path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int LogCapture::CountStatements(const std::string& start) const {
  std::istringstream in(Text());
  int count = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.find("| {" + start) != std::string::npos) ++count;
  }
  return count;
}

int LogCapture::CountMessage(const std::string& message) const {
  std::istringstream in(Text());
  int count = 0;
  for (std::string line; std::getline(in, line);) {
    // Only the first bar splits the line, so a message may contain another one.
    size_t bar = line.find("| ");
    if (bar != std::string::npos && line.substr(bar + 2) == message) ++count;
  }
  return count;
}
