# Run by CPack on its staging tree before it builds the package: compresses
# the manual pages as Debian policy asks (gzip -9n: no name, no time stamp,
# so that the package is reproducible).
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_DIRECTORY}/*/share/man/man*/*.[1-9]")
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot compress the manual page ${page}")
  endif()
endforeach()
