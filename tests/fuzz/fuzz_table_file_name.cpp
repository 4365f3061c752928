// The names of the files and folders found in MySQL's data folder: any
// bytes as a file name to decode, and as a name to encode. A file name that
// decodes is the one its name encodes to, and a name that encodes decodes
// back to itself, except names of the server's own "#mysql50#" form and
// text holding U+0000.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cleaner/data_folder/table_file_name.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

constexpr char kUndecodedPrefix[] = "#mysql50#";

bool IsUndecodedForm(const std::string& name) { return name.rfind(kUndecodedPrefix, 0) == 0; }

// The server refuses U+0000 in a name, and the encoder does not look for it:
// such text is no name to encode.
bool HoldsZero(const std::string& name) { return name.find('\0') != std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  std::string name;
  if (DecodeTableFileName(input, &name) && !IsUndecodedForm(name)) {
    std::string fileName;
    FUZZ_CHECK(EncodeTableFileName(name, &fileName));
    FUZZ_CHECK(fileName == input);
  }

  std::string fileName;
  if (!HoldsZero(input) && EncodeTableFileName(input, &fileName) && !IsUndecodedForm(input)) {
    std::string decoded;
    FUZZ_CHECK(DecodeTableFileName(fileName, &decoded));
    FUZZ_CHECK(decoded == input);
  }
  return 0;
}
