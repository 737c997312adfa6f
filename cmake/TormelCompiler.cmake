# Compiler plumbing shared by every target: ccache, sanitizers and the warning set of our own code.

find_program (TORMEL_CCACHE ccache)
if (TORMEL_CCACHE)
    set (CMAKE_C_COMPILER_LAUNCHER "${TORMEL_CCACHE}")
    set (CMAKE_CXX_COMPILER_LAUNCHER "${TORMEL_CCACHE}")
endif ()

if (TORMEL_SANITIZER)
    add_compile_options (-fsanitize=${TORMEL_SANITIZER} -fno-omit-frame-pointer -g)
    add_link_options (-fsanitize=${TORMEL_SANITIZER})
endif ()

if (TORMEL_FUZZ)
    add_compile_options (-fsanitize=fuzzer-no-link)
endif ()

# The warnings JUCE recommends, for code that does not link JUCE (the DSP modules and the link core).
# Targets that link JUCE use juce::juce_recommended_warning_flags instead.
add_library (tormel_warnings INTERFACE)
if (CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options (tormel_warnings INTERFACE
        -Wall -Wshadow-all -Wshorten-64-to-32 -Wstrict-aliasing -Wuninitialized -Wunused-parameter
        -Wconversion -Wsign-compare -Wint-conversion -Wconditional-uninitialized -Wconstant-conversion
        -Wbool-conversion -Wextra-semi -Wunreachable-code -Wcast-align -Wshift-sign-overflow
        -Wmissing-prototypes -Wnullable-to-nonnull-conversion -Wno-ignored-qualifiers -Wswitch-enum
        -Wpedantic -Wdeprecated -Wzero-as-null-pointer-constant -Wunused-private-field
        -Woverloaded-virtual -Wreorder -Winconsistent-missing-destructor-override -Wfloat-equal)
elseif (CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options (tormel_warnings INTERFACE
        -Wall -Wextra -Wcast-align -Wno-ignored-qualifiers -Wnon-virtual-dtor -Woverloaded-virtual
        -Wreorder -Wsign-compare -Wsign-conversion -Wstrict-aliasing -Wswitch-enum -Wuninitialized
        -Wunreachable-code -Wunused-parameter -Wzero-as-null-pointer-constant -Wredundant-decls
        -Wpedantic -Wshadow -Wconversion -Wfloat-equal)
elseif (MSVC)
    # What JUCE recommends for MSVC.
    target_compile_options (tormel_warnings INTERFACE /W4)
endif ()
