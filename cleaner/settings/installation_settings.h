// The installation's files a run reads before it connects: the
// database-information file (the server's address and account, the log
// databases, the attachment root), the MySQL path file (MySQL's folders and
// the log-table root) and the settings file "..\ferrowick.ini" (the
// mysqladmin account, the waits, the connections that copy at once).
#pragma once

#include <string>

#include "cleaner/settings/cleaner_setup.h"
#include "common/status.h"

// Reads them into setup, whose values stand where the files say nothing;
// *dbInfoPath gets the database-information file's path. Failed after
// logging why; nothing to do when the file declares no database (the run
// then ends quietly).
Status ReadInstallationSettings(CleanerSetup* setup, std::string* dbInfoPath);
