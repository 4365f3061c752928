// Points the log writer at a fresh temporary file for one test and reads it
// back; the previous log path is restored afterwards.
#pragma once

#include <string>

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::string& path() const { return m_path; }
  std::string Text() const;
  bool Contains(const std::string& text) const { return Text().find(text) != std::string::npos; }
  // Number of lines whose message (after "| ") is exactly this text.
  int CountMessage(const std::string& message) const;
  // Number of statements logged as sent that begin with this text.
  int CountStatements(const std::string& start) const;
  // Position of a message in the log, or npos: to check the order of lines.
  size_t Find(const std::string& text) const { return Text().find(text); }

 private:
  std::string m_folder;
  std::string m_path;
  std::string m_previousPath;
};
