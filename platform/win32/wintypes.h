// Win32 base types and HRESULTs: the platform's own, plus the few helpers of our vocabulary.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstddef>
#include <cstdint>

constexpr HRESULT MakeHresult(uint32_t value) { return static_cast<HRESULT>(value); }

