/*
 * Formatted text goes to standard output or, through the pointer each thread has of its own, onto
 * the end of a string that must outlive the capture; nested scopes put the pointers back in
 * reverse order.
 */
#include "base/print.h"

#include <cstdarg>
#include <cstdio>
#include <iostream>

static thread_local std::string* g_capture = nullptr;

void SetPrintCapture(std::string* capture) { g_capture = capture; }

PrintCaptureScope::PrintCaptureScope(std::string* capture) : m_previous(g_capture) { g_capture = capture; }

PrintCaptureScope::~PrintCaptureScope() { g_capture = m_previous; }

void Print(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    if (!g_capture) {
        std::vfprintf(stdout, fmt, args);
        va_end(args);
        return;
    }
    // Measuring uses up args, so the second pass needs its own copy. With 2 characters captured
    // and 3 to add, the string grows to 6 for the terminator, then drops to 5.
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, fmt, args);
    if (n > 0) {
        std::size_t at = g_capture->size();
        g_capture->resize(at + static_cast<std::size_t>(n) + 1);
        std::vsnprintf(g_capture->data() + at, static_cast<std::size_t>(n) + 1, fmt, again);
        g_capture->resize(at + static_cast<std::size_t>(n));
    }
    va_end(again);
    va_end(args);
}

void PrintLine(std::string_view text, std::string_view path)
{
    std::cout << text << path << std::endl;
}
