/*
 * Keeps a locked table of class objects for the process and an initialisation depth for each
 * thread. CoCreateInstance asks CoGetClassObject for a factory, from the table first and then from
 * the registered server, and lets the factory build the object.
 */
#include "platform/com.h"

#include <mutex>
#include <vector>

namespace {

struct Registration {
  DWORD cookie;
  CLSID clsid;
  IUnknown* object;
};

std::mutex g_tableLock;
std::vector<Registration> g_table;
DWORD g_nextCookie = 1;
thread_local long t_initDepth = 0;

}  // namespace

HRESULT CoInitialize(LPVOID) {
  // S_FALSE when the thread was already initialised, as the platform answers.
  return t_initDepth++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
  // Stopping at zero matters: from -1, the next CoInitialize would answer S_FALSE and leave the
  // depth at 0, so CoCreateInstance would still refuse.
  if (t_initDepth > 0) --t_initDepth;
}

long CoInitializeDepth() { return t_initDepth; }

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* classObject, DWORD, DWORD, DWORD* cookie) {
  if (!classObject || !cookie) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(g_tableLock);
  // The table holds its own reference until CoRevokeClassObject releases it.
  classObject->AddRef();
  *cookie = g_nextCookie++;
  g_table.push_back({*cookie, clsid, classObject});
  return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie) {
  IUnknown* object = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_tableLock);
    for (auto it = g_table.begin(); it != g_table.end(); ++it) {
      if (it->cookie == cookie) {
        object = it->object;
        g_table.erase(it);
        break;
      }
    }
  }
  if (!object) return E_INVALIDARG;
  // Released outside the lock, because a final Release may run code that calls back into this
  // table, and the mutex is not recursive.
  object->Release();
  return S_OK;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD, LPVOID, REFIID iid, LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  IUnknown* found = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_tableLock);
    for (const Registration& r : g_table) {
      if (IsEqualGUID(r.clsid, clsid)) {
        found = r.object;
        // Taken under the lock, so a revoke on another thread cannot free the object before
        // QueryInterface.
        found->AddRef();
        break;
      }
    }
  }
  if (found) {
    HRESULT hr = found->QueryInterface(iid, object);
    found->Release();
    return hr;
  }
  return CoGetRegisteredServerClassObject(clsid, iid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                         LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (t_initDepth == 0) return CO_E_NOTINITIALIZED;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory,
                                reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  if (!factory) return E_NOINTERFACE;
  hr = factory->CreateInstance(outer, iid, object);
  factory->Release();
  return hr;
}
