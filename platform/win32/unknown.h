// IUnknown, the class factory and the interlocked counters: the platform's own.
#pragma once

#include "platform/win32/guid.h"

#include <unknwn.h>
