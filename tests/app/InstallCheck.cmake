# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a scratch prefix and checks that desktop menus can
# find the program: the executable, its menu entry and its icon.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
    RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(program "${PREFIX}/${BINDIR}/quillmere")
set(entry "${PREFIX}/${DATADIR}/applications/org.quillmere.Quillmere.desktop")
set(icon "${PREFIX}/${DATADIR}/icons/hicolor/scalable/apps/org.quillmere.Quillmere.svg")
foreach(path IN ITEMS "${program}" "${entry}" "${icon}")
    if(NOT EXISTS "${path}")
        message(FATAL_ERROR "not installed: ${path}")
    endif()
endforeach()
file(GET_RUNTIME_DEPENDENCIES EXECUTABLES "${program}" UNRESOLVED_DEPENDENCIES_VAR unresolved)
if(unresolved)
    message(FATAL_ERROR "the installed program misses libraries: ${unresolved}")
endif()

file(READ "${entry}" text)
string(REPLACE ";" "," text "${text}")
foreach(wanted IN ITEMS "\\[Desktop Entry\\]" "Type=Application" "Name=Quillmere" "Icon=org.quillmere.Quillmere"
        "Terminal=false" "Categories=([^\n]*,)?Utility," "Categories=([^\n]*,)?Graphics,")
    if(NOT text MATCHES "(^|\n)${wanted}")
        message(FATAL_ERROR "quillmere.desktop lacks a line ${wanted}")
    endif()
endforeach()

# The entry names the installed program by its full path, as KDE's compositor matches it against
# the running executable before it lets the program read the screen.
string(FIND "${text}" "\nExec=${program} %F\n" execAt)
if(execAt EQUAL -1 OR NOT text MATCHES "\nX-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n")
    message(FATAL_ERROR "quillmere.desktop does not let KDE's compositor know the installed program:\n${text}")
endif()
# The entry as file managers and docks read it: files open with the program,
# and each desktop action runs an action the program knows.
foreach(wanted IN ITEMS "MimeType=application/pdf,video/mp4,video/quicktime,video/x-matroska,video/webm,"
        "Actions=toggle,save,capture,record,")
    if(NOT text MATCHES "(^|\n)${wanted}(\n|$)")
        message(FATAL_ERROR "quillmere.desktop lacks a line ${wanted}")
    endif()
endforeach()
execute_process(COMMAND "${program}" --help RESULT_VARIABLE result OUTPUT_VARIABLE help)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "quillmere --help failed: ${result}")
endif()
string(REGEX MATCHALL "\nExec=quillmere [a-z][^\n]*" actionLines "${text}")
list(LENGTH actionLines actionCount)
if(NOT actionCount EQUAL 4)
    message(FATAL_ERROR "quillmere.desktop has ${actionCount} desktop actions, not 4")
endif()
foreach(line IN LISTS actionLines)
    string(REGEX REPLACE "\nExec=quillmere " "" action "${line}")
    if(NOT help MATCHES "\n  ${action} ")
        message(FATAL_ERROR "a desktop action runs \"quillmere ${action}\", which quillmere --help does not list")
    endif()
endforeach()

find_program(validate desktop-file-validate REQUIRED)
execute_process(COMMAND "${validate}" "${entry}" RESULT_VARIABLE result OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "desktop-file-validate refuses the installed entry:\n${said}")
endif()
