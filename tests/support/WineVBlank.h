#pragma once

// Under Wine only, in the test programs only: a display that reports its vertical blanks.
//
// JUCE's window peers on Windows run a thread per display that waits in IDXGIOutput::WaitForVBlank
// and, when that fails, sleeps and asks again without ever looking whether it should stop; Wine
// (8.0) answers every call with a failure, so the first window a test closes waits for that thread
// for ever. Real Windows reports its displays' blanks, so the plug-in ships as JUCE wrote it; the
// tests, under Wine, give DXGI's outputs a 60 Hz blank of their own before any window exists.

#if defined(_WIN32)

#include "WindowsHeader.h"
#include <dxgi.h>

namespace wineVBlank
{
    inline HRESULT STDMETHODCALLTYPE sixtyHertz (IDXGIOutput*)
    {
        Sleep (16);
        return S_OK;
    }

    inline bool runningInWine()
    {
        const auto ntdll = GetModuleHandleW (L"ntdll.dll");
        return ntdll != nullptr && GetProcAddress (ntdll, "wine_get_version") != nullptr;
    }

    // Replaces WaitForVBlank in the outputs' shared table of functions when it fails; returns
    // whether it did.
    inline bool standIn()
    {
        if (! runningInWine())
            return false;

        IDXGIFactory1* factory = nullptr;

        if (FAILED (CreateDXGIFactory1 (__uuidof (IDXGIFactory1), reinterpret_cast<void**> (&factory))))
            return false;

        bool replaced = false;
        IDXGIAdapter1* adapter = nullptr;

        for (UINT a = 0; ! replaced && factory->EnumAdapters1 (a, &adapter) != DXGI_ERROR_NOT_FOUND; ++a)
        {
            IDXGIOutput* output = nullptr;

            if (adapter->EnumOutputs (0, &output) == S_OK)
            {
                if (FAILED (output->WaitForVBlank()))
                {
                    // IUnknown's 3, IDXGIObject's 4, then GetDesc, GetDisplayModeList,
                    // FindClosestMatchingMode and WaitForVBlank.
                    constexpr int waitForVBlankSlot = 10;
                    auto** table = *reinterpret_cast<void***> (output);
                    DWORD was = 0;

                    if (VirtualProtect (&table[waitForVBlankSlot], sizeof (void*), PAGE_READWRITE, &was))
                    {
                        table[waitForVBlankSlot] = reinterpret_cast<void*> (&sixtyHertz);
                        VirtualProtect (&table[waitForVBlankSlot], sizeof (void*), was, &was);
                        replaced = output->WaitForVBlank() == S_OK;
                    }
                }

                output->Release();
            }

            adapter->Release();
        }

        factory->Release();
        return replaced;
    }
} // namespace wineVBlank

#endif
