# Run by CPack on the staged files, before it packs them: strips the program
# as Debian's dh_strip does. A plain strip (CPACK_STRIP_FILES) keeps the
# compiler's .comment section, which Debian drops as of no use.
file(GLOB programs "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/bin/*")
if(NOT programs)
    message(FATAL_ERROR "No program staged under ${CPACK_TEMPORARY_DIRECTORY}")
endif()
execute_process(
    COMMAND strip --remove-section=.comment --remove-section=.note ${programs}
    COMMAND_ERROR_IS_FATAL ANY)
