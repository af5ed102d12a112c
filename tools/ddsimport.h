// Replaces a model's textures with the DDS files of a folder, writing new texture sections into
// the section folder.
#pragma once

#include <string>

class GmdModel;

bool ImportDds(const std::string& ddsFolderPath, GmdModel& model, const std::string& unpackFolder);
