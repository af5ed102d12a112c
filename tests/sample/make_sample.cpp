// Writes the bundled sample model (sample.tmc and its companion sample.tmcl) into a folder.
// The model is made entirely by the fixture builder, so no game file is needed.
#include <cstdio>
#include <string>

#include "fixture/sample.h"

int main(int argc, char** argv)
{
    std::string dir = argc > 1 ? argv[1] : ".";
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    fixture::WriteSampleModel(dir);
    std::printf("Sample model written to %ssample.tmc\n", dir.c_str());
    return 0;
}
