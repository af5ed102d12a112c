// Choosing a model's game type from its bytes. Nothing in a TMC says which game it comes from,
// and the game types differ in record layouts (see tmc/mdlgeo.h, tmc/nodelayer.h) and in the
// companion's name. A model is read with each game type, its diagnostics held back, and each
// read is scored by how many things in it make no sense, counted by their codes; the cleanest
// read wins.
//
// Two game types may read a model the same way (0 and 1 always do, and so do 2 and 4, 5 and 6;
// a model without geometry reads alike in most). Such types are equivalent for a command when
// the records it writes from come out the same, which a digest of those records tells; among
// equivalent types the lowest is taken. Types that read equally clean into different records
// make the choice ambiguous.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/diagnostics.h"

constexpr std::int32_t kGameTypeCount = 7; // game types 0 to 6

// What the command writes from the model, which decides when two reads are equivalent.
enum class GameTypeUse {
    kConvert,   // tmc2fbx and the other scene writers: geometry, skeleton, materials, textures, sections
    kUnpack,    // tmcunpack: sections and textures
    kImportDds, // ngpcImportDDS: sections and companion blocks; game type 3 writes a new companion
    kInfo,      // info: everything it prints, the physics sets included
};

struct GameTypeScore {
    std::int32_t m_type = 0;
    bool m_read = false;       // the model could be opened and read as a TMC with this type
    std::uint32_t m_score = 0; // things that make no sense; 0 is a clean read
    std::uint32_t m_structural = 0; // of those, the structural problems (IsStructural)
    std::uint64_t m_digest = 0; // of the records the command writes from
    std::int32_t m_sameAs = -1; // the lowest read type with the same digest (itself when none is lower)
};

struct GameTypeChoice {
    std::int32_t m_type = -1;    // the chosen type; -1 when no type reads the model, or ambiguous
    bool m_ambiguous = false;
    std::uint32_t m_bestScore = 0;
    // The cleanest reads, the lowest type of each equivalent group: one entry unless ambiguous.
    std::vector<std::int32_t> m_candidates;
    std::vector<GameTypeScore> m_scores; // one per game type, in type order
};

// Whether a record of this kind counts against a read: the problems the reader reports and the
// structural faults the scorer finds in the records read (references past what they name,
// ranges past their buffers, elements that cannot be read, data not finite, names no file could
// hold, counts and links that disagree, a missing companion). What is only told (the reader's
// progress, the bone count, the physics sets found) does not count.
bool CountsAgainstRead(DiagCode code);

// A read's score: its records of the kinds that count against it.
std::uint32_t ReadScore(const Diagnostics& found);

// Whether a record of this kind is a structural problem of the read, one a wrong game type makes:
// references past what they name, ranges past their buffers or file, elements that cannot be
// read, data not finite, names no file could hold, counts and links that disagree, a missing
// companion. The reader's remarks on plausible data (a root bone matrix that is not the
// identity, a node with several objects, an unknown texture type, ...) are not.
bool IsStructural(DiagCode code);
std::uint32_t StructuralScore(const Diagnostics& found);

// Reads the model at tmcPath (with the companion each type uses) as one game type, printing
// nothing and writing nothing, and scores the read: the reader's records and the scorer's
// structural faults, by their codes (ReadScore).
GameTypeScore ScoreGameType(const std::string& tmcPath, std::int32_t gameType, GameTypeUse use);

// Scores every game type and chooses.
GameTypeChoice ChooseGameType(const std::string& tmcPath, GameTypeUse use);

// The reads with the fewest structural problems, fewer than `given`'s, the lowest type of each
// group of equivalent reads; empty when no other type reads with fewer. Benign remarks
// that the reads share do not count.
std::vector<std::int32_t> CleanerGameTypes(const GameTypeChoice& choice, std::int32_t given);
