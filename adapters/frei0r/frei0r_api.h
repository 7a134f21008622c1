// The frei0r API with C linkage (its header declares none) and exported from the plug-in.
#pragma once

#pragma GCC visibility push(default)
extern "C" {
#include <frei0r.h>
}
#pragma GCC visibility pop
