/*
 * Chooses the texture folder: m_textureDir, passed to MakeDirs first, or one derived from the
 * TMC's path.
 */
#include "base/paths.h"
#include "tmc/gmdparser.h"

std::string GmdModel::TextureDir() const
{
    if (m_textureDir.empty())
        return TextureDirOf(m_tmcPath);
    MakeDirs(m_textureDir);
    return m_textureDir;
}
