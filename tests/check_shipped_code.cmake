# Checks that LIB holds no function of the object files in OBJECTS whose source
# path matches UNSHIPPED (a regular expression): code that no export reaches
# stays in the static core for the tests and benchmarks, and the link leaves it
# out of the shared library. Only functions of global binding that are not
# weak (nm type T) are compared: their names are the program's own, whereas a
# local or inline function of the same name may also belong to code the
# library ships.
cmake_minimum_required(VERSION 3.25)

set(unshipped "")
foreach(obj IN LISTS OBJECTS)
  if(obj MATCHES "${UNSHIPPED}")
    execute_process(COMMAND nm --defined-only ${obj} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "nm failed on ${obj}")
    endif()
    string(REGEX MATCHALL "[0-9a-fA-F]+ T [^\n]+" defs "${out}")
    foreach(def IN LISTS defs)
      string(REGEX REPLACE "^[0-9a-fA-F]+ T " "" name "${def}")
      list(APPEND unshipped ${name})
    endforeach()
  endif()
endforeach()
list(LENGTH unshipped count)
if(count EQUAL 0)
  message(FATAL_ERROR "no function found in the objects matching ${UNSHIPPED}")
endif()

execute_process(COMMAND nm --defined-only ${LIB} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REGEX MATCHALL "[0-9a-fA-F]+ [A-Za-z] [^\n]+" defs "${out}")
set(shipped "")
foreach(def IN LISTS defs)
  string(REGEX REPLACE "^[0-9a-fA-F]+ [A-Za-z] " "" name "${def}")
  list(APPEND shipped ${name})
endforeach()
set(found "")
foreach(name IN LISTS unshipped)
  if(name IN_LIST shipped)
    list(APPEND found ${name})
  endif()
endforeach()
if(found)
  message(FATAL_ERROR "${LIB} holds functions no export reaches:\n${found}")
endif()
message(STATUS "none of ${count} functions no export reaches is in ${LIB}")
