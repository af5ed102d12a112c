// Moved to base/bytereader.h; kept while files still name it here.
#pragma once
#include "base/bytereader.h"
