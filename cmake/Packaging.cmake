# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package: `cpack -G DEB` in the build folder makes
# quillmere_<version>_amd64.deb from the install rules. Library dependencies
# come from dpkg-shlibdeps; what the program only loads at run time (fonts, the
# icon font, GStreamer plugins, Tesseract's language data, and FFmpeg's and
# Tesseract's libraries, loaded when a video is first made or read and at the
# first text recognition) is listed here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmere)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Quillmere)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Write and draw over whatever is on screen")
# Wrapped by hand: dpkg shows the lines as they are; CPack puts the summary above them.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A tray utility for X11 and Wayland desktops that lets a teacher, presenter\n"
    "or note-taker write and draw over the screen: a transparent overlay on\n"
    "every display, pen, highlighter, text and eraser tools on a small floating\n"
    "toolbar, and a right click that pauses writing and hands the mouse back to\n"
    "other programs.\n"
    ".\n"
    "Notes are saved as pages with the screen under them in a library of day\n"
    "bundles, browsed as thumbnails, edited again, exported to PDF or printed.\n"
    "It also captures areas of the screen, records the screen with the\n"
    "computer's sound and the microphone into MP4 files, plays recordings in\n"
    "its own player, and annotates PDF files with ink and text, with page\n"
    "translation. In Korean and English.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quillmere developers <quillmere@users.noreply.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(QUILLMERE_RUNTIME_DATA
    fonts-nanum
    fonts-liberation2
    fonts-materialdesignicons-webfont
    gstreamer1.0-plugins-good
    gstreamer1.0-libav
    libavcodec59
    libavformat59
    libavutil57
    libswscale6
    libtesseract5
    tesseract-ocr-kor
    tesseract-ocr-eng
    qt6-translations-l10n)
list(JOIN QUILLMERE_RUNTIME_DATA ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# Opening links and folders, the desktop's screenshot service on Wayland, the second set of Korean
# faces and the Noto CJK faces (91 MB; Nanum stands in for them), and a sound server for the microphone.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "xdg-utils, xdg-desktop-portal, fonts-nanum-extra, fonts-noto-cjk, pulseaudio | pipewire-pulse")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "pavucontrol")
include(CPack)
