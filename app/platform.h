// Moved to base/platform.h; kept while files still name it here.
#pragma once
#include "base/platform.h"
