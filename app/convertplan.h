// What a "convert" run does: the models its inputs hold, in the order found, each with its output
// folder; inputs that hold no model, as skipped.
#pragma once

#include <string>
#include <vector>

#include "app/convertmodel.h"

struct ConvertOptions {
    bool m_fbx = false;
    bool m_glb = false;
    std::string m_gameType = "auto";
    bool m_exportSkeleton = true;
    bool m_flipV = true;
    bool m_triangleList = true;
    bool m_relativeTexturePath = true;
    bool m_unpack = false;
    bool m_pngTextures = false; // each texture also as a PNG file in the model's texture folder
    bool m_quiet = false;
    std::string m_outDir;   // empty: beside each model
    unsigned m_jobs = 0;    // 0: the default (at most 4, fewer for large models)
    std::vector<std::string> m_inputs;
};

// One model to convert, or an input that is skipped.
struct PlannedModel {
    std::string m_tmcPath;   // the file read (for an archive's model, its extracted copy)
    std::string m_shown;     // the model as messages name it
    ModelOutputs m_outputs;
    std::string m_skipped;   // why nothing is converted; empty: converted
    std::string m_clash;     // the earlier model of the run that takes the same outputs
    std::string m_failure;   // why it fails before it is read (its archive could not be extracted)
};

struct ConvertPlan {
    std::vector<PlannedModel> m_models;
    std::vector<std::string> m_scratchDirs; // archives' extracted models, removed at the end
    std::string m_messages;                 // of the archives' extraction
};

// The models of the inputs: a TMC file, a folder searched recursively for "*.tmc" files (any
// letter case, in name order), or a databin archive, whose models are extracted to a temporary
// folder. Under --out each model keeps its folder relative to its input; an archive's models go
// to a folder named after it. A model whose outputs an earlier one takes is marked as a clash.
ConvertPlan PlanConversion(const ConvertOptions& options);

// Removes the plan's temporary folders.
void RemoveScratch(const ConvertPlan& plan);
