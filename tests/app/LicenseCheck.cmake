# SPDX-License-Identifier: GPL-3.0-or-later
# Every source file of ours names its licence in its first lines (after a #! line).
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
    ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/tests/*.cpp ${SOURCE_DIR}/tests/*.h
    ${SOURCE_DIR}/bench/*.cpp ${SOURCE_DIR}/bench/*.h ${SOURCE_DIR}/demo/*.cpp ${SOURCE_DIR}/desktop/*.cpp
    ${SOURCE_DIR}/*CMakeLists.txt ${SOURCE_DIR}/cmake/*.cmake ${SOURCE_DIR}/scripts/*.sh ${SOURCE_DIR}/tests/*.cmake
    ${SOURCE_DIR}/tests/*.py)
set(missing "")
foreach(source IN LISTS sources)
    file(STRINGS ${SOURCE_DIR}/${source} head LIMIT_COUNT 2)
    if(NOT head MATCHES "SPDX-License-Identifier: GPL-3.0-or-later")
        list(APPEND missing ${source})
    endif()
endforeach()
if(missing)
    list(JOIN missing "\n  " shown)
    message(FATAL_ERROR "no SPDX-License-Identifier line at the top of:\n  ${shown}")
endif()
list(LENGTH sources count)
message(STATUS "${count} source files name their licence")
