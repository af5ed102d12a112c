/*
 * Gives the set texture folder, creating it first, or one derived from the TMC's path.
 */
#include "base/paths.h"
#include "tmc/tmcreader.h"

std::string TmcModel::TextureDir() const
{
    if (m_textureDir.empty())
        return TextureDirOf(m_tmcPath);
    MakeDirs(m_textureDir);
    return m_textureDir;
}
