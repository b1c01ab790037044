# Every dependency is a Debian package; scripts/install-deps installs them all.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(CURL REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark QUIET)

pkg_check_modules(LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0 gio-2.0 gobject-2.0)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(ZXING REQUIRED IMPORTED_TARGET zxing)

# Debian builds cpp-httplib as a shared library; test and demo servers only.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

if(NOT EXHIBRA_DESKTOP STREQUAL "OFF")
    # The camera is a GStreamer pipeline; the web engine brings GStreamer along anyway.
    pkg_check_modules(DESKTOP IMPORTED_TARGET gtk4 webkitgtk-6.0
                      gstreamer-1.0 gstreamer-app-1.0 gstreamer-video-1.0)
    if(DESKTOP_FOUND)
        set(EXHIBRA_HAVE_DESKTOP ON)
    elseif(EXHIBRA_DESKTOP STREQUAL "ON")
        message(FATAL_ERROR "EXHIBRA_DESKTOP=ON but gtk4/webkitgtk-6.0/gstreamer were not found")
    endif()
endif()
