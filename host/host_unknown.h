// IUnknown as the host's objects answer it: the effect asks them for no other interface, and
// the objects the host owns are counted but never deleted by a Release.
#pragma once

#include "abi/interfaces.h"

// Counts references of host-owned objects without ever deleting them.
#define LMX_HOST_OWNED_UNKNOWN                                                  \
  STDMETHOD(QueryInterface)(REFIID iid, void** object) override;                \
  STDMETHOD_(ULONG, AddRef)() override { return InterlockedIncrement(&refs_); } \
  STDMETHOD_(ULONG, Release)() override { return InterlockedDecrement(&refs_); }

// QueryInterface for IUnknown, seen as `Interface`.
#define LMX_HOST_QUERY(Class, Interface)                     \
  HRESULT Class::QueryInterface(REFIID iid, void** object) { \
    if (!object) return E_POINTER;                           \
    if (IsEqualGUID(iid, IID_IUnknown)) {                    \
      *object = static_cast<Interface*>(this);               \
      AddRef();                                              \
      return S_OK;                                           \
    }                                                        \
    *object = nullptr;                                       \
    return E_NOINTERFACE;                                    \
  }
