# libweston, for the Wayland test's weston module (the benchmark finds its own,
# bench/CMakeLists.txt).
# Its major version is part of its pkg-config name (libweston-10 on Debian 12,
# 14 on Debian 13, 16 on testing); the newest installed is taken. Before 12
# the desktop API was a library of its own, libweston-desktop-N.
#
#   knopka_find_libweston()   sets LIBWESTON_FOUND, LIBWESTON_MAJOR and the
#                             imported target PkgConfig::LIBWESTON
macro(knopka_find_libweston)
    set(LIBWESTON_FOUND FALSE)
    foreach(_major RANGE 20 10 -1)
        pkg_check_modules(_LIBWESTON_PROBE QUIET libweston-${_major})
        if(_LIBWESTON_PROBE_FOUND)
            set(_modules libweston-${_major} wayland-server)
            if(_major LESS 12)
                list(APPEND _modules libweston-desktop-${_major})
            endif()
            pkg_check_modules(LIBWESTON IMPORTED_TARGET ${_modules})
            set(LIBWESTON_MAJOR ${_major})
            break()
        endif()
    endforeach()
endmacro()
