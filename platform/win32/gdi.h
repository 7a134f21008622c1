// GDI: the platform's own (gdi32).
#pragma once

#include "platform/win32/window.h"
