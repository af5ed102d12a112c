// Moved to base/bytewriter.h; kept while files still name it here.
#pragma once
#include "base/bytewriter.h"
