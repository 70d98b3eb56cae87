# The delay engine as a library of its own: the leaf DSP blocks, the lane
# kernels and the engine, with the only framework modules they need
# (juce_core, juce_audio_basics, juce_dsp and what juce_dsp brings). It needs
# no GUI, so it and its tests build for any processor.

set(OVALMERE_ENGINE_SOURCES
    plugin/dsp/DelayTime.cpp
    plugin/dsp/NoteDivisions.cpp
    plugin/simd/Cpu.cpp
    plugin/simd/Kernels.cpp
    plugin/simd/LaneReverb.cpp
    plugin/engine/DelayEngine.cpp
    plugin/engine/StagedPath.cpp
    plugin/engine/PlannedPath.cpp)

# The eight-lane kernels are compiled for AVX2 in a file of their own and
# chosen at run time, only on x86-64. Without fused multiply-adds: the
# arithmetic must stay the scalar code's.
set(OVALMERE_AVX2_SOURCES plugin/simd/KernelsAvx2.cpp)
set(OVALMERE_X86_64 OFF)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|x64)$")
    set(OVALMERE_X86_64 ON)
    list(APPEND OVALMERE_ENGINE_SOURCES ${OVALMERE_AVX2_SOURCES})
endif()

add_library(ovalmere_engine STATIC ${OVALMERE_ENGINE_SOURCES})
ovalmere_compile_juce_modules(ovalmere_engine juce_core juce_audio_basics juce_audio_formats juce_dsp)

target_link_libraries(ovalmere_engine
    PUBLIC
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

target_compile_definitions(ovalmere_engine
    PUBLIC ${OVALMERE_JUCE_DEFINITIONS}
    PRIVATE $<$<BOOL:${OVALMERE_X86_64}>:OVALMERE_EIGHT_LANES=1>)

target_include_directories(ovalmere_engine PUBLIC plugin)

set_target_properties(ovalmere_engine PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)

set_source_files_properties(${OVALMERE_ENGINE_SOURCES}
    PROPERTIES COMPILE_OPTIONS "${OVALMERE_STRICT_FLAGS}")
set_source_files_properties(${OVALMERE_AVX2_SOURCES}
    PROPERTIES COMPILE_OPTIONS "${OVALMERE_STRICT_FLAGS};$<IF:$<CXX_COMPILER_ID:MSVC>,/arch:AVX2,-mavx2;-mno-fma>")
