# The engine's own tests: the DSP blocks, the lanes, the reverb, the
# regression hashes and the staged path against the reference at every
# width. They need nothing but the engine's library, so they build and run
# on any processor (under an emulator when cross-compiling).

add_executable(engine_tests
    tests/engine/BiquadTest.cpp
    tests/engine/CircularBufferTest.cpp
    tests/engine/DelayTimeTest.cpp
    tests/engine/EngineRegressionTest.cpp
    tests/engine/FeedbackLimiterTest.cpp
    tests/engine/GrainRandomTest.cpp
    tests/engine/LanesTest.cpp
    tests/engine/MoogFilterTest.cpp
    tests/engine/OutputReverbTest.cpp
    tests/engine/StagedEngineTest.cpp)

target_link_libraries(engine_tests PRIVATE ovalmere_engine GTest::gtest GTest::gtest_main)
target_include_directories(engine_tests PRIVATE tests)
target_compile_options(engine_tests PRIVATE $<$<NOT:$<CXX_COMPILER_ID:MSVC>>:-Wall -Wextra>)

gtest_discover_tests(engine_tests DISCOVERY_TIMEOUT 300 PROPERTIES TIMEOUT 1800)
