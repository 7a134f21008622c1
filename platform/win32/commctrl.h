// The common controls: the platform's own (comctl32).
#pragma once

#include "platform/win32/window.h"

#include <commctrl.h>
