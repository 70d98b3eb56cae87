# The plug-in's library: the processor (the adapter between host and
# engine), its parameters, saved state and presets, and the editor, with the
# framework modules the engine's library does not already hold. The plug-in
# formats, the tests, the benchmarks and the tools link it; it brings the
# engine's library with it.

set(OVALMERE_CORE_SOURCES
    plugin/PluginProcessor.cpp
    plugin/FactoryPresetState.cpp
    plugin/gui/PluginEditor.cpp
    plugin/gui/KnobLookAndFeel.cpp
    plugin/state/Parameters.cpp
    plugin/state/StateGuards.cpp
    plugin/state/FactoryPresets.cpp)

# The editor's pictures, compiled in as constant byte arrays. The list in
# resources/pictures.txt names each with its size, frames, alpha and knob
# style; from it come the resource list here and the C++ table in the
# generated Resources.h.
set(OVALMERE_PICTURE_LIST "${PROJECT_SOURCE_DIR}/resources/pictures.txt")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${OVALMERE_PICTURE_LIST}")
file(STRINGS "${OVALMERE_PICTURE_LIST}" picture_lines REGEX "^[ \t]*[^# \t]")

set(OVALMERE_RESOURCE_NAMES)
set(OVALMERE_PICTURE_ROWS "")
set(OVALMERE_RESOURCE_ROWS "")
set(OVALMERE_NAMED_RESOURCES "")
set(OVALMERE_KNOB_STYLES "")
set(OVALMERE_STYLE_FILMSTRIPS "")
set(picture_index 0)

foreach(line IN LISTS picture_lines)
    string(REGEX MATCHALL "[^ \t]+" fields "${line}")
    list(LENGTH fields field_count)
    if(NOT field_count EQUAL 6)
        message(FATAL_ERROR "${OVALMERE_PICTURE_LIST}: want name, width, height, frames, alpha and knob style in \"${line}\"")
    endif()
    list(GET fields 0 name)
    list(GET fields 1 width)
    list(GET fields 2 height)
    list(GET fields 3 frames)
    list(GET fields 4 alpha)
    list(GET fields 5 style)

    if(NOT name MATCHES "^[A-Za-z_][A-Za-z0-9_]*$" OR NOT EXISTS "${PROJECT_SOURCE_DIR}/resources/${name}.png"
       OR NOT "${width}${height}${frames}" MATCHES "^[0-9]+$"
       OR NOT alpha MATCHES "^(cutOut|opaque|invisible)$"
       OR NOT style MATCHES "^([A-Za-z_][A-Za-z0-9_]*|-)$")
        message(FATAL_ERROR "${OVALMERE_PICTURE_LIST}: cannot read \"${line}\"")
    endif()

    list(APPEND OVALMERE_RESOURCE_NAMES ${name})
    string(APPEND OVALMERE_PICTURE_ROWS "    { \"${name}\", ${width}, ${height}, ${frames}, Alpha::${alpha} },\n")
    string(APPEND OVALMERE_RESOURCE_ROWS "    { BinaryData::${name}_png, BinaryData::${name}_pngSize },\n")
    string(APPEND OVALMERE_NAMED_RESOURCES "inline const Resource& ${name} = resources[${picture_index}];\n")
    if(NOT style STREQUAL "-")
        string(APPEND OVALMERE_KNOB_STYLES "        ${style},\n")
        string(APPEND OVALMERE_STYLE_FILMSTRIPS "    ${picture_index}, // ${style}\n")
    endif()
    math(EXPR picture_index "${picture_index} + 1")
endforeach()

configure_file("${PROJECT_SOURCE_DIR}/plugin/gui/Resources.h.in" "${CMAKE_CURRENT_BINARY_DIR}/generated/Resources.h" @ONLY)

list(TRANSFORM OVALMERE_RESOURCE_NAMES PREPEND "${PROJECT_SOURCE_DIR}/resources/" OUTPUT_VARIABLE OVALMERE_RESOURCES)
list(TRANSFORM OVALMERE_RESOURCES APPEND ".png")

juce_add_binary_data(OvalmereResources
    HEADER_NAME BinaryData.h
    NAMESPACE BinaryData
    SOURCES ${OVALMERE_RESOURCES})
set_target_properties(OvalmereResources PROPERTIES POSITION_INDEPENDENT_CODE ON)

add_library(plugin_core STATIC ${OVALMERE_CORE_SOURCES})
ovalmere_compile_juce_modules(plugin_core juce_events juce_data_structures juce_graphics juce_gui_basics
    juce_gui_extra juce_audio_devices juce_audio_processors juce_audio_utils)

target_link_libraries(plugin_core
    PUBLIC
        ovalmere_engine
        OvalmereResources
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

if(TARGET juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    target_link_libraries(plugin_core PUBLIC juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endif()

target_compile_definitions(plugin_core
    PUBLIC
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_REPORT_APP_USAGE=0)

target_include_directories(plugin_core PUBLIC plugin "${CMAKE_CURRENT_BINARY_DIR}/generated")

# Hidden visibility: the plug-in binaries must not export JUCE's symbols, or a
# host built on another JUCE would bind our calls to its own copy.
set_target_properties(plugin_core PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)

set_source_files_properties(${OVALMERE_CORE_SOURCES}
    PROPERTIES COMPILE_OPTIONS "${OVALMERE_STRICT_FLAGS}")

