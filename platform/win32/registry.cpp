#include "platform/registry.h"

LONG RegistryBeginBatch() { return ERROR_SUCCESS; }
LONG RegistryCommitBatch() { return ERROR_SUCCESS; }
void RegistryAbortBatch() {}
