# Unit and render tests (GoogleTest through CTest).

include(cmake/EngineTests.cmake)

add_executable(plugin_tests
    tests/ParametersTest.cpp
    tests/ProcessorShellTest.cpp
    tests/StateTest.cpp
    tests/StateGuardsTest.cpp
    tests/SignalChainTest.cpp
    tests/RealtimeSafetyTest.cpp
    tests/ResourcesTest.cpp
    tests/KnobLookAndFeelTest.cpp
    tests/EditorTest.cpp
    tests/FactoryPresetsTest.cpp)

target_link_libraries(plugin_tests PRIVATE plugin_core GTest::gtest GTest::gtest_main)
target_compile_options(plugin_tests PRIVATE $<$<NOT:$<CXX_COMPILER_ID:MSVC>>:-Wall -Wextra>)
target_compile_definitions(plugin_tests PRIVATE OVALMERE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

# Tests that open windows share the X display: with DISPLAY unset the
# framework attaches to :0, whatever server answers there, and the window
# test starts servers of its own. They take the "x-display" lock in turn.
gtest_discover_tests(plugin_tests TEST_FILTER "-EditorTest.*" DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 600)
gtest_discover_tests(plugin_tests TEST_FILTER "EditorTest.*" DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 600 RESOURCE_LOCK x-display)
include(cmake/RenderTests.cmake)
include(cmake/HostTests.cmake)
include(cmake/GuiTests.cmake)
