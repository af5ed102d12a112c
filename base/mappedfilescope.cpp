// MappedFile::Open and the scope that lets one view of a file serve every Open of its path.
#include "base/platform.h"

namespace platform {

namespace {
// The views of the MappedFileScope living on the thread, if any.
thread_local std::map<std::string, std::shared_ptr<const MappedFile>>* t_views = nullptr;
} // namespace

MappedFileScope::MappedFileScope()
{
    if (!t_views) {
        t_views = &m_views;
        m_owner = true;
    }
}

MappedFileScope::~MappedFileScope()
{
    if (m_owner)
        t_views = nullptr;
}

bool MappedFile::Open(const std::string& path)
{
    Close();
    if (!t_views)
        return Map(path);
    auto kept = t_views->find(path);
    if (kept == t_views->end()) {
        auto view = std::make_shared<MappedFile>();
        if (!view->Map(path))
            return false; // not kept: a later Open tries again
        kept = t_views->emplace(path, std::move(view)).first;
    }
    const MappedFile& view = *kept->second;
    m_shared = kept->second;
    m_data = view.m_data;
    m_size = view.m_size;
    m_open = view.m_open;
    m_handle = view.m_handle; // for Evict; the scope's view unmaps it
    return true;
}

} // namespace platform
