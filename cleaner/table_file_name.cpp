/*
 * Converts table names between UTF-8 and an ASCII file-name form in which digits, ASCII letters
 * and '_' stand for themselves and other characters become '@' with four lowercase hex digits.
 * Encoding reads the name one code point at a time; decoding turns each '@' group back into UTF-8.
 * Both directions build the result in a local string and assign the output only on success, so a
 * false return leaves the caller's string unchanged.
 */
#include "cleaner/table_file_name.h"

#include <cstdint>

namespace {

constexpr char kEscape = '@';
// The server's prefix for names whose files it could not decode.
constexpr char kUndecodedPrefix[] = "#mysql50#";

bool IsPlain(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Uppercase digits give -1 because the encoder writes only lowercase ones: "@00E9" is refused,
// "@00e9" is taken.
int LowerHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The code point of the UTF-8 sequence at text[*at], advancing *at past it;
// false for a malformed, overlong or surrogate sequence.
bool NextCodePoint(const std::string& text, size_t* at, uint32_t* codePoint) {
  const unsigned char lead = static_cast<unsigned char>(text[*at]);
  size_t length = 0;
  uint32_t value = 0;
  uint32_t smallest = 0;
  if (lead < 0x80) {
    *codePoint = lead;
    ++*at;
    return true;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, smallest = 0x10000;
  } else {
    return false;
  }
  // Checked before the loop reads the continuation bytes, so a name that ends in the middle of a
  // sequence is refused.
  if (*at + length > text.size()) return false;
  for (size_t i = 1; i < length; ++i) {
    const unsigned char next = static_cast<unsigned char>(text[*at + i]);
    if ((next & 0xC0) != 0x80) return false;
    // Each continuation byte adds six bits: 0xC3 0xA9 starts with 3 and gives (3 << 6) | 0x29 =
    // 0xE9.
    value = (value << 6) | (next & 0x3F);
  }
  // The smallest value for the length catches overlong forms: 0xC0 0xAF decodes to 0x2F, below
  // 0x80.
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  *codePoint = value;
  *at += length;
  return true;
}

// Three bytes are enough, since four hex digits can't exceed 0xFFFF.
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

}  // namespace

bool EncodeTableFileName(const std::string& name, std::string* fileName) {
  const std::string undecoded = kUndecodedPrefix;
  // The rest of such a name is already the file name; encoding it again would turn an '@' in it
  // into "@0040".
  if (name.compare(0, undecoded.size(), undecoded) == 0) {
    *fileName = name.substr(undecoded.size());
    return true;
  }
  static const char kHex[] = "0123456789abcdef";
  std::string encoded;
  for (size_t at = 0; at < name.size();) {
    uint32_t codePoint = 0;
    // A code point above 0xFFFF doesn't fit four hex digits, so the whole name is refused.
    if (!NextCodePoint(name, &at, &codePoint) || codePoint > 0xFFFF) return false;
    if (codePoint < 0x80 && IsPlain(static_cast<unsigned char>(codePoint))) {
      encoded += static_cast<char>(codePoint);
      continue;
    }
    encoded += kEscape;
    // Highest digit first: '-' (0x2D) becomes "@002d".
    for (int shift = 12; shift >= 0; shift -= 4) encoded += kHex[(codePoint >> shift) & 0xF];
  }
  *fileName = encoded;
  return true;
}

bool DecodeTableFileName(const std::string& fileName, std::string* name) {
  std::string decoded;
  for (size_t at = 0; at < fileName.size();) {
    const unsigned char c = static_cast<unsigned char>(fileName[at]);
    if (IsPlain(c)) {
      decoded += static_cast<char>(c);
      ++at;
      continue;
    }
    if (c != kEscape || at + 5 > fileName.size()) return false;
    uint32_t codePoint = 0;
    for (size_t i = 1; i <= 4; ++i) {
      const int digit = LowerHexValue(fileName[at + i]);
      if (digit < 0) return false;
      codePoint = (codePoint << 4) | static_cast<uint32_t>(digit);
    }
    // A character the encoding writes as itself, or none at all, is no
    // '@' form of it.
    if ((codePoint < 0x80 && IsPlain(static_cast<unsigned char>(codePoint))) || codePoint == 0 ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
      return false;
    }
    AppendUtf8(codePoint, &decoded);
    at += 5;
  }
  *name = decoded;
  return true;
}
