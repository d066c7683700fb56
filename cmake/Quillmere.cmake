# SPDX-License-Identifier: GPL-3.0-or-later
# quillmere_library(<folder> SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
# One static library per source folder, reachable as quillmere::<folder>.
function(quillmere_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
    add_library(quillmere_${name} STATIC ${ARG_SOURCES})
    add_library(quillmere::${name} ALIAS quillmere_${name})
    target_include_directories(quillmere_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(quillmere_${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    quillmere_warnings(quillmere_${name})
endfunction()

function(quillmere_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# quillmere_test(<name> SOURCES ... DEPS ... [X11 [XORG] [COMPOSITOR] [TRAY] [NOCOMPOSITE] [TABLET]] [TIMEOUT s])
# A GoogleTest executable registered with CTest. Tests run with HOME and the
# XDG folders in a fresh temporary directory (see tests/support/TestMain.cpp).
# X11 tests start their own X server from inside the test binary, before the
# QApplication: Xvfb with one display, or with XORG the Xorg dummy driver whose
# displays can be plugged and unplugged; COMPOSITOR adds xcompmgr, TRAY a tint2
# system tray, NOCOMPOSITE a server without the Composite extension, TABLET (with
# XORG) a tablet pen with a pressure axis (support/TabletPen.h). Tests
# reach it through X11Session::current() (support/X11Harness.h).
# MUTTER tests run in a headless Wayland session instead (mutter with XWayland, this
# process on XWayland), reached through MutterSession::current() (support/WaylandRig.h);
# GNOME in headless gnome-shell with the GNOME portal, also through MutterSession::current();
# SWAY in a headless sway with the screenshot portal, through SwaySession::current();
# KWIN in a headless KWin, through KWinSession::current().
function(quillmere_test name)
    cmake_parse_arguments(ARG "X11;XORG;COMPOSITOR;TRAY;NOCOMPOSITE;TABLET;MUTTER;GNOME;SWAY;KWIN" "TIMEOUT" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/TestMain.cpp)
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} quillmere::testsupport GTest::gtest GTest::gmock)
    quillmere_warnings(${name})
    add_test(NAME ${name} COMMAND ${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set(props TIMEOUT ${ARG_TIMEOUT})
    if(ARG_X11)
        target_link_libraries(${name} PRIVATE quillmere::x11harness)
        foreach(option XORG COMPOSITOR TRAY NOCOMPOSITE TABLET)
            if(ARG_${option})
                set(value_${option} 1)
            else()
                set(value_${option} 0)
            endif()
        endforeach()
        target_compile_definitions(${name} PRIVATE QUILLMERE_TEST_X11=1 QUILLMERE_TEST_XORG=${value_XORG}
            QUILLMERE_TEST_COMPOSITOR=${value_COMPOSITOR} QUILLMERE_TEST_TRAY=${value_TRAY}
            QUILLMERE_TEST_NOCOMPOSITE=${value_NOCOMPOSITE} QUILLMERE_TEST_TABLET=${value_TABLET})
        list(APPEND props LABELS x11 RUN_SERIAL TRUE)
    elseif(ARG_MUTTER OR ARG_GNOME)
        target_link_libraries(${name} PRIVATE quillmere::waylandrig)
        if(ARG_GNOME)
            set(value_GNOME 1)
        else()
            set(value_GNOME 0)
        endif()
        target_compile_definitions(${name} PRIVATE QUILLMERE_TEST_MUTTER=1 QUILLMERE_TEST_GNOME=${value_GNOME})
        list(APPEND props LABELS wayland)
    elseif(ARG_SWAY)
        target_link_libraries(${name} PRIVATE quillmere::waylandrig)
        target_compile_definitions(${name} PRIVATE QUILLMERE_TEST_SWAY=1)
        list(APPEND props LABELS wayland)
    elseif(ARG_KWIN)
        target_link_libraries(${name} PRIVATE quillmere::waylandrig)
        target_compile_definitions(${name} PRIVATE QUILLMERE_TEST_KWIN=1)
        list(APPEND props LABELS wayland)
    else()
        list(APPEND props ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endif()
    set_tests_properties(${name} PROPERTIES ${props})
endfunction()
