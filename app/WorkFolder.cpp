#include "app/WorkFolder.h"

#include "env/BoundedText.h"

#include <utility>

bool WorkFolder::Hold(const char* pathWithSlash, OwnedHandle pin)
{
    Release();
    if (pathWithSlash == nullptr || !pin.IsValid() || StringCchCopyA(m_szPath, MAX_PATH, pathWithSlash) != 0)
    {
        m_szPath[0] = 0;
        return false; // the pin goes with it
    }
    m_pin = std::move(pin);
    return true;
}

void WorkFolder::Release()
{
    m_pin.Reset();
    m_szPath[0] = 0;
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
    EmptyAndRemoveFolder(m_szPath, m_pin, RemovalDepth::FilesOnly);
    ForgetPathOnceUnpinned();
}

BOOL WorkFolder::Remove()
{
    if (!IsHeld())
        return TRUE; // removed or let go earlier: its name is not ours any more
    bool bRemoved = EmptyAndRemoveFolder(m_szPath, m_pin, RemovalDepth::WholeTree);
    ForgetPathOnceUnpinned();
    return bRemoved ? TRUE : FALSE;
}

void WorkFolder::ForgetPathOnceUnpinned()
{
    if (!IsHeld())
        m_szPath[0] = 0;
}
