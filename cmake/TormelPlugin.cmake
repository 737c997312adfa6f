# The plug-in: JUCE's shared-code library "TormelCalvane" (processor, engine, editor) wrapped as a
# VST3, plus "tormel_host", JUCE's VST3 hosting for our tools and host-side tests.

set (TORMEL_PLUGIN_FORMATS "VST3;Standalone;LV2" CACHE STRING "Plug-in formats to build")

juce_add_plugin (TormelCalvane
    PRODUCT_NAME "Tormel Calvane"
    COMPANY_NAME "Tormel"
    COMPANY_WEBSITE "https://tormel.invalid"
    COMPANY_EMAIL "support@tormel.invalid"
    BUNDLE_ID "com.tormel.calvane"
    VERSION "${PROJECT_VERSION}"
    PLUGIN_MANUFACTURER_CODE Tmel
    PLUGIN_CODE Tcal
    DESCRIPTION "Sustain, Lift, Tape, Double and Width for electric guitar"
    FORMATS ${TORMEL_PLUGIN_FORMATS}
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    VST3_CATEGORIES Fx Dynamics
    LV2URI "https://tormel.invalid/plugins/calvane"
    COPY_PLUGIN_AFTER_BUILD FALSE)

# Debian's JUCE 8.0.6 defines a fallback LV2 URI (the product name, which is no URI) before the LV2
# wrapper reads the one generated from LV2URI above, and JUCE's URI check then stops the build.
# Handing the wrapper the configured URI directly keeps it.
if (TARGET TormelCalvane_LV2)
    get_target_property (_tormel_lv2_uri TormelCalvane JUCE_LV2URI)
    target_compile_definitions (TormelCalvane_LV2 PRIVATE "JucePlugin_LV2URI=\"${_tormel_lv2_uri}\"")
endif ()

# In a sanitizer build the sanitizer's runtime lives in the program that loads the module (a test,
# the fuzzer), so the module is linked with its sanitizer symbols left for the loader: JUCE's
# --no-undefined for plug-in modules is relaxed there, and only there.
if (TORMEL_SANITIZER AND TARGET TormelCalvane_VST3)
    target_link_options (TormelCalvane_VST3 PRIVATE "-Wl,-z,undefs")
endif ()

if (COMMAND tormel_windows_plugin_targets)
    tormel_windows_plugin_targets ()
endif ()

# The plug-in's shared code, folder by folder: src/plugin (the processor and its state, and the
# parameter tables as a library of their own), src/engine (the JUCE block engine) and src/editor.
add_subdirectory (src/plugin)
add_subdirectory (src/engine)
add_subdirectory (src/editor)

target_compile_definitions (TormelCalvane PUBLIC ${TORMEL_JUCE_DEFINITIONS})

target_link_libraries (TormelCalvane
    PRIVATE
        juce::juce_audio_utils
        juce::juce_dsp
    PUBLIC
        tormel_dsp
        tormel_link
        tormel_tables
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

set_target_properties (TormelCalvane PROPERTIES POSITION_INDEPENDENT_CODE ON)

# What tests and tools link to use the shared code (JUCE already compiled inside it).
tormel_add_juce_usage (tormel_shared_code TormelCalvane)

# JUCE's VST3 hosting, for the programs and tests that load the built plug-in as a DAW would.
add_library (tormel_host_modules STATIC cmake/TormelHostModules.cpp)
target_compile_definitions (tormel_host_modules PUBLIC
    ${TORMEL_JUCE_DEFINITIONS}
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LV2=0
    JUCE_STANDALONE_APPLICATION=1)
target_link_libraries (tormel_host_modules
    PRIVATE
        juce::juce_audio_utils
    PUBLIC
        juce::juce_recommended_config_flags)
# Debian's JUCE decodes images with the system's libpng and libjpeg.
if (TARGET juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    target_link_libraries (tormel_host_modules PRIVATE juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endif ()
tormel_add_juce_usage (tormel_host tormel_host_modules)

set (TORMEL_VST3_BUNDLE "$<GENEX_EVAL:$<TARGET_PROPERTY:TormelCalvane_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
