# Checks the label of LIB's start-up trace records: they are written (silently,
# at mask 0) as "kitStaticInit", after the kit's own dispatch function; no
# other library's name may stand in for it. The label is a string constant of
# the library's read-only data, the only place it can be seen.
execute_process(COMMAND readelf -p .rodata ${LIB} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${LIB}")
endif()
string(REGEX MATCHALL "[A-Za-z]+StaticInit" labels "${out}")
list(REMOVE_DUPLICATES labels)
if(NOT labels STREQUAL "kitStaticInit")
  message(FATAL_ERROR "start-up trace labels in ${LIB}: '${labels}', expected 'kitStaticInit'")
endif()
