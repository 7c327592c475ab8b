// An owner of a bundle, freed with bundle_free (see watch_handle.h).
#pragma once

#include "bundle.h"
#include "watch_handle.h"

namespace watch {

using UniqueBundle = UniqueHandle<bundle*, bundle_free>;

}  // namespace watch
