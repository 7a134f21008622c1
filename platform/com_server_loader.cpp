#include "platform/com.h"

// Until the registry lands, no class is registered outside the process's own table.
HRESULT CoGetRegisteredServerClassObject(REFCLSID, REFIID, LPVOID* object) {
  if (object) *object = nullptr;
  return REGDB_E_CLASSNOTREG;
}
