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

// While a capture is set on a thread, Print on that thread appends its text there instead of
// writing it to standard output: the messages of one model's work (the info command's parse, one
// model of a batch converted on a worker thread) go to that model's sink. nullptr restores the
// output.
void SetPrintCapture(std::string* capture);

// Sets a thread's capture for the life of the scope, and restores the one before.
class PrintCaptureScope {
public:
    explicit PrintCaptureScope(std::string* capture);
    ~PrintCaptureScope();
    PrintCaptureScope(const PrintCaptureScope&) = delete;
    PrintCaptureScope& operator=(const PrintCaptureScope&) = delete;

private:
    std::string* m_previous;
};

// Plain text written through the standard output stream (for the few messages that carry
// a path of unbounded length), followed by a line end.
void PrintLine(std::string_view text, std::string_view path);
