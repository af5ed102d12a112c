#include "base/diagnostics.h"

#include <cstdarg>
#include <cstdio>

namespace {

const char* const kCodeNames[] = {
#define TMCKIT_DIAG_NAME(name, text) text,
    TMCKIT_DIAG_CODES(TMCKIT_DIAG_NAME)
#undef TMCKIT_DIAG_NAME
};
static_assert(sizeof kCodeNames / sizeof kCodeNames[0] == kDiagCodeCount);

std::string Format(const char* fmt, va_list args)
{
    va_list again;
    va_copy(again, args);
    std::string text;
    const int n = std::vsnprintf(nullptr, 0, fmt, args);
    if (n > 0) {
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
        ++m_byCode[i];
    m_records.push_back(std::move(record));
    if (m_listener)
        m_listener(m_records.back());
}

void Diagnostics::Report(Severity severity, DiagCode code, std::string subject, std::string text)
{
    Add(Diagnostic{severity, code, std::move(subject), std::move(text)});
}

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
        n += d.m_severity == severity;
    return n;
}

void Diagnostics::Clear()
{
    m_records.clear();
    m_byCode.fill(0);
}
