/*
 * Prints diagnostic records as lines, either from a filled sink afterwards or through a listener
 * as each one is reported.
 */
#include "app/diagnosticsprint.h"

#include "base/print.h"

void PrintDiagnostic(const Diagnostic& record)
{
    for (std::uint32_t k = 0; k < record.m_repeat; ++k)
        Print("%s\n", record.m_text.c_str());
}

void PrintDiagnostics(const Diagnostics& sink)
{
    for (const Diagnostic& d : sink.Records())
        PrintDiagnostic(d);
}

void PrintAsReported(Diagnostics& sink) { sink.SetListener(PrintDiagnostic); }
