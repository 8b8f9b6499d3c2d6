# Run by CPack after it has installed the files of the Debian packages into
# its staging folder and before it packs them (CPACK_PRE_BUILD_SCRIPTS).
# CPack has stripped the binaries already; this removes what Debian's own
# packages do not carry either: the compiler's version notes in .comment and
# the .note section (not the .note.* ones, such as the build id).
find_program(QUARN_STRIP strip REQUIRED)

file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(file IN LISTS staged)
  if(IS_SYMLINK "${file}")
    continue()
  endif()
  file(READ "${file}" magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")
    continue()
  endif()
  execute_process(
    COMMAND ${QUARN_STRIP} --remove-section=.comment --remove-section=.note "${file}"
    RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "strip ${file}: ${err}")
  endif()
endforeach()
