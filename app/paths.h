// Moved to base/paths.h; kept while files still name it here.
#pragma once
#include "base/paths.h"
