# The JUCE modules with VST3 and LV2 hosting switched on, compiled once into
# a static library of their own: the build's VST3 preset writer and the host
# tests load the built bundles through them, as a host nobody here wrote
# would. plugin_core cannot serve here: its copy of the modules is built as
# the plug-in, without hosting.

add_library(plugin_host STATIC)

target_link_libraries(plugin_host
    PRIVATE
        juce::juce_audio_processors
        juce::juce_audio_utils
    PUBLIC
        juce::juce_recommended_config_flags)

if(TARGET juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    target_link_libraries(plugin_host PUBLIC juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endif()

target_compile_definitions(plugin_host
    PUBLIC
        ${OVALMERE_JUCE_DEFINITIONS}
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_LV2=1
    INTERFACE
        $<TARGET_PROPERTY:plugin_host,COMPILE_DEFINITIONS>)

target_include_directories(plugin_host
    INTERFACE $<TARGET_PROPERTY:plugin_host,INCLUDE_DIRECTORIES>)
