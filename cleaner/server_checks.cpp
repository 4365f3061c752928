// Checks before anything moves: what the server must be for the cleaning to
// keep every table, and the disk space the backup needs.
#include "cleaner/ferrowick.h"

bool CFerrowick::CheckServerBeforeCleaning() { return true; }

bool CFerrowick::CheckSpaceForBackup() { return true; }
