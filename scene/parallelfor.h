// Moved to base/parallelfor.h; kept while files still name it here.
#pragma once
#include "base/parallelfor.h"
