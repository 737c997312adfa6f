# Small source changes that let JUCE 8.0.6's Windows code build with clang and mingw-w64 12 (the
# Windows cross-build, scripts/build-windows.sh). Applied at configure time by cmake/TormelWindows.cmake
# to the Windows build's own copy of JUCE (build/windows/juce), never to third_party/juce: the Linux
# build stays byte for byte as it is. Each change is a pair of texts and the one reason for it; one
# already applied is left alone, and a JUCE without the old text stops the configure, since it is not
# the JUCE these changes were made for.

set (_tormel_mingw_patches "")

# Adds one change: the file under modules/, why, the text JUCE has and the text it gets.
macro (tormel_mingw_patch file reason old new)
    list (APPEND _tormel_mingw_patches "${file}")
    set ("_tormel_mingw_${file}_reasons" ${_tormel_mingw_${file}_reasons} "${reason}")
    list (LENGTH "_tormel_mingw_${file}_reasons" _n)
    set ("_tormel_mingw_${file}_old_${_n}" "${old}")
    set ("_tormel_mingw_${file}_new_${_n}" "${new}")
endmacro ()

tormel_mingw_patch (juce_core/system/juce_TargetPlatform.h
    "JUCE knows the 64-bit Windows target only from Microsoft's compiler's macros"
    [=[
  #ifdef _MSC_VER
    #ifdef _WIN64
]=] [=[
  #if defined (_MSC_VER) || defined (__MINGW32__)
    #ifdef _WIN64
]=])

tormel_mingw_patch (juce_core/system/juce_TargetPlatform.h
    "JUCE refuses MinGW outright; clang with mingw-w64 12's headers builds its Windows code"
    [=[
  #ifdef __MINGW32__
    #error "MinGW is not supported. Please use an alternative compiler."
  #endif
]=] [=[
]=])

tormel_mingw_patch (juce_core/system/juce_StandardHeader.h
    "MinGW's libstdc++ headers do not bring in <cstring> (memset, strlen) as Microsoft's do"
    [=[
#include <cmath>
]=] [=[
#include <cmath>
#include <cstring>
]=])

tormel_mingw_patch (juce_core/juce_core.cpp
    "the header is dbghelp.h in mingw-w64, and Debian's disks tell the cases apart"
    [=[
 #include <Dbghelp.h>
]=] [=[
 #include <dbghelp.h>
]=])

tormel_mingw_patch (juce_core/time/juce_Time.cpp
    "MinGW's msvcrt has no _get_tzname: take the tzset and tzname branch as other compilers do"
    [=[
  #if JUCE_WINDOWS && (JUCE_MSVC || JUCE_CLANG)
    _tzset();
]=] [=[
  #if JUCE_WINDOWS && (JUCE_MSVC || JUCE_CLANG) && ! defined (__MINGW32__)
    _tzset();
]=])

tormel_mingw_patch (juce_gui_basics/native/juce_Windowing_windows.cpp
    "Debian's JUCE has no AAX folder: the window takes the two small interfaces that header declares from here"
    [=[
#if JUCE_MODULE_AVAILABLE_juce_audio_plugin_client
 #include <juce_audio_plugin_client/AAX/juce_AAX_Modifier_Injector.h>
#endif
]=] [=[
#if JUCE_MODULE_AVAILABLE_juce_audio_plugin_client && __has_include (<juce_audio_plugin_client/AAX/juce_AAX_Modifier_Injector.h>)
 #include <juce_audio_plugin_client/AAX/juce_AAX_Modifier_Injector.h>
#elif ! defined (JUCE_AAX_MODIFIER_INJECTOR_H_INCLUDED)
 #define JUCE_AAX_MODIFIER_INJECTOR_H_INCLUDED
 namespace juce
 {
     struct ModifierKeyProvider
     {
         virtual ~ModifierKeyProvider() = default;
         virtual int getWin32Modifiers() const = 0;
     };

     struct ModifierKeyReceiver
     {
         virtual ~ModifierKeyReceiver() = default;
         virtual void setModifierKeyProvider (ModifierKeyProvider*) = 0;
         virtual void removeModifierKeyProvider() = 0;
     };
 }
#endif
]=])

tormel_mingw_patch (juce_graphics/native/juce_Direct2DResources_windows.cpp
    "clang in MinGW mode takes __uuidof of a type only, not of a variable: name the interface"
    [=[__uuidof (device)]=] [=[__uuidof (IDXGIDevice)]=])

tormel_mingw_patch (juce_graphics/native/juce_Direct2DResources_windows.cpp
    "clang in MinGW mode takes __uuidof of a type only, not of a variable: name the interface"
    [=[__uuidof (surface)]=] [=[__uuidof (IDXGISurface)]=])

