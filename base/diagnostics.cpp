/*
 * Turns printf-style or ready-made messages into records, keeps them in order and tallies them by
 * code. Info, Warning, Error, Report and Append all end in Add, which updates the tally, calls the
 * listener and then stores the record. A record equal to the last stored one only raises that
 * one's repeat count, so totals must sum repeats rather than count records.
 */
#include "base/diagnostics.h"

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace {

const char* const kCodeNames[] = {
#define TMCKIT_DIAG_NAME(name, text) text,
    TMCKIT_DIAG_CODES(TMCKIT_DIAG_NAME)
#undef TMCKIT_DIAG_NAME
};
// A code without a name, or a name without a code, stops the build here, so the lookup in
// DiagCodeName stays in range.
static_assert(sizeof kCodeNames / sizeof kCodeNames[0] == kDiagCodeCount);

std::string Format(const char* fmt, va_list args)
{
    // The measuring pass uses up args, so the second pass needs its own copy.
    va_list again;
    va_copy(again, args);
    std::string text;
    const int n = std::vsnprintf(nullptr, 0, fmt, args);
    if (n > 0) {
        // vsnprintf also writes a terminating NUL: for n = 5 the string grows to 6, then is cut
        // back to 5.
        text.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), fmt, again);
        text.resize(static_cast<std::size_t>(n));
    }
    va_end(again);
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

} // namespace

const char* DiagCodeName(DiagCode code)
{
    const auto i = static_cast<std::size_t>(code);
    return i < kDiagCodeCount ? kCodeNames[i] : "unknown";
}

const char* SeverityName(Severity severity)
{
    switch (severity) {
    case Severity::kInfo:
        return "info";
    case Severity::kWarning:
        return "warning";
    case Severity::kError:
        return "error";
    }
    return "unknown";
}

void Diagnostics::Add(Diagnostic record)
{
    const auto i = static_cast<std::size_t>(record.m_code);
    if (i < kDiagCodeCount)
        m_byCode[i] += record.m_repeat;
    // The listener hears each line once, repeats one by one.
    if (m_listener) {
        Diagnostic once = record;
        once.m_repeat = 1;
        for (std::uint32_t k = 0; k < record.m_repeat; ++k)
            m_listener(once);
    }
    if (!m_records.empty()) {
        Diagnostic& last = m_records.back();
        // Only neighbours merge, so A, A, B, A is kept as A (2), B, A. The last test keeps the sum
        // from wrapping: a pair that would pass UINT32_MAX gets a new record.
        if (last.m_severity == record.m_severity && last.m_code == record.m_code && last.m_text == record.m_text &&
            last.m_subject == record.m_subject && last.m_repeat <= UINT32_MAX - record.m_repeat) {
            last.m_repeat += record.m_repeat;
            return;
        }
    }
    m_records.push_back(std::move(record));
}

void Diagnostics::Report(Severity severity, DiagCode code, std::string subject, std::string text)
{
    Add(Diagnostic{severity, code, std::move(subject), std::move(text)});
}

// A macro because va_start must run in the variadic function itself; it relies on the parameter
// names code, subject and fmt.
#define TMCKIT_DIAG_FORMATTED(severity)                                                                     \
    va_list args;                                                                                          \
    va_start(args, fmt);                                                                                   \
    std::string text = Format(fmt, args);                                                                  \
    va_end(args);                                                                                          \
    Add(Diagnostic{severity, code, std::move(subject), std::move(text)})

void Diagnostics::Info(DiagCode code, std::string subject, const char* fmt, ...)
{
    TMCKIT_DIAG_FORMATTED(Severity::kInfo);
}

void Diagnostics::Warning(DiagCode code, std::string subject, const char* fmt, ...)
{
    TMCKIT_DIAG_FORMATTED(Severity::kWarning);
}

void Diagnostics::Error(DiagCode code, std::string subject, const char* fmt, ...)
{
    TMCKIT_DIAG_FORMATTED(Severity::kError);
}

#undef TMCKIT_DIAG_FORMATTED

void Diagnostics::Append(const Diagnostics& other)
{
    // Add changes m_records, which would upset the loop below if both were the same object.
    if (&other == this)
        return;
    m_records.reserve(m_records.size() + other.m_records.size());
    for (const Diagnostic& d : other.m_records)
        Add(d);
}

std::size_t Diagnostics::Count(Severity severity) const
{
    std::size_t n = 0;
    for (const Diagnostic& d : m_records)
        n += d.m_severity == severity ? d.m_repeat : 0;
    return n;
}

void Diagnostics::Clear()
{
    // The listener stays attached.
    m_records.clear();
    m_byCode.fill(0);
}
