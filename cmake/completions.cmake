# cmake -DTOOL=polywind-mesh -DOUT=DIR -P completions.cmake: the program writes its bash
# completion to DIR/polywind-mesh and its zsh completion to DIR/_polywind-mesh.
foreach(shell bash zsh)
  if(shell STREQUAL "bash")
    set(file ${OUT}/polywind-mesh)
  else()
    set(file ${OUT}/_polywind-mesh)
  endif()
  execute_process(COMMAND ${TOOL} --completion ${shell} OUTPUT_FILE ${file}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(REMOVE ${file})
    message(FATAL_ERROR "${TOOL} --completion ${shell} failed (${status})")
  endif()
endforeach()
