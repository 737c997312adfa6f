# Tests that need JUCE: the processor in-process, and the built VST3 loaded through JUCE's hosting.

add_library (tormel_juce_test_main STATIC "${CMAKE_CURRENT_SOURCE_DIR}/support/JuceTestMain.cpp")
target_link_libraries (tormel_juce_test_main PUBLIC GTest::gtest tormel_shared_code)

# The processor and its parts, in-process.
tormel_add_gtest (tormel_plugin_tests plugin
    plugin/ParameterLayoutTest.cpp
    plugin/ProcessorIdentityTest.cpp
    plugin/ProcessorLinkTest.cpp
    plugin/AudioChainTest.cpp
    plugin/HostBypassTest.cpp)

# The audio thread's promise: no heap allocation while processing. This program replaces the global
# allocation functions, so it is a program of its own.
tormel_add_gtest (tormel_realtime_tests plugin
    plugin/RealtimeAllocationTest.cpp)
target_link_libraries (tormel_realtime_tests PRIVATE tormel_juce_test_main tormel_shared_code)
target_link_libraries (tormel_plugin_tests PRIVATE tormel_juce_test_main tormel_shared_code)

if (TORMEL_BUILD_BENCHMARKS AND NOT TORMEL_SANITIZER)
    add_executable (tormel_processor_bench bench/ProcessorBench.cpp)
    target_link_libraries (tormel_processor_bench PRIVATE tormel_shared_code tormel_test_settings benchmark::benchmark)
endif ()

# The built plug-in, loaded as a DAW loads it.
add_library (tormel_host_test_main STATIC "${CMAKE_CURRENT_SOURCE_DIR}/support/JuceTestMain.cpp")
target_link_libraries (tormel_host_test_main PUBLIC GTest::gtest tormel_host)

tormel_add_gtest (tormel_host_tests host
    host/HostedIdentityTest.cpp
    host/HostedLinkTest.cpp
    host/HostedAudioTest.cpp
    host/HostedEditorTest.cpp
    host/HostBuffersTest.cpp)
target_link_libraries (tormel_host_tests PRIVATE tormel_host_test_main tormel_hosting tormel_render_dsp)

# The editor on a processor, in a real X window (Xvfb in CI).
tormel_add_gtest (tormel_editor_tests editor
    editor/EditorLayoutTest.cpp
    editor/EditorStatusTest.cpp
    editor/LookAndFeelTest.cpp
    editor/EditorKeyboardTest.cpp
    editor/EditorAccessibilityTest.cpp)
target_link_libraries (tormel_editor_tests PRIVATE tormel_juce_test_main tormel_shared_code)

# Opening and closing the editor while audio runs (run under AddressSanitizer by the full test script).
tormel_add_gtest (tormel_editor_stress_tests editor_stress
    editor/EditorStressTest.cpp)
target_link_libraries (tormel_editor_stress_tests PRIVATE tormel_juce_test_main tormel_shared_code)

# Saved state and sound presets, in-process.
tormel_add_gtest (tormel_state_tests state
    plugin/StateTest.cpp
    plugin/PresetTest.cpp)
target_link_libraries (tormel_state_tests PRIVATE tormel_juce_test_main tormel_shared_code)

# The saved state through the built VST3.
target_sources (tormel_host_tests PRIVATE host/HostedStateTest.cpp)

# Restoring arbitrary bytes as a saved state (clang's libFuzzer). The ctest run is bounded in time;
# new inputs go to a corpus in the build tree, the repository's seeds are only read.
if (TORMEL_FUZZ)
    add_executable (tormel_state_fuzzer fuzz/StateFuzzer.cpp)
    target_link_libraries (tormel_state_fuzzer PRIVATE tormel_shared_code)
    target_link_options (tormel_state_fuzzer PRIVATE -fsanitize=fuzzer)

    set (TORMEL_STATE_FUZZ_CORPUS "${CMAKE_CURRENT_BINARY_DIR}/fuzz/state_corpus")
    add_test (NAME tormel_state_fuzzer_corpus
        COMMAND ${CMAKE_COMMAND} -E make_directory "${TORMEL_STATE_FUZZ_CORPUS}")
    set_tests_properties (tormel_state_fuzzer_corpus PROPERTIES
        LABELS fuzz
        FIXTURES_SETUP tormel_state_fuzz_corpus)
    add_test (NAME tormel_state_fuzzer
        COMMAND tormel_state_fuzzer -max_total_time=60 -print_final_stats=1
                "${TORMEL_STATE_FUZZ_CORPUS}" "${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus")
    set_tests_properties (tormel_state_fuzzer PROPERTIES
        LABELS fuzz
        TIMEOUT 300
        FIXTURES_REQUIRED tormel_state_fuzz_corpus)
endif ()

# tormel-render, run as a user runs it, on small WAV files the tests write themselves.
tormel_add_gtest (tormel_render_tests tools
    tools/RenderToolTest.cpp)
target_link_libraries (tormel_render_tests PRIVATE tormel_host_test_main tormel_render_core)
target_compile_definitions (tormel_render_tests PRIVATE "TORMEL_RENDER_EXECUTABLE=\"$<TARGET_FILE:tormel-render>\"")
add_dependencies (tormel_render_tests tormel-render)
