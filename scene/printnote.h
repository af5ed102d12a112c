// Messages kept for later: work done on several threads notes its messages in a string, and the
// conversion prints the strings in its fixed order, so the output does not depend on the threads.
#pragma once

#include <string>

#include "base/print.h"

// Appends the message to `out` exactly as Print would write it (whole, however long the names in it).
void Note(std::string& out, const char* fmt, ...) TMCKIT_PRINTF(2, 3);
