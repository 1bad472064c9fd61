#include "core/version.h"

namespace qv {

const char* const kVersionProduit = "0.1.0";

}  // namespace qv
