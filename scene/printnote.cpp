/*
 * Measures the formatted text first, then writes it straight onto the string's end.
 */
#include "scene/printnote.h"

#include <cstdarg>
#include <cstdio>

void Note(std::string& out, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    if (n > 0) {
        std::size_t at = out.size();
        // The extra byte takes vsnprintf's terminator, which the second resize cuts off.
        out.resize(at + static_cast<std::size_t>(n) + 1);
        std::vsnprintf(out.data() + at, static_cast<std::size_t>(n) + 1, fmt, again);
        out.resize(at + static_cast<std::size_t>(n));
    }
    va_end(again);
}
