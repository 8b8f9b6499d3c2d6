# Hardening flags for everything the project builds, the ones Debian builds
# its packages with: buffer overflow checks in the C library (_FORTIFY_SOURCE),
# the stack protector, format string checks, and a read-only relocation table
# that is resolved at start (RELRO with BIND_NOW). Position-independent
# executables are the compiler's default already.
#
# The flags are the ones `dpkg-buildflags` adds for DEB_BUILD_MAINT_OPTIONS
# "hardening=+all": what it gives with all hardening features on, less what it
# gives with all of them off (so its -O2, -g and path maps stay out; the build
# type decides those). Without dpkg-buildflags the list that Debian 12's gives
# is used.
#
# _FORTIFY_SOURCE only works in optimised code (glibc warns otherwise, and
# -Werror makes that an error), so it is left out of Debug builds. It is also
# left out of sanitizer and fuzzing builds: AddressSanitizer intercepts the
# plain string and memory functions, not their checking variants, and would
# miss what happens inside them.
#
#   QUARN_HARDENING  (ON)  OFF builds with the compiler's defaults only.
option(QUARN_HARDENING "Build with Debian's hardening flags" ON)

# quarn_hardening_flags(KIND OUT_VAR): the flags of KIND (CPPFLAGS, CFLAGS,
# CXXFLAGS, LDFLAGS) that hardening adds.
function(quarn_hardening_flags kind out_var)
  set(fallback_CPPFLAGS -D_FORTIFY_SOURCE=2)
  set(fallback_CFLAGS -fstack-protector-strong -Wformat -Werror=format-security)
  set(fallback_CXXFLAGS ${fallback_CFLAGS})
  set(fallback_LDFLAGS -Wl,-z,relro -Wl,-z,now)
  if(NOT QUARN_DPKG_BUILDFLAGS)
    set(${out_var} ${fallback_${kind}} PARENT_SCOPE)
    return()
  endif()
  foreach(setting on off)
    if(setting STREQUAL on)
      set(options "hardening=+all")
    else()
      set(options "hardening=-all")
    endif()
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=${options}
        ${QUARN_DPKG_BUILDFLAGS} --get ${kind}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE flags_${setting} OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      set(${out_var} ${fallback_${kind}} PARENT_SCOPE)
      return()
    endif()
    separate_arguments(flags_${setting} UNIX_COMMAND "${flags_${setting}}")
  endforeach()
  list(REMOVE_ITEM flags_on ${flags_off})
  set(${out_var} ${flags_on} PARENT_SCOPE)
endfunction()

if(QUARN_HARDENING)
  find_program(QUARN_DPKG_BUILDFLAGS dpkg-buildflags)
  quarn_hardening_flags(CPPFLAGS QUARN_HARDENING_CPPFLAGS)
  quarn_hardening_flags(CFLAGS QUARN_HARDENING_CFLAGS)
  quarn_hardening_flags(CXXFLAGS QUARN_HARDENING_CXXFLAGS)
  quarn_hardening_flags(LDFLAGS QUARN_HARDENING_LDFLAGS)

  set(fortify_allowed ON)
  if(QUARN_FUZZ OR "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS}" MATCHES "-fsanitize=")
    set(fortify_allowed OFF)
  endif()
  set(optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
  foreach(flag IN LISTS QUARN_HARDENING_CPPFLAGS)
    if(flag MATCHES "^-D_FORTIFY_SOURCE")
      if(fortify_allowed)
        # A compiler that defines _FORTIFY_SOURCE itself (as Ubuntu's does)
        # would warn of a redefinition.
        add_compile_options($<${optimised}:-U_FORTIFY_SOURCE> $<${optimised}:${flag}>)
      endif()
    else()
      add_compile_options(${flag})
    endif()
  endforeach()
  foreach(flag IN LISTS QUARN_HARDENING_CFLAGS)
    add_compile_options($<$<COMPILE_LANGUAGE:C>:${flag}>)
  endforeach()
  foreach(flag IN LISTS QUARN_HARDENING_CXXFLAGS)
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:${flag}>)
  endforeach()
  add_link_options(${QUARN_HARDENING_LDFLAGS})
  string(JOIN " " summary ${QUARN_HARDENING_CPPFLAGS} ${QUARN_HARDENING_CXXFLAGS}
    ${QUARN_HARDENING_LDFLAGS})
  if(NOT fortify_allowed)
    string(APPEND summary " (without _FORTIFY_SOURCE: sanitizers)")
  endif()
  message(STATUS "Hardening: ${summary}")
endif()
