# tools_python(VAR MODULES): in VAR, a Python 3 interpreter that imports the
# given modules (the one CMake finds, else Debian's /usr/bin/python3, whose
# packages NumPy, Matplotlib and PyYAML belong to); empty when there is no
# interpreter at all.  The tests that run with it report SKIP when the
# modules are missing after all.
function(tools_python var modules)
  find_package(Python3 COMPONENTS Interpreter)
  if(NOT Python3_Interpreter_FOUND)
    set(${var} "" PARENT_SCOPE)
    return()
  endif()
  set(found ${Python3_EXECUTABLE})
  execute_process(COMMAND ${found} -c "import ${modules}"
                  RESULT_VARIABLE found_rc OUTPUT_QUIET ERROR_QUIET)
  if(NOT found_rc EQUAL 0 AND EXISTS /usr/bin/python3)
    execute_process(COMMAND /usr/bin/python3 -c "import ${modules}"
                    RESULT_VARIABLE system_rc OUTPUT_QUIET ERROR_QUIET)
    if(system_rc EQUAL 0)
      set(found /usr/bin/python3)
    endif()
  endif()
  set(${var} ${found} PARENT_SCOPE)
endfunction()
