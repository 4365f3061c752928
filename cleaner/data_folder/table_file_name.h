// The file names MySQL gives schemas and tables (from 5.1 on): letters,
// digits and '_' stand for themselves; the letters of a table of the
// server's (Latin, Greek, Cyrillic, Armenian, Roman numerals, circled and
// full-width letters) are '@' and two characters (U+00E9, e acute, is "@0p");
// any other character is '@' and four lower-case hex digits of its code
// point ("a-b" -> "a@002db"). MySQL 5.0 writes names as they are.
#pragma once

#include <string>

// The file name of a UTF-8 name. A name beginning with "#mysql50#" is the
// server's view of a file name it could not decode: the rest is that file
// name. False for text that is not UTF-8 or a character beyond U+FFFF.
bool EncodeTableFileName(const std::string& name, std::string* fileName);

// The UTF-8 name a file name stands for. False when the file name holds a
// character or an '@' form this encoding never writes (a hex form of a
// letter with a two-character form, upper-case hex digits): the server
// never looks a name up under such a file name.
bool DecodeTableFileName(const std::string& fileName, std::string* name);
