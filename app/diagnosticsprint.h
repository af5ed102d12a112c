// The front end's printing of diagnostics: each record is printed as its line and a line end,
// through Print (so a capture set on the thread, as convert sets one per model, holds it).
#pragma once

#include "base/diagnostics.h"

// The record's line, as many times as it came.
void PrintDiagnostic(const Diagnostic& record);

// Prints every record of the sink, in order.
void PrintDiagnostics(const Diagnostics& sink);

// Sets the sink to print each record as it is reported, in order with the front end's own lines.
void PrintAsReported(Diagnostics& sink);
