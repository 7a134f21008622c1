// The parameters as the pipelines see them: one record of each kind.
#pragma once

#include "abi/fire_params.h"

namespace lmx {

// Non-owning pointers to one record of each kind.
struct FireParamRefs {
  FireGlobalParams* global;
  FireKeyParams* key;
};

}  // namespace lmx
