# Loads the built VST3 and LV2 bundles the way a host does, through JUCE's
# own hosting classes, and asks lilv's lv2info about the LV2 bundle. The host
# side compiles its own copy of the JUCE modules, with hosting switched on.

# The factory preset table is compiled in on its own (it needs only the
# framework's core), so the tests compare what the hosts load with it.
add_executable(host_tests tests/host/PluginHostTest.cpp tests/host/HostStressTest.cpp
    tests/host/HostedPresetsTest.cpp plugin/state/FactoryPresets.cpp)

target_link_libraries(host_tests PRIVATE plugin_host GTest::gtest GTest::gtest_main)
target_include_directories(host_tests PRIVATE plugin tests)

set(OVALMERE_ARTEFACTS "${CMAKE_BINARY_DIR}/Ovalmere_artefacts/$<CONFIG>")

target_compile_definitions(host_tests PRIVATE
    OVALMERE_VST3_PRESETS="${OVALMERE_VST3_PRESET_FOLDER}"
    OVALMERE_VST3_BUNDLE="${OVALMERE_ARTEFACTS}/VST3/Ovalmere.vst3"
    OVALMERE_LV2_BUNDLE="${OVALMERE_ARTEFACTS}/LV2/Ovalmere.lv2"
    OVALMERE_LV2_URI="${OVALMERE_LV2_URI}")

add_dependencies(host_tests Ovalmere_VST3 Ovalmere_LV2 Ovalmere_VST3_Presets)

# The stress test opens the plug-in's editor: see "x-display" in Tests.cmake.
gtest_discover_tests(host_tests DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 900 RESOURCE_LOCK x-display)

add_test(NAME lv2info.ListsPortsAndParameters
    COMMAND ${CMAKE_COMMAND}
        -DLV2_FOLDER=${OVALMERE_ARTEFACTS}/LV2
        -DLV2_URI=${OVALMERE_LV2_URI}
        -DRENDER=$<TARGET_FILE:ovalmere-render>
        -P ${CMAKE_SOURCE_DIR}/tests/host/Lv2InfoCheck.cmake)
