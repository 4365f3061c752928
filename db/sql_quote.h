// Names and values that come from outside (the database-information file, the
// server's catalogue) reach SQL only through these two helpers.
#pragma once

#include <string>

// `name` with every inner backtick doubled: a name, never SQL.
std::string QuoteName(const std::string& name);

// The text escaped for use between single quotes: backslash, quote, NUL and
// line breaks cannot end the literal.
std::string EscapeText(const std::string& text);
