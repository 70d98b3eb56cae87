# lv2info (from lilv) must find the plug-in by its URI in the built bundle and
# list its audio ports and all twelve parameters. The parameters are
# patch:writable properties, not ports: lv2info shows them in the plug-in's
# description it writes with -p.

find_program(LV2INFO lv2info REQUIRED)

set(description "${CMAKE_CURRENT_BINARY_DIR}/lv2info-ovalmere.ttl")
file(REMOVE "${description}")

execute_process(
    COMMAND ${CMAKE_COMMAND} -E env LV2_PATH=${LV2_FOLDER} ${LV2INFO} ${LV2_URI}
    OUTPUT_VARIABLE info
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)

if(NOT result EQUAL 0)
    message(FATAL_ERROR "lv2info failed (${result}): ${errors}")
endif()

execute_process(
    COMMAND ${CMAKE_COMMAND} -E env LV2_PATH=${LV2_FOLDER} ${LV2INFO} -p ${description} ${LV2_URI}
    OUTPUT_QUIET
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)

file(READ "${description}" turtle)

if(NOT result EQUAL 0)
    message(FATAL_ERROR "lv2info failed (${result}): ${errors}")
endif()

foreach(expected "Name:              Ovalmere" "audio_in_1" "audio_in_2" "audio_out_1" "audio_out_2"
                 "AudioPort" "InputPort" "OutputPort")
    string(FIND "${info}" "${expected}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "lv2info does not list '${expected}':\n${info}")
    endif()
endforeach()

string(FIND "${turtle}" "http://lv2plug.in/ns/ext/patch#writable" at)
if(at EQUAL -1)
    message(FATAL_ERROR "lv2info's description has no writable parameters:\n${turtle}")
endif()

foreach(id SYNC TIME MIX DUAL FEEDBACK REVERB FILTER DUCK FREEZE GRANULAR REVERSE ONOFF)
    string(FIND "${turtle}" "<${LV2_URI}:${id}>" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "lv2info does not list the parameter ${id}:\n${turtle}")
    endif()
endforeach()

file(REMOVE "${description}")

# The factory presets, by name, as the renderer lists them (name, two
# spaces, category...), and not one more: the framework's own program entry
# would show as an empty line.
execute_process(COMMAND ${RENDER} --list-presets OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "ovalmere-render --list-presets failed (${result})")
endif()

string(FIND "${info}" "Presets:" at)
if(at EQUAL -1)
    message(FATAL_ERROR "lv2info lists no presets:\n${info}")
endif()
string(SUBSTRING "${info}" ${at} -1 presets)
string(REGEX REPLACE "^Presets:[ \t]*\n" "" presets "${presets}")
string(REGEX REPLACE "\n[^\t][^\n]*.*$" "" presets "${presets}")
string(REGEX REPLACE "\n[ \t]*$" "" presets "${presets}")
string(REPLACE "\n" ";" listed "${presets}")
list(TRANSFORM listed STRIP)

# Descriptions may hold semicolons, which would split CMake list items.
string(REPLACE ";" "," listing "${listing}")
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(expected)
foreach(line IN LISTS lines)
    string(REGEX REPLACE "  .*$" "" name "${line}")
    list(APPEND expected "${name}")
endforeach()

list(SORT listed)
list(SORT expected)
if(NOT listed STREQUAL expected)
    message(FATAL_ERROR "lv2info lists the presets\n  ${listed}\nnot\n  ${expected}")
endif()

message(STATUS "lv2info lists Ovalmere with its ports, twelve parameters and the factory presets")
