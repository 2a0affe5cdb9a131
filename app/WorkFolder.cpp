/*
 * Keeps a folder's pin and path in step. The pin alone decides whether a folder is held; both
 * clean-ups may close it inside EmptyAndRemoveFolder, so the path is settled afterwards.
 */
#include "app/WorkFolder.h"

#include <utility>

bool WorkFolder::Hold(const char* pathWithSlash, OwnedHandle pin)
{
    // Done first, so a failed Hold leaves no earlier folder held.
    Release();
    if (!pin.IsValid() || !m_path.Set(pathWithSlash))
        return false; // the pin goes with it
    m_pin = std::move(pin);
    return true;
}

void WorkFolder::Release()
{
    m_pin.Reset();
    m_path.Set("");
}

VolumeFacts WorkFolder::GetVolumeFacts() const
{
    if (!IsHeld())
        return {VolumeKind::Unknown, false, false};
    return ::GetVolumeFacts(m_pin.Get());
}

void WorkFolder::Clean()
{
    if (!IsHeld())
        return;
    EmptyAndRemoveFolder(m_path, m_pin, RemovalDepth::FilesOnly);
    ForgetPathOnceUnpinned();
}

BOOL WorkFolder::Remove()
{
    if (!IsHeld())
        return TRUE; // removed or let go earlier: its name is not ours any more
    bool bRemoved = EmptyAndRemoveFolder(m_path, m_pin, RemovalDepth::WholeTree);
    ForgetPathOnceUnpinned();
    return bRemoved ? TRUE : FALSE;
}

void WorkFolder::ForgetPathOnceUnpinned()
{
    // A pin still open means the folder remains, so its path is kept for another Remove.
    if (!IsHeld())
        m_path.Set("");
}
