// The component object model: the platform's own runtime (ole32).
#pragma once

#include "platform/win32/unknown.h"

#include <objbase.h>
