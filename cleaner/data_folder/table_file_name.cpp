/*
 * Translates between the UTF-8 names the server shows and the file names that stand for them in
 * the data folder. Both directions read their input once from left to right and share two maps,
 * built on first use from the table of runs. ASCII letters, digits and '_' stand for themselves;
 * any other character becomes '@' and either a two-character form or four lower-case hex digits.
 * FileNameIndex encodes the names it is given and decodes the file names it looks up. The result
 * is written only on success, so on false the caller's string keeps its old value.
 */
#include "cleaner/data_folder/table_file_name.h"

#include <cstdint>
#include <map>
#include <string>

namespace {

// Not a plain character itself, so an '@' inside a name is written in hex too, as "@0040".
constexpr char kEscape = '@';
// The server's prefix for names whose files it could not decode.
constexpr char kUndecodedPrefix[] = "#mysql50#";

// Which character of a two-character form steps on along a run.
enum Advancing { kFirst, kSecond };

// Letters the server writes as '@' and two characters (U+00E9 is "@0p"),
// in runs: count characters, step code points apart, whose forms step on by
// one in the advancing character from the first one's. Read off the file
// names MariaDB 10.11 writes for every character of the Basic Multilingual
// Plane; tests/e2e/non_ascii_names_test.cpp holds it against a live server.
struct ShortFormRun {
  uint16_t first;
  // The two characters without the '@', and the terminating zero that lets the form initialise a
  // std::string.
  char form[3];
  // A run must end before its advancing character leaves the alphabet: 20 steps from 'G' end at
  // 'Z'. So U+1E00 to U+1E26 are "Gl" to "Zl", and U+1E28 opens a new run with "Gm".
  uint8_t count;
  uint8_t step;
  Advancing advancing;
};

// Step 2 serves stretches where upper and lower case alternate. {0x0100, "1S", 8, 2} gives U+0100
// "1S", U+0102 "1T" and so on up to U+010E "1Z", while the run at 0x0101 fills the odd code points
// with "1s" to "1z".
const ShortFormRun kShortFormRuns[] = {
    {0x00C0, "0G", 20, 1, kSecond}, {0x00D4, "1G", 3, 1, kSecond}, {0x00D8, "1K", 7, 1, kSecond},
    {0x00DF, "1j", 1, 1, kSecond}, {0x00E0, "0g", 20, 1, kSecond}, {0x00F4, "1g", 3, 1, kSecond},
    {0x00F8, "1k", 8, 1, kSecond}, {0x0100, "1S", 8, 2, kSecond}, {0x0101, "1s", 8, 2, kSecond},
    {0x0110, "2G", 16, 2, kSecond}, {0x0111, "2g", 20, 2, kSecond}, {0x0132, "2X", 3, 2, kSecond},
    {0x0138, "3g", 9, 2, kSecond}, {0x0139, "3H", 8, 2, kSecond}, {0x0149, "3p", 11, 2, kSecond},
    {0x014A, "3Q", 10, 2, kSecond}, {0x015E, "4G", 13, 2, kSecond}, {0x015F, "4g", 13, 2, kSecond},
    {0x0178, "1R", 1, 1, kSecond}, {0x0179, "4T", 3, 2, kSecond}, {0x017A, "4t", 3, 2, kSecond},
    {0x017F, "4w", 1, 1, kSecond}, {0x0180, "ga", 1, 1, kSecond}, {0x0181, "Qf", 1, 1, kSecond},
    {0x0182, "Ha", 2, 2, kFirst}, {0x0183, "ha", 2, 2, kFirst}, {0x0186, "Rf", 1, 1, kSecond},
    {0x0187, "Ja", 1, 1, kSecond}, {0x0188, "ja", 1, 1, kSecond}, {0x0189, "Tf", 2, 1, kFirst},
    {0x018B, "Ka", 1, 1, kSecond}, {0x018C, "ka", 2, 1, kFirst}, {0x018E, "Zb", 1, 1, kSecond},
    {0x018F, "Wf", 1, 1, kSecond}, {0x0190, "Yf", 1, 1, kSecond}, {0x0191, "Ma", 1, 1, kSecond},
    {0x0192, "ma", 1, 1, kSecond}, {0x0193, "Jg", 1, 1, kSecond}, {0x0194, "Mg", 1, 1, kSecond},
    {0x0195, "na", 1, 1, kSecond}, {0x0196, "Sg", 1, 1, kSecond}, {0x0197, "Rg", 1, 1, kSecond},
    {0x0198, "Oa", 1, 1, kSecond}, {0x0199, "oa", 3, 1, kFirst}, {0x019C, "Yg", 1, 1, kSecond},
    {0x019D, "Hh", 1, 1, kSecond}, {0x019E, "ra", 1, 1, kSecond}, {0x019F, "Kh", 1, 1, kSecond},
    {0x01A0, "Sa", 3, 2, kFirst}, {0x01A1, "sa", 3, 2, kFirst}, {0x01A6, "Vh", 1, 1, kSecond},
    {0x01A7, "Va", 1, 1, kSecond}, {0x01A8, "va", 2, 2, kFirst}, {0x01A9, "Yh", 1, 1, kSecond},
    {0x01AB, "xa", 2, 2, kFirst}, {0x01AC, "Ya", 1, 1, kSecond}, {0x01AE, "Ji", 1, 1, kSecond},
    {0x01AF, "Za", 1, 1, kSecond}, {0x01B0, "za", 1, 1, kSecond}, {0x01B1, "Li", 2, 1, kFirst},
    {0x01B3, "Gb", 2, 2, kFirst}, {0x01B4, "gb", 2, 2, kFirst}, {0x01B7, "Ti", 1, 1, kSecond},
    {0x01B8, "Ib", 1, 1, kSecond}, {0x01B9, "ib", 3, 1, kFirst}, {0x01BC, "Nb", 1, 1, kSecond},
    {0x01BD, "nb", 1, 1, kSecond}, {0x01BE, "mb", 1, 1, kSecond}, {0x01C4, "Ob", 1, 1, kSecond},
    {0x01C6, "ob", 1, 1, kSecond}, {0x01C7, "Pb", 1, 1, kSecond}, {0x01C9, "pb", 1, 1, kSecond},
    {0x01CA, "Qb", 1, 1, kSecond}, {0x01CC, "qb", 9, 2, kFirst}, {0x01CD, "Rb", 8, 2, kFirst},
    {0x01DD, "zb", 1, 1, kSecond}, {0x01DE, "Gc", 9, 2, kFirst}, {0x01DF, "gc", 9, 2, kFirst},
    {0x01F0, "pc", 1, 1, kSecond}, {0x01F1, "Qc", 1, 1, kSecond}, {0x01F3, "qc", 2, 2, kFirst},
    {0x01F4, "Rc", 1, 1, kSecond}, {0x01F6, "Na", 1, 1, kSecond}, {0x01F8, "Sc", 8, 2, kFirst},
    {0x01F9, "sc", 8, 2, kFirst}, {0x0208, "Gd", 12, 2, kFirst}, {0x0209, "gd", 20, 2, kFirst},
    {0x0220, "Ra", 1, 1, kSecond}, {0x0222, "Td", 7, 2, kFirst}, {0x0230, "Ge", 2, 2, kFirst},
    {0x0231, "ge", 2, 2, kFirst}, {0x0234, "ie", 6, 1, kFirst}, {0x023A, "Oe", 2, 1, kFirst},
    {0x023C, "pe", 1, 1, kSecond}, {0x023D, "Pa", 1, 1, kSecond}, {0x023E, "Qe", 1, 1, kSecond},
    {0x023F, "re", 2, 1, kFirst}, {0x0241, "Vi", 1, 1, kSecond}, {0x0250, "nf", 13, 1, kFirst},
    {0x025D, "gg", 20, 1, kFirst}, {0x0271, "gh", 20, 1, kFirst}, {0x0285, "gi", 20, 1, kFirst},
    {0x0299, "gj", 20, 1, kFirst}, {0x02AD, "gk", 3, 1, kFirst}, {0x0386, "6G", 2, 2, kSecond},
    {0x0389, "6I", 2, 1, kSecond}, {0x038C, "7S", 2, 2, kSecond}, {0x038F, "7U", 1, 1, kSecond},
    {0x0390, "5y", 1, 1, kSecond}, {0x0391, "6L", 1, 1, kSecond}, {0x0392, "7W", 1, 1, kSecond},
    {0x0393, "6N", 5, 1, kSecond}, {0x0398, "7X", 1, 1, kSecond}, {0x0399, "6T", 1, 1, kSecond},
    {0x039A, "8W", 1, 1, kSecond}, {0x039B, "6V", 5, 1, kSecond}, {0x03A0, "8I", 1, 1, kSecond},
    {0x03A1, "7H", 1, 1, kSecond}, {0x03A3, "8Y", 1, 1, kSecond}, {0x03A4, "7K", 2, 1, kSecond},
    {0x03A6, "8H", 1, 1, kSecond}, {0x03A7, "7N", 5, 1, kSecond}, {0x03AC, "6g", 20, 1, kSecond},
    {0x03C0, "7g", 15, 1, kSecond}, {0x03D0, "7w", 2, 1, kSecond}, {0x03D2, "7Y", 2, 1, kSecond},
    {0x03D4, "8G", 1, 1, kSecond}, {0x03D5, "8h", 3, 1, kSecond}, {0x03D9, "8k", 12, 2, kSecond},
    {0x03DA, "8L", 11, 2, kSecond}, {0x03F0, "8w", 4, 1, kSecond}, {0x03F5, "9g", 2, 1, kSecond},
    {0x03F8, "9i", 1, 1, kSecond}, {0x03FB, "9j", 2, 1, kSecond}, {0x03FD, "9L", 3, 1, kSecond},
    {0x0400, "S1", 8, 1, kFirst}, {0x0408, "G2", 8, 1, kFirst}, {0x0410, "G0", 20, 1, kFirst},
    {0x0424, "G1", 12, 1, kFirst}, {0x0430, "g0", 20, 1, kFirst}, {0x0444, "g1", 20, 1, kFirst},
    {0x0458, "g2", 8, 1, kFirst}, {0x0460, "O2", 12, 2, kFirst}, {0x0461, "o2", 12, 2, kFirst},
    {0x0478, "G3", 5, 2, kFirst}, {0x0479, "g3", 5, 2, kFirst}, {0x048A, "M3", 14, 2, kFirst},
    {0x048B, "m3", 14, 2, kFirst}, {0x04A6, "G4", 14, 2, kFirst}, {0x04A7, "g4", 13, 2, kFirst},
    {0x04C1, "U4", 6, 2, kFirst}, {0x04C2, "u4", 6, 2, kFirst}, {0x04CD, "G5", 1, 1, kSecond},
    {0x04CE, "g5", 1, 1, kSecond}, {0x04D0, "I5", 18, 2, kFirst}, {0x04D1, "i5", 18, 2, kFirst},
    {0x04F4, "G6", 3, 2, kFirst}, {0x04F5, "g6", 3, 2, kFirst}, {0x0500, "P6", 8, 2, kFirst},
    {0x0501, "p6", 8, 2, kFirst}, {0x0531, "H7", 19, 1, kFirst}, {0x0544, "G8", 18, 1, kFirst},
    {0x0561, "h7", 19, 1, kFirst}, {0x0574, "g8", 18, 1, kFirst}, {0x1E00, "Gl", 20, 2, kFirst},
    {0x1E01, "gl", 20, 2, kFirst}, {0x1E28, "Gm", 20, 2, kFirst}, {0x1E29, "gm", 20, 2, kFirst},
    {0x1E50, "Gn", 8, 2, kFirst}, {0x1E51, "gn", 20, 2, kFirst}, {0x1E60, "Gp", 1, 1, kSecond},
    {0x1E62, "Pn", 11, 2, kFirst}, {0x1E78, "Go", 15, 2, kFirst}, {0x1E79, "go", 15, 2, kFirst},
    {0x1E96, "vo", 5, 1, kFirst}, {0x1E9B, "gp", 1, 1, kSecond}, {0x1EA0, "Lp", 15, 2, kFirst},
    {0x1EA1, "lp", 15, 2, kFirst}, {0x1EBE, "Gq", 20, 2, kFirst}, {0x1EBF, "gq", 20, 2, kFirst},
    {0x1EE6, "Gr", 10, 2, kFirst}, {0x1EE7, "gr", 10, 2, kFirst}, {0x1F00, "gs", 8, 1, kFirst},
    {0x1F08, "Gs", 8, 1, kFirst}, {0x1F10, "os", 6, 1, kFirst}, {0x1F18, "Os", 6, 1, kFirst},
    {0x1F20, "ys", 2, 1, kFirst}, {0x1F22, "gt", 6, 1, kFirst}, {0x1F28, "Ys", 2, 1, kFirst},
    {0x1F2A, "Gt", 6, 1, kFirst}, {0x1F30, "mt", 8, 1, kFirst}, {0x1F38, "Mt", 8, 1, kFirst},
    {0x1F40, "ut", 6, 1, kFirst}, {0x1F48, "Ut", 6, 1, kFirst}, {0x1F50, "ku", 8, 1, kFirst},
    {0x1F59, "Lu", 1, 1, kSecond}, {0x1F5B, "Nu", 1, 1, kSecond}, {0x1F5D, "Pu", 1, 1, kSecond},
    {0x1F5F, "Ru", 1, 1, kSecond}, {0x1F60, "wu", 4, 1, kFirst}, {0x1F64, "gv", 4, 1, kFirst},
    {0x1F68, "Wu", 4, 1, kFirst}, {0x1F6C, "Gv", 4, 1, kFirst}, {0x1F70, "kv", 14, 1, kFirst},
    {0x1F80, "gw", 8, 1, kFirst}, {0x1F88, "Gw", 8, 1, kFirst}, {0x1F90, "ow", 8, 1, kFirst},
    {0x1F98, "Ow", 8, 1, kFirst}, {0x1FA0, "ww", 4, 1, kFirst}, {0x1FA4, "gx", 4, 1, kFirst},
    {0x1FA8, "Ww", 4, 1, kFirst}, {0x1FAC, "Gx", 4, 1, kFirst}, {0x1FB0, "kx", 5, 1, kFirst},
    {0x1FB6, "qx", 2, 1, kFirst}, {0x1FB8, "Kx", 2, 1, kFirst}, {0x1FBA, "Kv", 2, 1, kFirst},
    {0x1FBC, "Nx", 1, 1, kSecond}, {0x1FC2, "sx", 3, 1, kFirst}, {0x1FC6, "wx", 2, 1, kFirst},
    {0x1FC8, "Mv", 4, 1, kFirst}, {0x1FCC, "Tx", 1, 1, kSecond}, {0x1FD0, "yx", 2, 1, kFirst},
    {0x1FD2, "gy", 2, 1, kFirst}, {0x1FD6, "ky", 2, 1, kFirst}, {0x1FD8, "Yx", 2, 1, kFirst},
    {0x1FDA, "Qv", 2, 1, kFirst}, {0x1FE0, "ny", 8, 1, kFirst}, {0x1FE8, "Ny", 2, 1, kFirst},
    {0x1FEA, "Uv", 2, 1, kFirst}, {0x1FEC, "Sy", 1, 1, kSecond}, {0x1FF2, "xy", 2, 1, kFirst},
    {0x1FF6, "hz", 2, 1, kFirst}, {0x1FF8, "Sv", 2, 1, kFirst}, {0x1FFA, "Wv", 2, 1, kFirst},
    {0x1FFC, "Yy", 1, 1, kSecond}, {0x2160, "G9", 16, 1, kFirst}, {0x2170, "g9", 16, 1, kFirst},
    {0x24B6, "@A", 26, 1, kSecond}, {0x24D0, "@a", 26, 1, kSecond}, {0xFF21, "A@", 26, 1, kFirst},
    {0xFF41, "a@", 26, 1, kFirst},
};

// The runs of kShortFormRuns laid out both ways.
struct ShortForms {
  // Used by the encoder, and by the decoder to refuse hex digits for a character that has a short
  // form.
  std::map<uint32_t, std::string> byCodePoint;
  // Keyed by the two characters after the '@'.
  std::map<std::string, uint32_t> byForm;
};

// The maps are built in the first call and kept for the rest of the program. A static local is
// initialised once even when several threads arrive together, and the maps are only read
// afterwards.
const ShortForms& TheShortForms() {
  static const ShortForms forms = [] {
    ShortForms built;
    for (const ShortFormRun& run : kShortFormRuns) {
      for (unsigned i = 0; i < run.count; ++i) {
        std::string form = run.form;
        // With i = 0 the form stays as the table has it. For {0x0410, "G0", 20, 1, kFirst}, i = 3
        // turns 'G' into 'J', so U+0413 gets "J0".
        form[run.advancing == kFirst ? 0 : 1] += static_cast<char>(i);
        const uint32_t codePoint = run.first + i * run.step;
        // emplace keeps the first entry for a key. A run added to the table must therefore not
        // share a code point or a form with another, or the later entry is dropped silently and
        // the two maps can disagree.
        built.byCodePoint.emplace(codePoint, form);
        built.byForm.emplace(form, codePoint);
      }
    }
    return built;
  }();
  return forms;
}

// Explicit ASCII ranges, so the answer does not depend on the locale. Bytes of a multi-byte UTF-8
// sequence are 0x80 or more and are not plain.
bool IsPlain(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// 'A' to 'F' give -1 as well, because the encoder writes lower case only: "@002D" does not decode.
int LowerHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The code point of the UTF-8 sequence at text[*at], advancing *at past it;
// false for a malformed, overlong or surrogate sequence.
bool NextCodePoint(const std::string& text, size_t* at, uint32_t* codePoint) {
  // *at must be below text.size(), as the encoder's loop ensures. On failure neither *at nor
  // *codePoint changes.
  const unsigned char lead = static_cast<unsigned char>(text[*at]);
  size_t length = 0;
  uint32_t value = 0;
  uint32_t smallest = 0;
  if (lead < 0x80) {
    *codePoint = lead;
    ++*at;
    return true;
  } else if ((lead & 0xE0) == 0xC0) {
    // smallest is the lowest value that needs this many bytes; the check after the loop compares
    // against it.
    length = 2, value = lead & 0x1F, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, smallest = 0x10000;
  } else {
    // 0x80 to 0xBF can only continue a sequence, and 0xF8 and above start none.
    return false;
  }
  // A sequence cut short by the end of the text is refused before its missing bytes would be read.
  if (*at + length > text.size()) return false;
  for (size_t i = 1; i < length; ++i) {
    const unsigned char next = static_cast<unsigned char>(text[*at + i]);
    if ((next & 0xC0) != 0x80) return false;
    // Each further byte adds six bits: C3 A9 starts as 0x03 and becomes (0x03 << 6) | 0x29 = 0xE9.
    value = (value << 6) | (next & 0x3F);
  }
  // The bit patterns alone let these through: C0 80 yields 0, below the 0x80 that two bytes
  // require, and ED A0 80 yields the surrogate 0xD800.
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  *codePoint = value;
  *at += length;
  return true;
}

// Writes three bytes at most, so codePoint must not exceed 0xFFFF. Both sources in the decoder,
// the table of runs and four hex digits, stay within that.
void AppendUtf8(uint32_t codePoint, std::string* text) {
  if (codePoint < 0x80) {
    *text += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    *text += static_cast<char>(0xC0 | (codePoint >> 6));
    *text += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    *text += static_cast<char>(0xE0 | (codePoint >> 12));
    *text += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    *text += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

// The code point of the four lower-case hex digits at text[at], or false.
bool HexForm(const std::string& text, size_t at, uint32_t* codePoint) {
  if (at + 4 > text.size()) return false;
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) {
    const int digit = LowerHexValue(text[at + i]);
    if (digit < 0) return false;
    value = (value << 4) | static_cast<uint32_t>(digit);
  }
  *codePoint = value;
  return true;
}

}  // namespace

bool EncodeTableFileName(const std::string& name, std::string* fileName) {
  const std::string undecoded = kUndecodedPrefix;
  // What follows the prefix already is the file name and must not be escaped again: "#mysql50#a-b"
  // gives "a-b", not "a@002db".
  if (name.compare(0, undecoded.size(), undecoded) == 0) {
    *fileName = name.substr(undecoded.size());
    return true;
  }
  static const char kHex[] = "0123456789abcdef";
  const ShortForms& shortForms = TheShortForms();
  std::string encoded;
  for (size_t at = 0; at < name.size();) {
    uint32_t codePoint = 0;
    // NextCodePoint moves at forward, which is why the loop header has no step. Characters beyond
    // U+FFFF are refused because four hex digits cannot hold them.
    if (!NextCodePoint(name, &at, &codePoint) || codePoint > 0xFFFF) return false;
    // The range test must come before the cast, which keeps only the low byte: U+0161 would turn
    // into 0x61 and be written as a plain 'a'.
    if (codePoint < 0x80 && IsPlain(static_cast<unsigned char>(codePoint))) {
      encoded += static_cast<char>(codePoint);
      continue;
    }
    encoded += kEscape;
    const auto shortForm = shortForms.byCodePoint.find(codePoint);
    // The short form takes precedence over hex: U+00E9 becomes "@0p" and not "@00e9", a spelling
    // the decoder refuses.
    if (shortForm != shortForms.byCodePoint.end()) {
      encoded += shortForm->second;
      continue;
    }
    // Four digits from the highest down, leading zeros included: '-' is 0x002D and gives "002d",
    // so "a-b" is written "a@002db".
    for (int shift = 12; shift >= 0; shift -= 4) encoded += kHex[(codePoint >> shift) & 0xF];
  }
  *fileName = encoded;
  return true;
}

// Accepts only what the encoding can contain. A raw "a-b" gives false, and FileNameIndex then
// looks it up as a name written as it is.
bool DecodeTableFileName(const std::string& fileName, std::string* name) {
  const ShortForms& shortForms = TheShortForms();
  std::string decoded;
  for (size_t at = 0; at < fileName.size();) {
    const unsigned char c = static_cast<unsigned char>(fileName[at]);
    if (IsPlain(c)) {
      decoded += static_cast<char>(c);
      ++at;
      continue;
    }
    if (c != kEscape) return false;
    // No two-character form is two hex digits: the forms cannot be mistaken
    // for each other.
    const auto shortForm = shortForms.byForm.find(fileName.substr(at + 1, 2));
    // For an '@' at the very end, at + 1 equals size(), where substr still returns an empty string
    // and does not throw. That is no form, and HexForm then refuses it for want of digits.
    if (shortForm != shortForms.byForm.end()) {
      AppendUtf8(shortForm->second, &decoded);
      // The '@' and its form are passed in one step, because a form can hold an '@' of its own:
      // "@@A" is U+24B6, not two escapes.
      at += 3;
      continue;
    }
    uint32_t codePoint = 0;
    if (!HexForm(fileName, at + 1, &codePoint)) return false;
    // The server reads any code point here but writes only those with
    // neither a form of their own nor a shorter one; the name of any other
    // is not found by this file name.
    if ((codePoint < 0x80 && IsPlain(static_cast<unsigned char>(codePoint))) || codePoint == 0 ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF) || shortForms.byCodePoint.count(codePoint)) {
      // Examples are "@0061", as 'a' is written plainly, and "@00e9", as U+00E9 has the form "0p".
      return false;
    }
    AppendUtf8(codePoint, &decoded);
    // The '@' and four digits: in "a@002db" the scan goes on at 'b', which completes "a-b".
    at += 5;
  }
  *name = decoded;
  return true;
}
