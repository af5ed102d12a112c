// The "glb2tmc" command: an edited glTF back into a model (edit/meshimport.h).
#pragma once

#include <string>
#include <vector>

// glb2tmc <edited.glb|.gltf> <original.tmc> <gameType|auto> [<out.tmc> [flipV triangleList]]
//         [--scale F] [--empty-missing] (the options before or after the positional arguments)
// args[0] is the command's name. Returns the process exit code.
int RunGlb2Tmc(const std::vector<std::string>& args);