tormel_mingw_patch (juce_audio_formats/codecs/juce_WindowsMediaAudioFormat.cpp
    "mingw-w64 12's nserror.h lacks this Windows Media error code"
    [=[
namespace juce
{
]=] [=[
#ifndef NS_E_NO_MORE_SAMPLES
 #define NS_E_NO_MORE_SAMPLES ((HRESULT) 0xC00D0BCFL)
#endif

namespace juce
{
]=])

tormel_mingw_patch (juce_gui_basics/juce_gui_basics.cpp
    "mingw-w64 12's uiautomation headers lack the newer UI Automation names JUCE uses (values and layout as in Windows' UIAutomationCore.idl)"
    [=[
 #include <uiautomation.h>
]=] [=[
 #include <uiautomation.h>

 #if defined (__MINGW32__)
  #ifndef UIA_IsReadOnlyAttributeId
   #define UIA_IsReadOnlyAttributeId 40015
  #endif
  #ifndef UIA_CaretPositionAttributeId
   #define UIA_CaretPositionAttributeId 40038
   enum CaretPosition { CaretPosition_Unknown = 0, CaretPosition_EndOfLine = 1, CaretPosition_BeginningOfLine = 2 };
  #endif
  #ifndef __ISelectionProvider2_INTERFACE_DEFINED__
   #define __ISelectionProvider2_INTERFACE_DEFINED__
   MIDL_INTERFACE ("14f68475-ee1c-44f6-a869-d239381f0fe7")
   ISelectionProvider2 : public ISelectionProvider
   {
   public:
       virtual HRESULT STDMETHODCALLTYPE get_FirstSelectedItem (IRawElementProviderSimple** retVal) = 0;
       virtual HRESULT STDMETHODCALLTYPE get_LastSelectedItem (IRawElementProviderSimple** retVal) = 0;
       virtual HRESULT STDMETHODCALLTYPE get_CurrentSelectedItem (IRawElementProviderSimple** retVal) = 0;
       virtual HRESULT STDMETHODCALLTYPE get_ItemCount (int* retVal) = 0;
   };
   __CRT_UUID_DECL (ISelectionProvider2, 0x14f68475, 0xee1c, 0x44f6, 0xa8, 0x69, 0xd2, 0x39, 0x38, 0x1f, 0x0f, 0xe7)
  #endif
 #endif
]=])

tormel_mingw_patch (juce_graphics/native/juce_Direct2DGraphicsContext_windows.cpp
    "mingw-w64 declares no | for these flags, so their OR is an int: cast it back to the flags' type"
    [=[
        constexpr auto formats = DWRITE_GLYPH_IMAGE_FORMATS_TRUETYPE
]=] [=[
        constexpr auto formats = (DWRITE_GLYPH_IMAGE_FORMATS) (DWRITE_GLYPH_IMAGE_FORMATS_TRUETYPE
]=])

tormel_mingw_patch (juce_graphics/native/juce_Direct2DGraphicsContext_windows.cpp
    "mingw-w64 declares no | for these flags, so their OR is an int: cast it back to the flags' type"
    [=[
                               | DWRITE_GLYPH_IMAGE_FORMATS_PREMULTIPLIED_B8G8R8A8;
]=] [=[
                               | DWRITE_GLYPH_IMAGE_FORMATS_PREMULTIPLIED_B8G8R8A8);
]=])

tormel_mingw_patch (juce_core/text/juce_String.h
    "Debian's unsigned int overload is juce_wchar's own on Windows (16-bit wchar_t): keep JUCE's there"
    [=[
JUCE_API String& JUCE_CALLTYPE operator<< (String& string1, unsigned int number);
]=] [=[
#if JUCE_NATIVE_WCHAR_IS_UTF32
JUCE_API String& JUCE_CALLTYPE operator<< (String& string1, unsigned int number);
#endif
]=])

tormel_mingw_patch (juce_core/text/juce_String.cpp
    "Debian's unsigned int overload is juce_wchar's own on Windows (16-bit wchar_t): keep JUCE's there"
    [=[
JUCE_API String& JUCE_CALLTYPE operator<< (String& s1, unsigned int number)   { return s1 += String (number); }
]=] [=[
#if JUCE_NATIVE_WCHAR_IS_UTF32
JUCE_API String& JUCE_CALLTYPE operator<< (String& s1, unsigned int number)   { return s1 += String (number); }
#endif
]=])

# Applies every change once to a pristine copy, and records which set it applied (this file's hash):
# a copy patched by another set is refused rather than patched twice.
function (tormel_patch_juce_mingw modules_dir)
    file (SHA256 "${CMAKE_CURRENT_FUNCTION_LIST_FILE}" patch_set)
    set (stamp "${modules_dir}/.tormel-mingw-patches")
    if (EXISTS "${stamp}")
        file (READ "${stamp}" applied)
        if (applied STREQUAL patch_set)
            return ()
        endif ()
        message (FATAL_ERROR "JUCE MinGW patch: ${modules_dir} was patched by another version of these changes; "
                             "start from a fresh copy (scripts/build-windows.sh makes one)")
    endif ()

    list (REMOVE_DUPLICATES _tormel_mingw_patches)
    foreach (file IN LISTS _tormel_mingw_patches)
        set (path "${modules_dir}/${file}")
        if (NOT EXISTS "${path}")
            message (FATAL_ERROR "JUCE MinGW patch: ${path} not found; the Windows build needs JUCE 8.0.6")
        endif ()
        file (READ "${path}" text)
        list (LENGTH "_tormel_mingw_${file}_reasons" count)
        foreach (i RANGE 1 ${count})
            math (EXPR index "${i} - 1")
            list (GET "_tormel_mingw_${file}_reasons" ${index} reason)
            string (FIND "${text}" "${_tormel_mingw_${file}_old_${i}}" at)
            if (at EQUAL -1)
                message (FATAL_ERROR "JUCE MinGW patch: ${file} lacks the lines for \"${reason}\"; "
                                     "the Windows build needs JUCE 8.0.6")
            endif ()
            string (REPLACE "${_tormel_mingw_${file}_old_${i}}" "${_tormel_mingw_${file}_new_${i}}" text "${text}")
        endforeach ()
        file (WRITE "${path}" "${text}")
    endforeach ()
    file (WRITE "${stamp}" "${patch_set}")
    message (STATUS "JUCE MinGW patches applied to ${modules_dir}")
endfunction ()
