# Compiles and links with the flags Debian builds its own packages with
# (dpkg-buildflags, all hardening on), as dh_auto_configure would pass them.
# CMake reads no CPPFLAGS, so they join the compiler flags.

function(knopka_debian_build_flag variable out)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            dpkg-buildflags --get ${variable}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE flags
        OUTPUT_STRIP_TRAILING_WHITESPACE
        COMMAND_ERROR_IS_FATAL ANY)
    set(${out} "${flags}" PARENT_SCOPE)
endfunction()

knopka_debian_build_flag(CPPFLAGS cppflags)
knopka_debian_build_flag(CXXFLAGS cxxflags)
knopka_debian_build_flag(LDFLAGS ldflags)
string(APPEND CMAKE_CXX_FLAGS " ${cppflags} ${cxxflags}")
string(APPEND CMAKE_EXE_LINKER_FLAGS " ${ldflags}")
