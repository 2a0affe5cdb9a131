// A handle with exactly one owner: closed once, when its owner is done with it, whatever way the owner's
// routine is left. It moves (the old owner then holds nothing) and is never copied; Release hands the handle
// over to a caller that closes it some other way.
#pragma once

#include <utility>

// What a kind of handle needs: its type, the value that holds nothing, which values are real handles and how
// one is closed. The portable part is a template over these, so the ownership rules are tested on the host.
template <typename Traits> class BasicOwnedHandle
{
public:
    using Handle = typename Traits::Handle;

    BasicOwnedHandle() = default;
    explicit BasicOwnedHandle(Handle h) : m_h(h) {}
    ~BasicOwnedHandle() { Reset(); }

    BasicOwnedHandle(const BasicOwnedHandle&) = delete;
    BasicOwnedHandle& operator=(const BasicOwnedHandle&) = delete;
    BasicOwnedHandle(BasicOwnedHandle&& other) noexcept : m_h(other.Release()) {}
    BasicOwnedHandle& operator=(BasicOwnedHandle&& other) noexcept
    {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }

    Handle Get() const { return m_h; }
    bool IsValid() const { return Traits::IsValid(m_h); }

    // Gives the handle up without closing it; the owner holds nothing afterwards.
    Handle Release()
    {
        Handle h = m_h;
        m_h = Traits::Empty();
        return h;
    }

    // Closes what is held (unless it is h itself) and takes h.
    void Reset(Handle h = Traits::Empty())
    {
        Handle hOld = m_h;
        m_h = h;
        if (Traits::IsValid(hOld) && hOld != h)
            Traits::Close(hOld);
    }

    // For a routine that delivers a handle through a pointer: what is held is closed first.
    Handle* Receive()
    {
        Reset();
        return &m_h;
    }

private:
    Handle m_h = Traits::Empty();
};

#if defined(_WIN32)
#include <windows.h>

// Kernel handles (files, folders, processes, tokens, events): the system reports a failed open with
// INVALID_HANDLE_VALUE or with a null handle depending on the routine, so neither is closed.
struct KernelHandleTraits
{
    using Handle = HANDLE;
    static Handle Empty() { return nullptr; }
    static bool IsValid(Handle h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(Handle h) { CloseHandle(h); }
};

using OwnedHandle = BasicOwnedHandle<KernelHandleTraits>;
#endif
