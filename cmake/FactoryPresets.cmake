# The factory presets as each kind of host finds them, all generated from the
# table in plugin/state/FactoryPresets.cpp:
#
# - LV2: presets.ttl in the bundle, written after the framework's wrapper has
#   generated the bundle's description (its unnamed program entry goes);
# - VST3: one .vstpreset per preset in <build>/presets/vst3, saved by the
#   built VST3 itself while hosted.

add_executable(ovalmere-presets tools/presets/main.cpp)
target_link_libraries(ovalmere-presets PRIVATE plugin_core)

add_executable(ovalmere-vst3-presets tools/presets/Vst3Presets.cpp)
target_link_libraries(ovalmere-vst3-presets PRIVATE plugin_host)

set_source_files_properties(tools/presets/main.cpp tools/presets/Vst3Presets.cpp
    PROPERTIES COMPILE_OPTIONS "${OVALMERE_STRICT_FLAGS}")

# Runs after the framework's own step on the same target, which rewrites the
# manifest at every link.
add_dependencies(Ovalmere_LV2 ovalmere-presets)
add_custom_command(TARGET Ovalmere_LV2 POST_BUILD
    COMMAND ovalmere-presets lv2 "$<TARGET_FILE_DIR:Ovalmere_LV2>" "${OVALMERE_LV2_URI}"
    VERBATIM)

set(OVALMERE_PRESET_FOLDER "${CMAKE_BINARY_DIR}/presets")
set(OVALMERE_VST3_PRESET_FOLDER "${OVALMERE_PRESET_FOLDER}/vst3")
set(vst3_presets_stamp "${OVALMERE_PRESET_FOLDER}/vst3.stamp")

add_custom_command(OUTPUT "${vst3_presets_stamp}"
    COMMAND ${CMAKE_COMMAND} -E rm -rf "${OVALMERE_PRESET_FOLDER}/states" "${OVALMERE_VST3_PRESET_FOLDER}"
    COMMAND ovalmere-presets states "${OVALMERE_PRESET_FOLDER}/states"
    COMMAND ovalmere-vst3-presets "${CMAKE_BINARY_DIR}/Ovalmere_artefacts/$<CONFIG>/VST3/Ovalmere.vst3" "${OVALMERE_PRESET_FOLDER}/states"
            "${OVALMERE_VST3_PRESET_FOLDER}"
    COMMAND ${CMAKE_COMMAND} -E touch "${vst3_presets_stamp}"
    DEPENDS Ovalmere_VST3 ovalmere-presets ovalmere-vst3-presets
    COMMENT "Saving the factory presets as .vstpreset files"
    VERBATIM)

add_custom_target(Ovalmere_VST3_Presets ALL DEPENDS "${vst3_presets_stamp}")
