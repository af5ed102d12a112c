// Console output: every message of the tool goes to standard output through here.
#pragma once

#include <string>
#include <string_view>

#if defined(__MINGW32__)
// MinGW builds use its C99 printf (__USE_MINGW_ANSI_STDIO), not the one of msvcrt.
#define TMCKIT_PRINTF(a, b) __attribute__((format(gnu_printf, a, b)))
#elif defined(__GNUC__) || defined(__clang__)
#define TMCKIT_PRINTF(a, b) __attribute__((format(printf, a, b)))
#else
#define TMCKIT_PRINTF(a, b)
#endif

// printf-style message to standard output.
void Print(const char* fmt, ...) TMCKIT_PRINTF(1, 2);

// While a capture is set, Print appends its text there instead of writing it to standard
// output (the info command reports a parse's messages this way); nullptr restores the output.
void SetPrintCapture(std::string* capture);

// Plain text written through the standard output stream (for the few messages that carry
// a path of unbounded length), followed by a line end.
void PrintLine(std::string_view text, std::string_view path);
