// Moved to base/print.h; kept while files still name it here.
#pragma once
#include "base/print.h"
