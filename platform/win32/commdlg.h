// The common dialogs: the platform's own (comdlg32).
#pragma once

#include "platform/win32/window.h"

#include <commdlg.h>
