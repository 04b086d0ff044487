# Takes the first ```c block after the line "<!-- minimal host -->" of README,
# compiles it as C11 with every warning an error against the library LIB and
# runs it.
file(READ ${README} text)
string(FIND "${text}" "<!-- minimal host -->" at)
if(at LESS 0)
  message(FATAL_ERROR "README: no <!-- minimal host --> marker")
endif()
string(SUBSTRING "${text}" ${at} -1 text)
string(FIND "${text}" "```c\n" open)
if(open LESS 0)
  message(FATAL_ERROR "README: no ```c block after the marker")
endif()
math(EXPR open "${open} + 5")
string(SUBSTRING "${text}" ${open} -1 text)
string(FIND "${text}" "```" close)
string(SUBSTRING "${text}" 0 ${close} code)
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/minimal_host.c "${code}")
get_filename_component(libdir ${LIB} DIRECTORY)
execute_process(
  COMMAND ${CC} -std=c11 -Wall -Wextra -Werror -pedantic -I${INCLUDE_DIR} ${WORK}/minimal_host.c
          -o ${WORK}/minimal_host -L${libdir} -lkelvo -Wl,-rpath,${libdir}
  RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "the README snippet does not compile")
endif()
execute_process(COMMAND ${WORK}/minimal_host RESULT_VARIABLE ran)
if(NOT ran EQUAL 0)
  message(FATAL_ERROR "the README snippet exits with ${ran}")
endif()
