# The Debian package: `cpack -G DEB` in the build folder makes
# quillmere_<version>_amd64.deb from the install rules. Library dependencies
# come from dpkg-shlibdeps; what the program only loads at run time (fonts, the
# icon font, GStreamer plugins, Tesseract's language data) is listed here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmere)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Quillmere)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Write and draw over whatever is on screen")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "A tray utility for X11 desktops that lets a teacher, presenter or note-taker write and draw over the screen: "
    "a transparent overlay on every display, a floating toolbar, pages saved with the screen under the notes, "
    "area capture and PDF annotation, in Korean and English.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quillmere developers <quillmere@users.noreply.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(QUILLMERE_RUNTIME_DATA
    fonts-nanum
    fonts-noto-cjk
    fonts-liberation2
    fonts-materialdesignicons-webfont
    gstreamer1.0-plugins-good
    gstreamer1.0-libav
    tesseract-ocr-kor
    tesseract-ocr-eng)
list(JOIN QUILLMERE_RUNTIME_DATA ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# Opening links and folders, the second set of Korean faces, and a sound server for the microphone.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, fonts-nanum-extra, pulseaudio | pipewire-pulse")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "pavucontrol")
include(CPack)
