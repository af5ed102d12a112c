/*
 * ImportDds returns false for every call and leaves the model unchanged.
 */
#include "tools/ddsimport.h"

#include "tmc/gmdparser.h"

bool ImportDds(const std::string& ddsFolderPath, GmdModel& model, const std::string& unpackFolder)
{
    (void)ddsFolderPath;
    (void)model;
    (void)unpackFolder;
    return false;
}
