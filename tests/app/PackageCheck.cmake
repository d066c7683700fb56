# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the Debian package with cpack, unpacks it into a scratch root with
# dpkg -x and checks its files, and reads its dependencies with dpkg-deb -I:
# the libraries and the run-time data, each present on this system at the
# version asked for.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${OUTPUT}")
execute_process(COMMAND cpack -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" -B "${OUTPUT}"
    RESULT_VARIABLE result OUTPUT_VARIABLE log ERROR_VARIABLE log)
set(package "${OUTPUT}/quillmere_${VERSION}_amd64.deb")
if(NOT result EQUAL 0 OR NOT EXISTS "${package}")
    message(FATAL_ERROR "cpack made no ${package}: ${result}\n${log}")
endif()

# The files, unpacked as dpkg would install them.
set(root "${OUTPUT}/root")
execute_process(COMMAND dpkg -x "${package}" "${root}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "dpkg -x failed: ${result}")
endif()
set(program "${root}/usr/bin/quillmere")
foreach(path IN ITEMS "${program}" "${root}/usr/share/applications/org.quillmere.Quillmere.desktop"
        "${root}/usr/share/icons/hicolor/scalable/apps/org.quillmere.Quillmere.svg"
        "${root}/usr/share/icons/hicolor/48x48/apps/org.quillmere.Quillmere.png"
        "${root}/usr/share/icons/hicolor/22x22/status/org.quillmere.Quillmere-tray.png"
        "${root}/usr/share/man/man1/quillmere.1.gz" "${root}/usr/share/man/ko/man1/quillmere.1.gz"
        "${root}/usr/share/bash-completion/completions/quillmere" "${root}/usr/share/zsh/vendor-completions/_quillmere"
        "${root}/usr/share/fish/vendor_completions.d/quillmere.fish" "${root}/usr/share/doc/quillmere/copyright"
        "${root}/usr/share/dbus-1/services/org.quillmere.Quillmere.service")
    if(NOT EXISTS "${path}")
        message(FATAL_ERROR "the package lacks ${path}")
    endif()
endforeach()
# Only the program is a program; test and demonstration binaries stay out.
file(GLOB_RECURSE everything RELATIVE "${root}" "${root}/*")
foreach(path IN LISTS everything)
    if(NOT path MATCHES "^usr/(bin/quillmere|share/.*)$")
        message(FATAL_ERROR "the package holds a file it should not: ${path}")
    endif()
endforeach()
execute_process(COMMAND test -x "${program}" RESULT_VARIABLE notExecutable)
execute_process(COMMAND file -b "${program}" OUTPUT_VARIABLE kind)
if(notExecutable OR NOT kind MATCHES "ELF 64-bit.*executable" OR NOT kind MATCHES "stripped" OR kind MATCHES "not stripped")
    message(FATAL_ERROR "usr/bin/quillmere is no stripped executable: ${kind}")
endif()
file(GET_RUNTIME_DEPENDENCIES EXECUTABLES "${program}" UNRESOLVED_DEPENDENCIES_VAR unresolved)
if(unresolved)
    message(FATAL_ERROR "the packaged program misses libraries: ${unresolved}")
endif()
file(READ "${root}/usr/share/applications/org.quillmere.Quillmere.desktop" entry)
if(NOT entry MATCHES "\nExec=/usr/bin/quillmere %F\n")
    message(FATAL_ERROR "the menu entry does not start the installed program")
endif()

file(READ "${root}/usr/share/dbus-1/services/org.quillmere.Quillmere.service" activation)
if(NOT activation MATCHES "\nName=org.quillmere.Quillmere\nExec=/usr/bin/quillmere\n")
    message(FATAL_ERROR "the session bus cannot start the installed program:\n${activation}")
endif()

# The control fields.
execute_process(COMMAND dpkg-deb -I "${package}" OUTPUT_VARIABLE info RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -I failed: ${result}")
endif()
foreach(field IN ITEMS "Package: quillmere" "Version: ${VERSION}" "Architecture: amd64")
    if(NOT info MATCHES "\n ${field}\n")
        message(FATAL_ERROR "the control file lacks ${field}:\n${info}")
    endif()
endforeach()
if(NOT info MATCHES "\n Depends: ([^\n]*)")
    message(FATAL_ERROR "the control file has no Depends:\n${info}")
endif()
string(REPLACE ", " ";" depends "${CMAKE_MATCH_1}")
set(names "")
foreach(dependency IN LISTS depends)
    # The first alternative; "name (op version)".
    string(REGEX REPLACE " \\|.*" "" dependency "${dependency}")
    if(NOT dependency MATCHES "^([a-z0-9.+-]+)( \\(([<>=]+) ([^)]+)\\))?$")
        message(FATAL_ERROR "cannot read the dependency '${dependency}'")
    endif()
    set(name "${CMAKE_MATCH_1}")
    set(operator "${CMAKE_MATCH_3}")
    set(wanted "${CMAKE_MATCH_4}")
    list(APPEND names "${name}")
    execute_process(COMMAND dpkg-query -W -f=\${Version} "${name}" OUTPUT_VARIABLE installed RESULT_VARIABLE missing
        ERROR_QUIET)
    if(missing OR installed STREQUAL "")
        message(FATAL_ERROR "the package depends on ${name}, which this Debian system does not have")
    endif()
    if(operator)
        set(relation "${operator}")
        string(REPLACE ">>" "gt" relation "${relation}")
        string(REPLACE "<<" "lt" relation "${relation}")
        string(REPLACE ">=" "ge" relation "${relation}")
        string(REPLACE "<=" "le" relation "${relation}")
        string(REPLACE "=" "eq" relation "${relation}")
        execute_process(COMMAND dpkg --compare-versions "${installed}" "${relation}" "${wanted}" RESULT_VARIABLE older)
        if(older)
            message(FATAL_ERROR "${name} ${installed} does not satisfy ${operator} ${wanted}")
        endif()
    endif()
endforeach()
foreach(wanted IN ITEMS libqt6widgets6 libqt6gui6 libxcb1 libxcb-xinput0 libpulse0 libpoppler-qt6-3 libtesseract5
        fonts-nanum fonts-liberation2 fonts-materialdesignicons-webfont gstreamer1.0-plugins-good
        gstreamer1.0-libav libavcodec59 libavformat59 tesseract-ocr-kor tesseract-ocr-eng qt6-translations-l10n)
    if(NOT wanted IN_LIST names)
        message(FATAL_ERROR "the package does not depend on ${wanted}: ${names}")
    endif()
endforeach()
if(NOT info MATCHES "\n Recommends: [^\n]*xdg-desktop-portal[^\n]*fonts-noto-cjk")
    message(FATAL_ERROR "the large faces and the screenshot service are not recommended:\n${info}")
endif()

# Debian's own checks: no error and no warning.
execute_process(COMMAND lintian --tag-display-limit 0 "${package}" OUTPUT_VARIABLE lintian ERROR_VARIABLE lintian)
string(REGEX MATCHALL "(^|\n)[EW]: [^\n]*" complaints "${lintian}")
if(complaints)
    message(FATAL_ERROR "lintian complains about the package:\n${lintian}")
endif()

# Software centres: the metadata validates and names the entry and the icon that the package holds.
set(metainfo "${root}/usr/share/metainfo/org.quillmere.Quillmere.metainfo.xml")
execute_process(COMMAND appstreamcli validate --no-net "${metainfo}" RESULT_VARIABLE result
    OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "appstreamcli does not accept the metadata:\n${said}")
endif()
file(READ "${metainfo}" metadata)
foreach(named IN ITEMS "<launchable type=\"desktop-id\">org.quillmere.Quillmere.desktop</launchable>"
        "<icon type=\"stock\">org.quillmere.Quillmere</icon>")
    if(NOT metadata MATCHES "${named}")
        message(FATAL_ERROR "the metadata lacks ${named}")
    endif()
endforeach()
