// Table-name prefixes of the conversions: an interrupted per-table conversion
// leaves "totmpmyisam" + name, the backup keeps "tobakmyisam" + name.
#pragma once

constexpr const char kTempCopyPrefix[] = "totmpmyisam";
constexpr const char kBackupPrefix[] = "tobakmyisam";
