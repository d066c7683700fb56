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
set(entry "${PREFIX}/${DATADIR}/applications/quillmere.desktop")
set(icon "${PREFIX}/${DATADIR}/icons/hicolor/scalable/apps/quillmere.svg")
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
foreach(wanted IN ITEMS "\\[Desktop Entry\\]" "Type=Application" "Name=Quillmere" "Exec=quillmere" "Icon=quillmere"
        "Terminal=false" "Categories=([^\n]*,)?Utility," "Categories=([^\n]*,)?Graphics,")
    if(NOT text MATCHES "(^|\n)${wanted}")
        message(FATAL_ERROR "quillmere.desktop lacks a line ${wanted}")
    endif()
endforeach()
