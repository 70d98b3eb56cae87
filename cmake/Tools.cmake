# Command-line tools built on plugin_core.
#
# ovalmere-render runs audio files through the processor the way a host does.
# Its code is a small library of its own so the tests call it directly.

set(OVALMERE_RENDER_SOURCES
    tools/render/Render.cpp
    tools/render/CommandLine.cpp
    tools/render/DemoPhrase.cpp
    tools/render/Plot.cpp)

add_library(render_core STATIC ${OVALMERE_RENDER_SOURCES})
target_include_directories(render_core PUBLIC tools/render)
target_link_libraries(render_core PUBLIC plugin_core)

add_executable(ovalmere-render tools/render/main.cpp)
target_link_libraries(ovalmere-render PRIVATE render_core)

set_source_files_properties(${OVALMERE_RENDER_SOURCES} tools/render/main.cpp
    PROPERTIES COMPILE_OPTIONS "${OVALMERE_STRICT_FLAGS}")
