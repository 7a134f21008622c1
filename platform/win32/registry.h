// The registry: the platform's own API (advapi32).
#pragma once

#include <string>

#include "platform/win32/wintypes.h"

// Changes of a batch reach the registry one by one here: the platform's registry has no
// transactions that every Windows version (and Wine) supports, so a failure in the middle of
// a registration leaves what was written before it.
LONG RegistryBeginBatch();
LONG RegistryCommitBatch();
void RegistryAbortBatch();
