/*
 * Prints to standard output, through stdio for formatted text and a flushed std::cout for lines.
 */
#include "app/print.h"

#include <cstdarg>
#include <cstdio>
#include <iostream>

void Print(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::vfprintf(stdout, fmt, args);
    va_end(args);
}

void PrintLine(std::string_view text, std::string_view path)
{
    std::cout << text << path << std::endl;
}
