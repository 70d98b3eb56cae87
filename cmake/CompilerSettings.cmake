# Shared compiler settings for every target, JUCE's module code included.

set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
endif()

# The engine's arithmetic is defined to the rounding, and saved projects must
# render the same bits on every machine, compiler and processor: IEEE
# semantics, and no fused multiply-adds the source does not spell out (GCC
# fuses a * b + c on AArch64 unless told not to).
if(MSVC)
    add_compile_options(/fp:precise)
else()
    add_compile_options(-ffp-contract=off -fno-fast-math)
endif()

if(OVALMERE_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

# The framework's switches every copy of its modules is built with: no web
# view, network, extra codecs or splash screen, and modal loops for the
# tests' and tools' dialogs.
set(OVALMERE_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_MODAL_LOOPS_PERMITTED=1)

# Our own files build clean with warnings as errors; JUCE's raise a few of
# their own and keep the framework's recommended set. GCC 12 reports
# -Wdangling-pointer inside JUCE's ListenerList, which our sources include,
# so that one stays a warning (a GCC-only option: Clang would reject it).
if(MSVC)
    set(OVALMERE_STRICT_FLAGS /W4 /WX)
else()
    set(OVALMERE_STRICT_FLAGS -Wall -Wextra -Werror)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        list(APPEND OVALMERE_STRICT_FLAGS -Wno-error=dangling-pointer)
    endif()
endif()

# Compiles the named JUCE modules' sources into `target`, with the include
# paths and definitions they need, passed on to the target's users. Each
# module is compiled into exactly one of our libraries, so the engine's
# library carries the modules it needs and the plug-in's library only the
# rest. (Linking the framework's module targets would compile every module
# they depend on again.)
function(ovalmere_compile_juce_modules target)
    set(all_modules juce_core juce_audio_basics juce_audio_formats juce_dsp juce_events juce_data_structures
        juce_graphics juce_gui_basics juce_gui_extra juce_audio_devices juce_audio_processors juce_audio_utils)

    foreach(module IN LISTS ARGN)
        get_target_property(sources ${module} INTERFACE_SOURCES)
        get_target_property(libraries ${module} INTERFACE_LINK_LIBRARIES)
        target_sources(${target} PRIVATE ${sources})
        target_include_directories(${target} PUBLIC $<TARGET_PROPERTY:${module},INTERFACE_INCLUDE_DIRECTORIES>)
        target_compile_definitions(${target} PUBLIC $<TARGET_PROPERTY:${module},INTERFACE_COMPILE_DEFINITIONS>)

        foreach(library IN LISTS libraries)
            string(REGEX REPLACE "^juce::" "" name "${library}")
            if(NOT name IN_LIST all_modules)
                target_link_libraries(${target} PUBLIC ${library})
            endif()
        endforeach()
    endforeach()
endfunction()
