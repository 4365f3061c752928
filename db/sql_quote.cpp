/*
 * Builds SQL text byte by byte without a connection; the backslash escapes hold only while the
 * session's sql_mode lacks NO_BACKSLASH_ESCAPES, which the mode set in CMysqlBase::setUpSession
 * leaves out.
 */
#include "db/sql_quote.h"

std::string QuoteName(const std::string& name) {
  std::string quoted = "`";
  for (char c : name) {
    if (c == '`') quoted += '`';
    quoted += c;
  }
  quoted += '`';
  return quoted;
}

std::string EscapeText(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '\\': escaped += "\\\\"; break;
      case '\'': escaped += "\\'"; break;
      case '"': escaped += "\\\""; break;
      case '\0': escaped += "\\0"; break;
      case '\n': escaped += "\\n"; break;
      case '\r': escaped += "\\r"; break;
      case '\x1a': escaped += "\\Z"; break;
      default: escaped += c;
    }
  }
  return escaped;
}
