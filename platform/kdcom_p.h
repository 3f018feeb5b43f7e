#pragma once

// COM helpers shared by the Windows implementations of the platform layer.

#include <objbase.h>

namespace KdWin {

// COM for the calling thread for one scope. A thread already in another
// apartment (RPC_E_CHANGED_MODE) serves as it is and is left alone.
class ComScope
{
public:
    ComScope() : m_result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope()
    {
        if (SUCCEEDED(m_result))
            CoUninitialize();
    }
    ComScope(const ComScope &) = delete;
    ComScope &operator=(const ComScope &) = delete;

    bool usable() const { return SUCCEEDED(m_result) || m_result == RPC_E_CHANGED_MODE; }

private:
    HRESULT m_result;
};

// Releases a COM interface at the end of its scope.
template <typename T>
class ComRef
{
public:
    ComRef() = default;
    ~ComRef()
    {
        if (m_pointer)
            m_pointer->Release();
    }
    ComRef(const ComRef &) = delete;
    ComRef &operator=(const ComRef &) = delete;

    T *operator->() const { return m_pointer; }
    T *get() const { return m_pointer; }
    explicit operator bool() const { return m_pointer != nullptr; }
    // For calls that hand back an interface: as void ** (QueryInterface and
    // friends) or typed.
    void **out() { return reinterpret_cast<void **>(&m_pointer); }
    T **put() { return &m_pointer; }

private:
    T *m_pointer = nullptr;
};

} // namespace KdWin
